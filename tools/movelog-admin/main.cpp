// movelog-admin: makes and looks after an embedded Movelog site.
#include "DemoData.h"
#include "SiteAdmin.h"

#include "audit/AuditTrail.h"
#include "platform/Exception.h"
#include "platform/clock/Clock.h"
#include "platform/sysinfo/SystemInfo.h"
#include "server/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>

namespace {

const char Usage[] = R"(usage: movelog-admin <command> [arguments]

Commands:
  create-site DIR [--force] [--group NAME]
              [--provider postgresql --server HOST[:PORT] [--standby HOST[:PORT]]
               [--owner ROLE] [--admin-user ROLE] [--admin-password -]]
      Make an embedded site in DIR: DIR/Orvik.App/Movelog for the program
      (its start-station script starts the installed station on the site),
      DIR/Orvik.Cfg/Orvik.ini and JailConfig.Ini, the databases in
      DIR/Orvik.Data. An existing site is refused; --force writes its
      configuration again and keeps its data. What it makes is readable by
      the current account only; --group shares it with the members of
      group NAME, for sites where several accounts run stations.
      With --provider postgresql the databases are made on the PostgreSQL
      server HOST (or the folder of its socket), owned by ROLE (default
      movelog, made when missing), which the stations log in as; its
      password stays out of the site's files (each station account's
      ~/.pgpass, or peer/GSSAPI). create-site logs in as --admin-user (a
      superuser; default: libpq's), its password from PGPASSFILE or
      ~/.pgpass, or from standard input with --admin-password -.
      --standby names the server's hot standby (streaming replication):
      the stations then reach whichever of the two takes writes, so after
      the standby is promoted they carry on with it.
  upgrade-site DIR
      Bring the site's databases to this release's schema.
  seed-demo DIR [--officer-password P] [--clerk-password P]
                [--supervisor-password P] [--windows-user NAME] [--bookings N]
      Fill a new site with a demo agency, locations, bookings with
      photographs, movement history and three users. The operating-system
      account (default: the current one) logs in as the demo officer.
  user add DIR NAME --perno NUMBER [--first NAME] [--last NAME]
                [--agency ABBREV] [--windows-user NAME] [--password P]
                [--no-change-at-login]
  user passwd DIR NAME [--password P] [--no-change-at-login]
  user grant DIR NAME SUITE MODULE SECTION [LEVEL]   (LEVEL: FA unless given)
  user revoke DIR NAME SUITE MODULE SECTION
  user windows DIR NAME ACCOUNT
      Let the operating-system account ACCOUNT log in as NAME without a
      password (turns the site's [UserAccess] UseWindowsAuthentication on);
      an empty ACCOUNT ("") removes the mapping.
  user list DIR
  audit verify DIR
      Recompute the audit trails and replay them against the location
      records, users and access levels: report every audit row altered or
      removed and every record changed outside the program.
  audit show DIR BOOKNO
      Print the change history of a booking's location records.
  write-sqlserver-scripts DIR
      Write the generated SQL Server table scripts to DIR/tables, and to
      DIR/upgrade the script that adds the audit trail's tables to a site
      that keeps databases of its own.
  write-postgresql-scripts DIR
      Write the generated PostgreSQL table scripts to DIR/tables.
  help
      Show this text.

Passwords not given are generated and shown once; they are never stored in
the clear. A password given on the command line can be read by every user of
this machine (in the process list) while the command runs: give "-" instead
("--password -", "--officer-password -", ...) to read it from standard
input, one line per password in the order officer, clerk, supervisor. New
and reset passwords must be changed at the next login unless
--no-change-at-login is given.
Exit codes: 0 done, 1 the operation failed, 2 wrong usage, 3 audit verify
found something.
)";

struct UsageError {
    QString message;
};

struct Arguments {
    QStringList positional;
    QHash<QString, QString> values;
    QSet<QString> flags;

    QString value(const char *name) const { return values.value(QString::fromLatin1(name)); }
    bool flag(const char *name) const { return flags.contains(QString::fromLatin1(name)); }
};

Arguments parse(const QStringList &args, std::initializer_list<const char *> valueOptions,
    std::initializer_list<const char *> flagOptions, int minPositional, int maxPositional)
{
    QSet<QString> takesValue;
    for (const char *o : valueOptions)
        takesValue << QString::fromLatin1(o);
    QSet<QString> isFlag;
    for (const char *o : flagOptions)
        isFlag << QString::fromLatin1(o);

    Arguments parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!arg.startsWith(QStringLiteral("--"))) {
            parsed.positional << arg;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        const qsizetype equals = name.indexOf(u'=');
        const bool inlineValue = equals >= 0;
        if (inlineValue) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        }
        if (isFlag.contains(name) && !inlineValue) {
            parsed.flags << name;
        } else if (takesValue.contains(name)) {
            if (!inlineValue) {
                if (++i >= args.size())
                    throw UsageError { QStringLiteral("option --%1 needs a value").arg(name) };
                value = args.at(i);
            }
            parsed.values.insert(name, value);
        } else {
            throw UsageError { QStringLiteral("unknown option %1").arg(arg) };
        }
    }
    if (parsed.positional.size() < minPositional)
        throw UsageError { QStringLiteral("missing arguments") };
    if (parsed.positional.size() > maxPositional)
        throw UsageError {
            QStringLiteral("unexpected argument '%1'").arg(parsed.positional.at(maxPositional))
        };
    return parsed;
}

// A password option given as "-" reads the password from standard input,
// so it shows in no process list; several such options read one line each,
// in the order they are asked for.
QString passwordArgument(const Arguments &a, const char *option = "password")
{
    const QString given = a.value(option);
    if (given != QLatin1String("-"))
        return given;
    static QTextStream in(stdin); // one stream: a second would lose what the first buffered
    const QString line = in.readLine();
    if (line.isEmpty())
        throw UsageError {
            QStringLiteral("--%1 - found no password on standard input").arg(QLatin1String(option))
        };
    return line;
}

void showPassword(QTextStream &out, const QString &user, const QString &password)
{
    out << "  " << user.leftJustified(12) << " password: " << password << '\n';
}

int userCommand(const QStringList &args, QTextStream &out)
{
    if (args.isEmpty())
        throw UsageError { QStringLiteral(
            "user needs a sub-command: add, passwd, grant, revoke, windows or list") };
    const QString sub = args.first();
    const QStringList rest = args.mid(1);
    const IClock &clock = SystemClock::instance();

    if (sub == QLatin1String("add")) {
        const Arguments a
            = parse(rest, { "perno", "first", "last", "agency", "windows-user", "password" },
                { "no-change-at-login" }, 2, 2);
        if (a.value("perno").isEmpty())
            throw UsageError { QStringLiteral("user add needs --perno") };
        SiteAdmin admin(a.positional.at(0), clock);
        NewUser user { a.positional.at(1), a.value("perno"), a.value("first").toUpper(),
            a.value("last").toUpper(), a.value("agency").toUpper(), a.value("windows-user"),
            passwordArgument(a), !a.flag("no-change-at-login") };
        const bool generated = user.password.isEmpty();
        if (generated)
            user.password = SiteAdmin::generatePassword();
        admin.addUser(user);
        out << "Added user " << user.userName.trimmed().toUpper() << ".\n";
        if (generated)
            showPassword(out, user.userName.trimmed().toUpper(), user.password);
        return 0;
    }
    if (sub == QLatin1String("passwd")) {
        const Arguments a = parse(rest, { "password" }, { "no-change-at-login" }, 2, 2);
        SiteAdmin admin(a.positional.at(0), clock);
        QString password = passwordArgument(a);
        const bool generated = password.isEmpty();
        if (generated)
            password = SiteAdmin::generatePassword();
        admin.setPassword(a.positional.at(1), password, !a.flag("no-change-at-login"));
        out << "Password of " << a.positional.at(1).trimmed().toUpper() << " changed.\n";
        if (generated)
            showPassword(out, a.positional.at(1).trimmed().toUpper(), password);
        return 0;
    }
    if (sub == QLatin1String("grant")) {
        const Arguments a = parse(rest, {}, {}, 5, 6);
        SiteAdmin admin(a.positional.at(0), clock);
        const QString level = a.positional.size() > 5 ? a.positional.at(5) : QStringLiteral("FA");
        admin.grant(
            a.positional.at(1), a.positional.at(2), a.positional.at(3), a.positional.at(4), level);
        out << "Granted " << level.toUpper() << " for "
            << a.positional.mid(2, 3).join(u'/').toUpper() << " to " << a.positional.at(1).toUpper()
            << ".\n";
        return 0;
    }
    if (sub == QLatin1String("revoke")) {
        const Arguments a = parse(rest, {}, {}, 5, 5);
        SiteAdmin admin(a.positional.at(0), clock);
        const QString what = a.positional.mid(2, 3).join(u'/').toUpper();
        if (admin.revoke(
                a.positional.at(1), a.positional.at(2), a.positional.at(3), a.positional.at(4)))
            out << "Revoked " << what << " from " << a.positional.at(1).toUpper() << ".\n";
        else
            out << a.positional.at(1).toUpper() << " had no level for " << what
                << "; nothing to revoke.\n";
        return 0;
    }
    if (sub == QLatin1String("windows")) {
        const Arguments a = parse(rest, {}, {}, 3, 3);
        SiteAdmin admin(a.positional.at(0), clock);
        const QString name = a.positional.at(1).trimmed().toUpper();
        const QString account = a.positional.at(2);
        admin.setWindowsAccount(name, account);
        if (account.isEmpty())
            out << name << " no longer logs in by an operating-system account.\n";
        else
            out << "The account " << account << " logs in as " << name << ".\n";
        return 0;
    }
    if (sub == QLatin1String("list")) {
        const Arguments a = parse(rest, {}, {}, 1, 1);
        SiteAdmin admin(a.positional.at(0), clock);
        for (const UserInfo &user : admin.users()) {
            out << user.userName.leftJustified(16) << user.perNo.leftJustified(10)
                << user.name.leftJustified(24) << "password changed "
                << user.passwordChanged.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                << (user.changeAtLogin ? " (must change)" : "");
            if (!user.windowsUserName.isEmpty())
                out << "  account " << user.windowsUserName
                    << (user.windowsLogin ? " (logs in without password)" : "");
            out << '\n';
            for (const QString &grant : user.grants)
                out << "    " << grant << '\n';
        }
        return 0;
    }
    throw UsageError { QStringLiteral("unknown user sub-command '%1'").arg(sub) };
}

int auditCommand(const QStringList &args, QTextStream &out)
{
    const QString sub = args.value(0);
    if (sub == QLatin1String("verify")) {
        const Arguments a = parse(args.mid(1), {}, {}, 1, 1);
        const QStringList findings
            = SiteAdmin(a.positional.at(0), SystemClock::instance()).verifyAudit();
        for (const QString &finding : findings)
            out << finding << '\n';
        if (!findings.isEmpty()) {
            out << findings.size() << " finding(s).\n";
            return 3;
        }
        out << "The audit trails verify and match the records.\n";
        return 0;
    }
    if (sub == QLatin1String("show")) {
        const Arguments a = parse(args.mid(1), {}, {}, 2, 2);
        const QStringList lines = SiteAdmin(a.positional.at(0), SystemClock::instance())
                                      .bookingHistory(a.positional.at(1));
        if (lines.isEmpty())
            out << "No recorded changes for booking " << a.positional.at(1) << ".\n";
        for (const QString &line : lines)
            out << line << '\n';
        return 0;
    }
    throw UsageError { QStringLiteral("audit needs verify or show") };
}

int run(const QStringList &args, QTextStream &out)
{
    if (args.isEmpty())
        throw UsageError { QStringLiteral("no command given") };
    const QString command = args.first();
    const QStringList rest = args.mid(1);

    if (command == QLatin1String("help") || command == QLatin1String("--help")
        || command == QLatin1String("-h")) {
        out << Usage;
        return 0;
    }
    if (command == QLatin1String("create-site")) {
        const Arguments a = parse(rest,
            { "group", "provider", "server", "standby", "owner", "admin-user", "admin-password" },
            { "force" }, 1, 1);
        if (a.values.contains(QStringLiteral("group")) && a.value("group").isEmpty())
            throw UsageError { QStringLiteral("--group needs a group name") };
        const QString provider = a.value("provider").toLower();
        std::optional<PostgreSqlSite> postgreSql;
        if (provider == QLatin1String("postgresql")) {
            if (a.value("server").isEmpty())
                throw UsageError { QStringLiteral("--provider postgresql needs --server") };
            if (a.values.contains(QStringLiteral("admin-password"))
                && a.value("admin-password") != QLatin1String("-"))
                throw UsageError { QStringLiteral(
                    "--admin-password takes only \"-\" (the password on standard input)") };
            postgreSql = PostgreSqlSite {};
            postgreSql->server = a.value("server");
            if (a.values.contains(QStringLiteral("standby"))) {
                if (a.value("standby").isEmpty())
                    throw UsageError { QStringLiteral("--standby needs a server") };
                postgreSql->server += u',' + a.value("standby");
            }
            if (a.values.contains(QStringLiteral("owner")))
                postgreSql->owner = a.value("owner");
            postgreSql->adminUser = a.value("admin-user");
            postgreSql->adminPassword = passwordArgument(a, "admin-password");
        } else if (!provider.isEmpty() && provider != QLatin1String("embedded")) {
            throw UsageError { QStringLiteral("--provider is embedded or postgresql") };
        } else if (a.values.contains(QStringLiteral("server"))
            || a.values.contains(QStringLiteral("standby"))
            || a.values.contains(QStringLiteral("owner"))) {
            throw UsageError { QStringLiteral(
                "--server, --standby and --owner need --provider postgresql") };
        }
        SiteAdmin::createSite(a.positional.at(0), a.flag("force"), a.value("group"), postgreSql);
        const SiteLayout layout(a.positional.at(0));
        out << "Site created in " << QDir::toNativeSeparators(layout.root) << ".\n"
            << "  configuration: " << QDir::toNativeSeparators(layout.orvikIni) << '\n';
        if (postgreSql)
            out << "  databases:     on the PostgreSQL server " << postgreSql->server
                << ", owned by " << postgreSql->owner << '\n';
        else
            out << "  databases:     " << QDir::toNativeSeparators(layout.dataFolder) << '\n';
        out << "  program:       " << QDir::toNativeSeparators(layout.programFolder) << '\n'
            << "Start a station on it with " << QDir::toNativeSeparators(layout.stationStarter)
            << " (a login name and level after it, NAME FA, sign in without the dialog).\n";
        return 0;
    }
    if (command == QLatin1String("upgrade-site")) {
        const Arguments a = parse(rest, {}, {}, 1, 1);
        SiteAdmin(a.positional.at(0), SystemClock::instance(), SiteAdmin::Schema::Upgradable)
            .upgrade();
        out << "The site's databases are at schema version " << server::SchemaVersion << ".\n";
        return 0;
    }
    if (command == QLatin1String("seed-demo")) {
        const Arguments a = parse(rest,
            { "officer-password", "clerk-password", "supervisor-password", "windows-user",
                "bookings" },
            {}, 1, 1);
        DemoOptions options { passwordArgument(a, "officer-password"),
            passwordArgument(a, "clerk-password"), passwordArgument(a, "supervisor-password"),
            a.values.contains(QStringLiteral("windows-user")) ? a.value("windows-user")
                                                              : SystemInfo::userName(),
            200 };
        if (a.values.contains(QStringLiteral("bookings"))) {
            bool ok = false;
            options.bookings = a.value("bookings").toInt(&ok);
            if (!ok || options.bookings < 0 || options.bookings > 99999)
                throw UsageError { QStringLiteral("--bookings needs a number from 0 to 99999") };
        }
        SiteAdmin admin(a.positional.at(0), SystemClock::instance());
        const QList<DemoAccount> accounts = seedDemo(admin, options, SystemClock::instance());
        out << "Demo data added: " << options.bookings << " bookings. Users (shown this once):\n";
        for (const DemoAccount &account : accounts) {
            showPassword(out, account.userName, account.password);
            out << "      " << account.role << '\n';
        }
        return 0;
    }
    if (command == QLatin1String("user"))
        return userCommand(rest, out);
    if (command == QLatin1String("audit"))
        return auditCommand(rest, out);
    const bool sqlServerScripts = command == QLatin1String("write-sqlserver-scripts");
    if (sqlServerScripts || command == QLatin1String("write-postgresql-scripts")) {
        const Arguments a = parse(rest, {}, {}, 1, 1);
        // File under DIR -> script.
        QList<std::pair<QString, QString>> scripts;
        for (const server::DatabaseDef &def : server::suiteDatabases()) {
            scripts.append({ QStringLiteral("tables/%1.sql").arg(def.name),
                sqlServerScripts ? server::sqlServerTableScript(def)
                                 : server::postgreSqlTableScript(def) });
        }
        if (sqlServerScripts) {
            scripts.append({ QStringLiteral("upgrade/%1.sql").arg(audit::LogTable),
                server::sqlServerUpgradeScript(audit::LogTable) });
        }
        const QDir root(a.positional.at(0));
        for (const auto &[name, script] : std::as_const(scripts)) {
            const QString path = root.filePath(name);
            if (!QDir().mkpath(QFileInfo(path).path()))
                throw Exception(QStringLiteral("Cannot create the folder %1")
                                    .arg(QDir::toNativeSeparators(QFileInfo(path).path())));
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0
                || !file.commit())
                throw Exception(
                    QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
            out << "Wrote " << QDir::toNativeSeparators(file.fileName()) << '\n';
        }
        return 0;
    }
    throw UsageError { QStringLiteral("unknown command '%1'").arg(command) };
}

} // namespace

int main(int argc, char **argv)
{
    NameLocalTimeZone();
    // The demo pictures are drawn on QImage, which needs no display.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        return run(app.arguments().mid(1), out);
    } catch (const UsageError &error) {
        err << "movelog-admin: " << error.message << "\n\n" << Usage;
        return 2;
    } catch (const Exception &error) {
        out.flush();
        err << "movelog-admin: " << error.message() << '\n';
        return 1;
    }
}
