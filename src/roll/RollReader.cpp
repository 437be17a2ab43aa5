#include "roll/RollReader.h"

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlDateTime.h"

namespace roll {

namespace {

    // A record whose booking is not on file still names its number.
    const QString selectList
        = QStringLiteral("SELECT COALESCE(J.BookNo, M.BookNo), J.LName, J.FName, J.CellNo, J.Bed, "
                         "J.Juvenile, J.FacilityID, J.ReleaseDate, M.Status, M.Location, "
                         "M.NextLocation, ");

    // Since when the record says what it says: its check-out (status 2) or
    // its check-in, the date and the time column made one moment by the
    // server, so each row converts one value.
    const DialectSql since {
        QStringLiteral("CASE WHEN M.Status = 2 THEN M.CheckOutDate + ISNULL(M.CheckOutTime, 0) "
                       "ELSE M.CheckInDate + ISNULL(M.CheckInTime, 0) END"),
        QStringLiteral("CASE WHEN M.Status = 2 THEN substr(M.CheckOutDate, 1, 10) || ' ' || "
                       "COALESCE(substr(M.CheckOutTime, 12), '00:00:00') ELSE "
                       "substr(M.CheckInDate, 1, 10) || ' ' || COALESCE(substr(M.CheckInTime, "
                       "12), '00:00:00') END"),
        QStringLiteral("CASE WHEN M.Status = 2 THEN M.CheckOutDate + COALESCE(CAST(M.CheckOutTime "
                       "AS time), TIME '00:00') ELSE M.CheckInDate + COALESCE(CAST(M.CheckInTime "
                       "AS time), TIME '00:00') END"),
    };

    // Bookings first: the inmates in custody are walked from their partial
    // index, each one's active record looked up by booking number.
    const QString fromBookings = QStringLiteral(
        " FROM JailBook J LEFT JOIN Movelog M ON M.BookNo = J.BookNo AND M.Active = 1");

    // Records first: a location's active records from their partial index.
    const QString fromRecords
        = QStringLiteral(" FROM Movelog M LEFT JOIN JailBook J ON J.BookNo = M.BookNo");

} // namespace

RollReader::RollReader(SqlConnection &jail)
    : m_jail(jail)
{
}

template <typename Take>
void RollReader::read(const QString &fromWhere, const QVariantList &values, Keys keys, Take take)
{
    m_jail.Open(); // the dialect is the open session's
    const bool withKeys = keys == Keys::Read;
    const QString sql = selectList + since.text(m_jail.Dialect())
        + (withKeys ? QStringLiteral(", M.UNIQUEKEY") : QString()) + fromWhere;
    SqlRows rows = m_jail.runStatement(sql, values);
    while (rows.next()) {
        CustodyRow row;
        Inmate &inmate = row.inmate;
        inmate.bookNo = rows.text(0);
        inmate.lastName = rows.text(1);
        inmate.firstName = rows.text(2);
        inmate.cellNo = rows.text(3);
        inmate.bed = rows.text(4);
        // Numbers read as 64-bit, the embedded backend's own: no conversion.
        inmate.juvenile = rows.value(5).toLongLong() != 0;
        inmate.facility = rows.text(6);
        inmate.released = !rows.value(7).isNull();
        if (!rows.value(8).isNull()) {
            row.record = Whereabouts { int(rows.value(8).toLongLong()), rows.text(9), rows.text(10),
                SqlDateTime::wallClock(rows.value(11)), withKeys ? rows.text(12) : QString() };
        }
        take(std::move(row));
    }
    m_jail.recycle(sql, std::move(rows));
}

QList<CustodyRow> RollReader::custody(const std::optional<QString> &facility)
{
    QList<CustodyRow> custody;
    const QString inCustody = fromBookings + QStringLiteral(" WHERE J.ReleaseDate IS NULL")
        + (facility ? QStringLiteral(" AND J.FacilityID = ?") : QString());
    read(inCustody, facility ? QVariantList { *facility } : QVariantList {}, Keys::Skip,
        [&](CustodyRow &&row) { custody << std::move(row); });
    return custody;
}

QList<CustodyRow> RollReader::checkedInAt(const QString &location)
{
    QList<CustodyRow> present;
    read(fromRecords + QStringLiteral(" WHERE M.Active = 1 AND M.Location = ? AND M.Status = 1"),
        { location }, Keys::Read, [&](CustodyRow &&row) {
            // A record whose booking is not on file still names its number.
            if (row.inmate.bookNo.isEmpty())
                row.inmate.bookNo = QStringLiteral("?");
            present << std::move(row);
        });
    return present;
}

QList<CustodyRow> RollReader::enRouteAt(const QString &location)
{
    QList<CustodyRow> onTheWay;
    read(fromRecords
            + QStringLiteral(" WHERE M.Active = 1 AND M.Status = 2 AND (M.Location = ? OR "
                             "M.NextLocation = ?)"),
        { location, location }, Keys::Read, [&](CustodyRow &&row) { onTheWay << std::move(row); });
    return onTheWay;
}

QList<CustodyRow> RollReader::bookingsOf(const QString &bookNo, const QString &kivid)
{
    QList<CustodyRow> found;
    const bool byPerson = !kivid.trimmed().isEmpty();
    read(fromBookings + QStringLiteral(" WHERE J.ReleaseDate IS NULL AND (J.BookNo = ?")
            + (byPerson ? QStringLiteral(" OR J.KIVID = ?)") : QStringLiteral(")")),
        byPerson ? QVariantList { bookNo, kivid.trimmed() } : QVariantList { bookNo }, Keys::Read,
        [&](CustodyRow &&row) { found << std::move(row); });
    return found;
}

std::optional<CustodyRow> RollReader::booking(const QString &bookNo)
{
    std::optional<CustodyRow> found;
    read(fromBookings + QStringLiteral(" WHERE J.BookNo = ?"), { bookNo }, Keys::Read,
        [&](CustodyRow &&row) {
            if (!found)
                found = std::move(row);
        });
    return found;
}

} // namespace roll
