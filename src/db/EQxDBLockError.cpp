/*
 * A database error for a refused record lock that carries the lock holder's user, computer,
 * program, lock time and table, so the message can tell the user who is editing the record.
 */
#include "EQxDBLockError.h"

#include "platform/locale/DateTimeText.h"

EQxDBLockError::EQxDBLockError(QString message, QString databaseName, QString tableName,
    QString uniqueKey, QString computerName, QString userName, QString programName,
    QDateTime timeLocked)
    : EDatabaseError(std::move(message))
    , m_databaseName(std::move(databaseName))
    , m_tableName(std::move(tableName))
    , m_uniqueKey(std::move(uniqueKey))
    , m_computerName(std::move(computerName))
    , m_userName(std::move(userName))
    , m_programName(std::move(programName))
    , m_timeLocked(std::move(timeLocked))
{
}

// Fixed text that needs no instance.
QString EQxDBLockError::refusalText()
{
    return QStringLiteral("The requested lock could not be granted.");
}

void EQxDBLockError::appendHolderDetails()
{
    const QString crlf = QStringLiteral("\r\n");
    // Appends a blank line, then one indented line per holder detail, with CRLF line breaks and
    // the lock time formatted by DateTimeText.
    setMessage(message() + crlf + crlf + QStringLiteral("The record is already being edited.")
        + crlf + QStringLiteral("     User Name: ") + m_userName + crlf
        + QStringLiteral("     Computer Name: ") + m_computerName + crlf
        + QStringLiteral("     Program Name: ") + m_programName + crlf
        + QStringLiteral("     Time Locked: ") + DateTimeText::dateTime(m_timeLocked) + crlf
        + QStringLiteral("     Table Name: ") + m_tableName);
}
