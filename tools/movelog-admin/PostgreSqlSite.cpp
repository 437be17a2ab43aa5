/*
 * Builds the connection strings for a site on a PostgreSQL server and prepares that server for the
 * suite. fromConnectString reads a station's string back into a site. connectString writes strings
 * for the station role and adminString writes them for the administrator, both quoting each value
 * through itemValue. prepareServer first connects as the administrator to the postgres database,
 * creates the owner, station and link roles when they are missing, gives the link role a fresh
 * password and creates any absent suite database. It then visits each suite database to install
 * extensions, run the table and routine scripts as the owner, grant rights and point every foreign
 * server named with _link at this server. Statements whose role or database names cannot be bound
 * go through runFormatted, so the server does the quoting.
 */
#include "PostgreSqlSite.h"

#include "SiteAdmin.h"

#include "platform/Exception.h"
#include "platform/sql/PostgreSqlServers.h"
#include "platform/sql/SqlConnection.h"
#include "server/Schema.h"

#include <QFile>
#include <QSqlQuery>

namespace {

// A connection-string value, quoted when it would not stand on its own.
QString itemValue(const QString &value)
{
    // A value stays bare only if it has no semicolon, no double or single quote and no leading or
    // trailing whitespace; for example db1 stays db1.
    if (!value.contains(u';') && !value.contains(u'"') && !value.contains(u'\'')
        && value == value.trimmed())
        return value;
    // Any other value is wrapped in double quotes, with each inner double quote doubled: a"b
    // becomes "a""b".
    return u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The hosts and ports a link between the databases tries in turn, as the
// stations do: after a failover the standby's links reach the standby.
std::pair<QString, QString> hostsAndPorts(const QString &server)
{
    // A port of 0 becomes 5432, PostgreSQL's default port, so every entry of the port list names a
    // port.
    QList<PostgreSqlServer> servers = postgreSqlServers(server);
    for (PostgreSqlServer &s : servers) {
        if (s.port == 0)
            s.port = 5432;
    }
    // The two lists go to qxadmin_setdatabaselink as its host and port arguments.
    return { postgreSqlHostList(servers), postgreSqlPortList(servers) };
}

// A hand-written routine script of sql/postgresql/routines, built into the program.
QString routineScript(const QString &name)
{
    // The script is read from the program's resources; a missing script gives an empty string, and
    // the caller skips empty scripts.
    QFile file(QStringLiteral(":/postgresql/routines/%1.sql").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Returns the first column of every row as text; it gives an empty list when there are no rows,
// which roleExists relies on.
QStringList column(SqlConnection &connection, const QString &sql, const QVariantList &values = {})
{
    SqlRows query = connection.runStatement(sql, values);
    QStringList values_;
    while (query.next())
        values_ << query.value(0).toString();
    return values_;
}

} // namespace

// Each key falls back to its short form through value's second argument: Data Source to Server,
// User ID to UID, Password to PWD.
PostgreSqlSite PostgreSqlSite::fromConnectString(const ConnectionString &cs)
{
    PostgreSqlSite site;
    site.server = cs.value(QStringLiteral("Data Source"), cs.value(QStringLiteral("Server")));
    site.owner.clear(); // unknown: the string names the station role
    site.login = cs.value(QStringLiteral("User ID"), cs.value(QStringLiteral("UID")));
    site.password = cs.value(QStringLiteral("Password"), cs.value(QStringLiteral("PWD")));
    return site;
}

// The User ID is stationRole(), so with an empty login and owner movelog the string names
// movelog_station; an empty password leaves the Password item out.
QString PostgreSqlSite::connectString(const QString &database) const
{
    QString text = QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=%2")
                       .arg(itemValue(server), database);
    if (!stationRole().isEmpty())
        text += QStringLiteral(";User ID=") + itemValue(stationRole());
    if (!password.isEmpty())
        text += QStringLiteral(";Password=") + itemValue(password);
    return text;
}

namespace {

// This has the same shape as connectString but uses the administrator's login; an empty user or
// password is left out, so libpq's own defaults apply.
QString adminString(const PostgreSqlSite &site, const QString &database)
{
    QString text = QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=%2")
                       .arg(itemValue(site.server), database);
    if (!site.adminUser.isEmpty())
        text += QStringLiteral(";User ID=") + itemValue(site.adminUser);
    if (!site.adminPassword.isEmpty())
        text += QStringLiteral(";Password=") + itemValue(site.adminPassword);
    return text;
}

// Runs a utility statement with names the server quotes itself (roles and
// databases cannot be bound parameters).
void runFormatted(SqlConnection &connection, const QString &format, const QVariantList &names)
{
    // The format text is bound first, then the names, padded with empty strings to the three
    // parameters the SELECT always binds; for example CREATE ROLE %I LOGIN with {movelog} binds
    // the format, movelog and an empty string.
    QVariantList bound { format };
    bound << names;
    while (bound.size() < 3)
        bound << QString();
    SqlRows text = connection.runStatement(
        QStringLiteral("SELECT format(CAST(? AS text), CAST(? AS text), CAST(? AS text))"), bound);
    // The server's formatted text is the statement that runs; if the server returns no row, an
    // Exception is thrown instead.
    if (!text.next())
        throw Exception(QStringLiteral("The server did not format: %1").arg(format));
    connection.ExecSQL(text.value(0).toString());
}

// Sets a role's password with the password bound, so that it appears in no
// statement text and no message.
void setPassword(SqlConnection &connection, const QString &role, const QString &password)
{
    // The function is created in pg_temp and replaced on each call, so it lasts only for this
    // session; %L quotes the bound password inside the server.
    connection.ExecSQL(QStringLiteral(
        "CREATE OR REPLACE FUNCTION pg_temp.movelog_set_password(role text, password text) "
        "RETURNS void LANGUAGE plpgsql AS $$ BEGIN "
        "EXECUTE format('ALTER ROLE %I PASSWORD %L', role, password); END $$"));
    connection.runStatement(
        QStringLiteral("SELECT pg_temp.movelog_set_password(?, ?)"), { role, password });
}

bool roleExists(SqlConnection &connection, const QString &role)
{
    return !column(connection, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), { role })
                .isEmpty();
}

} // namespace

// The lower-case suite names are joined with commas and split again by string_to_array, so one
// bound parameter carries them all; the result holds only names pg_database has, sorted. This
// opens its own administrator connection.
QStringList PostgreSqlSite::existingDatabases() const
{
    SqlConnection admin;
    admin.SetConnectString(adminString(*this, QStringLiteral("postgres")));
    QStringList names;
    for (const server::DatabaseDef &def : server::suiteDatabases())
        names << def.name.toLower();
    return column(admin,
        QStringLiteral("SELECT datname FROM pg_database WHERE datname = ANY (string_to_array(?, "
                       "',')) ORDER BY datname"),
        { names.join(u',') });
}

void PostgreSqlSite::prepareServer() const
{
    // The link role is named after the owner, for example movelog_link. Its password is new on
    // every run, so it is set even when the role already exists, and every link below is repointed
    // with it.
    const QString link = owner + QStringLiteral("_link");
    const QString linkPassword = SiteAdmin::generatePassword() + SiteAdmin::generatePassword();
    {
        SqlConnection admin;
        admin.SetConnectString(adminString(*this, QStringLiteral("postgres")));
        // Each role is created only when missing, so running this again keeps the roles already
        // there.
        if (!roleExists(admin, owner))
            runFormatted(admin, QStringLiteral("CREATE ROLE %I LOGIN"), { owner });
        if (!roleExists(admin, stationRole()))
            runFormatted(admin, QStringLiteral("CREATE ROLE %I LOGIN"), { stationRole() });
        if (!roleExists(admin, link))
            runFormatted(admin, QStringLiteral("CREATE ROLE %I LOGIN"), { link });
        setPassword(admin, link, linkPassword);
        const QStringList existing = existingDatabases();
        for (const server::DatabaseDef &def : server::suiteDatabases()) {
            // Databases are created in lower case and owned by the owner; ones that exist already
            // are left alone.
            if (!existing.contains(def.name.toLower()))
                runFormatted(admin, QStringLiteral("CREATE DATABASE %I OWNER %I"),
                    { def.name.toLower(), owner });
        }
    }
    const auto [host, port] = hostsAndPorts(server);
    for (const server::DatabaseDef &def : server::suiteDatabases()) {
        SqlConnection db;
        db.SetConnectString(adminString(*this, def.name));
        // The scripts' "already exists, skipping" notices are no news.
        db.ExecSQL(QStringLiteral("SET client_min_messages = warning"));
        // Extensions that only a superuser may create come first; the rest
        // is made as the owner, who then owns it.
        db.ExecSQL(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext; "
                                  "CREATE EXTENSION IF NOT EXISTS pgcrypto; "
                                  "CREATE EXTENSION IF NOT EXISTS postgres_fdw"));
        // This grant lets the scripts, once they run as the owner, use the postgres_fdw wrapper.
        runFormatted(db, QStringLiteral("GRANT USAGE ON FOREIGN DATA WRAPPER postgres_fdw TO %I"),
            { owner });
        // From here on the table script and the routines run as the owner, so what they create is
        // owned by the owner.
        runFormatted(db, QStringLiteral("SET ROLE %I"), { owner });
        db.ExecSQL(server::postgreSqlTableScript(def));
        // The shared qxadmin and AuditLog scripts run before the database's own script; a script
        // with no resource is skipped.
        for (const QString &script :
            { QStringLiteral("qxadmin"), QStringLiteral("AuditLog"), def.name }) {
            const QString text = routineScript(script);
            if (!text.isEmpty())
                db.ExecSQL(text);
        }
        db.runStatement(QStringLiteral("SELECT qxadmin_grantstation(?)"), { stationRole() });
        // The session returns to the administrator's login for the link grants and the link setup.
        db.ExecSQL(QStringLiteral("RESET ROLE"));
        // What the links read, and nothing more.
        if (def.name == server::Db::Cfg)
            runFormatted(db, QStringLiteral("GRANT SELECT ON sharedini TO %I"), { link });
        if (def.name == server::Db::EmpMast)
            runFormatted(db,
                QStringLiteral("GRANT SELECT (primaryagency, unit, hide) ON empmast TO %I"),
                { link });
        // Each foreign server whose name ends in _link is pointed at this server, with the suffix
        // removed to give the database name (cfg_link gives cfg) and with the link role and its
        // new password.
        const QString suffix = QStringLiteral("_link");
        for (const QString &name :
            column(db, QStringLiteral("SELECT srvname FROM pg_foreign_server ORDER BY srvname"))) {
            if (!name.endsWith(suffix))
                continue;
            db.runStatement(QStringLiteral("SELECT qxadmin_setdatabaselink(?, ?, ?, ?, ?, ?)"),
                { name, host, port, name.chopped(suffix.size()), link, linkPassword });
        }
    }
}
