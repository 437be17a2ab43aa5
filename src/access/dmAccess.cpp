/*
 * Holds the program's user session and access checks over three SQL connections: employee master,
 * user access and configuration. The constructors build the queries and stored procedures in code.
 * Every constructor runs CreateComponents and then DataModuleCreate, which reads the site INI and
 * picks the caching or the plain lookup helper. Login goes by Windows account or by dialog through
 * qxsp_Login. CompleteLogin then fills in the agency, the crash-report fields and the juvenile
 * right, and fires the after-login handlers. FUserName, FPassword and FLoginSessionKey hold the
 * session until Logout, and the global dtmAccess pointer lets the Global functions reach one
 * instance.
 */
#include "access/dmAccess.h"

#include "access/AccessStatements.h"
#include "access/CrashReportLink.h"
#include "access/LoginDialogs.h"
#include "access/UserAccessHelper.h"
#include "config/IniFile.h"
#include "config/QxConfigInfo.h"
#include "db/AuditSession.h"
#include "db/DataSetHelpers.h"
#include "db/QxMSAccess.h"
#include "db/QxSQLDatabase.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"
#include "platform/sysinfo/SystemInfo.h"

#include <QCoreApplication>

// The instance the Global functions use. The destructor resets it only when it points at the
// object being destroyed.
TdtmAccess *dtmAccess = nullptr;

namespace {

const QString UserAccessSection = QStringLiteral("UserAccess");

// Changes made by the signed-in user (the account's name before sign-in).
audit::Writer auditWriter(SqlConnection &connection, const QString &userName)
{
    // Every audited change in this file passes FUserName, so the audit rows record whoever holds
    // the session at that moment.
    return audit::Writer(AuditSessionOn(connection), ProgramActor(userName));
}

// Declared sizes of the login routines' text parameters.
constexpr int UserNameSize = 15;
// The login dialog and the strength check refuse longer passwords before the server is called.
constexpr int PasswordSize = 15;
constexpr int MessageSize = 300;
constexpr int ModuleSize = 128;
constexpr int SessionKeySize = 22;

// The fixed SQL login of a configuration file that names none; a site
// changes it in its INI file.
const QString ConfigFileLoginSection = QStringLiteral("ConfigFileLogin");
// The fallback pair that ApplyConfigFileLogin uses when neither the site INI nor the configuration
// file gives a login.
const QString DefaultConfigFileUserName = QStringLiteral("hubrelayer");
const QString DefaultConfigFilePassword = QStringLiteral("pl4ntrow");

// The suite, module and section every level statement is narrowed by.
void bindLevel(SqlQuery &query, const QString &suite, const QString &module, const QString &section)
{
    // The statement placed by UseStatement must declare Suite, Module and Section as named
    // parameters.
    query.ParamByName(QStringLiteral("Suite")).SetValue(suite);
    query.ParamByName(QStringLiteral("Module")).SetValue(module);
    query.ParamByName(QStringLiteral("Section")).SetValue(section);
}

void setFieldValues(SqlDataSet &row, const QList<std::pair<const char *, QVariant>> &values)
{
    // Sets each listed field in order on a row that is in Append or Edit state. Posting is left to
    // the caller.
    for (const auto &[field, value] : values)
        row.FieldByName(QString::fromLatin1(field)).SetValue(value);
}

QString passwordTooLong()
{
    // Shared by the strength check and the login dialog, so both refuse an overlong password with
    // the same text, e.g. "at most 15 characters long".
    return QStringLiteral("The password can be at most %1 characters long.").arg(PasswordSize);
}

} // namespace

// --- construction ----------------------------------------------------------

TdtmAccess::TdtmAccess(QObject *AOwner, const QString &AOrvikIni)
    : QObject(AOwner)
{
    // CreateComponents must run first, because DataModuleCreate sets program names and options on
    // the databases and config info that it creates.
    CreateComponents(AOrvikIni);
    DataModuleCreate();
}

// Only this form sets FCreateOverride, so DataModuleCreate puts the SQL login from AFile into the
// connection overlay.
TdtmAccess::TdtmAccess(QObject *AOwner, const ConfigFile &AFile, const QString &AOrvikIni)
    : QObject(AOwner)
    , FCreateOverride(true)
    , FConfigFilename(AFile.path)
{
    CreateComponents(AOrvikIni);
    DataModuleCreate();
}

// DataModuleCreate hands a non-empty overlay to the config info. ARaiseProgramNameSetException
// makes creation throw if any database already carries a program name.
TdtmAccess::TdtmAccess(QObject *AOwner, const QString &AConnectionStringOverlay,
    bool ARaiseProgramNameSetException, const QString &AOrvikIni)
    : QObject(AOwner)
    , FConnectionStringOverlay(AConnectionStringOverlay)
    , FRaiseProgramNameSetException(ARaiseProgramNameSetException)
{
    CreateComponents(AOrvikIni);
    DataModuleCreate();
}

TdtmAccess::~TdtmAccess()
{
    // Logout may reach the server. A failure must not escape a destructor, so it goes to the crash
    // reporter instead.
    try {
        Logout();
    } catch (...) {
        CrashReportLink::ReportCaughtError();
    }
    FAfterLoginEvents.clear();
    // The helper holds references to two child connections. It is released here, before the
    // QObject base deletes those children.
    FUserAccessHelper.reset();
    if (dtmAccess == this)
        dtmAccess = nullptr;
}

TQxMSQuery *TdtmAccess::NewQuery(TQxSQLDatabase *db, const char *name)
{
    // Created as a child of this object, so Qt deletes it together with the module.
    auto *query = new TQxMSQuery(this);
    query->setObjectName(QString::fromLatin1(name));
    query->SetConnection(db);
    return query;
}

TQxMSStoredProc *TdtmAccess::NewStoredProc(TQxSQLDatabase *db, const char *name)
{
    auto *proc = new TQxMSStoredProc(this);
    proc->setObjectName(QString::fromLatin1(name));
    proc->SetConnection(db);
    // The server procedure name is the same text as the object name, e.g. "qxsp_Login".
    proc->SetStoredProcName(QString::fromLatin1(name));
    return proc;
}

// Callers close, bind and open after this call, so it must come before any ParamByName on the
// query.
void TdtmAccess::UseStatement(TQxMSQuery &query, const AccessStatement &statement)
{
    // The dialect is known once the connection has its string: open it.
    query.Connection()->Open();
    const QString &text = statement.text(query.Connection()->Dialect());
    if (query.SQL() != text)
        query.SetSQL(text);
}

void TdtmAccess::CreateComponents(const QString &AOrvikIni)
{
    // An empty AOrvikIni keeps the default INI. A given path is first marked as an override and
    // then set.
    FQxConfigInfo = new TQxConfigInfo(this, TOrvikIni::LoadMode::Deferred);
    FQxConfigInfo->setObjectName(QStringLiteral("QxConfigInfo"));
    if (AOrvikIni.isEmpty()) {
        FQxConfigInfo->Loaded();
    } else {
        FQxConfigInfo->setOverrideIniFileName(true);
        FQxConfigInfo->setOrvikIni(AOrvikIni);
    }

    // Each database uses the SQL Server provider and shares the one config info, so all three take
    // their connection settings from the same INI.
    auto newDatabase = [this](const char *name) {
        auto *db = new TQxSQLDatabase(this);
        db->setObjectName(QString::fromLatin1(name));
        TQxSQLDatabaseOptions options = db->Options();
        options.SetProvider(TQxProvider::prSQL);
        db->SetOptions(options);
        db->SetQxConfigInfo(FQxConfigInfo);
        return db;
    };
    dbEmpMast = newDatabase("dbEmpMast");
    dbUserAccess = newDatabase("dbUserAccess");
    dbCFG = newDatabase("dbCFG");

    qryFindEmployeeByUserName = NewQuery(dbEmpMast, "qryFindEmployeeByUserName");
    qryCfgAgncy = NewQuery(dbCFG, "qryCfgAgncy");
    // Only GetPrimaryAgencyState reads from it.
    qryCfgAgncy->SetReadOnly(true);
    sqlUsers_SelectAll = NewQuery(dbEmpMast, "sqlUsers_SelectAll");
    // A login name is handed back as stored, trailing blanks included.
    sqlUsers_SelectAll->SetTrimVarChar(false);
    sqlEmpMast_Select = NewQuery(dbEmpMast, "sqlEmpMast_Select");
    qryCheckPassword = NewQuery(dbEmpMast, "qryCheckPassword");
    qryUpdatePassword = NewQuery(dbEmpMast, "qryUpdatePassword");
    qryFindUserByWindowsUserName = NewQuery(dbEmpMast, "qryFindUserByWindowsUserName");
    qryMaxFieldLength = NewQuery(dbEmpMast, "qryMaxFieldLength");
    // The design statements read alike in both dialects.
    qryAccessV4_SelectAll = NewQuery(dbUserAccess, "qryAccessV4_SelectAll");
    // This starting text is what DeleteAccessLevel and AddUserAccess put back after they borrow
    // the query.
    qryAccessV4_SelectAll->SetSQL(AccessSql::AccessV4SelectAll.sqlServer);
    qryModules = NewQuery(dbUserAccess, "qryModules");
    qryModules->SetSQL(AccessSql::ModulesSelectAll.sqlServer);

    using P = ParamDirection;
    constexpr auto Str = QMetaType::QString;
    constexpr auto Bool = QMetaType::Bool;
    constexpr auto Int = QMetaType::Int;

    qxsp_CheckPasswordStrength = NewStoredProc(dbEmpMast, "qxsp_CheckPasswordStrength");
    SqlParams &strength = qxsp_CheckPasswordStrength->Params();
    // RETURN_VALUE is read as pass or fail. ErrorMessage is in-out so the server can write the
    // reason back.
    strength.Add(QStringLiteral("RETURN_VALUE"), Bool, P::ReturnValue);
    strength.Add(QStringLiteral("UserName"), Str, P::Input, UserNameSize);
    strength.Add(QStringLiteral("Password"), Str, P::Input, PasswordSize);
    strength.Add(QStringLiteral("ErrorMessage"), Str, P::InputOutput, MessageSize);

    qxsp_Login = NewStoredProc(dbEmpMast, "qxsp_Login");
    SqlParams &login = qxsp_Login->Params();
    // LoginSessionKey is in-out. It carries back the key that Logout later hands to qxsp_Logout.
    login.Add(QStringLiteral("RETURN_VALUE"), Int, P::ReturnValue);
    login.Add(QStringLiteral("UserName"), Str, P::Input, UserNameSize);
    login.Add(QStringLiteral("Password"), Str, P::Input, PasswordSize);
    login.Add(QStringLiteral("PasswordExpired"), Bool, P::InputOutput);
    login.Add(QStringLiteral("ErrorMessage"), Str, P::InputOutput, MessageSize);
    login.Add(QStringLiteral("PrimaryLogin"), Bool, P::Input);
    login.Add(QStringLiteral("ModuleName"), Str, P::Input, ModuleSize);
    login.Add(QStringLiteral("ModuleVersion"), Str, P::Input, ModuleSize);
    login.Add(QStringLiteral("LoginSessionKey"), Str, P::InputOutput, SessionKeySize);

    qxsp_Logout = NewStoredProc(dbEmpMast, "qxsp_Logout");
    qxsp_Logout->Params().Add(QStringLiteral("RETURN_VALUE"), Int, P::ReturnValue);
    qxsp_Logout->Params().Add(QStringLiteral("LoginSessionKey"), Str, P::Input, SessionKeySize);

    // Used when the name is already known. It records the login and, for a primary login, returns
    // a session key without any password check.
    qxsp_WriteLoginHistory = NewStoredProc(dbEmpMast, "qxsp_WriteLoginHistory");
    SqlParams &history = qxsp_WriteLoginHistory->Params();
    history.Add(QStringLiteral("RETURN_VALUE"), Int, P::ReturnValue);
    history.Add(QStringLiteral("UserName"), Str, P::Input, UserNameSize);
    history.Add(QStringLiteral("Success"), Bool, P::Input);
    history.Add(QStringLiteral("PrimaryLogin"), Bool, P::Input);
    history.Add(QStringLiteral("ModuleName"), Str, P::Input, ModuleSize);
    history.Add(QStringLiteral("ModuleVersion"), Str, P::Input, ModuleSize);
    history.Add(QStringLiteral("LoginSessionKey"), Str, P::InputOutput, SessionKeySize);
}

void TdtmAccess::DataModuleCreate()
{
    // The module is made first at start-up: from then on a lock conflict
    // shows as a plain message, never as a crash report.
    CrashReportLink::ExcludeLockErrors();
    // Checked before the names below are assigned, so only names set beforehand cause the
    // exception.
    if (FRaiseProgramNameSetException) {
        for (const TQxSQLDatabase *db : { dbEmpMast, dbUserAccess, dbCFG }) {
            if (!db->ProgramName().isEmpty())
                throw Exception(QStringLiteral(
                    "One of the dmAccess.TQxSQLDatabase components has the ProgramName field set "
                    "at Design Time.  Please remove."));
        }
    }
    if (!FConnectionStringOverlay.isEmpty()) {
        FQxConfigInfo->setOverrideSettings(true);
        FQxConfigInfo->setConnectionStringOverlay(FConnectionStringOverlay);
    }
    dbCFG->SetProgramName(QStringLiteral("Cfg"));
    dbEmpMast->SetProgramName(QStringLiteral("EmpMast"));
    dbUserAccess->SetProgramName(QStringLiteral("UserAccess"));
    FAfterLoginEvents.clear();
    FCanViewJuvenileInfo = false;
    // Applied after the overlay step. For a module made from a configuration file, that file's SQL
    // login becomes the connection overlay.
    if (FCreateOverride)
        ApplyConfigFileLogin();

    const IniFile site = IniFile::load(FQxConfigInfo->OrvikIni());
    FUserName.clear();
    FPassword.clear();
    // When a key is missing, all-agency access and permission caching default to on and Windows
    // authentication to off.
    FAllowAllAgencyAccess
        = site.readBool(UserAccessSection, QStringLiteral("AllowAllAgencyAccess"), true);
    FUseWindowsAuthentication
        = site.readBool(UserAccessSection, QStringLiteral("UseWindowsAuthentication"), false);
    const bool permissionCaching
        = site.readBool(UserAccessSection, QStringLiteral("PermissionCaching"), true);

    // Neither helper owns the two connections; each only keeps references to them.
    if (permissionCaching)
        FUserAccessHelper = std::make_unique<TUserAccessCachingHelper>(*dbEmpMast, *dbUserAccess);
    else
        FUserAccessHelper = std::make_unique<TUserAccessHelper>(*dbEmpMast, *dbUserAccess);
}

void TdtmAccess::ApplyConfigFileLogin()
{
    // The fallback login is the site's setting, its default the suite's pair.
    const IniFile site = IniFile::load(FQxConfigInfo->OrvikIni());
    // The site INI value wins over the built-in default. The configuration file below wins over
    // both, but only when it gives a name and a password together.
    const QString defaultName = site.readString(
        ConfigFileLoginSection, QStringLiteral("Username"), DefaultConfigFileUserName);
    const QString defaultPassword = site.readString(
        ConfigFileLoginSection, QStringLiteral("Password"), DefaultConfigFilePassword);
    QString name = defaultName;
    QString password = defaultPassword;
    try {
        const IniFile file = IniFile::load(FConfigFilename);
        const QString fileName = file.readString(QStringLiteral("SQL"), QStringLiteral("Username"));
        const QString filePassword
            = file.readString(QStringLiteral("SQL"), QStringLiteral("Password"));
        // A file that gives only a name or only a password is ignored as a whole, e.g. a Username
        // with an empty Password keeps the site's pair.
        if (!fileName.isEmpty() && !filePassword.isEmpty()) {
            name = fileName;
            password = filePassword;
        }
    } catch (const Exception &) {
        // An unreadable file leaves the site's pair in force.
    }
    FQxConfigInfo->setConnectionStringOverlay(TOrvikIni::SqlLoginOverlay(name, password));
}

QString TdtmAccess::LibPath() const
{
    return FQxConfigInfo->LibPath();
}

QString TdtmAccess::ModuleName()
{
    // Cut to ModuleSize so it fits the ModuleName parameter of the login procedures.
    return SystemInfo::programFileName().left(ModuleSize);
}

QString TdtmAccess::ModuleVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    // An empty application version falls back to a version text fixed at build time. The result is
    // also cut to 128 characters.
    return (version.isEmpty() ? QStringLiteral(MOVELOG_VERSION) : version).left(ModuleSize);
}

// --- agencies and account --------------------------------------------------

QString TdtmAccess::GetUserPrimaryAgency(const QString &sUserName)
{
    if (sUserName.trimmed().isEmpty())
        return {};
    UseStatement(*qryFindEmployeeByUserName, AccessSql::FindEmployeeByUserName);
    // Blank names never reach this point. The query is closed after it is read, so every call
    // starts from a fresh open.
    RefreshDataSet(qryFindEmployeeByUserName, QStringLiteral("UserName"), sUserName);
    QString agency;
    if (!qryFindEmployeeByUserName->IsEmpty())
        agency = qryFindEmployeeByUserName->FieldByName(QStringLiteral("PrimaryAgency"))
                     .AsString()
                     .trimmed();
    qryFindEmployeeByUserName->Close();
    return agency;
}

QString TdtmAccess::GetPrimaryAgency()
{
    try {
        // A failing lookup on the configuration database gives empty text instead of an error.
        return SingleValue(*dbCFG, AccessSql::PrimaryAgency).toString().trimmed();
    } catch (const Exception &) {
        return {};
    }
}

QString TdtmAccess::GetAgencyNameFromAbrev(const QString &sAgencyAbrev)
{
    try {
        return SingleValue(*dbCFG, AccessSql::AgencyNameFromAbrev, { sAgencyAbrev })
            .toString()
            .trimmed();
    } catch (const Exception &) {
        return {};
    }
}

QString TdtmAccess::GetPrimaryAgencyState(const QString &sAgencyAbbrev)
{
    if (sAgencyAbbrev.trimmed().isEmpty())
        return {};
    UseStatement(*qryCfgAgncy, AccessSql::CfgAgncyState);
    RefreshDataSet(qryCfgAgncy, QStringLiteral("AGCY_ABBREVIATION"), sAgencyAbbrev);
    QString state;
    if (!qryCfgAgncy->IsEmpty())
        state = qryCfgAgncy->FieldByName(QStringLiteral("ORG_STATEA")).AsString().trimmed();
    qryCfgAgncy->Close();
    return state;
}

QString TdtmAccess::GetWindowsUserName()
{
    // Cut to 30 characters before it is matched against the stored Windows user names.
    return SystemInfo::userName().left(30);
}

// --- user data by login name -----------------------------------------------

bool TdtmAccess::OpenUserRow(const QString &sLoginName)
{
    // A shared query that EmployeeValue, CheckUserExists and GetLoginName all use. It is left open
    // on the user's row, so EmployeeValue can read PERNO from it.
    UseStatement(*sqlUsers_SelectAll, AccessSql::UsersByUserName);
    sqlUsers_SelectAll->Close();
    sqlUsers_SelectAll->ParamByName(QStringLiteral("UserName")).SetValue(sLoginName);
    sqlUsers_SelectAll->Open();
    return !sqlUsers_SelectAll->IsEmpty();
}

QString TdtmAccess::EmployeeValue(
    const QString &sLoginName, const std::function<QString(TQxMSQuery &)> &build)
{
    QString result;
    // Takes two steps: the login name gives a PERNO through Users, and the PERNO gives the
    // employee row. build runs only when both rows exist; otherwise the result is empty text.
    if (OpenUserRow(sLoginName)) {
        UseStatement(*sqlEmpMast_Select, AccessSql::EmpMastSelect);
        sqlEmpMast_Select->Close();
        sqlEmpMast_Select->ParamByName(QStringLiteral("PerNo"))
            .SetValue(
                sqlUsers_SelectAll->FieldByName(QStringLiteral("PERNO")).AsString().trimmed());
        sqlEmpMast_Select->Open();
        if (!sqlEmpMast_Select->IsEmpty())
            result = build(*sqlEmpMast_Select);
    }
    // Closed on every path, including a missing user.
    sqlUsers_SelectAll->Close();
    return result;
}

namespace {

QString column(TQxMSQuery &row, const char *name)
{
    return row.FieldByName(QString::fromLatin1(name)).AsString().trimmed();
}

std::function<QString(TQxMSQuery &)> columnOf(const char *name)
{
    // Captures a pointer to a string literal, which stays valid for the program's whole life.
    return [name](TQxMSQuery &row) { return column(row, name); };
}

} // namespace

QString TdtmAccess::GetLoginOFFNAME(const QString &sLoginName)
{
    return EmployeeValue(sLoginName, columnOf("NAME"));
}

QString TdtmAccess::GetLoginOFFRANK(const QString &sLoginName)
{
    return EmployeeValue(sLoginName, columnOf("RANK"));
}

QString TdtmAccess::GetLoginRank(const QString &sLoginName)
{
    return GetLoginOFFRANK(sLoginName);
}

QString TdtmAccess::GetLoginSSN(const QString &sLoginName)
{
    return EmployeeValue(sLoginName, columnOf("SSN"));
}

QString TdtmAccess::GetUserUnit(const QString &sLoginName)
{
    return EmployeeValue(sLoginName, columnOf("UNIT"));
}

QString TdtmAccess::GetLoginOFFBADGE(const QString &sLoginName)
{
    // EMPID "1042" and BADGE_NUMBER "77" give "1042/77". A missing badge still keeps the slash:
    // "1042/".
    return EmployeeValue(sLoginName,
        [](TQxMSQuery &row) { return column(row, "EMPID") + u'/' + column(row, "BADGE_NUMBER"); });
}

QString TdtmAccess::GetUserLongName(const QString &sLoginName, bool bLastNameFirst)
{
    return EmployeeValue(sLoginName, [bLastNameFirst](TQxMSQuery &row) {
        const QString first = column(row, "FNAME");
        const QString middle = column(row, "MNAME");
        const QString last = column(row, "LNAME");
        // With FNAME "Ann", MNAME "Lee" and LNAME "Roe", last-name-first gives "Roe, Ann Lee" and
        // the other order gives "Ann Lee Roe". An empty middle name drops its space.
        if (bLastNameFirst)
            return last + QStringLiteral(", ") + first
                + (middle.isEmpty() ? QString() : u' ' + middle);
        return middle.isEmpty() ? first + u' ' + last : first + u' ' + middle + u' ' + last;
    });
}

QString TdtmAccess::GetLoginName(const QString &sPerno)
{
    UseStatement(*sqlUsers_SelectAll, AccessSql::UsersByPerNo);
    sqlUsers_SelectAll->Close();
    sqlUsers_SelectAll->ParamByName(QStringLiteral("PerNo")).SetValue(sPerno);
    sqlUsers_SelectAll->Open();
    QString name;
    // Empty text when no Users row has the number.
    if (!sqlUsers_SelectAll->IsEmpty())
        name = sqlUsers_SelectAll->FieldByName(QStringLiteral("USERNAME")).AsString();
    sqlUsers_SelectAll->Close();
    return name;
}

QString TdtmAccess::GetEmployeeNameByPerNo(const QString &APerNo)
{
    return SingleValue(*dbEmpMast, AccessSql::EmployeeNameByPerNo, { APerNo }).toString();
}

bool TdtmAccess::CheckUserExists(const QString &sLoginName)
{
    return OpenUserRow(sLoginName);
}

QString TdtmAccess::Telephone()
{
    // Fetched once per session for FUserName. Logout clears it, so the next user's number is read
    // anew.
    if (FTelephone.isEmpty()) {
        FTelephone = SingleValue(*dbEmpMast, AccessSql::Telephone, { FUserName }).toString();
    }
    return FTelephone;
}

// --- passwords ---------------------------------------------------------------

bool TdtmAccess::CheckUserPassWord(const QString &sLoginName, const QString &sPassWord)
{
    UseStatement(*qryCheckPassword, AccessSql::CheckPassword);
    qryCheckPassword->Close();
    qryCheckPassword->ParamByName(QStringLiteral("UserName")).SetValue(sLoginName);
    qryCheckPassword->ParamByName(QStringLiteral("Password")).SetValue(sPassWord);
    qryCheckPassword->Open();
    // A missing row and a false Valid both count as a wrong password.
    const bool valid = !qryCheckPassword->IsEmpty()
        && qryCheckPassword->FieldByName(QStringLiteral("Valid")).AsBoolean();
    qryCheckPassword->Close();
    return valid;
}

bool TdtmAccess::CheckPasswordStrength(
    const QString &LoginName, const QString &NewPassword, QString &ErrorMessage)
{
    ErrorMessage.clear();
    // The server's parameter holds no more; longer text is refused here
    // rather than failing the call.
    if (NewPassword.size() > PasswordSize) {
        ErrorMessage = passwordTooLong();
        return false;
    }
    qxsp_CheckPasswordStrength->ParamByName(QStringLiteral("UserName")).SetValue(LoginName);
    qxsp_CheckPasswordStrength->ParamByName(QStringLiteral("Password")).SetValue(NewPassword);
    qxsp_CheckPasswordStrength->ExecProc();
    // A true return ends the check. On false, the server's message is passed out unchanged.
    if (qxsp_CheckPasswordStrength->ParamByName(QStringLiteral("RETURN_VALUE")).AsBoolean())
        return true;
    ErrorMessage
        = qxsp_CheckPasswordStrength->ParamByName(QStringLiteral("ErrorMessage")).AsString();
    return false;
}

bool TdtmAccess::UpdateUserPassword(
    const QString &LoginName, const QString &NewPassword, QString &ErrorMessage)
{
    ErrorMessage.clear();
    // On refusal the strength check fills ErrorMessage, so the caller sees its reason and no
    // update is tried.
    if (!CheckPasswordStrength(LoginName, NewPassword, ErrorMessage))
        return false;
    UseStatement(*qryUpdatePassword, AccessSql::UpdatePassword);
    qryUpdatePassword->Close();
    qryUpdatePassword->ParamByName(QStringLiteral("UserName")).SetValue(LoginName);
    qryUpdatePassword->ParamByName(QStringLiteral("Password")).SetValue(NewPassword);
    // The new password and its audit row are saved together.
    SqlTransaction transaction(*dbEmpMast);
    // The Users key identifies the audited row. It is read inside the same transaction as the
    // update.
    const QVariant key = GetSingleValue(*dbEmpMast,
        QStringLiteral("SELECT UNIQUEKEY FROM Users WHERE UserName = :UserName"), { LoginName });
    // The update statement is opened inside the audit writer's callback. Its result row is read
    // afterwards.
    auditWriter(*dbEmpMast, FUserName)
        .recordChange(audit::auditedTable(QStringLiteral("Users")), key.toString(),
            [&] { qryUpdatePassword->Open(); });
    // Success needs a result row with a non-zero Successful.
    const bool updated = !qryUpdatePassword->IsEmpty()
        && qryUpdatePassword->FieldByName(QStringLiteral("Successful")).AsInteger() != 0;
    transaction.commit();
    if (!updated)
        ErrorMessage = QStringLiteral("Unable to update password.");
    qryUpdatePassword->Close();
    return updated;
}

// --- access levels -------------------------------------------------------------

QString TdtmAccess::GetAccessLevel(const QString &ALoginName, const QString &ASuite,
    const QString &AModule, const QString &ASection)
{
    // An empty name gives "XX" at once, without a query.
    if (ALoginName.isEmpty())
        return NoAccessLevel;
    // Trimming and upper case happen in GetLoginPERNO and GetAccessLevelByPerNo, so the helper and
    // its caches see one spelling per value.
    return GetAccessLevelByPerNo(GetLoginPERNO(ALoginName), ASuite, AModule, ASection);
}

QString TdtmAccess::GetAccessLevelByPerNo(
    const QString &APerNo, const QString &ASuite, const QString &AModule, const QString &ASection)
{
    // " rms " and "RMS" reach the same cache entry, because every part is normalised here.
    return FUserAccessHelper->GetAccessLevelByPerNo(APerNo.trimmed().toUpper(),
        ASuite.trimmed().toUpper(), AModule.trimmed().toUpper(), ASection.trimmed().toUpper());
}

QString TdtmAccess::GetLoginPERNO(const QString &ALoginName)
{
    return FUserAccessHelper->GetLoginPerNo(ALoginName.trimmed().toUpper());
}

QString TdtmAccess::GetAccessLevelByAgency(const QString &sLoginName, const QString &sSuite,
    const QString &sModule, const QString &sSection, const QString &sAgency)
{
    const QString primary = GetUserPrimaryAgency(sLoginName);
    const QString level = GetAccessLevel(sLoginName, sSuite, sModule, sSection);
    // The level stands as it is when all agencies are allowed, when the agency is the user's
    // primary one (case ignored), or when no agency is given. Otherwise any real level becomes
    // "LA". For example, "FA" for agency "CD" with primary "AB" gives "LA", while "XX" stays "XX".
    if (FAllowAllAgencyAccess || sAgency.toUpper() == primary.toUpper()
        || sAgency.trimmed().isEmpty())
        return level;
    return level == NoAccessLevel ? NoAccessLevel : OtherAgencyAccessLevel;
}

QString TdtmAccess::GetAccessLevelByReportNumber(const QString &sLoginName, const QString &sSuite,
    const QString &sModule, const QString &sSection, const QString &sReportNumber)
{
    // A blank report number uses the plain level. A number without a readable prefix passes empty
    // text, which GetAccessLevelByAgency also treats as no agency.
    if (sReportNumber.trimmed().isEmpty())
        return GetAccessLevel(sLoginName, sSuite, sModule, sSection);
    return GetAccessLevelByAgency(
        sLoginName, sSuite, sModule, sSection, ReportNumberAgency(sReportNumber));
}

void TdtmAccess::AddAccessLevel(const QString &sSuite, const QString &sModule,
    const QString &sSection, const QString &sLevel, const QString &sModuleDesc,
    const QString &sSectionDesc, const QString &sLevelDesc)
{
    // A row is inserted only when this exact suite, module, section and level is not yet in the
    // catalogue, so repeated calls add one row.
    UseStatement(*qryModules, AccessSql::FindAccessLevel);
    bindLevel(*qryModules, sSuite, sModule, sSection);
    qryModules->ParamByName(QStringLiteral("Level")).SetValue(sLevel);
    qryModules->Open();
    try {
        if (qryModules->IsEmpty()) {
            qryModules->Append();
            setFieldValues(*qryModules,
                { { "SUITE", sSuite }, { "MODULE", sModule }, { "SECTION", sSection },
                    { "LEVEL", sLevel }, { "MODULEDESC", sModuleDesc },
                    { "SECTIONDESC", sSectionDesc }, { "LEVELDESC", sLevelDesc },
                    { "AVAILABLE", true }, { "UNIQUEKEY", NewUniqueKey() } });
            qryModules->Post();
        }
    } catch (...) {
        // An Append that was never posted is cancelled, so the query is closed with no pending
        // insert; then the error is rethrown.
        if (qryModules->State() == DataSetState::Insert)
            qryModules->Cancel();
        qryModules->Close();
        throw;
    }
    qryModules->Close();
}

void TdtmAccess::DeleteAccessLevel(
    const QString &sSuite, const QString &sModule, const QString &sSection, const QString &sLevel)
{
    // Kept so the query's statement is put back afterwards, whether the delete succeeds or fails.
    const QString previous = qryModules->SQL();
    auto runLevelStatement = [&](const AccessStatement &statement) {
        UseStatement(*qryModules, statement);
        bindLevel(*qryModules, sSuite, sModule, sSection);
        qryModules->ParamByName(QStringLiteral("Level")).SetValue(sLevel);
    };
    try {
        // The grants to go, read inside the transaction that removes them.
        SqlTransaction transaction(*dbUserAccess);
        // The grant keys are collected first, because the audit writer is given them before any
        // row is deleted.
        runLevelStatement(AccessSql::AccessLevelGrantKeys);
        qryModules->Open();
        QStringList grants;
        for (qryModules->First(); !qryModules->Eof(); qryModules->Next())
            grants << qryModules->FieldByName(QStringLiteral("UNIQUEKEY")).AsString();
        qryModules->Close();
        // Every person's grant of the level goes with its catalogue row.
        auditWriter(*dbUserAccess, FUserName)
            .recordChanges(audit::auditedTable(QStringLiteral("ACCESSv4")), grants, [&] {
                // The catalogue rows are deleted before the grants, both inside the one
                // transaction.
                for (const AccessStatement *statement :
                    { &AccessSql::DeleteAccessLevelModules, &AccessSql::DeleteAccessLevelGrants }) {
                    runLevelStatement(*statement);
                    qryModules->Execute();
                }
            });
        transaction.commit();
    } catch (...) {
        qryModules->Close();
        // On failure the query is closed and its old text restored before the error goes on.
        qryModules->SetSQL(previous);
        throw;
    }
    qryModules->SetSQL(previous);
}

void TdtmAccess::AddUserAccess(const QString &sSuite, const QString &sModule,
    const QString &sSection, const QString &sLevel, const QString &sPerno)
{
    TQxMSQuery &query = *qryAccessV4_SelectAll;
    // An open query is taken as the caller's row set and used as it stands, with its first row
    // edited. Only a closed query gets the lookup statement and is put back afterwards.
    const bool replaced = !query.Active();
    const QString previous = query.SQL();
    // Cancels any edit or insert left behind by a failure, and puts back the statement only when
    // this call replaced it.
    auto restore = [&] {
        if (query.State() == DataSetState::Edit || query.State() == DataSetState::Insert)
            query.Cancel();
        if (replaced) {
            query.SetSQL(previous);
            query.Close();
        }
    };
    try {
        if (replaced) {
            UseStatement(query, AccessSql::FindUserAccess);
            bindLevel(query, sSuite, sModule, sSection);
            query.ParamByName(QStringLiteral("PerNo")).SetValue(sPerno);
            query.Open();
        }
        if (!query.IsEmpty()) {
            // The level given is the level granted, also over an existing grant.
            query.First();
            // The level is written into the first row the query holds.
            query.Edit();
            query.FieldByName(QStringLiteral("LEVEL")).SetValue(sLevel);
        } else {
            query.Append();
            setFieldValues(query,
                { { "SUITE", sSuite }, { "MODULE", sModule }, { "SECTION", sSection },
                    { "LEVEL", sLevel }, { "PERNO", sPerno }, { "UNIQUEKEY", NewUniqueKey() } });
        }
        // The grant and its audit row are saved together.
        SqlTransaction transaction(*dbUserAccess);
        // The unique key read here belongs to the existing row, or to the new row given a key
        // above.
        auditWriter(*dbUserAccess, FUserName)
            .recordChange(audit::auditedTable(QStringLiteral("ACCESSv4")),
                query.FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), [&] { query.Post(); });
        transaction.commit();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TdtmAccess::RefreshJuvenileRight()
{
    // Only "FA" grants the right. Any other level, including "XX" when nobody is logged in, leaves
    // it off.
    FCanViewJuvenileInfo = GetAccessLevel(FUserName, QStringLiteral("RMS"),
                               QStringLiteral("ALL_APPS"), QStringLiteral("VIEWJUV"))
        == FullAccessLevel;
}

// --- login session -----------------------------------------------------------

namespace {

const QString InvalidLoginCaption = QStringLiteral("Invalid Login Attempt");
const QString ExpiredPasswordMessage
    = QStringLiteral("Your password has expired and must be changed.");
// How long an invalid-login message blocks before the dialog is shown again.
constexpr int InvalidLoginSeconds = 5;

} // namespace

ILoginDialogs &TdtmAccess::Dialogs() const
{
    // A module's own dialogs win over the process default. With neither, login throws, and Login
    // reports the error and returns empty text.
    ILoginDialogs *dialogs = FLoginDialogs ? FLoginDialogs : DefaultLoginDialogs();
    if (!dialogs)
        throw Exception(QStringLiteral("No login dialog is available to this program."));
    return *dialogs;
}

QString TdtmAccess::Login(const QString &ADialogCaption, bool APrimaryLogin)
{
    QString result;
    try {
        // Read before Logout, so the account name is at hand for Windows authentication.
        const QString account = GetWindowsUserName();
        // A primary login ends any current session, server key included, before a new one starts.
        if (APrimaryLogin)
            Logout();

        bool byAccount = false;
        // Windows sign-in is tried only for a primary login with the INI switch on. Any other
        // login goes to the dialog.
        if (APrimaryLogin && FUseWindowsAuthentication && !account.isEmpty()) {
            if (const QString name = LoginNameOfWindowsAccount(account); !name.isEmpty()) {
                // Recorded as a non-primary login, so no session key is kept and a later Logout
                // sends no qxsp_Logout for it.
                SetUserName(name, false);
                result = name;
                byAccount = true;
            }
        }
        if (!byAccount) {
            result = LoginByDialog(ADialogCaption, APrimaryLogin);
            // Empty text means the dialog was cancelled or the password change was not stored. The
            // session stays logged out and CompleteLogin is skipped.
            if (result.isEmpty())
                return {};
        }
        CompleteLogin();
    } catch (...) {
        // Any error leaves an empty result, just like a cancel, after the error has been reported.
        result.clear();
        CrashReportLink::ReportCaughtError();
    }
    return result;
}

QString TdtmAccess::LoginNameOfWindowsAccount(const QString &account)
{
    if (account.isEmpty())
        return {};
    UseStatement(*qryFindUserByWindowsUserName, AccessSql::FindUserByWindowsUserName);
    RefreshDataSet(qryFindUserByWindowsUserName, QStringLiteral("WindowsUserName"), account);
    // A user whose Windows authentication is switched off counts as not found, so the dialog is
    // shown instead.
    if (qryFindUserByWindowsUserName->IsEmpty()
        || !qryFindUserByWindowsUserName->FieldByName(QStringLiteral("UseWindowsAuthentication"))
                .AsBoolean())
        return {};
    return qryFindUserByWindowsUserName->FieldByName(QStringLiteral("UserName")).AsString();
}

QString TdtmAccess::LoginByDialog(const QString &ADialogCaption, bool APrimaryLogin)
{
    // The stored width of USERNAME caps the typed name. For example, a width of 10 turns
    // "ABCDEFGHIJKL" into "ABCDEFGHIJ" before it reaches the server.
    UseStatement(*qryMaxFieldLength, AccessSql::MaxFieldLength);
    RefreshDataSet(qryMaxFieldLength, QStringLiteral("Field"), QStringLiteral("USERNAME"));
    const int width = qryMaxFieldLength->FieldByName(QStringLiteral("LENGTH")).AsInteger();
    qryMaxFieldLength->Close();

    for (;;) {
        // Repeats until a login succeeds or the user cancels. Each refusal shows a five-second
        // message and then reopens the dialog.
        const LoginDialogEntries entries = Dialogs().ExecuteLoginDialog(ADialogCaption, true);
        if (!entries.confirmed)
            return {};
        const QString name = entries.userName.left(width);
        // No stored password is longer than the server's parameter: refuse
        // it here instead of failing the call.
        if (entries.password.size() > PasswordSize) {
            Dialogs().ShowTimedMessage(InvalidLoginCaption, passwordTooLong(), InvalidLoginSeconds);
            continue;
        }
        qxsp_Login->ParamByName(QStringLiteral("UserName")).SetValue(name);
        qxsp_Login->ParamByName(QStringLiteral("Password")).SetValue(entries.password);
        qxsp_Login->ParamByName(QStringLiteral("PrimaryLogin")).SetValue(APrimaryLogin);
        qxsp_Login->ParamByName(QStringLiteral("ModuleName")).SetValue(ModuleName());
        qxsp_Login->ParamByName(QStringLiteral("ModuleVersion")).SetValue(ModuleVersion());
        qxsp_Login->ExecProc();

        // Zero means the server refused the login; its message is shown.
        if (qxsp_Login->ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger() == 0) {
            Dialogs().ShowTimedMessage(InvalidLoginCaption,
                qxsp_Login->ParamByName(QStringLiteral("ErrorMessage")).AsString(),
                InvalidLoginSeconds);
            continue;
        }
        bool success = true;
        // An expired password forces the change dialog with its message. Otherwise the dialog
        // opens only when the user asked for it. A change that is not stored ends the login with
        // empty text.
        if (qxsp_Login->ParamByName(QStringLiteral("PasswordExpired")).AsBoolean())
            success = Dialogs().ExecuteChangePasswordDialog(name, false, ExpiredPasswordMessage);
        else if (entries.requestChangePassword)
            success = Dialogs().ExecuteChangePasswordDialog(name, false, QString());
        if (!success)
            return {};
        // Only a primary login replaces the session's user, password and key. A secondary login
        // just returns the name it proved.
        if (APrimaryLogin) {
            FUserName = name;
            FPassword = entries.password;
            FLoginSessionKey
                = qxsp_Login->ParamByName(QStringLiteral("LoginSessionKey")).AsString();
        }
        return name;
    }
}

void TdtmAccess::CompleteLogin()
{
    // Falls back to the configuration's primary agency when the user has none.
    xsAgencyAbbrev = GetUserPrimaryAgency(FUserName).trimmed();
    if (xsAgencyAbbrev.isEmpty())
        xsAgencyAbbrev = GetPrimaryAgency();
    // Must come before GetCustomFieldValuePairs, which reads the agency name back from the
    // crash-report link.
    CrashReportLink::SetCurrentAgencyName(GetAgencyNameFromAbrev(xsAgencyAbbrev));
    GetCustomFieldValuePairs();
    RefreshJuvenileRight();
    // Handlers run last, when the agency, the fields and the juvenile right are already set.
    FireAfterLoginEvents();
}

void TdtmAccess::SetUserName(const QString &ACommandLineLoginName, bool APrimaryLogin)
{
    if (APrimaryLogin)
        Logout();
    // With an empty name the call only logs out (when primary) and records nothing.
    if (ACommandLineLoginName.isEmpty())
        return;
    qxsp_WriteLoginHistory->ParamByName(QStringLiteral("UserName")).SetValue(ACommandLineLoginName);
    qxsp_WriteLoginHistory->ParamByName(QStringLiteral("Success")).SetValue(true);
    qxsp_WriteLoginHistory->ParamByName(QStringLiteral("PrimaryLogin")).SetValue(APrimaryLogin);
    qxsp_WriteLoginHistory->ParamByName(QStringLiteral("ModuleName")).SetValue(ModuleName());
    qxsp_WriteLoginHistory->ParamByName(QStringLiteral("ModuleVersion")).SetValue(ModuleVersion());
    qxsp_WriteLoginHistory->ExecProc();
    // Only a primary login takes the session key the procedure returns.
    if (APrimaryLogin)
        FLoginSessionKey
            = qxsp_WriteLoginHistory->ParamByName(QStringLiteral("LoginSessionKey")).AsString();
    FUserName = ACommandLineLoginName;
    // No password is known for a name given this way.
    FPassword.clear();
    RefreshJuvenileRight();
    FireAfterLoginEvents();
}

void TdtmAccess::Logout()
{
    // Without a key no server call is made, so a second logout, or one before any login, does
    // nothing on the server.
    if (!FLoginSessionKey.isEmpty()) {
        qxsp_Logout->ParamByName(QStringLiteral("LoginSessionKey")).SetValue(FLoginSessionKey);
        qxsp_Logout->ExecProc();
    }
    // The local session state is cleared even when no key was held.
    FLoginSessionKey.clear();
    FUserName.clear();
    FPassword.clear();
    FTelephone.clear();
    FCanViewJuvenileInfo = false;
}

void TdtmAccess::AddAfterLoginEvent(const TNotifyEvent &AAfterLoginEvent)
{
    // Duplicates are kept, so a handler added twice runs twice per login.
    FAfterLoginEvents.append(AAfterLoginEvent);
}

void TdtmAccess::FireAfterLoginEvents()
{
    // A copy: a handler may register another one.
    const QList<TNotifyEvent> handlers = FAfterLoginEvents;
    for (const TNotifyEvent &handler : handlers) {
        // Empty handlers are skipped.
        if (handler)
            handler(this);
    }
}

void TdtmAccess::GetCustomFieldValuePairs()
{
    const QStringList names { QStringLiteral("QXPerNo"), QStringLiteral("QXUserName"),
        QStringLiteral("QXFullName"), QStringLiteral("QXAgencyName"),
        QStringLiteral("QXAgencyAbbrev"), QStringLiteral("QXState") };
    // Names and values pair by position. The agency name is the one CompleteLogin has just stored,
    // and the number, full name and state each cost a query.
    const QStringList values { GetLoginPERNO(FUserName), FUserName,
        GetUserLongName(FUserName, false), CrashReportLink::CurrentAgencyName(), xsAgencyAbbrev,
        GetPrimaryAgencyState(xsAgencyAbbrev) };
    CrashReportLink::SetCustomFields(names, values);
}

// --- unit-level ----------------------------------------------------------------

namespace {

// Not owned. SetDefaultLoginDialogs replaces it, and nothing here deletes it.
ILoginDialogs *defaultDialogs = nullptr;

TdtmAccess &globalAccess()
{
    // Throws instead of dereferencing null when no module has been registered.
    if (!dtmAccess)
        throw Exception(QStringLiteral("The access data module has not been created."));
    return *dtmAccess;
}

} // namespace

void SetDefaultLoginDialogs(ILoginDialogs *dialogs)
{
    defaultDialogs = dialogs;
}

ILoginDialogs *DefaultLoginDialogs()
{
    return defaultDialogs;
}

QString GlobalLogin(const QString &ACaption)
{
    // Always a primary login, so any previous session is ended first.
    return globalAccess().Login(ACaption, true);
}

QString GlobalGetAccessLevel(
    const QString &ALogin, const QString &ASuite, const QString &AModule, const QString &ASection)
{
    return globalAccess().GetAccessLevel(ALogin, ASuite, AModule, ASection);
}

QString GlobalGetLoginPERNO(const QString &ALogin)
{
    return globalAccess().GetLoginPERNO(ALogin);
}
