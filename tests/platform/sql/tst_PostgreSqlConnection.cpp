/*
 * Checks how SqlConnection behaves against a PostgreSQL server. It covers which Open failures
 * raise EDatabaseUnreachable rather than a plain EDatabaseError, and what their messages must name
 * and hide. It also covers a session killed mid-transaction being rolled back and reconnected, and
 * a Data Source listing several servers opening the one that takes writes. Each test takes its
 * connect string from TestDatabases, and init skips every test unless that helper reports a usable
 * PostgreSQL cluster. Each data-driven test pairs a _data slot that fills named columns with the
 * slot that fetches them.
 */
#include "TestDatabases.h"

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"

#include <QTest>

// What a station sees of a PostgreSQL server it cannot use.
class tst_PostgreSqlConnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void openFailuresNameServerAndDatabase_data();
    void openFailuresNameServerAndDatabase();
    void sessionLostMidTransactionIsRolledBack();
    void opensTheServerThatTakesWrites_data();
    void opensTheServerThatTakesWrites();
    void refusesAServerThatOnlyReads();

private:
    TestDatabases m_databases;
};

// The first skip covers runs without a PostgreSQL cluster; the second passes on TestDatabases' own
// reason when the cluster is there but unusable.
void tst_PostgreSqlConnection::init()
{
    if (!m_databases.postgreSql())
        QSKIP("runs on the PostgreSQL cluster only (tst_PostgreSqlConnection_postgresql)");
    if (!m_databases.skipReason().isEmpty())
        QSKIP(qPrintable(m_databases.skipReason()));
}

void tst_PostgreSqlConnection::openFailuresNameServerAndDatabase_data()
{
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("reason");
    // A server that does not let the station in is one it cannot reach; a
    // string that names no server is the site's mistake.
    QTest::addColumn<bool>("unreachable");
    // The Data Source takes the form folder:port, where the folder from the environment holds the
    // server's Unix socket, so the rows reach the test cluster without TCP.
    const QString socket
        = qEnvironmentVariable("MOVELOG_TEST_POSTGRESQL") + QStringLiteral("/socket:5432");
    // The catalog is given in capitals while the server's reason names it in lower case, so one
    // message must carry both forms.
    QTest::newRow("no such database")
        << socket << QStringLiteral("NOSUCHDB") << QStringLiteral("movelog")
        << QStringLiteral("database \"nosuchdb\" does not exist") << true;
    QTest::newRow("no such login")
        << socket << QStringLiteral("JAIL") << QStringLiteral("nobody_here")
        << QStringLiteral("role \"nobody_here\" does not exist") << true;
    // Nothing listens on loopback port 1, so the refusal comes at once rather than after the
    // five-second timeout.
    QTest::newRow("nothing on the port")
        << QStringLiteral("127.0.0.1:1") << QStringLiteral("JAIL") << QStringLiteral("movelog")
        << QStringLiteral("Connection refused") << true;
    // Names under .invalid never resolve, so the lookup fails and the message must carry the host.
    QTest::newRow("no such host") << QStringLiteral("no-such-host.invalid:5432")
                                  << QStringLiteral("JAIL") << QStringLiteral("movelog")
                                  << QStringLiteral("no-such-host.invalid") << true;
    // This is the one row expected as a plain EDatabaseError: the port is refused while the string
    // is read, before any server is tried.
    QTest::newRow("port not a number")
        << QStringLiteral("localhost:abc") << QStringLiteral("JAIL") << QStringLiteral("movelog")
        << QStringLiteral("1 to 65535") << false;
}

// The message names the server and the database, and never the password.
void tst_PostgreSqlConnection::openFailuresNameServerAndDatabase()
{
    QFETCH(QString, dataSource);
    QFETCH(QString, catalog);
    QFETCH(QString, user);
    QFETCH(QString, reason);
    QFETCH(bool, unreachable);
    SqlConnection c;
    c.SetConnectString(QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=%2;"
                                      "User ID=%3;Password=s3cret;Connect Timeout=5")
                           .arg(dataSource, catalog, user));
    try {
        c.Open();
        QFAIL("opened");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        QVERIFY2(e.message().contains(dataSource), qPrintable(e.message()));
        QVERIFY2(e.message().contains(catalog), qPrintable(e.message()));
        QVERIFY2(!e.message().contains(QStringLiteral("s3cret")), qPrintable(e.message()));
        // The caught exception's dynamic type tells the two kinds apart: unreachable rows need the
        // EDatabaseUnreachable subclass, and the bad-port row must not have it.
        QCOMPARE(dynamic_cast<const EDatabaseUnreachable *>(&e) != nullptr, unreachable);
    }
    QVERIFY(!c.Connected());
}

// The table is created outside the transaction and survives; only the insert made after
// StartTransaction must vanish once the server ends the session.
void tst_PostgreSqlConnection::sessionLostMidTransactionIsRolledBack()
{
    const QString cs = m_databases.connectString(QStringLiteral("JAIL"));
    SqlConnection station;
    station.SetConnectString(cs);
    station.ExecSQL(QStringLiteral("CREATE TABLE Moves (Name VARCHAR(10))"));
    station.StartTransaction();
    station.ExecSQL(QStringLiteral("INSERT INTO Moves VALUES (?)"), { QStringLiteral("lost") });
    // This asks for the server process serving this session, so the other connection can end
    // exactly that one.
    SqlRows backend = station.runStatement(QStringLiteral("SELECT pg_backend_pid()"), {});
    QVERIFY(backend.next());
    const QString pid = backend.value(0).toString();
    // The server ends the station's session, as a network cut would.
    SqlConnection other;
    other.SetConnectString(cs);
    // The pid was read back as text, hence the cast; the call returns true when the server
    // signalled the process.
    SqlRows killed = other.runStatement(
        QStringLiteral("SELECT pg_terminate_backend(CAST(? AS integer))"), { pid });
    QVERIFY(killed.next() && killed.value(0).toBool());
    QVERIFY_THROWS_EXCEPTION(EDatabaseUnreachable,
        station.ExecSQL(QStringLiteral("INSERT INTO Moves VALUES (?)"), { QStringLiteral("x") }));
    // Close drops the dead session, so the runStatement below opens a new one.
    station.Close();
    // The next use reconnects and finds nothing of the lost transaction.
    SqlRows rows = station.runStatement(QStringLiteral("SELECT count(*) FROM Moves"), {});
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toInt(), 0);
}

void tst_PostgreSqlConnection::opensTheServerThatTakesWrites_data()
{
    QTest::addColumn<QString>("dataSource");
    const QString socket
        = qEnvironmentVariable("MOVELOG_TEST_POSTGRESQL") + QStringLiteral("/socket:5432");
    // Each row pairs the test server with a dead loopback port, in both orders.
    QTest::newRow("the first server") << socket + QStringLiteral(",127.0.0.1:1");
    QTest::newRow("the first down, the second up") << QStringLiteral("127.0.0.1:1,") + socket;
}

// A site names its primary and its standby; whichever takes writes serves.
void tst_PostgreSqlConnection::opensTheServerThatTakesWrites()
{
    QFETCH(QString, dataSource);
    const QString database
        = ConnectionString::parse(m_databases.connectString(QStringLiteral("JAIL")))
              .value(QStringLiteral("Initial Catalog"));
    SqlConnection c;
    c.SetConnectString(QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=%2;"
                                      "User ID=movelog;Connect Timeout=5")
                           .arg(dataSource, database));
    // IF NOT EXISTS lets both data rows run on one database; the insert must then report one
    // affected row.
    c.ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS Written (Name VARCHAR(10))"));
    QCOMPARE(
        c.ExecSQL(QStringLiteral("INSERT INTO Written VALUES (?)"), { QStringLiteral("x") }), 1);
}

// A server that only reads (a standby, here a database that defaults to
// read-only transactions) is refused at the open, not at the first write,
// as a server that cannot be reached.
void tst_PostgreSqlConnection::refusesAServerThatOnlyReads()
{
    const QString cs = m_databases.connectString(QStringLiteral("STANDBY"));
    {
        // The owner lives in its own block, so it is gone before the station opens; the database
        // setting applies only to sessions started afterwards.
        SqlConnection owner;
        owner.SetConnectString(cs);
        // ALTER DATABASE takes a name, not an expression, so the DO block builds the statement
        // with format's %I, which quotes the current database's name as an identifier.
        owner.ExecSQL(QStringLiteral("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET "
                                     "default_transaction_read_only = on', current_database()); "
                                     "END $$"));
    }
    SqlConnection station;
    station.SetConnectString(cs);
    try {
        station.Open();
        QFAIL("opened a server that takes no writes");
    } catch (const EDatabaseUnreachable &e) {
        QVERIFY2(e.message().contains(QStringLiteral("read-only")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("standby"), Qt::CaseInsensitive),
            qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(tst_PostgreSqlConnection)
#include "tst_PostgreSqlConnection.moc"
