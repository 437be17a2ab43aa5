#pragma once

#include "platform/sql/EDatabaseError.h"

#include <QDateTime>

// A record lock that could not be granted because another session holds it.
// Carries the holder's details as read from the lock.
class EQxDBLockError : public EDatabaseError {
public:
    EQxDBLockError(QString message, QString databaseName, QString tableName, QString uniqueKey,
        QString computerName, QString userName, QString programName, QDateTime timeLocked);

    // The first line of every lock refusal.
    static QString refusalText();

    const QString &DatabaseName() const { return m_databaseName; }
    const QString &TableName() const { return m_tableName; }
    const QString &UniqueKey() const { return m_uniqueKey; }
    const QString &ComputerName() const { return m_computerName; }
    const QString &UserName() const { return m_userName; }
    const QString &ProgramName() const { return m_programName; }
    const QDateTime &TimeLocked() const { return m_timeLocked; }

    void setDatabaseName(QString value) { m_databaseName = std::move(value); }
    void setTableName(QString value) { m_tableName = std::move(value); }
    void setUniqueKey(QString value) { m_uniqueKey = std::move(value); }
    void setComputerName(QString value) { m_computerName = std::move(value); }
    void setUserName(QString value) { m_userName = std::move(value); }
    void setProgramName(QString value) { m_programName = std::move(value); }
    void setTimeLocked(QDateTime value) { m_timeLocked = std::move(value); }

    // Appends the holder block ("The record is already being edited." and
    // the user, computer, program, time and table lines) to the message.
    void appendHolderDetails();

private:
    QString m_databaseName;
    QString m_tableName;
    QString m_uniqueKey;
    QString m_computerName;
    QString m_userName;
    QString m_programName;
    QDateTime m_timeLocked;
};
