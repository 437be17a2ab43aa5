#pragma once

#include "reports/Reports.h"

#include "audit/AuditTrail.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class SqlConnection;

namespace reports {

// One exported report as the ReportExports table of JAIL keeps it.
struct ExportEntry {
    QString key; // UNIQUEKEY; given by record
    QDateTime exportedAt;
    audit::Actor actor;
    QString report; // reportName(), or "history"
    QString format; // "CSV", "PDF"
    std::optional<ReportRange> range;
    QString facility;
    QString subject; // a booking number, the history's filter
    qsizetype rows = 0;
    QString fileName;
};

// The record of every report exported: one ReportExports row and its audit
// row (who, what, range, row count) per export, written in one transaction
// around the moment the file is kept. Owns no connection.
class ExportLog {
public:
    explicit ExportLog(SqlConnection &jail);

    // Records `entry` (its key and time set here, from `at`), then runs
    // `keepFile`, then commits: a file that cannot be kept leaves no
    // record, and a record that cannot be committed takes the file away
    // again, so no export leaves the site unrecorded. Gives the entry as
    // recorded.
    ExportEntry record(
        ExportEntry entry, const QDateTime &at, const std::function<void()> &keepFile);

    // The latest exports first, at most `limit`.
    QList<ExportEntry> latest(int limit = 100);

private:
    SqlConnection &m_jail;
};

} // namespace reports
