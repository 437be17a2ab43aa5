#pragma once

#include "tracking/MovelogRecord.h"

#include "db/QxMSAccess.h"
#include "platform/sql/SqlDialect.h"

#include <QString>
#include <QStringList>

#include <optional>

class SqlConnection;

// qryMovelogJoinJailBook: the location records whose booking exists, joined
// to it, in the order of the inmates' names and their arrivals (the record's
// key after them tells equal ones apart). The rows arrive in chunks as a grid
// scrolls, so the first screen does not wait for the whole join; each chunk
// is a statement of its own, ended before the rows are shown, so an open
// history never holds a read of the database. One booking number narrows it
// on the server, as a bound value of the WHERE, so only that booking's rows
// are read.
class MovelogHistoryQuery {
public:
    // Rows read per chunk.
    static constexpr int ChunkRows = 100;

    // Which side of the join the embedded backend walks first: the bookings
    // in name order, looking up each one's records (rows come out in order,
    // without sorting), or every record, sorted. Walking bookings costs
    // about ChunkRows x bookings / records look-ups a chunk, reading the
    // records costs all of them: a small history over many bookings is read
    // whole. Servers plan the join themselves.
    enum class Drive { Bookings, Records };
    static Drive DriveFor(qint64 records, qint64 bookings);

    explicit MovelogHistoryQuery(SqlConnection &jail);

    TQxMSQuery &query() { return m_query; }
    const TQxMSQuery &query() const { return m_query; }

    // The booking number the list is narrowed to; none lists every booking.
    // Takes effect at the next Reload.
    const std::optional<QString> &BookNoFilter() const { return m_bookNo; }
    void SetBookNoFilter(std::optional<QString> bookNo) { m_bookNo = std::move(bookNo); }

    // Closes and reopens the query: the records as stored now.
    void Reload();
    // Lets the rows go (the window is hidden).
    void Close() { m_query.Close(); }

    // The location record of the current row.
    MovelogRecord CurrentRecord();

    // The statement in a dialect, with or without the booking's WHERE, and
    // the fields its rows are ordered by.
    static QString SelectStatement(
        SqlDialect dialect, bool oneBooking, Drive drive = Drive::Bookings);
    static QStringList OrderFields();

private:
    // Which side to walk, from the sizes of the two tables.
    Drive drive();

    SqlConnection &m_jail;
    TQxMSQuery m_query;
    std::optional<QString> m_bookNo;
};
