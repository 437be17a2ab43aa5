#include "SiteAdmin.h"
#include "SiteIni.h"
#include "TestDatabases.h"

#include "platform/sql/EDatabaseError.h"
#include "server/EmbeddedServer.h"
#include "server/EmbeddedSite.h"
#include "server/Schema.h"
#include "server/ServerSql.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace server;

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result admin(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral(MOVELOG_ADMIN), arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

QString connectionValue(const QString &connectionString, const QString &key)
{
    for (const QString &item : connectionString.split(u';')) {
        if (item.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return item.section(u'=', 1);
    }
    return {};
}

// Logs in as the station does, through the server's own routine.
bool logsIn(const QString &dataFolder, const QString &user, const QString &password)
{
    EmbeddedConnection empMast(databaseFilePath(dataFolder, Db::EmpMast));
    RoutineParameters params;
    for (const char *name : { "RETURN_VALUE", "UserName", "Password", "PasswordExpired",
             "ErrorMessage", "PrimaryLogin", "ModuleName", "ModuleVersion", "LoginSessionKey" })
        params << server::RoutineParameter { QString::fromLatin1(name), QMetaType::QString, 0,
            server::ParamDirection::InputOutput, QVariant() };
    params[1].value = user;
    params[2].value = password;
    params[5].value = true;
    callRoutine(empMast.db(), QStringLiteral("qxsp_Login"), params);
    return params[0].value.toInt() != 0;
}

QString printedPassword(const QString &output, const QString &user)
{
    const QRegularExpression line(QStringLiteral("^\\s*%1\\s+password: (\\S+)$").arg(user),
        QRegularExpression::MultilineOption);
    return line.match(output).captured(1);
}

// Drops what create-site made on the test cluster.
void dropPostgreSqlSite(TestDatabases &databases)
{
    SqlConnection postgres;
    postgres.SetConnectString(databases.serverString(QStringLiteral("postgres")));
    for (const DatabaseDef &def : suiteDatabases())
        postgres.ExecSQL(
            QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(def.name.toLower()));
    postgres.ExecSQL(QStringLiteral("DROP ROLE IF EXISTS movelog_link"));
}

QStringList createPostgreSqlSite(
    const QString &folder, const QString &server, const QString &standby = {})
{
    QStringList arguments { QStringLiteral("create-site"), folder, QStringLiteral("--provider"),
        QStringLiteral("postgresql"), QStringLiteral("--server"), server,
        QStringLiteral("--admin-user"), QStringLiteral("movelog") };
    if (!standby.isEmpty())
        arguments << QStringLiteral("--standby") << standby;
    return arguments;
}

} // namespace

class tst_MovelogAdmin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("help") << QStringList { QStringLiteral("--help") } << 0 << "";
        QTest::newRow("stdin password runs out")
            << QStringLiteral("seed-demo /tmp/x --officer-password -").split(u' ') << 2
            << "--officer-password - found no password on standard input";
        QTest::newRow("no command") << QStringList() << 2 << "no command given";
        QTest::newRow("unknown command")
            << QStringList { QStringLiteral("frob") } << 2 << "unknown command 'frob'";
        QTest::newRow("missing folder")
            << QStringList { QStringLiteral("create-site") } << 2 << "missing arguments";
        QTest::newRow("unknown option") << QStringLiteral("create-site /tmp/x --colour").split(u' ')
                                        << 2 << "unknown option --colour";
        QTest::newRow("option without value")
            << QStringLiteral("user add /tmp/x NAME --perno").split(u' ') << 2
            << "option --perno needs a value";
        QTest::newRow("extra argument") << QStringLiteral("user list /tmp/x more").split(u' ') << 2
                                        << "unexpected argument 'more'";
        QTest::newRow("unknown user command")
            << QStringLiteral("user frob").split(u' ') << 2 << "unknown user sub-command 'frob'";
        QTest::newRow("no site there") << QStringLiteral("user list /nonexistent/site").split(u' ')
                                       << 1 << "No site in /nonexistent/site";
        QTest::newRow("PostgreSQL without a server")
            << QStringLiteral("create-site /tmp/x --provider postgresql").split(u' ') << 2
            << "--provider postgresql needs --server";
        QTest::newRow("admin password on the command line")
            << QStringLiteral("create-site /tmp/x --provider postgresql --server db1 "
                              "--admin-password s3cret")
                   .split(u' ')
            << 2 << "--admin-password takes only \"-\"";
        QTest::newRow("unknown provider")
            << QStringLiteral("create-site /tmp/x --provider oracle").split(u' ') << 2
            << "--provider is embedded or postgresql";
        QTest::newRow("server without the provider")
            << QStringLiteral("create-site /tmp/x --server db1").split(u' ') << 2
            << "--server, --standby and --owner need --provider postgresql";
        QTest::newRow("standby without the provider")
            << QStringLiteral("create-site /tmp/x --standby db2").split(u' ') << 2
            << "--server, --standby and --owner need --provider postgresql";
        QTest::newRow("empty standby") << QStringList { QStringLiteral("create-site"),
            QStringLiteral("/tmp/x"), QStringLiteral("--provider"), QStringLiteral("postgresql"),
            QStringLiteral("--server"), QStringLiteral("db1"), QStringLiteral("--standby"),
            QString() } << 2 << "--standby needs a server";
        QTest::newRow("PostgreSQL server unreachable")
            << QStringLiteral("create-site /tmp/movelog-no-site --provider postgresql "
                              "--server 127.0.0.1:1")
                   .split(u' ')
            << 1 << "Cannot connect to database postgres on the PostgreSQL server 127.0.0.1:1";
    }

    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Result result = admin(arguments);
        QCOMPARE(result.exitCode, exitCode);
        if (exitCode == 2 || exitCode == 0)
            QVERIFY((exitCode == 0 ? result.out : result.err)
                        .contains(QStringLiteral("usage: movelog-admin")));
        // The help warns that passwords on the command line are visible.
        if (exitCode == 0)
            QVERIFY(result.out.contains(QStringLiteral("(in the process list)")));
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }

    void createAndSeedDemoSite()
    {
        QTemporaryDir dir;
        const SiteLayout layout(dir.path());
        QCOMPARE(admin({ QStringLiteral("create-site"), dir.path() }).exitCode, 0);
        QVERIFY(QFileInfo(layout.programFolder).isDir());
        QVERIFY(QFileInfo(lockFolderPath(layout.dataFolder)).isDir());
        QCOMPARE(QFile::exists(layout.jailConfigIni), true);
        // The program joins the help file's name directly onto the help path.
        const QString helpPath
            = SiteIni::value(layout.orvikIni, QStringLiteral("Paths"), QStringLiteral("HelpPath"));
        QVERIFY(QFileInfo(helpPath + QStringLiteral("Wardex_Movelog.chm")).size() > 0);

        // Passwords from standard input, one line each in the documented order.
        const Result seeded = admin(
            { QStringLiteral("seed-demo"), dir.path(), QStringLiteral("--supervisor-password"),
                QStringLiteral("-"), QStringLiteral("--officer-password"), QStringLiteral("-"),
                QStringLiteral("--windows-user"), QStringLiteral("station7") },
            "DEMOPASS1\nSUPERPASS2\n");
        QVERIFY2(seeded.exitCode == 0, qPrintable(seeded.err));
        QVERIFY(logsIn(layout.dataFolder, QStringLiteral("OFFICER"), QStringLiteral("DEMOPASS1")));
        QVERIFY(
            logsIn(layout.dataFolder, QStringLiteral("SUPERVISOR"), QStringLiteral("SUPERPASS2")));
        const QString clerkPassword = printedPassword(seeded.out, QStringLiteral("CLERK"));
        QCOMPARE(clerkPassword.size(), 12);
        QVERIFY(logsIn(layout.dataFolder, QStringLiteral("CLERK"), clerkPassword));
        QVERIFY(!logsIn(layout.dataFolder, QStringLiteral("SUPERVISOR"), clerkPassword));

        // Every program name opens its own database of the site.
        EmbeddedConnection cfg(databaseFilePath(layout.dataFolder, Db::Cfg));
        for (const ProgramDatabase &program : programDatabases()) {
            const QString connection = sql::scalar(cfg.db(),
                QStringLiteral("SELECT ConnString FROM ConnectLib WHERE ProgramID = ?"),
                { program.programId })
                                           .toString();
            QCOMPARE(connectionValue(connection, QStringLiteral("Provider")),
                QStringLiteral("Embedded"));
            checkDatabaseFile(
                databaseFilePath(connectionValue(connection, QStringLiteral("Data Source")),
                    connectionValue(connection, QStringLiteral("Initial Catalog"))),
                program.database);
        }
        QCOMPARE(sql::scalar(cfg.db(),
                     QStringLiteral("SELECT ORG_ABBREV FROM CFGAGNCY WHERE \"PRIMARY\" = 1"))
                     .toString(),
            QStringLiteral("HCSO"));
        QVERIFY(!QImage::fromData(
            sql::scalar(cfg.db(), QStringLiteral("SELECT AgencyLogo FROM CFGLOGO")).toByteArray(),
            "JPG")
                     .isNull());

        EmbeddedConnection jail(databaseFilePath(layout.dataFolder, Db::Jail));
        QSqlQuery bookings = sql::run(jail.db(), QStringLiteral("SELECT InmPicture FROM JailBook"));
        int count = 0;
        while (bookings.next()) {
            ++count;
            QVERIFY(!QImage::fromData(bookings.value(0).toByteArray(), "JPG").isNull());
        }
        QCOMPARE(count, 200);
        for (const char *flag : { "Juvenile", "EscapeRisk", "SuicideW", "HighProf" }) {
            QVERIFY2(sql::scalar(jail.db(),
                         QStringLiteral("SELECT count(*) FROM JailBook WHERE %1 = 1")
                             .arg(QLatin1String(flag)))
                         .toInt()
                    > 0,
                flag);
        }
        QCOMPARE(
            sql::scalar(jail.db(), QStringLiteral("SELECT count(*) FROM CFGMOVE")).toInt(), 12);
        // The movement table's rule: one active row per tracked booking, closed rows inactive.
        QVERIFY(
            sql::scalar(jail.db(), QStringLiteral("SELECT count(*) FROM Movelog WHERE Status = 3"))
                .toInt()
            > 0);
        QCOMPARE(
            sql::scalar(jail.db(),
                QStringLiteral("SELECT count(*) FROM Movelog WHERE Status = 3 AND Active <> 0"))
                .toInt(),
            0);
        QCOMPARE(
            sql::scalar(jail.db(),
                QStringLiteral("SELECT count(*) FROM (SELECT BookNo FROM Movelog GROUP BY BookNo "
                               "HAVING sum(Active) <> 1)"))
                .toInt(),
            0);

        const QString list
            = admin({ QStringLiteral("user"), QStringLiteral("list"), dir.path() }).out;
        QVERIFY(list.contains(QStringLiteral("account station7")));
        const QString officer = list.section(QStringLiteral("OFFICER"), 1)
                                    .section(QStringLiteral("SUPERVISOR"), 0, 0);
        QVERIFY(officer.contains(QStringLiteral("JAIL/TRACKING/RUN=FA")));
        const QString clerk
            = list.section(QStringLiteral("CLERK"), 1).section(QStringLiteral("OFFICER"), 0, 0);
        QVERIFY(!clerk.contains(QStringLiteral("=FA")));
        const QString supervisor = list.section(QStringLiteral("SUPERVISOR"), 1);
        QVERIFY(supervisor.contains(QStringLiteral("JAIL/ALL_APPS/VIEWJUV=FA")));
        QVERIFY(supervisor.contains(QStringLiteral("RMS/ALL_APPS/VIEWJUV=FA")));

        QFile ini(layout.orvikIni);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString iniText = QString::fromUtf8(ini.readAll());
        QVERIFY(iniText.contains(QStringLiteral("UseWindowsAuthentication=1")));
        QVERIFY(iniText.contains(
            QStringLiteral("ConnStr=") + embeddedConnectionString(layout.dataFolder, Db::Cfg)));

        const Result again = admin({ QStringLiteral("seed-demo"), dir.path() });
        QCOMPARE(again.exitCode, 1);
        QVERIFY(again.err.contains(QStringLiteral("already holds data")));
    }

    // Password hashes and connection strings live in the site's files: no
    // one outside the site's account (or its group) may read any of them.
    void siteFilesAreClosedToOthers_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("the site's account only") << false;
        QTest::newRow("shared with a group") << true;
    }

    void siteFilesAreClosedToOthers()
    {
        QFETCH(bool, shared);
        QTemporaryDir dir;
        const QString root = QDir(dir.path()).filePath(QStringLiteral("site"));
        const struct group *own = ::getgrgid(::getegid());
        QVERIFY(own);
        QStringList arguments { QStringLiteral("create-site"), root };
        if (shared)
            arguments << QStringLiteral("--group") << QString::fromLocal8Bit(own->gr_name);
        const Result created = admin(arguments);
        QVERIFY2(created.exitCode == 0, qPrintable(created.err));
        QCOMPARE(admin({ QStringLiteral("user"), QStringLiteral("add"), root,
                           QStringLiteral("jdoe"), QStringLiteral("--perno"), QStringLiteral("5") })
                     .exitCode,
            0);
        // An open writer keeps the journal files there to be looked at.
        EmbeddedConnection empMast(databaseFilePath(SiteLayout(root).dataFolder, Db::EmpMast));
        sql::run(empMast.db(), QStringLiteral("UPDATE Users SET PwdChangeNow = 0"));

        QStringList paths { root };
        QDirIterator entries(root,
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (entries.hasNext())
            paths << entries.next();
        QVERIFY(paths.contains(
            databaseFilePath(SiteLayout(root).dataFolder, Db::EmpMast) + QStringLiteral("-wal")));
        QVERIFY(paths.contains(SiteLayout(root).orvikIni));
        for (const QString &path : std::as_const(paths)) {
            struct stat info { };
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            const mode_t mode = info.st_mode & 07777;
            // Folders, and the station starter that is run, add the execute bits;
            // shared folders hand their group on.
            mode_t expected = shared ? 0660 : 0600;
            if (S_ISDIR(info.st_mode) || path == SiteLayout(root).stationStarter)
                expected |= shared ? 0110 : 0100;
            if (S_ISDIR(info.st_mode) && shared)
                expected |= 02000;
            QVERIFY2(mode == expected,
                qPrintable(QStringLiteral("%1 has mode %2").arg(path).arg(mode, 0, 8)));
            if (shared)
                QCOMPARE(info.st_gid, own->gr_gid);
        }
    }

    void existingSiteNeedsForce()
    {
        QTemporaryDir dir;
        QCOMPARE(admin({ QStringLiteral("create-site"), dir.path() }).exitCode, 0);
        QCOMPARE(
            admin({ QStringLiteral("user"), QStringLiteral("add"), dir.path(),
                      QStringLiteral("keeper"), QStringLiteral("--perno"), QStringLiteral("77"),
                      QStringLiteral("--password"), QStringLiteral("KEEPER123") })
                .exitCode,
            0);
        const Result refused = admin({ QStringLiteral("create-site"), dir.path() });
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.err.contains(QStringLiteral("--force")));
        QCOMPARE(admin({ QStringLiteral("create-site"), dir.path(), QStringLiteral("--force") })
                     .exitCode,
            0);
        QVERIFY(logsIn(SiteLayout(dir.path()).dataFolder, QStringLiteral("KEEPER"),
            QStringLiteral("KEEPER123")));
    }

    void foreignDatabaseFileIsNamedAndKept()
    {
        QTemporaryDir dir;
        const SiteLayout layout(dir.path());
        QVERIFY(QDir().mkpath(layout.dataFolder));
        const QString jail = databaseFilePath(layout.dataFolder, Db::Jail);
        QFile file(jail);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a database\n");
        file.close();

        const Result result
            = admin({ QStringLiteral("create-site"), dir.path(), QStringLiteral("--force") });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(jail), qPrintable(result.err));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not a database\n"));
        QVERIFY(!QFile::exists(layout.orvikIni));
    }

    // A site of an earlier release is what upgrade-site is for: opening it
    // must not demand the schema the upgrade is about to make.
    void upgradesASiteOfAnEarlierRelease()
    {
        QTemporaryDir dir;
        QCOMPARE(admin({ QStringLiteral("create-site"), dir.path() }).exitCode, 0);
        const QString jail = databaseFilePath(SiteLayout(dir.path()).dataFolder, Db::Jail);
        {
            EmbeddedConnection connection(jail);
            sql::run(connection.db(), QStringLiteral("DROP INDEX IX_JailBook_LName_FName"));
            sql::run(connection.db(), QStringLiteral("UPDATE SchemaVersion SET Version = 2"));
        }
        QCOMPARE(admin({ QStringLiteral("user"), QStringLiteral("list"), dir.path() }).exitCode, 1);

        const Result result = admin({ QStringLiteral("upgrade-site"), dir.path() });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        EmbeddedConnection connection(jail, EmbeddedConnection::Mode::ReadOnly);
        QCOMPARE(sql::scalar(connection.db(), QStringLiteral("SELECT Version FROM SchemaVersion"))
                     .toInt(),
            SchemaVersion);
        QCOMPARE(admin({ QStringLiteral("user"), QStringLiteral("list"), dir.path() }).exitCode, 0);
    }

    void userCommands()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        const QString data = SiteLayout(site).dataFolder;
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        auto user = [&](const QString &arguments) {
            return admin(QStringList { QStringLiteral("user") } + arguments.arg(site).split(u' '));
        };

        const Result weak = user(QStringLiteral("add %1 jdoe --perno 501 --password SHORT1"));
        QCOMPARE(weak.exitCode, 1);
        QVERIFY(weak.err.contains(QStringLiteral(
            "Password refused for JDOE: The password must be at least 8 characters long.")));

        const Result added = user(QStringLiteral("add %1 jdoe --perno 501 --first Jo --last Doe"));
        QCOMPARE(added.exitCode, 0);
        const QString generated = printedPassword(added.out, QStringLiteral("JDOE"));
        QVERIFY(logsIn(data, QStringLiteral("JDOE"), generated));
        QCOMPARE(user(QStringLiteral("add %1 JDOE --perno 502 --password GOODPASS9")).exitCode, 1);

        QCOMPARE(user(QStringLiteral("passwd %1 jdoe --password NEWPASS42 --no-change-at-login"))
                     .exitCode,
            0);
        QVERIFY(logsIn(data, QStringLiteral("JDOE"), QStringLiteral("NEWPASS42")));
        QVERIFY(!logsIn(data, QStringLiteral("JDOE"), generated));
        QCOMPARE(user(QStringLiteral("passwd %1 nobody --password NEWPASS42")).exitCode, 1);
        QCOMPARE(
            admin({ QStringLiteral("user"), QStringLiteral("passwd"), site, QStringLiteral("jdoe"),
                      QStringLiteral("--password"), QStringLiteral("-") },
                "FROMSTDIN7\n")
                .exitCode,
            0);
        QVERIFY(logsIn(data, QStringLiteral("JDOE"), QStringLiteral("FROMSTDIN7")));

        QCOMPARE(user(QStringLiteral("grant %1 jdoe jail tracking run")).exitCode, 0);
        QCOMPARE(user(QStringLiteral("grant %1 jdoe RMS ALL_APPS VIEWJUV RO")).exitCode, 0);
        QCOMPARE(user(QStringLiteral("grant %1 jdoe RMS ALL_APPS VIEWJUV FA")).exitCode, 0);
        QString list = user(QStringLiteral("list %1")).out;
        QVERIFY(list.contains(QStringLiteral("JAIL/TRACKING/RUN=FA")));
        QVERIFY(list.contains(QStringLiteral("RMS/ALL_APPS/VIEWJUV=FA")));
        QVERIFY(!list.contains(QStringLiteral("=RO")));
        QVERIFY(list.contains(QStringLiteral("JO DOE")));

        QCOMPARE(user(QStringLiteral("revoke %1 jdoe JAIL TRACKING RUN")).exitCode, 0);
        const Result nothing = user(QStringLiteral("revoke %1 jdoe JAIL TRACKING RUN"));
        QCOMPARE(nothing.exitCode, 0);
        QVERIFY(nothing.out.contains(QStringLiteral("nothing to revoke")));
        list = user(QStringLiteral("list %1")).out;
        QVERIFY(!list.contains(QStringLiteral("JAIL/TRACKING/RUN")));
        QCOMPARE(user(QStringLiteral("grant %1 nobody JAIL TRACKING RUN")).exitCode, 1);

        QCOMPARE(user(QStringLiteral("windows %1 jdoe station9")).exitCode, 0);
        QVERIFY(user(QStringLiteral("list %1"))
                    .out.contains(QStringLiteral("account station9 (logs in without password)")));
        QCOMPARE(SiteIni::value(QDir(site).filePath(QStringLiteral("Orvik.Cfg/Orvik.ini")),
                     QStringLiteral("UserAccess"), QStringLiteral("UseWindowsAuthentication")),
            QStringLiteral("1"));
        QCOMPARE(admin({ QStringLiteral("user"), QStringLiteral("windows"), site,
                           QStringLiteral("jdoe"), QString() })
                     .exitCode,
            0);
        QVERIFY(!user(QStringLiteral("list %1")).out.contains(QStringLiteral("station9")));
        QCOMPARE(user(QStringLiteral("windows %1 nobody station9")).exitCode, 1);

        // Every change above left its audit row: nothing was written unaudited.
        const Result verified = admin({ QStringLiteral("audit"), QStringLiteral("verify"), site });
        QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));
        QVERIFY(verified.out.contains(
            QStringLiteral("The audit trails verify and match the records.")));
    }

    // A site whose Orvik.ini holds a SQL Server string with a password:
    // nothing the tool prints shows it.
    void messagesNeverShowTheSecret_data()
    {
        QTest::addColumn<QString>("connStr");
        const QString server = QStringLiteral(
            "Provider=SQLOLEDB.1;Data Source=db01;Initial Catalog=CFG;User ID=sa;");
        QTest::newRow("password") << server + QStringLiteral("Password=s3cret");
        QTest::newRow("pwd in lower case") << server + QStringLiteral("pwd=s3cret");
        QTest::newRow("passwd") << server + QStringLiteral("Passwd=s3cret");
        QTest::newRow("quoted, holding ;") << server + QStringLiteral("Password=\"s3cret;x\"");
        QTest::newRow("unclosed quote") << server + QStringLiteral("Password='s3cret");
        QTest::newRow("jet database password") << QStringLiteral(
            "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=s3cret");
        QTest::newRow("a bare password") << QStringLiteral("s3cret");
    }

    void messagesNeverShowTheSecret()
    {
        QFETCH(QString, connStr);
        QTemporaryDir dir;
        const QString site = dir.path();
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        SiteIni::setValue(SiteLayout(site).orvikIni, QStringLiteral("DataProvider"),
            QStringLiteral("ConnStr"), connStr);
        const QList<QStringList> commands {
            { QStringLiteral("user"), QStringLiteral("list"), site },
            { QStringLiteral("user"), QStringLiteral("add"), site, QStringLiteral("jdoe"),
                QStringLiteral("--perno"), QStringLiteral("5") },
            { QStringLiteral("user"), QStringLiteral("passwd"), site, QStringLiteral("jdoe") },
            { QStringLiteral("user"), QStringLiteral("grant"), site, QStringLiteral("jdoe"),
                QStringLiteral("JAIL"), QStringLiteral("TRACKING"), QStringLiteral("RUN") },
            { QStringLiteral("upgrade-site"), site },
            { QStringLiteral("seed-demo"), site },
        };
        for (const QStringList &command : commands) {
            const Result result = admin(command);
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(!(result.out + result.err).contains(QStringLiteral("s3cret")),
                qPrintable(result.err));
        }
    }

    void createsPostgreSqlSite_data()
    {
        QTest::addColumn<bool>("primaryDown");
        QTest::newRow("one server") << false;
        // The cluster stands in for a promoted standby: the stations and the
        // links between the databases reach it past the primary that is gone.
        QTest::newRow("primary down, standby up") << true;
    }

    // On the test cluster only: the databases, roles, links and site rows a
    // PostgreSQL site gets, and a second run refused unless forced.
    void createsPostgreSqlSite()
    {
        QFETCH(bool, primaryDown);
        TestDatabases databases;
        if (!databases.postgreSql())
            QSKIP("runs on the PostgreSQL cluster only (tst_MovelogAdmin_postgresql)");
        if (!databases.skipReason().isEmpty())
            QSKIP(qPrintable(databases.skipReason()));
        const QString cluster = connectionValue(
            databases.serverString(QStringLiteral("postgres")), QStringLiteral("Data Source"));
        const QString server = primaryDown ? QStringLiteral("127.0.0.1:1,") + cluster : cluster;
        QTemporaryDir dir;
        const QStringList create = primaryDown
            ? createPostgreSqlSite(dir.path(), QStringLiteral("127.0.0.1:1"), cluster)
            : createPostgreSqlSite(dir.path(), cluster);
        const Result made = admin(create);
        const auto dropSite = qScopeGuard([&] { dropPostgreSqlSite(databases); });
        QCOMPARE(made.exitCode, 0);
        QVERIFY(made.err.isEmpty());

        const QString cfg = SiteIni::value(SiteLayout(dir.path()).orvikIni,
            QStringLiteral("DataProvider"), QStringLiteral("ConnStr"));
        QCOMPARE(cfg,
            QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=CFG;User ID=movelog")
                .arg(server));
        QVERIFY(!QDir(SiteLayout(dir.path()).dataFolder).exists());
        SqlConnection site;
        site.SetConnectString(cfg);
        SqlRows library = site.runStatement(
            QStringLiteral("SELECT count(*) FROM ConnectLib WHERE ConnString LIKE ?"),
            { QStringLiteral("Provider=PostgreSQL;%User ID=movelog") });
        QVERIFY(library.next());
        QCOMPARE(library.value(0).toInt(), int(programDatabases().size()));
        // EMPMAST reads the password rules over its link, as its own login.
        SqlConnection empMast;
        empMast.SetConnectString(
            QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=EMPMAST;"
                           "User ID=movelog")
                .arg(cluster));
        SqlRows rule = empMast.runStatement(
            QStringLiteral("SELECT fnqx_passwordpolicy('LockoutThreshold', 0), "
                           "(SELECT umoptions::text FROM pg_user_mappings "
                           "WHERE srvname = 'cfg_link')"),
            {});
        QVERIFY(rule.next());
        QCOMPARE(rule.value(0).toInt(), 5);
        QVERIFY2(rule.value(1).toString().contains(QStringLiteral("user=movelog_link")),
            qPrintable(rule.value(1).toString()));

        const Result again = admin(create);
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(
            again.err.contains(QStringLiteral("A site already exists")), qPrintable(again.err));
        const Result forced = admin(QStringList(create) << QStringLiteral("--force"));
        QCOMPARE(forced.exitCode, 0);
    }

    // seed-demo on a PostgreSQL site: its users log in through the server's
    // routine, the officer's account is mapped.
    void seedsDemoDataOnPostgreSql()
    {
        TestDatabases databases;
        if (!databases.postgreSql())
            QSKIP("runs on the PostgreSQL cluster only (tst_MovelogAdmin_postgresql)");
        if (!databases.skipReason().isEmpty())
            QSKIP(qPrintable(databases.skipReason()));
        const QString server = connectionValue(
            databases.serverString(QStringLiteral("postgres")), QStringLiteral("Data Source"));
        QTemporaryDir dir;
        const auto dropSite = qScopeGuard([&] { dropPostgreSqlSite(databases); });
        QCOMPARE(admin(createPostgreSqlSite(dir.path(), server)).exitCode, 0);
        const Result seeded
            = admin({ QStringLiteral("seed-demo"), dir.path(), QStringLiteral("--officer-password"),
                        QStringLiteral("-"), QStringLiteral("--bookings"), QStringLiteral("20") },
                "OFFICER1234\n");
        QVERIFY2(seeded.exitCode == 0, qPrintable(seeded.err));

        SqlConnection empMast;
        empMast.SetConnectString(
            QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=EMPMAST;"
                           "User ID=movelog")
                .arg(server));
        SqlRows login
            = empMast.runStatement(QStringLiteral("SELECT return_value FROM qxsp_login(?, ?)"),
                { QStringLiteral("officer"), QStringLiteral("OFFICER1234") });
        QVERIFY(login.next());
        QCOMPARE(login.value(0).toInt(), 1);
        const Result users = admin({ QStringLiteral("user"), QStringLiteral("list"), dir.path() });
        QVERIFY2(users.out.contains(QStringLiteral("JAIL/TRACKING/RUN=FA")), qPrintable(users.out));
    }

    void writesTheServerScripts_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("sqlServer");
        QTest::newRow("SQL Server") << QStringLiteral("write-sqlserver-scripts") << true;
        QTest::newRow("PostgreSQL") << QStringLiteral("write-postgresql-scripts") << false;
    }

    void writesTheServerScripts()
    {
        QFETCH(QString, command);
        QFETCH(bool, sqlServer);
        QTemporaryDir dir;
        QCOMPARE(admin({ command, dir.path() }).exitCode, 0);
        for (const DatabaseDef &def : suiteDatabases()) {
            QFile file(QDir(dir.path()).filePath(QStringLiteral("tables/%1.sql").arg(def.name)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(file.readAll()),
                sqlServer ? sqlServerTableScript(def) : postgreSqlTableScript(def));
        }
        QCOMPARE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("upgrade/AuditLog.sql"))),
            sqlServer);
    }
};

QTEST_GUILESS_MAIN(tst_MovelogAdmin)
#include "tst_MovelogAdmin.moc"
