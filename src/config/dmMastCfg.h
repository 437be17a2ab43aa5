#pragma once

#include "config/CurrentUser.h"
#include "config/DialectQuery.h"
#include "config/QxConfigInfo.h"
#include "db/QxMSAccess.h"
#include "db/QxSQLDatabase.h"
#include "platform/image/JpegImage.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class IClock;
class IUserPrompts;

// The primary agency's name and logo, for whoever prints or shows them.
// Holding a reference to it neither owns nor frees the module behind it.
class IPrimaryAgencyInfoProvider {
public:
    // The logo, owned by the provider; null when there is none.
    virtual const TJPEGImage *GetLogoAsJpeg() = 0;
    virtual QString GetAgencyName() = 0;

protected:
    ~IPrimaryAgencyInfoProvider() = default;
};

// The suite's shared front to the configuration database CFG and its
// neighbours: the agency record of the signed-in user, the shared settings
// (SHAREDINI), numbering, server keys, the agency logo, juvenile ages, and
// the lookup datasets other windows bind to.
class TdtmMastCfg : public QObject, public IPrimaryAgencyInfoProvider {
    Q_OBJECT

public:
    // What the module needs from the rest of the program.
    struct Services {
        ICurrentUser *user = nullptr; // required
        IUserPrompts *prompts = nullptr; // required
        const IClock *clock = nullptr; // null: the system clock
        // Where the site INI search starts; null: this machine.
        std::shared_ptr<const IFileSystemProbe> probe;
        // Makes each connection; null: a plain TQxSQLDatabase.
        std::function<TQxSQLDatabase *(QObject *owner)> makeConnection;
        // Receives an error of the initialisation, after which the module
        // exists with the later steps not done; null: the error propagates
        // and construction fails.
        std::function<void(const std::exception &)> handleCreateException;
    };

    TdtmMastCfg(QObject *AOwner, Services services);
    // Every connection logs in with the SQL login of section [SQL] of the
    // INI file AFilename instead of the workstation's account.
    TdtmMastCfg(QObject *AOwner, const QString &AFilename, Services services);
    ~TdtmMastCfg() override;

    // --- the agency of the signed-in user ------------------------------
    // One value of the agency record by keyword (any letter case); "XXXX"
    // when there is no such agency or keyword, or anything fails.
    QString AgencyInfo(const QString &AWhat);
    QString GetAgencyName() override;
    const TJPEGImage *GetLogoAsJpeg() override;

    // --- numbering and servers -----------------------------------------
    // The next number of series sWhatType for sAgency (empty: the user's
    // agency), or "ERRORERRORERROR" when it could not be obtained.
    QString GetNextNumber(const QString &sWhatType, const QString &sAgency);
    // ServerKey of the agency, of the primary agency for an empty one.
    // Raises for a named agency without one.
    QString GetServerKey(const QString &AAgencyAbbrev);

    // --- shared settings (SHAREDINI) -----------------------------------
    QString SharedIniReadString(
        const QString &ASection, const QString &AIdent, const QString &ADefault);
    int SharedIniReadInteger(const QString &ASection, const QString &AIdent, int ADefault);
    // Raises EConvertError for a stored text that is neither a number nor
    // True or False.
    bool SharedIniReadBool(const QString &ASection, const QString &AIdent, bool ADefault);
    bool SharedIniCheckIfExist(const QString &VariableGroup, const QString &VariableId);
    // Reports its own failure in a message box and returns normally.
    void SharedIniWriteString(
        const QString &VariableGroup, const QString &VariableId, const QString &VariableValue);

    // The division name of an employee; empty when unknown.
    QString GetEmployeeDivision(const QString &sPerno);

    int JuvenileSuspectAge() const { return FJuvenileSuspectAge; }
    int JuvenileVictimAge() const { return FJuvenileVictimAge; }
    int JuvenileAge() const { return FJuvenileAge; }

    QString tblEMPMAST_TableName;

    // --- dataset handlers ----------------------------------------------
    // A fresh unique key in UniqueKey of the row just inserted.
    void AllDataSetsAfterInsert(SqlDataSet &DataSet);
    // CALLNOTRIM: CALLNO without surrounding blanks.
    static QVariant CallNoTrimCalcField(const SqlRowView &row, const QString &fieldName);
    void qryPropertyBeforePost(SqlDataSet &DataSet);
    // Refuses a court type without code or name, after saying which.
    void qryCfgCourtBeforePost(SqlDataSet &DataSet);

    // --- components ----------------------------------------------------
    TQxConfigInfo &QxConfigInfo() { return *FQxConfigInfo; }
    TQxSQLDatabase &dbCFG() { return *FdbCFG; }
    TQxSQLDatabase &dbCAD() { return *FdbCAD; }
    TQxSQLDatabase &dbCADMain() { return *FdbCADMain; }
    TQxSQLDatabase &dbEmpMast() { return *FdbEmpMast; }
    TQxSQLDatabase &dbMCT_WEB() { return *FdbMCT_WEB; }
    TQxSQLDatabase &dbOffense() { return *FdbOffense; }
    // A dataset placed on the module, by name (tblCFGAGNCY, qrySharedIni,
    // qxsp_GetNextNum, ...); null when there is none.
    SqlDataSet *DataSet(const QString &name) const;
    // Every dataset placed on the module.
    QList<SqlDataSet *> DataSets() const;

private:
    void CreateComponents();
    void RunCreate();
    void DataModuleCreate();
    template <class T> T &Placed(const char *name) const;

    QString FConfigFilename;
    bool FOverride = false;
    int FJuvenileSuspectAge = 18;
    int FJuvenileVictimAge = 18;
    int FJuvenileAge = 18;
    std::unique_ptr<TJPEGImage> FPrimaryAgencyLogo;

    Services FServices;
    TQxConfigInfo *FQxConfigInfo = nullptr;
    TQxSQLDatabase *FdbCFG = nullptr;
    TQxSQLDatabase *FdbCAD = nullptr;
    TQxSQLDatabase *FdbCADMain = nullptr;
    TQxSQLDatabase *FdbEmpMast = nullptr;
    TQxSQLDatabase *FdbMCT_WEB = nullptr;
    TQxSQLDatabase *FdbOffense = nullptr;
};

// The one instance the program runs with; set by start-up.
extern TdtmMastCfg *dtmMastCfg;

// AgencyInfo of dtmMastCfg; "XXXX" while there is none.
QString GetAgencyInfo(const QString &AWhat);

// The statements the services send, as each dialect writes them.
namespace MastCfgSql {
extern const DialectSql InsertSharedIni;
extern const DialectSql ServerKeyOfAgency;
extern const DialectSql ServerKeyOfPrimaryAgency;
extern const DialectSql DivisionOfEmployee;
extern const DialectSql DivisionName;

// A query the module makes: its dataset's name, T-SQL text and ORDER BY.
struct ModuleQuery {
    QString name;
    QString sqlServer;
    QString orderBy;
};
// Every one of them, for the check that each T-SQL text parses.
QList<ModuleQuery> ModuleQueries();
} // namespace MastCfgSql

// Texts read once when the module is created; cleared at program end.
namespace MastCfgTexts {
inline QString AreaCode;
inline QString GEO_PRIMARY_NAME;
inline QString GEO_LAW_SUB1_NAME;
inline QString GEO_LAW_SUB2_NAME;
inline QString GEO_LAW_SUB3_NAME;
inline QString GEO_FIRE_SUB1_NAME;
inline QString GEO_FIRE_SUB2_NAME;
inline QString GEO_FIRE_SUB3_NAME;
inline QString GEO_EMS_SUB1_NAME;
inline QString GEO_EMS_SUB2_NAME;
inline QString GEO_EMS_SUB3_NAME;
inline QString ZoneLabel;
inline QString DistrictLabel;
inline QString GridLabel;
} // namespace MastCfgTexts
