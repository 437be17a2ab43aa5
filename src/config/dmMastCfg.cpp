/*
 * Builds the configuration data module. CreateComponents makes a TQxConfigInfo that locates and
 * reads the site INI at once, six database connections tied to it, and every dataset from the
 * Placements table. DataModuleCreate then reads shared settings, the area code and the geographic
 * labels, and sets table orders. The other methods find their datasets by name through Placed or
 * DataSet: they give agency facts for the signed-in user, next numbers from a stored procedure,
 * server keys, SharedIni reads and writes, and employee divisions. When agency or number reads
 * fail, the methods return NoAgency or NoNumber instead of raising.
 */
#include "config/dmMastCfg.h"

#include "config/IniFile.h"
#include "db/DataSetHelpers.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"
#include "platform/clock/Clock.h"
#include "platform/ui/IUserPrompts.h"

#include <QCoreApplication>

// GetAgencyInfo reads it, and the destructor sets it back to null when it points at the module
// being destroyed.
TdtmMastCfg *dtmMastCfg = nullptr;

namespace MastCfgSql {

// PostgreSQL keeps the shared functions in every database and the schema's
// names in lower case.
const DialectSql InsertSharedIni {
    QStringLiteral("INSERT INTO SharedIni (VariableGroup, VariableId, VariableValue,UniqueKey) "
                   "VALUES (:VariableGroup, :VariableId, :VariableValue, "
                   "qxadmin.dbo.fnqx_GetUniqueID(NEWID()))"),
    QStringLiteral("INSERT INTO SharedIni (VariableGroup, VariableId, VariableValue,UniqueKey) "
                   "VALUES (:VariableGroup, :VariableId, :VariableValue, "
                   "fnqx_GetUniqueID(newid()))"),
    QStringLiteral("INSERT INTO SharedIni (VariableGroup, VariableId, VariableValue,UniqueKey) "
                   "VALUES (:VariableGroup, :VariableId, :VariableValue, "
                   "fnqx_GetUniqueID(newid()))"),
};
// Each DialectSql lists T-SQL, then SQLite, then PostgreSQL, the same order in which
// CreateComponents hands statements to SetStatements. T-SQL uses TOP 1 where the others use LIMIT
// 1.
const DialectSql ServerKeyOfAgency {
    QStringLiteral("SELECT TOP 1 ServerKey FROM CfgAgncy WHERE Org_Abbrev = :AgencyAbbrev"),
    QStringLiteral("SELECT ServerKey FROM CfgAgncy WHERE Org_Abbrev = :AgencyAbbrev LIMIT 1"),
    QStringLiteral("SELECT ServerKey FROM CfgAgncy WHERE Org_Abbrev = :AgencyAbbrev LIMIT 1"),
};
// SQLite keeps the bracketed [Primary]; PostgreSQL needs the lower-case name in quotes.
const DialectSql ServerKeyOfPrimaryAgency {
    QStringLiteral("SELECT TOP 1 ServerKey FROM CfgAgncy WHERE [Primary] = 1"),
    QStringLiteral("SELECT ServerKey FROM CfgAgncy WHERE [Primary] = 1 LIMIT 1"),
    QStringLiteral("SELECT ServerKey FROM CfgAgncy WHERE \"primary\" = 1 LIMIT 1"),
};
// The DIVISION read here is a key into CFGDivisions, which DivisionName then looks up.
const DialectSql DivisionOfEmployee {
    QStringLiteral("SELECT DIVISION FROM EMPMAST (READUNCOMMITTED) WHERE PERNO = :PERNO"),
    QStringLiteral("SELECT DIVISION FROM EMPMAST WHERE PERNO = :PERNO"),
    QStringLiteral("SELECT DIVISION FROM EMPMAST WHERE PERNO = :PERNO"),
};
const DialectSql DivisionName {
    QStringLiteral("SELECT DIVISION FROM CFGDivisions (READUNCOMMITTED) WHERE UNIQUEKEY = "
                   ":DIVISIONFOREIGNKEY"),
    QStringLiteral("SELECT DIVISION FROM CFGDivisions WHERE UNIQUEKEY = :DIVISIONFOREIGNKEY"),
    QStringLiteral("SELECT DIVISION FROM CFGDivisions WHERE UNIQUEKEY = :DIVISIONFOREIGNKEY"),
};

} // namespace MastCfgSql

namespace {

// AgencyInfo returns this when no agency row matches, AWhat names no known keyword, or reading
// fails.
const QString NoAgency = QStringLiteral("XXXX");
// GetNextNumber returns this on any failure.
const QString NoNumber = QStringLiteral("ERRORERRORERROR");
const QString UniqueKeyField = QStringLiteral("UniqueKey");

// Which of the module's six connections a dataset uses.
enum class Conn { CFG, CAD, CADMain, EmpMast, MCT_WEB, Offense };
enum class Kind { Table, Query, Proc };

// One dataset of the module: where it sits and what it reads. A query with
// a twin differs between the dialects; without one, the T-SQL text is the
// embedded server's or PostgreSQL's too.
struct Placement {
    const char *name;
    Conn connection;
    Kind kind;
    const char *source; // table name, T-SQL text or procedure name
    bool newKey; // a fresh UniqueKey after insert
    const char *order = nullptr; // a query's ORDER BY or a table's order
    const char *sqliteTwin = nullptr;
    const char *postgreSqlTwin = nullptr;
};

// Names for Placement::newKey, so the table reads plainly.
constexpr bool Key = true;
constexpr bool NoKey = false;

// clang-format off
const Placement Placements[] = {
    // CFG: agencies, logos, numbering, shared settings
    { "tblCFGAGNCY", Conn::CFG, Kind::Table, "CFGAGNCY", Key },
    { "tblCFGLOGO", Conn::CFG, Kind::Query,
      "SELECT CFGLOGO.* FROM CFGLOGO LEFT JOIN CFGAGNCY ON CFGLOGO.AGENCY = CFGAGNCY.UNIQUEKEY "
      "WHERE CFGAGNCY.[PRIMARY] = 1", Key, nullptr, nullptr,
      "SELECT CFGLOGO.* FROM CFGLOGO LEFT JOIN CFGAGNCY ON CFGLOGO.AGENCY = CFGAGNCY.UNIQUEKEY "
      "WHERE CFGAGNCY.\"primary\" = 1" },
    { "qryCFGLOGOList", Conn::CFG, Kind::Query,
      "SELECT * FROM CFGLOGO WHERE AGENCY = :CurrentAgency", Key },
    { "tblCFGGNXTN", Conn::CFG, Kind::Table, "CFGGNXTN", Key },
    { "tblNextNumber", Conn::CFG, Kind::Table, "CfgNextNumber", Key },
    { "qxsp_GetNextNum", Conn::CFG, Kind::Proc, "qxsp_GetNextNumber;1", NoKey },
    { "spPropertyConfig", Conn::CFG, Kind::Proc, "qxsp_GetPropertyItemUCRConfiguration;1", NoKey },
    { "qrySharedIni", Conn::CFG, Kind::Query,
      "SELECT /* 000046-000000 */\n"
      "/* TdtmMastCfg.qrySharedIni to be used only by TdtmMastCfg.SharedIni functions */\n"
      "VariableValue FROM SHAREDINI WHERE VariableGroup = :VariableGroup AND VariableId = :VariableId",
      NoKey },
    { "qryUpdateSharedIni", Conn::CFG, Kind::Query,
      "UPDATE SharedIni SET VariableGroup = :VariableGroup, VariableId = :VariableId, "
      "VariableValue = :VariableValue WHERE VariableGroup = :VariableGroup AND VariableId = :VariableId",
      NoKey },
    { "qryOffSectionCfg", Conn::CFG, Kind::Query,
      "SELECT * FROM SHAREDINI WHERE VariableGroup = 'RMS_SectionCfg'", NoKey, "VariableID" },
    // CFG: the suite's lookup tables
    { "tblCFGRACE", Conn::CFG, Kind::Table, "CFGRACE", Key },
    { "tblCFGGEND", Conn::CFG, Kind::Table, "CFGGEND", Key },
    { "tblCFGUNIT", Conn::CFG, Kind::Table, "CFGUNIT", Key },
    // The employees live in another database: SQL Server names it, the
    // embedded server asks its file and PostgreSQL its link through a function.
    { "qryCFGUnits", Conn::CFG, Kind::Query,
      "SELECT U.*, CASE WHEN EXISTS (SELECT 1 FROM EMPMAST.dbo.EMPMAST E WITH (READUNCOMMITTED) "
      "WHERE E.PrimaryAgency = U.ORG_ABBREV AND E.UNIT = U.ORG_UNIT AND E.HIDE = 0) "
      "THEN 'In Use' ELSE '' END AS InUseByEmployee FROM CFGUNIT U", Key, nullptr,
      "SELECT U.*, CASE WHEN fnqx_UnitInUseByEmployee(U.ORG_ABBREV, U.ORG_UNIT) = 1 "
      "THEN 'In Use' ELSE '' END AS InUseByEmployee FROM CFGUNIT U",
      "SELECT U.*, CASE WHEN fnqx_UnitInUseByEmployee(U.ORG_ABBREV, U.ORG_UNIT) = 1 "
      "THEN 'In Use' ELSE '' END AS InUseByEmployee FROM CFGUNIT U" },
    { "tblCFGRANK", Conn::CFG, Kind::Table, "CFGRANK", Key },
    { "tblCFGPUNIT", Conn::CFG, Kind::Table, "CFGPUNIT", Key },
    { "tblCFGPOSIT", Conn::CFG, Kind::Table, "CFGPOSIT", Key },
    { "tblAREACODE", Conn::CFG, Kind::Table, "AREACODE", Key },
    { "tblCFGINTEL", Conn::CFG, Kind::Table, "CFGINTEL", Key },
    { "tblCFGHAIR", Conn::CFG, Kind::Table, "CFGHAIR", Key },
    { "tblCFGEYES", Conn::CFG, Kind::Table, "CFGEYES", Key },
    { "tblGANGCFG", Conn::CFG, Kind::Table, "GANGCFG", Key },
    { "tblCFGSTATE", Conn::CFG, Kind::Table, "CFGSTATE", Key },
    { "tblCfgStates", Conn::CFG, Kind::Table, "CFGSTATES", Key },
    { "tblNCICCode", Conn::CFG, Kind::Table, "NCICCODE", Key },
    { "tblVehClr", Conn::CFG, Kind::Table, "VEHCLR", Key },
    { "tblVehStyle", Conn::CFG, Kind::Table, "VEHSTYLE", Key },
    { "tblCfgChoices", Conn::CFG, Kind::Table, "CfgChoices", Key },
    { "qryConfig", Conn::CFG, Kind::Query, "SELECT DISTINCT groupid, comment FROM cfgchoices", Key },
    { "tblCFGRACE_FBI", Conn::CFG, Kind::Table, "CFGRACE_FBI", Key },
    { "tblCFGHAIR_FBI", Conn::CFG, Kind::Table, "CFGHAIR_FBI", Key },
    { "tblCFGEYES_FBI", Conn::CFG, Kind::Table, "CFGEYES_FBI", Key },
    { "tblCFGGEND_FBI", Conn::CFG, Kind::Table, "CFGGEND_FBI", NoKey },
    { "qryGetOrgFromOrg_Abbrev", Conn::CFG, Kind::Query,
      "SELECT ORG FROM CfgAgncy WHERE ORG_ABBREV = :Org_Abbrev", Key },
    { "qryCfgServer", Conn::CFG, Kind::Query,
      "SELECT * FROM CfgServer WHERE UNIQUEKEY = :ServerKey", NoKey },
    { "tblCFGServer", Conn::CFG, Kind::Table, "CfgServer", Key },
    { "tblCfgApp", Conn::CFG, Kind::Table, "CfgAGNCYAPP", Key, "Description, Type" },
    { "qryIBRSCfg", Conn::CFG, Kind::Query,
      "SELECT * FROM CFGIBRSChoices WHERE GroupID = :GroupID", NoKey },
    { "qryCfgGEND", Conn::CFG, Kind::Query,
      "SELECT G.*, X.IBRSCode, C.Description AS IBRSDescription FROM CFGGEND G "
      "LEFT JOIN CFGIBRS X ON X.TableName = 'CFGGEND' AND X.LocalCode = G.GENDER "
      "LEFT JOIN CFGIBRSChoices C ON C.GroupID = 'GENDER' AND C.Code = X.IBRSCode", Key },
    { "qryCFGRace", Conn::CFG, Kind::Query,
      "SELECT R.*, X.IBRSCode, C.Description AS IBRSDescription FROM CFGRACE R "
      "LEFT JOIN CFGIBRS X ON X.TableName = 'CFGRACE' AND X.LocalCode = R.RACE "
      "LEFT JOIN CFGIBRSChoices C ON C.GroupID = 'RACE' AND C.Code = X.IBRSCode", Key },
    { "tblIBRSXRef", Conn::CFG, Kind::Table, "CFGIBRS", NoKey },
    { "qryIsNIBRS", Conn::CFG, Kind::Query,
      "SELECT UseNIBRS FROM CFGAGNCY WHERE [PRIMARY] = 1", NoKey, nullptr, nullptr,
      "SELECT UseNIBRS FROM CFGAGNCY WHERE \"primary\" = 1" },
    { "tblCFGDivisions", Conn::CFG, Kind::Table, "CFGDIVISIONS", Key, "Division" },
    { "tblCfgTerminateReason", Conn::CFG, Kind::Table, "CfgTerminateReason", Key },
    { "qryCfgCourt", Conn::CFG, Kind::Query, "SELECT * FROM CfgCourtTypes", NoKey },
    { "qryCfgSRR", Conn::CFG, Kind::Query,
      "SELECT * FROM CfgSubjectResistanceChoices WHERE Category = :Category", NoKey },
    { "qryCfgCountry", Conn::CFG, Kind::Query, "SELECT * FROM CfgCountry", NoKey, "Country" },
    { "qryProperty", Conn::CFG, Kind::Query,
      "SELECT * FROM CfgPropertyType WHERE UniqueKey = :UniqueKey", Key },
    { "qryCfgBusinessTypeStandard", Conn::CFG, Kind::Query,
      "SELECT * FROM CfgBusinessTypeStandard", NoKey },
    { "qryCfgBusinessType", Conn::CFG, Kind::Query, "SELECT * FROM CfgBusinessType", NoKey },
    // CAD: geography
    { "tblCFG_CAD", Conn::CAD, Kind::Table, "vwqx_CfgGeoAreaNames", Key },
    { "tblCFG_PGEO", Conn::CAD, Kind::Table, "CFG_PGEO", Key },
    { "qryCADGEO", Conn::CAD, Kind::Query, "SELECT * FROM CADGEO", NoKey },
    { "tblCADGEO", Conn::CADMain, Kind::Table, "CADGEO", Key },
    // EMPMAST: employees
    { "tblEmpMast", Conn::EmpMast, Kind::Table, "EMPMAST", Key },
    { "qryEmpMast", Conn::EmpMast, Kind::Query, "SELECT * FROM EMPMAST", Key },
    { "tblCFG_EMPMAST_ID_TYPE", Conn::EmpMast, Kind::Table, "CFG_EMPMAST_ID_TYPE", Key },
    { "tblCfgEmpMastHistType", Conn::EmpMast, Kind::Table, "CfgEmpMastHistType", Key },
    // The employee columns whose history is not tracked yet.
    { "qryEmpMastHistoryAvailableFields", Conn::EmpMast, Kind::Query,
      "SELECT COLUMN_NAME AS FieldName FROM INFORMATION_SCHEMA.COLUMNS "
      "WHERE TABLE_NAME = 'EMPMAST' AND COLUMN_NAME NOT IN (SELECT FieldName FROM CfgEmpMastHistFields)",
      NoKey, "FieldName",
      "SELECT name AS FieldName FROM pragma_table_info('EMPMAST') "
      "WHERE name NOT IN (SELECT FieldName FROM CfgEmpMastHistFields)",
      "SELECT CAST(column_name AS varchar) AS FieldName FROM information_schema.columns "
      "WHERE table_schema = current_schema() AND table_name = 'empmast' "
      "AND column_name NOT IN (SELECT lower(FieldName) FROM CfgEmpMastHistFields)" },
    { "tblCfgEmpMastHistFields", Conn::EmpMast, Kind::Table, "CfgEmpMastHistFields", Key },
    // MCT_WEB: paging
    { "tblPAGE_GTW", Conn::MCT_WEB, Kind::Table, "PAGE_GTW", Key },
    { "tblPAGE_TXQ", Conn::MCT_WEB, Kind::Table, "PAGE_TXQ", Key },
    // OFFENSE: solvability and cases
    { "tblCfgSolvabilityQuestions", Conn::Offense, Kind::Table, "CfgSolvabilityQuestions", Key },
    { "qryCfgSolvabilityRecommendations", Conn::Offense, Kind::Query,
      "SELECT * FROM CfgSolvabilityRecommendations", NoKey },
    { "qryCfgSolvabilityCheck", Conn::Offense, Kind::Query,
      "SELECT * FROM CfgSolvabilityCheck WHERE OffenseNo = :OffenseNo", NoKey },
    { "qryCfgCaseRoles", Conn::Offense, Kind::Query, "SELECT * FROM CfgCaseRoles", NoKey },
    { "qryCfgCaseActivity", Conn::Offense, Kind::Query, "SELECT * FROM CfgCaseActivity", NoKey },
};
// clang-format on

// The agency keywords and their columns; POPULATION is read apart.
const QList<std::pair<QString, QString>> &agencyColumns()
{
    // Built on the first call. STATE and ORG_STATEA read the same column, and the lookup stops at
    // the first matching keyword.
    static const QList<std::pair<QString, QString>> columns {
        { QStringLiteral("NAME"), QStringLiteral("ORG") },
        { QStringLiteral("ABBREV"), QStringLiteral("ORG_ABBREV") },
        { QStringLiteral("ORGCOUNTY"), QStringLiteral("ORG_COUNTY") },
        { QStringLiteral("ORGSTATE"), QStringLiteral("ORG_STATE") },
        { QStringLiteral("ORG_STATEA"), QStringLiteral("ORG_STATEA") },
        { QStringLiteral("BOSS"), QStringLiteral("ORG_HEAD") },
        { QStringLiteral("BOSS_TITLE"), QStringLiteral("ORG_TITLE") },
        { QStringLiteral("STREET"), QStringLiteral("ORG_ADD") },
        { QStringLiteral("CITY"), QStringLiteral("ORG_CITY") },
        { QStringLiteral("STATE"), QStringLiteral("ORG_STATEA") },
        { QStringLiteral("ZIP"), QStringLiteral("ORG_ZIP") },
        { QStringLiteral("MSTREET"), QStringLiteral("ORG_MADD") },
        { QStringLiteral("MCITY"), QStringLiteral("ORG_MCITY") },
        { QStringLiteral("MSTATE"), QStringLiteral("ORG_MSTATE") },
        { QStringLiteral("MZIP"), QStringLiteral("ORG_MZIP") },
        { QStringLiteral("PHONE"), QStringLiteral("ORG_PHONE") },
        { QStringLiteral("ORI"), QStringLiteral("ORI") },
        { QStringLiteral("UNIQUEKEY"), QStringLiteral("UNIQUEKEY") },
    };
    return columns;
}

// A number is true unless zero; True and False count in any letter case.
bool textToBool(const QString &text)
{
    // Text that parses as a number goes by its value: "0" and "0.0" are false, "-1" is true. Any
    // other text, such as "yes" or empty text, raises EConvertError.
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    if (isNumber)
        return number != 0;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

QString trimmedText(const QVariant &value)
{
    // A null value gives empty text.
    return value.toString().trimmed();
}

} // namespace

// The module for the workstation's own account; no SQL login overlay is applied.
TdtmMastCfg::TdtmMastCfg(QObject *AOwner, Services services)
    : QObject(AOwner)
    , FServices(std::move(services))
{
    // CreateComponents runs outside RunCreate. Its failures, including a site INI that cannot be
    // found or read, leave the constructor instead of reaching handleCreateException.
    CreateComponents();
    RunCreate();
}

// Same as the other constructor, but the [SQL] login in AFilename replaces the account on every
// connection.
TdtmMastCfg::TdtmMastCfg(QObject *AOwner, const QString &AFilename, Services services)
    : QObject(AOwner)
    , FServices(std::move(services))
{
    CreateComponents();
    // Set after CreateComponents and before RunCreate, so DataModuleCreate sees the override file.
    FOverride = true;
    FConfigFilename = AFilename;
    RunCreate();
}

TdtmMastCfg::~TdtmMastCfg()
{
    // From then on GetAgencyInfo falls back to NoAgency.
    if (dtmMastCfg == this)
        dtmMastCfg = nullptr;
    // Datasets go before their connections.
    qDeleteAll(DataSets());
}

void TdtmMastCfg::CreateComponents()
{
    // Without a user or a prompts object the module is refused before anything is created.
    if (!FServices.user || !FServices.prompts)
        throw Exception(QStringLiteral("TdtmMastCfg needs the signed-in user and the prompts"));
    if (!FServices.clock)
        FServices.clock = &SystemClock::instance();

    // The immediate load locates and reads the site INI here, so IsMobile and the base connection
    // string are known before any dataset opens.
    FQxConfigInfo = new TQxConfigInfo(this, TOrvikIni::LoadMode::Immediate, FServices.probe);
    FQxConfigInfo->setObjectName(QStringLiteral("QxConfigInfo"));

    const auto connection = [this](const char *name, const QString &database) {
        // A factory may supply the connection object. setParent makes the module its owner either
        // way, so the destructor order above holds.
        TQxSQLDatabase *db
            = FServices.makeConnection ? FServices.makeConnection(this) : new TQxSQLDatabase(this);
        db->setParent(this);
        db->setObjectName(QString::fromLatin1(name));
        TQxSQLDatabaseOptions options = db->Options();
        // Every connection gets this provider text whatever options it came with; its other
        // options are kept.
        options.SetProviderText(QStringLiteral("SQLOLEDB.1"));
        db->SetOptions(options);
        // dbCAD and dbCADMain share the CAD program name but stay separate connections. tblCADGEO
        // alone uses dbCADMain.
        db->SetProgramName(database);
        db->SetQxConfigInfo(FQxConfigInfo);
        return db;
    };
    FdbCFG = connection("dbCFG", QStringLiteral("CFG"));
    FdbCAD = connection("dbCAD", QStringLiteral("CAD"));
    FdbCADMain = connection("dbCADMain", QStringLiteral("CAD"));
    FdbEmpMast = connection("dbEmpMast", QStringLiteral("EMPMAST"));
    FdbMCT_WEB = connection("dbMCT_WEB", QStringLiteral("MCT_WEB"));
    FdbOffense = connection("dbOffense", QStringLiteral("OFFENSE"));

    const auto connectionOf = [this](Conn conn) -> TQxSQLDatabase * {
        switch (conn) {
        case Conn::CFG:
            return FdbCFG;
        case Conn::CAD:
            return FdbCAD;
        case Conn::CADMain:
            return FdbCADMain;
        case Conn::EmpMast:
            return FdbEmpMast;
        case Conn::MCT_WEB:
            return FdbMCT_WEB;
        case Conn::Offense:
            return FdbOffense;
        }
        // Reached only for a value outside the enumeration.
        return nullptr;
    };

    for (const Placement &placement : Placements) {
        SqlDataSet *dataSet = nullptr;
        const QString source = QString::fromUtf8(placement.source);
        // An absent order (nullptr) becomes empty text.
        const QString order = QString::fromUtf8(placement.order);
        switch (placement.kind) {
        case Kind::Table: {
            auto *table = new TQxMSTable(this);
            table->SetTableName(source);
            table->SetOrderFields(order);
            dataSet = table;
            break;
        }
        case Kind::Query: {
            TQxMSQuery *query = nullptr;
            // A query with either twin becomes a DialectQuery. A dialect without its own twin gets
            // the T-SQL text, as tblCFGLOGO's SQLite statement does.
            if (placement.sqliteTwin || placement.postgreSqlTwin) {
                const auto twinOr = [&source](const char *twin) {
                    return twin ? QString::fromUtf8(twin) : source;
                };
                auto *twin = new DialectQuery(this);
                twin->SetStatements(
                    { source, twinOr(placement.sqliteTwin), twinOr(placement.postgreSqlTwin) });
                query = twin;
            } else {
                query = new TQxMSQuery(this);
                query->SetSQL(source);
            }
            // The order applies to twin and plain queries alike.
            query->SetOrderBy(order);
            dataSet = query;
            break;
        }
        case Kind::Proc: {
            auto *proc = new TQxMSStoredProc(this);
            proc->SetStoredProcName(source);
            dataSet = proc;
            break;
        }
        }
        // Placed and DataSet find datasets by this name. findChild returns the first match, so a
        // repeated name would hide the later dataset.
        dataSet->setObjectName(QString::fromLatin1(placement.name));
        dataSet->SetConnection(connectionOf(placement.connection));
        // Datasets marked Key get a fresh UniqueKey through AllDataSetsAfterInsert each time a row
        // is inserted.
        if (placement.newKey)
            dataSet->SetAfterInsert([this](SqlDataSet &d) { AllDataSetsAfterInsert(d); });
    }

    // Its text is written once, in MastCfgSql.
    auto *insert = new DialectQuery(this);
    // This query is not in Placements, so it gets its name and connection here. Without the name,
    // SharedIniWriteString could not find it.
    insert->setObjectName(QStringLiteral("qryInsertSharedIni"));
    insert->SetConnection(FdbCFG);
    insert->SetStatements(MastCfgSql::InsertSharedIni);

    // The parameters are declared by hand with their directions and lengths. GetNextNumber fills
    // NumberType, Agency and ServerKey, and reads RETURN_VALUE and NextNumber.
    auto &getNextNum = Placed<TQxMSStoredProc>("qxsp_GetNextNum");
    getNextNum.Params().Add(
        QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
    getNextNum.Params().Add(
        QStringLiteral("NumberType"), QMetaType::QString, ParamDirection::Input, 3);
    getNextNum.Params().Add(QStringLiteral("Agency"), QMetaType::QString, ParamDirection::Input, 4);
    getNextNum.Params().Add(
        QStringLiteral("ServerKey"), QMetaType::QString, ParamDirection::Input, 22);
    getNextNum.Params().Add(
        QStringLiteral("NextNumber"), QMetaType::QString, ParamDirection::InputOutput, 15);
    Placed<TQxMSStoredProc>("spPropertyConfig")
        .Params()
        .Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);

    // qryInsertSharedIni is a DialectQuery, which the twin branch above already assigns to a
    // TQxMSQuery pointer, so the cast in Placed finds it.
    for (const char *name : { "qrySharedIni", "qryUpdateSharedIni", "qryInsertSharedIni" }) {
        auto &query = Placed<TQxMSQuery>(name);
        // Every parameter of the three shared-ini statements is typed as text.
        for (SqlParam &param : query.Params())
            param.type = QMetaType::QString;
    }

    // The street file is large and only read.
    auto &cadGeo = Placed<TQxMSTable>("tblCADGEO");
    // Read-only, without record locks, and with fetching of all rows turned off.
    cadGeo.SetReadOnly(true);
    cadGeo.SetRecordLocksMake(false);
    cadGeo.SetFetchAll(false);

    for (const char *name : { "tblEmpMast", "qryEmpMast" }) {
        SqlDataSet &employees = Placed<SqlDataSet>(name);
        // Both employee datasets gain the CALLNOTRIM field, filled by CallNoTrimCalcField.
        employees.AddCalculatedField(QStringLiteral("CALLNOTRIM"), QMetaType::QString);
        employees.SetOnCalcField(&TdtmMastCfg::CallNoTrimCalcField);
    }
    // qryProperty is stamped before each post, and qryCfgCourt is checked before each post.
    Placed<SqlDataSet>("qryProperty").SetBeforePost([this](SqlDataSet &d) {
        qryPropertyBeforePost(d);
    });
    Placed<SqlDataSet>("qryCfgCourt").SetBeforePost([this](SqlDataSet &d) {
        qryCfgCourtBeforePost(d);
    });
}

// The cast checks the kind as well as the name. A missing dataset, or one of another class, raises
// Exception naming it.
template <class T> T &TdtmMastCfg::Placed(const char *name) const
{
    T *dataSet = dynamic_cast<T *>(DataSet(QString::fromLatin1(name)));
    if (!dataSet)
        throw Exception(QStringLiteral("TdtmMastCfg has no dataset %1").arg(QLatin1String(name)));
    return *dataSet;
}

SqlDataSet *TdtmMastCfg::DataSet(const QString &name) const
{
    // Only direct children are searched. The connections and FQxConfigInfo are children too, but
    // they are not SqlDataSet, so they never match.
    return findChild<SqlDataSet *>(name, Qt::FindDirectChildrenOnly);
}

QList<SqlDataSet *> TdtmMastCfg::DataSets() const
{
    // Includes qryInsertSharedIni as well as every Placements entry.
    return findChildren<SqlDataSet *>(Qt::FindDirectChildrenOnly);
}

void TdtmMastCfg::RunCreate()
{
    // Without a handler, failures of DataModuleCreate leave the constructor. With one, exceptions
    // derived from std::exception go to the handler and construction completes.
    if (!FServices.handleCreateException) {
        DataModuleCreate();
        return;
    }
    try {
        DataModuleCreate();
    } catch (const std::exception &error) {
        FServices.handleCreateException(error);
    }
}

// Its steps are numbered below. The overlay is set first, before any step opens a dataset.
void TdtmMastCfg::DataModuleCreate()
{
    using namespace MastCfgTexts;

    // 1. The override file's SQL login replaces the workstation's account on
    //    every connection. It goes into the overlay and nowhere else.
    if (FOverride) {
        // A missing override file reads as empty, so Username and Password then come back empty.
        const IniFile ini = IniFile::load(FConfigFilename);
        // Only the overlay changes. The base connection string from the site INI stays as read,
        // and ConnectionString combines the two at each read.
        FQxConfigInfo->setConnectionStringOverlay(TOrvikIni::SqlLoginOverlay(
            ini.readString(QStringLiteral("SQL"), QStringLiteral("Username")),
            ini.readString(QStringLiteral("SQL"), QStringLiteral("Password"))));
    }

    // 2. Juvenile ages.
    const QString juvenileAges = QStringLiteral("JuvenileAges");
    // These reads open qrySharedIni on dbCFG, so they come after the overlay. A missing or
    // non-integer value gives 18.
    FJuvenileSuspectAge = SharedIniReadInteger(juvenileAges, QStringLiteral("S"), 18);
    FJuvenileVictimAge = SharedIniReadInteger(juvenileAges, QStringLiteral("V"), 18);
    FJuvenileAge = SharedIniReadInteger(juvenileAges, QStringLiteral("General"), 18);

    // 3.
    tblEMPMAST_TableName = Placed<TQxMSTable>("tblEmpMast").TableName();

    // 4. PRIMARY is a reserved word; the table quotes every name it orders by.
    Placed<TQxMSTable>("tblCFGAGNCY").SetOrderFields(QStringLiteral("PRIMARY, ORG_ABBREV"));
    Placed<TQxMSTable>("tblNextNumber").SetOrderFields(QStringLiteral("TYPE"));
    Placed<TQxMSTable>("tblCFGUNIT")
        .SetOrderFields(QStringLiteral("ORG_ABBREV, ORG_UNIT, GEO_PRIMARY_AREA"));
    Placed<TQxMSTable>("tblCFG_PGEO").SetOrderFields(QStringLiteral("GEO_PRIMARY_AREA"));
    Placed<TQxMSTable>("tblCFGRANK").SetOrderFields(QStringLiteral("RANK"));
    Placed<TQxMSTable>("tblCFGPUNIT").SetOrderFields(QStringLiteral("UNITPOS"));
    Placed<TQxMSTable>("tblCFGPOSIT").SetOrderFields(QStringLiteral("POSITION"));

    // 5. The area code, except on a mobile unit.
    if (!FQxConfigInfo->IsMobile()) {
        // On a mobile unit AreaCode is left as it was. Otherwise it takes the first row's
        // AREACODE, or empty text for an empty table, and the table is closed again.
        auto &areaCodes = Placed<TQxMSTable>("tblAREACODE");
        areaCodes.Open();
        areaCodes.First();
        AreaCode = areaCodes.IsEmpty()
            ? QString()
            : areaCodes.FieldByName(QStringLiteral("AREACODE")).AsString();
        areaCodes.Close();
    }

    // 6.
    const std::pair<const char *, const char *> orders[] = {
        { "tblCfgTerminateReason", "Description" },
        { "tblCfgEmpMastHistType", "Description" },
        { "tblCFGHAIR", "CODE" },
        { "tblCFGEYES", "CODE" },
        { "tblCFGSTATE", "CODE" },
        { "tblCfgStates", "State" },
        { "tblCFGRACE_FBI", "FBI_RACECODE" },
        { "tblCFGHAIR_FBI", "FBI_HAIRCODE" },
        { "tblCFGEYES_FBI", "FBI_EYESCODE" },
        { "tblNCICCode", "DESCRIPT" },
        { "tblGANGCFG", "NAME" },
        { "tblVehClr", "DESCRIPT" },
        { "tblVehStyle", "BODYSTYLE" },
        { "tblCADGEO", "STREET" },
    };
    // Each listed table must exist as a TQxMSTable, or Placed raises and creation stops there.
    for (const auto &[table, fields] : orders)
        Placed<TQxMSTable>(table).SetOrderFields(QString::fromLatin1(fields));

    // 7. and 8. The names of the geographic area levels, except on a mobile unit.
    auto &areaNames = Placed<TQxMSTable>("tblCFG_CAD");
    // On a mobile unit the table stays closed, which leads to the else branch below.
    if (!FQxConfigInfo->IsMobile())
        areaNames.Open();
    // levels and levelColumns pair by index. Both hold ten entries, the bound of the loop that
    // follows.
    QString *const levels[] = { &GEO_PRIMARY_NAME, &GEO_LAW_SUB1_NAME, &GEO_LAW_SUB2_NAME,
        &GEO_LAW_SUB3_NAME, &GEO_FIRE_SUB1_NAME, &GEO_FIRE_SUB2_NAME, &GEO_FIRE_SUB3_NAME,
        &GEO_EMS_SUB1_NAME, &GEO_EMS_SUB2_NAME, &GEO_EMS_SUB3_NAME };
    static const char *const levelColumns[] = { "GEO_PRIMARY_NAME", "GEO_LAW_SUB1_NAME",
        "GEO_LAW_SUB2_NAME", "GEO_LAW_SUB3_NAME", "GEO_FIRE_SUB1_NAME", "GEO_FIRE_SUB2_NAME",
        "GEO_FIRE_SUB3_NAME", "GEO_EMS_SUB1_NAME", "GEO_EMS_SUB2_NAME", "GEO_EMS_SUB3_NAME" };
    if (areaNames.Active()) {
        areaNames.First();
        // An open but empty table clears all ten names. The three labels then copy those empty
        // names instead of taking ZONE, DIST and GRID.
        const bool any = !areaNames.IsEmpty();
        for (int i = 0; i < 10; ++i) {
            *levels[i] = any
                ? areaNames.FieldByName(QString::fromLatin1(levelColumns[i])).AsString()
                : QString();
        }
        // The labels follow the primary, first law and second law level names.
        ZoneLabel = GEO_PRIMARY_NAME;
        DistrictLabel = GEO_LAW_SUB1_NAME;
        GridLabel = GEO_LAW_SUB2_NAME;
        areaNames.Close();
    } else {
        // Only a table left closed gets the fixed labels.
        for (QString *level : levels)
            level->clear();
        ZoneLabel = QStringLiteral("ZONE");
        DistrictLabel = QStringLiteral("DIST");
        GridLabel = QStringLiteral("GRID");
    }

    // 9.
    SetQueryOrderBy(&Placed<TQxMSQuery>("qryEmpMast"), QStringLiteral("CALLNO"));
    Placed<TQxMSTable>("tblEmpMast").SetOrderFields(QStringLiteral("CALLNO"));
    Placed<TQxMSTable>("tblPAGE_GTW").SetOrderFields(QStringLiteral("GATEWAY"));
    Placed<TQxMSTable>("tblCfgChoices")
        .SetOrderFields(QStringLiteral("GroupID, Priority, LongDescr"));
}

// --- the agency of the signed-in user --------------------------------------

QString TdtmMastCfg::AgencyInfo(const QString &AWhat)
{
    // Stays NoAgency when no row matches or AWhat names no known keyword.
    QString result = NoAgency;
    SqlDataSet *agencies = DataSet(QStringLiteral("tblCFGAGNCY"));
    try {
        // Refresh picks up agency rows changed since the table was opened.
        if (agencies->Active())
            agencies->Refresh();
        else
            agencies->Open();

        // The agency: the one flagged PRIMARY unless the unit or the user
        // names another. Compared as a value, never spliced into a text.
        QString abbreviation;
        // A mobile unit names its agency in [USER_DATA] Agency of the site INI. Other stations ask
        // the user service for the signed-in user's primary agency; without a user name, none is
        // asked for.
        if (FQxConfigInfo->IsMobile()) {
            abbreviation = IniFile::load(FQxConfigInfo->OrvikIni())
                               .readString(QStringLiteral("USER_DATA"), QStringLiteral("Agency"));
        } else {
            const QString userName = FServices.user->UserName();
            if (!userName.isEmpty())
                abbreviation = FServices.user->GetUserPrimaryAgency(userName);
        }
        // With no abbreviation, the row flagged PRIMARY is used; otherwise ORG_ABBREV must match
        // in any letter case. Only the first matching row is read.
        if (abbreviation.isEmpty()) {
            agencies->SetFilter([](const SqlRowView &row) {
                return row.Value(QStringLiteral("PRIMARY")).toBool();
            });
        } else {
            agencies->SetFilter([abbreviation](const SqlRowView &row) {
                return row.Value(QStringLiteral("ORG_ABBREV"))
                           .toString()
                           .compare(abbreviation, Qt::CaseInsensitive)
                    == 0;
            });
        }

        agencies->First();
        if (!agencies->IsEmpty()) {
            // Keywords match in any letter case: "population" reads Pop_Served as an integer, and
            // "name" reads ORG.
            const QString what = AWhat.toUpper();
            if (what == QLatin1String("POPULATION")) {
                result = QString::number(
                    agencies->FieldByName(QStringLiteral("Pop_Served")).AsInteger());
            } else {
                for (const auto &[keyword, column] : agencyColumns()) {
                    if (keyword == what) {
                        result = agencies->FieldByName(column).AsString();
                        break;
                    }
                }
            }
        }
        // The filter is removed on both paths, so later users of tblCFGAGNCY see every row.
        agencies->SetFilter(nullptr);
    } catch (const std::exception &) {
        // An error while removing the filter is dropped, so the result can still be NoAgency.
        try {
            agencies->SetFilter(nullptr);
        } catch (const std::exception &) {
        }
        result = NoAgency;
    }
    return result;
}

QString GetAgencyInfo(const QString &AWhat)
{
    // Without a module the answer is NoAgency.
    return dtmMastCfg ? dtmMastCfg->AgencyInfo(AWhat) : NoAgency;
}

QString TdtmMastCfg::GetAgencyName()
{
    return AgencyInfo(QStringLiteral("NAME"));
}

const TJPEGImage *TdtmMastCfg::GetLogoAsJpeg()
{
    // A decoded logo is kept for the module's lifetime; only a miss reaches the database.
    if (FPrimaryAgencyLogo)
        return FPrimaryAgencyLogo.get();
    auto &logos = Placed<TQxMSQuery>("tblCFGLOGO");
    // Only a query opened here is closed again, so a query a caller left open stays open.
    const bool opened = !logos.Active();
    if (opened)
        logos.Open();
    logos.First();
    if (!logos.IsEmpty()) {
        const SqlField logo = logos.FieldByName(QStringLiteral("AgencyLogo"));
        // A NULL column reads as no bytes.
        const QByteArray bytes = logo.IsNull() ? QByteArray() : logo.AsBytes();
        // Empty or not a JPEG: no logo, asked again next time.
        if (!bytes.isEmpty()) {
            auto image = std::make_unique<TJPEGImage>();
            try {
                image->LoadFromStream(bytes);
                // The cache is filled only after a successful decode. EJPEG leaves it empty, so
                // the method returns null.
                FPrimaryAgencyLogo = std::move(image);
            } catch (const EJPEG &) {
            }
        }
    }
    if (opened)
        logos.Close();
    // Null when there is no row, no bytes or no decodable JPEG.
    return FPrimaryAgencyLogo.get();
}

// --- numbering and servers ---------------------------------------------------

QString TdtmMastCfg::GetNextNumber(const QString &sWhatType, const QString &sAgency)
{
    // An empty agency means the user's agency from AgencyInfo, which may itself be NoAgency.
    const QString agency = sAgency.isEmpty() ? AgencyInfo(QStringLiteral("ABBREV")) : sAgency;
    int code = 0;
    QString description;
    QString serverKey;
    try {
        auto &proc = Placed<TQxMSStoredProc>("qxsp_GetNextNum");
        serverKey = FQxConfigInfo->ServerKey();
        proc.ParamByName(QStringLiteral("NumberType")).SetValue(sWhatType);
        proc.ParamByName(QStringLiteral("Agency")).SetValue(agency);
        proc.ParamByName(QStringLiteral("ServerKey")).SetValue(serverKey);
        proc.ExecProc();
        code = proc.ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger();
        description = proc.ParamByName(QStringLiteral("NextNumber")).AsString();
    } catch (const std::exception &) {
        // Any failure, from finding the procedure to running it, gives NoNumber without a message.
        return NoNumber;
    }
    // A code of zero means success, and NextNumber carries the number, trimmed. With any other
    // code, NextNumber is taken as the description shown to the user.
    if (code == 0)
        return description.trimmed();

    const QString crlf = QStringLiteral("\r\n");
    FServices.prompts->error(QStringLiteral("Could not obtain next number for ")
        + QCoreApplication::applicationName() + QStringLiteral(".  ") + crlf
        + QStringLiteral("Please contact your administrator with the following information:  ")
        + crlf + QStringLiteral("Error returned by qxsp_GetNextNumber.  ") + crlf
        + QStringLiteral("Code: ") + QString::number(code) + crlf + QStringLiteral("Description: ")
        + description + crlf + QStringLiteral("Number Type: ") + sWhatType + crlf
        + QStringLiteral("Agency: ") + agency + crlf + QStringLiteral("Server Key: ") + serverKey);
    return NoNumber;
}

QString TdtmMastCfg::GetServerKey(const QString &AAgencyAbbrev)
{
    // Without an abbreviation the primary agency's key is read, and a null result gives empty text
    // rather than raising.
    if (AAgencyAbbrev.isEmpty())
        return GetSingleValue(*FdbCFG, ForDialect(*FdbCFG, MastCfgSql::ServerKeyOfPrimaryAgency))
            .toString();
    const QVariant key = GetSingleValue(
        *FdbCFG, ForDialect(*FdbCFG, MastCfgSql::ServerKeyOfAgency), { AAgencyAbbrev });
    // Only a named agency raises when no key comes back.
    if (key.isNull())
        throw Exception(
            QStringLiteral("Agency '%1' does not exist in table CfgAgncy.").arg(AAgencyAbbrev));
    return key.toString();
}

// --- shared settings ----------------------------------------------------------

QString TdtmMastCfg::SharedIniReadString(
    const QString &ASection, const QString &AIdent, const QString &ADefault)
{
    auto &query = Placed<TQxMSQuery>("qrySharedIni");
    // Closed first so the new parameter values take effect when the query opens.
    query.Close();
    query.ParamByName(QStringLiteral("VariableGroup")).SetValue(ASection);
    query.ParamByName(QStringLiteral("VariableId")).SetValue(AIdent);
    query.Open();
    // A row whose value is NULL reads as empty text, not as the default.
    const QString result = query.IsEmpty()
        ? ADefault
        : query.FieldByName(QStringLiteral("VariableValue")).AsString();
    // Closed again so the next caller starts from a closed query.
    query.Close();
    return result;
}

int TdtmMastCfg::SharedIniReadInteger(const QString &ASection, const QString &AIdent, int ADefault)
{
    bool ok = false;
    // The default travels as text, so a missing row parses back to it. Text that is not an
    // integer, such as the empty text of a NULL value, also gives ADefault: "abc" with default 18
    // gives 18.
    const int value = SharedIniReadString(ASection, AIdent, QString::number(ADefault)).toInt(&ok);
    return ok ? value : ADefault;
}

bool TdtmMastCfg::SharedIniReadBool(const QString &ASection, const QString &AIdent, bool ADefault)
{
    // The default is sent as "-1" or "0", which textToBool reads back as true or false. A NULL
    // value gives empty text and raises EConvertError.
    return textToBool(SharedIniReadString(
        ASection, AIdent, ADefault ? QStringLiteral("-1") : QStringLiteral("0")));
}

bool TdtmMastCfg::SharedIniCheckIfExist(const QString &VariableGroup, const QString &VariableId)
{
    auto &query = Placed<TQxMSQuery>("qrySharedIni");
    query.Close();
    query.ParamByName(QStringLiteral("VariableGroup")).SetValue(VariableGroup);
    query.ParamByName(QStringLiteral("VariableId")).SetValue(VariableId);
    query.Open();
    // A row counts as existing even when its value is NULL.
    const bool exists = !query.IsEmpty();
    query.Close();
    return exists;
}

void TdtmMastCfg::SharedIniWriteString(
    const QString &VariableGroup, const QString &VariableId, const QString &VariableValue)
{
    try {
        // An existing pair is updated in place. A new pair is inserted with a UniqueKey from the
        // database function named in MastCfgSql.
        if (SharedIniCheckIfExist(VariableGroup, VariableId)) {
            auto &update = Placed<TQxMSQuery>("qryUpdateSharedIni");
            update.ParamByName(QStringLiteral("VariableGroup")).SetValue(VariableGroup);
            update.ParamByName(QStringLiteral("VariableId")).SetValue(VariableId);
            update.ParamByName(QStringLiteral("VariableValue")).SetValue(VariableValue);
            update.Execute();
        } else {
            auto &insert = Placed<DialectQuery>("qryInsertSharedIni");
            insert.ParamByName(QStringLiteral("VariableGroup")).SetValue(VariableGroup);
            insert.ParamByName(QStringLiteral("VariableId")).SetValue(VariableId);
            insert.ParamByName(QStringLiteral("VariableValue")).SetValue(VariableValue);
            insert.ExecuteStatement();
        }
    } catch (const Exception &error) {
        // Only Exception is caught: its message is shown and the write is abandoned without a
        // rethrow. Other exception types pass to the caller.
        FServices.prompts->error(
            error.message() + QStringLiteral(" / Procedure : TdtmMastCfg.SharedIniWriteString"));
    }
}

// --- employees ------------------------------------------------------------------

QString TdtmMastCfg::GetEmployeeDivision(const QString &sPerno)
{
    // A local query with no owner, freed on return, so the module's own datasets are not
    // disturbed.
    TQxMSQuery query;
    query.SetConnection(FdbEmpMast);
    query.SetReadOnly(true);
    // ForDialect picks the text for dbEmpMast's dialect.
    query.SetSQL(ForDialect(*FdbEmpMast, MastCfgSql::DivisionOfEmployee));
    query.ParamByName(QStringLiteral("PERNO")).SetValue(sPerno);
    query.Open();
    const QString divisionKey
        = query.IsEmpty() ? QString() : query.FieldByName(QStringLiteral("DIVISION")).AsString();
    // An unknown employee, or one without a division, gives empty text without a second query.
    if (divisionKey.isEmpty())
        return {};

    // Closed before its connection and text change, so the same object can serve the second
    // database.
    query.Close();
    query.SetConnection(FdbCFG);
    // The text is chosen again for dbCFG, whose dialect may differ from dbEmpMast's.
    query.SetSQL(ForDialect(*FdbCFG, MastCfgSql::DivisionName));
    query.ParamByName(QStringLiteral("DIVISIONFOREIGNKEY")).SetValue(divisionKey);
    query.Open();
    return query.IsEmpty() ? QString() : query.FieldByName(QStringLiteral("DIVISION")).AsString();
}

// --- dataset handlers -------------------------------------------------------------

void TdtmMastCfg::AllDataSetsAfterInsert(SqlDataSet &DataSet)
{
    // Every dataset marked Key in Placements calls this after an insert, and NewUniqueKey supplies
    // the value.
    DataSet.FieldByName(UniqueKeyField).SetValue(NewUniqueKey());
}

QVariant TdtmMastCfg::CallNoTrimCalcField(const SqlRowView &row, const QString &fieldName)
{
    // Any other field gives an invalid QVariant.
    if (fieldName.compare(QLatin1String("CALLNOTRIM"), Qt::CaseInsensitive) != 0)
        return {};
    return trimmedText(row.Value(QStringLiteral("CALLNO")));
}

void TdtmMastCfg::qryPropertyBeforePost(SqlDataSet &DataSet)
{
    // Each post is stamped with the clock's time and the signed-in user's PERNO.
    DataSet.FieldByName(QStringLiteral("LastModified")).SetValue(FServices.clock->now());
    DataSet.FieldByName(QStringLiteral("ModifiedBy"))
        .SetValue(FServices.user->GetLoginPERNO(FServices.user->UserName()));
}

void TdtmMastCfg::qryCfgCourtBeforePost(SqlDataSet &DataSet)
{
    // A field that holds only blanks counts as empty.
    const bool noCode
        = trimmedText(DataSet.FieldByName(QStringLiteral("CourtCode")).Value()).isEmpty();
    const bool noName
        = trimmedText(DataSet.FieldByName(QStringLiteral("CourtDesc")).Value()).isEmpty();
    if (!noCode && !noName)
        return;
    FServices.prompts->information(noCode && noName
            ? QStringLiteral("Court Code and Court Name cannot be blank")
            : noCode ? QStringLiteral("Court Code cannot be blank")
                     : QStringLiteral("Court Name cannot be blank"));
    // After the message, EAbort stops the post from going ahead.
    throw EAbort();
}
