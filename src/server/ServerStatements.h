#pragma once

#include "Schema.h"

#include <QList>
#include <QString>

// Every statement the server's routines and functions send, with the
// database it runs on. Kept in one place so a test can prepare each of
// them against a freshly made site.
namespace server {

struct ServerStatement {
    QString database;
    QString text;
};

// clang-format off
namespace Sql {

inline const ServerStatement ReadSharedSetting { Db::Cfg, QStringLiteral(
    "SELECT VariableValue FROM SHAREDINI WHERE VariableGroup = ? AND VariableId = ?") };

inline const ServerStatement SelectUserPassword { Db::EmpMast, QStringLiteral(
    "SELECT EncryptedPassword, PwdChangeNow, PwdLastChanged, UserName FROM Users "
    "WHERE UserName = ?") };

// Latest attempts first; rowid orders attempts made within one clock tick.
inline const ServerStatement SelectRecentAttempts { Db::EmpMast, QStringLiteral(
    "SELECT Success, LoginTime FROM LoginHistory WHERE UserName = ? "
    "ORDER BY LoginTime DESC, rowid DESC LIMIT ?") };

inline const ServerStatement InsertLoginHistory { Db::EmpMast, QStringLiteral(
    "INSERT INTO LoginHistory (UserName, LoginTime, Success, PrimaryLogin, ModuleName, "
    "ModuleVersion, LoginSessionKey, ComputerName, OSUserName, UNIQUEKEY) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") };

// A login attempt recorded as failed before its password is checked turns
// into a success once the password proves right.
inline const ServerStatement AcceptLoginAttempt { Db::EmpMast, QStringLiteral(
    "UPDATE LoginHistory SET Success = 1, LoginSessionKey = ? WHERE UNIQUEKEY = ?") };

inline const ServerStatement InsertLoginSession { Db::EmpMast, QStringLiteral(
    "INSERT INTO LoginSessions (UserName, ModuleName, ModuleVersion, ComputerName, LoginTime, "
    "UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?)") };

inline const ServerStatement CloseLoginSession { Db::EmpMast, QStringLiteral(
    "UPDATE LoginSessions SET LogoutTime = ? WHERE UNIQUEKEY = ? AND LogoutTime IS NULL") };

// The agency's own series first, then the site-wide one (empty AGENCY).
inline const ServerStatement SelectNumberSeries { Db::Cfg, QStringLiteral(
    "SELECT UNIQUEKEY, PREFIX, NEXTNUMBER, WIDTH FROM CfgNextNumber "
    "WHERE TYPE = ? AND AGENCY IN (?, '') ORDER BY AGENCY DESC LIMIT 1") };

inline const ServerStatement AdvanceNumberSeries { Db::Cfg, QStringLiteral(
    "UPDATE CfgNextNumber SET NEXTNUMBER = NEXTNUMBER + 1 WHERE UNIQUEKEY = ?") };

// Property types still lacking the UCR code their reports need.
inline const ServerStatement CountPropertyTypesWithoutUcr { Db::Cfg, QStringLiteral(
    "SELECT count(*) FROM CfgPropertyType WHERE coalesce(trim(UCRCode), '') = ''") };

inline const ServerStatement SelectOffenseAccess { Db::Offense, QStringLiteral(
    "SELECT count(*), coalesce(sum(PerNo = ?), 0) FROM OffenseRestrictedAccess "
    "WHERE OffenseNo = ?") };

// Employees shown (HIDE = 0) of an agency's unit.
inline const ServerStatement CountEmployeesOfUnit { Db::EmpMast, QStringLiteral(
    "SELECT count(*) FROM EMPMAST WHERE PrimaryAgency = ? AND UNIT = ? AND HIDE = 0") };

} // namespace Sql
// clang-format on

// All of the above.
QList<ServerStatement> serverStatements();

} // namespace server
