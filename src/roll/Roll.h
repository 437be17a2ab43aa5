#pragma once

#include "roll/LocationRules.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Who is where right now, from the movement log alone: for one facility at
// one moment, the inmates in custody, in each location, en route to it
// (overdue or not) and unaccounted for, with totals that add up or say why
// they do not. Pure arithmetic on values read elsewhere (RollReader); it
// stores nothing and reads no clock. QtCore only.
namespace roll {

// A booking as the roll and the count show it.
struct Inmate {
    QString bookNo;
    QString lastName;
    QString firstName;
    QString cellNo;
    QString bed;
    bool juvenile = false;
    QString facility; // JailBook.FacilityID
    bool released = false; // JailBook.ReleaseDate is set

    // "LAST, FIRST", or what there is of it.
    QString name() const;
    // The inmate as a viewer who may not see juveniles sees one: number,
    // names, cell and bed masked. Whether to mask is the caller's
    // (JuvenileView on screen).
    Inmate masked() const;
};

// What an active location record says of an inmate.
struct Whereabouts {
    int status = 0; // 1 checked in at `location`, 2 checked out towards `nextLocation`
    QString location;
    QString nextLocation;
    // The check-in, or for status 2 the check-out: the wall-clock time the
    // log keeps, read as its date and time stand (RollReader gives it no
    // zone, Qt::UTC, so that nothing converts it through the local zone).
    QDateTime since;
    QString recordKey = {}; // the record's UNIQUEKEY, where the reader gives it

    bool checkedIn() const { return status == 1; }
    bool enRoute() const { return status == 2; }
    // "at MEDICAL", "en route from MEDICAL to COURT"
    QString text() const;
};

// What the roll reads: an inmate in custody with one of its active records,
// or with none. A booking with several active records comes once for each.
struct CustodyRow {
    Inmate inmate;
    std::optional<Whereabouts> record;
};

// An inmate on the roll, where the log places them.
struct RollInmate {
    Inmate inmate;
    std::optional<Whereabouts> where;
    int minutes = 0; // since `where->since`; en route: since the check-out
    bool overdue = false; // en route longer than the destination's transit minutes
    QString reason; // why unaccounted for
};

// One location's line of the roll. The own numbers count what the log
// places at the location itself; the totals add its children's.
struct LocationCount {
    QString name;
    QString description;
    LocationKind kind = LocationKind::Unclassified;
    std::optional<int> capacity;
    int transitMinutes = DefaultTransitMinutes;
    QString parent; // on this roll; empty at the top
    int depth = 0;
    bool known = true; // false for a location the log names but CFGMOVE lacks

    int in = 0;
    int enRoute = 0;
    int overdue = 0;
    int inTotal = 0;
    int enRouteTotal = 0;
    int overdueTotal = 0;
    QList<RollInmate> present; // checked in here, by name

    bool overCapacity() const { return capacity && inTotal > *capacity; }
};

struct RollTotals {
    int inCustody = 0;
    int in = 0;
    int enRoute = 0;
    int unaccounted = 0;

    int accountedFor() const { return in + enRoute + unaccounted; }
    bool balanced() const { return accountedFor() == inCustody; }
};

struct Roll {
    QString facility;
    QString facilityDescription;
    QDateTime moment;
    QList<LocationCount> locations; // parents before their children
    QList<RollInmate> enRoute; // overdue first, then longest on the way
    QList<RollInmate> unaccounted; // by name
    RollTotals totals;
    // Why the totals do not add up, one line each; empty when they do.
    QStringList differences;

    const LocationCount *location(const QString &name) const;
};

// Whether an inmate `seconds` on the way to a place reached in
// `transitMinutes` is overdue: longer than those minutes, to the second.
bool overdueAfter(qint64 seconds, int transitMinutes);

// The roll of `facility` at `moment` from the rows of every facility's
// inmates in custody: those of other facilities are left out.
//
// A location belongs to the facility when its rule names the facility or
// none (a site without rules: every location, one flat kind). An inmate of
// the facility is in at a location, or en route to one, when an active
// record says so and that location belongs to the facility; unaccounted
// for when there is no active record, or it places the inmate at or
// towards a location of another facility. Each active record is counted
// once, so a booking with two of them is counted twice, and `differences`
// says which.
Roll computeRoll(const SiteLocations &site, const QString &facility, const QList<CustodyRow> &rows,
    const QDateTime &moment);

// The facilities a site's roll covers: those of CFGFACI, then any other a
// booking in custody names (an empty one too), in that order.
QStringList rollFacilities(const SiteLocations &site, const QList<CustodyRow> &rows);

} // namespace roll
