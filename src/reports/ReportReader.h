#pragma once

#include "reports/Reports.h"

#include <QList>
#include <QString>

#include <optional>

class SqlConnection;

namespace reports {

// Reads what the reports work on over a JAIL connection: the bookings in
// custody some time in a range with the records that tell where they were,
// or one booking with all its records. Reads only; each statement's rows are
// read whole before it returns, so nothing stays open across turns of the
// event loop. Records whose booking is not on file are left out, as the
// history leaves them out.
class ReportReader {
public:
    explicit ReportReader(SqlConnection &jail);

    // The bookings not released before the range begins (of `facility`, when
    // given), each with its records from the one in effect as the range
    // begins (the last checked in on an earlier day) to the range's end. A
    // booking's records come from the (BookNo, CheckInDate) index.
    QList<BookingLog> bookings(
        const ReportRange &range, const QString &facility = {}, ReportProgress *progress = nullptr);

    // The booking `bookNo` names with all its records; nothing when there
    // is no such booking.
    std::optional<BookingLog> booking(const QString &bookNo);

private:
    template <typename Take>
    void read(
        const QString &where, const QVariantList &values, ReportProgress *progress, Take take);

    SqlConnection &m_jail;
};

} // namespace reports
