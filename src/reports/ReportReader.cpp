/*
 * Reads bookings joined to their movement records over the jail connection and groups the rows by
 * booking. Both public reads build one statement from a shared select list, a dialect-specific
 * pair of check-in and check-out moments, and a WHERE clause. They run it through the template
 * read, which turns each row into a LogRecord and passes it, with the raw row, to a callback that
 * files it under its booking.
 */
#include "reports/ReportReader.h"

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlDateTime.h"

#include <QHash>

namespace reports {

namespace {

    // Rows between two looks at whether the user cancelled.
    constexpr int RowsPerCheck = 4096;

    const QString selectList = QStringLiteral(
        "SELECT J.BookNo, J.LName, J.FName, J.Juvenile, J.FacilityID, J.ReleaseDate, M.Status, "
        "M.Location, M.NextLocation, M.Active, ");

    // Each record's check-in and check-out made one moment each by the
    // server, so a row converts two values.
    const DialectSql moments {
        QStringLiteral("M.CheckInDate + ISNULL(M.CheckInTime, 0), CASE WHEN M.CheckOutDate IS "
                       "NULL THEN NULL ELSE M.CheckOutDate + ISNULL(M.CheckOutTime, 0) END"),
        QStringLiteral("substr(M.CheckInDate, 1, 10) || ' ' || COALESCE(substr(M.CheckInTime, "
                       "12), '00:00:00'), substr(M.CheckOutDate, 1, 10) || ' ' || "
                       "COALESCE(substr(M.CheckOutTime, 12), '00:00:00')"),
        QStringLiteral("M.CheckInDate + COALESCE(CAST(M.CheckInTime AS time), TIME '00:00'), "
                       "M.CheckOutDate + COALESCE(CAST(M.CheckOutTime AS time), TIME '00:00')"),
    };

    const QString fromBookings
        = QStringLiteral(" FROM JailBook J JOIN Movelog M ON M.BookNo = J.BookNo");

    // The bookings of a range, each one's records walked from the index on
    // (BookNo, CheckInDate): from the day of its last check-in before the
    // range, or the range's first day.
    const QString inRange = QStringLiteral(
        " WHERE (J.ReleaseDate IS NULL OR J.ReleaseDate >= ?) AND M.CheckInDate < ? AND "
        "M.CheckInDate >= COALESCE((SELECT MAX(P.CheckInDate) FROM Movelog P WHERE P.BookNo = "
        "J.BookNo AND P.CheckInDate < ?), ?)");

    std::optional<WallTime> moment(const QVariant &value)
    {
        const QDateTime read = SqlDateTime::wallClock(value);
        // A value that does not read as a valid date and time gives no moment.
        return read.isValid() ? std::optional(wallTime(read)) : std::nullopt;
    }

} // namespace

ReportReader::ReportReader(SqlConnection &jail)
    : m_jail(jail)
{
}

template <typename Take>
void ReportReader::read(
    const QString &where, const QVariantList &values, ReportProgress *progress, Take take)
{
    m_jail.Open(); // the dialect is the open session's
    // The moments' text follows the ten select-list columns 0 to 9, so the moments land at columns
    // 10 and 11.
    const QString sql = selectList + moments.text(m_jail.Dialect()) + fromBookings + where;
    SqlRows rows = m_jail.runStatement(sql, values);
    // Names repeat on every record: one copy each.
    QHash<QString, QString> names;
    const auto shared = [&](const QVariant &value) {
        const QString text = value.toString();
        return *names.insert(text, text);
    };
    for (int n = 1; rows.next(); ++n) {
        // Every 4096th row (the 4096th, the 8192nd and so on) goes through checkpoint, so a long
        // read can stop partway.
        if (n % RowsPerCheck == 0)
            checkpoint(progress, 0);
        // Columns 6 to 11 fill the record; a check-in that is null or unreadable becomes 0, while
        // a missing check-out stays empty.
        take(rows,
            LogRecord { rows.value(6).toInt(), shared(rows.value(7)), shared(rows.value(8)),
                moment(rows.value(10)).value_or(0), moment(rows.value(11)),
                rows.value(9).toInt() != 0 });
    }
    m_jail.recycle(sql, std::move(rows));
}

QList<BookingLog> ReportReader::bookings(
    const ReportRange &range, const QString &facility, ReportProgress *progress)
{
    range.check();
    const QDateTime start(range.from, QTime(0, 0));
    // The end is midnight after range.to, so the last day counts whole under the strict
    // CheckInDate < end.
    const QDateTime end(range.to.addDays(1), QTime(0, 0));
    QString where = inRange;
    // One value per placeholder in inRange, in order: the release cutoff, the range end, the
    // subquery's cutoff and its fallback.
    QVariantList values { start, end, start, start };
    if (!facility.isEmpty()) {
        where += QStringLiteral(" AND J.FacilityID = ?");
        // The facility placeholder comes last in the WHERE clause, so its value is appended last.
        values << facility;
    }
    QList<BookingLog> bookings;
    QHash<QString, qsizetype> index;
    read(where, values, progress, [&](const SqlRows &row, LogRecord &&record) {
        const QString bookNo = row.value(0).toString();
        // The hash maps each booking number to its place in the list, so bookings keep the order
        // of their first rows, and later rows join them wherever they come.
        auto found = index.find(bookNo);
        if (found == index.end()) {
            found = index.insert(bookNo, bookings.size());
            bookings << BookingLog { { bookNo, row.value(1).toString(), row.value(2).toString(),
                                         row.value(3).toInt() != 0 },
                row.value(4).toString(), moment(row.value(5)), {} };
        }
        bookings[*found].records << std::move(record);
    });
    return bookings;
}

std::optional<BookingLog> ReportReader::booking(const QString &bookNo)
{
    std::optional<BookingLog> found;
    read(QStringLiteral(" WHERE J.BookNo = ?"), { bookNo }, nullptr,
        [&](const SqlRows &row, LogRecord &&record) {
            // The first row fills the booking's fields and every row adds a record; with no rows,
            // found stays empty.
            if (!found)
                found = BookingLog { { row.value(0).toString(), row.value(1).toString(),
                                         row.value(2).toString(), row.value(3).toInt() != 0 },
                    row.value(4).toString(), moment(row.value(5)), {} };
            found->records << std::move(record);
        });
    return found;
}

} // namespace reports
