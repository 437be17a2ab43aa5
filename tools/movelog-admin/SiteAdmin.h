#pragma once

#include "PostgreSqlSite.h"

#include "alerts/KeepSeparate.h"
#include "audit/AuditTrail.h"
#include "platform/sql/SqlDialect.h"
#include "reports/ReportExport.h"
#include "reports/ReportRun.h"
#include "roll/CountStore.h"
#include "roll/LocationRules.h"
#include "roll/Roll.h"
#include "server/SiteFiles.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class IClock;

// The folders of an embedded site under its root, as the program's INI
// search finds them: the program in Orvik.App/Movelog, the configuration in
// Orvik.Cfg beside it.
struct SiteLayout {
    explicit SiteLayout(const QString &root);

    QString root;
    QString programFolder;
    QString configFolder;
    QString orvikIni;
    QString jailConfigIni;
    QString dataFolder;
    QString helpFolder;
    // The help folder as the program joins file names onto it: "/" last.
    QString helpPath() const { return helpFolder + u'/'; }
    QString logFolder;
    QString libFolder;
    // Starts the station on this site; see writeStationStarter.
    QString stationStarter;
};

// The station program a site's starter runs: the installed one.
QString installedStation();

// Writes the site's starter: a script that changes to the site's root, where
// the station's site INI search finds Orvik.Cfg/Orvik.ini, and runs
// `station` there with the script's arguments. It finds the root from its
// own place, so the site may be mounted anywhere.
void writeStationStarter(const SiteLayout &layout, const QString &station);

// Every program name the program asks the connection library for, with the
// database it connects to.
struct ProgramDatabase {
    QString programId;
    QString database;
};
const QList<ProgramDatabase> &programDatabases();

// The key of the site's first server record in CFG's CfgServer.
extern const DialectSql FirstServerRecord;

struct UserInfo {
    QString userName;
    QString perNo;
    QString name;
    QString windowsUserName;
    bool windowsLogin = false; // the account logs in without a password
    QDateTime passwordChanged;
    bool changeAtLogin = false;
    QStringList grants; // "SUITE/MODULE/SECTION=LEVEL"
};

// Who a report is run for: the user as the audit trail names them, and the
// juvenile-view level the report is masked for ("XX" masks).
struct ReportViewer {
    audit::Actor actor;
    QString juvenileLevel;
};

struct NewUser {
    QString userName;
    QString perNo;
    QString firstName;
    QString lastName;
    QString agency;
    QString windowsUserName;
    QString password;
    bool changeAtLogin = true;
};

// A keep-separate pair with its bookings as JailBook has them now.
struct ListedSeparation {
    alerts::SeparationPair pair;
    std::optional<roll::Inmate> first;
    std::optional<roll::Inmate> second;
};

class SqlConnection;

// What audit verify found on a site.
struct AuditCheck {
    // Every finding of the audit trails (altered or removed audit rows,
    // records changed outside the program, anchors that do not hold or
    // do not verify), each led by its database's name or the anchor's
    // line; none when all verify.
    QStringList findings;
    // Anchor log lines passed over, and where a check started.
    QStringList notes;
    int anchors = 0; // anchors of this site whose signatures hold
};
struct AuditCheckOptions {
    QString anchorLog; // empty: the trails are checked against themselves only
    QString publicKeyFile;
    bool sinceAnchor = false;
    std::function<void(const QString &step, qint64 done, qint64 total)> progress;
};

// Administration of one site, embedded or on PostgreSQL. All failures throw
// Exception with a message that names what failed.
class SiteAdmin {
public:
    // Makes the site's folders, INI files and databases: embedded files
    // under Orvik.Data, or, given `postgreSql`, databases on that server.
    // Refuses a folder that already holds a site, or a server that already
    // has the databases, unless `force`, which writes the configuration
    // again and keeps every database's data. What it makes is for the site's
    // own account only (0600 files, 0700 folders), or, given a `group`,
    // shared with that group (0660 files, 2770 folders).
    static void createSite(const QString &root, bool force, const QString &group = {},
        const std::optional<PostgreSqlSite> &postgreSql = std::nullopt);

    // What opening a site asks of its embedded databases: the current schema
    // for every command that reads or writes them; for an upgrade only that
    // they are this suite's (the upgrade itself checks them before it writes).
    enum class Schema { Current, Upgradable };

    // Opens the site whose configuration lies under `root`; its data folder
    // is the one the site's Orvik.ini names.
    explicit SiteAdmin(const QString &root, const IClock &clock, Schema schema = Schema::Current);

    const SiteLayout &layout() const { return m_layout; }
    // The embedded site's data folder; empty for a site on PostgreSQL.
    QString dataFolder() const { return m_dataFolder; }
    // A new connection to one of the site's databases.
    std::unique_ptr<SqlConnection> open(const QString &database) const;

    // Brings the site's databases to this release's schema.
    void upgrade();

    // Adds a user (and the employee record when the personnel number has
    // none). The password must pass the server's strength rules.
    void addUser(const NewUser &user);
    void setPassword(const QString &userName, const QString &password, bool changeAtLogin);
    void grant(const QString &userName, const QString &suite, const QString &module,
        const QString &section, const QString &level);
    // Maps an operating-system account to the user and lets it log in
    // without a password; an empty account removes the mapping. Turns the
    // site's [UserAccess] UseWindowsAuthentication on when mapping.
    void setWindowsAccount(const QString &userName, const QString &account);
    // Gives false when the user had no such level.
    bool revoke(const QString &userName, const QString &suite, const QString &module,
        const QString &section);
    QList<UserInfo> users() const;
    bool hasUser(const QString &userName) const { return perNoOf(userName).has_value(); }

    // The locations, facilities and location rules, with the site's default
    // transit minutes.
    roll::SiteLocations locations() const;
    // Changes the rule of one location (see roll::LocationRuleStore::set).
    roll::LocationRule setLocationRule(
        const QString &location, const std::function<void(roll::LocationRule &)> &change);
    // False when the location had no rule.
    bool clearLocationRule(const QString &location);
    void setDefaultTransitMinutes(int minutes);

    // The roll of `facility`, or of every facility, at `moment`. Throws
    // Exception for a facility neither CFGFACI nor a booking names.
    QList<roll::Roll> roll(const std::optional<QString> &facility, const QDateTime &moment) const;

    // The counts recorded, the latest first (see roll::CountStore).
    QList<roll::RecordedCount> counts(
        const std::optional<QString> &facility, const std::optional<QString> &location) const;
    roll::RecordedCount count(const QString &key) const;

    // The keep-separate pairs, the oldest first, each with the bookings it
    // names as JailBook has them now (none for a booking no longer there).
    QList<ListedSeparation> separations() const;
    // Keeps two bookings apart (see alerts::SeparationStore::add).
    alerts::SeparationPair addSeparation(const QString &bookNo1, const QString &bookNo2,
        const QString &reason, const QDateTime &since, const QDateTime &until);
    // Removes the pairs of these two bookings or people; gives those removed.
    QList<alerts::SeparationPair> removeSeparation(const QString &bookNo1, const QString &bookNo2);
    // Removes the pair with this key, or the one key beginning with it.
    alerts::SeparationPair removeSeparationKey(const QString &key);

    // The audited databases, JAIL, EMPMAST and USERACCESS.
    static const QStringList &auditedDatabases();

    AuditCheck verifyAudit(const AuditCheckOptions &options = {}) const;

    // The site's identity in anchors: [Server] ServerKey of its Orvik.ini.
    QString siteKey() const;
    // Signs the head of every audited database with the secret key in
    // `keyFile` and gives the anchor line. The anchor log must lie outside
    // the site's data folder, where the stations write.
    QByteArray anchorAudit(const QString &keyFile) const;
    void checkAnchorLogPlace(const QString &logFile) const;
    // The change history of one booking's location records.
    QStringList bookingHistory(const QString &bookNo) const;

    // The user a report is run for. Throws Exception naming the user when
    // there is no such user or the user may not open the reports.
    ReportViewer reportViewer(const QString &userName) const;
    reports::ReportResult report(const reports::ReportRequest &request, const QDateTime &now) const;
    // Writes the report as the viewer sees it to `path` and records the
    // export in the audit trail.
    reports::ExportEntry exportReport(const reports::ReportRequest &request,
        const reports::ReportResult &result, const ReportViewer &viewer,
        reports::ExportFormat format, const QString &path, const QDateTime &now) const;

    // A password the server's strength rules accept: 12 upper-case letters
    // and digits, as the login dialog sends them.
    static QString generatePassword();

private:
    // The user's personnel number (empty when none is set); nothing when
    // there is no such user.
    std::optional<QString> perNoOf(const QString &userName) const;
    QString requirePerNo(const QString &userName) const;
    void checkStrength(const QString &userName, const QString &password) const;

    SiteLayout m_layout;
    // Files made later (a database's journal, a rewritten INI file) take
    // the site's sharing.
    std::optional<server::SiteUmask> m_umask;
    QString m_dataFolder;
    std::optional<PostgreSqlSite> m_postgreSql;
    const IClock &m_clock;
};
