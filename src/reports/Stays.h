#pragma once

#include "reports/WallClock.h"

#include <QList>
#include <QString>

#include <optional>

// What the reports know of a booking: its location records as the log keeps
// them, and the stretches of time they add up to. Pure values; reading them
// is ReportReader's. QtCore only.
namespace reports {

// One Movelog row.
struct LogRecord {
    int status = 0; // 1 checked in, 2 checked out, 3 closed
    QString location;
    QString nextLocation;
    WallTime checkIn = 0;
    std::optional<WallTime> checkOut;
    bool active = false;
};

// An inmate as a report names one.
struct Inmate {
    QString bookNo;
    QString lastName;
    QString firstName;
    bool juvenile = false;

    // "LAST, FIRST", or what there is of it.
    QString name() const;
};

// A booking with its location records, in any order.
struct BookingLog {
    Inmate inmate;
    QString facility; // JailBook.FacilityID
    std::optional<WallTime> released; // JailBook.ReleaseDate as stored
    QList<LogRecord> records;
};

// A stretch of a booking's time: at a location, or on the way from one to
// the next.
struct Stay {
    QString location; // where, or where from
    QString destination; // en route: where to
    bool enRoute = false;
    WallTime from = 0;
    WallTime to = 0;
    bool open = false; // nothing in the log ended it before `to`
};

// When a released booking left custody: the release as stored, or, when
// it holds only a date (midnight), the log's last event of that day if
// there is one later. Nothing for a booking in custody.
std::optional<WallTime> custodyEnd(const BookingLog &booking);

// The booking's stays in time order, up to `until` (a stay still going
// then is cut there and marked open) and never past custodyEnd.
//
// A record is a stay at its location from its check-in to its check-out,
// or, with none, to the next record's check-in (a forced move closes a
// record without a check-out). From a check-out the inmate is en route to
// the record's next location until the next record's check-in. The active
// record goes on to `until`; a closed record with no successor ends at its
// own check-out (what came after is not in the log).
QList<Stay> staysOf(const BookingLog &booking, WallTime until);

} // namespace reports
