#pragma once

#include "reports/Reports.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>

// What a report shows, cell by cell, masked as the viewer's screen masks
// it. The window's model, the CSV and the PDF all read one table, so an
// export holds exactly what the screen shows. QtCore only.
namespace reports {

struct ReportColumn {
    QString title;
    bool number = false; // right-aligned, sorted by value
};

class ReportTable {
public:
    virtual ~ReportTable() = default;

    virtual QList<ReportColumn> columns() const = 0;
    virtual qsizetype rowCount() const = 0;
    // The cell as shown; "[JUVENILE]" in every cell of a masked row.
    virtual QString text(qsizetype row, int column) const = 0;

    // What the cell sorts by: its number in a number column (a masked cell
    // has none and sorts before every number, whatever it hides), else its
    // text.
    QVariant sortValue(qsizetype row, int column) const;
};

// The title and the facts above a report ("Facility", "Range", ...).
struct ReportHeading {
    QString title;
    QList<std::pair<QString, QString>> facts;
};

enum class ReportKind { OutOfCell, LocationDays, Movement, BookingStays };

// Every kind, in the order a user picks from.
const QList<ReportKind> &reportKinds();
// The name movelog-admin takes: "out-of-cell", "locations", "movement",
// "booking".
QString reportName(ReportKind kind);
// Throws Exception naming the text and the names there are.
ReportKind reportNamed(const QString &name);
// "Out-of-cell time", "Time per location", "Movement by hour", "Stays of
// one booking".
QString reportTitle(ReportKind kind);

// A computed report of any kind.
struct ReportResult {
    ReportKind kind = ReportKind::OutOfCell;
    QString facilityDescription; // of the scope's facility, when it has one
    OutOfCellReport outOfCell;
    LocationDaysReport locationDays;
    MovementReport movement;
    BookingStaysReport booking;

    const ReportScope &scope() const;
};

// The table of a report for a viewer of juvenile-view level `viewerLevel`
// ("XX" masks juveniles, as the screens of the suite do).
std::unique_ptr<ReportTable> tableOf(const ReportResult &result, const QString &viewerLevel);

// The heading of a report: its title, the facility (with its description
// when there is one), the range, the booking (masked like its rows) and
// what the reader must know to read the numbers.
ReportHeading headingOf(const ReportResult &result, const QString &viewerLevel);

} // namespace reports
