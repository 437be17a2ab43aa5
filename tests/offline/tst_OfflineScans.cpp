#include "db/AuditSession.h"
#include "platform/locale/DateTimeText.h"

#include "OfflineStation.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

// A station offline: scans kept while no database answers, the probing,
// the replay once it answers, and the line the window shows meanwhile.
class tst_OfflineScans : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsScansUntilTheDatabaseAnswers();
    void sessionKeepsWhatItCannotSend_data();
    void sessionKeepsWhatItCannotSend();
    void liveScanWhoseCommitReplyWasLost_data();
    void liveScanWhoseCommitReplyWasLost();
    void replayLeavesTheStationsOfficer();
    void journalSwitchedOffKeepsNothing();
    void noReplayFromAMessageBoxOfAScan();
    void aReplayCutShortStaysOffline();
    void laterScansOfAWaitingBookingAreKeptToo();
    void startsOfflineWithScansLeftFromBefore();
    void neverReplaysWhileTheStationIsBusy();
    void tellsHowThingsStand_data();
    void tellsHowThingsStand();
    void probesOffTheUsersThread();
};

using namespace offline_test;

namespace {

int movelogRows(const TemporaryEmbeddedSite &site)
{
    SqlConnection c;
    c.SetConnectString(site.connectString(u"JAIL"_s));
    SqlRows rows = c.runStatement(u"SELECT COUNT(*) FROM Movelog"_s, {});
    return rows.next() ? rows.value(0).toInt() : -1;
}

// Every location record of the site: key, locations, status, active.
QStringList movelogState(const TemporaryEmbeddedSite &site)
{
    SqlConnection c;
    c.SetConnectString(site.connectString(u"JAIL"_s));
    SqlRows rows = c.runStatement(u"SELECT UNIQUEKEY, Location, NextLocation, Status, Active "
                                  "FROM Movelog ORDER BY UNIQUEKEY"_s,
        {});
    QStringList state;
    while (rows.next()) {
        QStringList columns;
        for (int i = 0; i < 5; ++i)
            columns << rows.value(i).toString().trimmed();
        state << columns.join(u' ');
    }
    return state;
}

// The locations of the booking's active record: "INTAKE", or
// "INTAKE -> MEDICAL" while on the way.
QString activeLocation(const TemporaryEmbeddedSite &site, const QString &bookNo)
{
    SqlConnection c;
    c.SetConnectString(site.connectString(u"JAIL"_s));
    SqlRows rows = c.runStatement(
        u"SELECT Location, NextLocation FROM Movelog WHERE BookNo = ? AND Active = 1"_s,
        { bookNo });
    QStringList found;
    while (rows.next()) {
        const QString next = rows.value(1).toString().trimmed();
        found << rows.value(0).toString().trimmed()
                + (next.isEmpty() ? QString() : u" -> "_s + next);
    }
    return found.join(u", "_s);
}

// "in INTAKE" or "out INTAKE MEDICAL".
StationSelection selection(const QString &move)
{
    const QStringList words = move.split(u' ');
    return { words.at(0) == u"out"_s ? ScanAction::CheckOut : ScanAction::CheckIn, words.at(1),
        words.value(2) };
}

} // namespace

void tst_OfflineScans::keepsScansUntilTheDatabaseAnswers()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    QSignalSpy changed(station.offline, &OfflineScans::changed);
    QVERIFY(!station.offline->keeps(u"B1"_s));

    station.jail.setUnreachable(true);
    station.offline->unreachable(u"connection refused"_s);
    QVERIFY(station.offline->offline());
    QCOMPARE(station.offline->offlineSince(), std::optional<QDateTime>(Morning.addSecs(600)));
    QVERIFY(station.offline->keeps(u"B2"_s));
    station.offline->keep(scan(u"B1"_s, 610, u"INTAKE"_s));
    station.offline->keep(scan(u"B2"_s, 620, u"GYM"_s));
    QCOMPARE(station.offline->waiting(), 2);
    QCOMPARE(changed.count(), 3);

    // Asked while still down: nothing is tried on the station's connection.
    station.offline->probeNow();
    QCOMPARE(station.probe->asked, 1);
    station.probe->answer(u"connection refused again"_s);
    QVERIFY(station.offline->offline());
    QCOMPARE(station.offline->reason(), u"connection refused again"_s);
    QCOMPARE(movelogRows(site), 0);

    // It answers: the scans are replayed, and the station is online.
    station.jail.setUnreachable(false);
    QSignalSpy replayed(station.offline, &OfflineScans::replayed);
    station.offline->probeNow();
    station.probe->answer(std::nullopt);
    QCOMPARE(replayed.count(), 1);
    QCOMPARE(replayed.first().first().value<ReplayRound>().applied, 2);
    QVERIFY(!station.offline->offline());
    QCOMPARE(station.offline->waiting(), 0);
    QCOMPARE(station.offline->statusText(), QString());
    QCOMPARE(movelogRows(site), 2);
    QVERIFY(!station.offline->keeps(u"B1"_s));
}

// The database answered the probe, and went again before the replay ended.
void tst_OfflineScans::sessionKeepsWhatItCannotSend_data()
{
    QTest::addColumn<bool>("lostAtTheLookup");

    QTest::newRow("lost at the lookup") << true;
    QTest::newRow("lost at the write") << false;
}

void tst_OfflineScans::sessionKeepsWhatItCannotSend()
{
    QFETCH(bool, lostAtTheLookup);

    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    StationSession &session = *station.over.session;
    QVERIFY(session.SignIn());
    session.IdentifyOfficer();

    station.jail.setUnreachable(lostAtTheLookup);
    const std::optional<JailBooking> booking = session.FindBooking(u"B1"_s);
    QCOMPARE(booking.has_value(), !lostAtTheLookup);
    station.jail.setUnreachable(true);
    const SubmissionResult result = session.Submit(
        { u"B1"_s, { ScanAction::CheckIn, u"INTAKE"_s, {} }, ScanSource::Scanned }, booking);

    QVERIFY(result.keptOffline);
    QVERIFY(!result.booking && !result.displayed);
    QVERIFY(station.offline->offline());
    QCOMPARE(station.over.sounds.played().last(), u"Offline.Wav"_s);
    QVERIFY(station.over.prompts.shown().isEmpty());
    QCOMPARE(station.offline->waiting(), 1);
    // The next scan of any booking waits too, without asking the database.
    const qsizetype statements = station.jail.statements().size();
    QVERIFY(session.Submit({ u"B2"_s, { ScanAction::CheckIn, u"GYM"_s, {} } }).keptOffline);
    QCOMPARE(station.jail.statements().size(), statements);

    // Back: both are written with the time they were scanned and the
    // scan source "offline".
    station.jail.setUnreachable(false);
    station.clock.set(Morning.addSecs(900));
    station.offline->probeNow();
    station.probe->answer(std::nullopt);
    QVERIFY(!station.offline->offline());
    QCOMPARE(station.offline->waiting(), 0);
    QCOMPARE(movelogRows(site), 2);
    SqlConnection c;
    c.SetConnectString(site.connectString(u"JAIL"_s));
    SqlRows rows = c.runStatement(
        u"SELECT CheckInTime, CheckInOfficerNo, UNIQUEKEY FROM Movelog WHERE BookNo = 'B1'"_s, {});
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toDateTime().time(), Morning.addSecs(600).time());
    QCOMPARE(rows.value(1).toString().trimmed(), u"1042"_s);
    const QList<audit::Entry> audit = AuditRowsOf(c, u"Movelog"_s, rows.value(2).toString());
    QCOMPARE(audit.size(), 1);
    QCOMPARE(audit.first().scanSource, u"offline"_s);
}

// The commit of a live scan reached the server and the link went before its
// reply came back: the station keeps the scan, not knowing it was written.
// Its replay must not move the inmate a second time; it goes to review with
// what the replay found, for an officer to settle.
void tst_OfflineScans::liveScanWhoseCommitReplyWasLost_data()
{
    QTest::addColumn<QStringList>("earlier"); // scans that went through
    QTest::addColumn<QString>("lost"); // the scan whose reply was lost
    QTest::addColumn<QList<bool>>("answers"); // to the live scan's questions
    QTest::addColumn<QString>("stored"); // by the lost scan's commit
    QTest::addColumn<QString>("found"); // by its replay

    QTest::newRow("first check-in")
        << QStringList() << u"in INTAKE"_s << QList<bool>() << u"INTAKE"_s
        << u"Inmate SMITH is already checked in at this location: (INTAKE)."_s;
    QTest::newRow("check-out")
        << QStringList { u"in INTAKE"_s } << u"out INTAKE MEDICAL"_s << QList<bool>()
        << u"INTAKE -> MEDICAL"_s
        << u"Inmate SMITH is already checked out from location (INTAKE) to location (MEDICAL)."_s;
    QTest::newRow("check-in at the destination")
        << QStringList { u"in INTAKE"_s, u"out INTAKE MEDICAL"_s } << u"in MEDICAL"_s
        << QList<bool>() << u"MEDICAL"_s
        << u"Inmate SMITH is already checked in at this location: (MEDICAL)."_s;
    QTest::newRow("forced check-in")
        << QStringList { u"in INTAKE"_s } << u"in MEDICAL"_s << QList<bool> { true } << u"MEDICAL"_s
        << u"Inmate SMITH is already checked in at this location: (MEDICAL)."_s;
}

void tst_OfflineScans::liveScanWhoseCommitReplyWasLost()
{
    QFETCH(QStringList, earlier);
    QFETCH(QString, lost);
    QFETCH(QList<bool>, answers);
    QFETCH(QString, stored);
    QFETCH(QString, found);

    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    StationSession &session = *station.over.session;
    QVERIFY(session.SignIn());
    session.IdentifyOfficer();
    for (const QString &move : std::as_const(earlier))
        QVERIFY(session.Submit({ u"B1"_s, selection(move) }).displayed);

    station.jail.loseReplyToCommit();
    station.over.prompts.answer(answers);
    const SubmissionResult result = session.Submit({ u"B1"_s, selection(lost) });
    QVERIFY(result.keptOffline);
    QCOMPARE(station.offline->waiting(), 1);
    // Kept, so not a failure the officer should try again after.
    for (const RecordingPrompts::Prompt &prompt : station.over.prompts.shown())
        QVERIFY2(prompt.kind != PromptKind::Error, qPrintable(prompt.text));
    QCOMPARE(activeLocation(site, u"B1"_s), stored);
    const QStringList written = movelogState(site);

    station.jail.setUnreachable(false);
    station.clock.set(Morning.addSecs(900));
    station.offline->probeNow();
    station.probe->answer(std::nullopt);
    QVERIFY(!station.offline->offline());
    QCOMPARE(movelogState(site), written);
    QCOMPARE(station.offline->waiting(), 0);
    const QList<JournalEntry> review = station.offline->reviewList();
    QCOMPARE(review.size(), 1);
    QCOMPARE(review.first().bookNo, u"B1"_s);
    QVERIFY2(review.first().outcome.contains(found), qPrintable(review.first().outcome));
}

void tst_OfflineScans::replayLeavesTheStationsOfficer()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    StationSession &session = *station.over.session;
    QVERIFY(session.SignIn());
    session.IdentifyOfficer();
    station.offline->unreachable(u"connection refused"_s);
    station.offline->keep(scan(u"B1"_s, 0, u"INTAKE"_s)); // officer 1001
    station.offline->probeNow();
    station.probe->answer(std::nullopt);
    QCOMPARE(station.offline->waiting(), 0);

    // The live scan after it is the signed-in officer's, with its messages
    // and sounds the station's.
    const SubmissionResult live
        = session.Submit({ u"B2"_s, { ScanAction::CheckIn, u"GYM"_s, {} } });
    QVERIFY(live.displayed);
    QCOMPARE(live.displayed->CheckInOfficerNo, u"1042"_s);
    QCOMPARE(live.displayed->CheckInTime.time(), Morning.addSecs(600).time());
    QCOMPARE(station.over.sounds.played().last(), u"CheckIn.Wav"_s);
}

void tst_OfflineScans::journalSwitchedOffKeepsNothing()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    ManualClock clock(Morning);
    SessionOverConnection station(site.connectString(u"JAIL"_s), site.iniPath(), clock);
    JailConfig::OfflineSettings paper;
    paper.journal = false;
    station.session->KeepScansOffline(paper);
    QCOMPARE(station.session->Offline(), nullptr);

    // The lost server is the station's to report, as before.
    station.jail.setUnreachable(true);
    QVERIFY_THROWS_EXCEPTION(EDatabaseUnreachable,
        station.session->Submit({ u"B1"_s, { ScanAction::CheckIn, u"INTAKE"_s, {} } }));
}

// Answers Yes, after trying to replay from within the box as a probe's
// answer arriving in its event loop would.
class ReplayingPrompts final : public IUserPrompts {
public:
    explicit ReplayingPrompts(OfflineScans &offline)
        : m_offline(offline)
    {
    }
    void information(const QString &) override { }
    void warning(const QString &) override { }
    void error(const QString &) override { }
    bool confirmation(const QString &) override
    {
        replayedMeanwhile = m_offline.replayNow().has_value();
        return true;
    }

    std::optional<bool> replayedMeanwhile;

private:
    OfflineScans &m_offline;
};

void tst_OfflineScans::noReplayFromAMessageBoxOfAScan()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    station.offline->unreachable(u"connection refused"_s);
    station.offline->keep(scan(u"B1"_s, 0, u"INTAKE"_s));
    station.offline->keep(scan(u"B1"_s, 10, u"GYM"_s)); // forced: for review
    station.offline->keep(scan(u"B2"_s, 20, u"GYM"_s));
    OfflineScans &offline = *station.offline; // with the session's rule of when to replay
    offline.replayNow();
    QCOMPARE(offline.forReview(), 1);
    QCOMPARE(offline.waiting(), 0);

    ReplayingPrompts prompts(offline);
    RecordingSoundPlayer sounds;
    QVERIFY(offline.resolve(offline.reviewList().first().id, prompts, sounds, u"SUPERVISOR"_s));
    QCOMPARE(prompts.replayedMeanwhile, std::optional(false));
    QCOMPARE(offline.forReview(), 0);
}

void tst_OfflineScans::aReplayCutShortStaysOffline()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    station.offline->unreachable(u"connection refused"_s);
    station.offline->keep(scan(u"B1"_s, 610, u"INTAKE"_s));
    station.jail.setUnreachable(true);
    station.offline->probeNow();
    station.probe->answer(std::nullopt);
    QVERIFY(station.offline->offline());
    QVERIFY2(station.offline->reason().contains(u"no server answers"_s),
        qPrintable(station.offline->reason()));
    QCOMPARE(station.offline->waiting(), 1);
    QCOMPARE(station.offline->offlineSince(), std::optional<QDateTime>(Morning.addSecs(600)));
}

// Once the database answers, a scan of a booking whose earlier scan still
// waits (behind one under review) is kept too: it must not overtake it.
void tst_OfflineScans::laterScansOfAWaitingBookingAreKeptToo()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    station.offline->unreachable(u"connection refused"_s);
    station.offline->keep(scan(u"NOSUCH"_s, 610, u"INTAKE"_s)); // for review
    station.offline->keep(scan(u"NOSUCH"_s, 620, u"GYM"_s)); // behind it
    station.offline->keep(scan(u"B1"_s, 630, u"GYM"_s));
    station.offline->probeNow();
    station.probe->answer(std::nullopt);
    QVERIFY(!station.offline->offline());
    QCOMPARE(station.offline->forReview(), 1);
    QCOMPARE(station.offline->waiting(), 1);
    QVERIFY(station.offline->keeps(u"NOSUCH  "_s));
    QVERIFY(!station.offline->keeps(u"B1"_s));
    QCOMPARE(station.offline->statusText(), u"Online \u2014 1 scan waiting, 1 for review"_s);
}

void tst_OfflineScans::startsOfflineWithScansLeftFromBefore()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    {
        OfflineJournal journal(state.filePath(u"offline.journal"_s));
        journal.append(scan(u"B1"_s, 0, u"INTAKE"_s));
    }
    Station station(state, site);
    QVERIFY(station.offline->offline());
    QCOMPARE(station.offline->offlineSince(), std::optional<QDateTime>(Morning));
    QVERIFY(station.offline->keeps(u"B2"_s));
    // It asks at once.
    QTRY_COMPARE(station.probe->asked, 1);
    station.probe->answer(std::nullopt);
    QVERIFY(!station.offline->offline());
    QCOMPARE(movelogRows(site), 1);
}

// A note being typed holds its record: the replay waits for the next probe.
void tst_OfflineScans::neverReplaysWhileTheStationIsBusy()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    bool busy = true;
    station.offline->setReplayAllowed([&busy] { return !busy; });
    station.offline->unreachable(u"connection refused"_s);
    station.offline->keep(scan(u"B1"_s, 610, u"INTAKE"_s));
    station.offline->probeNow();
    station.probe->answer(std::nullopt);
    QCOMPARE(movelogRows(site), 0);
    QVERIFY(station.offline->offline());
    busy = false;
    station.offline->probeNow();
    station.probe->answer(std::nullopt);
    QCOMPARE(movelogRows(site), 1);
}

void tst_OfflineScans::tellsHowThingsStand_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QStringList>("scans"); // booking numbers kept, in order
    QTest::addColumn<QString>("text");
    QTest::newRow("offline, three waiting") << false << QStringList { u"B1"_s, u"B2"_s, u"B1"_s }
                                            << u"Offline since %1 \u2014 3 scans waiting"_s;
    QTest::newRow("offline, one waiting")
        << false << QStringList { u"B1"_s } << u"Offline since %1 \u2014 1 scan waiting"_s;
    QTest::newRow("offline, nothing kept yet")
        << false << QStringList() << u"Offline since %1 \u2014 no scans waiting"_s;
    QTest::newRow("back, one for review")
        << true << QStringList { u"NOSUCH"_s } << u"1 scan waiting for review"_s;
    QTest::newRow("back, all replayed") << true << QStringList { u"B1"_s } << QString();
}

void tst_OfflineScans::tellsHowThingsStand()
{
    QFETCH(bool, reachable);
    QFETCH(QStringList, scans);
    QFETCH(QString, text);
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    station.offline->unreachable(u"connection refused"_s);
    int at = 610;
    for (const QString &bookNo : scans)
        station.offline->keep(scan(bookNo, at++, u"INTAKE"_s));
    if (reachable) {
        station.offline->probeNow();
        station.probe->answer(std::nullopt);
    }
    // The time in the station's regional form ("2:12 PM", "14:12").
    if (text.contains(u"%1"_s))
        text = text.arg(DateTimeText::shortTime(Morning.addSecs(600).time()));
    QCOMPARE(station.offline->statusText(), text);
}

// The real probe, on a database that answers and on one that cannot be
// reached; the answer comes back on the test's thread.
void tst_OfflineScans::probesOffTheUsersThread()
{
    TemporaryEmbeddedSite site;
    const QString down = u"Provider=Embedded;Data Source=%1;Initial Catalog=JAIL"_s.arg(
        site.root() + u"/no-such-folder"_s);
    for (const QString &cs : { site.connectString(u"JAIL"_s), down }) {
        ThreadedDatabaseProbe probe([cs] { return cs; });
        std::optional<std::optional<QString>> answer;
        QThread *answeredOn = nullptr;
        probe.probe([&](const std::optional<QString> &failure) {
            answer = failure;
            answeredOn = QThread::currentThread();
        });
        QVERIFY(probe.probing());
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answeredOn, QThread::currentThread());
        QVERIFY(!probe.probing());
        QCOMPARE(answer->has_value(), cs == down);
        if (cs == down)
            QVERIFY2(answer->value().contains(u"no-such-folder"_s), qPrintable(answer->value()));
    }
}

QTEST_GUILESS_MAIN(tst_OfflineScans)
#include "tst_OfflineScans.moc"
