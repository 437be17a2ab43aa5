#pragma once

#include "platform/sql/SqlDialect.h"

#include <QString>

namespace audit {

namespace AuditSql {

    // PostgreSQL only: taken before the tail is read, so that writers queue
    // for the next sequence number. The T-SQL tail read takes the lock
    // itself; the embedded write transaction holds the writer slot already.
    extern const QString LockLog;
    // The last row of the chain.
    extern const DialectSql TailEntry;
    // The database server's clock, so every station's rows share one time.
    extern const DialectSql ServerTime;
    extern const DialectSql InsertEntry;
    // Every row, in chain order.
    extern const DialectSql AllEntries;
    // The rows of one audited table (TableName).
    extern const DialectSql TableEntries;
    // The rows of one record (TableName, RecordKey), for the record-changes window.
    extern const DialectSql RecordEntries;

    // Statements on an audited table, whose names come from the fixed list
    // of audited tables: the same text in every dialect.
    QString RowByKey(const QString &table, const QString &keyColumn);
    QString AllRows(const QString &table, const QString &keyColumn);

} // namespace AuditSql

} // namespace audit
