/*
 * Computes the four reports from booking logs in one pass each. forEachBooking walks the bookings
 * and checks progress and cancellation on the way. Each booking's stays, cut at scope.until(), are
 * split by RangeDays at every wall-clock midnight of the range and added into per-day or per-hour
 * cells. CellRule decides what counts as out of cell and remembers locations without a kind.
 * PerLocation creates cells lazily, only for locations that serve the scope's facility. Seconds
 * are rounded to minutes when rows are built.
 */
#include "reports/Reports.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace reports {

namespace {

    constexpr qint64 Day = 24 * 3600;
    // Bookings between two looks at the progress.
    constexpr qsizetype ProgressEvery = 256;

    int minutesOf(qint64 seconds)
    {
        // Rounds to the nearest minute: 89 s gives 1 and 90 s gives 2.
        return int((seconds + 30) / 60);
    }

    // Every booking, with a look at the progress now and then.
    template <typename Each>
    void forEachBooking(const QList<BookingLog> &bookings, ReportProgress *progress, Each each)
    {
        for (qsizetype i = 0; i < bookings.size(); ++i) {
            // Also checks at i = 0, so a cancel asked for before the pass starts is seen at once.
            // With 1000 bookings the checks report 0, 25, 51 and 76 percent.
            if (i % ProgressEvery == 0)
                checkpoint(progress, int(i * 100 / std::max<qsizetype>(1, bookings.size())));
            each(i, bookings.at(i));
        }
        // This last check runs even for an empty list and reports 100.
        checkpoint(progress, 100);
    }

    // The days of a range on the log's clock, and the elapsed time of the
    // part of a stay that falls on each.
    class RangeDays {
    public:
        explicit RangeDays(const ReportScope &scope)
            : m_start(scope.range.start())
            , m_end(scope.range.end())
            , m_clock(scope.zone, m_start, m_end)
        {
        }

        // Start and end are whole wall-clock days apart, so dividing by Day gives the range's
        // number of days.
        int count() const { return int((m_end - m_start) / Day); }
        QDate date(int day) const { return wallDate(m_start + day * Day); }
        bool contains(WallTime time) const { return time >= m_start && time < m_end; }
        int dayOf(WallTime time) const { return int((time - m_start) / Day); }
        const WallClockZone &clock() const { return m_clock; }

        // Calls each(day, seconds) for every day the stay touches.
        template <typename Each> void split(const Stay &stay, Each each) const
        {
            // Clamps the stay to the range, then walks it one wall-clock day at a time. A stay
            // from 22:00 to 02:00 the next day gives each of the two days 2 hours, measured as
            // elapsed seconds by m_clock.
            WallTime from = std::max(stay.from, m_start);
            const WallTime to = std::min(stay.to, m_end);
            while (from < to) {
                const int day = dayOf(from);
                const WallTime dayEnd = std::min(to, m_start + (day + 1) * Day);
                each(day, m_clock.seconds(from, dayEnd));
                from = dayEnd;
            }
        }

    private:
        WallTime m_start;
        WallTime m_end;
        WallClockZone m_clock;
    };

    // Whether time at a location counts as out of cell: all but housing.
    class CellRule {
    public:
        explicit CellRule(const roll::SiteLocations &site)
            : m_site(site)
        {
        }

        bool outOfCell(const QString &location)
        {
            const roll::LocationRule *rule = m_site.rules.find(location);
            // A location with no rule, or an unclassified one, counts as out of cell and is
            // remembered for the report heading. Every other kind except Housing also counts as
            // out of cell.
            if (!rule || rule->kind == roll::LocationKind::Unclassified) {
                m_unclassified.insert(location);
                return true;
            }
            return rule->kind != roll::LocationKind::Housing;
        }

        QStringList unclassified() const
        {
            QStringList names(m_unclassified.cbegin(), m_unclassified.cend());
            names.sort();
            return names;
        }

    private:
        const roll::SiteLocations &m_site;
        QSet<QString> m_unclassified;
    };

    // Per location, in name order, what its days or hours add up to.
    template <typename Cells> class PerLocation {
    public:
        PerLocation(const roll::SiteLocations &site, const QString &facility, int cells)
            : m_site(site)
            , m_facility(facility)
            , m_cells(cells)
        {
        }

        // The cells of a location of the facility; null for another's.
        Cells *of(const QString &location)
        {
            auto found = m_locations.find(location);
            if (found == m_locations.end()) {
                // An empty facility accepts every location. A location refused by serves() is not
                // stored, so it is asked again on its next stay.
                if (!m_facility.isEmpty() && !m_site.serves(location, m_facility))
                    return nullptr;
                found = m_locations.insert(location, Cells(m_cells));
            }
            return &found.value();
        }

        QStringList names() const
        {
            QStringList names = m_locations.keys();
            names.sort();
            return names;
        }
        const Cells &cells(const QString &location) const
        {
            // Both callers pass only names from names(), so the lookup finds its entry.
            return m_locations.find(location).value();
        }

    private:
        const roll::SiteLocations &m_site;
        QString m_facility;
        int m_cells;
        QHash<QString, Cells> m_locations;
    };

    struct DayCell {
        qint64 seconds = 0;
        int inmates = 0;
        int arrivals = 0;
        int departures = 0;
        qsizetype lastBooking = -1; // counts each booking once a day
    };

    struct HourCell {
        int arrivals = 0;
        int departures = 0;
    };

} // namespace

void ReportRange::check() const
{
    // A one-day range, where from equals to, passes this check.
    if (!from.isValid() || !to.isValid() || from > to)
        throw Exception(QStringLiteral("The range from %1 to %2 is not a range of days: the first "
                                       "day must be a date on or before the last")
                            .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate)));
}

QString ReportRange::text() const
{
    return QStringLiteral("%1 to %2").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
}

void checkpoint(ReportProgress *progress, int percent)
{
    if (!progress)
        return;
    if (progress->cancelRequested())
        throw ReportCancelled();
    progress->reached(percent);
}

OutOfCellReport outOfCell(const QList<BookingLog> &bookings, const roll::SiteLocations &site,
    const ReportScope &scope, ReportProgress *progress)
{
    scope.range.check();
    OutOfCellReport report { scope, {}, {}, {} };
    const RangeDays days(scope);
    for (int day = 0; day < days.count(); ++day)
        report.days << OutOfCellDay { days.date(day), 0, 0, 0 };
    CellRule cells(site);
    const WallTime until = scope.until();
    struct Seconds {
        qint64 tracked = 0;
        qint64 out = 0;
        qint64 enRoute = 0;
    };
    std::vector<Seconds> perDay(std::size_t(days.count()));

    forEachBooking(bookings, progress, [&](qsizetype, const BookingLog &booking) {
        // The facility filter uses the booking's facility, not each stay's location.
        if (!scope.facility.isEmpty() && booking.facility != scope.facility)
            return;
        // perDay is zeroed for each booking, so one vector the length of the range serves the
        // whole pass.
        std::fill(perDay.begin(), perDay.end(), Seconds {});
        for (const Stay &stay : staysOf(booking, until)) {
            // Time en route always counts as out of cell, whatever location the stay names.
            const bool out = stay.enRoute || cells.outOfCell(stay.location);
            days.split(stay, [&](int day, qint64 seconds) {
                Seconds &s = perDay[std::size_t(day)];
                s.tracked += seconds;
                if (out)
                    s.out += seconds;
                if (stay.enRoute)
                    s.enRoute += seconds;
            });
        }
        for (int day = 0; day < days.count(); ++day) {
            const Seconds &s = perDay[std::size_t(day)];
            // A day the log has no time for gives no row and does not add to that day's inmate
            // count.
            if (s.tracked == 0)
                continue;
            const InmateDay row { booking.inmate, days.date(day), minutesOf(s.tracked),
                minutesOf(s.out), minutesOf(s.enRoute) };
            OutOfCellDay &total = report.days[day];
            ++total.inmates;
            total.outOfCellMinutes += row.outOfCellMinutes;
            // The test uses rounded minutes, so a day with 20 seconds out of cell rounds to 0 and
            // counts as never out.
            if (row.outOfCellMinutes == 0)
                ++total.neverOut;
            report.rows << row;
        }
    });
    // The sorted names of every unclassified location met while judging stays.
    report.unclassified = cells.unclassified();
    return report;
}

LocationDaysReport locationDays(const QList<BookingLog> &bookings, const roll::SiteLocations &site,
    const ReportScope &scope, ReportProgress *progress)
{
    scope.range.check();
    const RangeDays days(scope);
    PerLocation<std::vector<DayCell>> locations(site, scope.facility, days.count());
    const WallTime until = scope.until();
    forEachBooking(bookings, progress, [&](qsizetype index, const BookingLog &booking) {
        for (const Stay &stay : staysOf(booking, until)) {
            // Time en route belongs to no location in this report.
            if (stay.enRoute)
                continue;
            std::vector<DayCell> *cells = locations.of(stay.location);
            if (!cells)
                continue;
            const auto present = [&](int day) -> DayCell & {
                DayCell &cell = (*cells)[std::size_t(day)];
                // Bookings are visited in index order, so comparing against the last index counts
                // a booking once per location and day, however many stays it has there.
                if (cell.lastBooking != index) {
                    cell.lastBooking = index;
                    ++cell.inmates;
                }
                return cell;
            };
            if (days.contains(stay.from))
                ++present(days.dayOf(stay.from)).arrivals;
            // Open stays have no departure, and a departure at the range's end instant falls
            // outside the range. A stay ending exactly at midnight adds no seconds to the next day
            // but still marks its booking present there through this departure.
            if (!stay.open && days.contains(stay.to))
                ++present(days.dayOf(stay.to)).departures;
            days.split(stay, [&](int day, qint64 seconds) { present(day).seconds += seconds; });
        }
    });
    LocationDaysReport report { scope, {} };
    for (const QString &location : locations.names()) {
        const std::vector<DayCell> &cells = locations.cells(location);
        for (int day = 0; day < days.count(); ++day) {
            const DayCell &cell = cells[std::size_t(day)];
            // Only days on which someone was present produce rows.
            if (cell.inmates > 0)
                report.rows << LocationDay { location, days.date(day), minutesOf(cell.seconds),
                    cell.inmates, cell.arrivals, cell.departures };
        }
    }
    return report;
}

MovementReport movementByHour(const QList<BookingLog> &bookings, const roll::SiteLocations &site,
    const ReportScope &scope, ReportProgress *progress)
{
    scope.range.check();
    const RangeDays days(scope);
    PerLocation<std::vector<HourCell>> locations(site, scope.facility, 24);
    const WallTime until = scope.until();
    forEachBooking(bookings, progress, [&](qsizetype, const BookingLog &booking) {
        for (const Stay &stay : staysOf(booking, until)) {
            const bool arrived = days.contains(stay.from);
            const bool left = !stay.open && days.contains(stay.to);
            // Testing for a move inside the range before calling of() keeps locations that saw no
            // move out of the report.
            if (stay.enRoute || !(arrived || left))
                continue;
            std::vector<HourCell> *hours = locations.of(stay.location);
            if (!hours)
                continue;
            if (arrived)
                ++(*hours)[std::size_t(wallHour(stay.from))].arrivals;
            if (left)
                ++(*hours)[std::size_t(wallHour(stay.to))].departures;
        }
    });
    MovementReport report { scope, {} };
    for (const QString &location : locations.names()) {
        const std::vector<HourCell> &hours = locations.cells(location);
        // Every hour is listed for each location, including hours with no moves.
        for (int hour = 0; hour < 24; ++hour)
            report.rows << LocationHour { location, hour, hours[std::size_t(hour)].arrivals,
                hours[std::size_t(hour)].departures };
    }
    return report;
}

BookingStaysReport bookingStays(const BookingLog &booking, const ReportScope &scope)
{
    scope.range.check();
    const RangeDays days(scope);
    BookingStaysReport report { scope, booking.inmate, {} };
    for (const Stay &stay : staysOf(booking, scope.until())) {
        // A stay overlaps when it starts before the range ends, and it either ends after the range
        // starts or starts inside it. The second test keeps a zero-length stay at the range's
        // first instant.
        const bool overlaps = stay.from < scope.range.end()
            && (stay.to > scope.range.start() || days.contains(stay.from));
        if (overlaps)
            report.stays << StayLine { stay, minutesOf(days.clock().seconds(stay.from, stay.to)) };
    }
    return report;
}

} // namespace reports
