#include "AuditSession.h"

#include "platform/sql/SqlConnection.h"
#include "platform/sysinfo/SystemInfo.h"

audit::Session AuditSessionOn(SqlConnection &connection)
{
    return { [&connection](const QString &sql, const QVariantList &values) {
                return connection.runStatement(sql, values);
            },
        [&connection] {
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

audit::Actor ProgramActor(const QString &loginName)
{
    return { loginName.isEmpty() ? SystemInfo::userName() : loginName, {},
        SystemInfo::computerName(), SystemInfo::programFileName() };
}
