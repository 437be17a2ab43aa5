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
            connection.Open();
            switch (connection.Dialect()) {
            case SqlDialect::SqlServer:
                return audit::Dialect::SqlServer;
            case SqlDialect::PostgreSql:
                return audit::Dialect::PostgreSql;
            case SqlDialect::Sqlite:
                break;
            }
            return audit::Dialect::Sqlite;
        } };
}

QList<audit::Entry> AuditRowsOf(
    SqlConnection &connection, const QString &table, const QString &recordKey)
{
    return audit::readEntries(AuditSessionOn(connection), table, recordKey);
}

audit::Actor ProgramActor(const QString &loginName)
{
    return { loginName.isEmpty() ? SystemInfo::userName() : loginName, {},
        SystemInfo::computerName(), SystemInfo::programFileName() };
}
