#include "offline/JournalReplay.h"
#include "offline/OfflineJournal.h"

#include "tracking/MovelogEngine.h"
#include "tracking/MovelogTableStore.h"

#include "OfflineStation.h"

#include "audit/AuditVerify.h"
#include "db/AuditSession.h"
#include "db/QxMSAccess.h"

#include "FailingConnection.h"
#include "ManualClock.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"
#include "TestDatabases.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Scans kept while the database could not be reached, replayed when it
// answers: through the engine and the write protocol, in order, with their
// own times, never forcing a move nobody confirmed, and each written once
// however the replay is cut short. Runs on the embedded site and on the
// PostgreSQL cluster.
class tst_JournalReplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void scansReplayInOrderWithTheirOwnTimes();
    void scansNeedingAnOfficerWaitForReview_data();
    void scansNeedingAnOfficerWaitForReview();
    void reviewIsAnsweredLikeALiveScan_data();
    void reviewIsAnsweredLikeALiveScan();
    void discardTakesAReason();
    void replayCutShortWritesEachScanOnce_data();
    void replayCutShortWritesEachScanOnce();
    void anotherStationsLockKeepsTheScanWaiting();

private:
    // The replaying session's configuration.
    QString iniPath() const { return m_state->filePath(u"Orvik.ini"_s); }

    std::unique_ptr<TestDatabases> m_databases;
    QString m_jail;
    std::unique_ptr<QTemporaryDir> m_state;
};

namespace {

const QDateTime Morning(QDate(2026, 12, 13), QTime(14, 2, 5, 250));

// The journal "when the database answers again": an hour after the scans.
ManualClock &replayClock()
{
    static ManualClock clock(Morning.addSecs(3600));
    return clock;
}

JournalEntry scan(const QString &bookNo, int secondsAfterMorning, const QString &current,
    const QString &destination = {})
{
    JournalEntry e;
    e.bookNo = bookNo;
    e.action
        = destination.isEmpty() ? JournalEntry::Action::CheckIn : JournalEntry::Action::CheckOut;
    e.currentLocation = current;
    e.destination = destination;
    e.scannedAt = Morning.addSecs(secondsAfterMorning);
    e.officerNo = u"1001"_s;
    e.officerName = u"jdoe"_s;
    e.loginName = u"JDOE"_s;
    e.computerName = u"STATION-7"_s;
    e.scanSource = u"scanned"_s;
    return e;
}

// A station that replays through its session's engine: its own connection
// (one that fails on demand), store, lookup and ledger, over the journal
// given; the session reads its configuration from `iniPath`.
struct Replayer {
    Replayer(const QString &jail, OfflineJournal &journal, const QString &iniPath)
        : over(jail, iniPath, replayClock())
        , connection(over.jail)
        , replay(journal, *over.session, *over.ledger, replayClock(), 24)
    {
    }

    offline_test::SessionOverConnection over;
    FailingConnection &connection;
    JournalReplay replay;
};

// A journal that fails to note the Nth scan applied, as a station killed
// just after the database committed it would.
class ForgetfulJournal final : public OfflineJournal {
public:
    ForgetfulJournal(const QString &path, int failOn)
        : OfflineJournal(path)
        , m_countdown(failOn)
    {
    }

    void markApplied(const QString &id, const QString &recordKey, const QString &outcome,
        const QDateTime &at, const QString &by) override
    {
        if (--m_countdown == 0)
            throw EOfflineJournalError(u"Injected failure noting scan %1"_s.arg(id));
        OfflineJournal::markApplied(id, recordKey, outcome, at, by);
    }

private:
    int m_countdown;
};

struct Record {
    int status = 0;
    QString location;
    QString nextLocation;
    bool active = false;
    QTime checkIn;
    QTime checkOut;
    QString checkInOfficer;
    QString checkOutOfficer;
    QString key;
};

// The booking's records, oldest first.
QList<Record> recordsOf(const QString &jail, const QString &bookNo)
{
    SqlConnection c;
    c.SetConnectString(jail);
    SqlRows rows = c.runStatement(
        u"SELECT Status, Location, NextLocation, Active, CheckInTime, CheckOutTime, "
        u"CheckInOfficerNo, CheckOutOfficerNo, UNIQUEKEY FROM Movelog WHERE BookNo = ? "
        u"ORDER BY CheckInDate, CheckInTime, Active"_s,
        { bookNo });
    QList<Record> records;
    while (rows.next()) {
        Record r;
        r.status = rows.value(0).toInt();
        r.location = rows.value(1).toString().trimmed();
        r.nextLocation = rows.value(2).toString().trimmed();
        r.active = rows.value(3).toInt() != 0;
        r.checkIn = rows.value(4).toDateTime().time();
        r.checkOut = rows.value(5).toDateTime().time();
        r.checkInOfficer = rows.value(6).toString().trimmed();
        r.checkOutOfficer = rows.value(7).toString().trimmed();
        r.key = rows.value(8).toString();
        records << r;
    }
    return records;
}

int countOf(const QString &jail, const QString &sql)
{
    SqlConnection c;
    c.SetConnectString(jail);
    SqlRows rows = c.runStatement(sql, {});
    return rows.next() ? rows.value(0).toInt() : -1;
}

QStringList auditFindings(const QString &jail)
{
    SqlConnection c;
    c.SetConnectString(jail);
    return audit::verify(AuditSessionOn(c), u"JAIL"_s);
}

// A live scan at another station, now.
void liveScan(const QString &jail, const QString &bookNo, const StationSelection &selection)
{
    SqlConnection c;
    c.SetConnectString(jail);
    MovelogTableStore store(c);
    JailBookQueryLookup bookings(c);
    RecordingPrompts prompts;
    prompts.answer({ true });
    RecordingSoundPlayer sounds;
    ManualClock clock(Morning.addSecs(-3600));
    MovelogEngine engine(store, bookings, prompts, sounds, clock);
    engine.setOfficer(u"2002"_s, u"other"_s);
    engine.Submit({ bookNo, selection });
}

QStringList statesOf(const OfflineJournal &journal)
{
    QList<JournalEntry> all;
    for (const JournalEntry::State state :
        { JournalEntry::State::Waiting, JournalEntry::State::Applied, JournalEntry::State::Review,
            JournalEntry::State::Discarded })
        all << journal.entries(state);
    std::sort(all.begin(), all.end(),
        [](const JournalEntry &a, const JournalEntry &b) { return a.seq < b.seq; });
    QStringList states;
    for (const JournalEntry &e : all) {
        static const char *const names[] = { "waiting", "applied", "review", "discarded" };
        states << QString::fromLatin1(names[int(e.state)]);
    }
    return states;
}

} // namespace

void tst_JournalReplay::init()
{
    m_databases = std::make_unique<TestDatabases>();
    if (!m_databases->skipReason().isEmpty())
        QSKIP(qPrintable(m_databases->skipReason()));
    m_jail = m_databases->suiteDatabase(u"JAIL"_s);
    SqlConnection c;
    c.SetConnectString(m_jail);
    for (const QString &bookNo : { u"B1"_s, u"B2"_s, u"B3"_s })
        c.ExecSQL(u"INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) VALUES (?, ?, ?, ?)"_s,
            { bookNo, bookNo, u"SMITH"_s + bookNo, bookNo + u"-KEY"_s });
    m_state = std::make_unique<QTemporaryDir>();
    QFile ini(iniPath());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The site's connection library; the session's own JAIL connection is
    // never opened here.
    ini.write(
        (u"[DataProvider]\nConnStr="_s + m_databases->suiteDatabase(u"CFG"_s) + u"\n"_s).toUtf8());
}

void tst_JournalReplay::scansReplayInOrderWithTheirOwnTimes()
{
    OfflineJournal journal(m_state->filePath(u"offline.journal"_s));
    journal.append(scan(u"B1"_s, 0, u"INTAKE"_s));
    journal.append(scan(u"B2"_s, 5, u"GYM"_s));
    journal.append(scan(u"B1"_s, 60, u"INTAKE"_s, u"MEDICAL"_s));
    journal.append(scan(u"B1"_s, 300, u"MEDICAL"_s));
    Replayer station(m_jail, journal, iniPath());

    const ReplayRound round = station.replay.replayWaiting();
    QCOMPARE(round.applied, 4);
    QCOMPARE(round.forReview, 0);
    QCOMPARE(round.stillWaiting, 0);
    QVERIFY(!round.interruption);
    QCOMPARE(statesOf(journal), QStringList(4, u"applied"_s));

    // Initial check-in at 0 s, checked out at 60 s, closed and checked in at
    // MEDICAL at 300 s: each with the scan's time and officer.
    const QList<Record> b1 = recordsOf(m_jail, u"B1"_s);
    QCOMPARE(b1.size(), 2);
    QCOMPARE(b1.at(0).location, u"INTAKE"_s);
    QCOMPARE(b1.at(0).status, 3);
    QCOMPARE(b1.at(0).checkIn, Morning.time());
    QCOMPARE(b1.at(0).checkOut, Morning.addSecs(60).time());
    QCOMPARE(b1.at(0).checkOutOfficer, u"1001"_s);
    QCOMPARE(b1.at(1).location, u"MEDICAL"_s);
    QVERIFY(b1.at(1).active);
    QCOMPARE(b1.at(1).checkIn, Morning.addSecs(300).time());
    QCOMPARE(b1.at(1).checkInOfficer, u"1001"_s);
    // The journal names the record each scan wrote, and so does the ledger.
    QCOMPARE(journal.entries(JournalEntry::State::Applied).last().recordKey, b1.at(1).key);
    QCOMPARE(countOf(m_jail, u"SELECT COUNT(*) FROM OfflineReplays"_s), 4);
    // Replayed moves say so in their audit rows.
    SqlConnection c;
    c.SetConnectString(m_jail);
    for (const audit::Entry &row : AuditRowsOf(c, u"Movelog"_s, b1.at(1).key))
        QCOMPARE(row.scanSource, u"offline"_s);
    QCOMPARE(auditFindings(m_jail), QStringList());

    // Nothing is left to do, and a second pass does nothing.
    QCOMPARE(station.replay.replayWaiting().applied, 0);
    QCOMPARE(countOf(m_jail, u"SELECT COUNT(*) FROM Movelog"_s), 3);
}

void tst_JournalReplay::scansNeedingAnOfficerWaitForReview_data()
{
    QTest::addColumn<int>("secondsAfterMorning");
    QTest::addColumn<QString>("bookNo");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a forced check-in")
        << 0 << u"B1"_s << u"GYM"_s << QString()
        << u"Inmate SMITHB1 is currently checked in at location: "
           u"(INTAKE).\nForce inmate check in at this location (GYM)?"_s;
    QTest::newRow("a forced check-out")
        << 0 << u"B1"_s << u"COURT"_s << u"GYM"_s
        << u"Inmate SMITHB1 is checked in at location (INTAKE).\nForce inmate check out from this "
           u"location (COURT) to location (GYM)?"_s;
    QTest::newRow("refused: already there")
        << 0 << u"B1"_s << u"INTAKE"_s << QString()
        << u"Inmate SMITHB1 is already checked in at this location: (INTAKE)."_s;
    QTest::newRow("a booking not found") << 0 << u"NOSUCH"_s << u"INTAKE"_s << QString()
                                         << u"Booking number NOSUCH was not found in JailBook."_s;
    QTest::newRow("older than the site allows")
        << -24 * 3600 << u"B1"_s << u"INTAKE"_s << u"GYM"_s
        << u"The scan is 25 hours old; scans older than 24 hours are not replayed without an "
           u"officer."_s;
}

// Nothing is written for the scan, and the later scans of the booking wait
// behind it; other bookings go on.
void tst_JournalReplay::scansNeedingAnOfficerWaitForReview()
{
    QFETCH(int, secondsAfterMorning);
    QFETCH(QString, bookNo);
    QFETCH(QString, current);
    QFETCH(QString, destination);
    QFETCH(QString, shown);
    liveScan(m_jail, u"B1"_s, { ScanAction::CheckIn, u"INTAKE"_s, {} });
    const QList<Record> before = recordsOf(m_jail, u"B1"_s);

    OfflineJournal journal(m_state->filePath(u"offline.journal"_s));
    const QString held = journal.append(scan(bookNo, secondsAfterMorning, current, destination)).id;
    const QString behind = journal.append(scan(bookNo, 120, u"MEDICAL"_s)).id;
    journal.append(scan(u"B2"_s, 130, u"GYM"_s));
    Replayer station(m_jail, journal, iniPath());

    const ReplayRound round = station.replay.replayWaiting();
    QCOMPARE(round.forReview, 1);
    QCOMPARE(round.stillWaiting, 1);
    QCOMPARE(round.applied, 1);
    QCOMPARE(statesOf(journal), (QStringList { u"review"_s, u"waiting"_s, u"applied"_s }));
    QCOMPARE(station.replay.heldBehindReview(), 1);
    QCOMPARE(journal.entry(held)->outcome, shown);
    QVERIFY2(journal.entry(behind)->outcome.contains(u"Waits for an earlier scan"_s),
        qPrintable(journal.entry(behind)->outcome));
    QCOMPARE(recordsOf(m_jail, u"B1"_s).size(), before.size());
    QCOMPARE(recordsOf(m_jail, u"B1"_s).last().location, before.last().location);

    // Still held on the next pass.
    QCOMPARE(station.replay.replayWaiting().applied, 0);
    QCOMPARE(statesOf(journal), (QStringList { u"review"_s, u"waiting"_s, u"applied"_s }));
}

void tst_JournalReplay::reviewIsAnsweredLikeALiveScan_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("forced") << true;
    QTest::newRow("not forced") << false;
}

// The officer is asked what a live scan would have asked; a Yes applies the
// scan with its own time and officer, the reviewer named in the audit row,
// and the scans behind it follow.
void tst_JournalReplay::reviewIsAnsweredLikeALiveScan()
{
    QFETCH(bool, answer);
    liveScan(m_jail, u"B1"_s, { ScanAction::CheckIn, u"INTAKE"_s, {} });
    OfflineJournal journal(m_state->filePath(u"offline.journal"_s));
    const QString forced = journal.append(scan(u"B1"_s, 0, u"GYM"_s)).id;
    journal.append(scan(u"B1"_s, 60, u"GYM"_s, u"COURT"_s));
    Replayer station(m_jail, journal, iniPath());
    station.replay.replayWaiting();

    RecordingPrompts officer;
    officer.answer({ answer });
    RecordingSoundPlayer sounds;
    QCOMPARE(station.replay.resolve(forced, officer, sounds, u"SUPERVISOR"_s), answer);
    QCOMPARE(officer.shown().size(), 2);
    QCOMPARE(officer.shown().at(0).kind, PromptKind::Warning);
    QCOMPARE(officer.shown().at(0).text,
        u"Inmate SMITHB1 is currently checked in at location: (INTAKE)."_s);
    QCOMPARE(officer.shown().at(1).text, u"Force inmate check in at this location (GYM)?"_s);
    if (!answer) {
        QCOMPARE(statesOf(journal), (QStringList { u"review"_s, u"waiting"_s }));
        QVERIFY(journal.entry(forced)->outcome.contains(u"Reviewed by SUPERVISOR"_s));
        QCOMPARE(recordsOf(m_jail, u"B1"_s).size(), 1);
        return;
    }
    QCOMPARE(sounds.played().last(), u"CheckIn.Wav"_s);
    QCOMPARE(journal.entry(forced)->resolvedBy, u"SUPERVISOR"_s);
    const QList<Record> records = recordsOf(m_jail, u"B1"_s);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.last().location, u"GYM"_s);
    QCOMPARE(records.last().checkIn, Morning.time());
    QCOMPARE(records.last().checkInOfficer, u"1001"_s);
    SqlConnection c;
    c.SetConnectString(m_jail);
    const QList<audit::Entry> rows = AuditRowsOf(c, u"Movelog"_s, records.last().key);
    QCOMPARE(rows.last().loginName, u"SUPERVISOR"_s);
    QCOMPARE(rows.last().scanSource, u"offline"_s);

    // The scan held behind it goes now.
    QCOMPARE(station.replay.replayWaiting().applied, 1);
    QCOMPARE(statesOf(journal), (QStringList { u"applied"_s, u"applied"_s }));
    QCOMPARE(recordsOf(m_jail, u"B1"_s).last().status, 2);
    QCOMPARE(auditFindings(m_jail), QStringList());
}

void tst_JournalReplay::discardTakesAReason()
{
    liveScan(m_jail, u"B1"_s, { ScanAction::CheckIn, u"INTAKE"_s, {} });
    OfflineJournal journal(m_state->filePath(u"offline.journal"_s));
    const QString first = journal.append(scan(u"B1"_s, 0, u"INTAKE"_s)).id;
    const QString second = journal.append(scan(u"B1"_s, 10, u"GYM"_s)).id;
    Replayer station(m_jail, journal, iniPath());
    station.replay.replayWaiting();
    QCOMPARE(statesOf(journal), (QStringList { u"review"_s, u"waiting"_s }));

    QVERIFY_THROWS_EXCEPTION(
        EOfflineJournalError, station.replay.discard(first, u"  "_s, u"SUPERVISOR"_s));
    // A scan behind another of its booking is not reviewed before it.
    QVERIFY_THROWS_EXCEPTION(
        EOfflineJournalError, station.replay.discard(second, u"x"_s, u"SUPERVISOR"_s));
    station.replay.discard(first, u"Scanned twice"_s, u"SUPERVISOR"_s);
    QCOMPARE(journal.entry(first)->reason, u"Scanned twice"_s);
    QCOMPARE(journal.entry(first)->resolvedBy, u"SUPERVISOR"_s);
    station.replay.replayWaiting();
    // Behind it: a forced check-in, for review in its turn.
    QCOMPARE(statesOf(journal), (QStringList { u"discarded"_s, u"review"_s }));
}

void tst_JournalReplay::replayCutShortWritesEachScanOnce_data()
{
    QTest::addColumn<QString>("cut");
    QTest::addColumn<int>("at");
    // The station dies after the database committed a scan and before its
    // journal noted it.
    for (int n = 1; n <= 4; ++n)
        QTest::addRow("journal not noting scan %d", n) << u"journal"_s << n;
    // The database fails in the middle of the replay, at every statement of
    // it in turn (a whole replay takes 72 on the embedded site, 91 on
    // PostgreSQL).
    for (int n = 1; n <= 95; ++n)
        QTest::addRow("database failing at statement %d", n) << u"database"_s << n;
    // The database commits a scan, and the link goes with the reply.
    for (int n = 1; n <= 4; ++n)
        QTest::addRow("reply to commit %d lost", n) << u"reply"_s << n;
}

void tst_JournalReplay::replayCutShortWritesEachScanOnce()
{
    QFETCH(QString, cut);
    QFETCH(int, at);
    const QString path = m_state->filePath(u"offline.journal"_s);
    {
        OfflineJournal journal(path);
        journal.append(scan(u"B1"_s, 0, u"INTAKE"_s));
        journal.append(scan(u"B1"_s, 60, u"INTAKE"_s, u"MEDICAL"_s));
        journal.append(scan(u"B1"_s, 300, u"MEDICAL"_s));
        journal.append(scan(u"B2"_s, 310, u"GYM"_s));
    }
    {
        ForgetfulJournal journal(path, cut == u"journal"_s ? at : 0);
        Replayer first(m_jail, journal, iniPath());
        if (cut == u"database"_s)
            first.connection.failOnStatement(at);
        if (cut == u"reply"_s)
            first.connection.loseReplyToCommit(at);
        try {
            const ReplayRound round = first.replay.replayWaiting();
            if (cut == u"reply"_s)
                QVERIFY(round.interruption);
        } catch (const EOfflineJournalError &) {
            QCOMPARE(cut, u"journal"_s);
        }
    }
    // Started again: the rest is replayed, and nothing twice.
    OfflineJournal journal(path);
    Replayer again(m_jail, journal, iniPath());
    again.replay.replayWaiting();
    QCOMPARE(statesOf(journal), QStringList(4, u"applied"_s));
    QCOMPARE(countOf(m_jail, u"SELECT COUNT(*) FROM OfflineReplays"_s), 4);
    QCOMPARE(countOf(m_jail, u"SELECT COUNT(*) FROM Movelog"_s), 3);
    QCOMPARE(countOf(m_jail, u"SELECT COUNT(*) FROM Movelog WHERE Active = 1"_s), 2);
    const QList<Record> b1 = recordsOf(m_jail, u"B1"_s);
    QCOMPARE(b1.last().location, u"MEDICAL"_s);
    QCOMPARE(b1.first().checkOut, Morning.addSecs(60).time());
    QCOMPARE(auditFindings(m_jail), QStringList());
}

// Replay follows the write protocol like a live scan: a record another
// station holds is not written, and the scan is tried again.
void tst_JournalReplay::anotherStationsLockKeepsTheScanWaiting()
{
    liveScan(m_jail, u"B1"_s, { ScanAction::CheckIn, u"INTAKE"_s, {} });
    OfflineJournal journal(m_state->filePath(u"offline.journal"_s));
    journal.append(scan(u"B1"_s, 0, u"INTAKE"_s, u"COURT"_s));
    journal.append(scan(u"B2"_s, 5, u"GYM"_s));

    SqlConnection otherJail;
    otherJail.SetConnectString(m_jail);
    TQxMSTable other;
    other.SetConnection(&otherJail);
    other.SetTableName(u"Movelog"_s);
    other.SetKeyFields(u"UNIQUEKEY"_s);
    other.SetWhereEquals({ { u"BookNo"_s, u"B1"_s } });
    other.Open();
    other.Edit(); // another station types a note: the record is locked
    Replayer station(m_jail, journal, iniPath());
    ReplayRound round = station.replay.replayWaiting();
    QCOMPARE(round.stillWaiting, 1);
    QCOMPARE(round.applied, 1);
    QCOMPARE(statesOf(journal), (QStringList { u"waiting"_s, u"applied"_s }));
    // It waits for the lock, not for an officer.
    QCOMPARE(station.replay.heldBehindReview(), 0);
    QVERIFY2(journal.entries(JournalEntry::State::Waiting)
                 .first()
                 .outcome.contains(u"may be in use by another User"_s),
        qPrintable(journal.entries(JournalEntry::State::Waiting).first().outcome));

    other.Cancel();
    round = station.replay.replayWaiting();
    QCOMPARE(round.applied, 1);
    QCOMPARE(recordsOf(m_jail, u"B1"_s).last().nextLocation, u"COURT"_s);
}

QTEST_GUILESS_MAIN(tst_JournalReplay)
#include "tst_JournalReplay.moc"
