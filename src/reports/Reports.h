#pragma once

#include "reports/Stays.h"

#include "platform/Exception.h"
#include "roll/LocationRules.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// The reports a supervisor hands on, computed from the movement log and the
// location rules alone: out-of-cell time per inmate per day, time per
// location per day, arrivals and departures per location and hour of day,
// and one booking's stays. Arithmetic on values read elsewhere
// (ReportReader); it stores nothing and reads no clock. QtCore only.
namespace reports {

// Whole days, both ends included, in the site's local time.
struct ReportRange {
    QDate from;
    QDate to;

    // Throws Exception naming both dates unless `from` is on or before `to`.
    void check() const;
    int days() const { return int(from.daysTo(to)) + 1; }
    WallTime start() const { return wallTime(from); }
    WallTime end() const { return wallTime(to.addDays(1)); }
    // "2026-03-01 to 2026-03-31"
    QString text() const;
};

// What a report covers.
struct ReportScope {
    ReportRange range;
    QString facility; // empty: every facility
    WallTime now = 0; // the log's clock now: stays still going end here
    QTimeZone zone = QTimeZone::systemTimeZone(); // the zone the log's clock reads

    // Where stays still going end: the range's end, or now when sooner.
    WallTime until() const { return std::min(range.end(), now); }
};

// Whoever runs a report may follow it and stop it.
class ReportProgress {
public:
    virtual ~ReportProgress() = default;
    virtual void reached(int percent) = 0;
    virtual bool cancelRequested() const = 0;
};

// A report stopped at its user's request.
class ReportCancelled : public Exception {
public:
    ReportCancelled()
        : Exception(QStringLiteral("The report was cancelled"))
    {
    }
};

// Tells `progress` (if any) how far a report is; throws ReportCancelled
// when its user asked to stop.
void checkpoint(ReportProgress *progress, int percent);

// --- Out-of-cell time ---

struct InmateDay {
    Inmate inmate;
    QDate day;
    int trackedMinutes = 0; // the log accounts for the inmate
    int outOfCellMinutes = 0; // not in housing: elsewhere or en route
    int enRouteMinutes = 0; // of those, on the way
};

struct OutOfCellDay {
    QDate day;
    int inmates = 0;
    int outOfCellMinutes = 0; // all inmates together
    int neverOut = 0; // inmates without a minute out of cell that day

    double averageMinutes() const { return inmates ? double(outOfCellMinutes) / inmates : 0.0; }
};

struct OutOfCellReport {
    ReportScope scope;
    QList<InmateDay> rows; // by booking, then day
    QList<OutOfCellDay> days; // every day of the range
    // Locations the log places inmates at that no rule calls housing nor
    // gives a kind: counted as out of cell.
    QStringList unclassified;
};

// Per inmate of the facility (JailBook.FacilityID) and day of the range,
// the minutes out of cell: at a location whose kind is not housing (one
// without a rule included), or en route. Days are split at the log's
// midnight and counted in elapsed time, so a day the clocks change has 23
// or 25 hours. A row for each day the log accounts for the inmate.
OutOfCellReport outOfCell(const QList<BookingLog> &bookings, const roll::SiteLocations &site,
    const ReportScope &scope, ReportProgress *progress = nullptr);

// --- Locations ---

struct LocationDay {
    QString location;
    QDate day;
    int minutes = 0; // inmate-minutes spent there
    int inmates = 0; // bookings there some time that day
    int arrivals = 0;
    int departures = 0;
};

struct LocationDaysReport {
    ReportScope scope;
    QList<LocationDay> rows; // by location, then day; days someone was there
};

// Time spent at each location of the facility (a location serves the
// facility its rule names, or every one) per day, with its arrivals and
// departures, from every booking's stays.
LocationDaysReport locationDays(const QList<BookingLog> &bookings, const roll::SiteLocations &site,
    const ReportScope &scope, ReportProgress *progress = nullptr);

struct LocationHour {
    QString location;
    int hour = 0; // 0 to 23, on the log's clock
    int arrivals = 0;
    int departures = 0;
};

struct MovementReport {
    ReportScope scope;
    QList<LocationHour> rows; // by location, all 24 hours of each location that saw a move
};

// Arrivals at and departures from each location of the facility over the
// range, per hour of the day.
MovementReport movementByHour(const QList<BookingLog> &bookings, const roll::SiteLocations &site,
    const ReportScope &scope, ReportProgress *progress = nullptr);

// --- One booking ---

struct StayLine {
    Stay stay;
    int minutes = 0; // the whole stay, in elapsed time
};

struct BookingStaysReport {
    ReportScope scope;
    Inmate inmate;
    QList<StayLine> stays; // those that overlap the range, in time order
};

BookingStaysReport bookingStays(const BookingLog &booking, const ReportScope &scope);

} // namespace reports
