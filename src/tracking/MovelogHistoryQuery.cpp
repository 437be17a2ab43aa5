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

const QString fromSqlServer
    = QStringLiteral(" FROM JailBook J INNER JOIN Movelog I ON J.BookNo = I.BookNo");
// SQLite keeps the left table of a CROSS JOIN the outer loop: the bookings
// are walked in name order from their index and each one's records looked
// up, so rows come out without sorting the whole join first.
const QString fromSqlite
    = QStringLiteral(" FROM JailBook AS J CROSS JOIN Movelog AS I ON J.BookNo = I.BookNo");

// PostgreSQL, like SQL Server, plans the join itself.
const DialectSql from { fromSqlServer, fromSqlite, fromSqlServer };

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
    return selectList + from.text(dialect) + (oneBooking ? whereOneBooking : QString());
}

QString MovelogHistoryQuery::OrderBy(SqlDialect dialect)
{
    // Undated records first, where SQL Server and SQLite put them.
    static const QString sqlServer
        = QStringLiteral("J.LName, J.FName, I.CheckInDate, I.CheckInTime");
    static const DialectSql orderBy { sqlServer, sqlServer,
        QStringLiteral("J.LName, J.FName, I.CheckInDate NULLS FIRST, I.CheckInTime NULLS FIRST") };
    return orderBy.text(dialect);
}

void MovelogHistoryQuery::Reload()
{
    m_query.Close();
    m_jail.Open(); // the dialect is the open session's
    m_query.SetSQL(SelectStatement(m_jail.Dialect(), m_bookNo.has_value()));
    m_query.SetOrderBy(OrderBy(m_jail.Dialect()));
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
