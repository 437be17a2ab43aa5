#pragma once

#include "tracking/JailBooking.h"
#include "tracking/MovelogRecord.h"

#include <QString>

#include <optional>

// How stored values appear on screen, in the booking panel, the location
// panel and the history grid alike.

// What a cell shows: text, or, for a yes/no column, a check box.
struct DisplayValue {
    QString text;
    std::optional<bool> check; // set for a check box, with its state

    friend bool operator==(const DisplayValue &, const DisplayValue &) = default;
};

// Who is looking at which booking. A viewer whose juvenile-view level is
// exactly "XX" sees a juvenile booking, and its location records, masked;
// the decision follows the booking on display, not the record.
struct JuvenileView {
    QString viewerLevel;
    bool bookingJuvenile = false;

    bool masked() const;
    bool photographShows() const { return !masked(); }
};

inline constexpr char16_t JuvenileMaskText[] = u"[JUVENILE]";

// "CHECKED IN", "CHECKED OUT", "HISTORY", or "UNKNOWN" for anything else.
QString StatusText(int status);

// A date column in the short date form, empty for no value or a value at or
// before the base date.
QString DateColumnText(const QDateTime &value);

// A time column in the short time form, empty for no value or a value at or
// before midnight of the base date (so a time of exactly midnight is empty).
QString TimeColumnText(const QDateTime &value);

// The general date-time form: the date alone when the time of day is zero.
QString GeneralDateTimeText(const QDateTime &value);

DisplayValue MovelogDisplay(
    const MovelogRecord &record, MovelogColumn column, const JuvenileView &view = {});

// A value of the Movelog column named `column` as the audit trail keeps it
// (its stored text), in the form the station shows the column: dates and
// times in their short forms, the status by name, a flag as "Yes" or "No".
// The stored text itself when the name is no Movelog column or the value
// shows as nothing.
QString MovelogStoredValueText(const QString &column, const QString &stored);
DisplayValue JailBookDisplay(
    const JailBooking &booking, JailBookColumn column, const JuvenileView &view = {});
