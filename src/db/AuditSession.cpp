#include "AuditSession.h"

#include "platform/sql/SqlConnection.h"
#include "platform/sysinfo/SystemInfo.h"

audit::Session AuditSessionOn(SqlConnection &connection)
{
    return { [&connection](const QString &sql, const QVariantList &values) {
                return connection.runStatement(sql, values);
            },
        [&connection] {
            return connection.Dialect() == SqlDialect::SqlServer ? audit::Dialect::SqlServer
                                                                 : audit::Dialect::Sqlite;
        },
        [&connection](
            const QString &sql, QSqlQuery &&query) { connection.recycle(sql, std::move(query)); } };
}

audit::Actor ProgramActor(const QString &loginName)
{
    return { loginName.isEmpty() ? SystemInfo::userName() : loginName, {},
        SystemInfo::computerName(), SystemInfo::programFileName() };
}
