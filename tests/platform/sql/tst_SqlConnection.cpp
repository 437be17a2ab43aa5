/*
 * Exercises SqlConnection and the datasets built on it, mostly against embedded SQLite files.
 * initTestCase installs the suite's databases once into m_suite. init then gives every test a
 * fresh temporary folder holding a copy of JAIL.sqlite with a table T, and embedded() builds the
 * connect string for that folder. Tests cover opening and its refusals, bound values,
 * password-free messages, transactions, lock timeouts, stored routines, statements reused through
 * recycle and the size of the write-ahead log. Helpers in the anonymous namespaces run raw SQLite
 * readers, write rows in measured commits and capture error messages.
 */
#include "FailingConnection.h"
#include "TemporaryEmbeddedSite.h"

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/SqlStoredProc.h"
#include "platform/sql/SqlTable.h"
#include "platform/sql/SqliteLogBound.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

class tst_SqlConnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void opensEmbeddedDatabase();
    void writeAheadLogShrinksAfterABurst();
    void writeAheadLogBoundedUnderReadersThatNeverPause();
    void commitsStandWhileAReaderHoldsTheLog();
    void bindsValuesNeverSplicesThem();
    void openFailures_data();
    void openFailures();
    void unreachableSqlServerGivesDriverMessage_data();
    void unreachableSqlServerGivesDriverMessage();
    void messagesNeverShowTheSecret_data();
    void messagesNeverShowTheSecret();
    void statementErrorNamesStatementNotValues();
    void transactionRollsBackUnlessCommitted();
    void lockTimeoutSetsBusyTimeout_data();
    void lockTimeoutSetsBusyTimeout();
    void registersServerFunctions();
    void callsEmbeddedRoutine_data();
    void callsEmbeddedRoutine();
    void unknownRoutineFailsNamingIt();
    void closingConnectionClosesItsDataSets();
    void sqlServerRoundTrip();
    void injectedFailureLeavesConnectionUsable();
    void halfReadStatementHoldsNoSnapshotAfterClose();
    void embeddedValuesRoundTrip_data();
    void embeddedValuesRoundTrip();
    void embeddedColumnsTakeDeclaredTypes();
    void embeddedStatementFailuresSayWhy_data();
    void embeddedStatementFailuresSayWhy();
    void keptStatementSeesSchemaChange();
    void repeatedTextsReadAsStored();
    void closingWithRowsHeldClosesTheFile();
    void refusesAFileThatIsNotOurs_data();
    void refusesAFileThatIsNotOurs();
    void openingLeavesTheLocksOfOpenConnections();
    void namesADamagedFile_data();
    void namesADamagedFile();
    void namesAFullDisk();

private:
    // Builds an embedded connect string for the current test's folder; the catalog defaults to
    // JAIL, the one database init copies in.
    QString embedded(const QString &catalog = QStringLiteral("JAIL")) const
    {
        return QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=%2")
            .arg(m_dir->path(), catalog);
    }
    // init recreates this before each test; replacing the pointer destroys the previous
    // QTemporaryDir, which removes its folder and files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_suite; // every suite database, made once
};

// Runs once before all tests; installSchema writes the suite databases into m_suite, which init
// copies from instead of building them anew each time.
void tst_SqlConnection::initTestCase()
{
    QVERIFY(m_suite.isValid());
    server::installSchema(m_suite.path());
}

void tst_SqlConnection::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A station opens only the suite's own databases.
    QVERIFY(QFile::copy(m_suite.filePath(QStringLiteral("JAIL.sqlite")),
        m_dir->filePath(QStringLiteral("JAIL.sqlite"))));
    // T is created on each test's copy, so nothing a test changes reaches m_suite.
    SqlConnection create;
    create.SetConnectString(embedded());
    create.ExecSQL(
        QStringLiteral("CREATE TABLE T (UniqueKey VARCHAR(22) PRIMARY KEY, Name VARCHAR(30))"));
}

void tst_SqlConnection::opensEmbeddedDatabase()
{
    SqlConnection c;
    // The catalog is found without regard to letter case, as on a server.
    c.SetConnectString(embedded(QStringLiteral("jail")));
    QVERIFY(!c.Connected());
    // Database reports the catalog as it was given, before any open.
    QCOMPARE(c.Database(), QStringLiteral("jail"));
    c.Open();
    QVERIFY(c.Connected());
    QCOMPARE(c.Dialect(), SqlDialect::Sqlite);
    QCOMPARE(c.ExecSQL(QStringLiteral("INSERT INTO T VALUES (?, ?)"),
                 { QStringLiteral("k1"), QStringLiteral("A") }),
        1);
    // The connection puts the file in WAL mode; the log tests below depend on it.
    SqlRows mode = c.runStatement(QStringLiteral("PRAGMA journal_mode"), {});
    QVERIFY(mode.next());
    QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
    c.Close();
    QVERIFY(!c.Connected());
    // ExecSQL opens a closed connection by itself.
    QCOMPARE(c.ExecSQL(QStringLiteral("DELETE FROM T")), 1);
}

void tst_SqlConnection::writeAheadLogShrinksAfterABurst()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    c.ExecSQL(QStringLiteral("CREATE TABLE Burst (Data BLOB)"));
    // The burst is 24 MiB, written as 24576 rows of 1 KiB random blobs, so the log grows past the
    // whole burst.
    constexpr qint64 burst = 24 * 1024 * 1024;
    c.ExecSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < %1) INSERT INTO Burst SELECT randomblob(1024) FROM n")
                  .arg(burst / 1024));
    const QString wal = m_dir->filePath(QStringLiteral("JAIL.sqlite-wal"));
    // The size is checked before any later commit, while the log still holds the burst.
    QVERIFY(QFileInfo(wal).size() >= burst);
    // Written back at the next commits, the log starts over, smaller.
    c.ExecSQL(QStringLiteral("DELETE FROM Burst"));
    c.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('k9', 'Z')"));
    // The bound is half the burst, 12 MiB here.
    QVERIFY2(QFileInfo(wal).size() < burst / 2, qPrintable(QString::number(QFileInfo(wal).size())));
}

namespace {

// Readers on SQLite connections of their own, each in a thread, reading in
// turns that overlap, as stations polling a site without pause do: each
// ends its read as soon as another has begun one after it, so no read is
// long, but the one begun last always holds a snapshot.
class OverlappingReaders {
public:
    // Starts count threads, then waits until at least one read has begun or a thread failed, so
    // the caller's writes start with a snapshot already held.
    OverlappingReaders(const QString &file, int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this, path = file.toUtf8()] { readUntilStopped(path); });
        while (m_begun.load() == 0 && !m_failed.load())
            std::this_thread::yield();
    }
    // Joining here keeps threads from outliving the object when a QVERIFY returns from the test
    // early.
    ~OverlappingReaders() { stop(); }

    void stop()
    {
        // Threads check m_stop inside and between reads, so each ends its current read and closes
        // its handle before join returns.
        m_stop = true;
        for (std::thread &thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }
    bool failed() const { return m_failed.load(); }

private:
    // Each pass opens a read transaction whose SELECT takes a snapshot and counts it in m_begun.
    // It waits until another thread begins a read, then commits, so with several threads a read is
    // always open. A failure sets m_failed and ends only this thread.
    void readUntilStopped(const QByteArray &path)
    {
        sqlite3 *handle = nullptr;
        if (sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK) {
            m_failed = true;
            // sqlite3_open_v2 may hand back a handle even when it fails, and that handle still
            // needs closing.
            sqlite3_close(handle);
            return;
        }
        // A ten-second busy timeout makes a reader blocked by the writer's lock wait instead of
        // failing.
        sqlite3_busy_timeout(handle, 10000);
        while (!m_stop.load()) {
            if (sqlite3_exec(handle, "BEGIN; SELECT count(*) FROM T", nullptr, nullptr, nullptr)
                != SQLITE_OK) {
                m_failed = true;
                break;
            }
            // The new count marks this read; once another read begins the count moves past it, and
            // this one may end.
            const int mine = ++m_begun;
            while (m_begun.load() == mine && !m_stop.load())
                std::this_thread::yield();
            // The COMMIT result is ignored; the next BEGIN reports any trouble.
            sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close(handle);
    }

    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_failed { false };
    std::atomic<int> m_begun { 0 }; // reads begun so far
    std::vector<std::thread> m_threads;
};

// Bytes one commit of writeRows adds to the log, with room for the
// table's own pages.
constexpr qint64 RowBytes = 512 * 1024;
// 2 × 512 KiB + 64 KiB = 1088 KiB per commit: the two rewritten rows plus an allowance for table
// pages.
constexpr qint64 CommitBytes = 2 * RowBytes + 64 * 1024;

// Replaces two rows of Rows with new data of RowBytes each, in one
// transaction, `commits` times over; the largest size the log reached.
qint64 writeRows(SqlConnection &c, const QString &wal, int commits)
{
    // The log is measured after each commit, so a restart that shrinks it later does not hide an
    // earlier peak.
    qint64 largest = 0;
    for (int i = 0; i < commits; ++i) {
        c.StartTransaction();
        // Two rows per commit rotate through all four: i=0 rewrites 0 and 1, i=1 rewrites 1 and 2,
        // and i=3 rewrites 3 and 0, so from three commits on every row holds RowBytes. RowBytes is
        // written into the text, while the Id is bound.
        for (int row : { i % 4, (i + 1) % 4 })
            c.ExecSQL(
                QStringLiteral("UPDATE Rows SET Data = randomblob(%1) WHERE Id = ?").arg(RowBytes),
                { row });
        c.Commit();
        largest = std::max(largest, QFileInfo(wal).size());
    }
    return largest;
}

// Creates four rows with Ids 0 to 3, the ones writeRows rotates through.
void makeRows(SqlConnection &c)
{
    c.ExecSQL(QStringLiteral("CREATE TABLE Rows (Id INTEGER PRIMARY KEY, Data BLOB)"));
    c.ExecSQL(QStringLiteral("INSERT INTO Rows VALUES (0, NULL), (1, NULL), (2, NULL), (3, NULL)"));
}

} // namespace

// Without a moment free of readers SQLite never starts the log over by
// itself: it would grow by every commit, day and night.
void tst_SqlConnection::writeAheadLogBoundedUnderReadersThatNeverPause()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    makeRows(c);
    const QString wal = m_dir->filePath(QStringLiteral("JAIL.sqlite-wal"));
    // The readers start before any write, so no commit finds the file free of readers.
    OverlappingReaders readers(m_dir->filePath(QStringLiteral("JAIL.sqlite")), 4);
    QVERIFY(!readers.failed());

    // Four times the bound, through the log.
    const int commits = int(4 * SqliteLogBound::RestartBytes / CommitBytes);
    const qint64 largest = writeRows(c, wal, commits);
    // The flag is read again after stopping, so a failure during the writes is caught too.
    readers.stop();
    QVERIFY(!readers.failed());
    // Without the restarts the log would grow to four times the bound.
    QVERIFY2(largest <= SqliteLogBound::RestartBytes + CommitBytes,
        qPrintable(QStringLiteral("%1 KB").arg(largest / 1024)));
}

// A read that never ends (a program stopped in the middle of one) keeps the
// log from starting over; the commits still stand, and the log starts over
// once the read ends.
void tst_SqlConnection::commitsStandWhileAReaderHoldsTheLog()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    makeRows(c);
    const QString wal = m_dir->filePath(QStringLiteral("JAIL.sqlite-wal"));
    // A raw read-only handle outside SqlConnection, whose open transaction pins a snapshot until
    // the explicit COMMIT below; the scope guard closes it on every exit.
    sqlite3 *reader = nullptr;
    QCOMPARE(sqlite3_open_v2(qPrintable(m_dir->filePath(QStringLiteral("JAIL.sqlite"))), &reader,
                 SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    const auto closeReader = qScopeGuard([reader] { sqlite3_close(reader); });
    QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM T", nullptr, nullptr, nullptr),
        SQLITE_OK);

    // This is two commits more than fill RestartBytes, so the log must pass the bound while the
    // read is held.
    const int pastTheBound = int(SqliteLogBound::RestartBytes / CommitBytes) + 2;
    QVERIFY(writeRows(c, wal, pastTheBound) > SqliteLogBound::RestartBytes);
    {
        // All four rows must show full-length data, so the commits stood although the log could
        // not start over.
        SqlRows rows = c.runStatement(
            QStringLiteral("SELECT count(*) FROM Rows WHERE length(Data) = ?"), { RowBytes });
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0).toInt(), 4);
    }

    // Ending the read frees the log; a quarter of the bound plus two commits gives the connection
    // commits at which to restart it.
    QCOMPARE(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    const int quarterMore = int(SqliteLogBound::RestartBytes / 4 / CommitBytes) + 2;
    writeRows(c, wal, quarterMore);
    // After the restart, the log must be back within SizeLimit plus one commit of overshoot.
    QVERIFY2(QFileInfo(wal).size() <= SqliteLogBound::SizeLimit + CommitBytes,
        qPrintable(QStringLiteral("%1 KB").arg(QFileInfo(wal).size() / 1024)));
}

// The value holds quotes, a statement separator and a comment marker. Bound as a parameter, it is
// stored as is, and the later SELECT on T shows the table still exists.
void tst_SqlConnection::bindsValuesNeverSplicesThem()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    const QString hostile = QStringLiteral("O'Brien'); DROP TABLE T; --");
    c.ExecSQL(QStringLiteral("INSERT INTO T VALUES (?, ?)"), { QStringLiteral("k1"), hostile });
    SqlRows q = c.runStatement(QStringLiteral("SELECT Name FROM T WHERE Name = ?"), { hostile });
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), hostile);
}

void tst_SqlConnection::openFailures_data()
{
    QTest::addColumn<QString>("connectString");
    QTest::addColumn<QString>("expected");

    // A string with no Key=Value pair fails while it is parsed.
    QTest::newRow("no items") << QStringLiteral("nonsense")
                              << QStringLiteral("no Key=Value item found");
    QTest::newRow("unknown provider")
        << QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x")
        << QStringLiteral("Unknown Provider \"Microsoft.Jet.OLEDB.4.0\"");
    // This provider is refused as unknown, like any other name the connection does not serve.
    QTest::newRow("compact edition is not served")
        << QStringLiteral("Provider=MICROSOFT.SQLSERVER.MOBILE.OLEDB.3.0;Data Source=x")
        << QStringLiteral("Unknown Provider");
    // The expected text echoes the string with its password shown as ***.
    QTest::newRow("embedded without catalog")
        << QStringLiteral("Provider=Embedded;Data Source=/tmp;Password=hush")
        << QStringLiteral("needs a Data Source folder and an Initial Catalog: "
                          "Provider=Embedded;Data Source=/tmp;Password=***");
    // openFailures puts the test folder in place of %1, in the string and in the expected message
    // alike.
    QTest::newRow("embedded database missing")
        << QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=NOPE")
        << QStringLiteral("Cannot open database \"NOPE\": the file %1/NOPE.sqlite does not exist");
}

void tst_SqlConnection::openFailures()
{
    QFETCH(QString, connectString);
    QFETCH(QString, expected);
    // Both strings are filled alike, so the path expected in the message matches the one opened.
    connectString.replace(QStringLiteral("%1"), m_dir->path());
    expected.replace(QStringLiteral("%1"), m_dir->path());
    SqlConnection c;
    c.SetConnectString(connectString);
    try {
        c.Open();
        QFAIL("opened");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        // Only the row without a catalog carries hush, so this check bites there.
        QVERIFY(!e.message().contains(QStringLiteral("hush")));
    }
    QVERIFY(!c.Connected());
    // A failed open of a missing database must not create the file.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("NOPE.sqlite"))));
}

void tst_SqlConnection::unreachableSqlServerGivesDriverMessage_data()
{
    QTest::addColumn<QString>("driverItem");
    QTest::addColumn<QString>("said");
    // Port 1 on the loopback: nothing listens, the refusal is immediate.
    QTest::newRow("FreeTDS, the default driver") << QString() << QStringLiteral("[FreeTDS]");
    // The ODBC Driver item appended to the string replaces the default, and the message must name
    // the driver asked for.
    QTest::newRow("driver named by the string")
        << QStringLiteral(";ODBC Driver=NoSuchDriver") << QStringLiteral("NoSuchDriver");
}

void tst_SqlConnection::unreachableSqlServerGivesDriverMessage()
{
    QFETCH(QString, driverItem);
    QFETCH(QString, said);
    SqlConnection c;
    // The host,port form points at loopback port 1, where nothing listens; the checks below show
    // that this provider selects the SQL Server dialect.
    c.SetConnectString(
        QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Initial Catalog=JAIL;"
                       "User ID=sa;Password=TopSecret9;Connect Timeout=5")
        + driverItem);
    QCOMPARE(c.Dialect(), SqlDialect::SqlServer);
    QCOMPARE(c.Database(), QStringLiteral("JAIL"));
    try {
        c.Open();
        QFAIL("opened");
    } catch (const EDatabaseError &e) {
        // The message must start with a bracketed driver tag and echo the Data Source, without the
        // password.
        QVERIFY2(
            e.message().startsWith(u'[') && e.message().contains(said), qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("Data Source=127.0.0.1,1")));
        QVERIFY(!e.message().contains(QStringLiteral("TopSecret9")));
    }
    QVERIFY(!c.Connected());
}

void tst_SqlConnection::messagesNeverShowTheSecret_data()
{
    QTest::addColumn<QString>("connectString");
    // The shared prefix names an unreachable SQL Server, so those rows fail only at Open, after
    // parsing.
    const QString server = QStringLiteral(
        "Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Initial Catalog=JAIL;Connect Timeout=5;");
    // This is no connect string at all; the whole text is the secret and must not come back in the
    // parse error.
    QTest::newRow("a bare password") << QStringLiteral("s3cret");
    QTest::newRow("unclosed quote") << server + QStringLiteral("User ID=sa;Password='s3cret");
    QTest::newRow("text after the quote")
        << server + QStringLiteral("User ID=sa;Password='s3cret'x");
    QTest::newRow("unknown provider")
        << QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=s3cret");
    QTest::newRow("embedded without catalog")
        << QStringLiteral("Provider=Embedded;Data Source=/tmp;Passwd=s3cret");
    QTest::newRow("embedded database missing")
        << QStringLiteral("Provider=Embedded;Data Source=/tmp;Initial Catalog=NOPE;pwd=s3cret");
    QTest::newRow("server unreachable") << server + QStringLiteral("User ID=sa;PASSWORD=s3cret");
    // The semicolon inside the quotes belongs to the password, so masking must cover the whole
    // quoted value.
    QTest::newRow("quoted password holding ;")
        << server + QStringLiteral("User ID=sa;Password=\"s3cret;x=1\"");
    // A second key ending in Password comes before the real one, and both values must be hidden.
    QTest::newRow("provider's own password key")
        << server + QStringLiteral("ProxyPassword=s3cret;User ID=sa;Password=s3cret");
}

// Whatever goes wrong, the messages the SQL layer raises or logs for a
// connection string never carry its password.
void tst_SqlConnection::messagesNeverShowTheSecret()
{
    QFETCH(QString, connectString);
    // The list is static because a capturing lambda cannot become a QtMessageHandler function
    // pointer; it is cleared per row because it outlives each run.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
    QStringList messages;
    SqlConnection c;
    c.SetConnectString(connectString);
    // Every step runs even when an earlier one threw, so each string goes through the dialect,
    // database and open paths.
    for (const auto &step : std::initializer_list<std::function<void()>> {
             [&] { c.Dialect(); }, [&] { c.Database(); }, [&] { c.Open(); } }) {
        try {
            step();
        } catch (const Exception &e) {
            messages << e.message();
        }
    }
    // The handler is restored before any check, so a failing QVERIFY cannot leave the capturing
    // handler installed.
    qInstallMessageHandler(previous);
    // Every row must fail somewhere, or the password check below would pass without testing
    // anything.
    QVERIFY(!messages.isEmpty());
    for (const QString &text : messages + logged)
        QVERIFY2(!text.contains(QStringLiteral("s3cret")), qPrintable(text));
}

void tst_SqlConnection::statementErrorNamesStatementNotValues()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    try {
        // The table does not exist, so the statement fails; the message must carry SQLite's reason
        // and the statement after "SQL:", but not the bound value.
        c.ExecSQL(QStringLiteral("INSERT INTO Nowhere VALUES (?)"), { QStringLiteral("pw-value") });
        QFAIL("ran");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("no such table: Nowhere")),
            qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("SQL: INSERT INTO Nowhere VALUES (?)")));
        QVERIFY(!e.message().contains(QStringLiteral("pw-value")));
    }
}

void tst_SqlConnection::transactionRollsBackUnlessCommitted()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    {
        // The SqlTransaction goes out of scope without commit and rolls back, so k1 never lands
        // and no transaction stays open.
        SqlTransaction t(c);
        c.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('k1', 'gone')"));
    }
    QVERIFY(!c.InTransaction());
    {
        SqlTransaction t(c);
        c.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('k2', 'kept')"));
        t.commit();
    }
    // group_concat over all rows gives just "kept", so the rolled-back row is absent.
    SqlRows q = c.runStatement(QStringLiteral("SELECT group_concat(Name) FROM T"), {});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("kept"));
}

void tst_SqlConnection::lockTimeoutSetsBusyTimeout_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("busy");
    // A positive timeout passes through in milliseconds; zero and -1 both become the largest int.
    QTest::newRow("positive") << 2500 << 2500;
    QTest::newRow("zero waits without limit") << 0 << std::numeric_limits<int>::max();
    QTest::newRow("default -1 waits without limit") << -1 << std::numeric_limits<int>::max();
}

void tst_SqlConnection::lockTimeoutSetsBusyTimeout()
{
    QFETCH(int, timeout);
    QFETCH(int, busy);
    SqlConnection c;
    c.SetConnectString(embedded());
    c.SetDefaultLockTimeout(timeout);
    c.Open();
    auto read = [&] {
        SqlRows q = c.runStatement(QStringLiteral("PRAGMA busy_timeout"), {});
        return q.next() ? q.value(0).toInt() : -2;
    };
    QCOMPARE(read(), busy);
    c.SetDefaultLockTimeout(1234); // applies at once on an open connection
    QCOMPARE(read(), 1234);
}

// Nothing but the connect string is set, so the function must be registered by the open itself.
void tst_SqlConnection::registersServerFunctions()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    SqlRows q = c.runStatement(QStringLiteral("SELECT fnqx_GetUniqueID(?)"),
        { QStringLiteral("{00000000-0000-0000-0000-000000000000}") });
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString(22, u'0'));
}

void tst_SqlConnection::callsEmbeddedRoutine_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("numbers"); // NextNumber of two calls in a row
    // The series starts at NEXTNUMBER 41 with prefix C and width 5, so two calls give C00041, then
    // C00042.
    QTest::newRow("known series advances") << QStringLiteral(
        "CAS") << 0 << QStringList { QStringLiteral("C00041"), QStringLiteral("C00042") };
    // An unknown series returns 1 and leaves this text in NextNumber on every call.
    QTest::newRow("unknown series")
        << QStringLiteral("XYZ") << 1
        << QStringList { QStringLiteral("Unknown series"), QStringLiteral("Unknown series") };
}

void tst_SqlConnection::callsEmbeddedRoutine()
{
    QFETCH(QString, type);
    QFETCH(int, result);
    QFETCH(QStringList, numbers);
    TemporaryEmbeddedSite site;
    // The series row goes into the CFG database of a temporary site, not the test folder's JAIL.
    site.exec(QStringLiteral("CFG"),
        QStringLiteral(
            "INSERT INTO CfgNextNumber (TYPE, AGENCY, PREFIX, NEXTNUMBER, WIDTH, UNIQUEKEY) "
            "VALUES ('CAS', 'JPD', 'C', 41, 5, 'k1')"));
    SqlConnection c;
    c.SetConnectString(site.connectString(QStringLiteral("CFG")));
    SqlStoredProc proc;
    proc.SetConnection(&c);
    proc.SetStoredProcName(QStringLiteral("qxsp_GetNextNumber;1"));
    proc.Params().Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
    proc.Params()
        .Add(QStringLiteral("NumberType"), QMetaType::QString, ParamDirection::Input, 3)
        .SetValue(type);
    proc.Params()
        .Add(QStringLiteral("Agency"), QMetaType::QString, ParamDirection::Input, 4)
        .SetValue(QStringLiteral("JPD"));
    proc.Params()
        .Add(QStringLiteral("ServerKey"), QMetaType::QString, ParamDirection::Input, 22)
        .SetValue(QString());
    proc.Params().Add(
        QStringLiteral("NextNumber"), QMetaType::QString, ParamDirection::InputOutput, 15);
    for (const QString &number : numbers) {
        proc.ExecProc();
        QCOMPARE(proc.ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger(), result);
        // The name is looked up in another letter case than it was added in. The same proc runs
        // again on the next pass and must see the advanced series.
        QCOMPARE(proc.ParamByName(QStringLiteral("nextnumber")).AsString(), number);
    }
}

void tst_SqlConnection::unknownRoutineFailsNamingIt()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    SqlStoredProc proc;
    proc.SetConnection(&c);
    proc.SetStoredProcName(QStringLiteral("qxsp_NoSuchThing"));
    proc.Params().Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
    try {
        proc.ExecProc();
        QFAIL("ran");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("qxsp_NoSuchThing")), qPrintable(e.message()));
    }
}

void tst_SqlConnection::closingConnectionClosesItsDataSets()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    // CreateDataSet gives a query tied to c, owned here through unique_ptr; closing the connection
    // must deactivate it.
    std::unique_ptr<SqlQuery> q(c.CreateDataSet());
    q->SetSQL(QStringLiteral("SELECT * FROM T"));
    q->Open();
    QVERIFY(q->Active());
    c.Close();
    QVERIFY(!q->Active());
}

void tst_SqlConnection::injectedFailureLeavesConnectionUsable()
{
    FailingConnection c;
    c.SetConnectString(embedded());
    c.Open();
    // The test expects the k2 insert to be the one that throws; the inserts on either side must
    // still commit, leaving k1 and k3.
    c.failOnStatement(2);
    c.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('k1', 'a')"));
    QVERIFY_THROWS_EXCEPTION(
        EDatabaseError, c.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('k2', 'b')")));
    c.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('k3', 'c')"));
    SqlRows q = c.runStatement(QStringLiteral("SELECT group_concat(UniqueKey) FROM T"), {});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("k1,k3"));
}

// Runs only against a real server: MOVELOG_TEST_SQLSERVER holds an OLE DB
// connection string whose login may create temporary tables.
void tst_SqlConnection::sqlServerRoundTrip()
{
    const QString connectString = qEnvironmentVariable("MOVELOG_TEST_SQLSERVER");
    if (connectString.isEmpty())
        QSKIP("MOVELOG_TEST_SQLSERVER is not set");
    SqlConnection c;
    c.SetConnectString(connectString);
    // 2500 ms must read back as SQL Server's @@LOCK_TIMEOUT.
    c.SetDefaultLockTimeout(2500);
    c.Open();
    QCOMPARE(c.Dialect(), SqlDialect::SqlServer);
    SqlRows timeout = c.runStatement(QStringLiteral("SELECT @@LOCK_TIMEOUT"), {});
    QVERIFY(timeout.next());
    QCOMPARE(timeout.value(0).toInt(), 2500);
    // Hands the finished statement back to the connection for reuse under its SQL text.
    c.recycle(QStringLiteral("SELECT @@LOCK_TIMEOUT"), std::move(timeout));

    // A # table belongs to this session only, so nothing is left on the server.
    c.ExecSQL(QStringLiteral("CREATE TABLE #Moves (UniqueKey varchar(22) PRIMARY KEY, "
                             "BookNo varchar(15), Active bit, CheckInDate datetime)"));
    const QDateTime day(QDate(2026, 12, 13), QTime(0, 0));
    // The book number is stored with trailing blanks, which must be gone when read through
    // SqlTable.
    c.ExecSQL(QStringLiteral("INSERT INTO #Moves VALUES (?, ?, ?, ?)"),
        { QStringLiteral("K1"), QStringLiteral("B1  "), true, day });
    SqlTable t;
    t.SetConnection(&c);
    t.SetTableName(QStringLiteral("#Moves"));
    t.Open();
    // Field names match without regard to letter case.
    QCOMPARE(t.FieldByName(QStringLiteral("bookno")).AsString(), QStringLiteral("B1"));
    QCOMPARE(t.FieldByName(QStringLiteral("Active")).AsBoolean(), true);
    QCOMPARE(t.FieldByName(QStringLiteral("CheckInDate")).AsDateTime(), day);
    t.Edit();
    t.FieldByName(QStringLiteral("BookNo")).SetValue(QStringLiteral("O'Brien"));
    t.Post();
    // Append and Post add K2, and Delete removes the current record, K2. So one row remains, and
    // the refresh shows that O'Brien survived the edit.
    t.Append();
    t.FieldByName(QStringLiteral("UniqueKey")).SetValue(QStringLiteral("K2"));
    t.Post();
    t.Delete();
    t.RefreshRecord();
    QCOMPARE(t.FieldByName(QStringLiteral("BookNo")).AsString(), QStringLiteral("O'Brien"));
    QCOMPARE(t.RecordCount(), 1);
}

// A statement kept for reuse must not keep its read snapshot: the next
// write transaction would fail with "database is locked" at once.
void tst_SqlConnection::halfReadStatementHoldsNoSnapshotAfterClose()
{
    SqlConnection reader;
    reader.SetConnectString(embedded());
    // Fifty rows, so a read of five stops partway with the statement still mid-result.
    for (int i = 0; i < 50; ++i)
        reader.ExecSQL(QStringLiteral("INSERT INTO T VALUES (?, 'x')"), { QString::number(i) });
    SqlQuery rows;
    rows.SetConnection(&reader);
    rows.SetSQL(QStringLiteral("SELECT * FROM T"));
    // Fetching only five rows leaves the statement unfinished; Close must still end its read.
    rows.SetFetchAll(false);
    rows.SetFetchRows(5);
    rows.Open();
    QCOMPARE(rows.LoadedCount(), 5);
    rows.Close();

    SqlConnection writer;
    writer.SetConnectString(embedded());
    // The writer commits after the reader's read began, so a snapshot kept past Close would
    // predate this commit.
    writer.ExecSQL(QStringLiteral("UPDATE T SET Name = 'y' WHERE UniqueKey = '1'"));

    // With a two-second timeout, waiting for a lock does not cause the failure; only a released
    // snapshot lets the update through.
    reader.SetDefaultLockTimeout(2000);
    reader.StartTransaction();
    QCOMPARE(reader.ExecSQL(QStringLiteral("UPDATE T SET Name = 'z' WHERE Name = 'y'")), 1);
    reader.Commit();
}

void tst_SqlConnection::embeddedValuesRoundTrip_data()
{
    QTest::addColumn<QVariant>("bound");
    QTest::addColumn<QVariant>("read");
    QTest::addColumn<QString>("storage");

    // A null QString binds NULL, while an empty one stays text and reads back as a QString.
    QTest::newRow("null text is NULL") << QVariant(QString()) << QVariant() << "null";
    QTest::newRow("empty text stays text")
        << QVariant(QStringLiteral("")) << QVariant(QString()) << "text";
    QTest::newRow("invalid is NULL") << QVariant() << QVariant() << "null";
    QTest::newRow("non-Latin text") << QVariant(QStringLiteral("Łódź \u00e9\U0001F600"))
                                    << QVariant(QStringLiteral("Łódź \u00e9\U0001F600")) << "text";
    QTest::newRow("trailing blanks kept")
        << QVariant(QStringLiteral("TB1  ")) << QVariant(QStringLiteral("TB1  ")) << "text";
    // bool is stored as an integer and reads back as qint64 1, not as bool.
    QTest::newRow("bool as integer") << QVariant(true) << QVariant(qint64(1)) << "integer";
    QTest::newRow("64-bit integer") << QVariant(std::numeric_limits<qint64>::min())
                                    << QVariant(std::numeric_limits<qint64>::min()) << "integer";
    QTest::newRow("double") << QVariant(2.5) << QVariant(2.5) << "real";
    QTest::newRow("bytes with NUL")
        << QVariant(QByteArray("a\0b", 3)) << QVariant(QByteArray("a\0b", 3)) << "blob";
}

// Undeclared columns hand back what was stored, in the matching type.
void tst_SqlConnection::embeddedValuesRoundTrip()
{
    QFETCH(QVariant, bound);
    QFETCH(QVariant, read);
    QFETCH(QString, storage);
    SqlConnection c;
    c.SetConnectString(embedded());
    // ?1 appears twice, so the one value is both returned and given to typeof.
    const QString sql = QStringLiteral("SELECT ?1, typeof(?1)");
    SqlRows rows = c.runStatement(sql, { bound });
    QVERIFY(rows.next());
    QCOMPARE(rows.value(1).toString(), storage);
    const QVariant value = rows.value(0);
    // Nullness is compared first, since a null read has no type to compare.
    QCOMPARE(value.isNull(), read.isNull());
    if (!read.isNull()) {
        QCOMPARE(value.typeId(), read.typeId());
        QCOMPARE(value, read);
    }
    // Only one row comes back, so the statement recycled after it was read to the end.
    QVERIFY(!rows.next());
    c.recycle(sql, std::move(rows));
}

void tst_SqlConnection::embeddedColumnsTakeDeclaredTypes()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    c.ExecSQL(QStringLiteral("CREATE TABLE Typed (A DATETIME, B BIT, C INTEGER, D VARCHAR(5), "
                             "E IMAGE, F MONEY, G UNIQUEIDENTIFIER)"));
    SqlRows rows = c.runStatement(QStringLiteral("SELECT *, 1 + 1 AS Sum FROM Typed"), {});
    // DATETIME maps to QDateTime, BIT to bool, IMAGE to bytes, MONEY to double and
    // UNIQUEIDENTIFIER to text. The computed Sum has no declared type, so its type is UnknownType.
    const QList<QMetaType::Type> expected { QMetaType::QDateTime, QMetaType::Bool,
        QMetaType::LongLong, QMetaType::QString, QMetaType::QByteArray, QMetaType::Double,
        QMetaType::QString, QMetaType::UnknownType };
    QCOMPARE(rows.columnCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(rows.columnType(i), expected.at(i));
    QCOMPARE(rows.columnName(0), QStringLiteral("A"));
    QCOMPARE(rows.columnName(7), QStringLiteral("Sum"));
    // The table is empty, so the types come from the declarations, not from values.
    QVERIFY(!rows.next());
}

void tst_SqlConnection::embeddedStatementFailuresSayWhy_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("why");

    // Only one statement runs per call, so a second one after the semicolon is refused.
    QTest::newRow("two statements") << "SELECT 1; SELECT 2" << QVariantList()
                                    << "Unable to execute multiple statements at a time";
    // The number of values must match the placeholders exactly, with too few and too many both
    // refused.
    QTest::newRow("too few values")
        << "SELECT ?, ?" << QVariantList { 1 } << "the statement takes 2 values, 1 given";
    QTest::newRow("too many values")
        << "SELECT 1" << QVariantList { 1 } << "the statement takes 0 values, 1 given";
    // Both rows share the key K, so the second breaks the primary key.
    QTest::newRow("constraint") << "INSERT INTO T VALUES ('K', 'x'), ('K', 'y')" << QVariantList()
                                << "UNIQUE constraint failed: T.UniqueKey";
    QTest::newRow("empty") << "  " << QVariantList() << "The statement is empty";
}

void tst_SqlConnection::embeddedStatementFailuresSayWhy()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QString, why);
    SqlConnection c;
    c.SetConnectString(embedded());
    // The second attempt runs the same text and meets whatever the connection kept from the first.
    for (int attempt = 0; attempt < 2; ++attempt) { // a kept statement fails alike
        try {
            c.runStatement(sql, values);
            QFAIL("ran");
        } catch (const EDatabaseError &e) {
            QVERIFY2(e.message().contains(why), qPrintable(e.message()));
            QVERIFY(e.message().contains(QStringLiteral("SQL: ") + sql));
        }
    }
    // Inserting K now shows that the constraint row left nothing behind and that the connection
    // works after every failure.
    QCOMPARE(c.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('K', 'after')")), 1);
}

void tst_SqlConnection::keptStatementSeesSchemaChange()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    const QString sql = QStringLiteral("SELECT * FROM T");
    SqlRows before = c.runStatement(sql, {});
    QCOMPARE(before.columnCount(), 2);
    // The statement is recycled before the schema changes, so the next run gets the kept one.
    c.recycle(sql, std::move(before));

    SqlConnection other;
    other.SetConnectString(embedded());
    // The change comes through another connection, so c learns of it only through the file.
    other.ExecSQL(QStringLiteral("ALTER TABLE T ADD COLUMN Extra INTEGER"));

    SqlRows after = c.runStatement(sql, {});
    QCOMPARE(after.columnCount(), 3);
    QCOMPARE(after.columnName(2), QStringLiteral("Extra"));
    // The INTEGER declaration maps to LongLong.
    QCOMPARE(after.columnType(2), QMetaType::LongLong);
}

// Texts that repeat down a column are shared between rows; every row must
// still read what it holds, past the point where a column with many
// different texts stops sharing them, and again on the kept statement's
// next run after the texts changed.
void tst_SqlConnection::repeatedTextsReadAsStored()
{
    SqlConnection c;
    c.SetConnectString(embedded());
    // A third repeat four texts; the rest are different, some too long
    // to share.
    const auto nameOf = [](int i, const QString &repeated) {
        // Every third row repeats one of four texts: i=1 gives "CELL 1", i=4 "CELL 0", i=7 "CELL
        // 3". Rows with i % 6 == 5 fall where i % 3 == 2, never on a repeat.
        if (i % 3 == 1)
            return repeated + QString::number(i % 4);
        if (i % 6 == 5)
            return QStringLiteral("Ä name of more than thirty-two bytes, %1").arg(i);
        return QStringLiteral("N%1").arg(i);
    };
    const auto fill = [&](const QString &repeated) {
        c.ExecSQL(QStringLiteral("DELETE FROM T"));
        QStringList names;
        for (int i = 0; i < 400; ++i) {
            names << nameOf(i, repeated);
            // Keys are padded to three digits, K000 to K399, so ORDER BY UniqueKey returns
            // insertion order; unpadded, K10 would sort before K2.
            c.ExecSQL(QStringLiteral("INSERT INTO T VALUES (?, ?)"),
                { QStringLiteral("K%1").arg(i, 3, 10, QChar(u'0')), names.last() });
        }
        return names;
    };
    const QString sql = QStringLiteral("SELECT Name FROM T ORDER BY UniqueKey");
    // The second pass changes only the repeated texts, so a text shared from the first run would
    // show up as a stale CELL.
    for (const QString &repeated : { QStringLiteral("CELL "), QStringLiteral("ZELLE ") }) {
        const QStringList expected = fill(repeated);
        QStringList read;
        SqlRows rows = c.runStatement(sql, {});
        while (rows.next())
            read << rows.value(0).toString();
        // The statement is recycled, so the second pass runs on the kept one.
        c.recycle(sql, std::move(rows));
        QCOMPARE(read, expected);
    }
}

// A statement still held when the connection closes must not keep the
// database open: the last close removes the write-ahead log.
void tst_SqlConnection::closingWithRowsHeldClosesTheFile()
{
    const QString wal = m_dir->filePath(QStringLiteral("JAIL.sqlite-wal"));
    SqlConnection c;
    c.SetConnectString(embedded());
    c.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('K1', 'a'), ('K2', 'b')"));
    SqlRows held = c.runStatement(QStringLiteral("SELECT Name FROM T ORDER BY Name"), {});
    QVERIFY(held.next());
    // The log exists while the connection is open.
    QVERIFY(QFile::exists(wal));
    c.Close();
    // Close must end the held statement too; otherwise the file stays open and the log is not
    // removed.
    QVERIFY(!QFile::exists(wal));
    // Once the connection closes, the held rows end and read null.
    QVERIFY(!held.next());
    QVERIFY(held.value(0).isNull());

    c.Open(); // a new session prepares its statements anew
    SqlRows again = c.runStatement(QStringLiteral("SELECT Name FROM T ORDER BY Name"), {});
    QVERIFY(again.next());
    QCOMPARE(again.value(0).toString(), QStringLiteral("a"));
}

namespace {

// Reads the whole file, or gives an empty array when it cannot be opened.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate empties an existing file first, so the file ends up holding exactly the given
    // bytes.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Runs statements on a SQLite file of any kind through the Qt driver.
void runOnFile(const QString &path, const QStringList &statements)
{
    // A named connection leaves QSQLITE's default connection alone.
    const QString name = QStringLiteral("runOnFile");
    {
        // The block ends the database and query objects before removeDatabase, which Qt expects to
        // find the connection unused.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const QString &statement : statements)
            QVERIFY2(query.exec(statement), qPrintable(statement));
        // finish releases the last statement before the database closes.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The message of the error `action` raises, or "" when it raises none.
QString failureOf(const std::function<void()> &action)
{
    // Only EDatabaseError is caught; any other exception passes to the caller.
    try {
        action();
    } catch (const EDatabaseError &e) {
        return e.message();
    }
    return {};
}

} // namespace

void tst_SqlConnection::refusesAFileThatIsNotOurs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    // SQLite opens an empty file or one without tables as an empty database, so the check must
    // look for JAIL's own tables.
    QTest::newRow("zero-length file") << "empty file"
                                      << "holds no JAIL database";
    QTest::newRow("SQLite database without tables") << "no tables"
                                                    << "holds no JAIL database";
    // A table set the suite does not know.
    QTest::newRow("another program's JAIL.sqlite")
        << "foreign"
        << "belongs to another program; it was left untouched";
    QTest::newRow("another suite database under this name")
        << "CFG"
        << "holds the CFG database, not JAIL; it was left untouched";
    QTest::newRow("not a database") << "text"
                                    << "is not a database file; it was left untouched";
    // A JAIL copy whose SchemaVersion says 1 must point to the upgrade command instead of opening.
    QTest::newRow("an older release's JAIL")
        << "older"
        << "has schema version 1; run movelog-admin upgrade-site";
}

// Read before anything is written: the file stays byte for byte as it was
// (in its own journal mode), without a journal beside it.
void tst_SqlConnection::refusesAFileThatIsNotOurs()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    const QString folder = m_dir->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/JAIL.sqlite");
    // Every kind is built in the "other" folder, so m_dir's own JAIL.sqlite stays as it is; only
    // the older kind starts from a copy of it.
    if (kind == QStringLiteral("empty file")) {
        writeFile(path, {});
    } else if (kind == QStringLiteral("no tables")) {
        // Setting user_version writes a header, giving a real database file with no tables.
        runOnFile(path, { QStringLiteral("PRAGMA user_version = 7") });
    } else if (kind == QStringLiteral("foreign")) {
        runOnFile(path,
            { QStringLiteral("CREATE TABLE Inmates (Id INTEGER PRIMARY KEY, Name TEXT)"),
                QStringLiteral("INSERT INTO Inmates (Name) VALUES ('Someone')") });
    } else if (kind == QStringLiteral("CFG")) {
        QVERIFY(QFile::copy(m_suite.filePath(QStringLiteral("CFG.sqlite")), path));
    } else if (kind == QStringLiteral("text")) {
        writeFile(path, "[Settings]\nJail=1\n");
    } else {
        QVERIFY(QFile::copy(m_dir->filePath(QStringLiteral("JAIL.sqlite")), path));
        runOnFile(path, { QStringLiteral("UPDATE SchemaVersion SET Version = 1") });
    }
    // Taken once the file is made, and compared byte for byte after the failed open.
    const QByteArray before = contentOf(path);

    SqlConnection c;
    c.SetConnectString(
        QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=JAIL").arg(folder));
    const QString message = failureOf([&] { c.Open(); });
    // The message must start with the file's path, in native separators, and a colon.
    QVERIFY2(message.startsWith(QDir::toNativeSeparators(path) + QStringLiteral(": ")),
        qPrintable(message));
    QVERIFY2(message.contains(says), qPrintable(message));
    QVERIFY(!c.Connected());
    QCOMPARE(contentOf(path), before);
    // A reader of a file already in WAL mode may leave an empty log beside it.
    const bool inWalMode = before.size() > 18 && before.at(18) == 2;
    QVERIFY(inWalMode || !QFile::exists(path + QStringLiteral("-wal")));
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
}

// SQLite's locks on a file belong to the process, and closing any
// descriptor of the file drops them all: the open's check must read the
// file through SQLite only. Were the shared lock of `held` gone, another
// process closing the file would take itself for its last user and delete
// the write-ahead log under `held`.
void tst_SqlConnection::openingLeavesTheLocksOfOpenConnections()
{
    const QString wal = m_dir->filePath(QStringLiteral("JAIL.sqlite-wal"));
    SqlConnection held;
    held.SetConnectString(embedded());
    // held has written, so the log exists and held has the file open.
    held.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('K1', 'a')"));
    SqlConnection second;
    second.SetConnectString(embedded());
    // second's open runs the file check while held is open, and that check must leave held's locks
    // in place.
    second.Open();
    QVERIFY(QFile::exists(wal));

    // A process of its own: a forked one would share this one's SQLite state.
    QProcess other;
    // MOVELOG_PYTHON3 gives the interpreter; Python's sqlite3 module opens, reads and closes the
    // file as a separate SQLite user.
    other.start(QStringLiteral(MOVELOG_PYTHON3),
        { QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys\n"
                           "db = sqlite3.connect(sys.argv[1])\n"
                           "db.execute('SELECT count(*) FROM T').fetchone()\n"
                           "db.close()\n"),
            m_dir->filePath(QStringLiteral("JAIL.sqlite")) });
    QVERIFY(other.waitForFinished(60000));
    QCOMPARE(other.exitCode(), 0);
    // The log must still exist, showing the other process saw held's lock and did not take itself
    // for the last user.
    QVERIFY(QFile::exists(wal));
}

void tst_SqlConnection::namesADamagedFile_data()
{
    // Cutting the file in half gets it refused at the open; overwriting the last quarter with 0xff
    // keeps the header intact, so only reading T finds the damage.
    QTest::addColumn<bool>("cutShort");
    QTest::newRow("cut short: refused at the open") << true;
    QTest::newRow("pages overwritten: found by a statement") << false;
}

void tst_SqlConnection::namesADamagedFile()
{
    QFETCH(bool, cutShort);
    {
        SqlConnection fill;
        fill.SetConnectString(embedded());
        // 2000 rows of 200 hex characters make T large enough to fill the end of the file.
        fill.ExecSQL(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO T SELECT printf('K%d', i), hex(randomblob(100)) FROM n"));
    }
    const QString path = m_dir->filePath(QStringLiteral("JAIL.sqlite"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    if (cutShort) {
        QVERIFY(file.resize(size / 2));
    } else {
        // T's rows were written last, at the end of the file.
        QVERIFY(file.seek(size - size / 4));
        QCOMPARE(file.write(QByteArray(size / 4, '\xff')), size / 4);
    }
    file.close();

    SqlConnection c;
    c.SetConnectString(embedded());
    const QString message = failureOf([&] {
        // Reading every row reaches the damaged pages, whichever way the damage shows.
        SqlRows rows = c.runStatement(QStringLiteral("SELECT * FROM T"), {});
        while (rows.next()) { }
    });
    // Both rows expect the same beginning: the native path, then SQLite's own wording in
    // parentheses.
    QVERIFY2(message.startsWith(QStringLiteral(
                 "The database file %1 is damaged (database disk image is malformed)")
                                    .arg(QDir::toNativeSeparators(path))),
        qPrintable(message));
}

// A small file system of the test's own, filled up. Mounting it needs root;
// where the test process has a mount namespace of its own, the mount ends
// with the process.
void tst_SqlConnection::namesAFullDisk()
{
    if (::geteuid() != 0)
        QSKIP("Filling a disk needs a small file system of its own, and mounting one needs root");
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    const QByteArray mountPoint = QFile::encodeName(disk.path());
    // A private mount namespace, where unshare grants one, keeps the mount from other processes;
    // marking / private recursively stops it propagating back.
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    // An 8 MiB tmpfs that only its owner can enter.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=8m,mode=0700") != 0)
        QSKIP(qPrintable(QStringLiteral("A small file system to fill could not be mounted: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    // The lazy unmount runs on every exit path, including failing checks.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    const QString path = disk.filePath(QStringLiteral("JAIL.sqlite"));
    QVERIFY(QFile::copy(m_dir->filePath(QStringLiteral("JAIL.sqlite")), path));

    SqlConnection c;
    // The connection opens before the disk fills, so the failure comes from a write, not from the
    // open.
    c.SetConnectString(server::embeddedConnectionString(disk.path(), QStringLiteral("JAIL")));
    c.Open();
    const QString fillerPath = disk.filePath(QStringLiteral("filler"));
    {
        QFile filler(fillerPath);
        // The file is unbuffered, so each page goes straight to the file system and the first
        // short write marks the disk full.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'x');
        while (filler.write(page) == page.size()) { }
    }
    const QString message = failureOf([&] {
        // A 60000-character text needs new pages, which the full disk cannot supply.
        c.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('K1', ?)"), { QString(60000, u'n') });
    });
    QVERIFY2(message.startsWith(
                 QStringLiteral("The disk holding %1 is full; nothing was written.").arg(path)),
        qPrintable(message));

    // With the space freed, the same connection must read and write again: the failed insert left
    // no row, and K1 now goes in.
    QVERIFY(QFile::remove(fillerPath));
    {
        SqlRows rows = c.runStatement(QStringLiteral("SELECT count(*) FROM T"), {});
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0).toInt(), 0);
    }
    QCOMPARE(c.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('K1', 'after')")), 1);
    c.Close();
}

QTEST_GUILESS_MAIN(tst_SqlConnection)
#include "tst_SqlConnection.moc"
