#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// Record states, as stored in Movelog.Status.
namespace MovelogStatus {
inline constexpr int CheckedIn = 1;
inline constexpr int CheckedOut = 2;
inline constexpr int History = 3;
} // namespace MovelogStatus

// How a record came about or was closed, as stored in Movelog.Exception.
namespace MovelogException {
inline constexpr int Regular = 0;
inline constexpr int ForcedCheckIn = 1; // a new record, checked in by force
inline constexpr int InitialCheckIn = 2; // the booking's first record
inline constexpr int ForcedClose = 3; // closed by a forced move
inline constexpr int ForcedCloseOfCheckOut
    = 4; // closed by a forced check-in elsewhere than expected
inline constexpr int ForcedCheckOut = 5; // a new record, checked out by force
} // namespace MovelogException

// The columns of Movelog, in the order the station declares them.
enum class MovelogColumn {
    Status,
    MNINo,
    BookNo,
    CheckInDate,
    CheckInTime,
    CheckOutDate,
    CheckOutTime,
    Location,
    NextLocation,
    Exception,
    CheckInOfficerNo,
    CheckInOfficerName,
    CheckOutOfficerNo,
    CheckOutOfficerName,
    Comments,
    Active,
    UNIQUEKEY,
};

// One location record: one stay of an inmate at a location. Dates are local
// midnights and times are times of day on 1899-12-30; a null date-time is a
// column with no value.
struct MovelogRecord {
    int Status = 0;
    QString MNINo;
    QString BookNo;
    QDateTime CheckInDate;
    QDateTime CheckInTime;
    QDateTime CheckOutDate;
    QDateTime CheckOutTime;
    QString Location;
    QString NextLocation;
    std::optional<int> Exception; // NULL in rows this system did not write
    QString CheckInOfficerNo;
    QString CheckInOfficerName;
    QString CheckOutOfficerNo;
    QString CheckOutOfficerName;
    QString Comments;
    bool Active = false;
    QString UNIQUEKEY;

    friend bool operator==(const MovelogRecord &, const MovelogRecord &) = default;
};

// Every column, in declaration order.
const QList<MovelogColumn> &MovelogColumns();

// The column's name in the table.
QString MovelogColumnName(MovelogColumn column);

// The column of a record as a database value (a null QVariant for an empty
// date-time), and the way back. A value that does not convert to the
// column's type leaves the column at its empty value.
QVariant MovelogValue(const MovelogRecord &record, MovelogColumn column);
void SetMovelogValue(MovelogRecord &record, MovelogColumn column, const QVariant &value);

// The midnight of 1899-12-30 that time columns count from; a value at or
// before it counts as none.
QDateTime DateTimeBase();

// The forms the record writers store: the local date at midnight, and the
// local time of day on the base date.
QDateTime DatePart(const QDateTime &value);
QDateTime TimePart(const QDateTime &value);

// Appends a system note to comments: nothing for an empty note, the note
// alone for empty comments, otherwise after a CR LF.
QString AppendNote(const QString &comments, const QString &note);
