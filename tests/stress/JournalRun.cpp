#include "JournalRun.h"

#include "FakeStationSignIn.h"
#include "SiteInvariants.h"
#include "StressSite.h"
#include "StressStation.h"
#include "Tally.h"

#include "offline/DatabaseProbe.h"
#include "offline/OfflineJournal.h"
#include "offline/OfflineScans.h"
#include "platform/sql/SqlConnection.h"
#include "tracking/StationSession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

// Runs the event loop (the probe's answers, the replays) for `ms`.
void runEventsFor(qint64 ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    loop.exec();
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

} // namespace

// A station as the window drives it: its session over the site's JAIL
// database, keeping scans in its own offline journal in `folder` while the
// database cannot be reached and replaying them when it answers again.
// Station `index` of `stations` moves its own bookings (OwnBookings), and
// every fifth scan any booking. It scans STRESS_SCANS times, the first at STRESS_FIRST_SCAN_AT
// (milliseconds since the epoch), one every STRESS_SCAN_INTERVAL_MS (a scan that held the station
// up is followed at once by those it delayed), then waits up to STRESS_DRAIN_MS for the journal to
// drain (every scan applied, for review or waiting behind one for review). It prints one line per
// scan: "kept" for one the journal took, else as a kill station does; then one line per kept scan,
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
    StressOfficer officer;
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
        StationSession session({ officer.prompts, officer.sounds, signIn }, siteIni,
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
            // Every fifth scan strays to any booking, as a mistaken number would.
            const Submission scan
                = n % 5 == 4 ? randomScan(random, bookingCount) : own.next(random);
            QElapsedTimer took;
            took.start();
            officer.scan([&] { return session.Submit(scan); });
            longest = std::max(longest, took.elapsed());
            const QString outcome = officer.kept()
                ? QStringLiteral("kept")
                : officer.outcome(QDateTime::currentMSecsSinceEpoch(), QStringLiteral("-"));
            if (officer.kept() || outcome.startsWith(QStringLiteral("commit ")))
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

bool JournalTally::count(const QString &line)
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

int JournalTally::journaled() const
{
    return int(applied.size() + review.size() + waiting.size() + discarded.size());
}

JournalRun::JournalRun(RunPlan plan, Plan journal)
    : m_plan(std::move(plan))
    , m_journal(std::move(journal))
    , m_outage([this](const QString &line) {
        static const QRegularExpression at(QStringLiteral("^(down|up) at (\\d+)$"));
        const QRegularExpressionMatch match = at.match(line);
        if (!match.hasMatch())
            return false;
        (match.captured(1) == QStringLiteral("down") ? m_downAt : m_upAt)
            = match.captured(2).toLongLong();
        return true;
    })
    , m_journals(std::size_t(m_plan.stations))
{
}

void JournalRun::prepare(SqlConnection &jail)
{
    QStringList bookNos;
    for (int i = 0; i < m_plan.bookings; ++i)
        bookNos << bookingNumber(i);
    checkIn(jail, bookNos);
}

// The stations scan on a schedule and end by themselves once drained.
void JournalRun::run(Tally &tally)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 firstScanAt = QDateTime::currentMSecsSinceEpoch() + m_journal.leadMs;
    qputenv("STRESS_SITE_INI", QFile::encodeName(m_journal.siteIni));
    qputenv("STRESS_FIRST_SCAN_AT", QByteArray::number(firstScanAt));
    qputenv("STRESS_SCAN_INTERVAL_MS",
        QByteArray::number(qint64(m_plan.seconds) * 1000 / std::max(m_journal.scans, 1)));
    qputenv("STRESS_SCANS", QByteArray::number(m_journal.scans));
    qputenv("STRESS_DRAIN_MS", QByteArray::number(m_journal.drainMs));
    const int stations = m_plan.stations;
    StationFleet fleet(
        { stations, m_plan.launchers, QStringLiteral("--journal-station"),
            [this, stations](std::size_t i) {
                return QStringList {
                    QDir(m_journal.folder).filePath(QStringLiteral("station-%1").arg(i + 1)),
                    QString::number(i), QString::number(stations)
                };
            },
            false },
        [this, &tally](std::size_t i, const QString &line) {
            if (!m_journals[i].count(line))
                tally.count(line);
        });
    fleet.startAll();
    bool outageStarted = m_journal.outage.isEmpty();
    const qint64 bound = m_journal.leadMs + m_plan.seconds * 1000LL + m_journal.drainMs + 60000;
    while (!fleet.allEnded() && clock.elapsed() < bound) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!outageStarted && clock.elapsed() >= m_journal.leadMs - 500) {
            outageStarted = true;
            m_outage.start(m_journal.outage);
        }
    }
    if (m_outage.started())
        m_outageDone = m_outage.finish();
    fleet.stop();
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        if (!fleet.reap(i, 0))
            QTextStream(stderr) << "station_stress: station " << i + 1 << " did not end within "
                                << bound / 1000 << " s\n";
    }
    m_seconds = double(clock.elapsed()) / 1000.0;
}

void JournalRun::check(SqlConnection &jail, const Tally &)
{
    m_findings = replayFindings(jail, m_journals, m_journal.scans);
}

void JournalRun::print(QTextStream &out, const Tally &) const
{
    for (std::size_t i = 0; i < m_journals.size(); ++i) {
        const JournalTally &j = m_journals[i];
        out << "station " << i + 1 << ": scans " << j.scans << ", to the database "
            << j.scans - j.kept << ", journaled " << j.kept << ", replayed " << j.applied.size()
            << ", for review " << j.review.size() << " (and " << j.waiting.size()
            << " behind those), longest scan " << j.longestMs << " ms\n";
    }
    if (!m_journal.outage.isEmpty() && !m_journals.empty()) {
        const JournalTally &cut = m_journals.front();
        out << "outage: " << (outageDone() ? "done" : "FAILED") << ", station 1's link down "
            << QString::number(double(m_upAt - m_downAt) / 1000.0, 'f', 1)
            << " s; its scans journaled " << cut.kept << ", replayed " << cut.applied.size()
            << ", for review " << cut.review.size() << " and " << cut.waiting.size()
            << " behind those, journal drained "
            << (cut.drainedAt > 0 && m_upAt > 0
                       ? QStringLiteral("%1 ms").arg(cut.drainedAt - m_upAt)
                       : QStringLiteral("never"))
            << " after the link came back\n";
    }
    out << "kept scans not accounted for: "
        << listed(m_findings, QStringLiteral("none"), QStringLiteral("; ")) << '\n';
}

bool JournalRun::passed(const Tally &tally) const
{
    // A station keeps the scans it cannot send: none fails for a lost connection.
    return tally.lostConnections == 0 && m_findings.isEmpty()
        && (m_journal.outage.isEmpty() || outageDone());
}
