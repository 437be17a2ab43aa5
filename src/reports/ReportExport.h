#pragma once

#include "reports/ExportLog.h"
#include "reports/ReportPdf.h"

#include <QString>

// Writes a report's table to a file as CSV or PDF and records the export
// (ExportLog) in the same step, so that no file leaves unrecorded. The
// screen's table is what is written: whoever exports passes the table the
// viewer sees, masked as it is shown. QtGui + QtSql.
namespace reports {

class ReportTable;
struct ReportHeading;

enum class ExportFormat { Csv, Pdf };

// By the file's suffix, .csv or .pdf in any letter case. Throws Exception
// naming the file otherwise.
ExportFormat exportFormatOf(const QString &path);

// Writes `table` under `heading` to `path` as `format` (replacing a file
// there only once all is written), fills in `entry`'s format, row count and
// file name, and records it through `log` at `at`. Throws Exception naming
// the file when it cannot be written; nothing is recorded then.
ExportEntry exportReport(const ReportHeading &heading, const ReportTable &table,
    ExportFormat format, const QString &path, ExportEntry entry, ExportLog &log,
    const QDateTime &at);

// Who exported, as the paper names them: "SUPERVISOR (officer 1003)".
QString exporterText(const audit::Actor &actor);

} // namespace reports
