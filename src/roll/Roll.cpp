/*
 * Builds one facility's roll from custody rows: each booking of the facility still in custody is
 * grouped with its active records, each record is placed on a location line, in the en-route list
 * or among the unaccounted, and the lines are then put under their parents with totals rolled up.
 * LocationTable collects the lines, starting from the facility's CFGMOVE locations and adding any
 * place the log or a parent names. WallClockSpan turns each record's time into seconds before the
 * moment. Counting must finish before ordered is called, since ordered copies each line's own
 * counts into its totals; the lists are sorted last.
 */
#include "roll/Roll.h"

#include "tracking/MovelogDisplay.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <QVarLengthArray>

#include <algorithm>
#include <numeric>

namespace roll {

namespace {

    // The facility a location serves: its rule's, or every one.
    QString facilityOf(const SiteLocations &site, const QString &location)
    {
        // Empty when the location has no rule or its rule names no facility; used only to name the
        // other facility in an unaccounted reason.
        const LocationRule *rule = site.rules.find(location);
        return rule ? rule->facility : QString();
    }

    // Each text compared once: names repeat, and a tuple's `<` compares
    // equal ones twice.
    bool byName(const RollInmate &a, const RollInmate &b)
    {
        // Case-sensitive comparison: last name, then first name, then booking number to settle
        // equal names.
        if (const int last = QString::compare(a.inmate.lastName, b.inmate.lastName))
            return last < 0;
        if (const int first = QString::compare(a.inmate.firstName, b.inmate.firstName))
            return first < 0;
        return a.inmate.bookNo < b.inmate.bookNo;
    }

    // Sorts by moving each inmate once: an inmate is a dozen texts, and
    // sorting swaps them many times over.
    template <typename Less> void sortInmates(QList<RollInmate> &inmates, Less less)
    {
        // The index list is sorted and each inmate is then moved once into the new list, which
        // replaces the old one whole.
        QList<qsizetype> order(inmates.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
            [&](qsizetype a, qsizetype b) { return less(inmates.at(a), inmates.at(b)); });
        QList<RollInmate> sorted;
        sorted.reserve(inmates.size());
        for (const qsizetype i : std::as_const(order))
            sorted << std::move(inmates[i]);
        inmates = std::move(sorted);
    }

    // Seconds from the log's wall-clock times to the roll's moment. The log
    // keeps local wall-clock times without a zone; they are counted as they
    // read, and put through the local zone only when a clock change lies
    // between them and the moment (a conversion costs more than the rest
    // of a row).
    class WallClockSpan {
    public:
        // m_moment is the moment's date and time read as they stand; previousTransition finds the
        // last clock change of the system zone before the moment.
        explicit WallClockSpan(const QDateTime &moment)
            : m_moment(wall(moment))
            , m_momentMSecs(moment.toMSecsSinceEpoch())
        {
            const QTimeZone::OffsetData change
                = QTimeZone::systemTimeZone().previousTransition(moment);
            // In a zone without clock changes the transition is invalid, m_lastChange stays
            // invalid, and every span is a plain wall-clock difference.
            if (change.atUtc.isValid())
                m_lastChange = wall(change.atUtc.toLocalTime());
        }

        std::optional<qint64> secondsSince(const QDateTime &since) const
        {
            if (!since.isValid())
                return std::nullopt;
            const QDateTime read = wall(since);
            // A time at or after the last change shares its offset with the moment, so the
            // difference of readings is the real span.
            if (!m_lastChange.isValid() || read >= m_lastChange)
                return read.secsTo(m_moment);
            // Before the change, the time is read as local (a QDateTime built from date and time
            // alone) and subtracted in milliseconds, truncated to seconds. Example: clocks forward
            // an hour at 02:00, moment 10:00, since 01:30: the readings differ by 30600 s, the
            // real span is 27000 s.
            return (m_momentMSecs - QDateTime(since.date(), since.time()).toMSecsSinceEpoch())
                / 1000;
        }

    private:
        // The date and time as they read, whatever zone they carry.
        static QDateTime wall(const QDateTime &value)
        {
            // Any zone other than UTC is dropped by rebuilding the same date and time as UTC, so
            // secsTo compares readings and converts nothing.
            return value.timeSpec() == Qt::UTC ? value
                                               : QDateTime(value.date(), value.time(), Qt::UTC);
        }

        QDateTime m_moment;
        qint64 m_momentMSecs;
        QDateTime m_lastChange;
    };

    int minutesOf(std::optional<qint64> seconds)
    {
        // Unknown time gives 0; a time after the moment gives a negative span, clamped to 0;
        // seconds are truncated, so 119 s is 1 minute.
        return seconds ? int(std::max<qint64>(0, *seconds / 60)) : 0;
    }

    // The locations of the roll: those of CFGMOVE that belong to the
    // facility, any other the log places its inmates at, and the parents of
    // all of them; each with its rule.
    class LocationTable {
    public:
        LocationTable(const SiteLocations &site, const QString &facility)
            : m_site(site)
        {
            for (const Location &location : site.locations) {
                // Only locations the facility serves get a line up front, in CFGMOVE order; a rule
                // naming another facility keeps its location off.
                if (site.serves(location.name, facility))
                    add(location.name, location.description, true);
            }
        }

        // The line of `name`, made when the log names a location CFGMOVE lacks.
        LocationCount &line(const QString &name)
        {
            const auto found = m_index.constFind(name);
            if (found != m_index.cend())
                return m_lines[*found];
            // The returned reference stays usable only until the next line is added, since m_lines
            // may grow.
            return add(name, {}, false);
        }

        // Adds the parents the lines name; parents first, children after
        // them, by CFGMOVE order; totals rolled up.
        QList<LocationCount> ordered()
        {
            // The size is read again on every pass, so a parent added here is itself visited and
            // its own parent added, up the whole chain; a parent CFGMOVE lacks is added with known
            // false.
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                const QString parent = m_lines.at(i).parent;
                if (!parent.isEmpty() && !m_index.contains(parent)) {
                    const auto description
                        = std::find_if(m_site.locations.cbegin(), m_site.locations.cend(),
                            [&](const Location &l) { return l.name == parent; });
                    const bool known = description != m_site.locations.cend();
                    add(parent, known ? description->description : QString(), known);
                }
            }
            QHash<QString, QList<int>> children;
            QList<int> roots;
            // Roots and children keep the order of m_lines: CFGMOVE lines first, then places the
            // log named, then added parents.
            for (int i = 0; i < m_lines.size(); ++i) {
                const QString &parent = m_lines.at(i).parent;
                (parent.isEmpty() ? roots : children[parent]) << i;
            }
            QList<LocationCount> ordered;
            QSet<int> placed;
            // The lambda takes itself as `self` to recurse; `placed` stops a line from being
            // placed twice, even when parents loop.
            const auto place = [&](auto &self, int index, int depth) -> void {
                if (placed.contains(index))
                    return;
                placed.insert(index);
                LocationCount line = m_lines.at(index);
                line.depth = depth;
                line.inTotal = line.in;
                line.enRouteTotal = line.enRoute;
                line.overdueTotal = line.overdue;
                // The parent is kept by position, not by reference, because appending children may
                // move the list's elements.
                const qsizetype at = ordered.size();
                ordered << line;
                for (int child : children.value(line.name)) {
                    const qsizetype childAt = ordered.size();
                    self(self, child, depth + 1);
                    // A child already placed appends nothing, so nothing is added. Example: WING
                    // with 2 in itself and children CELL1 (inTotal 3) and CELL2 (inTotal 4) ends
                    // with inTotal 9.
                    if (ordered.size() > childAt) {
                        ordered[at].inTotal += ordered.at(childAt).inTotal;
                        ordered[at].enRouteTotal += ordered.at(childAt).enRouteTotal;
                        ordered[at].overdueTotal += ordered.at(childAt).overdueTotal;
                    }
                }
            };
            for (int root : roots)
                place(place, root, 0);
            // Lines whose parents form a loop (a rule written by hand) stand
            // at the top, so none is lost.
            for (int i = 0; i < m_lines.size(); ++i) {
                if (!placed.contains(i)) {
                    // Lines reached from no root form a parent loop. Example: A under B and B
                    // under A: A goes to the top at depth 0, B under it at depth 1, and A is not
                    // placed again under B.
                    m_lines[i].parent.clear();
                    place(place, i, 0);
                }
            }
            return ordered;
        }

    private:
        LocationCount &add(const QString &name, const QString &description, bool known)
        {
            LocationCount line;
            line.name = name;
            line.description = description;
            line.known = known;
            line.transitMinutes = m_site.transitMinutesTo(name);
            // Without a rule the line keeps kind Unclassified, no capacity and no parent, and the
            // transit minutes come from the site default.
            if (const LocationRule *rule = m_site.rules.find(name)) {
                line.kind = rule->kind;
                line.capacity = rule->capacity;
                line.parent = rule->parent;
            }
            m_index.insert(name, int(m_lines.size()));
            m_lines << line;
            return m_lines.last();
        }

        const SiteLocations &m_site;
        QList<LocationCount> m_lines;
        QHash<QString, int> m_index;
    };

} // namespace

QString Inmate::name() const
{
    // With one name empty the two are joined as they are: last name "SMITH" and no first name
    // gives "SMITH".
    if (lastName.isEmpty() || firstName.isEmpty())
        return lastName + firstName;
    return lastName + QStringLiteral(", ") + firstName;
}

Inmate Inmate::masked() const
{
    // The juvenile flag and facility are kept; only what identifies the person is replaced.
    const QString mask = QString::fromUtf16(JuvenileMaskText);
    Inmate shown = *this;
    shown.bookNo = mask;
    shown.lastName = mask;
    shown.firstName.clear();
    shown.cellNo = mask;
    shown.bed.clear();
    return shown;
}

QString Whereabouts::text() const
{
    switch (status) {
    case 1:
        return QStringLiteral("at %1").arg(location);
    case 2:
        return QStringLiteral("en route from %1 to %2").arg(location, nextLocation);
    default:
        // Any status other than 1 and 2 is described with its number.
        return QStringLiteral("an active record at %1 with status %2").arg(location).arg(status);
    }
}

bool overdueAfter(qint64 seconds, int transitMinutes)
{
    // Strictly longer: with 10 transit minutes, 600 seconds is on time and 601 is overdue.
    return seconds > qint64(transitMinutes) * 60;
}

const LocationCount *Roll::location(const QString &name) const
{
    // First line with that exact name, by a linear scan; null when none.
    for (const LocationCount &line : locations) {
        if (line.name == name)
            return &line;
    }
    return nullptr;
}

Roll computeRoll(const SiteLocations &site, const QString &facility, const QList<CustodyRow> &rows,
    const QDateTime &moment)
{
    Roll roll;
    roll.facility = facility;
    roll.facilityDescription = site.facilityDescription(facility);
    roll.moment = moment;
    const WallClockSpan span(moment);
    LocationTable table(site, facility);

    // Each booking in custody of the facility, in the order read, with its
    // active records.
    struct Booked {
        const CustodyRow *first = nullptr;
        // Mostly one: kept in place, not allocated.
        QVarLengthArray<const CustodyRow *, 1> records;
    };
    // Keyed by booking number; `bookings` keeps the order each booking was first read, and the
    // entries point into `rows`.
    QHash<QString, Booked> booked;
    booked.reserve(rows.size());
    QStringList bookings;
    for (const CustodyRow &row : rows) {
        // Rows of other facilities and released bookings are left out of every count.
        if (row.inmate.facility != facility || row.inmate.released)
            continue;
        Booked &entry = booked[row.inmate.bookNo];
        if (!entry.first) {
            entry.first = &row;
            bookings << row.inmate.bookNo;
        }
        // A row without a record still registers the booking, so it is counted in custody and
        // found with no records below.
        if (row.record)
            entry.records << &row;
    }
    // Counts distinct bookings, not rows.
    roll.totals.inCustody = int(bookings.size());

    const auto unaccounted = [&](const CustodyRow &row, const QString &reason) {
        RollInmate inmate { row.inmate, row.record, 0, false, reason };
        if (row.record)
            inmate.minutes = minutesOf(span.secondsSince(row.record->since));
        roll.unaccounted << std::move(inmate);
        ++roll.totals.unaccounted;
    };

    for (const QString &bookNo : std::as_const(bookings)) {
        const Booked &entry = *booked.constFind(bookNo);
        const auto &mine = entry.records;
        if (mine.isEmpty()) {
            unaccounted(*entry.first, QStringLiteral("no active location record"));
            continue;
        }
        // Every record is still counted below. Example: one booking with records at MEDICAL and
        // COURT counts 1 in custody but 2 accounted for, and this line says why.
        if (mine.size() > 1) {
            QStringList places;
            for (const CustodyRow *row : std::as_const(mine))
                places << row->record->text();
            roll.differences << QStringLiteral("%1 has %2 active location records (%3): counted "
                                               "%2 times")
                                    .arg(bookNo)
                                    .arg(mine.size())
                                    .arg(places.join(QStringLiteral("; ")));
        }
        for (const CustodyRow *row : std::as_const(mine)) {
            const Whereabouts &where = *row->record;
            // An inmate en route is counted at the destination, not at the place left.
            const QString place = where.enRoute() ? where.nextLocation : where.location;
            if (!where.checkedIn() && !where.enRoute()) {
                unaccounted(*row, where.text());
                continue;
            }
            // Checked after the status, so a record with an unknown status is reported by its
            // status; a location not served has a rule naming another facility, which the reason
            // names.
            if (!site.serves(place, facility)) {
                unaccounted(*row,
                    QStringLiteral("%1, a location of %2")
                        .arg(where.enRoute() ? QStringLiteral("en route to %1").arg(place)
                                             : QStringLiteral("at %1").arg(place),
                            facilityOf(site, place)));
                continue;
            }
            // A served place CFGMOVE lacks gets a line here, with known false.
            LocationCount &line = table.line(place);
            const std::optional<qint64> seconds = span.secondsSince(where.since);
            RollInmate inmate { row->inmate, where, minutesOf(seconds), false, {} };
            if (where.checkedIn()) {
                ++line.in;
                ++roll.totals.in;
                line.present << std::move(inmate);
            } else {
                // An unknown check-out time is never overdue; the limit is the destination line's
                // transit minutes.
                inmate.overdue = seconds && overdueAfter(*seconds, line.transitMinutes);
                ++line.enRoute;
                ++roll.totals.enRoute;
                if (inmate.overdue)
                    ++line.overdue;
                roll.enRoute << std::move(inmate);
            }
        }
    }

    // Called only now because it copies each line's finished own counts into its totals.
    roll.locations = table.ordered();
    for (LocationCount &line : roll.locations)
        sortInmates(line.present, byName);
    // Overdue first, then the longest on the way, then by name.
    sortInmates(roll.enRoute, [](const RollInmate &a, const RollInmate &b) {
        if (a.overdue != b.overdue)
            return a.overdue;
        if (a.minutes != b.minutes)
            return a.minutes > b.minutes;
        return byName(a, b);
    });
    sortInmates(roll.unaccounted, byName);
    if (!roll.totals.balanced() && roll.differences.isEmpty())
        roll.differences << QStringLiteral("%1 in custody, %2 accounted for")
                                .arg(roll.totals.inCustody)
                                .arg(roll.totals.accountedFor());
    return roll;
}

QStringList rollFacilities(const SiteLocations &site, const QList<CustodyRow> &rows)
{
    // CFGFACI facilities first, in their order, then others as bookings name them.
    QStringList facilities = site.facilityIds();
    for (const CustodyRow &row : rows) {
        // An empty facility on a booking in custody is added too; released bookings add nothing.
        if (!row.inmate.released && !facilities.contains(row.inmate.facility))
            facilities << row.inmate.facility;
    }
    return facilities;
}

} // namespace roll
