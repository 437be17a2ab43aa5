/*
 * Holds the SQL the access units send as AccessStatement values, one text per dialect, and picks
 * the text for a connection's dialect. SingleValue opens the connection so its dialect is known,
 * takes that dialect's text from the statement and passes it with the parameters to
 * GetSingleValue. Most statements come from same(), which gives identical SQL Server and SQLite
 * texts and no PostgreSQL form; only AccessLevelGrantKeys carries a PostgreSQL text. The others
 * differ where the dialects do: TOP against LIMIT, dbo prefixes, ISNULL against ifnull, bracket
 * against double-quote quoting, GETDATE against strftime.
 */
#include "access/AccessStatements.h"

#include "db/DataSetHelpers.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"

// SQL Server and SQLite return their text without checking it; PostgreSQL, or any other dialect
// value, falls out of the switch to the emptiness check. For example,
// FindEmployeeByUserName.text(SqlDialect::PostgreSql) throws, quoting the SQL Server text with its
// whitespace collapsed.
const QString &AccessStatement::text(SqlDialect dialect) const
{
    switch (dialect) {
    case SqlDialect::SqlServer:
        return sqlServer;
    case SqlDialect::Sqlite:
        return sqlite;
    case SqlDialect::PostgreSql:
        break;
    }
    if (postgreSql.isEmpty()) {
        throw EDatabaseError(
            QStringLiteral("No PostgreSQL form of the statement: %1").arg(sqlServer.simplified()));
    }
    return postgreSql;
}

QVariant SingleValue(
    SqlConnection &connection, const AccessStatement &statement, const QVariantList &params)
{
    // The dialect is known once the connection has its string.
    connection.Open();
    // text() can throw before any query is sent, so a statement with no form for the dialect never
    // reaches the database.
    return GetSingleValue(connection, statement.text(connection.Dialect()), params);
}

namespace AccessSql {

namespace {

    // The suite databases the statements name, kept once so each statement's database field
    // matches.
    const QString EmpMast = QStringLiteral("EMPMAST");
    const QString UserAccess = QStringLiteral("USERACCESS");
    const QString Cfg = QStringLiteral("CFG");

    // The user lookups' base statement (two blanks before FROM) and its twin.
    const QString UsersSqlServer = QStringLiteral(
        "SELECT /* 000042-000000 */ UserName, PerNo  FROM USERS (readuncommitted)");
    // The same select without the SQL Server table hint, so both lookups share everything after
    // FROM USERS.
    const QString UsersSqlite
        = QStringLiteral("SELECT /* 000042-000000 */ UserName, PerNo  FROM USERS");

    // Each condition starts on a new line and is appended to both bases, so the two forms of a
    // user lookup differ only in the hint.
    const QString UserNameCondition = QStringLiteral("\nwhere USERNAME = :UserName");
    const QString PerNoCondition = QStringLiteral("\nwhere PERNO = :PerNo");

    // Suite, module and section of a level, bound.
    const QString LevelConditions
        = QStringLiteral(" WHERE SUITE = :Suite AND MODULE = :Module AND SECTION = :Section");

    // The SQL Server and SQLite texts are the same string and postgreSql stays empty, so
    // text(PostgreSql) throws for every statement built here.
    AccessStatement same(const QString &database, const QString &text)
    {
        return { database, text, text };
    }

} // namespace

// clang-format off
const AccessStatement FindEmployeeByUserName = same(EmpMast, QStringLiteral(
    "SELECT Users.UserName, EmpMast.* FROM Users LEFT JOIN EmpMast ON (Users.PerNo = EmpMast.PerNo) "
    "WHERE UserName = :UserName"));

// The agency abbreviation is bound under the name :AGCY_ABBREVIATION although it is compared with
// ORG_ABBREV.
const AccessStatement CfgAgncyState = same(Cfg, QStringLiteral(
    "SELECT ORG_STATEA FROM CFGAGNCY WHERE ORG_ABBREV = :AGCY_ABBREVIATION"));

// Expands to the base select plus "where USERNAME = :UserName" in each dialect.
const AccessStatement UsersByUserName {
    EmpMast, UsersSqlServer + UserNameCondition, UsersSqlite + UserNameCondition };

const AccessStatement UsersByPerNo {
    EmpMast, UsersSqlServer + PerNoCondition, UsersSqlite + PerNoCondition };

const AccessStatement EmpMastSelect = same(EmpMast, QStringLiteral(
    "SELECT PERNO, SSN, FNAME, MNAME, LNAME, UNIT, RANK, NAME, EMPID,BADGE_NUMBER FROM EMPMAST "
    "WHERE PERNO = :PerNo"));

// The SQLite form calls the same function without the dbo schema prefix, which SQLite has no use
// for.
const AccessStatement CheckPassword { EmpMast,
    QStringLiteral("SELECT dbo.fnqx_CheckPassword (:UserName, :Password) AS Valid"),
    QStringLiteral("SELECT fnqx_CheckPassword (:UserName, :Password) AS Valid") };

// One row telling whether a Users row changed: the count of the update, or
// on the embedded server the row the update returns (none when none changed).
const AccessStatement UpdatePassword { EmpMast,
    QStringLiteral(
        "UPDATE Users SET EncryptedPassword = dbo.fnqx_EncryptPassword (:Password), "
        "PwdLastChanged = GETDATE(), PwdChangeNow = 0 WHERE UserName = :UserName\n"
        "SELECT @@ROWCOUNT AS Successful"),
    QStringLiteral(
        "UPDATE Users SET EncryptedPassword = fnqx_EncryptPassword (:Password), "
        "PwdLastChanged = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), PwdChangeNow = 0 "
        "WHERE UserName = :UserName RETURNING 1 AS Successful") };

const AccessStatement FindUserByWindowsUserName = same(EmpMast, QStringLiteral(
    "SELECT * FROM Users WHERE WindowsUserName = :WindowsUserName"));

// Both forms give the USERS column's length as LENGTH, with the column's name bound to :Field.
const AccessStatement MaxFieldLength { EmpMast,
    QStringLiteral("SELECT COLUMNPROPERTY(OBJECT_ID('USERS'), :Field, 'PRECISION') AS LENGTH"),
    QStringLiteral("SELECT fnqx_ColumnLength('USERS', :Field) AS LENGTH") };

// PRIMARY is a reserved word, so it is quoted with brackets on SQL Server and double quotes on
// SQLite.
const AccessStatement PrimaryAgency { Cfg,
    QStringLiteral("SELECT ORG_ABBREV FROM CFGAGNCY WHERE [PRIMARY] = 1"),
    QStringLiteral("SELECT ORG_ABBREV FROM CFGAGNCY WHERE \"PRIMARY\" = 1") };

const AccessStatement AgencyNameFromAbrev = same(Cfg, QStringLiteral(
    "SELECT ORG FROM CFGAGNCY WHERE ORG_ABBREV = :OrgAbbrev"));

// TOP 1 and LIMIT 1 both keep the result to one row when several EmpMast rows share a PerNo; the
// NOLOCK hint exists only on SQL Server.
const AccessStatement EmployeeNameByPerNo { EmpMast,
    QStringLiteral("SELECT TOP 1 [Name] FROM EmpMast WITH (NOLOCK) WHERE PerNo = :PerNo"),
    QStringLiteral("SELECT Name FROM EmpMast WHERE PerNo = :PerNo LIMIT 1") };

// The outer ISNULL or ifnull turns both a missing user and a null Office_No into an empty string,
// so the caller gets '' rather than a null value.
const AccessStatement Telephone { EmpMast,
    QStringLiteral(
        "SELECT ISNULL((SELECT Office_No FROM EmpMast JOIN Users ON Users.PerNo = EmpMast.PerNo "
        "WHERE UserName = :UserName), '')"),
    QStringLiteral(
        "SELECT ifnull((SELECT Office_No FROM EmpMast JOIN Users ON Users.PerNo = EmpMast.PerNo "
        "WHERE UserName = :UserName), '')") };

// At most one PerNo even if several Users rows had the same name.
const AccessStatement LoginPerNo { EmpMast,
    QStringLiteral("SELECT TOP 1 PerNo FROM dbo.Users WHERE UserName = :UserName"),
    QStringLiteral("SELECT PerNo FROM Users WHERE UserName = :UserName LIMIT 1") };

// Level is bracketed on SQL Server only; four bound values pick one grant.
const AccessStatement AccessLevelByPerNo { UserAccess,
    QStringLiteral(
        "SELECT TOP 1 [Level] FROM AccessV4 WHERE PerNo = :PerNo AND Suite = :Suite "
        "AND Module = :Module AND Section = :Section"),
    QStringLiteral(
        "SELECT Level FROM AccessV4 WHERE PerNo = :PerNo AND Suite = :Suite "
        "AND Module = :Module AND Section = :Section LIMIT 1") };

const AccessStatement AccessV4SelectAll = same(UserAccess, QStringLiteral("SELECT * FROM ACCESSv4"));

const AccessStatement ModulesSelectAll = same(UserAccess, QStringLiteral("SELECT * FROM UAMODULES"));

// Expands to WHERE SUITE = :Suite AND MODULE = :Module AND SECTION = :Section AND LEVEL = :Level.
const AccessStatement FindAccessLevel = same(UserAccess, QStringLiteral(
    "SELECT SUITE, MODULE, SECTION, LEVEL, MODULEDESC, SECTIONDESC, LEVELDESC, AVAILABLE, UNIQUEKEY "
    "FROM UAMODULES") + LevelConditions + QStringLiteral(" AND LEVEL = :Level"));

const AccessStatement DeleteAccessLevelModules = same(UserAccess,
    QStringLiteral("DELETE FROM UAMODULES") + LevelConditions + QStringLiteral(" AND LEVEL = :Level"));

// Removes the level's grants from ACCESSv4 by the same four values that DeleteAccessLevelModules
// uses on UAMODULES.
const AccessStatement DeleteAccessLevelGrants = same(UserAccess,
    QStringLiteral(" DELETE FROM ACCESSv4") + LevelConditions + QStringLiteral(" AND LEVEL = :Level"));

// The grants a level's deletion removes, each audited.
const AccessStatement AccessLevelGrantKeys { UserAccess,
    QStringLiteral("SELECT UNIQUEKEY FROM ACCESSv4") + LevelConditions + QStringLiteral(" AND LEVEL = :Level"),
    QStringLiteral("SELECT UNIQUEKEY FROM ACCESSv4") + LevelConditions + QStringLiteral(" AND LEVEL = :Level"),
    QStringLiteral("SELECT UNIQUEKEY FROM ACCESSv4") + LevelConditions + QStringLiteral(" AND LEVEL = :Level") };

// Filters by suite, module, section and PERNO; the level is read back, not bound.
const AccessStatement FindUserAccess = same(UserAccess, QStringLiteral(
    "SELECT SUITE, MODULE, SECTION, LEVEL, PERNO, UNIQUEKEY FROM ACCESSv4")
    + LevelConditions + QStringLiteral(" AND PERNO = :PerNo"));
// clang-format on

QList<const AccessStatement *> all()
{
    // Pointers to the namespace-scope constants, which live for the whole program; a statement
    // left out of this list of 22 is never prepared by the test.
    return { &FindEmployeeByUserName, &CfgAgncyState, &UsersByUserName, &UsersByPerNo,
        &EmpMastSelect, &CheckPassword, &UpdatePassword, &FindUserByWindowsUserName,
        &MaxFieldLength, &PrimaryAgency, &AgencyNameFromAbrev, &EmployeeNameByPerNo, &Telephone,
        &LoginPerNo, &AccessLevelByPerNo, &AccessV4SelectAll, &ModulesSelectAll, &FindAccessLevel,
        &DeleteAccessLevelModules, &DeleteAccessLevelGrants, &AccessLevelGrantKeys,
        &FindUserAccess };
}

} // namespace AccessSql
