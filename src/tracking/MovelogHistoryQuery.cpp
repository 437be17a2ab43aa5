#include "MovelogHistoryQuery.h"

#include "tracking/CurrentMovelogRecord.h"

#include "platform/sql/SqlConnection.h"

namespace {

// The second BookNo, the record's own, is delivered as BookNo_1.
const QString selectList = QStringLiteral(
    "SELECT J.FName, J.LName, J.BookNo, J.Juvenile, I.MNINo, I.BookNo AS BookNo_1, "
    "I.CheckInDate, I.CheckInTime, I.CheckOutDate, I.CheckOutTime, I.Location, "
    "I.NextLocation, I.Status, I.Exception, I.CheckInOfficerNo, I.CheckInOfficerName, "
    "I.CheckOutOfficerNo, I.CheckOutOfficerName, I.Comments, I.Active, I.UNIQUEKEY");

// PostgreSQL, like SQL Server, plans the join itself.
const QString fromServer
    = QStringLiteral(" FROM JailBook J INNER JOIN Movelog I ON J.BookNo = I.BookNo");
// SQLite keeps the left table of a CROSS JOIN the outer loop.
const QString fromBookings
    = QStringLiteral(" FROM JailBook AS J CROSS JOIN Movelog AS I ON J.BookNo = I.BookNo");
// Read whole means the table itself: an index on (BookNo, CheckInDate) would
// otherwise tempt the planner into a lookup per record.
const QString fromRecords = QStringLiteral(
    " FROM Movelog AS I NOT INDEXED CROSS JOIN JailBook AS J ON J.BookNo = I.BookNo");

const QString whereOneBooking = QStringLiteral(" WHERE J.BookNo = :BookNo");

// The rows each table holds, about: its highest row number (records are
// never deleted), found at the end of its tree without counting.
const QString sqliteSizes
    = QStringLiteral("SELECT (SELECT max(rowid) FROM Movelog), (SELECT max(rowid) FROM JailBook)");

} // namespace

MovelogHistoryQuery::Drive MovelogHistoryQuery::DriveFor(qint64 records, qint64 bookings)
{
    return records * records < qint64(ChunkRows) * bookings ? Drive::Records : Drive::Bookings;
}

MovelogHistoryQuery::MovelogHistoryQuery(SqlConnection &jail)
    : m_jail(jail)
{
    m_query.setObjectName(QStringLiteral("qryMovelogJoinJailBook"));
    m_query.SetConnection(&jail);
    m_query.SetReadOnly(true);
    m_query.SetFetchAll(false);
    m_query.SetFetchRows(ChunkRows);
    m_query.SetChunkOrder(OrderFields());
}

QString MovelogHistoryQuery::SelectStatement(SqlDialect dialect, bool oneBooking, Drive drive)
{
    const QString embedded = drive == Drive::Records ? fromRecords : fromBookings;
    return selectList + (dialect == SqlDialect::Sqlite ? embedded : fromServer)
        + (oneBooking ? whereOneBooking : QString());
}

QStringList MovelogHistoryQuery::OrderFields()
{
    // The record's key follows them, as the query's key field.
    return { QStringLiteral("LName"), QStringLiteral("FName"), QStringLiteral("CheckInDate"),
        QStringLiteral("CheckInTime") };
}

MovelogHistoryQuery::Drive MovelogHistoryQuery::drive()
{
    // One booking is found by its number whatever the sizes.
    if (m_bookNo || m_jail.Dialect() != SqlDialect::Sqlite)
        return Drive::Bookings;
    SqlRows sizes = m_jail.runStatement(sqliteSizes, {});
    const bool read = sizes.next();
    const qint64 records = read ? sizes.value(0).toLongLong() : 0;
    const qint64 bookings = read ? sizes.value(1).toLongLong() : 0;
    m_jail.recycle(sqliteSizes, std::move(sizes));
    return DriveFor(records, bookings);
}

void MovelogHistoryQuery::Reload()
{
    m_query.Close();
    m_jail.Open(); // the dialect is the open session's
    m_query.SetSQL(SelectStatement(m_jail.Dialect(), m_bookNo.has_value(), drive()));
    if (m_bookNo)
        m_query.ParamByName(QStringLiteral("BookNo")).SetValue(*m_bookNo);
    m_query.Open();
}

MovelogRecord MovelogHistoryQuery::CurrentRecord()
{
    // Every column of Movelog is in the select list; BookNo is the booking's,
    // the same value the join matched.
    return CurrentMovelogRecord(m_query);
}
