/*
 * Joins the pure LateArrivalWatch to the JAIL connection, a clock, a sound player and an optional
 * change feed. reread loads the trips for the location together with their acknowledgements, then
 * calls look. look asks the watch who is overdue, plays the sound once if anyone is newly overdue,
 * sets the single timer for the next change driven by time alone, and emits overdueChanged only
 * when the lines shown differ. A failed read sets m_failing and emits failed; the next read that
 * succeeds emits recovered once.
 */
#include "alerts/LateArrivalMonitor.h"

#include "tracking/MovelogSounds.h"

#include "platform/Exception.h"
#include "platform/clock/Clock.h"
#include "platform/sound/ISoundPlayer.h"
#include "platform/sql/ChangeFeed.h"
#include "roll/LocationRuleStore.h"

#include <algorithm>
#include <utility>

namespace alerts {

namespace {

    // What a line of the list shows.
    bool sameLine(const OverdueInmate &a, const OverdueInmate &b)
    {
        return a.trip.recordKey == b.trip.recordKey && a.minutesLate == b.minutesLate
            && a.acknowledged == b.acknowledged;
    }

} // namespace

LateArrivalMonitor::LateArrivalMonitor(SqlConnection &jail, const QString &feedConnectString,
    ISoundPlayer &sounds, const IClock &clock, QObject *parent)
    : QObject(parent)
    , m_jail(jail)
    , m_sounds(sounds)
    , m_clock(clock)
    , m_store(jail)
{
    // Single-shot: each look sets the timer again for the next change.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LateArrivalMonitor::look);
    // Without a feed, a reread happens only on setLocation, on acknowledge, or when the station
    // calls it.
    if (!feedConnectString.isEmpty()) {
        m_feed = std::make_unique<ChangeFeed>(feedConnectString);
        connect(m_feed.get(), &ChangeFeed::changed, this, &LateArrivalMonitor::reread);
        connect(m_feed.get(), &ChangeFeed::failed, this, &LateArrivalMonitor::fail);
    }
}

LateArrivalMonitor::~LateArrivalMonitor() = default;

void LateArrivalMonitor::setLocation(const QString &location)
{
    // Setting the same location again causes no reread.
    if (location == m_location)
        return;
    m_location = location;
    reread();
}

void LateArrivalMonitor::reread()
{
    try {
        if (m_location.isEmpty()) {
            m_trips.clear();
            // With no location the watch follows nothing, so nextChange is invalid and the timer
            // stops.
            m_watch.follow({}, {});
        } else {
            // The location rules are read again each time, so transit minutes follow any change to
            // the rules.
            m_trips = m_store.tripsAt(m_location, roll::LocationRuleStore(m_jail).read());
            QStringList keys;
            for (const Trip &trip : std::as_const(m_trips))
                keys << trip.recordKey;
            m_watch.follow(m_trips, m_store.acknowledgements(keys));
        }
    } catch (const Exception &error) {
        fail(QStringLiteral("The late arrivals at %1 could not be read: %2")
                 .arg(m_location, error.message()));
        // Returns before look, so the overdue list and the timer stay as they were.
        return;
    }
    // exchange clears the flag, so recovered is emitted only once after a run of failures.
    if (std::exchange(m_failing, false))
        Q_EMIT recovered();
    look();
}

void LateArrivalMonitor::fail(const QString &message)
{
    m_failing = true;
    Q_EMIT failed(message);
}

void LateArrivalMonitor::look()
{
    const QDateTime now = m_clock.now();
    LateArrivalWatch::Look seen = m_watch.look(now);
    if (!seen.newlyOverdue.isEmpty())
        m_sounds.play(MovelogSounds::LateArrival());
    // Compares the record key, minutes late and acknowledgement only; the four-iterator form also
    // counts lists of different lengths as changed.
    const bool changed = !std::equal(
        seen.overdue.cbegin(), seen.overdue.cend(), m_overdue.cbegin(), m_overdue.cend(), sameLine);
    m_overdue = std::move(seen.overdue);
    const QDateTime next = m_watch.nextChange(now);
    if (next.isValid())
        m_timer.start(int(std::clamp<qint64>(now.msecsTo(next), 0, 60 * 60 * 1000)));
    else
        m_timer.stop();
    if (changed)
        Q_EMIT overdueChanged();
}

void LateArrivalMonitor::acknowledge(
    const QString &recordKey, const QString &note, const audit::Actor &actor)
{
    // Only the trips from the last successful read are searched, so a trip gone since then throws
    // before anything is written.
    const auto trip = std::find_if(m_trips.cbegin(), m_trips.cend(),
        [&](const Trip &candidate) { return candidate.recordKey == recordKey; });
    if (trip == m_trips.cend())
        throw Exception(QStringLiteral(
            "Record %1 is no longer on the way from or to %2: nothing to acknowledge")
                            .arg(recordKey, m_location));
    m_store.acknowledge(*trip, m_location, note, m_clock.now(), actor);
    reread();
}

} // namespace alerts
