/*
 * Sets up and runs a Movelog site from the command line. createSite lays out the site's folders,
 * installs the help file, and prepares either an embedded schema or a PostgreSQL server. It then
 * seeds the CFG, UserAccess and CAD rows and writes Orvik.ini, JailConfig.Ini and the station
 * starter. A SiteAdmin object reopens an existing site from Orvik.ini's ConnStr and opens a fresh
 * connection for each database on every call. User, password, access and Windows-account changes
 * run in one transaction per call, with each changed row recorded by an audit writer under the
 * account running the tool. Audit checks, anchoring, roll, counts, separations and reports are
 * handed to their own stores over the Jail, EmpMast, UserAccess or CFG connection.
 */
#include "SiteAdmin.h"

#include "SiteIni.h"

#include "access/UserAccessHelper.h"
#include "alerts/SeparationStore.h"
#include "audit/AuditAnchors.h"
#include "audit/AuditTrail.h"
#include "audit/AuditVerify.h"
#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"
#include "platform/clock/Clock.h"
#include "platform/files/ProgramFiles.h"
#include "platform/sql/ConnectionString.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlDateTime.h"
#include "platform/sql/SqlDialect.h"
#include "platform/sql/SqlParams.h"
#include "platform/sysinfo/SystemInfo.h"
#include "reports/ReportAccess.h"
#include "roll/LocationRuleStore.h"
#include "roll/RollReader.h"
#include "server/EmbeddedServer.h"
#include "server/EmbeddedSite.h"
#include "server/Passwords.h"
#include "server/Schema.h"
#include "server/ServerSql.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSqlQuery>

#include <functional>

namespace Db = server::Db;

// ensureServerRecord picks one of these statements by the connection's dialect. Each returns the
// key of a single existing CfgServer row: one uses the TOP 1 form, one orders by rowid, and one
// orders by ServerName and then key so the same row wins each time.
const DialectSql FirstServerRecord { QStringLiteral("SELECT TOP 1 UNIQUEKEY FROM CfgServer"),
    QStringLiteral("SELECT UNIQUEKEY FROM CfgServer ORDER BY rowid LIMIT 1"),
    QStringLiteral("SELECT UNIQUEKEY FROM CfgServer ORDER BY ServerName, UNIQUEKEY LIMIT 1") };

namespace {

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any earlier file as it was.
void writeTextFile(const QString &path, const QString &text)
{
    QSaveFile file(path);
    // Any of the three failures (open, a negative write count, or commit) throws with the native
    // path and the file's own error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text.toUtf8()) < 0
        || !file.commit())
        throw Exception(QStringLiteral("Cannot write %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
}

// The site tool's changes are audited under the account that runs it.
audit::Actor siteToolActor()
{
    // Fields in order: the login of the process, an empty second field, this computer's name, and
    // the program name.
    return { SystemInfo::userName(), {}, SystemInfo::computerName(),
        QStringLiteral("movelog-admin") };
}

audit::Writer auditWriter(SqlConnection &connection)
{
    // Callers build the writer after opening their SqlTransaction, and wrap each row change in
    // recordChange with that row's key.
    return audit::Writer(AuditSessionOn(connection), siteToolActor());
}

// The first column of the first row, or a null value.
QVariant scalar(
    SqlConnection &connection, const QString &statement, const QVariantList &values = {})
{
    // With no row the result is a null QVariant, so a caller's toInt() reads it as 0.
    SqlRows rows = connection.runStatement(statement, values);
    return rows.next() ? rows.value(0) : QVariant();
}

// The keys of the rows a statement picks, read before it changes them.
QStringList keysOf(SqlConnection &connection, const QString &statement, const QVariantList &values)
{
    // Collecting every key first lets the caller change each row separately under its own audit
    // record, after the selection is finished.
    SqlRows rows = connection.runStatement(statement, values);
    QStringList keys;
    while (rows.next())
        keys << rows.value(0).toString();
    return keys;
}

// A stored date and time: text on the embedded backend, a timestamp that
// holds the wall-clock time on PostgreSQL.
QDateTime storedDateTime(const QVariant &value)
{
    // The QDateTime is rebuilt from its date and time alone, dropping its zone. A stored 08:30
    // therefore reads back as 08:30 local time instead of being shifted.
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime stored = value.toDateTime();
        return QDateTime(stored.date(), stored.time());
    }
    // Every other value is treated as stored text and parsed with SqlDateTime::fromText.
    return SqlDateTime::fromText(value.toString());
}

// A value that is only blanks is rejected, but the width is measured on the untrimmed value. With
// width 15, a 16-character user name throws even when one of its characters is a space.
void checkWidth(const QString &what, const QString &value, int width)
{
    if (value.trimmed().isEmpty())
        throw Exception(QStringLiteral("The %1 must not be empty").arg(what));
    if (value.size() > width)
        throw Exception(
            QStringLiteral("The %1 '%2' is longer than %3 characters").arg(what, value).arg(width));
}

// The multi-argument arg fills %1 to %5 in one pass, so a '%' inside a path is not substituted
// again. Windows authentication starts off here, and setWindowsAccount turns it on later.
QString orvikIniText(const SiteLayout &layout, const QString &cfg, const QString &serverKey)
{
    return QStringLiteral("; Site configuration, written by movelog-admin create-site.\n"
                          "[DataProvider]\n"
                          "ConnStr=%1\n"
                          "\n"
                          "[Paths]\n"
                          "HelpPath=%2\n"
                          "LogPath=%3\n"
                          "LibPath=%4\n"
                          "\n"
                          "[Paging]\n"
                          "Enabled=0\n"
                          "\n"
                          "[Server]\n"
                          "ServerKey=%5\n"
                          "\n"
                          "[UserAccess]\n"
                          "AllowAllAgencyAccess=1\n"
                          "UseWindowsAuthentication=0\n"
                          "PermissionCaching=1\n")
        .arg(cfg, layout.helpPath(), layout.logFolder, layout.libFolder, serverKey);
}

// The program's help file, from beside this tool or the installed data
// folder; written like the site's other files, so it takes the site's sharing.
void installHelpFile(const QString &helpFolder)
{
    // ProgramFiles::find gives an empty string when no candidate folder holds the file. The error
    // then lists every place that was searched.
    const QString name = QStringLiteral("Wardex_Movelog.chm");
    const ProgramFiles programFiles = ProgramFiles::installed();
    const QString source = programFiles.find(name);
    if (source.isEmpty())
        throw Exception(QStringLiteral("The help file %1 is in none of: %2")
                            .arg(name, programFiles.candidates(name).join(QStringLiteral(", "))));
    // The copy keeps the source's file name inside the site's help folder.
    const QString target = helpFolder + u'/' + QFileInfo(source).fileName();
    QFile in(source);
    QSaveFile out(target);
    // The written byte count must equal the source size, so a short write fails instead of leaving
    // a truncated help file. The message reports the reader's error if reading failed, and the
    // writer's error otherwise.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)
        || out.write(in.readAll()) != in.size() || !out.commit())
        throw Exception(
            QStringLiteral("Cannot copy the help file %1 to %2: %3")
                .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target),
                    in.error() != QFileDevice::NoError ? in.errorString() : out.errorString()));
}

// The site's own server record; its key goes to [Server] ServerKey.
QString ensureServerRecord(SqlConnection &cfg, const QString &description)
{
    // In writeSiteRows this runs inside the CFG transaction already open on the connection.
    cfg.Open();
    SqlRows existing = cfg.runStatement(FirstServerRecord.text(cfg.Dialect()), {});
    // An existing row is reused, so create-site --force keeps the same key. siteKey reads that key
    // back from Orvik.ini to name the site in audit anchors.
    if (existing.next())
        return existing.value(0).toString();
    const QString key = NewUniqueKey();
    // The computer name is cut to 50 characters for ServerName.
    cfg.ExecSQL(QStringLiteral(
                    "INSERT INTO CfgServer (ServerName, Description, UNIQUEKEY) VALUES (?, ?, ?)"),
        { SystemInfo::computerName().left(50), description, key });
    return key;
}

// The connection library, the password rules and the site's server record
// in CFG, the area-level names in CAD; each suite database reached by
// `connectString(database)`. Gives the server record's key.
// A level of the access catalogue (UAMODULES) with what it is described by.
struct CatalogueLevel {
    // The first four fields identify a catalogue row. The two descriptions are used only when
    // catalogueLevel inserts that row.
    QString suite;
    QString module;
    QString section;
    QString level;
    QString moduleDescription;
    QString sectionDescription;
};

// Adds the level to the catalogue unless it is there.
void catalogueLevel(SqlConnection &access, const CatalogueLevel &entry)
{
    // Checking before inserting keeps the call repeatable: create-site --force, upgrade and each
    // grant can run it again without adding duplicate catalogue rows.
    if (scalar(access,
            QStringLiteral("SELECT count(*) FROM UAMODULES WHERE SUITE = ? AND MODULE = ? "
                           "AND SECTION = ? AND LEVEL = ?"),
            { entry.suite, entry.module, entry.section, entry.level })
            .toInt()
        > 0)
        return;
    // LEVELDESC reads "Full access" for FullAccessLevel and repeats the level code for any other
    // level. AVAILABLE is set to 1.
    access.ExecSQL(
        QStringLiteral("INSERT INTO UAMODULES (SUITE, MODULE, SECTION, LEVEL, MODULEDESC, "
                       "SECTIONDESC, LEVELDESC, AVAILABLE, UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?, "
                       "?, 1, ?)"),
        { entry.suite, entry.module, entry.section, entry.level, entry.moduleDescription,
            entry.sectionDescription,
            entry.level == FullAccessLevel ? QStringLiteral("Full access") : entry.level,
            NewUniqueKey() });
}

// The sections this program brings, so an administrator finds them to grant.
void catalogueProgramSections(SqlConnection &access)
{
    // reportViewer later demands exactly FullAccessLevel on this same section, so cataloguing it
    // makes that level grantable.
    const reports::AccessSection &reports = reports::ReportsSection;
    catalogueLevel(access,
        { reports.suite, reports.module, reports.section, FullAccessLevel,
            QStringLiteral("Inmate tracking"), QStringLiteral("Reports and their exports") });
}

// connectString maps a database name to its connection string for the chosen backend. Only the CFG
// writes and the server record share one transaction. The UserAccess catalogue and the CAD row are
// written after it commits, each on its own connection.
QString writeSiteRows(const SiteLayout &layout,
    const std::function<QString(const QString &)> &connectString, const QString &description)
{
    SqlConnection cfg;
    cfg.SetConnectString(connectString(Db::Cfg));
    SqlTransaction transaction(cfg);
    for (const ProgramDatabase &program : programDatabases()) {
        // The upsert rewrites an existing program's row on --force, so its connection string, help
        // path and log folder follow the current site layout.
        cfg.ExecSQL(
            QStringLiteral(
                "INSERT INTO ConnectLib (ProgramID, ConnString, UseInitial, HelpFile, LogFile) "
                "VALUES (?, ?, 0, ?, ?) ON CONFLICT (ProgramID) DO UPDATE SET "
                "ConnString = excluded.ConnString, UseInitial = 0, "
                "HelpFile = excluded.HelpFile, LogFile = excluded.LogFile"),
            { program.programId, connectString(program.database), layout.helpPath(),
                layout.logFolder });
    }
    // Written out so an administrator sees the rules and can change them.
    const QList<std::pair<const char *, const char *>> policy { { "MinimumLength", "8" },
        { "MaximumAgeDays", "90" }, { "LockoutThreshold", "5" }, { "LockoutMinutes", "15" } };
    // ON CONFLICT DO NOTHING keeps any value an administrator has already changed when the site is
    // written again.
    for (const auto &[id, value] : policy) {
        cfg.ExecSQL(
            QStringLiteral(
                "INSERT INTO SHAREDINI (VariableGroup, VariableId, VariableValue, UniqueKey) "
                "VALUES ('PasswordPolicy', ?, ?, ?) ON CONFLICT DO NOTHING"),
            { QString::fromLatin1(id), QString::fromLatin1(value), NewUniqueKey() });
    }
    // The server record is read or made inside the same transaction as the ConnectLib and policy
    // rows, so all of them commit together.
    const QString serverKey = ensureServerRecord(cfg, description);
    transaction.commit();

    SqlConnection access;
    access.SetConnectString(connectString(Db::UserAccess));
    catalogueProgramSections(access);

    // The area-level names the configuration module reads from the first row.
    SqlConnection cad;
    cad.SetConnectString(connectString(Db::Cad));
    // CFG_CAD gets its one row only while it is empty. If the count query returns no row at all,
    // nothing is inserted either.
    SqlRows rows = cad.runStatement(QStringLiteral("SELECT count(*) FROM CFG_CAD"), {});
    if (rows.next() && rows.value(0).toInt() == 0) {
        cad.ExecSQL(
            QStringLiteral(
                "INSERT INTO CFG_CAD (GEO_PRIMARY_NAME, GEO_LAW_SUB1_NAME, GEO_LAW_SUB2_NAME, "
                "UNIQUEKEY) VALUES ('ZONE', 'DIST', 'GRID', ?)"),
            { NewUniqueKey() });
    }
    return serverKey;
}

} // namespace

// Each later path is built from an earlier member (root, then configFolder or programFolder). The
// header therefore has to declare the members in this order, because members are initialised in
// declaration order. Example: rootFolder "site/" run from /home/x gives root /home/x/site and
// orvikIni /home/x/site/Orvik.Cfg/Orvik.ini.
SiteLayout::SiteLayout(const QString &rootFolder)
    : root(QDir::cleanPath(QDir(rootFolder).absolutePath()))
    , programFolder(root + QStringLiteral("/Orvik.App/Movelog"))
    , configFolder(root + QStringLiteral("/Orvik.Cfg"))
    , orvikIni(configFolder + QStringLiteral("/Orvik.ini"))
    , jailConfigIni(configFolder + QStringLiteral("/JailConfig.Ini"))
    , dataFolder(root + QStringLiteral("/Orvik.Data"))
    , helpFolder(root + QStringLiteral("/Orvik.App/Help"))
    , logFolder(root + QStringLiteral("/Orvik.Log"))
    , libFolder(root + QStringLiteral("/Orvik.Lib"))
    , stationStarter(programFolder + QStringLiteral("/start-station"))
{
}

QString installedStation()
{
    // The path comes from the MOVELOG_INSTALLED_STATION macro, which is fixed when this tool is
    // built.
    return QStringLiteral(MOVELOG_INSTALLED_STATION);
}

void writeStationStarter(const SiteLayout &layout, const QString &station)
{
    // Single quotes keep every character of the path but "'" itself.
    QString quoted = station;
    // Each ' becomes '\'', which closes the quote, adds an escaped quote and reopens the quote.
    // For example, /opt/it's/station becomes '/opt/it'\''s/station' once the template wraps it.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    // readlink -f resolves any symlink to the script before the script climbs two folders from
    // programFolder (root/Orvik.App/Movelog) back to the site root.
    writeTextFile(layout.stationStarter,
        QStringLiteral("#!/bin/sh\n"
                       "# Starts the Movelog scan station on this site; written by movelog-admin\n"
                       "# create-site. The station finds the site's Orvik.Cfg/Orvik.ini from the\n"
                       "# folder it starts in: the site's root, two folders above this script.\n"
                       "cd \"$(dirname \"$(readlink -f \"$0\")\")/../..\" || exit 1\n"
                       "exec '%1' \"$@\"\n")
            .arg(quoted));
    // The starter takes the same sharing as the folder it lives in.
    server::makeSiteProgram(layout.stationStarter, server::siteSharingOf(layout.programFolder));
}

// writeSiteRows writes one ConnectLib row for each of these eight entries, mapping the program id
// to its suite database.
const QList<ProgramDatabase> &programDatabases()
{
    // Program names compare without regard to case ("Cfg" finds "CFG").
    static const QList<ProgramDatabase> programs {
        { QStringLiteral("JAIL"), Db::Jail },
        { QStringLiteral("CFG"), Db::Cfg },
        { QStringLiteral("CAD"), Db::Cad },
        { QStringLiteral("EMPMAST"), Db::EmpMast },
        { QStringLiteral("MCT_WEB"), Db::MctWeb },
        { QStringLiteral("OFFENSE"), Db::Offense },
        { QStringLiteral("UserAccess"), Db::UserAccess },
        { QStringLiteral("qxadmin"), Db::QxAdmin },
    };
    return programs;
}

void SiteAdmin::createSite(const QString &root, bool force, const QString &group,
    const std::optional<PostgreSqlSite> &postgreSql)
{
    // Every path below comes from this layout, so a relative root is resolved once against the
    // current folder.
    const SiteLayout layout(root);
    // The folder goes into connection strings, whose items ";" separates.
    if (layout.root.contains(u';'))
        throw Exception(
            QStringLiteral("The site folder %1 contains ';', which a connection string cannot hold")
                .arg(QDir::toNativeSeparators(layout.root)));
    // A site counts as present when Orvik.ini exists or the data folder holds any .sqlite file. If
    // an earlier run failed after creating databases but before writing Orvik.ini, the next run
    // therefore needs --force.
    const bool exists = QFile::exists(layout.orvikIni)
        || !QDir(layout.dataFolder)
                .entryList({ QStringLiteral("*.sqlite") }, QDir::Files)
                .isEmpty();
    if (exists && !force) {
        throw Exception(
            QStringLiteral("A site already exists in %1; use --force to write its configuration "
                           "again (its data is kept)")
                .arg(QDir::toNativeSeparators(layout.root)));
    }
    // Without --force, existing databases on the PostgreSQL server stop creation here, before any
    // folder is made.
    if (postgreSql && !force) {
        const QStringList existing = postgreSql->existingDatabases();
        if (!existing.isEmpty())
            throw Exception(QStringLiteral("The PostgreSQL server %1 already has the databases "
                                           "%2; use --force to use them (their data is kept)")
                                .arg(postgreSql->server, existing.join(QStringLiteral(", "))));
    }
    // An empty group makes the site private. A named group is resolved once here and applied to
    // each folder.
    const server::SiteSharing sharing
        = group.isEmpty() ? server::SiteSharing::Private : server::SiteSharing::Group;
    const std::optional<server::SiteGroup> siteGroup
        = group.isEmpty() ? std::nullopt : std::optional(server::siteGroupNamed(group));
    // The umask object lives until createSite returns, so it spans every folder and file written
    // below.
    const server::SiteUmask umask(sharing);
    QStringList folders { layout.programFolder, layout.configFolder, layout.helpFolder,
        layout.logFolder, layout.libFolder };
    // A PostgreSQL site keeps no database files, so it gets no data folder.
    if (!postgreSql)
        folders << layout.dataFolder;
    for (const QString &folder : std::as_const(folders))
        server::makeSiteFolder(folder, sharing, siteGroup);
    installHelpFile(layout.helpFolder);
    std::function<QString(const QString &)> connectString;
    QString description;
    // Both lambdas capture by reference. This holds only while createSite runs, because postgreSql
    // and layout are its own parameter and local.
    if (postgreSql) {
        postgreSql->prepareServer();
        connectString
            = [&](const QString &database) { return postgreSql->connectString(database); };
        description = QStringLiteral("PostgreSQL site database");
    } else {
        server::installSchema(layout.dataFolder);
        connectString = [&](const QString &database) {
            return server::embeddedConnectionString(layout.dataFolder, database);
        };
        description = QStringLiteral("Embedded site database");
    }
    // The databases are written before Orvik.ini because the ini needs the server record's key.
    const QString serverKey = writeSiteRows(layout, connectString, description);
    // ConnStr is the CFG database's connection string, which SiteAdmin's constructor parses back.
    writeTextFile(layout.orvikIni, orvikIniText(layout, connectString(Db::Cfg), serverKey));
    // JailConfig.Ini is rewritten on every run, including --force, so any local edits to it are
    // replaced.
    writeTextFile(layout.jailConfigIni,
        QStringLiteral("; Scan station settings.\n"
                       "[Scanner]\n"
                       "AlwaysOn=1\n"
                       "\n"
                       "; While the database cannot be reached the station keeps its scans in\n"
                       "; a journal and replays them when it answers again. Journal=0 for sites\n"
                       "; whose policy is paper during outages. Older scans than MaxAgeHours\n"
                       "; wait for an officer.\n"
                       "[Offline]\n"
                       "Journal=1\n"
                       "MaxAgeHours=24\n"));
    // The starter is written last and points at the station path built into this tool.
    writeStationStarter(layout, installedStation());
}

// Opening a site requires an Orvik.ini whose [DataProvider] ConnStr names the backend. The file is
// read once here, and open() relies on the fields set from it.
SiteAdmin::SiteAdmin(const QString &root, const IClock &clock, Schema schema)
    : m_layout(root)
    , m_clock(clock)
{
    if (!QFile::exists(m_layout.orvikIni))
        throw Exception(QStringLiteral("No site in %1: %2 does not exist")
                            .arg(QDir::toNativeSeparators(m_layout.root),
                                QDir::toNativeSeparators(m_layout.orvikIni)));
    const QString text = SiteIni::value(
        m_layout.orvikIni, QStringLiteral("DataProvider"), QStringLiteral("ConnStr"));
    ConnectionString connection;
    try {
        // Parse errors are rethrown with the ini path and key, so the message names the file to
        // fix.
        connection = ConnectionString::parse(text);
    } catch (const EDatabaseError &error) {
        throw Exception(QStringLiteral("%1: [DataProvider] ConnStr: %2")
                            .arg(QDir::toNativeSeparators(m_layout.orvikIni), error.message()));
    }
    const QString provider = connection.value(QStringLiteral("Provider")).trimmed();
    // The provider is trimmed and compared without case. A PostgreSQL site returns early with no
    // data folder and no umask, and its database files are never checked.
    if (provider.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0) {
        m_postgreSql = PostgreSqlSite::fromConnectString(connection);
        return;
    }
    // Any provider other than Embedded or PostgreSQL is refused. The message shows the redacted
    // connection string.
    if (provider.compare(QLatin1String("Embedded"), Qt::CaseInsensitive) != 0)
        throw Exception(
            QStringLiteral("%1 does not name an embedded or PostgreSQL site (ConnStr=%2)")
                .arg(QDir::toNativeSeparators(m_layout.orvikIni), connection.redacted()));
    // An embedded site's umask follows the sharing already on its data folder, so files the tool
    // creates later match that folder.
    m_dataFolder = connection.value(QStringLiteral("Data Source"));
    m_umask.emplace(server::siteSharingOf(m_dataFolder));
    // Upgradable skips the file checks so upgrade can run against databases whose schema is not
    // yet current.
    if (schema == Schema::Upgradable)
        return;
    // Each suite database file must pass checkDatabaseFile before any command uses the site.
    for (const server::DatabaseDef &def : server::suiteDatabases())
        server::checkDatabaseFile(server::databaseFilePath(m_dataFolder, def.name), def.name);
}

// Every call returns a new connection that the caller owns. Only the connection string is set
// here.
std::unique_ptr<SqlConnection> SiteAdmin::open(const QString &database) const
{
    auto connection = std::make_unique<SqlConnection>();
    connection->SetConnectString(m_postgreSql
            ? m_postgreSql->connectString(database)
            : server::embeddedConnectionString(m_dataFolder, database));
    return connection;
}

// Only embedded sites upgrade here. The schema is installed over the data folder, and then the
// program's catalogue sections are added if missing.
void SiteAdmin::upgrade()
{
    if (m_postgreSql)
        throw Exception(QStringLiteral(
            "A site on PostgreSQL is brought up to date by movelog-admin create-site --force "
            "(as a superuser of its server)"));
    server::installSchema(m_dataFolder);
    catalogueProgramSections(*open(Db::UserAccess));
}

// The alphabet has 24 letters and 8 digits, and each draw picks one of the 32 characters. A
// 12-character draw is all letters with probability 0.75^12, about 3%, and all digits almost
// never. The loop therefore seldom repeats before it has both kinds.
QString SiteAdmin::generatePassword()
{
    // No 0/O or 1/I: passwords are read off a screen and typed.
    static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    for (;;) {
        QString password;
        for (int i = 0; i < 12; ++i)
            password += alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size())));
        const bool letter
            = std::any_of(password.begin(), password.end(), [](QChar c) { return c.isLetter(); });
        const bool digit
            = std::any_of(password.begin(), password.end(), [](QChar c) { return c.isDigit(); });
        if (letter && digit)
            return password;
    }
}

// The 15-character limit is checked first, so a longer password is refused before any database
// call. The qxsp_CheckPasswordStrength procedure in EmpMast then decides. A false RETURN_VALUE
// throws with its ErrorMessage, which can hold up to 300 characters.
void SiteAdmin::checkStrength(const QString &userName, const QString &password) const
{
    checkWidth(QStringLiteral("password"), password, 15);
    SqlParams params;
    params.Add(QStringLiteral("RETURN_VALUE"), QMetaType::Bool, ParamDirection::ReturnValue);
    params.Add(QStringLiteral("UserName"), QMetaType::QString, ParamDirection::Input, 15)
        .SetValue(userName);
    params.Add(QStringLiteral("Password"), QMetaType::QString, ParamDirection::Input, 15)
        .SetValue(password);
    params.Add(
        QStringLiteral("ErrorMessage"), QMetaType::QString, ParamDirection::InputOutput, 300);
    open(Db::EmpMast)->ExecProc(QStringLiteral("qxsp_CheckPasswordStrength"), params);
    if (!params.ParamByName(QStringLiteral("RETURN_VALUE")).AsBoolean())
        throw Exception(
            QStringLiteral("Password refused for %1: %2")
                .arg(userName, params.ParamByName(QStringLiteral("ErrorMessage")).AsString()));
}

void SiteAdmin::addUser(const NewUser &user)
{
    // User names are stored trimmed and upper-case, and every later lookup passes the same form.
    const QString name = user.userName.trimmed().toUpper();
    checkWidth(QStringLiteral("user name"), name, 15);
    checkWidth(QStringLiteral("personnel number"), user.perNo, 15);
    if (user.windowsUserName.size() > 30)
        throw Exception(
            QStringLiteral("The operating-system account '%1' is longer than 30 characters")
                .arg(user.windowsUserName));
    // The existence and strength checks run before the transaction opens, so a refused user leaves
    // nothing behind.
    if (perNoOf(name))
        throw Exception(QStringLiteral("User %1 already exists").arg(name));
    checkStrength(name, user.password);

    const std::unique_ptr<SqlConnection> empMast = open(Db::EmpMast);
    SqlTransaction transaction(*empMast);
    const QString key = NewUniqueKey();
    // The Users insert runs inside recordChange under the new key. The password is encrypted by
    // fnqx_EncryptPassword in the database. UseWindowsAuthentication is 1 exactly when an
    // operating-system account is given, and that account is stored as NULL when empty.
    auditWriter(*empMast).recordChange(audit::auditedTable(QStringLiteral("Users")), key, [&] {
        empMast->ExecSQL(
            QStringLiteral(
                "INSERT INTO Users (UserName, PerNo, WindowsUserName, UseWindowsAuthentication, "
                "EncryptedPassword, PwdLastChanged, PwdChangeNow, UNIQUEKEY) "
                "VALUES (?, ?, ?, ?, fnqx_EncryptPassword(?), ?, ?, ?)"),
            { name, user.perNo,
                user.windowsUserName.isEmpty() ? QVariant() : QVariant(user.windowsUserName),
                int(!user.windowsUserName.isEmpty()), user.password, m_clock.now(),
                int(user.changeAtLogin), key });
    });
    // An EmpMast row is added only when none has this personnel number, so an existing employee's
    // names stay untouched. Names are cut to 15, 25 and 45 characters. With no first or last name,
    // NAME falls back to the user name.
    if (scalar(*empMast, QStringLiteral("SELECT count(*) FROM EmpMast WHERE PERNO = ?"),
            { user.perNo })
            .toInt()
        == 0) {
        // For example, first name "" and last name "Doe" trim to "Doe".
        const QString fullName = (user.firstName + u' ' + user.lastName).trimmed();
        empMast->ExecSQL(
            QStringLiteral(
                "INSERT INTO EmpMast (PERNO, FNAME, LNAME, NAME, PrimaryAgency, HIDE, UNIQUEKEY) "
                "VALUES (?, ?, ?, ?, ?, 0, ?)"),
            { user.perNo, user.firstName.left(15), user.lastName.left(25),
                (fullName.isEmpty() ? name : fullName).left(45),
                user.agency.isEmpty() ? QVariant() : QVariant(user.agency.left(4)),
                NewUniqueKey() });
    }
    transaction.commit();
}

void SiteAdmin::setPassword(const QString &userName, const QString &password, bool changeAtLogin)
{
    const QString name = userName.trimmed().toUpper();
    // The user must exist before the strength check and the transaction. After that, each Users
    // row with this name is updated under its own audit record.
    if (!perNoOf(name))
        throw Exception(QStringLiteral("No user named %1").arg(name));
    checkStrength(name, password);
    const std::unique_ptr<SqlConnection> empMast = open(Db::EmpMast);
    SqlTransaction transaction(*empMast);
    audit::Writer writer = auditWriter(*empMast);
    for (const QString &key : keysOf(*empMast,
             QStringLiteral("SELECT UNIQUEKEY FROM Users WHERE UserName = ?"), { name })) {
        writer.recordChange(audit::auditedTable(QStringLiteral("Users")), key, [&] {
            empMast->ExecSQL(
                QStringLiteral("UPDATE Users SET EncryptedPassword = fnqx_EncryptPassword(?), "
                               "PwdLastChanged = ?, PwdChangeNow = ? WHERE UNIQUEKEY = ?"),
                { password, m_clock.now(), int(changeAtLogin), key });
        });
    }
    transaction.commit();
}

std::optional<QString> SiteAdmin::perNoOf(const QString &userName) const
{
    // The name is trimmed but its case is kept. Callers that uppercase first find users the way
    // addUser stored them. The result is nullopt when no row matches, and an empty string when the
    // row's PerNo is empty or null.
    const std::unique_ptr<SqlConnection> empMast = open(Db::EmpMast);
    SqlRows row = empMast->runStatement(
        QStringLiteral("SELECT PerNo FROM Users WHERE UserName = ?"), { userName.trimmed() });
    if (!row.next())
        return std::nullopt;
    return row.value(0).toString();
}

QString SiteAdmin::requirePerNo(const QString &userName) const
{
    // Missing users and users without a personnel number fail separately, because grants are keyed
    // by personnel number.
    const std::optional<QString> perNo = perNoOf(userName);
    if (!perNo)
        throw Exception(QStringLiteral("No user named %1").arg(userName.trimmed().toUpper()));
    if (perNo->isEmpty())
        throw Exception(
            QStringLiteral("User %1 has no personnel number").arg(userName.trimmed().toUpper()));
    return *perNo;
}

void SiteAdmin::grant(const QString &userName, const QString &suite, const QString &module,
    const QString &section, const QString &level)
{
    // Codes are trimmed and uppercased, then limited to 15, 30, 30 and 4 characters for suite,
    // module, section and level.
    const QString perNo = requirePerNo(userName);
    const QString s = suite.trimmed().toUpper();
    const QString m = module.trimmed().toUpper();
    const QString sec = section.trimmed().toUpper();
    const QString l = level.trimmed().toUpper();
    checkWidth(QStringLiteral("suite"), s, 15);
    checkWidth(QStringLiteral("module"), m, 30);
    checkWidth(QStringLiteral("section"), sec, 30);
    checkWidth(QStringLiteral("level"), l, 4);

    const std::unique_ptr<SqlConnection> access = open(Db::UserAccess);
    SqlTransaction transaction(*access);
    audit::Writer writer = auditWriter(*access);
    const audit::AuditedTable &table = audit::auditedTable(QStringLiteral("ACCESSv4"));
    QStringList keys = keysOf(*access,
        QStringLiteral("SELECT UNIQUEKEY FROM ACCESSv4 WHERE PERNO = ? AND SUITE = ? AND MODULE = "
                       "? AND SECTION = ?"),
        { perNo, s, m, sec });
    // With no existing grant for this section, one row is inserted. Otherwise every matching row
    // has its level changed, so duplicate grants stay in step.
    if (keys.isEmpty()) {
        const QString key = NewUniqueKey();
        writer.recordChange(table, key, [&] {
            access->ExecSQL(
                QStringLiteral("INSERT INTO ACCESSv4 (SUITE, MODULE, SECTION, LEVEL, PERNO, "
                               "UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?)"),
                { s, m, sec, l, perNo, key });
        });
    }
    for (const QString &key : keys) {
        writer.recordChange(table, key, [&] {
            access->ExecSQL(
                QStringLiteral("UPDATE ACCESSv4 SET LEVEL = ? WHERE UNIQUEKEY = ?"), { l, key });
        });
    }
    // The catalogue lists every level that is handed out.
    catalogueLevel(*access, { s, m, sec, l, m, sec });
    transaction.commit();
}

void SiteAdmin::setWindowsAccount(const QString &userName, const QString &account)
{
    const QString name = userName.trimmed().toUpper();
    // Account names above 30 characters are refused. An empty account clears it and turns Windows
    // authentication off for this user's rows.
    if (!perNoOf(name))
        throw Exception(QStringLiteral("No user named %1").arg(name));
    if (account.size() > 30)
        throw Exception(
            QStringLiteral("The operating-system account '%1' is longer than 30 characters")
                .arg(account));
    const std::unique_ptr<SqlConnection> empMast = open(Db::EmpMast);
    SqlTransaction transaction(*empMast);
    audit::Writer writer = auditWriter(*empMast);
    for (const QString &key : keysOf(*empMast,
             QStringLiteral("SELECT UNIQUEKEY FROM Users WHERE UserName = ?"), { name })) {
        writer.recordChange(audit::auditedTable(QStringLiteral("Users")), key, [&] {
            empMast->ExecSQL(
                QStringLiteral("UPDATE Users SET WindowsUserName = ?, UseWindowsAuthentication = ? "
                               "WHERE UNIQUEKEY = ?"),
                { account.isEmpty() ? QVariant() : QVariant(account), int(!account.isEmpty()),
                    key });
        });
    }
    transaction.commit();
    // The site-wide switch in Orvik.ini is turned on only after the commit, and only when an
    // account was set. Clearing an account never sets it back to 0.
    if (!account.isEmpty())
        SiteIni::setValue(m_layout.orvikIni, QStringLiteral("UserAccess"),
            QStringLiteral("UseWindowsAuthentication"), QStringLiteral("1"));
}

bool SiteAdmin::revoke(
    const QString &userName, const QString &suite, const QString &module, const QString &section)
{
    // The codes are uppercased but not width-checked. Codes too long to be stored simply match no
    // row.
    const QString perNo = requirePerNo(userName);
    const std::unique_ptr<SqlConnection> access = open(Db::UserAccess);
    SqlTransaction transaction(*access);
    audit::Writer writer = auditWriter(*access);
    const QStringList keys = keysOf(*access,
        QStringLiteral("SELECT UNIQUEKEY FROM ACCESSv4 WHERE PERNO = ? AND SUITE = ? AND MODULE = "
                       "? AND SECTION = ?"),
        { perNo, suite.trimmed().toUpper(), module.trimmed().toUpper(),
            section.trimmed().toUpper() });
    for (const QString &key : keys) {
        writer.recordChange(audit::auditedTable(QStringLiteral("ACCESSv4")), key, [&] {
            access->ExecSQL(QStringLiteral("DELETE FROM ACCESSv4 WHERE UNIQUEKEY = ?"), { key });
        });
    }
    transaction.commit();
    // Returns true when at least one grant row was deleted, and false when there was nothing to
    // revoke.
    return !keys.isEmpty();
}

QList<UserInfo> SiteAdmin::users() const
{
    QList<UserInfo> list;
    {
        // The inner block closes the EmpMast connection before UserAccess is opened.
        const std::unique_ptr<SqlConnection> empMast = open(Db::EmpMast);
        SqlRows rows = empMast->runStatement(
            QStringLiteral("SELECT u.UserName, coalesce(u.PerNo, ''), coalesce(e.NAME, ''), "
                           "coalesce(u.WindowsUserName, ''), u.PwdLastChanged, u.PwdChangeNow, "
                           "coalesce(u.UseWindowsAuthentication, 0) "
                           "FROM Users u LEFT JOIN EmpMast e ON e.PERNO = u.PerNo "
                           "ORDER BY u.UserName"),
            {});
        while (rows.next()) {
            // Column 6 (the Windows flag) fills the field after the account, ahead of the password
            // date in column 4. Null PerNo, NAME and account values come back as empty strings
            // through coalesce.
            list << UserInfo { rows.value(0).toString(), rows.value(1).toString(),
                rows.value(2).toString(), rows.value(3).toString(), rows.value(6).toBool(),
                storedDateTime(rows.value(4)), rows.value(5).toBool(), {} };
        }
    }
    const std::unique_ptr<SqlConnection> access = open(Db::UserAccess);
    for (UserInfo &user : list) {
        // One query per user. Each grant reads "SUITE/MODULE/SECTION=LEVEL", ordered by suite,
        // module and section, with an empty level after '=' when LEVEL is null.
        SqlRows grants = access->runStatement(
            QStringLiteral("SELECT SUITE || '/' || MODULE || '/' || SECTION || '=' || "
                           "coalesce(LEVEL, '') FROM ACCESSv4 WHERE PERNO = ? "
                           "ORDER BY SUITE, MODULE, SECTION"),
            { user.perNo });
        while (grants.next())
            user.grants << grants.value(0).toString();
    }
    return list;
}

const QStringList &SiteAdmin::auditedDatabases()
{
    // verifyAudit and anchorAudit walk these three databases in this order.
    static const QStringList databases { Db::Jail, Db::EmpMast, Db::UserAccess };
    return databases;
}

AuditCheck SiteAdmin::verifyAudit(const AuditCheckOptions &options) const
{
    AuditCheck check;
    std::optional<audit::AnchorLog> anchors;
    // Without an anchor log only the trails themselves are checked. With one, its findings, notes
    // and anchors are copied into the result, and each database gets its own anchor heads.
    if (!options.anchorLog.isEmpty()) {
        anchors = audit::readAnchorLog(
            options.anchorLog, siteKey(), audit::readPublicKey(options.publicKeyFile));
        check.findings << anchors->findings;
        check.notes << anchors->notes;
        check.anchors = anchors->anchors;
    }
    for (const QString &database : auditedDatabases()) {
        const std::unique_ptr<SqlConnection> connection = open(database);
        audit::VerifyOptions verifyOptions;
        if (anchors)
            verifyOptions.anchors = anchors->heads.value(database);
        verifyOptions.sinceAnchor = options.sinceAnchor;
        verifyOptions.progress = options.progress;
        const audit::Verification verification
            = audit::verifyTrail(AuditSessionOn(*connection), database, verifyOptions);
        // Each database's findings are prefixed with its name, e.g. "JAIL: ...", so one list can
        // cover all three.
        for (const QString &finding : verification.findings)
            check.findings << database + QStringLiteral(": ") + finding;
        // With sinceAnchor, a note tells for each database whether checking began at an anchor or
        // fell back to the whole trail.
        if (options.sinceAnchor) {
            check.notes << (verification.startedFrom
                    ? QStringLiteral("%1: checked from anchor %2 (audit row %3, %4) on: %5 audit "
                                     "row(s)")
                          .arg(database)
                          .arg(verification.startedFrom->anchor)
                          .arg(verification.startedFrom->seqNo)
                          .arg(verification.startedFrom->takenAt)
                          .arg(verification.rowsChecked)
                    : QStringLiteral("%1: no anchor holds; the whole trail was checked")
                          .arg(database));
        }
    }
    return check;
}

QString SiteAdmin::siteKey() const
{
    const QString key
        = SiteIni::value(m_layout.orvikIni, QStringLiteral("Server"), QStringLiteral("ServerKey"));
    // An empty or missing ServerKey throws, because anchor lines and anchor logs name the site by
    // it.
    if (key.isEmpty())
        throw Exception(QStringLiteral("%1 names no [Server] ServerKey, which anchors name the "
                                       "site by")
                            .arg(QDir::toNativeSeparators(m_layout.orvikIni)));
    return key;
}

QByteArray SiteAdmin::anchorAudit(const QString &keyFile) const
{
    // The signer is built first, so an unusable key file fails before any database is read.
    const audit::AnchorSigner signer(keyFile);
    QList<audit::ChainHead> heads;
    for (const QString &database : auditedDatabases()) {
        const std::unique_ptr<SqlConnection> connection = open(database);
        heads << audit::readHead(AuditSessionOn(*connection), database);
    }
    return audit::anchorLine(siteKey(), m_layout.root, heads, signer);
}

void SiteAdmin::checkAnchorLogPlace(const QString &logFile) const
{
    if (m_dataFolder.isEmpty())
        return;
    // canonicalFilePath is empty for a folder that does not exist, and the check is then skipped.
    // Embedded sites only: a PostgreSQL site has an empty data folder and returns early.
    const QString folder = QFileInfo(QFileInfo(logFile).absolutePath()).canonicalFilePath();
    const QString data = QFileInfo(m_dataFolder).canonicalFilePath();
    // The added '/' keeps a sibling such as Orvik.DataX from matching. A log at <data>/logs/a.log
    // matches and throws.
    if (!folder.isEmpty() && (folder == data || folder.startsWith(data + u'/')))
        throw Exception(
            QStringLiteral("The anchor log %1 lies in the site's data folder %2, "
                           "which the stations can write; keep it elsewhere")
                .arg(QDir::toNativeSeparators(logFile), QDir::toNativeSeparators(m_dataFolder)));
}

QStringList SiteAdmin::bookingHistory(const QString &bookNo) const
{
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    // The booking number is trimmed before the audit trail is searched.
    return audit::bookingHistory(AuditSessionOn(*jail), bookNo.trimmed());
}

roll::SiteLocations SiteAdmin::locations() const
{
    // The site's default transit minutes come from CFG, and the per-location rules come from Jail.
    const int defaultTransit = roll::siteDefaultTransitMinutes(*open(Db::Cfg));
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    return roll::LocationRuleStore(*jail).read(defaultTransit);
}

roll::LocationRule SiteAdmin::setLocationRule(
    const QString &location, const std::function<void(roll::LocationRule &)> &change)
{
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    // Rule changes are recorded under the account running this tool.
    return roll::LocationRuleStore(*jail).set(location, change, siteToolActor());
}

bool SiteAdmin::clearLocationRule(const QString &location)
{
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    return roll::LocationRuleStore(*jail).clear(location, siteToolActor());
}

void SiteAdmin::setDefaultTransitMinutes(int minutes)
{
    // The default is stored in the CFG database, which locations() reads.
    roll::setSiteDefaultTransitMinutes(*open(Db::Cfg), minutes);
}

QList<roll::Roll> SiteAdmin::roll(
    const std::optional<QString> &facility, const QDateTime &moment) const
{
    // Facilities are those configured plus any named by a booking in custody, so a facility with
    // no configuration row still gets a roll.
    const roll::SiteLocations site = locations();
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    const QList<roll::CustodyRow> custody = roll::RollReader(*jail).custody(facility);
    const QStringList facilities = roll::rollFacilities(site, custody);
    // A named facility that is in neither source throws. With no facility given, a roll is made
    // for each facility in the list.
    if (facility && !facilities.contains(*facility))
        throw Exception(QStringLiteral("Unknown facility '%1': CFGFACI has no such FACILITYID "
                                       "and no booking in custody names it")
                            .arg(*facility));
    QList<roll::Roll> rolls;
    for (const QString &id : facilities) {
        if (!facility || id == *facility)
            rolls << roll::computeRoll(site, id, custody, moment);
    }
    return rolls;
}

QList<roll::RecordedCount> SiteAdmin::counts(
    const std::optional<QString> &facility, const std::optional<QString> &location) const
{
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    // Both optional filters are passed through unchanged to CountStore.
    return roll::CountStore(*jail).list(facility, location);
}

roll::RecordedCount SiteAdmin::count(const QString &key) const
{
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    return roll::CountStore(*jail).show(key);
}

QList<ListedSeparation> SiteAdmin::separations() const
{
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    roll::RollReader bookings(*jail);
    // A side whose booking no longer has a custody row gets no inmate, but its pair is still
    // listed.
    const auto inmate = [&](const alerts::SeparatedBooking &side) -> std::optional<roll::Inmate> {
        if (const std::optional<roll::CustodyRow> row = bookings.booking(side.bookNo))
            return row->inmate;
        return std::nullopt;
    };
    QList<ListedSeparation> listed;
    for (const alerts::SeparationPair &pair : alerts::SeparationStore(*jail).all())
        listed << ListedSeparation { pair, inmate(pair.first), inmate(pair.second) };
    return listed;
}

alerts::SeparationPair SiteAdmin::addSeparation(const QString &bookNo1, const QString &bookNo2,
    const QString &reason, const QDateTime &since, const QDateTime &until)
{
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    // The pair is stored and audited under the account running this tool.
    return alerts::SeparationStore(*jail).add(
        bookNo1, bookNo2, reason, since, until, siteToolActor());
}

QList<alerts::SeparationPair> SiteAdmin::removeSeparation(
    const QString &bookNo1, const QString &bookNo2)
{
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    // Returns the pairs that were removed.
    return alerts::SeparationStore(*jail).remove(bookNo1, bookNo2, siteToolActor());
}

alerts::SeparationPair SiteAdmin::removeSeparationKey(const QString &key)
{
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    return alerts::SeparationStore(*jail).removeKey(key, siteToolActor());
}

ReportViewer SiteAdmin::reportViewer(const QString &userName) const
{
    const QString name = userName.trimmed().toUpper();
    const std::unique_ptr<SqlConnection> empMast = open(Db::EmpMast);
    const std::unique_ptr<SqlConnection> access = open(Db::UserAccess);
    TUserAccessHelper levels(*empMast, *access);
    // The user must exist. The login's personnel number then decides the levels.
    if (!perNoOf(name))
        throw Exception(QStringLiteral("No user named %1").arg(name));
    const QString perNo = levels.GetLoginPerNo(name);
    const auto levelOf = [&](const reports::AccessSection &section) {
        return levels.GetAccessLevelByPerNo(perNo, section.suite, section.module, section.section);
    };
    const reports::AccessSection &gate = reports::ReportsSection;
    const QString reportsLevel = levelOf(gate);
    // Reports open only at exactly FullAccessLevel on the reports section. Any other level throws
    // and names the level found.
    if (reportsLevel != FullAccessLevel)
        throw Exception(
            QStringLiteral("User %1 may not open the reports: the level for %2/%3/%4 "
                           "is %5, not %6")
                .arg(name, gate.suite, gate.module, gate.section, reportsLevel, FullAccessLevel));
    // The viewer carries the actor for export logging and the juvenile-view level, which decides
    // what exports mask.
    return { { name, perNo, SystemInfo::computerName(), QStringLiteral("movelog-admin") },
        levelOf(reports::JuvenileViewSection) };
}

reports::ReportResult SiteAdmin::report(
    const reports::ReportRequest &request, const QDateTime &now) const
{
    return reports::runReport(*open(Db::Jail), request, now);
}

reports::ExportEntry SiteAdmin::exportReport(const reports::ReportRequest &request,
    const reports::ReportResult &result, const ReportViewer &viewer, reports::ExportFormat format,
    const QString &path, const QDateTime &now) const
{
    const std::unique_ptr<SqlConnection> jail = open(Db::Jail);
    reports::ExportLog log(*jail);
    // The heading and table are built at the viewer's juvenile level. The export entry goes to the
    // Jail database's export log.
    return reports::exportReport(reports::headingOf(result, viewer.juvenileLevel),
        *reports::tableOf(result, viewer.juvenileLevel), format, path,
        reports::exportEntryOf(request, viewer.actor), log, now);
}
