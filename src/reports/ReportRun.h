#pragma once

#include "reports/ExportLog.h"
#include "reports/ReportTable.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

class SqlConnection;

namespace reports {

// What a user asks for.
struct ReportRequest {
    ReportKind kind = ReportKind::OutOfCell;
    ReportRange range;
    QString facility; // empty: every facility
    QString bookNo; // the booking of a booking report
};

// Runs a report over a JAIL connection: reads the location rules and the
// records it needs (ReportReader), then computes it. `now` is the log's
// clock now. Throws Exception naming the facility when the site has no such
// facility, naming the booking when a booking report's booking has no
// records, and ReportCancelled when `progress` asks to stop.
ReportResult runReport(SqlConnection &jail, const ReportRequest &request, const QDateTime &now,
    ReportProgress *progress = nullptr, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The record of exporting what `request` asked for, by `actor`; the
// export fills in the rest.
ExportEntry exportEntryOf(const ReportRequest &request, const audit::Actor &actor);

} // namespace reports
