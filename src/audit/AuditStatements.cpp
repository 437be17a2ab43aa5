#include "AuditStatements.h"

namespace audit {

namespace AuditSql {

    namespace {

        const QString columns = QStringLiteral(
            "SeqNo, ChangedAt, LoginName, OfficerNo, ComputerName, ProgramName, TableName, "
            "RecordKey, Action, Changes, ScanSource, PrevHash, RowHash");

        DialectSql same(const QString &text)
        {
            return { text, text, text };
        }

        QString select(const QString &tail)
        {
            return QStringLiteral("SELECT %1 FROM AuditLog%2").arg(columns, tail);
        }

    } // namespace

    // clang-format off
    const QString LockLog = QStringLiteral("LOCK TABLE AuditLog IN SHARE ROW EXCLUSIVE MODE");

    const DialectSql TailEntry {
        QStringLiteral("SELECT TOP (1) %1 FROM AuditLog WITH (UPDLOCK, HOLDLOCK) ORDER BY SeqNo DESC")
            .arg(columns),
        select(QStringLiteral(" ORDER BY SeqNo DESC LIMIT 1")),
        select(QStringLiteral(" ORDER BY SeqNo DESC LIMIT 1")) };

    const DialectSql ServerTime {
        QStringLiteral("SELECT CONVERT(varchar(23), GETDATE(), 121)"),
        QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')"),
        QStringLiteral("SELECT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS.MS')") };

    const DialectSql InsertEntry = same(QStringLiteral(
        "INSERT INTO AuditLog (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(columns));

    const DialectSql AllEntries = same(select(QStringLiteral(" ORDER BY SeqNo")));

    const DialectSql TableEntries
        = same(select(QStringLiteral(" WHERE TableName = ? ORDER BY SeqNo")));

    const DialectSql RecordEntries
        = same(select(QStringLiteral(" WHERE TableName = ? AND RecordKey = ? ORDER BY SeqNo")));
    // clang-format on

    QString RowByKey(const QString &table, const QString &keyColumn)
    {
        return QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, keyColumn);
    }

    QString AllRows(const QString &table, const QString &keyColumn)
    {
        return QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, keyColumn);
    }

} // namespace AuditSql

} // namespace audit
