#pragma once

#include <QString>

namespace audit {

enum class Dialect { Sqlite, SqlServer, PostgreSql };

// One audit statement as each dialect writes it, side by side. `?` marks
// the bound values, in order.
struct Statement {
    QString sqlite;
    QString sqlServer;
    QString postgreSql;

    const QString &text(Dialect dialect) const;
};

namespace AuditSql {

    // Taken before the tail is read, so that writers queue for the next
    // sequence number; empty where the tail's own read takes the lock
    // (SQL Server) or the write transaction already holds the writer slot
    // (the embedded backend).
    extern const Statement LockLog;
    // The last row of the chain.
    extern const Statement TailEntry;
    // The database server's clock, so every station's rows share one time.
    extern const Statement ServerTime;
    extern const Statement InsertEntry;
    // Every row, in chain order.
    extern const Statement AllEntries;
    // The rows of one audited table (TableName).
    extern const Statement TableEntries;
    // The rows of one record (TableName, RecordKey), for the record-changes window.
    extern const Statement RecordEntries;

    // Statements on an audited table, whose names come from the fixed list
    // of audited tables: the same text in every dialect.
    QString RowByKey(const QString &table, const QString &keyColumn);
    QString AllRows(const QString &table, const QString &keyColumn);

} // namespace AuditSql

} // namespace audit
