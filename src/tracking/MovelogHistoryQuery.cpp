#include "MovelogHistoryQuery.h"

#include "platform/sql/SqlConnection.h"

namespace {

// The second BookNo, the record's own, is delivered as BookNo_1.
const QString selectList = QStringLiteral(
    "SELECT J.FName, J.LName, J.BookNo, J.Juvenile, I.MNINo, I.BookNo AS BookNo_1, "
    "I.CheckInDate, I.CheckInTime, I.CheckOutDate, I.CheckOutTime, I.Location, "
    "I.NextLocation, I.Status, I.Exception, I.CheckInOfficerNo, I.CheckInOfficerName, "
    "I.CheckOutOfficerNo, I.CheckOutOfficerName, I.Comments, I.Active, I.UNIQUEKEY");

const QString fromSqlServer
    = QStringLiteral(" FROM JailBook J INNER JOIN Movelog I ON J.BookNo = I.BookNo");
// SQLite keeps the left table of a CROSS JOIN the outer loop: the bookings
// are walked in name order from their index and each one's records looked
// up, so rows come out without sorting the whole join first.
const QString fromSqlite
    = QStringLiteral(" FROM JailBook AS J CROSS JOIN Movelog AS I ON J.BookNo = I.BookNo");

const QString whereOneBooking = QStringLiteral(" WHERE J.BookNo = :BookNo");

} // namespace

MovelogHistoryQuery::MovelogHistoryQuery(SqlConnection &jail)
    : m_jail(jail)
{
    m_query.setObjectName(QStringLiteral("qryMovelogJoinJailBook"));
    m_query.SetConnection(&jail);
    m_query.SetReadOnly(true);
    m_query.SetFetchAll(false);
    m_query.SetFetchRows(ChunkRows);
}

QString MovelogHistoryQuery::SelectStatement(SqlDialect dialect, bool oneBooking)
{
    const QString &from = dialect == SqlDialect::SqlServer ? fromSqlServer : fromSqlite;
    return selectList + from + (oneBooking ? whereOneBooking : QString());
}

QString MovelogHistoryQuery::OrderBy()
{
    return QStringLiteral("J.LName, J.FName, I.CheckInDate, I.CheckInTime");
}

void MovelogHistoryQuery::Reload()
{
    m_query.Close();
    m_jail.Open(); // the dialect is the open session's
    m_query.SetSQL(SelectStatement(m_jail.Dialect(), m_bookNo.has_value()));
    m_query.SetOrderBy(OrderBy());
    if (m_bookNo)
        m_query.ParamByName(QStringLiteral("BookNo")).SetValue(*m_bookNo);
    m_query.Open();
}
