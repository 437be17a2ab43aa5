/*
 * Maps each MovelogColumn to its table column name and record member through one static table
 * indexed by the enum. The column list, names and the value reader and writer all go through that
 * table. Date helpers split a date-time into the date-at-midnight and time-on-base-date forms that
 * records store. AppendNote joins system notes onto comments.
 */
#include "MovelogRecord.h"

#include "RowFields.h"

#include <array>

namespace {

using Field = RowFields::Field<MovelogRecord>;
using R = MovelogRecord;

// Indexed by MovelogColumn.
const std::array<Field, 17> &fields()
{
    // Entries must stay in MovelogColumn order; 17 entries match the 17 enumerators.
    static const std::array<Field, 17> table { {
        { QLatin1String("Status"), &R::Status },
        { QLatin1String("MNINo"), &R::MNINo },
        { QLatin1String("BookNo"), &R::BookNo },
        { QLatin1String("CheckInDate"), &R::CheckInDate },
        { QLatin1String("CheckInTime"), &R::CheckInTime },
        { QLatin1String("CheckOutDate"), &R::CheckOutDate },
        { QLatin1String("CheckOutTime"), &R::CheckOutTime },
        { QLatin1String("Location"), &R::Location },
        { QLatin1String("NextLocation"), &R::NextLocation },
        { QLatin1String("Exception"), &R::Exception },
        { QLatin1String("CheckInOfficerNo"), &R::CheckInOfficerNo },
        { QLatin1String("CheckInOfficerName"), &R::CheckInOfficerName },
        { QLatin1String("CheckOutOfficerNo"), &R::CheckOutOfficerNo },
        { QLatin1String("CheckOutOfficerName"), &R::CheckOutOfficerName },
        { QLatin1String("Comments"), &R::Comments },
        { QLatin1String("Active"), &R::Active },
        { QLatin1String("UNIQUEKEY"), &R::UNIQUEKEY },
    } };
    return table;
}

const Field &fieldOf(MovelogColumn column)
{
    // at() throws std::out_of_range for a value past the table.
    return fields().at(static_cast<std::size_t>(column));
}

} // namespace

const QList<MovelogColumn> &MovelogColumns()
{
    // Built once from the table's size, so the list follows enum order.
    static const QList<MovelogColumn> columns = [] {
        QList<MovelogColumn> all;
        for (std::size_t i = 0; i < fields().size(); ++i)
            all.append(static_cast<MovelogColumn>(i));
        return all;
    }();
    return columns;
}

QString MovelogColumnName(MovelogColumn column)
{
    return fieldOf(column).name;
}

QVariant MovelogValue(const MovelogRecord &record, MovelogColumn column)
{
    return RowFields::value(record, fieldOf(column));
}

void SetMovelogValue(MovelogRecord &record, MovelogColumn column, const QVariant &value)
{
    RowFields::setValue(record, fieldOf(column), value);
}

QDateTime DateTimeBase()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QDateTime DatePart(const QDateTime &value)
{
    // Drops the time of day: a value at 14:30 becomes the same date at 00:00.
    return QDateTime(value.date(), QTime(0, 0));
}

QDateTime TimePart(const QDateTime &value)
{
    // Keeps the time of day on the base date: 14:30 on any day becomes 1899-12-30 14:30.
    return QDateTime(DateTimeBase().date(), value.time());
}

QString AppendNote(const QString &comments, const QString &note)
{
    if (note.isEmpty())
        return comments;
    if (comments.isEmpty())
        return note;
    // For example, comments "a" and note "b" give "a\r\nb".
    return comments + QLatin1String("\r\n") + note;
}
