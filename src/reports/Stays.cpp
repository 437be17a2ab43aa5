/*
 * Turns a booking's location log into time-ordered stretches of custody. inOrder sorts pointers to
 * the records, custodyEnd finds where a release cuts them off, and staysOf pairs each record with
 * its successor to produce a stay at the location and, after a check-out, a stay en route.
 */
#include "reports/Stays.h"

#include <algorithm>
#include <numeric>

namespace reports {

namespace {

    // Records in the order they were made: by check-in, a closed record
    // before the active one that followed it in the same second.
    QList<const LogRecord *> inOrder(const QList<LogRecord> &records)
    {
        // The pointers refer into the caller's list and stay valid only while that list is
        // unchanged.
        QList<const LogRecord *> ordered;
        ordered.reserve(records.size());
        for (const LogRecord &record : records)
            ordered << &record;
        // The sort is stable, so records that tie on both keys keep their log order.
        std::stable_sort(
            ordered.begin(), ordered.end(), [](const LogRecord *a, const LogRecord *b) {
                if (a->checkIn != b->checkIn)
                    return a->checkIn < b->checkIn;
                return !a->active && b->active;
            });
        return ordered;
    }

} // namespace

QString Inmate::name() const
{
    // When either name part is empty, the result is just the part that is present, with no comma.
    if (lastName.isEmpty() || firstName.isEmpty())
        return lastName + firstName;
    return lastName + QStringLiteral(", ") + firstName;
}

std::optional<WallTime> custodyEnd(const BookingLog &booking)
{
    if (!booking.released)
        return std::nullopt;
    WallTime end = *booking.released;
    // A release with any time other than exactly midnight is used as stored.
    if (wallHour(end) != 0 || end % 3600 != 0)
        return end;
    const QDate day = wallDate(end);
    // Example: a release stored as midnight, with a check-out at 14:30 that day, moves custody's
    // end to 14:30.
    for (const LogRecord &record : booking.records) {
        for (const std::optional<WallTime> &event :
            { std::optional(record.checkIn), record.checkOut }) {
            if (event && wallDate(*event) == day)
                end = std::max(end, *event);
        }
    }
    return end;
}

QList<Stay> staysOf(const BookingLog &booking, WallTime until)
{
    const std::optional<WallTime> custody = custodyEnd(booking);
    // The earlier of release and until limits every stay.
    const WallTime cut = custody ? std::min(*custody, until) : until;
    const QList<const LogRecord *> records = inOrder(booking.records);

    QList<Stay> stays;
    const auto add = [&](Stay stay, bool runsOn) {
        // Cut by a release, a stay is over; cut by `until`, it goes on.
        stay.open = runsOn && cut == until;
        stay.to = std::min(stay.to, cut);
        // A stay that begins at or after the cut is dropped, not kept at zero length.
        if (stay.from < cut)
            stays << std::move(stay);
    };
    for (qsizetype i = 0; i < records.size(); ++i) {
        const LogRecord &record = *records.at(i);
        const LogRecord *next = i + 1 < records.size() ? records.at(i + 1) : nullptr;
        // Where the record's time ends; whether it reaches `until`.
        const bool runsOn = !next && record.active;
        const WallTime end = next ? next->checkIn
            : runsOn              ? until
                                  : record.checkOut.value_or(record.checkIn);
        // The check-out is clamped between the check-in and the record's end, so neither stay of
        // the record runs backwards.
        const WallTime left = record.checkOut
            ? std::clamp(*record.checkOut, record.checkIn, std::max(end, record.checkIn))
            : end;
        // The stay at the location is open only when it reaches until and has no check-out.
        add(Stay { record.location, {}, false, record.checkIn, std::max(left, record.checkIn), {} },
            runsOn && !record.checkOut);
        if (record.checkOut)
            add(Stay { record.location, record.nextLocation, true, left, std::max(end, left), {} },
                runsOn);
    }
    return stays;
}

} // namespace reports
