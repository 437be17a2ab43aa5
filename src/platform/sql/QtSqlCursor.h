/*
 * Runs SQL through a QSqlQuery behind the SqlCursor interface. exec either runs the text directly
 * or prepares it and binds values by position. m_record holds the columns of the current result
 * and is refreshed after each exec and nextResult, so the column calls describe the result being
 * read.
 */
#pragma once

#include "platform/sql/SqlRows.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

// The driver's own words: the database's message when it gave one.
inline QString sqlErrorText(const QSqlError &error)
{
    const QString db = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (db.isEmpty())
        return driver.isEmpty() ? QStringLiteral("Unknown database error") : driver;
    // When the database text already contains the driver text, only the database text is returned,
    // so the same words do not appear twice.
    if (driver.isEmpty() || db.contains(driver))
        return db;
    return db + u'\n' + driver;
}

// A statement run through a Qt SQL driver. A prepared one binds its values
// and can run again; the other runs as a batch, without values.
class QtSqlCursor final : public SqlCursor {
public:
    enum class Preparing { Prepared, Batch };

    QtSqlCursor(const QSqlDatabase &db, const QString &sql, Preparing preparing)
        : m_query(db)
        , m_sql(sql)
        , m_preparing(preparing)
    {
        m_query.setForwardOnly(true); // rows are read once, front to back
    }

    bool exec(const QVariantList &values) override
    {
        bool ok = false;
        // A batch with no values runs its text directly. A batch with values is still prepared,
        // but m_readyToRun stays false, so every exec prepares it again.
        if (m_preparing == Preparing::Batch && values.isEmpty()) {
            ok = m_query.exec(m_sql);
        } else {
            // Preparing is skipped only when the previous exec of a Prepared cursor succeeded. A
            // failed exec clears m_readyToRun, so the next exec prepares afresh.
            ok = m_readyToRun || m_query.prepare(m_sql);
            for (int i = 0; ok && i < values.size(); ++i)
                m_query.bindValue(i, values.at(i));
            ok = ok && m_query.exec();
            m_readyToRun = ok && m_preparing == Preparing::Prepared;
        }
        // After a failure the record is empty, so columnCount gives 0.
        m_record = ok ? m_query.record() : QSqlRecord();
        return ok;
    }
    QString errorText() const override { return sqlErrorText(m_query.lastError()); }

    bool next() override { return m_query.next(); }
    QVariant value(int column) const override { return m_query.value(column); }
    int columnCount() const override { return m_record.count(); }
    QString columnName(int column) const override { return m_record.fieldName(column); }
    QMetaType::Type columnType(int column) const override
    {
        return QMetaType::Type(m_record.field(column).metaType().id());
    }
    int rowsAffected() const override { return m_query.numRowsAffected(); }
    bool nextResult() override
    {
        const bool more = m_query.nextResult();
        m_record = more ? m_query.record() : QSqlRecord();
        return more;
    }

    void finish() override { m_query.finish(); }
    bool reusable() const override { return m_readyToRun; }

private:
    QSqlQuery m_query;
    QString m_sql;
    Preparing m_preparing;
    bool m_readyToRun = false;
    QSqlRecord m_record;
};
