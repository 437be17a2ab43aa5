#include "roll/RollReader.h"

#include "platform/sql/SqlConnection.h"

namespace roll {

namespace {

    // A record whose booking is not on file still names its number.
    const QString selectList = QStringLiteral(
        "SELECT COALESCE(J.BookNo, M.BookNo), J.LName, J.FName, J.CellNo, J.Bed, J.Juvenile, "
        "J.FacilityID, "
        "J.ReleaseDate, M.Status, M.Location, M.NextLocation, M.CheckInDate, M.CheckInTime, "
        "M.CheckOutDate, M.CheckOutTime");

    // Bookings first: the inmates in custody are walked from their partial
    // index, each one's active record looked up by booking number.
    const QString fromBookings = QStringLiteral(
        " FROM JailBook J LEFT JOIN Movelog M ON M.BookNo = J.BookNo AND M.Active = 1");

    // Records first: a location's active records from their partial index.
    const QString fromRecords
        = QStringLiteral(" FROM Movelog M LEFT JOIN JailBook J ON J.BookNo = M.BookNo");

    // A date column at midnight and a time column on the base date, as one
    // moment; invalid without a date.
    QDateTime moment(const SqlConnection &jail, const QVariant &date, const QVariant &time)
    {
        const QDateTime day = jail.FromDatabase(date, QMetaType::QDateTime).toDateTime();
        if (!day.isValid())
            return {};
        const QDateTime clock = jail.FromDatabase(time, QMetaType::QDateTime).toDateTime();
        return QDateTime(day.date(), clock.isValid() ? clock.time() : QTime(0, 0));
    }

} // namespace

RollReader::RollReader(SqlConnection &jail)
    : m_jail(jail)
{
}

template <typename Take>
void RollReader::read(const QString &where, const QVariantList &values, Take take)
{
    SqlRows rows = m_jail.runStatement(where, values);
    while (rows.next()) {
        CustodyRow row;
        Inmate &inmate = row.inmate;
        inmate.bookNo = rows.value(0).toString();
        inmate.lastName = rows.value(1).toString();
        inmate.firstName = rows.value(2).toString();
        inmate.cellNo = rows.value(3).toString();
        inmate.bed = rows.value(4).toString();
        inmate.juvenile = rows.value(5).toInt() != 0;
        inmate.facility = rows.value(6).toString();
        inmate.released = !rows.value(7).isNull();
        if (!rows.value(8).isNull()) {
            Whereabouts where;
            where.status = rows.value(8).toInt();
            where.location = rows.value(9).toString();
            where.nextLocation = rows.value(10).toString();
            where.since = where.enRoute() ? moment(m_jail, rows.value(13), rows.value(14))
                                          : moment(m_jail, rows.value(11), rows.value(12));
            row.record = where;
        }
        take(std::move(row));
    }
    m_jail.recycle(where, std::move(rows));
}

QList<CustodyRow> RollReader::custody(const std::optional<QString> &facility)
{
    QList<CustodyRow> custody;
    const QString inCustody = selectList + fromBookings
        + QStringLiteral(" WHERE J.ReleaseDate IS NULL")
        + (facility ? QStringLiteral(" AND J.FacilityID = ?") : QString());
    read(inCustody, facility ? QVariantList { *facility } : QVariantList {},
        [&](CustodyRow &&row) { custody << std::move(row); });
    return custody;
}

QList<CustodyRow> RollReader::checkedInAt(const QString &location)
{
    QList<CustodyRow> present;
    read(selectList + fromRecords
            + QStringLiteral(" WHERE M.Active = 1 AND M.Location = ? AND M.Status = 1"),
        { location }, [&](CustodyRow &&row) {
            // A record whose booking is not on file still names its number.
            if (row.inmate.bookNo.isEmpty())
                row.inmate.bookNo = QStringLiteral("?");
            present << std::move(row);
        });
    return present;
}

std::optional<CustodyRow> RollReader::booking(const QString &bookNo)
{
    std::optional<CustodyRow> found;
    read(selectList + fromBookings + QStringLiteral(" WHERE J.BookNo = ?"), { bookNo },
        [&](CustodyRow &&row) {
            if (!found)
                found = std::move(row);
        });
    return found;
}

} // namespace roll
