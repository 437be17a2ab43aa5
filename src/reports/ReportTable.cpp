/*
 * Turns a computed ReportResult into the rows and heading a viewer sees. tableOf gives the generic
 * RowsTable its column titles and a cell function for each kind. RowsTable checks the mask
 * predicate before every cell, so a masked row shows the mask text in each column, and sortValue
 * then finds no number there. headingOf builds the facts above the table and masks the booking
 * line by the same rule as the rows. The name list, the title list and reportKinds cover the same
 * four kinds.
 */
#include "reports/ReportTable.h"

#include "tracking/MovelogDisplay.h"

#include <limits>

namespace reports {

namespace {

    const QString Masked = QString::fromUtf16(JuvenileMaskText);

    QString dateText(const QDate &date)
    {
        return date.toString(Qt::ISODate);
    }

    QString timeText(WallTime time)
    {
        // Shows minutes but no seconds, so a stay starting at 14:05:40 shows as 14:05 on its date.
        return wallDateTime(time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }

    bool masks(const QString &viewerLevel, const Inmate &inmate)
    {
        return JuvenileView { viewerLevel, inmate.juvenile }.masked();
    }

    // A table over a list of rows, each row's cells from `cells`.
    template <typename Row> class RowsTable : public ReportTable {
    public:
        using Cells = QString (*)(const Row &row, int column);
        using Masks = bool (*)(const Row &row, const QString &viewerLevel);

        // masked may be null, as for the location reports whose rows hold no inmate; then no cell
        // is ever masked.
        RowsTable(QList<ReportColumn> columns, QList<Row> rows, Cells cells, Masks masked = nullptr,
            QString viewerLevel = {})
            : m_columns(std::move(columns))
            , m_rows(std::move(rows))
            , m_cells(cells)
            , m_masked(masked)
            , m_viewerLevel(std::move(viewerLevel))
        {
        }

        QList<ReportColumn> columns() const override { return m_columns; }
        qsizetype rowCount() const override { return m_rows.size(); }
        QString text(qsizetype row, int column) const override
        {
            const Row &r = m_rows.at(row);
            // Masking is decided per row before the column is looked at. Every column of a masked
            // row reads the mask text, number columns included.
            if (m_masked && m_masked(r, m_viewerLevel))
                return Masked;
            return m_cells(r, column);
        }

    private:
        QList<ReportColumn> m_columns;
        QList<Row> m_rows;
        Cells m_cells;
        Masks m_masked;
        QString m_viewerLevel;
    };

    QString outOfCellCell(const InmateDay &row, int column)
    {
        switch (column) {
        case 0:
            return row.inmate.bookNo;
        case 1:
            return row.inmate.lastName;
        case 2:
            return row.inmate.firstName;
        case 3:
            return dateText(row.day);
        case 4:
            return QString::number(row.outOfCellMinutes);
        case 5:
            return QString::number(row.enRouteMinutes);
        // Column 6, and any column past it, lands here.
        default:
            return QString::number(row.trackedMinutes);
        }
    }

    QString locationDayCell(const LocationDay &row, int column)
    {
        switch (column) {
        case 0:
            return row.location;
        case 1:
            return dateText(row.day);
        case 2:
            return QString::number(row.minutes);
        case 3:
            return QString::number(row.inmates);
        case 4:
            return QString::number(row.arrivals);
        default:
            return QString::number(row.departures);
        }
    }

    QString locationHourCell(const LocationHour &row, int column)
    {
        switch (column) {
        case 0:
            return row.location;
        case 1:
            // Pads to two digits, so hour 7 gives "07:00".
            return QStringLiteral("%1:00").arg(row.hour, 2, 10, QChar(u'0'));
        case 2:
            return QString::number(row.arrivals);
        default:
            return QString::number(row.departures);
        }
    }

    // Pairs each stay with the booking's inmate, so the mask predicate, which sees one row at a
    // time, can judge it.
    struct BookingStayRow {
        Inmate inmate;
        StayLine line;
    };

    QString bookingStayCell(const BookingStayRow &row, int column)
    {
        const Stay &stay = row.line.stay;
        switch (column) {
        case 0:
            return stay.enRoute
                ? QStringLiteral("En route from %1 to %2").arg(stay.location, stay.destination)
                : stay.location;
        case 1:
            return timeText(stay.from);
        case 2:
            return timeText(stay.to);
        case 3:
            return QString::number(row.line.minutes);
        default:
            // Closed stays leave this column blank.
            if (!stay.open)
                return {};
            return stay.enRoute ? QStringLiteral("still on the way")
                                : QStringLiteral("still there");
        }
    }

    QString facilityText(const QString &facility, const QString &description)
    {
        // An empty facility is the scope for every facility.
        if (facility.isEmpty())
            return QStringLiteral("All facilities");
        return description.isEmpty() ? facility
                                     : QStringLiteral("%1 - %2").arg(facility, description);
    }

} // namespace

QVariant ReportTable::sortValue(qsizetype row, int column) const
{
    const QString shown = text(row, column);
    // A number column parses the shown text, so "42" sorts as 42. A masked cell fails to parse and
    // gets the smallest qlonglong, so it sorts first in ascending order.
    if (columns().at(column).number) {
        bool ok = false;
        const qlonglong value = shown.toLongLong(&ok);
        // One type per column, or a sort has no order to follow.
        return ok ? value : std::numeric_limits<qlonglong>::min();
    }
    return shown;
}

const QList<ReportKind> &reportKinds()
{
    // Built once, on the first call. This order is also the order reportNamed lists names in.
    static const QList<ReportKind> kinds { ReportKind::OutOfCell, ReportKind::LocationDays,
        ReportKind::Movement, ReportKind::BookingStays };
    return kinds;
}

QString reportName(ReportKind kind)
{
    switch (kind) {
    case ReportKind::OutOfCell:
        return QStringLiteral("out-of-cell");
    case ReportKind::LocationDays:
        return QStringLiteral("locations");
    case ReportKind::Movement:
        return QStringLiteral("movement");
    case ReportKind::BookingStays:
        return QStringLiteral("booking");
    }
    // Reached only by a value outside the four enumerators.
    return {};
}

ReportKind reportNamed(const QString &name)
{
    QStringList names;
    // Names are collected during the search, so a failed lookup lists all four. For example, "loc"
    // throws "... the reports are out-of-cell, locations, movement, booking".
    for (const ReportKind kind : reportKinds()) {
        if (reportName(kind) == name)
            return kind;
        names << reportName(kind);
    }
    throw Exception(QStringLiteral("There is no report named '%1'; the reports are %2")
                        .arg(name, names.join(QStringLiteral(", "))));
}

QString reportTitle(ReportKind kind)
{
    switch (kind) {
    case ReportKind::OutOfCell:
        return QStringLiteral("Out-of-cell time");
    case ReportKind::LocationDays:
        return QStringLiteral("Time per location");
    case ReportKind::Movement:
        return QStringLiteral("Movement by hour");
    case ReportKind::BookingStays:
        return QStringLiteral("Stays of one booking");
    }
    return {};
}

const ReportScope &ReportResult::scope() const
{
    switch (kind) {
    case ReportKind::OutOfCell:
        return outOfCell.scope;
    case ReportKind::LocationDays:
        return locationDays.scope;
    case ReportKind::Movement:
        return movement.scope;
    case ReportKind::BookingStays:
        // Booking leaves the switch to share the final return, which also serves any value outside
        // the enum.
        break;
    }
    return booking.scope;
}

std::unique_ptr<ReportTable> tableOf(const ReportResult &result, const QString &viewerLevel)
{
    // Captureless helpers build the columns; a number column is right-aligned and sorts by value.
    const auto number = [](const char *title) {
        return ReportColumn { QString::fromLatin1(title), true };
    };
    const auto text = [](const char *title) { return ReportColumn { QString::fromLatin1(title) }; };
    switch (result.kind) {
    case ReportKind::OutOfCell:
        // Captureless lambdas convert to the Masks function pointer. Only the two kinds whose rows
        // carry an inmate get one.
        return std::make_unique<RowsTable<InmateDay>>(
            QList<ReportColumn> { text("Book No"), text("Last Name"), text("First Name"),
                text("Date"), number("Out of Cell (min)"), number("En Route (min)"),
                number("Tracked (min)") },
            result.outOfCell.rows, outOfCellCell,
            [](const InmateDay &row, const QString &level) { return masks(level, row.inmate); },
            viewerLevel);
    case ReportKind::LocationDays:
        // No mask predicate is given: these rows count locations, not inmates.
        return std::make_unique<RowsTable<LocationDay>>(
            QList<ReportColumn> { text("Location"), text("Date"), number("Minutes"),
                number("Inmates"), number("Arrivals"), number("Departures") },
            result.locationDays.rows, locationDayCell);
    case ReportKind::Movement:
        return std::make_unique<RowsTable<LocationHour>>(
            QList<ReportColumn> {
                text("Location"), text("Hour"), number("Arrivals"), number("Departures") },
            result.movement.rows, locationHourCell);
    case ReportKind::BookingStays:
        break;
    }
    // Copies the one inmate into every stay row. A booking with no stays in range gives an empty
    // table, while the heading still names the booking.
    QList<BookingStayRow> rows;
    for (const StayLine &line : result.booking.stays)
        rows << BookingStayRow { result.booking.inmate, line };
    return std::make_unique<RowsTable<BookingStayRow>>(
        QList<ReportColumn> {
            text("Where"), text("From"), text("Until"), number("Minutes"), text("Open") },
        rows, bookingStayCell,
        [](const BookingStayRow &row, const QString &level) { return masks(level, row.inmate); },
        viewerLevel);
}

ReportHeading headingOf(const ReportResult &result, const QString &viewerLevel)
{
    const ReportScope &scope = result.scope();
    ReportHeading heading { reportTitle(result.kind), {} };
    // The booking line is masked exactly like its rows, so the heading shows nothing the table
    // hides.
    if (result.kind == ReportKind::BookingStays) {
        const Inmate &inmate = result.booking.inmate;
        heading.facts << std::pair(QStringLiteral("Booking"),
            masks(viewerLevel, inmate) ? Masked
                                       : QStringLiteral("%1 %2").arg(inmate.bookNo, inmate.name()));
    } else {
        heading.facts << std::pair(
            QStringLiteral("Facility"), facilityText(scope.facility, result.facilityDescription));
    }
    heading.facts << std::pair(QStringLiteral("Range"), scope.range.text());
    // Only out-of-cell reports explain what they count. They also list locations without a kind,
    // because those are counted as out of cell.
    if (result.kind == ReportKind::OutOfCell) {
        heading.facts << std::pair(QStringLiteral("Counted"),
            QStringLiteral("minutes not in housing: at any other location, or en route"));
        if (!result.outOfCell.unclassified.isEmpty())
            heading.facts << std::pair(QStringLiteral("Without a kind"),
                result.outOfCell.unclassified.join(QStringLiteral(", "))
                    + QStringLiteral(" (counted as out of cell)"));
    }
    return heading;
}

} // namespace reports
