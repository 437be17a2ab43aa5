/*
 * Builds the SQL text the audit trail runs, mostly as DialectSql values holding one text each for
 * SQL Server, SQLite and PostgreSQL. perDialect calls a generator once per dialect, and select
 * joins the shared column list to a statement tail, so every row-reading statement returns columns
 * in columnList's order. On PostgreSQL the text columns are wrapped in convert_to so they arrive
 * as UTF-8 bytes. The namespace-scope constants are built at start-up in the order they are
 * defined, so columnList and columns must stay above every statement that uses them.
 */
#include "AuditStatements.h"

#include <QStringList>

#include <functional>

namespace audit {

namespace AuditSql {

    namespace {

        // A column's position here is the index entryOf reads (SeqNo 0 through DatabaseLogin 14)
        // and the place of its value among InsertEntry's fifteen placeholders, so a column added
        // or moved changes both.
        const QStringList columnList { QStringLiteral("SeqNo"), QStringLiteral("ChangedAt"),
            QStringLiteral("LoginName"), QStringLiteral("OfficerNo"),
            QStringLiteral("ComputerName"), QStringLiteral("ProgramName"),
            QStringLiteral("TableName"), QStringLiteral("RecordKey"), QStringLiteral("Action"),
            QStringLiteral("Changes"), QStringLiteral("ScanSource"), QStringLiteral("PrevHash"),
            QStringLiteral("RowHash"), QStringLiteral("HashVersion"),
            QStringLiteral("DatabaseLogin") };

        const QString columns = columnList.join(QStringLiteral(", "));

        DialectSql perDialect(const std::function<QString(SqlDialect)> &text)
        {
            return { text(SqlDialect::SqlServer), text(SqlDialect::Sqlite),
                text(SqlDialect::PostgreSql) };
        }

        // PostgreSQL's driver decodes text in a way that drops a byte-order
        // mark at its start, which the hash covers: there the texts are read
        // as their UTF-8 bytes (textOf decodes them).
        QString selectedColumns(SqlDialect dialect)
        {
            // SeqNo and HashVersion are read as numbers and stay unconverted. Every other column
            // becomes, for example, convert_to(Changes, 'UTF8'), a byte value that textOf decodes.
            if (dialect != SqlDialect::PostgreSql)
                return columns;
            QStringList selected;
            for (const QString &column : columnList) {
                selected << (column == QLatin1String("SeqNo")
                            || column == QLatin1String("HashVersion")
                        ? column
                        : QStringLiteral("convert_to(%1, 'UTF8')").arg(column));
            }
            return selected.join(QStringLiteral(", "));
        }

        DialectSql select(const QString &tail)
        {
            // The tail must begin with a space: select(" WHERE SeqNo = ?") gives "SELECT <columns>
            // FROM AuditLog WHERE SeqNo = ?".
            return perDialect([&](SqlDialect dialect) {
                return QStringLiteral("SELECT %1 FROM AuditLog%2")
                    .arg(selectedColumns(dialect), tail);
            });
        }

        // Keys compare by code point, as C++ compares them while merging the
        // trail with the table: SQL Server's key columns are binary, SQLite's
        // compare bytes, and PostgreSQL is told to.
        QString codePoints(SqlDialect dialect, const QString &column)
        {
            // For example codePoints(PostgreSql, "RecordKey") gives RecordKey COLLATE "C"; the
            // other dialects get the bare column.
            return dialect == SqlDialect::PostgreSql ? column + QStringLiteral(" COLLATE \"C\"")
                                                     : column;
        }

        QString arrayLiteral(const QStringList &names)
        {
            // Names are lower-cased to match how PostgreSQL stores unquoted column names:
            // {FailedLogins, LockedUntil} becomes '{failedlogins,lockeduntil}', and an empty list
            // becomes '{}'.
            return QStringLiteral("'{%1}'").arg(names.join(u',').toLower());
        }

    } // namespace

    // clang-format off
    const QString LockLog = QStringLiteral("LOCK TABLE AuditLog IN SHARE ROW EXCLUSIVE MODE");

    // UPDLOCK with HOLDLOCK keeps SQL Server's lock on the last row until the transaction ends, so
    // a second writer waits here instead of reading the same tail. The other two dialects read the
    // same row as Head; on PostgreSQL, tailEntry has taken LockLog first.
    const DialectSql TailEntry {
        QStringLiteral("SELECT TOP (1) %1 FROM AuditLog WITH (UPDLOCK, HOLDLOCK) ORDER BY SeqNo DESC")
            .arg(columns),
        select(QStringLiteral(" ORDER BY SeqNo DESC LIMIT 1")).sqlite,
        select(QStringLiteral(" ORDER BY SeqNo DESC LIMIT 1")).postgreSql };

    // Each text gives local time as "YYYY-MM-DD HH:MM:SS.mmm": style 121 cut to 23 characters on
    // SQL Server, %f (seconds with milliseconds) on SQLite, and .MS on PostgreSQL.
    const DialectSql ServerTime {
        QStringLiteral("SELECT CONVERT(varchar(23), GETDATE(), 121)"),
        QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')"),
        QStringLiteral("SELECT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS.MS')") };

    // One text serves every dialect; Writer::insert binds its fifteen values in columnList order.
    const DialectSql InsertEntry = perDialect([](SqlDialect) {
        return QStringLiteral(
            "INSERT INTO AuditLog (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(columns); });

    const DialectSql AllEntries = select(QStringLiteral(" ORDER BY SeqNo"));

    const DialectSql TableEntries = select(QStringLiteral(" WHERE TableName = ? ORDER BY SeqNo"));

    const DialectSql RecordEntries
        = select(QStringLiteral(" WHERE TableName = ? AND RecordKey = ? ORDER BY SeqNo"));

    const QString MapForReading = QStringLiteral("PRAGMA mmap_size = 2147418112");

    const DialectSql Head {
        QStringLiteral("SELECT TOP (1) %1 FROM AuditLog ORDER BY SeqNo DESC").arg(columns),
        select(QStringLiteral(" ORDER BY SeqNo DESC LIMIT 1")).sqlite,
        select(QStringLiteral(" ORDER BY SeqNo DESC LIMIT 1")).postgreSql };

    const DialectSql EntryAt = select(QStringLiteral(" WHERE SeqNo = ?"));

    const DialectSql EntriesAfter = select(QStringLiteral(" WHERE SeqNo > ? ORDER BY SeqNo"));

    const DialectSql SeqNoRange = perDialect([](SqlDialect) {
        return QStringLiteral("SELECT min(SeqNo), max(SeqNo) FROM AuditLog"); });
    // clang-format on

    DialectSql RecordOrderedChanges(int limit)
    {
        // SQL Server takes the limit as TOP, the others as LIMIT. With limit 500 on SQLite, the
        // text ends "WHERE TableName = ? AND RecordKey >= ? ORDER BY RecordKey, SeqNo LIMIT 500".
        // The bound and the ordering use the same collated key, so a next page read from the last
        // key seen keeps the order.
        return perDialect([limit](SqlDialect dialect) {
            const QString key = codePoints(dialect, QStringLiteral("RecordKey"));
            const QString selected = dialect == SqlDialect::PostgreSql
                ? QStringLiteral("SeqNo, convert_to(ChangedAt, 'UTF8'), convert_to(RecordKey, "
                                 "'UTF8'), convert_to(Action, 'UTF8'), convert_to(Changes, 'UTF8')")
                : QStringLiteral("SeqNo, ChangedAt, RecordKey, Action, Changes");
            const QString where
                = QStringLiteral(" WHERE TableName = ? AND %1 >= ? ORDER BY %1, SeqNo").arg(key);
            if (dialect == SqlDialect::SqlServer)
                return QStringLiteral("SELECT TOP (%1) %2 FROM AuditLog%3")
                    .arg(limit)
                    .arg(selected, where);
            return QStringLiteral("SELECT %1 FROM AuditLog%2 LIMIT %3")
                .arg(selected, where)
                .arg(limit);
        });
    }

    QString RowByKey(const QString &table, const QString &keyColumn)
    {
        return QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, keyColumn);
    }

    QString AllRows(const QString &table, const QString &keyColumn)
    {
        return QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, keyColumn);
    }

    DialectSql RecordStates(const RecordColumns &record, const QString &where)
    {
        return perDialect([&](SqlDialect dialect) {
            const QString key = codePoints(dialect, record.keyColumn);
            // where is copied first because replace changes its string in place; on PostgreSQL "
            // WHERE %key >= ?" becomes " WHERE UNIQUEKEY COLLATE "C" >= ?".
            const QString condition = QString(where).replace(QStringLiteral("%key"), key);
            if (dialect != SqlDialect::PostgreSql)
                return QStringLiteral("SELECT * FROM %1 t%2 ORDER BY %3")
                    .arg(record.table, condition, key);
            // PostgreSQL returns two columns, the lower-cased key and the audited-state bytes. %2
            // appears twice, as the regclass text and as the FROM table. The alias t lets to_jsonb
            // take the whole row.
            return QStringLiteral("SELECT t.%1, convert_to(auditlog_state('%2'::regclass, "
                                  "to_jsonb(t), %3, %4), 'UTF8') FROM %2 t%5 ORDER BY %6")
                .arg(record.keyColumn.toLower(), record.table.toLower(),
                    arrayLiteral(record.ignored), arrayLiteral(record.secrets), condition, key);
        });
    }

} // namespace AuditSql

} // namespace audit
