#pragma once

#include "PostgreSqlSite.h"

#include "server/SiteFiles.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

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

class SqlConnection;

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

    // Every finding of the audit trails of JAIL, EMPMAST and USERACCESS
    // (altered or removed audit rows, records changed outside the program),
    // each led by its database's name; none when all verify.
    QStringList verifyAudit() const;
    // The change history of one booking's location records.
    QStringList bookingHistory(const QString &bookNo) const;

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
