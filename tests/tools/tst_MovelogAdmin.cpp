/*
 * Runs the movelog-admin tool as a child process and checks each of its commands end to end, from
 * argument errors to site creation, demo seeding, user rights, rules, reports, counts, audit
 * checks and script output. The admin helper starts the program, feeds it optional standard input,
 * and returns its exit code with both output streams. Most tests then open the site's databases
 * directly, through EmbeddedConnection, SiteAdmin or SqlConnection, to confirm what the tool
 * stored or refused to store. Each test builds its own site in a QTemporaryDir, so tests share no
 * state. The PostgreSQL tests skip unless TestDatabases reports that cluster, and they drop what
 * they made through a scope guard.
 */
#include "SiteAdmin.h"
#include "SiteIni.h"
#include "TestDatabases.h"

#include "audit/AuditTrail.h"
#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/clock/Clock.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "roll/CountStore.h"
#include "roll/RollReader.h"
#include "server/EmbeddedServer.h"
#include "server/EmbeddedSite.h"
#include "server/Schema.h"
#include "server/ServerSql.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
using namespace Qt::StringLiterals;

namespace {

// Outcome of one run of the tool. When the run does not finish in time, exitCode stays -1 and both
// texts stay empty, and no test expects -1.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool once and waits up to 120000 ms (two minutes), then decodes standard output and
// standard error as UTF-8. A timeout returns a default Result.
Result admin(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    // MOVELOG_ADMIN expands to a string literal naming the program to run.
    process.start(QStringLiteral(MOVELOG_ADMIN), arguments);
    // The input is written and the channel closed before waiting. A "-" password option therefore
    // reads the given lines and then meets end of input. With no input at all, it meets end of
    // input at once, which the "stdin password runs out" usage row relies on.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

// Returns the rest of the first ';'-separated item whose key matches, ignoring case and spaces
// around the key. The value is the text after the item's first '=' and is not trimmed. For
// "Provider=Embedded;Data Source=/x" and key "data source" it gives "/x". A missing key gives an
// empty string.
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
    // Declares the nine parameters of qxsp_Login in this order, all as in-out strings. The indexes
    // below depend on it: 0 is RETURN_VALUE, 1 UserName, 2 Password and 5 PrimaryLogin.
    for (const char *name : { "RETURN_VALUE", "UserName", "Password", "PasswordExpired",
             "ErrorMessage", "PrimaryLogin", "ModuleName", "ModuleVersion", "LoginSessionKey" })
        params << server::RoutineParameter { QString::fromLatin1(name), QMetaType::QString, 0,
            server::ParamDirection::InputOutput, QVariant() };
    params[1].value = user;
    params[2].value = password;
    // PrimaryLogin, index 5, is passed as true.
    params[5].value = true;
    callRoutine(empMast.db(), QStringLiteral("qxsp_Login"), params);
    // RETURN_VALUE is read back from index 0, and any non-zero value counts as a successful login.
    // A null or non-numeric value converts to 0, which counts as a failure.
    return params[0].value.toInt() != 0;
}

// Finds the line the tool prints for a generated password, "USER password: TOKEN" with leading
// spaces, and returns the token. MultilineOption lets ^ and $ match at each line of the whole
// output. The user name goes into the pattern unescaped. No match gives an empty string, which
// then fails the caller's login or length check.
QString printedPassword(const QString &output, const QString &user)
{
    const QRegularExpression line(QStringLiteral("^\\s*%1\\s+password: (\\S+)$").arg(user),
        QRegularExpression::MultilineOption);
    return line.match(output).captured(1);
}

// Drops what create-site made on the test cluster.
void dropPostgreSqlSite(TestDatabases &databases)
{
    // Connects to the cluster's postgres database, because PostgreSQL cannot drop a database from
    // a session connected to that same database.
    SqlConnection postgres;
    postgres.SetConnectString(databases.serverString(QStringLiteral("postgres")));
    // Each suite database name is quoted and lower-cased, since quoted identifiers are
    // case-sensitive in PostgreSQL. IF EXISTS lets cleanup run after a create-site that stopped
    // part way. WITH (FORCE) ends other sessions still attached.
    for (const DatabaseDef &def : suiteDatabases())
        postgres.ExecSQL(
            QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(def.name.toLower()));
    // The roles go after the databases, because PostgreSQL refuses to drop a role that still holds
    // privileges or owns objects in a database.
    postgres.ExecSQL(QStringLiteral("DROP ROLE IF EXISTS movelog_link"));
    postgres.ExecSQL(QStringLiteral("DROP ROLE IF EXISTS movelog_station"));
}

// Builds, without running it, the create-site argument list for a PostgreSQL site administered as
// the movelog role. --standby is appended only for a non-empty value, because the "empty standby"
// usage row shows that an empty value is refused.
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

// Each private slot is one test. A slot with a _data companion runs once per row that companion
// adds, and reads the row's columns with QFETCH.
class tst_MovelogAdmin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows of argument lists, each with the expected exit code and a fragment expected on standard
    // error. Exit 2 marks arguments that do not parse or do not fit together. Exit 1 marks a
    // failure met while carrying out a well-formed command. Exit 0 is the help.
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("help") << QStringList { QStringLiteral("--help") } << 0 << "";
        // No input is written for this row, so reading the officer password for "-" finds end of
        // input at once.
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
        // This row exits 1 rather than 2 because the arguments parse; the failure is finding no
        // site in the folder.
        QTest::newRow("no site there") << QStringLiteral("user list /nonexistent/site").split(u' ')
                                       << 1 << "No site in /nonexistent/site";
        QTest::newRow("PostgreSQL without a server")
            << QStringLiteral("create-site /tmp/x --provider postgresql").split(u' ') << 2
            << "--provider postgresql needs --server";
        // --admin-password takes only "-" (read from standard input). A literal value is a usage
        // error, in line with the help's warning about the process list that usage() checks.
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
        // This list is built by hand instead of split on spaces, so that the value after --standby
        // can be an empty string.
        QTest::newRow("empty standby") << QStringList { QStringLiteral("create-site"),
            QStringLiteral("/tmp/x"), QStringLiteral("--provider"), QStringLiteral("postgresql"),
            QStringLiteral("--server"), QStringLiteral("db1"), QStringLiteral("--standby"),
            QString() } << 2 << "--standby needs a server";
        QTest::newRow("unknown report")
            << QStringLiteral("report census /tmp/x --user A --from 2026-01-01 --to 2026-01-31")
                   .split(u' ')
            << 2 << "There is no report named 'census'";
        // 2026-02-30 has the YYYY-MM-DD shape but is still refused, so the check is against real
        // calendar dates.
        QTest::newRow("report date not a date")
            << QStringLiteral("report locations /tmp/x --user A --from 2026-02-30 --to 2026-03-31")
                   .split(u' ')
            << 2 << "--from needs a date as YYYY-MM-DD, not '2026-02-30'";
        QTest::newRow("report without a user")
            << QStringLiteral("report locations /tmp/x --from 2026-01-01 --to 2026-01-31")
                   .split(u' ')
            << 2 << "report needs --user NAME";
        QTest::newRow("booking report without a booking")
            << QStringLiteral("report booking /tmp/x --user A --from 2026-01-01 --to 2026-01-31")
                   .split(u' ')
            << 2 << "report booking needs --booking BOOKNO";
        QTest::newRow("report to two files")
            << QStringLiteral("report movement /tmp/x --user A --from 2026-01-01 --to 2026-01-31 "
                              "--csv a.csv --pdf a.pdf")
                   .split(u' ')
            << 2 << "give --csv or --pdf, not both";
        // Nothing is expected to listen on port 1 of the loopback address. create-site therefore
        // fails while connecting (exit 1), and the message names both the database and the server.
        QTest::newRow("PostgreSQL server unreachable")
            << QStringLiteral("create-site /tmp/movelog-no-site --provider postgresql "
                              "--server 127.0.0.1:1")
                   .split(u' ')
            << 1
            << "Cannot connect to database postgres on the PostgreSQL server "
               "127.0.0.1:1";
    }

    // Usage errors print the usage line on standard error, and help prints it on standard output.
    // The row's message is then searched for on standard error. The help row's empty message
    // matches any text, since QString::contains of an empty string is true.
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

    // Creates an embedded site and seeds it with passwords read from standard input. It then
    // checks the files, the per-program connection strings, the demo rows and movement rules, the
    // rights that user list shows, and the ini text. Finally it checks that a second seed is
    // refused.
    void createAndSeedDemoSite()
    {
        QTemporaryDir dir;
        // The layout's paths are taken before create-site runs and checked after it.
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
        // The first input line went to OFFICER and the second to SUPERVISOR, although
        // --supervisor-password came first on the command line. The lines are read in a fixed
        // order, not in argument order.
        QVERIFY(logsIn(layout.dataFolder, QStringLiteral("OFFICER"), QStringLiteral("DEMOPASS1")));
        QVERIFY(
            logsIn(layout.dataFolder, QStringLiteral("SUPERVISOR"), QStringLiteral("SUPERPASS2")));
        // CLERK was given no password option, so the tool generated a 12-character password and
        // printed it. It opens CLERK's account only, not SUPERVISOR's.
        const QString clerkPassword = printedPassword(seeded.out, QStringLiteral("CLERK"));
        QCOMPARE(clerkPassword.size(), 12);
        QVERIFY(logsIn(layout.dataFolder, QStringLiteral("CLERK"), clerkPassword));
        QVERIFY(!logsIn(layout.dataFolder, QStringLiteral("SUPERVISOR"), clerkPassword));

        // Every program name opens its own database of the site.
        EmbeddedConnection cfg(databaseFilePath(layout.dataFolder, Db::Cfg));
        // Each program's ConnString in the CFG database's ConnectLib must name the Embedded
        // provider. The file found through its Data Source folder and Initial Catalog is then
        // checked against program.database by checkDatabaseFile.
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
        // The agency row flagged PRIMARY must carry HCSO. PRIMARY is quoted because it is a
        // reserved word in SQL.
        QCOMPARE(sql::scalar(cfg.db(),
                     QStringLiteral("SELECT ORG_ABBREV FROM CFGAGNCY WHERE \"PRIMARY\" = 1"))
                     .toString(),
            QStringLiteral("HCSO"));
        // The stored logo must decode as a JPEG image; a null QImage means the bytes did not
        // decode.
        QVERIFY(!QImage::fromData(
            sql::scalar(cfg.db(), QStringLiteral("SELECT AgencyLogo FROM CFGLOGO")).toByteArray(),
            "JPG")
                     .isNull());

        EmbeddedConnection jail(databaseFilePath(layout.dataFolder, Db::Jail));
        // Every booking picture must decode as JPEG. The count of 200 also proves that the loop
        // saw rows at all, since an empty table would pass the loop untested.
        QSqlQuery bookings = sql::run(jail.db(), QStringLiteral("SELECT InmPicture FROM JailBook"));
        int count = 0;
        while (bookings.next()) {
            ++count;
            QVERIFY(!QImage::fromData(bookings.value(0).toByteArray(), "JPG").isNull());
        }
        QCOMPARE(count, 200);
        // Each of the four flag columns must be set on at least one demo booking. The flag's name
        // is the failure message.
        for (const char *flag : { "Juvenile", "EscapeRisk", "SuicideW", "HighProf" }) {
            QVERIFY2(sql::scalar(jail.db(),
                         QStringLiteral("SELECT count(*) FROM JailBook WHERE %1 = 1")
                             .arg(QLatin1String(flag)))
                         .toInt()
                    > 0,
                flag);
        }
        // The demo's movement list in CFGMOVE holds exactly 13 entries.
        QCOMPARE(
            sql::scalar(jail.db(), QStringLiteral("SELECT count(*) FROM CFGMOVE")).toInt(), 13);
        // The movement table's rule: one active row per tracked booking, closed
        // rows inactive.
        QVERIFY(
            sql::scalar(jail.db(), QStringLiteral("SELECT count(*) FROM Movelog WHERE Status = 3"))
                .toInt()
            > 0);
        // No row with Status 3 may still be active.
        QCOMPARE(sql::scalar(jail.db(),
                     QStringLiteral("SELECT count(*) FROM Movelog WHERE "
                                    "Status = 3 AND Active <> 0"))
                     .toInt(),
            0);
        // Any booking whose Active values do not sum to exactly 1 is counted. A booking with two
        // active rows (1 + 1 = 2) or with none (0) makes the count non-zero.
        QCOMPARE(sql::scalar(jail.db(),
                     QStringLiteral("SELECT count(*) FROM (SELECT BookNo "
                                    "FROM Movelog GROUP BY BookNo "
                                    "HAVING sum(Active) <> 1)"))
                     .toInt(),
            0);

        // The user list output is cut into per-user blocks at the next user's name. OFFICER's
        // block ends at SUPERVISOR, CLERK's ends at OFFICER, and SUPERVISOR's runs to the end, so
        // these checks depend on the listing order CLERK, OFFICER, SUPERVISOR.
        const QString list
            = admin({ QStringLiteral("user"), QStringLiteral("list"), dir.path() }).out;
        // station7, given by --windows-user, is listed as an account.
        QVERIFY(list.contains(QStringLiteral("account station7")));
        const QString officer = list.section(QStringLiteral("OFFICER"), 1)
                                    .section(QStringLiteral("SUPERVISOR"), 0, 0);
        QVERIFY(officer.contains(QStringLiteral("JAIL/TRACKING/RUN=FA")));
        const QString clerk
            = list.section(QStringLiteral("CLERK"), 1).section(QStringLiteral("OFFICER"), 0, 0);
        // CLERK holds no right at level FA.
        QVERIFY(!clerk.contains(QStringLiteral("=FA")));
        const QString supervisor = list.section(QStringLiteral("SUPERVISOR"), 1);
        QVERIFY(supervisor.contains(QStringLiteral("JAIL/ALL_APPS/VIEWJUV=FA")));
        QVERIFY(supervisor.contains(QStringLiteral("RMS/ALL_APPS/VIEWJUV=FA")));

        // The ini must turn on UseWindowsAuthentication and carry, as ConnStr, the embedded
        // connection string of the CFG database.
        QFile ini(layout.orvikIni);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString iniText = QString::fromUtf8(ini.readAll());
        QVERIFY(iniText.contains(QStringLiteral("UseWindowsAuthentication=1")));
        QVERIFY(iniText.contains(
            QStringLiteral("ConnStr=") + embeddedConnectionString(layout.dataFolder, Db::Cfg)));

        // seed-demo refuses a site that already holds data and exits 1.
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

    // Creates a site, optionally passing --group with this process's effective group, adds a user,
    // and keeps EmpMast open with a write. It then walks every entry under the site root and
    // checks its permission bits, and its group when shared.
    void siteFilesAreClosedToOthers()
    {
        QFETCH(bool, shared);
        QTemporaryDir dir;
        const QString root = QDir(dir.path()).filePath(QStringLiteral("site"));
        // The group entry of the effective group id. Its name goes to --group, and its gid is
        // compared with every entry's group when shared.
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
        // The write leaves the database's -wal journal beside it while the connection is open, so
        // the walk below must meet that file too.
        sql::run(empMast.db(), QStringLiteral("UPDATE Users SET PwdChangeNow = 0"));

        QStringList paths { root };
        // AllEntries with Hidden and System, minus . and .., recursing into subfolders, catches
        // journal files and hidden files as well. The root is added by hand because the iterator
        // does not list its own starting folder.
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
            // The 07777 mask keeps the permission bits with setuid, setgid and sticky, and drops
            // the file-type bits of st_mode.
            const mode_t mode = info.st_mode & 07777;
            // Folders, and the station starter that is run, add the execute bits;
            // shared folders hand their group on.
            mode_t expected = shared ? 0660 : 0600;
            if (S_ISDIR(info.st_mode) || path == SiteLayout(root).stationStarter)
                expected |= shared ? 0110 : 0100;
            // The resulting modes are as follows. Private: files 0600, and folders and the starter
            // 0700. Shared: files 0660, the starter 0770, and folders 0770 | 02000 = 02770. On a
            // folder, setgid makes new entries take the folder's group.
            if (S_ISDIR(info.st_mode) && shared)
                expected |= 02000;
            // The mode is printed in octal so a failure reads like 644.
            QVERIFY2(mode == expected,
                qPrintable(QStringLiteral("%1 has mode %2").arg(path).arg(mode, 0, 8)));
            if (shared)
                QCOMPARE(info.st_gid, own->gr_gid);
        }
    }

    // A second create-site on the same folder is refused with a hint naming --force. With --force
    // it succeeds, and the user added in between still logs in afterwards.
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
        // The user was added as keeper and logs in as KEEPER: names are stored in upper case, as
        // JDOE in userCommands shows too.
        QVERIFY(logsIn(SiteLayout(dir.path()).dataFolder, QStringLiteral("KEEPER"),
            QStringLiteral("KEEPER123")));
    }

    // A file that is not a database sits where the Jail database belongs. Even with --force,
    // create-site must exit 1, name that file on standard error, leave its bytes unchanged and
    // write no ini.
    void foreignDatabaseFileIsNamedAndKept()
    {
        QTemporaryDir dir;
        const SiteLayout layout(dir.path());
        // Only the data folder and the foreign file exist before create-site runs.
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
            // Dropping one index and setting Version to 2 makes the Jail database look like an
            // older schema.
            sql::run(connection.db(), QStringLiteral("DROP INDEX IX_JailBook_LName_FName"));
            sql::run(connection.db(), QStringLiteral("UPDATE SchemaVersion SET Version = 2"));
        }
        const QString userAccess
            = databaseFilePath(SiteLayout(dir.path()).dataFolder, Db::UserAccess);
        // An earlier release did not know the reports' access section.
        sql::run(EmbeddedConnection(userAccess).db(), u"DELETE FROM UAMODULES"_s);
        // user list refuses the outdated site with exit 1 until upgrade-site has run.
        QCOMPARE(admin({ QStringLiteral("user"), QStringLiteral("list"), dir.path() }).exitCode, 1);

        const Result result = admin({ QStringLiteral("upgrade-site"), dir.path() });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // Opened read-only after the upgrade, the Jail Version must equal the SchemaVersion
        // constant.
        EmbeddedConnection connection(jail, EmbeddedConnection::Mode::ReadOnly);
        QCOMPARE(sql::scalar(connection.db(), QStringLiteral("SELECT Version FROM SchemaVersion"))
                     .toInt(),
            SchemaVersion);
        QCOMPARE(admin({ QStringLiteral("user"), QStringLiteral("list"), dir.path() }).exitCode, 0);
        // The upgrade restored the deleted REPORTS row of UAMODULES with its section description.
        QCOMPARE(sql::scalar(EmbeddedConnection(userAccess).db(),
                     u"SELECT SECTIONDESC FROM UAMODULES WHERE SUITE = 'JAIL' AND MODULE = "
                     "'TRACKING' AND SECTION = 'REPORTS' AND LEVEL = 'FA'"_s)
                     .toString(),
            u"Reports and their exports"_s);
    }

    // Runs user add, passwd, grant, revoke, windows and list in sequence on one site, each step
    // working on what the previous ones left. It ends by verifying the audit trails.
    void userCommands()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        const QString data = SiteLayout(site).dataFolder;
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        // Fills %1 with the site path and splits on spaces, so no argument in these strings may
        // contain a space. Calls that need an empty argument or standard input use admin directly.
        auto user = [&](const QString &arguments) {
            return admin(QStringList { QStringLiteral("user") } + arguments.arg(site).split(u' '));
        };

        // SHORT1 has six characters, under the eight the password rule demands. The refusal names
        // the user as JDOE.
        const Result weak = user(QStringLiteral("add %1 jdoe --perno 501 --password SHORT1"));
        QCOMPARE(weak.exitCode, 1);
        QVERIFY(
            weak.err.contains(QStringLiteral("Password refused for JDOE: The password must be at "
                                             "least 8 characters long.")));

        // No --password is given, so one is generated and printed.
        const Result added = user(QStringLiteral("add %1 jdoe --perno 501 --first Jo --last Doe"));
        QCOMPARE(added.exitCode, 0);
        const QString generated = printedPassword(added.out, QStringLiteral("JDOE"));
        QVERIFY(logsIn(data, QStringLiteral("JDOE"), generated));
        // Adding JDOE again under another person number fails, because jdoe and JDOE are the same
        // user.
        QCOMPARE(user(QStringLiteral("add %1 JDOE --perno 502 --password GOODPASS9")).exitCode, 1);

        QCOMPARE(user(QStringLiteral("passwd %1 jdoe --password NEWPASS42 --no-change-at-login"))
                     .exitCode,
            0);
        // After passwd, only NEWPASS42 opens JDOE; the generated password no longer does.
        QVERIFY(logsIn(data, QStringLiteral("JDOE"), QStringLiteral("NEWPASS42")));
        QVERIFY(!logsIn(data, QStringLiteral("JDOE"), generated));
        QCOMPARE(user(QStringLiteral("passwd %1 nobody --password NEWPASS42")).exitCode, 1);
        // With --password "-", the password is read from standard input. The trailing newline is
        // not part of it, since FROMSTDIN7 alone logs in.
        QCOMPARE(
            admin({ QStringLiteral("user"), QStringLiteral("passwd"), site, QStringLiteral("jdoe"),
                      QStringLiteral("--password"), QStringLiteral("-") },
                "FROMSTDIN7\n")
                .exitCode,
            0);
        QVERIFY(logsIn(data, QStringLiteral("JDOE"), QStringLiteral("FROMSTDIN7")));

        // Lower-case suite, module and section are accepted. With no level given, the grant is FA,
        // as the list's JAIL/TRACKING/RUN=FA shows.
        QCOMPARE(user(QStringLiteral("grant %1 jdoe jail tracking run")).exitCode, 0);
        // RO and then FA on the same right leave one entry at FA: the list shows no =RO
        // afterwards.
        QCOMPARE(user(QStringLiteral("grant %1 jdoe RMS ALL_APPS VIEWJUV RO")).exitCode, 0);
        QCOMPARE(user(QStringLiteral("grant %1 jdoe RMS ALL_APPS VIEWJUV FA")).exitCode, 0);
        QString list = user(QStringLiteral("list %1")).out;
        QVERIFY(list.contains(QStringLiteral("JAIL/TRACKING/RUN=FA")));
        QVERIFY(list.contains(QStringLiteral("RMS/ALL_APPS/VIEWJUV=FA")));
        QVERIFY(!list.contains(QStringLiteral("=RO")));
        // The first and last names given as Jo and Doe are listed in upper case as JO DOE.
        QVERIFY(list.contains(QStringLiteral("JO DOE")));

        // Revoking the same right twice still exits 0, and the second run reports that there was
        // nothing to revoke.
        QCOMPARE(user(QStringLiteral("revoke %1 jdoe JAIL TRACKING RUN")).exitCode, 0);
        const Result nothing = user(QStringLiteral("revoke %1 jdoe JAIL TRACKING RUN"));
        QCOMPARE(nothing.exitCode, 0);
        QVERIFY(nothing.out.contains(QStringLiteral("nothing to revoke")));
        list = user(QStringLiteral("list %1")).out;
        QVERIFY(!list.contains(QStringLiteral("JAIL/TRACKING/RUN")));
        QCOMPARE(user(QStringLiteral("grant %1 nobody JAIL TRACKING RUN")).exitCode, 1);

        // windows maps account station9 to JDOE. The list then shows it logging in without a
        // password, and the site ini turns UseWindowsAuthentication on.
        QCOMPARE(user(QStringLiteral("windows %1 jdoe station9")).exitCode, 0);
        QVERIFY(user(QStringLiteral("list %1"))
                    .out.contains(QStringLiteral("account station9 (logs in without password)")));
        QCOMPARE(SiteIni::value(QDir(site).filePath(QStringLiteral("Orvik.Cfg/Orvik.ini")),
                     QStringLiteral("UserAccess"), QStringLiteral("UseWindowsAuthentication")),
            QStringLiteral("1"));
        // An empty account name, passed as its own argument because the space-splitting lambda
        // cannot make one, removes the mapping.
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

    // Each step on the site as the one before it left it: what is set,
    // refused (with the message and nothing stored) and cleared.
    void locationCommands()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        {
            // Three movement names and facility MAIN are inserted straight into the Jail database,
            // giving the steps below names to use. NewUniqueKey fills each row's UNIQUEKEY.
            EmbeddedConnection jail(databaseFilePath(SiteLayout(site).dataFolder, Db::Jail));
            for (const char *location : { "BLOCK B", "B POD 1", "MEDICAL" })
                sql::run(jail.db(),
                    QStringLiteral("INSERT INTO CFGMOVE (MOVEMENT, UNIQUEKEY) VALUES (?, ?)"),
                    { QString::fromLatin1(location), NewUniqueKey() });
            sql::run(jail.db(),
                QStringLiteral("INSERT INTO CFGFACI (FACILITYID, UNIQUEKEY) VALUES ('MAIN', ?)"),
                { NewUniqueKey() });
        }
        // One tool run and what it must produce: an exit code and a fragment searched for in the
        // stream that the exit code selects.
        struct Step {
            QStringList arguments;
            // Expected exit code. It is 1 when the arguments parse but the site's data refuses
            // them (unknown name, cycle, negative capacity, unknown kind). It is 2 when the
            // arguments themselves fail (transit 'soon', nothing to set).
            int exitCode;
            QString said; // in standard output, or in standard error on failure
        };
        // Puts the sub-command before the site path and the remaining arguments after it, so {set,
        // X, ...} becomes "location set <site> X ...".
        const auto location = [&](const QStringList &arguments) {
            return QStringList { QStringLiteral("location"), arguments.first(), site }
            + arguments.mid(1);
        };
        // The steps depend on their order. The cycle step needs B POD 1 already placed under BLOCK
        // B. The two list steps need the default transit of 7 set just before, so MEDICAL shows "7
        // (default)". Clearing B POD 1's parent with an empty value prints "parent none.". The
        // second clear of BLOCK B finds no rule. Lower-case "medical" is refused with a
        // suggestion, so names match exactly.
        const QList<Step> steps {
            { location({ u"set"_s, u"BLOCK B"_s, u"--kind"_s, u"HOUSING"_s, u"--capacity"_s,
                  u"96"_s, u"--facility"_s, u"MAIN"_s }),
                0,
                u"Rule of BLOCK B: kind housing, capacity 96, transit the site "
                u"default, facility "
                "MAIN, parent none."_s },
            { location(
                  { u"set"_s, u"B POD 1"_s, u"--parent"_s, u"BLOCK B"_s, u"--transit"_s, u"5"_s }),
                0,
                u"Rule of B POD 1: kind -, capacity -, transit 5 minutes, facility "
                u"any, parent "
                "BLOCK B."_s },
            { location({ u"set"_s, u"BLOCK B"_s, u"--parent"_s, u"B POD 1"_s }), 1,
                u"Parent 'B POD 1' of 'BLOCK B' would make a cycle: BLOCK B -> B POD "
                u"1 -> "
                "BLOCK B"_s },
            { location({ u"set"_s, u"GYM"_s, u"--kind"_s, u"activity"_s }), 1,
                u"Unknown location 'GYM': CFGMOVE has no such MOVEMENT"_s },
            { location({ u"set"_s, u"medical"_s, u"--kind"_s, u"medical"_s }), 1,
                u"(did you mean 'MEDICAL'?)"_s },
            { location({ u"set"_s, u"MEDICAL"_s, u"--facility"_s, u"WEST"_s }), 1,
                u"Unknown facility 'WEST': CFGFACI has no such FACILITYID"_s },
            { location({ u"set"_s, u"MEDICAL"_s, u"--capacity"_s, u"-2"_s }), 1,
                u"The capacity of 'MEDICAL' must not be negative (-2)"_s },
            { location({ u"set"_s, u"MEDICAL"_s, u"--transit"_s, u"soon"_s }), 2,
                u"--transit needs a whole number, not 'soon'"_s },
            { location({ u"set"_s, u"MEDICAL"_s, u"--kind"_s, u"prison"_s }), 1,
                u"Unknown kind 'prison'"_s },
            { location({ u"set"_s, u"MEDICAL"_s }), 2, u"location set needs at least one of"_s },
            { location({ u"default"_s, u"7"_s }), 0, u"Default transit: 7 minutes."_s },
            { location({ u"list"_s }), 0,
                u"B POD 1                        -         -         5                "
                u"        "
                "BLOCK B\n"_s },
            { location({ u"list"_s }), 0,
                u"MEDICAL                        -         -         7 (default)"_s },
            { location({ u"set"_s, u"B POD 1"_s, u"--parent"_s, QString() }), 0,
                u"parent none."_s },
            { location({ u"clear"_s, u"BLOCK B"_s }), 0, u"Removed the rule of BLOCK B."_s },
            { location({ u"clear"_s, u"BLOCK B"_s }), 0,
                u"BLOCK B had no rule; nothing to remove."_s },
        };
        for (const Step &step : steps) {
            const Result result = admin(step.arguments);
            const QString said = step.exitCode == 0 ? result.out : result.err;
            // On failure, the message shows the command line and both streams.
            QVERIFY2(result.exitCode == step.exitCode && said.contains(step.said),
                qPrintable(step.arguments.join(u' ') + u'\n' + result.out + result.err));
        }
        // Of the two rules set, only B POD 1's is left after BLOCK B's was cleared. The refused
        // steps added none.
        EmbeddedConnection jail(databaseFilePath(SiteLayout(site).dataFolder, Db::Jail));
        QCOMPARE(
            sql::scalar(jail.db(), QStringLiteral("SELECT count(*) FROM LocationRules")).toInt(),
            1);
        // Every change the tool made above must verify against the audit trails.
        const Result verified = admin({ QStringLiteral("audit"), QStringLiteral("verify"), site });
        QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));
    }

    void separateCommands()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        {
            // Four bookings go straight into JailBook, each with its own booking number as its
            // first name, so a listed line shows which booking it is about.
            EmbeddedConnection jail(databaseFilePath(SiteLayout(site).dataFolder, Db::Jail));
            // B3 is a later booking of B1's person; B4 a juvenile.
            for (const auto &[bookNo, kivid, juvenile] :
                { std::tuple(u"B1"_s, u"K1"_s, 0), std::tuple(u"B2"_s, u"K2"_s, 0),
                    std::tuple(u"B3"_s, u"K1"_s, 0), std::tuple(u"B4"_s, u"K4"_s, 1) })
                sql::run(jail.db(),
                    QStringLiteral("INSERT INTO JailBook (BookNo, KIVID, LName, FName, Juvenile, "
                                   "UNIQUEKEY) VALUES (?, ?, 'ROE', ?, ?, ?)"),
                    { bookNo, kivid, bookNo, juvenile, NewUniqueKey() });
        }
        struct Step {
            QStringList arguments;
            int exitCode;
            QString said; // in standard output, or in standard error on failure
            // When set, this fragment must not appear in the selected stream.
            QString notSaid = {};
        };
        // Same argument layout as in locationCommands: sub-command, site path, then the rest.
        const auto separate = [&](const QStringList &arguments) {
            return QStringList { QStringLiteral("separate"), arguments.first(), site }
            + arguments.mid(1);
        };
        // Pairs are checked by person, not only by booking number. B1/B2 blocks B2/B1, and it also
        // blocks B3/B2 because B3 shares KIVID K1 with B1. For the same reason, B1 with B3 is
        // refused as one person.
        const QList<Step> steps {
            { separate({ u"list"_s }), 0, u"No keep-separate pairs."_s },
            { separate({ u"add"_s, u"B1"_s, u"B2"_s, u"--reason"_s, u"Co-defendants"_s }), 0,
                u"B1 and B2 are kept separate (pair "_s },
            { separate({ u"add"_s, u"B2"_s, u"B1"_s, u"--reason"_s, u"Again"_s }), 1,
                u"B2 and B1 are already kept separate"_s },
            { separate({ u"add"_s, u"B3"_s, u"B2"_s, u"--reason"_s, u"Again"_s }), 1,
                u"B3 and B2 are already kept separate"_s },
            { separate({ u"add"_s, u"B1"_s, u"B3"_s, u"--reason"_s, u"Odd"_s }), 1,
                u"B1 and B3 are bookings of one person (KIVID K1)"_s },
            { separate({ u"add"_s, u"B1"_s, u"B1"_s, u"--reason"_s, u"Odd"_s }), 1,
                u"A booking cannot be kept separate from itself (B1)"_s },
            { separate({ u"add"_s, u"B1"_s, u"B9"_s, u"--reason"_s, u"Odd"_s }), 1,
                u"Booking 'B9' is not in JailBook"_s },
            { separate({ u"add"_s, u"B1"_s, u"B4"_s }), 2, u"separate add needs --reason"_s },
            { separate({ u"add"_s, u"B1"_s, u"B4"_s, u"--reason"_s, u"Threats"_s, u"--until"_s,
                  u"soon"_s }),
                2, u"--until needs a time as YYYY-MM-DD or \"YYYY-MM-DD HH:MM\", not 'soon'"_s },
            { separate({ u"add"_s, u"B1"_s, u"B4"_s, u"--reason"_s, u"Threats"_s, u"--since"_s,
                  u"2026-01-02 08:00"_s, u"--until"_s, u"2099-01-01"_s }),
                0, u"B1 and B4 are kept separate"_s },
            { separate({ u"list"_s }), 0,
                u"B1 ROE, B1                      [JUVENILE] [JUVENILE]           2026-01-02 "
                u"08:00  2099-01-01 00:00  Threats\n"_s,
                u"ROE, B4"_s },
            { separate({ u"remove"_s, u"B2"_s, u"B3"_s }), 0, u"Removed pair "_s },
            { separate({ u"remove"_s, u"B2"_s, u"B1"_s }), 0,
                u"B2 and B1 were not kept separate; nothing to remove."_s },
            { separate({ u"remove"_s, u"nokey"_s }), 1,
                u"No keep-separate pair has the key 'nokey'"_s },
            { separate({ u"frob"_s }), 2, u"separate needs list, add or remove"_s },
        };
        for (const Step &step : steps) {
            const Result result = admin(step.arguments);
            const QString said = step.exitCode == 0 ? result.out : result.err;
            // The juvenile B4 is listed as [JUVENILE], and its name "ROE, B4" must not appear.
            // Removing B2 B3 then removes the B1/B2 pair through B3's person, so the later remove
            // of B2 B1 finds nothing.
            QVERIFY2(result.exitCode == step.exitCode && said.contains(step.said)
                    && (step.notSaid.isEmpty() || !said.contains(step.notSaid)),
                qPrintable(step.arguments.join(u' ') + u'\n' + result.out + result.err));
        }
        // Each add and remove the tool carried out must verify against the audit trails.
        const Result verified = admin({ QStringLiteral("audit"), QStringLiteral("verify"), site });
        QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));
    }

    // Two pairs of adults the log places somewhere.
    void demoSiteKeepsTwoPairsApart()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        QCOMPARE(admin({ QStringLiteral("seed-demo"), site }).exitCode, 0);
        const Result list = admin({ QStringLiteral("separate"), QStringLiteral("list"), site });
        QCOMPARE(list.exitCode, 0);
        // Three lines: a header and exactly two pairs, each ending in its reason, with no juvenile
        // among them.
        const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(
            lines.at(1).endsWith(u"Co-defendants in one case: no contact"_s), qPrintable(list.out));
        QVERIFY2(lines.at(2).endsWith(u"Threats reported between them"_s), qPrintable(list.out));
        QVERIFY(!list.out.contains(u"[JUVENILE]"_s));
    }

    // Checks four demo location rules by the exact padded columns of location list: name, kind,
    // capacity, transit and facility.
    void demoSiteHasLocationRules()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        QCOMPARE(admin({ QStringLiteral("seed-demo"), site }).exitCode, 0);
        const Result list = admin({ QStringLiteral("location"), QStringLiteral("list"), site });
        // For MEDICAL, thirteen spaces and a newline follow the transit column. This proves the
        // facility and parent columns are empty rather than cut off by the search.
        for (const QString &line :
            { u"ANNEX DORM                     housing   40        10 (default)  ANNEX"_s,
                u"CELL BLOCK A                   housing   48        10 (default)  MAIN"_s,
                u"COURT                          court     -         45  "_s,
                // Serves both facilities: no facility, no parent.
                u"MEDICAL                        medical   12        10 (default)"_s
                    + QString(13, u' ') + u'\n' })
            QVERIFY2(list.out.contains(line), qPrintable(line + u'\n' + list.out));
    }

    // The demo site's roll: every facility's totals add up, and juveniles
    // are masked.
    void rollOfTheDemoSite()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        QCOMPARE(admin({ QStringLiteral("seed-demo"), site }).exitCode, 0);

        // The --json roll is an object whose facilities array holds, for each facility, its id,
        // totals, a balanced flag and the en-route list.
        const Result json = admin({ QStringLiteral("roll"), site, QStringLiteral("--json") });
        QCOMPARE(json.exitCode, 0);
        const QJsonArray facilities
            = QJsonDocument::fromJson(json.out.toUtf8()).object().value(u"facilities"_s).toArray();
        QStringList ids;
        int inCustody = 0;
        for (const QJsonValue &value : facilities) {
            const QJsonObject facility = value.toObject();
            ids << facility.value(u"facility"_s).toString();
            const QJsonObject totals = facility.value(u"totals"_s).toObject();
            const int custody = totals.value(u"inCustody"_s).toInt();
            QVERIFY(custody > 0);
            // Everyone in custody falls under exactly one of in, en route or unaccounted, so the
            // three add up to inCustody. For example, 30 in, 2 en route and 1 unaccounted make 33.
            QCOMPARE(totals.value(u"in"_s).toInt() + totals.value(u"enRoute"_s).toInt()
                    + totals.value(u"unaccounted"_s).toInt(),
                custody);
            QVERIFY(facility.value(u"balanced"_s).toBool());
            QVERIFY(!facility.value(u"enRoute"_s).toArray().isEmpty());
            inCustody += custody;
        }
        // The facilities come in the order ANNEX, then MAIN.
        QCOMPARE(ids, QStringList({ u"ANNEX"_s, u"MAIN"_s }));

        EmbeddedConnection jail(databaseFilePath(SiteLayout(site).dataFolder, Db::Jail));
        // Summed over the facilities, inCustody must equal the unreleased bookings, so no one is
        // counted twice or left out.
        QCOMPARE(sql::scalar(jail.db(),
                     QStringLiteral("SELECT count(*) FROM JailBook WHERE ReleaseDate IS NULL"))
                     .toInt(),
            inCustody);
        // No unreleased juvenile's booking number may appear in the JSON, while the mask must.
        // seen > 0 ensures the check covered at least one juvenile.
        QSqlQuery juveniles = sql::run(jail.db(),
            QStringLiteral("SELECT BookNo FROM JailBook WHERE Juvenile "
                           "= 1 AND ReleaseDate IS NULL"));
        int seen = 0;
        while (juveniles.next()) {
            ++seen;
            QVERIFY2(!json.out.contains(juveniles.value(0).toString()),
                qPrintable(juveniles.value(0).toString()));
        }
        QVERIFY(seen > 0);
        QVERIFY(json.out.contains(u"[JUVENILE]"_s));

        // The text roll filtered to ANNEX opens with the facility and its description, and leaves
        // out MAIN's locations.
        const Result text
            = admin({ QStringLiteral("roll"), site, QStringLiteral("--facility"), u"ANNEX"_s });
        QCOMPARE(text.exitCode, 0);
        QVERIFY2(text.out.startsWith(u"Roll of ANNEX (Minimum Security Annex) at "_s),
            qPrintable(text.out));
        QVERIFY(text.out.contains(u"the totals add up."_s));
        QVERIFY(text.out.contains(u"ANNEX DORM"_s));
        QVERIFY(!text.out.contains(u"CELL BLOCK A"_s));

        const Result unknown
            = admin({ QStringLiteral("roll"), site, QStringLiteral("--facility"), u"WEST"_s });
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY(unknown.err.contains(u"Unknown facility 'WEST'"_s));
    }

    // Reports as the site tool runs them: only for a user who may open them,
    // masked for that user's juvenile level, and every file it writes
    // recorded in the audit trail under that user.
    void reportCommands()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        QCOMPARE(admin({ u"create-site"_s, site }).exitCode, 0);
        const QString dataFolder = SiteLayout(site).dataFolder;
        {
            EmbeddedConnection access(databaseFilePath(dataFolder, Db::UserAccess));
            // create-site alone already installs the REPORTS access row at level FA.
            QCOMPARE(sql::scalar(access.db(),
                         u"SELECT count(*) FROM UAMODULES WHERE SUITE = 'JAIL' AND MODULE = "
                         "'TRACKING' AND SECTION = 'REPORTS' AND LEVEL = 'FA'"_s)
                         .toInt(),
                1);
        }
        QCOMPARE(admin({ u"seed-demo"_s, site }).exitCode, 0);
        const QDate today = QDate::currentDate();
        // The last seven days, today included: from today minus 6 days to today.
        const QStringList range { u"--from"_s, today.addDays(-6).toString(Qt::ISODate), u"--to"_s,
            today.toString(Qt::ISODate) };
        const auto report = [&](const QString &kind, const QString &user,
                                const QStringList &more = {}) {
            return admin(QStringList { u"report"_s, kind, site, u"--user"_s, user } + range + more);
        };

        // After seeding, OFFICER holds level XX on JAIL/TRACKING/REPORTS. The report is refused
        // with exit 1, and the message names that level.
        const Result refused = report(u"out-of-cell"_s, u"OFFICER"_s);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(u"User OFFICER may not open the reports: the level for "
                                      "JAIL/TRACKING/REPORTS is XX, not FA"_s),
            qPrintable(refused.err));

        QStringList juveniles;
        {
            EmbeddedConnection jail(databaseFilePath(dataFolder, Db::Jail));
            QSqlQuery query = sql::run(jail.db(),
                u"SELECT BookNo FROM JailBook WHERE Juvenile = 1 AND ReleaseDate IS NULL"_s);
            while (query.next())
                juveniles << query.value(0).toString();
        }
        QVERIFY(!juveniles.isEmpty());
        const auto anyOf = [](const QString &text, const QStringList &bookNos) {
            return std::any_of(bookNos.begin(), bookNos.end(),
                [&](const QString &bookNo) { return text.contains(bookNo); });
        };
        // SUPERVISOR sees juveniles unmasked: at least one juvenile booking number is printed, and
        // no mask.
        const Result supervisor = report(u"out-of-cell"_s, u"SUPERVISOR"_s);
        QCOMPARE(supervisor.exitCode, 0);
        QVERIFY2(supervisor.out.startsWith(u"Out-of-cell time\n  Facility: All facilities\n"_s),
            qPrintable(supervisor.out));
        QVERIFY(anyOf(supervisor.out, juveniles));
        QVERIFY(!supervisor.out.contains(u"[JUVENILE]"_s));

        // The officer, once let in, still may not see juveniles: not on
        // paper either.
        QCOMPARE(admin({ u"user"_s, u"grant"_s, site, u"OFFICER"_s, u"JAIL"_s, u"TRACKING"_s,
                           u"REPORTS"_s })
                     .exitCode,
            0);
        // The grant with no level gives FA and opens the reports. The lower-case "officer" given
        // to --user is taken as OFFICER.
        const QString csv = dir.filePath(u"out-of-cell.csv"_s);
        const Result exported = report(u"out-of-cell"_s, u"officer"_s, { u"--csv"_s, csv });
        QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        QVERIFY(written.startsWith(u"Book No,Last Name,First Name,Date,"_s));
        QVERIFY(written.contains(u"[JUVENILE]"_s));
        QVERIFY(!anyOf(written, juveniles));
        // The row count is the number of CRLF line ends minus the header. A header plus 25 rows
        // gives 26 line ends, so 25. The tool's message and the ReportExports row must both state
        // this number.
        const qsizetype rows = written.count(u"\r\n"_s) - 1;
        QVERIFY(exported.out.startsWith(QStringLiteral("Wrote %1 row(s) to ").arg(rows)));
        {
            EmbeddedConnection jail(databaseFilePath(dataFolder, Db::Jail));
            // Exactly one export row is recorded: OFFICER, officer number 1001, the report name,
            // format CSV, the row count and the absolute file path.
            QSqlQuery recorded = sql::run(jail.db(),
                u"SELECT LoginName, OfficerNo, Report, Format, RowCount, FileName FROM "
                "ReportExports"_s);
            QVERIFY(recorded.next());
            QCOMPARE(recorded.value(0).toString(), u"OFFICER"_s);
            QCOMPARE(recorded.value(1).toString(), u"1001"_s);
            QCOMPARE(recorded.value(2).toString(), u"out-of-cell"_s);
            QCOMPARE(recorded.value(3).toString(), u"CSV"_s);
            QCOMPARE(recorded.value(4).toLongLong(), rows);
            QCOMPARE(recorded.value(5).toString(), QFileInfo(csv).absoluteFilePath());
            QVERIFY(!recorded.next());
        }
        // The export's audit rows must verify.
        const Result verified = admin({ u"audit"_s, u"verify"_s, site });
        QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));

        // SUPERVISOR's report on one juvenile's booking names that booking in its header.
        const Result booking
            = report(u"booking"_s, u"SUPERVISOR"_s, { u"--booking"_s, juveniles.first() });
        QCOMPARE(booking.exitCode, 0);
        QVERIFY2(booking.out.startsWith(u"Stays of one booking\n  Booking: "_s + juveniles.first()),
            qPrintable(booking.out));

        const Result unknown
            = report(u"locations"_s, u"SUPERVISOR"_s, { u"--facility"_s, u"WEST"_s });
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY2(unknown.err.contains(u"Unknown facility 'WEST'"_s), qPrintable(unknown.err));

        // Names reach the terminal escaped, like every value the tool prints.
        sql::run(EmbeddedConnection(databaseFilePath(dataFolder, Db::Jail)).db(),
            u"UPDATE JailBook SET FName = FName || char(27) || '[2J'"_s);
        // Every first name now ends with ESC [2J, the terminal's clear-screen sequence. The report
        // must print ESC as the four characters \x1b and never as the raw byte.
        const Result escaped = report(u"out-of-cell"_s, u"SUPERVISOR"_s);
        QCOMPARE(escaped.exitCode, 0);
        QVERIFY2(escaped.out.contains(u"\\x1b[2J"_s), qPrintable(escaped.out));
        QVERIFY(!escaped.out.contains(QChar(0x1b)));
    }

    // Counts recorded by a station, as the site tool lists and shows them:
    // the latest first, by key or its beginning, juveniles masked.
    void countCommands()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        QCOMPARE(admin({ QStringLiteral("seed-demo"), site }).exitCode, 0);
        // Seeding records no counts, and the list says so in a single line.
        QCOMPARE(admin({ QStringLiteral("count"), QStringLiteral("list"), site }).out,
            u"No counts recorded.\n"_s);

        // SiteAdmin opens the Jail database for RollReader, which returns who is checked in at
        // CELL BLOCK A. At least two people are needed so that one can be left unscanned.
        const SiteAdmin siteAdmin(site, SystemClock::instance());
        const std::unique_ptr<SqlConnection> jail = siteAdmin.open(Db::Jail);
        roll::RollReader reader(*jail);
        const QList<roll::CustodyRow> present = reader.checkedInAt(u"CELL BLOCK A"_s);
        QVERIFY(present.size() >= 2);
        // The fixed start time makes the list and show lines exact. This count closes 300 s later,
        // at 21:05. The second, whole-facility count of MAIN runs from 21:06:40 to 21:08:20 and is
        // listed as 21:08.
        const QDateTime start(QDate(2026, 12, 13), QTime(21, 0));
        roll::Count count({ u"MAIN"_s, u"CELL BLOCK A"_s, { u"CELL BLOCK A"_s } }, start);
        // Everyone present is expected. The loop scans all but the first, one minute after the
        // start, so exactly one person stays missing.
        count.expect(present);
        QString juvenile;
        for (const roll::CustodyRow &row : present.mid(1)) {
            count.scan(row.inmate.bookNo, start.addSecs(60), u"scanned"_s, row);
            // Remembers a scanned juvenile, if any, to check the masking in count show.
            if (row.inmate.juvenile)
                juvenile = row.inmate.bookNo;
        }
        const audit::Actor officer { u"OFFICER"_s, u"1001"_s, u"station1"_s, u"test"_s };
        roll::CountStore store(*jail);
        // record returns the key by which count show finds this count.
        const QString key
            = store.record(count.scope(), count.result(), start, start.addSecs(300), officer);
        // A second count with a facility-only scope and no one expected or scanned.
        store.record(roll::countScope({}, u"MAIN"_s, {}),
            roll::Count(roll::CountScope { u"MAIN"_s, {}, {} }, start).result(), start.addSecs(400),
            start.addSecs(500), officer);

        const Result list = admin({ QStringLiteral("count"), QStringLiteral("list"), site });
        const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
        // A header plus two counts, the later one (closed 21:08) first.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(1).startsWith(u"2026-12-13 21:08  MAIN       (whole facility)"_s),
            qPrintable(list.out));
        // The columns are closed time, facility, location, officer, expected, scanned, missing and
        // key. Expected is present.size(), scanned one fewer, and missing 1, each padded to its
        // column width; for example, 5 present gives 5, 4 and 1.
        const QString expected = u"2026-12-13 21:05  MAIN       CELL BLOCK A                   "
                                 "OFFICER         "_s
            + QString::number(present.size()).leftJustified(10)
            + QString::number(present.size() - 1).leftJustified(9) + u"1              "_s + key;
        QCOMPARE(lines.at(2), expected);
        // Filtering by location keeps the header and the one count of CELL BLOCK A, which makes
        // two newlines.
        const Result only = admin({ QStringLiteral("count"), QStringLiteral("list"), site,
            QStringLiteral("--location"), u"CELL BLOCK A"_s });
        QCOMPARE(only.out.count(u'\n'), 2);

        // The first eight characters of the key are enough for count show to find the count.
        const Result shown
            = admin({ QStringLiteral("count"), QStringLiteral("show"), site, key.left(8) });
        QVERIFY2(shown.exitCode == 0, qPrintable(shown.err));
        QVERIFY(shown.out.startsWith(QStringLiteral("Count of CELL BLOCK A (MAIN), key %1\n"
                                                    "Started 2026-12-13 21:00, closed 2026-12-13 "
                                                    "21:05 by OFFICER (officer 1001) at station1\n")
                                         .arg(key)));
        QVERIFY(shown.out.contains(u"missing    at CELL BLOCK A"_s));
        QVERIFY(shown.out.contains(u"present    at CELL BLOCK A; scanned 21:01:00"_s));
        // Checked only when a scanned person was juvenile: that booking number must not appear,
        // and the mask must.
        if (!juvenile.isEmpty()) {
            QVERIFY(!shown.out.contains(juvenile));
            QVERIFY(shown.out.contains(u"[JUVENILE]"_s));
        }
        // zz matches no key, so count show exits 1.
        const Result unknown
            = admin({ QStringLiteral("count"), QStringLiteral("show"), site, u"zz"_s });
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY(unknown.err.contains(u"No count has the key 'zz'"_s));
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
        // Not a key=value string at all: the whole value must still stay out of every message.
        QTest::newRow("a bare password") << QStringLiteral("s3cret");
    }

    void messagesNeverShowTheSecret()
    {
        QFETCH(QString, connStr);
        QTemporaryDir dir;
        const QString site = dir.path();
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        // Replaces the site's CFG connection string, after which every command below must fail
        // with exit 1.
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
            // Neither stream may contain s3cret.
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
        // Skipped unless TestDatabases is set up for PostgreSQL, or whenever it reports a skip
        // reason.
        if (!databases.postgreSql())
            QSKIP("runs on the PostgreSQL cluster only (tst_MovelogAdmin_postgresql)");
        if (!databases.skipReason().isEmpty())
            QSKIP(qPrintable(databases.skipReason()));
        // The cluster's address, taken from the Data Source of the postgres connection string.
        const QString cluster = connectionValue(
            databases.serverString(QStringLiteral("postgres")), QStringLiteral("Data Source"));
        const QString server = primaryDown ? QStringLiteral("127.0.0.1:1,") + cluster : cluster;
        QTemporaryDir dir;
        const QStringList create = primaryDown
            ? createPostgreSqlSite(dir.path(), QStringLiteral("127.0.0.1:1"), cluster)
            : createPostgreSqlSite(dir.path(), cluster);
        const Result made = admin(create);
        // The guard is set up right after the run, so the databases and roles are dropped on every
        // way out of the test, failed checks included.
        const auto dropSite = qScopeGuard([&] { dropPostgreSqlSite(databases); });
        QCOMPARE(made.exitCode, 0);
        // A successful run writes nothing to standard error.
        QVERIFY(made.err.isEmpty());

        const QString cfg = SiteIni::value(SiteLayout(dir.path()).orvikIni,
            QStringLiteral("DataProvider"), QStringLiteral("ConnStr"));
        // Stations log in as a role of their own, not as the tables' owner.
        QCOMPARE(cfg,
            QStringLiteral(
                "Provider=PostgreSQL;Data Source=%1;Initial Catalog=CFG;User ID=movelog_station")
                .arg(server));
        // A PostgreSQL site has no local data folder.
        QVERIFY(!QDir(SiteLayout(dir.path()).dataFolder).exists());
        SqlConnection site;
        site.SetConnectString(cfg);
        // The % between the two parts of the LIKE pattern lets the row hold anything in between,
        // while still requiring the PostgreSQL provider prefix and the movelog_station ending.
        // Every program must have such a row.
        SqlRows library = site.runStatement(
            QStringLiteral("SELECT count(*) FROM ConnectLib WHERE ConnString LIKE ?"),
            { QStringLiteral("Provider=PostgreSQL;%User ID=movelog_station") });
        QVERIFY(library.next());
        QCOMPARE(library.value(0).toInt(), int(programDatabases().size()));
        // EMPMAST reads the password rules over its link, as its own login.
        SqlConnection empMast;
        empMast.SetConnectString(
            QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=EMPMAST;"
                           "User ID=movelog")
                .arg(cluster));
        // As movelog on EMPMAST, fnqx_passwordpolicy gives 5 for LockoutThreshold. The user
        // mapping for the cfg_link server must log in as movelog_link.
        SqlRows rule = empMast.runStatement(
            QStringLiteral("SELECT fnqx_passwordpolicy('LockoutThreshold', 0), "
                           "(SELECT umoptions::text FROM pg_user_mappings "
                           "WHERE srvname = 'cfg_link')"),
            {});
        QVERIFY(rule.next());
        QCOMPARE(rule.value(0).toInt(), 5);
        QVERIFY2(rule.value(1).toString().contains(QStringLiteral("user=movelog_link")),
            qPrintable(rule.value(1).toString()));
        // The station role reads the audit trail and writes the records,
        // but cannot write the trail.
        SqlConnection jail;
        jail.SetConnectString(
            QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=JAIL;"
                           "User ID=movelog_station")
                .arg(server));
        // Reading AuditLog as the station role must succeed; an error here throws and fails the
        // test.
        jail.runStatement(QStringLiteral("SELECT count(*) FROM AuditLog"), {});
        // The delete must throw EDatabaseError with PostgreSQL's permission-denied message.
        // Reaching QFAIL means the delete went through.
        try {
            jail.ExecSQL(QStringLiteral("DELETE FROM AuditLog"));
            QFAIL("the station role deleted audit rows");
        } catch (const EDatabaseError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("permission denied")),
                qPrintable(error.message()));
        }

        // Running the same arguments again is refused while the site's databases exist.
        const Result again = admin(create);
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(
            again.err.contains(QStringLiteral("A site already exists")), qPrintable(again.err));
        // Forced over an older site, the scripts bring its version up too.
        SqlConnection owner;
        owner.SetConnectString(
            QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=JAIL;"
                           "User ID=movelog")
                .arg(cluster));
        // Setting the JAIL Version back to 5 as owner and then forcing create-site must raise it
        // to the current SchemaVersion. The result is read back through the station's connection.
        owner.ExecSQL(QStringLiteral("UPDATE SchemaVersion SET Version = 5"));
        const Result forced = admin(QStringList(create) << QStringLiteral("--force"));
        QCOMPARE(forced.exitCode, 0);
        SqlRows version
            = jail.runStatement(QStringLiteral("SELECT Version FROM SchemaVersion"), {});
        QVERIFY(version.next());
        QCOMPARE(version.value(0).toInt(), server::SchemaVersion);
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
        // The guard is set up before create-site, so even a create that stops part way is cleaned
        // up.
        const auto dropSite = qScopeGuard([&] { dropPostgreSqlSite(databases); });
        QCOMPARE(admin(createPostgreSqlSite(dir.path(), server)).exitCode, 0);
        // Seeds 20 bookings, with the officer password read from standard input.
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
        // qxsp_login is queried as a function returning rows, with the name given in lower case.
        // return_value must be 1 for the officer's password.
        SqlRows login
            = empMast.runStatement(QStringLiteral("SELECT return_value FROM qxsp_login(?, ?)"),
                { QStringLiteral("officer"), QStringLiteral("OFFICER1234") });
        QVERIFY(login.next());
        QCOMPARE(login.value(0).toInt(), 1);
        const Result users = admin({ QStringLiteral("user"), QStringLiteral("list"), dir.path() });
        QVERIFY2(users.out.contains(QStringLiteral("JAIL/TRACKING/RUN=FA")), qPrintable(users.out));
        // The server wrote the trail of all of it, with the tool's context.
        const Result verified
            = admin({ QStringLiteral("audit"), QStringLiteral("verify"), dir.path() });
        QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));
    }

    // Values from the databases reach the terminal escaped: a control
    // character stored in a name or a booking number can neither hide what
    // the line says nor drive the terminal, and the escaped form finds it.
    void terminalOutputIsEscaped()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        QCOMPARE(admin({ QStringLiteral("create-site"), site }).exitCode, 0);
        // The first name is ESC [2J. user list must show it as the text \x1b[2J and contain no ESC
        // byte.
        QCOMPARE(admin({ QStringLiteral("user"), QStringLiteral("add"), site,
                           QStringLiteral("jdoe"), QStringLiteral("--perno"), QStringLiteral("5"),
                           QStringLiteral("--first"), QStringLiteral("\x1b[2J") })
                     .exitCode,
            0);
        const Result list = admin({ QStringLiteral("user"), QStringLiteral("list"), site });
        QVERIFY2(list.out.contains(QStringLiteral("\\x1b[2J")), qPrintable(list.out));
        QVERIFY(!list.out.contains(QChar(0x1b)));

        // The next row is written through the program's audit writer inside one transaction, so it
        // has an audit row. Its BookNo is B, ESC, 7.
        SiteAdmin siteAdmin(site, SystemClock::instance());
        const std::unique_ptr<SqlConnection> jail = siteAdmin.open(Db::Jail);
        {
            SqlTransaction transaction(*jail);
            // The lambda's INSERT is handed to recordInsert for row key K1 of Movelog, within the
            // transaction committed below.
            audit::Writer(AuditSessionOn(*jail), ProgramActor())
                .recordInsert(
                    audit::auditedTable(QStringLiteral("Movelog")), QStringLiteral("K1"), [&] {
                        jail->ExecSQL(
                            QStringLiteral("INSERT INTO Movelog (BookNo, Location, "
                                           "Active, UNIQUEKEY) VALUES (?, 'COURT', 1, 'K1')"),
                            { QStringLiteral("B\u001b7") });
                    });
            transaction.commit();
        }
        // audit show finds the row by the escaped form typed on the command line, B\x1b7, and
        // prints the value escaped the same way.
        const Result shown = admin(
            { QStringLiteral("audit"), QStringLiteral("show"), site, QStringLiteral("B\\x1b7") });
        QVERIFY2(shown.out.contains(QStringLiteral("INSERT Movelog")), qPrintable(shown.out));
        QVERIFY2(shown.out.contains(QStringLiteral("BookNo: (empty) -> \"B\\x1b7\"")),
            qPrintable(shown.out));
        QVERIFY(!shown.out.contains(QChar(0x1b)));

        // This row is written with no audit writer and outside any transaction. verify must report
        // it as having no audit row, exit 3, and print its carriage return as \r.
        jail->ExecSQL(QStringLiteral("INSERT INTO Movelog (BookNo, Active, UNIQUEKEY) "
                                     "VALUES (?, 1, 'K2')"),
            { QStringLiteral("B\r9") });
        const Result verified = admin({ QStringLiteral("audit"), QStringLiteral("verify"), site });
        QCOMPARE(verified.exitCode, 3);
        QVERIFY2(verified.out.contains(QStringLiteral(
                     "JAIL: Movelog row K2 (BookNo B\\r9) has no audit row: it was written "
                     "outside the program")),
            qPrintable(verified.out));
        QVERIFY(!verified.out.contains(u'\r'));
    }

    // Each command writes a table script for every suite database into tables/<name>.sql under the
    // given folder.
    void writesTheServerScripts_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("sqlServer");
        QTest::newRow("SQL Server") << QStringLiteral("write-sqlserver-scripts") << true;
        QTest::newRow("PostgreSQL") << QStringLiteral("write-postgresql-scripts") << false;
    }

    // Each table script must equal, after UTF-8 decoding, what sqlServerTableScript or
    // postgreSqlTableScript gives for that definition. The AuditLog and Alerts upgrade scripts
    // exist only in the SQL Server output.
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
        QCOMPARE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("upgrade/Alerts.sql"))),
            sqlServer);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed. The moc
// include below supplies the Q_OBJECT code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_MovelogAdmin)
#include "tst_MovelogAdmin.moc"
