#include "AuditSession.h"

#include "platform/sql/SqlConnection.h"
#include "platform/sysinfo/SystemInfo.h"

audit::Session AuditSessionOn(SqlConnection &connection)
{
    return { [&connection](const QString &sql, const QVariantList &values) {
                return connection.runStatement(sql, values);
            },
        [&connection] {
            // The dialect is known once the connection has its string: open it.
            // An open one is left alone; its next statement checks the session.
            if (!connection.Connected())
                connection.Open();
            return connection.Dialect();
        },
        [&connection](
            const QString &sql, SqlRows &&rows) { connection.recycle(sql, std::move(rows)); },
        [&connection] {
            // The embedded backend's transactions take the writer slot at
            // BEGIN and the T-SQL tail read locks the chain's end until the
            // commit; on PostgreSQL every row reads the tail again.
            return connection.Dialect() == SqlDialect::PostgreSql ? quint64(0)
                                                                  : connection.TransactionNumber();
        },
        [&connection] { return connection.TransactionNumber(); } };
}

QList<audit::Entry> AuditRowsOf(
    SqlConnection &connection, const QString &table, const QString &recordKey)
{
    return audit::readEntries(AuditSessionOn(connection), table, recordKey);
}

audit::Actor ProgramActor(const QString &loginName, const QString &officerNo)
{
    return { loginName.isEmpty() ? SystemInfo::userName() : loginName, officerNo,
        SystemInfo::computerName(), SystemInfo::programFileName() };
}
