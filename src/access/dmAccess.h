#pragma once

#include "config/CurrentUser.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ILoginDialogs;
class TQxConfigInfo;
class TQxSQLDatabase;
class TQxMSQuery;
class TUserAccessHelper;
template <class PlatformDataSet> class TQxLockingDataSet;
class SqlStoredProc;
using TQxMSStoredProc = TQxLockingDataSet<SqlStoredProc>;
struct AccessStatement;

// Called after every login identity is set, with the module as sender.
using TNotifyEvent = std::function<void(QObject *Sender)>;

// The suite's gate to user accounts (and the current user the master
// configuration module asks about): the employee, user-access and
// configuration connections, the person working at the station (login
// name, session key, agency, juvenile right, telephone), user lookups,
// password checks and changes, access levels and the login session.
class TdtmAccess : public QObject, public ICurrentUser {
    Q_OBJECT

public:
    // The configuration file whose [SQL] Username and Password log the
    // connections in (the constructor that takes a file).
    struct ConfigFile {
        QString path;
    };

    // `AOrvikIni` names the site INI file; empty locates it as the program
    // does from its own folder.
    explicit TdtmAccess(QObject *AOwner = nullptr, const QString &AOrvikIni = {});
    TdtmAccess(QObject *AOwner, const ConfigFile &AFile, const QString &AOrvikIni = {});
    TdtmAccess(QObject *AOwner, const QString &AConnectionStringOverlay,
        bool ARaiseProgramNameSetException, const QString &AOrvikIni = {});
    ~TdtmAccess() override;

    // --- login identity ------------------------------------------------
    QString UserName() const override { return FUserName; }
    QString xsUserName() const { return FUserName; }
    QString Password() const { return FPassword; }
    QString LoginSessionKey() const { return FLoginSessionKey; }
    QString AgencyAbbrev() const { return xsAgencyAbbrev; }
    bool CanViewJuvenileInfo() const { return FCanViewJuvenileInfo; }
    bool AllowAllAgencyAccess() const { return FAllowAllAgencyAccess; }
    bool UseWindowsAuthentication() const { return FUseWindowsAuthentication; }
    // Office telephone of the logged-in user, asked of the server until it
    // gives a non-empty answer.
    QString Telephone();
    QString LibPath() const;

    TQxConfigInfo &QxConfigInfo() const { return *FQxConfigInfo; }
    TQxSQLDatabase &EmpMastConnection() const { return *dbEmpMast; }
    TQxSQLDatabase &UserAccessConnection() const { return *dbUserAccess; }
    TQxSQLDatabase &CfgConnection() const { return *dbCFG; }

    // --- agencies and account --------------------------------------------
    QString GetUserPrimaryAgency(const QString &sUserName) override;
    QString GetPrimaryAgency();
    QString GetAgencyNameFromAbrev(const QString &sAgencyAbrev);
    QString GetPrimaryAgencyState(const QString &sAgencyAbbrev);
    // The operating-system account running the program, at most 30 characters.
    virtual QString GetWindowsUserName();

    // --- user data by login name -----------------------------------------
    QString GetLoginOFFNAME(const QString &sLoginName);
    QString GetLoginOFFRANK(const QString &sLoginName);
    QString GetLoginRank(const QString &sLoginName);
    QString GetLoginSSN(const QString &sLoginName);
    QString GetUserUnit(const QString &sLoginName);
    QString GetLoginOFFBADGE(const QString &sLoginName);
    QString GetUserLongName(const QString &sLoginName, bool bLastNameFirst);
    QString GetLoginName(const QString &sPerno);
    QString GetEmployeeNameByPerNo(const QString &APerNo);
    bool CheckUserExists(const QString &sLoginName);

    // --- passwords (judged and stored by the server) -----------------------
    bool CheckUserPassWord(const QString &sLoginName, const QString &sPassWord);
    bool CheckPasswordStrength(
        const QString &LoginName, const QString &NewPassword, QString &ErrorMessage);
    bool UpdateUserPassword(
        const QString &LoginName, const QString &NewPassword, QString &ErrorMessage);

    // --- access levels -----------------------------------------------------
    QString GetAccessLevel(const QString &ALoginName, const QString &ASuite, const QString &AModule,
        const QString &ASection);
    QString GetAccessLevelByPerNo(const QString &APerNo, const QString &ASuite,
        const QString &AModule, const QString &ASection);
    QString GetLoginPERNO(const QString &ALoginName) override;
    QString GetAccessLevelByAgency(const QString &sLoginName, const QString &sSuite,
        const QString &sModule, const QString &sSection, const QString &sAgency);
    QString GetAccessLevelByReportNumber(const QString &sLoginName, const QString &sSuite,
        const QString &sModule, const QString &sSection, const QString &sReportNumber);
    void AddAccessLevel(const QString &sSuite, const QString &sModule, const QString &sSection,
        const QString &sLevel, const QString &sModuleDesc, const QString &sSectionDesc,
        const QString &sLevelDesc);
    void DeleteAccessLevel(const QString &sSuite, const QString &sModule, const QString &sSection,
        const QString &sLevel);
    void AddUserAccess(const QString &sSuite, const QString &sModule, const QString &sSection,
        const QString &sLevel, const QString &sPerno);
    void RefreshJuvenileRight();

    // --- login session -----------------------------------------------------
    // The login name, or empty text when nobody logged in.
    QString Login(const QString &ADialogCaption, bool APrimaryLogin);
    // Login without password, for a name given on the command line.
    void SetUserName(const QString &ACommandLineLoginName, bool APrimaryLogin);
    void Logout();
    void AddAfterLoginEvent(const TNotifyEvent &AAfterLoginEvent);
    // Fills the crash reports' custom fields with the user's identity.
    void GetCustomFieldValuePairs();

    // The dialogs the login opens; by default those of DefaultLoginDialogs().
    void SetLoginDialogs(ILoginDialogs *dialogs) { FLoginDialogs = dialogs; }

    // The name and version the server's login history records.
    static QString ModuleName();
    static QString ModuleVersion();

private:
    void CreateComponents(const QString &AOrvikIni);
    void DataModuleCreate();
    void ApplyConfigFileLogin();
    ILoginDialogs &Dialogs() const;
    QString LoginByDialog(const QString &ADialogCaption, bool APrimaryLogin);
    void CompleteLogin();
    void FireAfterLoginEvents();

    // The Users row of a login name joined to its employee row; empty text
    // without either.
    QString EmployeeValue(
        const QString &sLoginName, const std::function<QString(TQxMSQuery &)> &build);
    bool OpenUserRow(const QString &sLoginName);

    TQxMSQuery *NewQuery(TQxSQLDatabase *db, const char *name);
    // Gives the query the text of `statement` for its connection's dialect.
    static void UseStatement(TQxMSQuery &query, const AccessStatement &statement);
    TQxMSStoredProc *NewStoredProc(TQxSQLDatabase *db, const char *name);

    QString xsAgencyAbbrev;
    QString FUserName;
    QString FPassword;
    QString FTelephone;
    bool FAllowAllAgencyAccess = true;
    QString FLoginSessionKey;
    bool FUseWindowsAuthentication = false;
    bool FCanViewJuvenileInfo = false;
    bool FCreateOverride = false;
    QString FConfigFilename;
    QString FConnectionStringOverlay;
    bool FRaiseProgramNameSetException = false;
    QList<TNotifyEvent> FAfterLoginEvents;
    std::unique_ptr<TUserAccessHelper> FUserAccessHelper;
    ILoginDialogs *FLoginDialogs = nullptr;

    TQxConfigInfo *FQxConfigInfo = nullptr;
    TQxSQLDatabase *dbEmpMast = nullptr;
    TQxSQLDatabase *dbUserAccess = nullptr;
    TQxSQLDatabase *dbCFG = nullptr;
    TQxMSQuery *qryFindEmployeeByUserName = nullptr;
    TQxMSQuery *qryCfgAgncy = nullptr;
    TQxMSQuery *sqlUsers_SelectAll = nullptr;
    TQxMSQuery *sqlEmpMast_Select = nullptr;
    TQxMSQuery *qryCheckPassword = nullptr;
    TQxMSStoredProc *qxsp_CheckPasswordStrength = nullptr;
    TQxMSQuery *qryUpdatePassword = nullptr;
    TQxMSQuery *qryFindUserByWindowsUserName = nullptr;
    TQxMSQuery *qryMaxFieldLength = nullptr;
    TQxMSStoredProc *qxsp_Login = nullptr;
    TQxMSStoredProc *qxsp_Logout = nullptr;
    TQxMSStoredProc *qxsp_WriteLoginHistory = nullptr;
    TQxMSQuery *qryAccessV4_SelectAll = nullptr;
    TQxMSQuery *qryModules = nullptr;
};

// The program's one access module, made first at start-up.
extern TdtmAccess *dtmAccess;

QString GlobalLogin(const QString &ACaption);
QString GlobalGetAccessLevel(
    const QString &ALogin, const QString &ASuite, const QString &AModule, const QString &ASection);
QString GlobalGetLoginPERNO(const QString &ALogin);
