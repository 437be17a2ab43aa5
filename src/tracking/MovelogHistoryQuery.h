#pragma once

#include "tracking/MovelogRecord.h"

#include "db/QxMSAccess.h"
#include "platform/sql/SqlDialect.h"

#include <QString>

#include <optional>

class SqlConnection;

// qryMovelogJoinJailBook: the location records whose booking exists, joined
// to it, in the order of the inmates' names and their arrivals. The rows
// arrive in chunks as a grid scrolls, so the first screen does not wait for
// the whole join. One booking number narrows it on the server, as a bound
// value of the WHERE, so only that booking's rows are read.
class MovelogHistoryQuery {
public:
    // Rows read per chunk.
    static constexpr int ChunkRows = 100;

    explicit MovelogHistoryQuery(SqlConnection &jail);

    TQxMSQuery &query() { return m_query; }
    const TQxMSQuery &query() const { return m_query; }

    // The booking number the list is narrowed to; none lists every booking.
    // Takes effect at the next Reload.
    const std::optional<QString> &BookNoFilter() const { return m_bookNo; }
    void SetBookNoFilter(std::optional<QString> bookNo) { m_bookNo = std::move(bookNo); }

    // Closes and reopens the query: the records as stored now.
    void Reload();

    // The location record of the current row.
    MovelogRecord CurrentRecord();

    // The statement in a dialect, with or without the booking's WHERE, and
    // the order appended to it.
    static QString SelectStatement(SqlDialect dialect, bool oneBooking);
    static QString OrderBy(SqlDialect dialect);

private:
    SqlConnection &m_jail;
    TQxMSQuery m_query;
    std::optional<QString> m_bookNo;
};
