/*
 * Gathers the twelve statements declared in Sql into one list, in declaration order, so a test can
 * prepare each against its database.
 */
#include "ServerStatements.h"

namespace server {

QList<ServerStatement> serverStatements()
{
    return { Sql::ReadSharedSetting, Sql::SelectUserPassword, Sql::SelectRecentAttempts,
        Sql::InsertLoginHistory, Sql::AcceptLoginAttempt, Sql::InsertLoginSession,
        Sql::CloseLoginSession, Sql::SelectNumberSeries, Sql::AdvanceNumberSeries,
        Sql::CountPropertyTypesWithoutUcr, Sql::SelectOffenseAccess, Sql::CountEmployeesOfUnit };
}

} // namespace server
