#include "AuditStatements.h"

namespace audit {

const QString &Statement::text(Dialect dialect) const
{
    switch (dialect) {
    case Dialect::SqlServer:
        return sqlServer;
    case Dialect::PostgreSql:
        return postgreSql;
    case Dialect::Sqlite:
        break;
    }
    return sqlite;
}

namespace AuditSql {

    namespace {

        const QString columns = QStringLiteral(
            "SeqNo, ChangedAt, LoginName, OfficerNo, ComputerName, ProgramName, TableName, "
            "RecordKey, Action, Changes, ScanSource, PrevHash, RowHash");

        Statement same(const QString &text)
        {
            return { text, text, text };
        }

        QString select(const QString &tail)
        {
            return QStringLiteral("SELECT %1 FROM AuditLog%2").arg(columns, tail);
        }

    } // namespace

    // clang-format off
    const Statement LockLog { {}, {},
        QStringLiteral("LOCK TABLE AuditLog IN SHARE ROW EXCLUSIVE MODE") };

    const Statement TailEntry {
        select(QStringLiteral(" ORDER BY SeqNo DESC LIMIT 1")),
        QStringLiteral("SELECT TOP (1) %1 FROM AuditLog WITH (UPDLOCK, HOLDLOCK) ORDER BY SeqNo DESC")
            .arg(columns),
        select(QStringLiteral(" ORDER BY SeqNo DESC LIMIT 1")) };

    const Statement ServerTime {
        QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')"),
        QStringLiteral("SELECT CONVERT(varchar(23), GETDATE(), 121)"),
        QStringLiteral("SELECT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS.MS')") };

    const Statement InsertEntry = same(QStringLiteral(
        "INSERT INTO AuditLog (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(columns));

    const Statement AllEntries = same(select(QStringLiteral(" ORDER BY SeqNo")));

    const Statement TableEntries
        = same(select(QStringLiteral(" WHERE TableName = ? ORDER BY SeqNo")));

    const Statement RecordEntries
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
