// Several scan stations on one site, each a process of its own, checking a
// few bookings in and out at random while the controller kills and restarts
// them. Afterwards every booking must have exactly one active record, no
// record lock may still be held, the audit trail must match the table, and
// on the embedded site every database must pass its integrity check and the
// shared write-ahead log must have stayed within its automatic checkpoint,
// every frame of it written back, though each station keeps its history
// window's list open as an officer leaves it.
//
// With --keep-separate, bookings S00 and S01, S02 and S03, ... are pairs
// to be kept apart and the stations run with the site's move policy,
// answering No to its warnings (Yes to forced moves): at no point of the
// audit trail may a pair's two bookings be placed at one location (checked
// in there, or on the way to it).
//
// Every move a station saw saved must be in the table at the end.
//
// With --journal the stations are not killed: each scans --scans times
// through a station session that keeps scans in an offline journal of its
// own while the database cannot be reached (--outage takes the first
// station's link away meanwhile), then waits for its journal to drain. Every
// kept scan must then have been applied exactly once (OfflineReplays), or be
// listed for review, or wait behind one that is.
//
// Usage: station_stress [--stations N] [--seconds S] [--bookings B] [--keep-separate]
//                       [--connect STRING] [--launcher CMD]...
//                       [--cut-connection CMD | --failover CMD]
//                       [--journal FOLDER [--scans N] [--site-ini FILE] [--outage CMD]]
// Without --connect the stations share an embedded site made for the run;
// with it they share the server database it names (PostgreSQL, fresh,
// with the JAIL tables). Each --launcher in turn runs a station (in another
// network namespace, say); --cut-connection runs once halfway through, and
// so does --failover, which takes the server away and brings its standby
// in: the stations may fail from then on until it takes writes, and the
// time from then to the first saved move is reported.
// A station runs as: station_stress --station <seed>, and reads the
// connection string from STRESS_CONNECT. It prints one line per scan: the
// outcome, and for a saved move "commit <UNIQUEKEY> in|out <ms> <server>"
// (milliseconds since the epoch when the save returned; the server that
// took it as address:port on PostgreSQL, "-" elsewhere). A journal station
// runs as: station_stress --journal-station <seed> <folder> <index> <stations>
// (see runJournalStation).
#include "tracking/MovelogEngine.h"
#include "tracking/MovelogHistoryQuery.h"
#include "tracking/MovelogTableStore.h"
#include "tracking/StationSession.h"

#include "FakeStationSignIn.h"
#include "SharedLogCheck.h"

#include "alerts/SeparationStore.h"
#include "alerts/SitePolicy.h"

#include "audit/AuditVerify.h"
#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "db/RecordLockTables.h"
#include "offline/DatabaseProbe.h"
#include "offline/OfflineJournal.h"
#include "offline/OfflineScans.h"
#include "platform/sound/ISoundPlayer.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "platform/ui/IUserPrompts.h"
#include "server/EmbeddedSite.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QStringList Locations { QStringLiteral("INTAKE"), QStringLiteral("MEDICAL"),
    QStringLiteral("COURT"), QStringLiteral("GYM") };

QString bookingNumber(int i)
{
    return QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
}

// --- one station ----------------------------------------------------------

std::atomic<bool> stopRequested { false };
// Asked to stop moving but stay, connections and history open, while the
// controller looks at the site.
std::atomic<bool> idleRequested { false };

// Yes to every question but those after a warning of the move policy.
class YesPrompts final : public IUserPrompts {
public:
    void information(const QString &) override { }
    void warning(const QString &text) override { lastWarning = text; }
    void error(const QString &text) override { errors << text; }
    bool confirmation(const QString &) override
    {
        const bool policy = policyWarnings.contains(lastWarning);
        warned = warned || policy;
        return !policy;
    }
    // Before each scan.
    void clear()
    {
        errors.clear();
        policyWarnings.clear();
        warned = false;
    }
    QStringList errors;
    QString lastWarning;
    QStringList policyWarnings;
    bool warned = false;
};

// The site's policy, telling the prompts which warnings are its own.
class TellingPolicy final : public IMovePolicy {
public:
    TellingPolicy(std::unique_ptr<IMovePolicy> policy, YesPrompts &prompts)
        : m_policy(std::move(policy))
        , m_prompts(prompts)
    {
    }
    QList<MoveWarning> warnings(const PlannedMove &move) override
    {
        const QList<MoveWarning> found = m_policy->warnings(move);
        for (const MoveWarning &warning : found)
            m_prompts.policyWarnings << warning.text;
        return found;
    }
    QList<MoveWarning> recheck(const PlannedMove &move) override { return m_policy->recheck(move); }

private:
    std::unique_ptr<IMovePolicy> m_policy;
    YesPrompts &m_prompts;
};

class LastSound final : public ISoundPlayer {
public:
    void play(const QString &file) override { last = file; }
    QString last;
};

// How a refusal reads to the officer.
QString outcomeOf(const QString &error)
{
    if (error.contains(QStringLiteral("The requested lock could not be granted")))
        return QStringLiteral("lock");
    if (error.contains(QStringLiteral("changed by another station")))
        return QStringLiteral("changed");
    if (error.contains(QStringLiteral("was not moved; nothing was written")))
        return QStringLiteral("kept apart");
    if (error.contains(QStringLiteral("database is locked"), Qt::CaseInsensitive)
        || error.contains(QStringLiteral("lock timeout"), Qt::CaseInsensitive)
        || error.contains(QStringLiteral("deadlock detected"), Qt::CaseInsensitive))
        return QStringLiteral("busy");
    // A cut connection: the session lost, or its opening cut short; or no
    // server that takes writes (the primary gone, its standby not promoted).
    if (error.contains(QStringLiteral("was lost"))
        || error.contains(QStringLiteral("Unable to connect"))
        || error.contains(QStringLiteral("Cannot connect to database")))
        return QStringLiteral("lost");
    return QStringLiteral("other ") + QString(error).replace(u'\n', u' ');
}

bool movedSound(const LastSound &sounds)
{
    return sounds.last == QStringLiteral("CheckIn.Wav")
        || sounds.last == QStringLiteral("CheckOut.Wav");
}

// What one scan came to, as the station saw it: a refusal, a warning
// answered No, nothing written, or "commit <UNIQUEKEY> in|out <ms> <server>"
// for a move saved at `savedAt` (milliseconds since the epoch). `thrown` is
// the text of what escaped the submission.
QString scanOutcome(const YesPrompts &prompts, const LastSound &sounds,
    const SubmissionResult &result, const QString &thrown, qint64 savedAt, const QString &server)
{
    if (!thrown.isEmpty())
        return outcomeOf(thrown);
    if (!prompts.errors.isEmpty())
        return outcomeOf(prompts.errors.last());
    if (prompts.warned)
        return QStringLiteral("warned");
    // The record shown after a save is the one written.
    if (!movedSound(sounds) || !result.displayed)
        return QStringLiteral("none");
    return QStringLiteral("commit %1 %2 %3 %4")
        .arg(result.displayed->UNIQUEKEY,
            result.displayed->Status == MovelogStatus::CheckedOut ? QStringLiteral("out")
                                                                  : QStringLiteral("in"))
        .arg(savedAt)
        .arg(server);
}

// A random scan: a booking checked in somewhere, or out to somewhere else.
Submission randomScan(QRandomGenerator &random, int bookingCount)
{
    const QString bookNo = bookingNumber(int(random.bounded(bookingCount)));
    const QString here = Locations.at(int(random.bounded(Locations.size())));
    QString there = Locations.at(int(random.bounded(Locations.size())));
    if (there == here)
        there = Locations.at((Locations.indexOf(here) + 1) % Locations.size());
    const bool in = random.bounded(2) == 0;
    return { bookNo,
        { in ? ScanAction::CheckIn : ScanAction::CheckOut, here, in ? QString() : there },
        ScanSource::Scanned };
}

// The moves a station makes of the bookings in its charge, as an officer
// who sees each inmate go and arrive: a booking checked in here is checked
// out to another place, one checked out is checked in where it was sent.
// It knows only what its own scans did (the site checks every booking in
// at the first location at the start); another station's move of one of
// its bookings makes its next move a forced one.
class OwnBookings {
public:
    // Station `index` of `stations` has bookings index, index + stations, ...
    OwnBookings(int index, int stations, int bookingCount)
    {
        for (int i = index; i < bookingCount; i += stations)
            m_places.insert(bookingNumber(i), { false, Locations.first(), {} });
    }

    Submission next(QRandomGenerator &random) const
    {
        const QStringList bookNos = m_places.keys();
        const QString bookNo = bookNos.at(int(random.bounded(bookNos.size())));
        const Place &place = m_places.value(bookNo);
        if (place.checkedOut)
            return { bookNo, { ScanAction::CheckIn, place.next, {} }, ScanSource::Scanned };
        const int at = Locations.indexOf(place.location);
        const QString there
            = Locations.at((at + 1 + int(random.bounded(Locations.size() - 1))) % Locations.size());
        return { bookNo, { ScanAction::CheckOut, place.location, there }, ScanSource::Scanned };
    }

    // The scan was made: saved or kept to be replayed.
    void moved(const Submission &scan)
    {
        if (!m_places.contains(scan.bookNo))
            return;
        const bool out = scan.selection.action == ScanAction::CheckOut;
        m_places.insert(scan.bookNo,
            { out, scan.selection.currentLocation, out ? scan.selection.destination : QString() });
    }

private:
    struct Place {
        bool checkedOut = false;
        QString location;
        QString next;
    };
    QMap<QString, Place> m_places;
};

int runStation(quint32 seed)
{
    std::signal(SIGTERM, [](int) { stopRequested = true; });
    std::signal(SIGUSR1, [](int) { idleRequested = true; });
    QRandomGenerator random(seed);
    SqlConnection jail;
    jail.SetConnectString(qEnvironmentVariable("STRESS_CONNECT"));
    MovelogTableStore store(jail);
    JailBookQueryLookup bookings(jail);
    YesPrompts prompts;
    LastSound sounds;
    MovelogEngine engine(store, bookings, prompts, sounds);
    engine.setOfficer(QStringLiteral("S%1").arg(seed % 1000), QStringLiteral("stress"));
    std::unique_ptr<IMovePolicy> policy;
    if (qEnvironmentVariableIntValue("STRESS_KEEP_SEPARATE") == 1) {
        policy = std::make_unique<TellingPolicy>(
            alerts::sitePolicy(jail, SystemClock::instance(), false), prompts);
        engine.setMovePolicy(policy.get());
    }
    const int bookingCount = qEnvironmentVariableIntValue("STRESS_BOOKINGS");
    // Which server the session saving the moves is on, asked once per session.
    QString server = QStringLiteral("-");
    std::optional<quint64> serverSession;
    // The history shown once and left open, on its own connection as the
    // window has it: more rows wait than its first chunk read.
    SqlConnection historyJail;
    historyJail.SetConnectString(qEnvironmentVariable("STRESS_CONNECT"));
    MovelogHistoryQuery history(historyJail);
    history.Reload();

    QTextStream out(stdout);
    while (!stopRequested) {
        if (idleRequested) {
            out << "idle" << Qt::endl;
            while (!stopRequested)
                ::pause();
            break;
        }
        prompts.clear();
        sounds.last.clear();
        QString thrown;
        SubmissionResult result;
        try {
            result = engine.Submit(randomScan(random, bookingCount));
        } catch (const Exception &e) {
            thrown = e.message();
        }
        const qint64 savedAt = QDateTime::currentMSecsSinceEpoch();
        if (thrown.isEmpty() && movedSound(sounds) && jail.Dialect() == SqlDialect::PostgreSql
            && jail.SessionId() != serverSession) {
            try {
                SqlRows rows = jail.runStatement(
                    QStringLiteral("SELECT host(inet_server_addr()) || ':' || inet_server_port()"),
                    {});
                server = rows.next() ? rows.value(0).toString() : QStringLiteral("?");
                serverSession = jail.SessionId();
            } catch (const EDatabaseError &) {
                server = QStringLiteral("?");
            }
        }
        const QString outcome = scanOutcome(prompts, sounds, result, thrown, savedAt, server);
        out << outcome << Qt::endl;
    }
    return 0;
}

// Runs the event loop (the probe's answers, the replays) for `ms`.
void runEventsFor(qint64 ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// A station as the window drives it: its session over the site's JAIL
// database, keeping scans in its own offline journal in `folder` while the
// database cannot be reached and replaying them when it answers again.
// Station `index` of `stations` moves its own bookings (OwnBookings), and
// every fifth scan any booking. It scans STRESS_SCANS times, the first at STRESS_FIRST_SCAN_AT
// (milliseconds since the epoch), one every STRESS_SCAN_INTERVAL_MS (a scan that held the station
// up is followed at once by those it delayed), then waits up to STRESS_DRAIN_MS for the journal to
// drain (every scan applied, for review or waiting behind one for review). It prints one line per
// scan: "kept" for one the journal took, else as runStation does; then one line per kept scan,
// "journal <id> applied <UNIQUEKEY>|review|waiting|discarded", its longest scan ("longest <ms>")
// and "drained <ms since the epoch> <scans waiting behind one for review>" or "undrained <scans
// waiting otherwise>".
int runJournalStation(quint32 seed, const QString &folder, int index, int stations)
{
    const QString connectString = qEnvironmentVariable("STRESS_CONNECT");
    const QString siteIni = qEnvironmentVariable("STRESS_SITE_INI");
    const int bookingCount = qEnvironmentVariableIntValue("STRESS_BOOKINGS");
    const int scans = qEnvironmentVariableIntValue("STRESS_SCANS");
    const qint64 firstAt = qEnvironmentVariable("STRESS_FIRST_SCAN_AT").toLongLong();
    const qint64 interval = qEnvironmentVariableIntValue("STRESS_SCAN_INTERVAL_MS");
    const qint64 drainBound = qEnvironmentVariableIntValue("STRESS_DRAIN_MS");
    QRandomGenerator random(seed);
    OwnBookings own(index, stations, bookingCount);
    SqlConnection jail;
    jail.SetConnectString(connectString);
    YesPrompts prompts;
    LastSound sounds;
    FakeStationSignIn signIn;
    signIn.officer = StationOfficer { QStringLiteral("STRESS%1").arg(seed % 1000),
        QStringLiteral("FA"), QStringLiteral("FA"), {} };
    signIn.officerNumber = QStringLiteral("S%1").arg(seed % 1000);
    const QString journalPath = OfflineJournal::pathFor(folder, siteIni);
    QTextStream out(stdout);
    qint64 longest = 0;
    int waiting = 0;
    int heldBehindReview = 0;
    qint64 drainedAt = 0;
    {
        StationSession session({ prompts, sounds, signIn }, siteIni,
            [&jail](TQxSQLDatabase &) { return StationSession::SiteData(jail); });
        if (!session.SignIn())
            return 2;
        session.IdentifyOfficer();
        session.KeepScansOffline(std::make_unique<OfflineJournal>(journalPath),
            std::make_unique<ThreadedDatabaseProbe>([connectString] { return connectString; }),
            JailConfig::OfflineSettings {}.maxAgeHours);
        // The window reads a booking at start: the session is open before the first scan.
        try {
            session.FindBooking(bookingNumber(0));
        } catch (const Exception &e) {
            QTextStream(stderr) << "station_stress: " << e.message() << '\n';
        }
        for (int n = 0; n < scans; ++n) {
            runEventsFor(firstAt + n * interval - QDateTime::currentMSecsSinceEpoch());
            prompts.clear();
            sounds.last.clear();
            QString thrown;
            SubmissionResult result;
            // Every fifth scan strays to any booking, as a mistaken number would.
            const Submission scan
                = n % 5 == 4 ? randomScan(random, bookingCount) : own.next(random);
            QElapsedTimer took;
            took.start();
            try {
                result = session.Submit(scan);
            } catch (const Exception &e) {
                thrown = e.message();
            }
            longest = std::max(longest, took.elapsed());
            const QString outcome = thrown.isEmpty() && result.keptOffline
                ? QStringLiteral("kept")
                : scanOutcome(prompts, sounds, result, thrown, QDateTime::currentMSecsSinceEpoch(),
                    QStringLiteral("-"));
            if (outcome == QStringLiteral("kept") || outcome.startsWith(QStringLiteral("commit ")))
                own.moved(scan);
            out << outcome << Qt::endl;
        }
        OfflineScans &offline = *session.Offline();
        QElapsedTimer draining;
        draining.start();
        // Scans behind one an officer must review wait for that officer.
        while (offline.waiting() > offline.heldBehindReview() && draining.elapsed() < drainBound)
            runEventsFor(100);
        waiting = offline.waiting() - offline.heldBehindReview();
        heldBehindReview = offline.heldBehindReview();
        drainedAt = QDateTime::currentMSecsSinceEpoch();
    }
    const OfflineJournal journal(journalPath);
    const std::pair<JournalEntry::State, QString> states[] {
        { JournalEntry::State::Applied, QStringLiteral("applied") },
        { JournalEntry::State::Review, QStringLiteral("review") },
        { JournalEntry::State::Waiting, QStringLiteral("waiting") },
        { JournalEntry::State::Discarded, QStringLiteral("discarded") },
    };
    for (const auto &[state, word] : states) {
        for (const JournalEntry &e : journal.entries(state))
            out << "journal " << e.id << ' ' << word
                << (state == JournalEntry::State::Applied ? u' ' + e.recordKey : QString())
                << Qt::endl;
    }
    out << "longest " << longest << Qt::endl;
    if (waiting == 0)
        out << "drained " << drainedAt << ' ' << heldBehindReview << Qt::endl;
    else
        out << "undrained " << waiting << Qt::endl;
    return 0;
}

// A statement whose reply the server sends while the station's link is
// down: the station must give up on it then, not wait until the link comes
// back. Prints "open" once its session is open and the statement about to
// go, then "lost" when the connection gave up, or "returned" when the reply
// came (exit 1).
int awaitReply()
{
    SqlConnection jail;
    jail.SetConnectString(qEnvironmentVariable("STRESS_CONNECT"));
    QTextStream out(stdout);
    try {
        jail.runStatement(QStringLiteral("SELECT 1"), {});
        out << "open" << Qt::endl;
        jail.runStatement(QStringLiteral("SELECT pg_sleep(5)"), {});
    } catch (const EDatabaseUnreachable &e) {
        out << "lost" << Qt::endl;
        QTextStream(stderr) << e.message() << '\n';
        return 0;
    }
    out << "returned" << Qt::endl;
    return 1;
}

// A record lock held when the station's link goes down for good: the
// server must end the session, and the lock with it. Prints "locked" once
// it holds one, then waits to be killed.
int holdLock()
{
    SqlConnection jail;
    jail.SetConnectString(qEnvironmentVariable("STRESS_CONNECT"));
    try {
        RecordLockTables::of(jail).create(QStringLiteral("STRESS_HELD_LOCK"));
    } catch (const Exception &e) {
        QTextStream(stderr) << "station_stress: " << e.message() << '\n';
        return 1;
    }
    QTextStream(stdout) << "locked" << Qt::endl;
    for (;;)
        ::pause();
}

// --- the controller ---------------------------------------------------------

// A move a station saw saved: a record it inserted ("in"), or one it
// checked out ("out"), whose check-out columns are written only once.
struct SavedMove {
    QString key;
    bool checkedOut = false;
    qint64 at = 0; // milliseconds since the epoch
    QString server;
};

struct Tally {
    int attempts = 0;
    int commits = 0;
    QList<SavedMove> saved;
    // When each lost connection was reported, milliseconds since the epoch.
    QList<qint64> lostAt;
    int lockRefusals = 0;
    int changedRefusals = 0;
    int warnedNo = 0; // a keep-separate or capacity warning answered No
    int keptApart = 0; // refused inside the write: the partner came first
    int busyFailures = 0;
    int lostConnections = 0;
    int otherFailures = 0;
    int kills = 0;
    int cuts = 0;
    QStringList otherTexts;

    void count(const QString &line)
    {
        ++attempts;
        if (line.startsWith(QStringLiteral("commit "))) {
            ++commits;
            const QStringList parts = line.split(u' ');
            saved << SavedMove { parts.value(1), parts.value(2) == QStringLiteral("out"),
                parts.value(3).toLongLong(), parts.value(4) };
        } else if (line == QStringLiteral("lock"))
            ++lockRefusals;
        else if (line == QStringLiteral("changed"))
            ++changedRefusals;
        else if (line == QStringLiteral("warned"))
            ++warnedNo;
        else if (line == QStringLiteral("kept apart"))
            ++keptApart;
        else if (line == QStringLiteral("busy"))
            ++busyFailures;
        else if (line == QStringLiteral("lost")) {
            ++lostConnections;
            lostAt << QDateTime::currentMSecsSinceEpoch();
        } else if (line.startsWith(QStringLiteral("other"))) {
            ++otherFailures;
            if (otherTexts.size() < 5)
                otherTexts << line;
        }
    }
};

// What became of one journal station's scans.
struct JournalTally {
    int scans = 0;
    int kept = 0;
    QHash<QString, QString> applied; // journal id -> the record written
    QStringList review; // journal ids
    QStringList waiting; // journal ids
    QStringList discarded; // journal ids
    qint64 longestMs = 0;
    qint64 drainedAt = 0; // milliseconds since the epoch; 0: not drained
    int heldBehindReview = 0; // of the waiting scans, once drained
    int undrained = 0;

    // False for the lines Tally counts (a scan that went to the database).
    bool count(const QString &line)
    {
        const QStringList parts = line.split(u' ');
        const QString &word = parts.first();
        if (word == QStringLiteral("journal") && parts.size() >= 3) {
            if (parts[2] == QStringLiteral("applied"))
                applied.insert(parts[1], parts.value(3));
            else if (parts[2] == QStringLiteral("review"))
                review << parts[1];
            else if (parts[2] == QStringLiteral("waiting"))
                waiting << parts[1];
            else
                discarded << parts[1];
        } else if (word == QStringLiteral("longest"))
            longestMs = parts.value(1).toLongLong();
        else if (word == QStringLiteral("drained")) {
            drainedAt = parts.value(1).toLongLong();
            heldBehindReview = parts.value(2).toInt();
        } else if (word == QStringLiteral("undrained"))
            undrained = parts.value(1).toInt();
        else {
            ++scans;
            if (word != QStringLiteral("kept"))
                return false;
            ++kept;
        }
        return true;
    }
    int journaled() const
    {
        return int(applied.size() + review.size() + waiting.size() + discarded.size());
    }
};

struct RunPlan {
    int stations = 4;
    int seconds = 15;
    // Stations that keep scans offline, each in a folder of its own in this
    // one, and scan `scans` times over `seconds` after `leadMs`, then drain
    // their journals within `drainMs`; no kills.
    QString journalFolder;
    int scans = 0;
    int leadMs = 3000;
    int drainMs = 90000;
    // Run through the shell half a second before the journal stations' first
    // scan, while they carry on; it prints "down at <ms>" and "up at <ms>"
    // (since the epoch) as it takes the first station's link down and back.
    QString outage;
    // Run at the end while the stations stay idle.
    std::function<void()> whileIdle;
    // Each station starts through the next of these (none: directly).
    QStringList launchers;
    // Run once halfway through, through the shell.
    QString cutConnection;
    // Run once halfway through, through the shell, while the stations carry
    // on; it prints "killed at <ms> <ms>" (since the epoch, just before and after the kill).
    QString failover;
};

class Controller : public QObject {
public:
    explicit Controller(RunPlan plan)
        : m_plan(std::move(plan))
        , m_idle(std::size_t(m_plan.stations), false)
    {
        for (int i = 0; i < m_plan.stations; ++i)
            m_stations.push_back(std::make_unique<QProcess>());
    }

    void run()
    {
        if (!m_plan.journalFolder.isEmpty()) {
            runJournalStations();
            return;
        }
        for (std::size_t i = 0; i < m_stations.size(); ++i)
            start(i);
        QTimer kills;
        kills.setSingleShot(true);
        connect(&kills, &QTimer::timeout, this, [this, &kills] {
            killOne();
            kills.start(300 + int(QRandomGenerator::global()->bounded(1200)));
        });
        kills.start(500);
        QElapsedTimer clock;
        clock.start();
        bool cut = m_plan.cutConnection.isEmpty();
        bool failedOver = m_plan.failover.isEmpty();
        while (clock.elapsed() < m_plan.seconds * 1000LL) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            if (!cut && clock.elapsed() >= m_plan.seconds * 500LL) {
                cut = true;
                cutConnection();
            }
            if (!failedOver && clock.elapsed() >= m_plan.seconds * 500LL) {
                failedOver = true;
                m_killedAt = QDateTime::currentMSecsSinceEpoch(); // until it says when
                startBackground(m_plan.failover);
            }
        }
        finishBackground(m_plan.failover);
        kills.stop();
        m_stopping = true;
        if (m_plan.whileIdle) {
            for (std::size_t i = 0; i < m_stations.size(); ++i) {
                m_idle[i] = false;
                if (m_stations[i]->state() == QProcess::Running)
                    ::kill(pid_t(m_stations[i]->processId()), SIGUSR1);
            }
            QElapsedTimer waited;
            waited.start();
            while (!allIdle() && waited.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            m_plan.whileIdle();
        }
        for (auto &station : m_stations) {
            if (station->state() != QProcess::NotRunning)
                ::kill(pid_t(station->processId()), SIGTERM);
        }
        for (std::size_t i = 0; i < m_stations.size(); ++i) {
            if (!m_stations[i]->waitForFinished(30000))
                m_stations[i]->kill();
            readLines(i);
        }
        m_seconds = double(clock.elapsed()) / 1000.0;
    }

    const Tally &tally() const { return m_tally; }
    const std::vector<JournalTally> &journals() const { return m_journals; }
    double seconds() const { return m_seconds; }
    bool failoverDone() const { return m_backgroundDone; }
    bool outageDone() const { return m_backgroundDone && m_downAt > 0 && m_upAt > 0; }
    // When the outage took the first station's link down and brought it
    // back (milliseconds since the epoch).
    qint64 downAt() const { return m_downAt; }
    qint64 upAt() const { return m_upAt; }
    // When the failover took the server away (milliseconds since the
    // epoch); 0 without a failover.
    qint64 killedAt() const { return m_killedAt; }
    qint64 killStartedAt() const { return m_killStartedAt; }

private:
    // The stations scan on a schedule and end by themselves once drained.
    void runJournalStations()
    {
        m_journals.resize(m_stations.size());
        QElapsedTimer clock;
        clock.start();
        const qint64 firstScanAt = QDateTime::currentMSecsSinceEpoch() + m_plan.leadMs;
        qputenv("STRESS_FIRST_SCAN_AT", QByteArray::number(firstScanAt));
        qputenv("STRESS_SCAN_INTERVAL_MS",
            QByteArray::number(qint64(m_plan.seconds) * 1000 / std::max(m_plan.scans, 1)));
        qputenv("STRESS_SCANS", QByteArray::number(m_plan.scans));
        qputenv("STRESS_DRAIN_MS", QByteArray::number(m_plan.drainMs));
        for (std::size_t i = 0; i < m_stations.size(); ++i)
            start(i);
        bool outageStarted = m_plan.outage.isEmpty();
        const qint64 bound = m_plan.leadMs + m_plan.seconds * 1000LL + m_plan.drainMs + 60000;
        while (!allFinished() && clock.elapsed() < bound) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            if (!outageStarted && clock.elapsed() >= m_plan.leadMs - 500) {
                outageStarted = true;
                startBackground(m_plan.outage);
            }
        }
        finishBackground(m_plan.outage);
        m_stopping = true;
        for (std::size_t i = 0; i < m_stations.size(); ++i) {
            if (m_stations[i]->state() != QProcess::NotRunning) {
                QTextStream(stderr) << "station_stress: station " << i + 1 << " did not end within "
                                    << bound / 1000 << " s\n";
                m_stations[i]->kill();
                m_stations[i]->waitForFinished(10000);
            }
            readLines(i);
        }
        m_seconds = double(clock.elapsed()) / 1000.0;
    }

    bool allFinished() const
    {
        return std::all_of(m_stations.cbegin(), m_stations.cend(),
            [](const auto &station) { return station->state() == QProcess::NotRunning; });
    }

    void start(std::size_t i)
    {
        QProcess &station = *m_stations[i];
        station.disconnect(this);
        QStringList command;
        if (!m_plan.launchers.isEmpty())
            command = QProcess::splitCommand(m_plan.launchers.at(int(i) % m_plan.launchers.size()));
        command << QCoreApplication::applicationFilePath();
        if (m_plan.journalFolder.isEmpty())
            command << QStringLiteral("--station");
        else
            command << QStringLiteral("--journal-station");
        command << QString::number(QRandomGenerator::global()->generate());
        if (!m_plan.journalFolder.isEmpty())
            command << QDir(m_plan.journalFolder).filePath(QStringLiteral("station-%1").arg(i + 1))
                    << QString::number(i) << QString::number(m_stations.size());
        station.setProgram(command.takeFirst());
        station.setArguments(command);
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&station, &QProcess::readyReadStandardOutput, this, [this, i] { readLines(i); });
        connect(&station, &QProcess::finished, this, [this, i] {
            readLines(i);
            if (!m_stopping && m_plan.journalFolder.isEmpty())
                start(i);
        });
        station.start();
    }

    void killOne()
    {
        QProcess &victim
            = *m_stations[QRandomGenerator::global()->bounded(quint32(m_stations.size()))];
        if (victim.state() != QProcess::Running)
            return;
        ::kill(pid_t(victim.processId()), SIGKILL);
        ++m_tally.kills;
    }

    void cutConnection()
    {
        QProcess cut;
        cut.setProcessChannelMode(QProcess::ForwardedChannels);
        cut.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), m_plan.cutConnection });
        // The stations' output waits meanwhile; the cut is quick.
        if (cut.waitForFinished(10000) && cut.exitStatus() == QProcess::NormalExit
            && cut.exitCode() == 0)
            ++m_tally.cuts;
        else
            QTextStream(stderr) << "station_stress: the connection cut failed: "
                                << m_plan.cutConnection << '\n';
    }

    // A command run through the shell while the stations carry on.
    void startBackground(const QString &command)
    {
        m_backgroundStarted = true;
        m_background.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(
            &m_background, &QProcess::readyReadStandardOutput, this, [this] { readBackground(); });
        m_background.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    }

    // "killed at <ms> <ms>", "down at <ms>" and "up at <ms>" are the
    // controller's; the rest is shown.
    void readBackground()
    {
        static const QRegularExpression at(
            QStringLiteral("^(killed|down|up) at (\\d+)(?: (\\d+))?$"));
        while (m_background.canReadLine()) {
            const QString line = QString::fromUtf8(m_background.readLine()).trimmed();
            const QRegularExpressionMatch match = at.match(line);
            if (!match.hasMatch()) {
                QTextStream(stdout) << line << Qt::endl;
            } else if (match.captured(1) == QStringLiteral("killed")) {
                m_killStartedAt = match.captured(2).toLongLong();
                m_killedAt = match.captured(3).toLongLong();
            } else {
                (match.captured(1) == QStringLiteral("down") ? m_downAt : m_upAt)
                    = match.captured(2).toLongLong();
            }
        }
    }

    void finishBackground(const QString &command)
    {
        if (!m_backgroundStarted)
            return;
        if (!m_background.waitForFinished(60000))
            m_background.kill();
        readBackground();
        m_backgroundDone
            = m_background.exitStatus() == QProcess::NormalExit && m_background.exitCode() == 0;
        if (!m_backgroundDone)
            QTextStream(stderr) << "station_stress: this failed: " << command << '\n';
    }

    void readLines(std::size_t i)
    {
        QProcess &station = *m_stations[i];
        while (station.canReadLine()) {
            const QString line = QString::fromUtf8(station.readLine()).trimmed();
            if (line == QStringLiteral("idle"))
                m_idle[i] = true;
            else if (m_journals.empty() || !m_journals[i].count(line))
                m_tally.count(line);
        }
    }

    // Every station idle, or gone (a signal can come before a new one
    // listens for it).
    bool allIdle() const
    {
        for (std::size_t i = 0; i < m_stations.size(); ++i) {
            if (!m_idle[i] && m_stations[i]->state() != QProcess::NotRunning)
                return false;
        }
        return true;
    }

    RunPlan m_plan;
    QProcess m_background; // the failover or the outage
    qint64 m_killedAt = 0;
    qint64 m_killStartedAt = 0; // read just before the kill
    qint64 m_downAt = 0;
    qint64 m_upAt = 0;
    bool m_backgroundStarted = false;
    bool m_backgroundDone = false;
    bool m_stopping = false;
    double m_seconds = 0;
    std::vector<std::unique_ptr<QProcess>> m_stations;
    std::vector<bool> m_idle;
    Tally m_tally;
    std::vector<JournalTally> m_journals; // one per station in a journal run
};

// --- the site ----------------------------------------------------------------

// What the stations share, and what only one kind of site can be asked.
class StressSite {
public:
    virtual ~StressSite() = default;
    virtual QString jailConnectString() const = 0;
    // Findings of the database's own consistency check; `checked` is false
    // where the backend has none to run.
    virtual QStringList integrityFindings(bool &checked) const = 0;
    virtual QStringList locksStillHeld() const = 0;
    // The shared log of JAIL, where the backend keeps one in a file.
    virtual std::optional<SharedLogCheck> sharedLog() const = 0;
    // The site file a station session reads, where the run made one.
    virtual QString siteIni() const { return {}; }
};

class EmbeddedStressSite final : public StressSite {
public:
    EmbeddedStressSite()
        : m_dataFolder(m_folder.filePath(QStringLiteral("Data")))
    {
        server::installSchema(m_dataFolder);
        writeSiteIni();
        // The last connection to close would write the log back and remove
        // it before the end report reads its size.
        m_keepLog.SetConnectString(jailConnectString());
        m_keepLog.Open();
    }

    std::optional<SharedLogCheck> sharedLog() const override
    {
        return SharedLogCheck::of(m_dataFolder, QStringLiteral("JAIL"));
    }

    QString jailConnectString() const override
    {
        return server::embeddedConnectionString(m_dataFolder, QStringLiteral("JAIL"));
    }

    QString siteIni() const override { return m_folder.filePath(QStringLiteral("Orvik.ini")); }

    QStringList integrityFindings(bool &checked) const override
    {
        checked = true;
        QStringList failing;
        const QStringList files = QDir(m_dataFolder).entryList({ QStringLiteral("*.sqlite") });
        for (const QString &file : files) {
            SqlConnection db;
            db.SetConnectString(
                server::embeddedConnectionString(m_dataFolder, QFileInfo(file).completeBaseName()));
            SqlRows result = db.runStatement(QStringLiteral("PRAGMA integrity_check"), {});
            const QString text = result.next() ? result.value(0).toString() : QString();
            if (text != QStringLiteral("ok"))
                failing << file + QStringLiteral(": ") + text;
        }
        return failing;
    }

    QStringList locksStillHeld() const override
    {
        QStringList held;
        const QDir folder(server::lockFolderPath(m_dataFolder));
        for (const QString &file : folder.entryList(QDir::Files)) {
            const int fd = ::open(QFile::encodeName(folder.filePath(file)).constData(), O_RDWR);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                held << file;
            ::close(fd);
        }
        return held;
    }

private:
    // Its connection string reaches the CFG database, where each program's is.
    void writeSiteIni() const
    {
        QFile file(siteIni());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(
                QStringLiteral("Cannot write %1: %2").arg(siteIni(), file.errorString()));
        file.write("[DataProvider]\nConnStr="
            + server::embeddedConnectionString(m_dataFolder, QStringLiteral("CFG")).toUtf8()
            + '\n');
    }

    QTemporaryDir m_folder;
    QString m_dataFolder;
    SqlConnection m_keepLog;
};

// A PostgreSQL database: record locks are advisory locks with holder rows.
class PostgreSqlStressSite final : public StressSite {
public:
    explicit PostgreSqlStressSite(QString connectString)
        : m_connectString(std::move(connectString))
    {
    }

    QString jailConnectString() const override { return m_connectString; }

    QStringList integrityFindings(bool &checked) const override
    {
        checked = false;
        return {};
    }

    std::optional<SharedLogCheck> sharedLog() const override { return std::nullopt; }

    QStringList locksStillHeld() const override
    {
        SqlConnection jail;
        jail.SetConnectString(m_connectString);
        QStringList held;
        SqlRows locks = jail.runStatement(
            QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND database "
                           "= (SELECT oid FROM pg_database WHERE datname = current_database())"),
            {});
        if (locks.next() && locks.value(0).toInt() > 0)
            held << QStringLiteral("%1 advisory lock(s)").arg(locks.value(0).toInt());
        // Killed stations' rows too: the stations that closed cleanly cleared them.
        SqlRows rows
            = jail.runStatement(QStringLiteral("SELECT LockName FROM RecordLockHolders"), {});
        while (rows.next())
            held << QStringLiteral("holder row ") + rows.value(0).toString();
        return held;
    }

private:
    QString m_connectString;
};

void seedBookings(SqlConnection &jail, int count)
{
    SqlRows existing = jail.runStatement(QStringLiteral("SELECT COUNT(*) FROM Movelog"), {});
    if (existing.next() && existing.value(0).toInt() > 0)
        throw EDatabaseError(
            QStringLiteral("The JAIL database of %1 is not fresh: Movelog has rows")
                .arg(jail.Database()));
    for (int i = 0; i < count; ++i) {
        jail.ExecSQL(QStringLiteral("INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) "
                                    "VALUES (?, ?, 'STRESS', ?)"),
            { bookingNumber(i), bookingNumber(i), NewUniqueKey() });
    }
}

// The saved moves the table does not hold: a record inserted that is not
// there, or one checked out whose check-out is not.
QStringList savedMovesMissing(SqlConnection &jail, const QList<SavedMove> &saved)
{
    QHash<QString, bool> checkedOut; // by UNIQUEKEY
    SqlRows rows
        = jail.runStatement(QStringLiteral("SELECT UNIQUEKEY, CheckOutDate FROM Movelog"), {});
    while (rows.next())
        checkedOut.insert(rows.value(0).toString(), !rows.value(1).isNull());
    QStringList missing;
    for (const SavedMove &move : saved) {
        const auto found = checkedOut.constFind(move.key);
        if (found == checkedOut.cend())
            missing << move.key + QStringLiteral(" (not there)");
        else if (move.checkedOut && !*found)
            missing << move.key + QStringLiteral(" (not checked out)");
    }
    return missing;
}

// The run split at the moment the server was killed (`killedAt`, 0: never).
struct FailoverFigures {
    int commitsBefore = 0;
    int commitsAfter = 0;
    int lostBefore = 0;
    QString oldServer = QStringLiteral("-");
    QString newServer = QStringLiteral("-");
    // From the kill to the first move saved on another server; -1: none.
    qint64 firstCommitAfter = -1;
    // Saves the killed server acknowledged after it was killed: a backend
    // may finish the commit it was in once its postmaster is gone. Synchronous
    // replication has each on the standby too, which the missing-moves check
    // proves; counted to be seen, not a fault.
    int commitsOnOldAfter = 0;
};

FailoverFigures failoverFigures(const Tally &t, qint64 killStartedAt, qint64 killedAt)
{
    FailoverFigures f;
    QList<SavedMove> saved = t.saved;
    std::sort(saved.begin(), saved.end(),
        [](const SavedMove &a, const SavedMove &b) { return a.at < b.at; });
    for (const SavedMove &move : std::as_const(saved)) {
        if (killedAt == 0 || move.at < killedAt) {
            ++f.commitsBefore;
            f.oldServer = move.server;
            continue;
        }
        ++f.commitsAfter;
        if (move.server == f.oldServer) {
            ++f.commitsOnOldAfter;
        } else if (f.firstCommitAfter < 0) {
            f.firstCommitAfter = move.at - killedAt;
            f.newServer = move.server;
        }
    }
    for (const qint64 at : t.lostAt) {
        if (killedAt == 0 || at < killStartedAt)
            ++f.lostBefore;
    }
    return f;
}

// Bookings checked in once each, more than a chunk of the history: a
// station's history has rows left to read after its first screen.
// Checks each booking in at the first location.
void checkIn(SqlConnection &jail, const QStringList &bookNos)
{
    MovelogTableStore store(jail);
    JailBookQueryLookup lookup(jail);
    YesPrompts prompts;
    LastSound sounds;
    MovelogEngine engine(store, lookup, prompts, sounds);
    engine.setOfficer(QStringLiteral("S0"), QStringLiteral("stress"));
    for (const QString &bookNo : bookNos)
        engine.Submit({ bookNo, { ScanAction::CheckIn, Locations.first(), QString() } });
    if (!prompts.errors.isEmpty())
        throw EDatabaseError(prompts.errors.first());
}

void seedHistory(SqlConnection &jail)
{
    QStringList bookNos;
    for (int i = 0; i < 2 * MovelogHistoryQuery::ChunkRows; ++i) {
        const QString bookNo = QStringLiteral("H%1").arg(i, 3, 10, QLatin1Char('0'));
        jail.ExecSQL(QStringLiteral("INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) "
                                    "VALUES (?, ?, 'HISTORY', ?)"),
            { bookNo, bookNo, NewUniqueKey() });
        bookNos << bookNo;
    }
    checkIn(jail, bookNos);
}

// Bookings with other than one active record, as "S03: 2".
QStringList bookingsBreakingTheRule(SqlConnection &jail, int count)
{
    QStringList broken;
    for (int i = 0; i < count; ++i) {
        SqlRows active = jail.runStatement(
            QStringLiteral("SELECT COUNT(*) FROM Movelog WHERE BookNo = ? AND Active = 1"),
            { bookingNumber(i) });
        const int n = active.next() ? active.value(0).toInt() : -1;
        if (n != 1)
            broken << QStringLiteral("%1: %2").arg(bookingNumber(i)).arg(n);
    }
    return broken;
}

void seedPairs(SqlConnection &jail, int count)
{
    alerts::SeparationStore pairs(jail);
    const audit::Actor actor { QStringLiteral("stress"), {}, QStringLiteral("controller"),
        QStringLiteral("station_stress") };
    for (int i = 0; i + 1 < count; i += 2) {
        pairs.add(bookingNumber(i), bookingNumber(i + 1), QStringLiteral("Stress pair"),
            QDateTime::currentDateTime().addDays(-1), {}, actor);
    }
}

// Where the trail, replayed row by row, ever placed both bookings of a pair
// at one location: "S00 and S01 at MEDICAL (audit row 123)".
QStringList pairsEverTogether(SqlConnection &jail, int count)
{
    QHash<QString, QJsonObject> records; // record key -> its values as audited
    QHash<QString, QString> activeKeyOf; // BookNo -> its active record's key
    const auto placeOf = [&](const QString &bookNo) {
        const QJsonObject values = records.value(activeKeyOf.value(bookNo));
        const int status = values.value(QStringLiteral("Status")).toVariant().toInt();
        return (status == 2 ? values.value(QStringLiteral("NextLocation"))
                            : values.value(QStringLiteral("Location")))
            .toString();
    };
    QStringList found;
    for (const audit::Entry &entry :
        audit::readEntries(AuditSessionOn(jail), QStringLiteral("Movelog"))) {
        QJsonObject &values = records[entry.recordKey];
        if (entry.action != QLatin1String("UPDATE"))
            values = {};
        const QJsonObject changes = QJsonDocument::fromJson(entry.changes.toUtf8()).object();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            values.insert(it.key(), it.value().toArray().at(1));
        const QString bookNo = values.value(QStringLiteral("BookNo")).toString().trimmed();
        if (values.value(QStringLiteral("Active")).toVariant().toInt() == 1)
            activeKeyOf.insert(bookNo, entry.recordKey);
        else if (activeKeyOf.value(bookNo) == entry.recordKey)
            activeKeyOf.remove(bookNo);
        for (int i = 0; i + 1 < count; i += 2) {
            const QString place = placeOf(bookingNumber(i));
            if (!place.isEmpty() && place == placeOf(bookingNumber(i + 1)) && found.size() < 10)
                found << QStringLiteral("%1 and %2 at %3 (audit row %4)")
                             .arg(bookingNumber(i), bookingNumber(i + 1), place)
                             .arg(entry.seqNo);
        }
    }
    return found;
}

QString listed(const QStringList &findings, const QString &none, const QString &separator)
{
    return findings.isEmpty() ? none : findings.join(separator);
}

// The kept scans against what the replays wrote (OfflineReplays): every
// scan a station made is accounted for, every one its journal says applied
// wrote one record of the table once, none listed for review wrote any,
// and nothing was written for a scan no journal holds.
QStringList replayFindings(
    SqlConnection &jail, const std::vector<JournalTally> &journals, int scans)
{
    QHash<QString, QStringList> written; // journal id -> the records it wrote
    SqlRows replays
        = jail.runStatement(QStringLiteral("SELECT JournalId, RecordKey FROM OfflineReplays"), {});
    while (replays.next())
        written[replays.value(0).toString()] << replays.value(1).toString();
    QSet<QString> records;
    SqlRows movelog = jail.runStatement(QStringLiteral("SELECT UNIQUEKEY FROM Movelog"), {});
    while (movelog.next())
        records << movelog.value(0).toString();

    QStringList findings;
    for (std::size_t i = 0; i < journals.size(); ++i) {
        const JournalTally &j = journals[i];
        const QString station = QStringLiteral("station %1").arg(i + 1);
        if (j.scans != scans)
            findings << QStringLiteral("%1 reported %2 of its %3 scans")
                            .arg(station)
                            .arg(j.scans)
                            .arg(scans);
        if (j.journaled() != j.kept)
            findings << QStringLiteral("%1 kept %2 scans, its journal holds %3")
                            .arg(station)
                            .arg(j.kept)
                            .arg(j.journaled());
        if (j.drainedAt == 0)
            findings << QStringLiteral("%1 did not drain: %2 scans waiting")
                            .arg(station)
                            .arg(j.undrained);
        for (auto it = j.applied.cbegin(); it != j.applied.cend(); ++it) {
            const QStringList keys = written.take(it.key());
            if (keys.size() != 1)
                findings << QStringLiteral("%1 applied %2 times").arg(it.key()).arg(keys.size());
            else if (keys.first() != it.value())
                findings << QStringLiteral("%1 wrote %2, its journal says %3")
                                .arg(it.key(), keys.first(), it.value());
            else if (!records.contains(keys.first()))
                findings << QStringLiteral("%1 wrote %2, which Movelog lacks")
                                .arg(it.key(), keys.first());
        }
        for (const QString &id : j.review + j.waiting) {
            if (written.contains(id))
                findings << QStringLiteral("%1 is not applied in its journal, yet wrote a record")
                                .arg(id);
        }
        if (j.waiting.size() != j.heldBehindReview)
            findings << QStringLiteral("%1 has %2 scans waiting, of them %3 behind one for review")
                            .arg(station)
                            .arg(j.waiting.size())
                            .arg(j.heldBehindReview);
        for (const QString &id : j.discarded)
            findings << id + QStringLiteral(" was discarded without an officer");
    }
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        findings << QStringLiteral("%1 wrote %2 for a scan no journal lists as applied")
                        .arg(it.key(), it.value().join(QStringLiteral(", ")));
    return findings;
}

void printJournals(QTextStream &out, const Controller &controller, const RunPlan &plan,
    const QStringList &findings)
{
    const std::vector<JournalTally> &journals = controller.journals();
    for (std::size_t i = 0; i < journals.size(); ++i) {
        const JournalTally &j = journals[i];
        out << "station " << i + 1 << ": scans " << j.scans << ", to the database "
            << j.scans - j.kept << ", journaled " << j.kept << ", replayed " << j.applied.size()
            << ", for review " << j.review.size() << " (and " << j.waiting.size()
            << " behind those), longest scan " << j.longestMs << " ms\n";
    }
    if (!plan.outage.isEmpty() && !journals.empty()) {
        const JournalTally &cut = journals.front();
        out << "outage: " << (controller.outageDone() ? "done" : "FAILED")
            << ", station 1's link down "
            << QString::number(double(controller.upAt() - controller.downAt()) / 1000.0, 'f', 1)
            << " s; its scans journaled " << cut.kept << ", replayed " << cut.applied.size()
            << ", for review " << cut.review.size() << " and " << cut.waiting.size()
            << " behind those, journal drained "
            << (cut.drainedAt > 0 && controller.upAt() > 0
                       ? QStringLiteral("%1 ms").arg(cut.drainedAt - controller.upAt())
                       : QStringLiteral("never"))
            << " after the link came back\n";
    }
    out << "kept scans not accounted for: "
        << listed(findings, QStringLiteral("none"), QStringLiteral("; ")) << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QStringLiteral("--station"))
        return runStation(args[2].toUInt());
    if (args.size() == 2 && args[1] == QStringLiteral("--await-reply"))
        return awaitReply();
    if (args.size() == 2 && args[1] == QStringLiteral("--hold-lock"))
        return holdLock();
    if (args.size() == 6 && args[1] == QStringLiteral("--journal-station"))
        return runJournalStation(args[2].toUInt(), args[3], args[4].toInt(), args[5].toInt());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Scan stations under random kills."));
    parser.addHelpOption();
    const QCommandLineOption stationsOption(QStringLiteral("stations"),
        QStringLiteral("Station processes."), QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
        QStringLiteral("Length of the run."), QStringLiteral("s"), QStringLiteral("15"));
    const QCommandLineOption bookingsOption(QStringLiteral("bookings"),
        QStringLiteral("Bookings moved about."), QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption connectOption(QStringLiteral("connect"),
        QStringLiteral("The server's fresh JAIL database (default: an embedded site)."),
        QStringLiteral("connection string"));
    const QCommandLineOption launcherOption(QStringLiteral("launcher"),
        QStringLiteral("Command that stations start through, in turn (repeatable)."),
        QStringLiteral("command"));
    const QCommandLineOption cutOption(QStringLiteral("cut-connection"),
        QStringLiteral("Shell command run once halfway through that cuts a station's "
                       "connection."),
        QStringLiteral("command"));
    const QCommandLineOption keepSeparateOption(QStringLiteral("keep-separate"),
        QStringLiteral("Bookings in pairs kept apart; stations answer No to the warnings."));
    const QCommandLineOption failoverOption(QStringLiteral("failover"),
        QStringLiteral("Shell command run once halfway through that takes the server away and "
                       "promotes its standby (named in the connection string too)."),
        QStringLiteral("command"));
    const QCommandLineOption journalOption(QStringLiteral("journal"),
        QStringLiteral("Stations that keep scans offline, their journals in folders of their own "
                       "in this one; they scan --scans times over --seconds, are not killed, and "
                       "end once their journals have drained."),
        QStringLiteral("folder"));
    const QCommandLineOption scansOption(QStringLiteral("scans"),
        QStringLiteral("Scans of each journal station."), QStringLiteral("n"),
        QStringLiteral("20"));
    const QCommandLineOption outageOption(QStringLiteral("outage"),
        QStringLiteral("Shell command run just before the journal stations' first scan that takes "
                       "the first station's link down and back up, printing \"down at <ms>\" "
                       "and \"up at <ms>\"."),
        QStringLiteral("command"));
    const QCommandLineOption siteIniOption(QStringLiteral("site-ini"),
        QStringLiteral("The site file the journal stations' sessions read (default: the embedded "
                       "site's)."),
        QStringLiteral("file"));
    parser.addOptions({ stationsOption, secondsOption, bookingsOption, keepSeparateOption,
        connectOption, launcherOption, cutOption, failoverOption, journalOption, scansOption,
        outageOption, siteIniOption });
    parser.process(app);
    RunPlan plan;
    plan.stations = parser.value(stationsOption).toInt();
    plan.seconds = parser.value(secondsOption).toInt();
    plan.launchers = parser.values(launcherOption);
    plan.cutConnection = parser.value(cutOption);
    plan.failover = parser.value(failoverOption);
    plan.journalFolder = parser.value(journalOption);
    plan.scans = parser.value(scansOption).toInt();
    plan.outage = parser.value(outageOption);
    const bool journaling = !plan.journalFolder.isEmpty();
    const int bookings = parser.value(bookingsOption).toInt();
    const bool keepSeparate = parser.isSet(keepSeparateOption);
    if (plan.stations < 1 || plan.seconds < 1 || bookings < 1 || bookings > 99) {
        QTextStream(stderr) << "station_stress: --stations and --seconds must be positive and "
                               "--bookings between 1 and 99\n";
        return 2;
    }

    std::unique_ptr<StressSite> site;
    if (parser.isSet(connectOption))
        site = std::make_unique<PostgreSqlStressSite>(parser.value(connectOption));
    else
        site = std::make_unique<EmbeddedStressSite>();
    SqlConnection jail;
    jail.SetConnectString(site->jailConnectString());
    try {
        seedBookings(jail, bookings);
        seedHistory(jail);
        if (keepSeparate)
            seedPairs(jail, bookings);
        // A few scans may leave a booking unmoved: each has its one active
        // record from the start.
        if (journaling) {
            QStringList bookNos;
            for (int i = 0; i < bookings; ++i)
                bookNos << bookingNumber(i);
            checkIn(jail, bookNos);
        }
    } catch (const Exception &e) {
        QTextStream(stderr) << "station_stress: " << e.message() << '\n';
        return 2;
    }
    jail.Close();
    qputenv("STRESS_BOOKINGS", QByteArray::number(bookings));
    qputenv("STRESS_KEEP_SEPARATE", keepSeparate ? "1" : "0");
    qputenv("STRESS_CONNECT", site->jailConnectString().toUtf8());
    if (journaling) {
        const QString siteIni
            = parser.isSet(siteIniOption) ? parser.value(siteIniOption) : site->siteIni();
        if (siteIni.isEmpty()) {
            QTextStream(stderr) << "station_stress: --journal on a server needs --site-ini\n";
            return 2;
        }
        qputenv("STRESS_SITE_INI", QFile::encodeName(siteIni));
    }

    // Several stations writing at once keep a checkpoint from finishing
    // now and then, so the log may pass its mark for a while; with them all
    // idle, their histories open, every frame must go back.
    std::optional<SharedLogCheck> log;
    plan.whileIdle = [&site, &log] { log = site->sharedLog(); };
    Controller controller(plan);
    controller.run();
    const Tally &t = controller.tally();

    const QStringList broken = bookingsBreakingTheRule(jail, bookings);
    const QStringList missing = savedMovesMissing(jail, t.saved);
    bool integrityChecked = false;
    const QStringList damaged = site->integrityFindings(integrityChecked);
    const QStringList held = site->locksStillHeld();
    // Every station's rows must form one unbroken chain that matches the table.
    const QStringList audited = audit::verify(AuditSessionOn(jail), QStringLiteral("JAIL"));
    const QStringList together = keepSeparate ? pairsEverTogether(jail, bookings) : QStringList();
    const QStringList replays
        = journaling ? replayFindings(jail, controller.journals(), plan.scans) : QStringList();

    QTextStream out(stdout);
    out << "stations " << plan.stations << ", " << plan.seconds << " s, " << bookings
        << " bookings, " << t.kills << " kills, " << t.cuts << " connection cuts\n"
        << "attempts " << t.attempts << ", commits " << t.commits << " ("
        << QString::number(t.commits / controller.seconds(), 'f', 1) << " moves/s), lock refusals "
        << t.lockRefusals << ", changed by another station " << t.changedRefusals
        << ", warnings answered No " << t.warnedNo << ", kept apart inside the write "
        << t.keptApart << ", busy failures " << t.busyFailures << ", lost connections "
        << t.lostConnections << ", other failures " << t.otherFailures << '\n'
        << "saved moves missing from the table: "
        << listed(missing, QStringLiteral("none"), QStringLiteral(", ")) << '\n'
        << "bookings with other than one active record: "
        << listed(broken, QStringLiteral("none"), QStringLiteral(", ")) << '\n'
        << "integrity: "
        << (integrityChecked ? listed(damaged, QStringLiteral("ok"), QStringLiteral("; "))
                             : QStringLiteral("not checked (no such check on this backend)"))
        << '\n'
        << "locks still held: " << listed(held, QStringLiteral("none"), QStringLiteral(", "))
        << '\n'
        << "audit verify: " << listed(audited, QStringLiteral("clean"), QStringLiteral("; "))
        << '\n'
        << "shared log: "
        << (log ? log->describe() + (log->allWrittenBack() ? QString() : QStringLiteral(": FAILED"))
                : QStringLiteral("not checked (the server keeps its own)"))
        << '\n';
    if (keepSeparate)
        out << "pairs ever at one location: "
            << listed(together, QStringLiteral("none"), QStringLiteral("; ")) << '\n';
    const FailoverFigures failover
        = failoverFigures(t, controller.killStartedAt(), controller.killedAt());
    if (!plan.failover.isEmpty()) {
        out << "failover: " << (controller.failoverDone() ? "done" : "FAILED")
            << ", commits before " << failover.commitsBefore << " (on " << failover.oldServer
            << "), after " << failover.commitsAfter << " (on " << failover.newServer
            << "), first commit "
            << (failover.firstCommitAfter < 0
                       ? QStringLiteral("never")
                       : QStringLiteral("%1 ms").arg(failover.firstCommitAfter))
            << " after the primary was killed; scans failed meanwhile "
            << t.lostConnections - failover.lostBefore << ", commits on the killed primary "
            << failover.commitsOnOldAfter << '\n';
    }
    if (journaling)
        printJournals(out, controller, plan, replays);
    for (const QString &text : t.otherTexts)
        out << "  " << text << '\n';
    out.flush();

    // A cut connection may fail the move it was in, and nothing else; after
    // a failover every scan may fail until the standby takes writes.
    const bool failoverPassed
        = plan.failover.isEmpty() || (controller.failoverDone() && failover.firstCommitAfter >= 0);
    const bool passed = broken.isEmpty() && missing.isEmpty() && damaged.isEmpty() && held.isEmpty()
        && audited.isEmpty() && together.isEmpty() && (!keepSeparate || t.warnedNo > 0)
        && (!log || log->allWrittenBack()) && t.busyFailures == 0 && t.otherFailures == 0
        && failover.lostBefore <= t.cuts && failoverPassed && replays.isEmpty()
        && (!journaling || plan.outage.isEmpty() || controller.outageDone())
        && (t.commits > 0 || journaling) && (t.kills > 0 || journaling);
    return passed ? 0 : 1;
}
