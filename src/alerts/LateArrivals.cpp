/*
 * Computes lateness from the trips and the clock, with no I/O. follow replaces the trips and
 * indexes their acknowledgements by record key. look turns each trip into minutes late, sorts the
 * overdue inmates and marks the ones to sound for in m_sounded. nextChange gives the earliest
 * moment when any trip's minutes late will next change.
 */
#include "alerts/LateArrivals.h"

#include <algorithm>
#include <tuple>

namespace alerts {

namespace {

    // Whole seconds on the way; none before the check-out (a clock set back).
    std::optional<qint64> secondsEnRoute(const Trip &trip, const QDateTime &now)
    {
        // Without a check-out time, a trip is never overdue and has no next change.
        if (!trip.checkedOut.isValid())
            return std::nullopt;
        const qint64 ms = trip.checkedOut.msecsTo(now);
        // Truncates to whole seconds: 59.9 s counts as 59.
        return ms < 0 ? std::nullopt : std::optional(ms / 1000);
    }

} // namespace

std::optional<int> minutesLate(qint64 secondsEnRoute, int transitMinutes)
{
    if (!roll::overdueAfter(secondsEnRoute, transitMinutes))
        return std::nullopt;
    // With a transit time of 20 minutes: at 1290 s, (1290 - 1200) / 60 = 1; at 1330 s, 130 / 60 =
    // 2. The max keeps the first minute at 1.
    return int(std::max<qint64>(1, (secondsEnRoute - qint64(transitMinutes) * 60) / 60));
}

void LateArrivalWatch::follow(QList<Trip> trips, const QList<Acknowledgement> &acknowledgements)
{
    m_trips = std::move(trips);
    // When one key has several acknowledgements, the later one overwrites the earlier, so the
    // newest is kept. m_sounded is left alone, so a trip that returns does not sound again.
    m_acknowledged.clear();
    for (const Acknowledgement &acknowledgement : acknowledgements)
        m_acknowledged.insert(acknowledgement.recordKey, acknowledgement);
}

LateArrivalWatch::Look LateArrivalWatch::look(const QDateTime &now)
{
    Look look;
    for (const Trip &trip : std::as_const(m_trips)) {
        const std::optional<qint64> seconds = secondsEnRoute(trip, now);
        const std::optional<int> late
            = seconds ? minutesLate(*seconds, trip.transitMinutes) : std::nullopt;
        if (!late)
            continue;
        OverdueInmate overdue { trip, *late, std::nullopt };
        const auto acknowledged = m_acknowledged.constFind(trip.recordKey);
        if (acknowledged != m_acknowledged.cend())
            overdue.acknowledged = *acknowledged;
        look.overdue << overdue;
    }
    // Stable sort: the most minutes late come first, then by last name, first name and booking
    // number.
    std::stable_sort(look.overdue.begin(), look.overdue.end(),
        [](const OverdueInmate &a, const OverdueInmate &b) {
            if (a.minutesLate != b.minutesLate)
                return a.minutesLate > b.minutesLate;
            return std::tie(a.trip.inmate.lastName, a.trip.inmate.firstName, a.trip.inmate.bookNo)
                < std::tie(b.trip.inmate.lastName, b.trip.inmate.firstName, b.trip.inmate.bookNo);
        });
    for (const OverdueInmate &overdue : std::as_const(look.overdue)) {
        // Known of already, elsewhere: nothing to call attention to.
        if (m_sounded.contains(overdue.trip.recordKey) || overdue.acknowledged)
            continue;
        m_sounded.insert(overdue.trip.recordKey);
        look.newlyOverdue << overdue;
    }
    return look;
}

QDateTime LateArrivalWatch::nextChange(const QDateTime &now) const
{
    QDateTime next;
    for (const Trip &trip : std::as_const(m_trips)) {
        if (!trip.checkedOut.isValid())
            continue;
        const qint64 transit = qint64(trip.transitMinutes) * 60;
        const std::optional<qint64> seconds = secondsEnRoute(trip, now);
        const std::optional<int> late
            = seconds ? minutesLate(*seconds, trip.transitMinutes) : std::nullopt;
        // Overdue one second past the transit time; then each time the
        // minutes late go up by one.
        const qint64 at = late ? transit + (*late + 1) * 60 : transit + 1;
        const QDateTime change = trip.checkedOut.addSecs(at);
        // Keeps the earliest change across all trips.
        if (!next.isValid() || change < next)
            next = change;
    }
    return next;
}

} // namespace alerts
