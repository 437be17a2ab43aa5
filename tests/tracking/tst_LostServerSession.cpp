#include "tracking/MovelogEngine.h"
#include "tracking/MovelogTableStore.h"

#include "audit/AuditVerify.h"
#include "db/AuditSession.h"
#include "db/QxMSAccess.h"
#include "platform/sql/EDatabaseError.h"

#include "ManualClock.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"
#include "TestDatabases.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

// A station whose database server ends its session between moves and in
// the middle of one (as a restarted server or a cut network does): the
// server rolls the move back, the station says so, and the next scan
// connects again and works. Runs on the PostgreSQL cluster only.
class tst_LostServerSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void nextMoveAfterSessionEndedBetweenMovesWorks();
    void moveCutOffMidwayIsRolledBackAndReported();
    void editLockDiesWithItsSession();

private:
    TestDatabases m_databases;
};

namespace {

const QString Password = u"n0t-shown"_s;

// Whether `pid` is a server process on this machine.
bool localServerProcess(int pid)
{
    QFile commandLine(u"/proc/%1/cmdline"_s.arg(pid));
    return commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().startsWith("postgres");
}

// Whether a process has let go of its files: gone, or a zombie. A session's
// server process leaves the list of sessions before it closes the
// connection; only then does the station read the end, as it would between
// two scans.
bool processEnded(int pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(") ") + 2;
    return state < 2 || state >= text.size() || text.at(state) == 'Z' || text.at(state) == 'X';
}

// Ends its own server session just before a chosen statement runs.
class EndableConnection final : public SqlConnection {
public:
    explicit EndableConnection(QString connectString)
        : m_connectString(std::move(connectString))
    {
        SetConnectString(m_connectString);
    }

    // Ends the session now, and waits until the server has let it go.
    void endSession()
    {
        SqlRows pid = runStatement(u"SELECT pg_backend_pid()"_s, {});
        QVERIFY(pid.next());
        endBackend(pid.value(0).toInt());
    }

    // Ends the session when a statement starting with `prefix` comes next.
    void endSessionBefore(const QString &prefix)
    {
        SqlRows pid = runStatement(u"SELECT pg_backend_pid()"_s, {});
        QVERIFY(pid.next());
        m_pid = pid.value(0).toInt();
        m_prefix = prefix;
    }

protected:
    void BeforeStatement(const QString &sql) override
    {
        if (m_prefix.isEmpty() || !sql.startsWith(m_prefix, Qt::CaseInsensitive))
            return;
        m_prefix.clear();
        endBackend(m_pid);
    }

private:
    void endBackend(int pid)
    {
        const bool local = localServerProcess(pid);
        SqlConnection admin;
        admin.SetConnectString(m_connectString);
        SqlRows ended
            = admin.runStatement(u"SELECT pg_terminate_backend(CAST(? AS integer))"_s, { pid });
        QVERIFY(ended.next() && ended.value(0).toBool());
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            SqlRows left = admin.runStatement(
                u"SELECT COUNT(*) FROM pg_stat_activity WHERE pid = CAST(? AS integer)"_s, { pid });
            if (left.next() && left.value(0).toInt() == 0 && (!local || processEnded(pid)))
                return;
            QThread::msleep(20);
        }
        QFAIL("the server did not end the session");
    }

    QString m_connectString;
    QString m_prefix;
    int m_pid = 0;
};

struct Station {
    explicit Station(const QString &connectString)
        : jail(connectString)
    {
        engine.setOfficer(u"1001"_s, u"first"_s);
    }

    EndableConnection jail;
    MovelogTableStore store { jail };
    JailBookQueryLookup bookings { jail };
    RecordingPrompts prompts;
    RecordingSoundPlayer sounds;
    ManualClock clock;
    MovelogEngine engine { store, bookings, prompts, sounds, clock };
};

// What the database holds of one booking, and what is left of locks.
struct Stored {
    int rows = 0;
    int active = 0;
    QString activeLocation;
    QString activeStatus;
    int advisoryLocks = 0;
};

Stored storedOf(const QString &connectString, const QString &bookNo)
{
    SqlConnection c;
    c.SetConnectString(connectString);
    Stored s;
    SqlRows rows = c.runStatement(
        u"SELECT COUNT(*), SUM(Active) FROM Movelog WHERE BookNo = ?"_s, { bookNo });
    if (rows.next()) {
        s.rows = rows.value(0).toInt();
        s.active = rows.value(1).toInt();
    }
    SqlRows active = c.runStatement(
        u"SELECT Location, Status FROM Movelog WHERE BookNo = ? AND Active = 1"_s, { bookNo });
    if (active.next()) {
        s.activeLocation = active.value(0).toString().trimmed();
        s.activeStatus = active.value(1).toString().trimmed();
    }
    // Only this database's: other suites lock in theirs on the same cluster.
    SqlRows locks = c.runStatement(
        u"SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND database = "
        u"(SELECT oid FROM pg_database WHERE datname = current_database())"_s,
        {});
    if (locks.next())
        s.advisoryLocks = locks.value(0).toInt();
    return s;
}

QStringList auditFindings(const QString &connectString)
{
    SqlConnection c;
    c.SetConnectString(connectString);
    return audit::verify(AuditSessionOn(c), u"JAIL"_s);
}

void addBooking(const QString &connectString, const QString &bookNo)
{
    SqlConnection c;
    c.SetConnectString(connectString);
    c.ExecSQL(u"INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) VALUES (?, ?, 'LOST', ?)"_s,
        { bookNo, bookNo, bookNo + u"-KEY"_s });
}

QString errorsShown(const RecordingPrompts &prompts)
{
    QStringList texts;
    for (const RecordingPrompts::Prompt &p : prompts.shown())
        texts << p.text;
    return texts.join(u" | "_s);
}

} // namespace

void tst_LostServerSession::init()
{
    if (!m_databases.postgreSql())
        QSKIP("runs on the PostgreSQL cluster only (tst_LostServerSession_postgresql)");
    if (!m_databases.skipReason().isEmpty())
        QSKIP(qPrintable(m_databases.skipReason()));
}

void tst_LostServerSession::nextMoveAfterSessionEndedBetweenMovesWorks()
{
    const QString cs = m_databases.suiteDatabase(u"JAIL"_s) + u";Password="_s + Password;
    addBooking(cs, u"LS1"_s);
    Station station(cs);
    station.engine.Submit({ u"LS1"_s, { ScanAction::CheckIn, u"INTAKE"_s, {} } });
    QCOMPARE(station.sounds.played().last(), u"CheckIn.Wav"_s);
    const quint64 before = station.jail.SessionId();
    const Stored first = storedOf(cs, u"LS1"_s);

    station.jail.endSession();
    station.engine.Submit({ u"LS1"_s, { ScanAction::CheckOut, u"INTAKE"_s, u"COURT"_s } });

    QVERIFY2(station.prompts.shown().isEmpty(), qPrintable(errorsShown(station.prompts)));
    QCOMPARE(station.sounds.played().last(), u"CheckOut.Wav"_s);
    QVERIFY(station.jail.SessionId() != before);
    const Stored s = storedOf(cs, u"LS1"_s);
    QCOMPARE(s.rows, first.rows);
    QCOMPARE(s.active, 1);
    QVERIFY(s.activeStatus != first.activeStatus);
    QCOMPARE(s.advisoryLocks, 0);
    QCOMPARE(auditFindings(cs), QStringList());
}

void tst_LostServerSession::moveCutOffMidwayIsRolledBackAndReported()
{
    const QString cs = m_databases.suiteDatabase(u"JAIL"_s) + u";Password="_s + Password;
    addBooking(cs, u"LS2"_s);
    Station station(cs);
    station.engine.Submit({ u"LS2"_s, { ScanAction::CheckIn, u"INTAKE"_s, {} } });
    const Stored first = storedOf(cs, u"LS2"_s);

    // The record is already updated, in the move's transaction, when the
    // session ends.
    station.jail.endSessionBefore(u"INSERT INTO AuditLog"_s);
    QString failure;
    try {
        station.engine.Submit({ u"LS2"_s, { ScanAction::CheckOut, u"INTAKE"_s, u"COURT"_s } });
        failure = errorsShown(station.prompts);
    } catch (const EDatabaseError &e) {
        failure = e.message();
    }
    QVERIFY2(failure.contains(u"was lost"_s), qPrintable(failure));
    QVERIFY2(failure.contains(u"rolled back"_s), qPrintable(failure));
    QVERIFY2(failure.contains(station.jail.Database()), qPrintable(failure));
    const QString server = ConnectionString::parse(cs).value(u"Data Source"_s);
    QVERIFY2(failure.contains(server), qPrintable(failure));
    QVERIFY2(!failure.contains(Password), qPrintable(failure));

    // Nothing of the move stayed, and its record lock went with the session.
    Stored after = storedOf(cs, u"LS2"_s);
    QCOMPARE(after.rows, first.rows);
    QCOMPARE(after.active, 1);
    QCOMPARE(after.activeLocation, first.activeLocation);
    QCOMPARE(after.activeStatus, first.activeStatus);
    QCOMPARE(after.advisoryLocks, 0);

    // The next scan connects again and moves the inmate.
    station.prompts = RecordingPrompts();
    station.engine.Submit({ u"LS2"_s, { ScanAction::CheckOut, u"INTAKE"_s, u"COURT"_s } });
    QVERIFY2(station.prompts.shown().isEmpty(), qPrintable(errorsShown(station.prompts)));
    QCOMPARE(station.sounds.played().last(), u"CheckOut.Wav"_s);
    after = storedOf(cs, u"LS2"_s);
    QCOMPARE(after.rows, first.rows);
    QCOMPARE(after.active, 1);
    QVERIFY(after.activeStatus != first.activeStatus);
    QCOMPARE(after.advisoryLocks, 0);
    QCOMPARE(auditFindings(cs), QStringList());
}

void tst_LostServerSession::editLockDiesWithItsSession()
{
    const QString cs = m_databases.suiteDatabase(u"JAIL"_s) + u";Password="_s + Password;
    addBooking(cs, u"LS3"_s);
    Station station(cs);
    station.engine.Submit({ u"LS3"_s, { ScanAction::CheckIn, u"INTAKE"_s, {} } });

    EndableConnection firstJail(cs);
    TQxMSTable first;
    first.SetConnection(&firstJail);
    first.SetTableName(u"Movelog"_s);
    first.SetKeyFields(u"UNIQUEKEY"_s);
    first.SetWhereEquals({ { u"BookNo"_s, u"LS3"_s } });
    first.Open();
    first.Edit(); // takes the record lock
    first.FieldByName(u"Comments"_s).SetValue(u"lost with the session"_s);
    firstJail.endSession();

    // Another station gets the row at once: the lock died with the session.
    SqlConnection secondJail;
    secondJail.SetConnectString(cs);
    TQxMSTable second;
    second.SetConnection(&secondJail);
    second.SetTableName(u"Movelog"_s);
    second.SetKeyFields(u"UNIQUEKEY"_s);
    second.SetWhereEquals({ { u"BookNo"_s, u"LS3"_s } });
    second.Open();
    second.Edit();

    // The first station's save is refused, and its cancel leaves the second
    // station's lock and holder row alone.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, first.Post());
    first.Cancel();
    SqlRows holders = secondJail.runStatement(u"SELECT COUNT(*) FROM RecordLockHolders"_s, {});
    QVERIFY(holders.next());
    QCOMPARE(holders.value(0).toInt(), 1);
    second.FieldByName(u"Comments"_s).SetValue(u"saved"_s);
    second.Post();
    SqlRows comments
        = secondJail.runStatement(u"SELECT Comments FROM Movelog WHERE BookNo = ?"_s, { u"LS3"_s });
    QVERIFY(comments.next());
    QCOMPARE(comments.value(0).toString(), u"saved"_s);
}

QTEST_GUILESS_MAIN(tst_LostServerSession)
#include "tst_LostServerSession.moc"
