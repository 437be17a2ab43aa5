#pragma once

#include "platform/sql/SqlDialect.h"

#include <QString>
#include <QStringList>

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
    // SQLite only: lets the connection map the database file into memory
    // for long reads (no copy of each page read).
    extern const QString MapForReading;
    // The last row, read without taking the writers' lock.
    extern const DialectSql Head;
    // The row of one SeqNo.
    extern const DialectSql EntryAt;
    // The rows after a SeqNo, in chain order.
    extern const DialectSql EntriesAfter;
    // The lowest and highest SeqNo.
    extern const DialectSql SeqNoRange;
    // Up to `limit` rows of one audited table (TableName) from a record key
    // on (RecordKey >= ?), by record key in code-point order, then SeqNo:
    // what replaying them needs (SeqNo, ChangedAt, RecordKey, Action,
    // Changes).
    DialectSql RecordOrderedChanges(int limit);

    // Statements on an audited table, whose names come from the fixed list
    // of audited tables.
    QString RowByKey(const QString &table, const QString &keyColumn);
    QString AllRows(const QString &table, const QString &keyColumn);

    // What the audited-state statements need to know of a table.
    struct RecordColumns {
        QString table;
        QString keyColumn;
        QStringList ignored;
        QStringList secrets;
    };
    // The records of a table, by key in code-point order, that meet `where`
    // (" WHERE %key >= ?", %key standing for the key column): every column,
    // or on PostgreSQL the key and the audited state as the server's
    // trigger writes it (auditlog_state), as UTF-8 bytes.
    DialectSql RecordStates(const RecordColumns &record, const QString &where);

} // namespace AuditSql

} // namespace audit
