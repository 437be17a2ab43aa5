/*
 * Tests StationSession, which session() builds lazily over the temporary site's INI with recorded
 * prompts, recorded sounds, a fake sign-in and a manual clock as its services. Its data factory
 * ignores the database it is handed and returns an in-memory store, an in-memory booking lookup
 * holding only smith(), and in-memory lookups listing two locations. The factory keeps a raw
 * pointer to its store in m_store, so tests can read what was written and arrange chain breaks.
 * Resetting m_session makes the next session() call build a new session with a new store over the
 * same site.
 */
#include "tracking/StationSession.h"

#include "FakeStationSignIn.h"
#include "InMemoryBookingLookup.h"
#include "InMemoryMovelogStore.h"
#include "InMemoryStationLookups.h"
#include "ManualClock.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"
#include "TemporaryEmbeddedSite.h"

#include "db/QxSQLDatabase.h"
#include "db/QxUniqueID.h"
#include "platform/sql/SqlQuery.h"

#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Handed to the store to raise at a save; tests then compare the session's chainBreak result
// against this exact text.
const QString Finding = u"audit row 3 (2026-12-13 09:30:15.000) does not match its hash"_s;

// The only booking the in-memory lookup holds, so a submission for B1 resolves to this inmate.
JailBooking smith()
{
    JailBooking booking;
    booking.KIVID = u"M-B1"_s;
    booking.BookNo = u"B1"_s;
    booking.LName = u"SMITH"_s;
    return booking;
}

// A check-in to the given location, with the selection's third member left empty.
StationSelection checkIn(const QString &location)
{
    return { ScanAction::CheckIn, location, {} };
}

} // namespace

// The station's session over in-memory records (its configuration from a
// site INI), and once over a whole embedded site.
class tst_StationSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void signedInOfficerWritesTheRecords();
    void scanSourceGoesWithItsSubmissionOnly();
    void chainBreakHandedBackOnce_data();
    void chainBreakHandedBackOnce();
    void replayedScanIsTheTwoSteps();
    void jailConnectionServesOtherQueries();

private:
    StationSession &session();

    std::unique_ptr<TemporaryEmbeddedSite> m_site;
    RecordingPrompts m_prompts;
    RecordingSoundPlayer m_sounds;
    FakeStationSignIn m_signIn;
    ManualClock m_clock;
    // Set only by the factory in session(), so it points at the store of whichever session was
    // built last.
    InMemoryMovelogStore *m_store = nullptr; // the session's
    std::unique_ptr<StationSession> m_session;
};

void tst_StationSession::init()
{
    // Each test gets a new site, and the recorders and fake sign-in are replaced so queued answers
    // and recordings do not carry over; m_clock is not replaced.
    m_site = std::make_unique<TemporaryEmbeddedSite>();
    m_prompts = RecordingPrompts();
    m_sounds = RecordingSoundPlayer();
    m_signIn = FakeStationSignIn();
}

void tst_StationSession::cleanup()
{
    // The session goes first, since it owns the store m_store points to and was opened over the
    // site removed last.
    m_session.reset();
    m_store = nullptr;
    m_site.reset();
}

StationSession &tst_StationSession::session()
{
    // Built on first use rather than in init, so a test can reset m_session and get a second
    // session over the same site.
    if (!m_session) {
        m_session = std::make_unique<StationSession>(
            StationSessionServices {
                .prompts = m_prompts, .sounds = m_sounds, .signIn = m_signIn, .clock = m_clock },
            m_site->iniPath(), [this](TQxSQLDatabase &) {
                auto store = std::make_unique<InMemoryMovelogStore>();
                m_store = store.get();
                auto lookups = std::make_unique<InMemoryStationLookups>();
                lookups->locations = { u"INTAKE"_s, u"MEDICAL"_s };
                // The three members after the lookups are left empty or null.
                return StationData { std::move(store),
                    std::make_unique<InMemoryBookingLookup>(QList { smith() }), std::move(lookups),
                    {}, {}, nullptr };
            });
    }
    return *m_session;
}

// Sign-in, officer identification, facility and agency are all set before the submission, which
// must then carry the officer's number and name.
void tst_StationSession::signedInOfficerWritesTheRecords()
{
    QVERIFY(session().SignIn());
    session().IdentifyOfficer();
    session().SetFacility({ u"MAIN"_s, u"MAIN JAIL"_s });
    session().ReadAgency();

    const SubmissionResult result = session().Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    QVERIFY(result.displayed);
    QCOMPARE(result.displayed->CheckInOfficerNo, u"1042"_s);
    QCOMPARE(result.displayed->CheckInOfficerName, u"jdoe"_s);
    QCOMPARE(m_store->officer(), (QStringList { u"jdoe"_s, u"1042"_s }));
    QCOMPARE(session().User().agency, u"Harrow County Sheriff"_s);
    QCOMPARE(session().CurrentFacility().id, u"MAIN"_s);
    QCOMPARE(session().Lookups().LoadLocations(), (QStringList { u"INTAKE"_s, u"MEDICAL"_s }));
}

// The source given with one submission must not stick to later ones: the first write is Scanned,
// and the close and open of the forced move both fall back to Unknown.
void tst_StationSession::scanSourceGoesWithItsSubmissionOnly()
{
    session().Submit({ u"B1"_s, checkIn(u"INTAKE"_s), ScanSource::Scanned });
    // A forced move by a number of unknown origin: its close and its open.
    m_prompts.answer({ true });
    session().Submit({ u"B1"_s, checkIn(u"MEDICAL"_s) });

    QCOMPARE(m_store->writeSources(),
        (QList { ScanSource::Scanned, ScanSource::Unknown, ScanSource::Unknown }));
}

void tst_StationSession::chainBreakHandedBackOnce_data()
{
    QTest::addColumn<bool>("firstByANote");

    QTest::newRow("met by a scan") << false;
    QTest::newRow("met by a note") << true;
}

// Both rows arm a break before every save, three in all, yet the finding comes back only for the
// first save, whether that first save is a note or a scan.
void tst_StationSession::chainBreakHandedBackOnce()
{
    QFETCH(bool, firstByANote);

    m_prompts.answer({ true, true });
    session().Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    QList<std::optional<QString>> handedBack;
    // Opens a note on B1's active record, arms a break for that save and keeps what SaveNote
    // reports.
    const auto note = [&] {
        session().Notes().Begin(*m_store->FindActive(u"B1"_s));
        m_store->breakChainAtNextSave(Finding);
        handedBack << session().SaveNote(u"Seen."_s).chainBreak;
    };
    // Arms a break, then submits a check-in and keeps what the submission reports.
    const auto scan = [&](const QString &location) {
        m_store->breakChainAtNextSave(Finding);
        handedBack << session().Submit({ u"B1"_s, checkIn(location) }).chainBreak;
    };
    if (firstByANote) {
        note();
        scan(u"MEDICAL"_s);
    } else {
        scan(u"MEDICAL"_s);
        note();
    }
    scan(u"INTAKE"_s);

    // Told once a run: the moves and notes after it still go through.
    QCOMPARE(handedBack, (QList<std::optional<QString>> { Finding, std::nullopt, std::nullopt }));
    // The final check-in was written despite its armed break, so B1 ended at INTAKE.
    QCOMPARE(m_store->FindActive(u"B1"_s)->Location, u"INTAKE"_s);
}

// Finding the booking first and passing it to Submit must give the same result as submitting the
// number alone in a new session.
void tst_StationSession::replayedScanIsTheTwoSteps()
{
    const std::optional<JailBooking> booking = session().FindBooking(u"B1"_s);
    QCOMPARE(booking, std::optional(smith()));
    const SubmissionResult shown
        = session().Submit({ u"B1"_s, checkIn(u"INTAKE"_s), ScanSource::Typed }, booking);

    // Another run replays the same scan in one step.
    m_session.reset();
    // session() builds a fresh session here, so m_store now points at an empty store and holds
    // only this write.
    const SubmissionResult replayed
        = session().Submit({ u"B1"_s, checkIn(u"INTAKE"_s), ScanSource::Typed });
    QCOMPARE(replayed.booking, shown.booking);
    QVERIFY(replayed.displayed && shown.displayed);
    QCOMPARE(replayed.displayed->Location, shown.displayed->Location);
    QCOMPARE(replayed.displayed->Comments, shown.displayed->Comments);
    // One Typed write shows that the replay wrote exactly once.
    QCOMPARE(m_store->writeSources(), QList { ScanSource::Typed });
}

// Without a factory the session reads the site's databases: the CFG row points program JAIL at the
// site's JAIL connection string, and the JAIL row gives one movement.
void tst_StationSession::jailConnectionServesOtherQueries()
{
    m_site->exec(u"CFG"_s,
        u"INSERT INTO ConnectLib (ProgramID, ConnString, UseInitial) VALUES (?, ?, 0)"_s,
        { u"JAIL"_s, m_site->connectString(u"JAIL"_s) });
    m_site->exec(u"JAIL"_s,
        u"INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, UNIQUEKEY) VALUES (?, ?, ?)"_s,
        { u"INTAKE"_s, u"intake"_s, NewUniqueKey() });
    StationSession site(
        { .prompts = m_prompts, .sounds = m_sounds, .signIn = m_signIn, .clock = m_clock },
        m_site->iniPath());

    QCOMPARE(site.Lookups().LoadLocations(), QStringList { u"INTAKE"_s });
    // A window beside the station reads the same database over the same connection.
    SqlQuery query;
    // The query borrows the session's jail connection, so it counts the movement inserted above.
    query.SetConnection(&site.Jail());
    query.SetSQL(u"SELECT COUNT(*) FROM CFGMOVE"_s);
    query.Open();
    QCOMPARE(query.Fields(0).AsInteger(), 1);
    QCOMPARE(site.Jail().ProgramName(), u"JAIL"_s);
    // The configuration folder is the INI file's absolute directory.
    QCOMPARE(site.ConfigFolder(), QFileInfo(m_site->iniPath()).absolutePath());
}

QTEST_GUILESS_MAIN(tst_StationSession)
#include "tst_StationSession.moc"
