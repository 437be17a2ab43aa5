#pragma once

#include "platform/sql/SqlDialect.h"

#include <QList>
#include <QString>
#include <QVariant>

class SqlConnection;

// Every statement the access units send, written once per dialect side by
// side: the SQL Server text and its twin for the embedded server. Values are
// always bound parameters.
struct AccessStatement {
    QString database; // the suite database it runs on, for the preparing test
    QString sqlServer;
    QString sqlite;
    QString postgreSql {}; // empty: no PostgreSQL form yet

    // Throws EDatabaseError when there is no text for `dialect`.
    const QString &text(SqlDialect dialect) const;
};

// The first column of the first row `statement` gives on `connection`, in
// the connection's dialect, or a null value; opens the connection first.
QVariant SingleValue(
    SqlConnection &connection, const AccessStatement &statement, const QVariantList &params = {});

namespace AccessSql {

extern const AccessStatement FindEmployeeByUserName;
extern const AccessStatement CfgAgncyState;
extern const AccessStatement UsersByUserName;
extern const AccessStatement UsersByPerNo;
extern const AccessStatement EmpMastSelect;
extern const AccessStatement CheckPassword;
extern const AccessStatement UpdatePassword;
extern const AccessStatement FindUserByWindowsUserName;
extern const AccessStatement MaxFieldLength;
extern const AccessStatement PrimaryAgency;
extern const AccessStatement AgencyNameFromAbrev;
extern const AccessStatement EmployeeNameByPerNo;
extern const AccessStatement Telephone;
extern const AccessStatement LoginPerNo;
extern const AccessStatement AccessLevelByPerNo;
extern const AccessStatement AccessV4SelectAll;
extern const AccessStatement ModulesSelectAll;
extern const AccessStatement FindAccessLevel;
extern const AccessStatement DeleteAccessLevelModules;
extern const AccessStatement DeleteAccessLevelGrants;
extern const AccessStatement AccessLevelGrantKeys;
extern const AccessStatement FindUserAccess;

// All of the above, for the test that prepares each one.
QList<const AccessStatement *> all();

} // namespace AccessSql
