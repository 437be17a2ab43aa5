#pragma once

#include <QDateTime>
#include <QString>

class QPagedPaintDevice;

// A report on paper: its title and facts, who exported it and when, and its
// table with the column titles on every page and "page N of M" at the foot
// of each. Painted on a PDF writer or a printer alike; owns nothing, reads
// nothing. QtGui.
namespace reports {

class ReportTable;
struct ReportHeading;

struct ExportStamp {
    QString exportedBy; // "SUPERVISOR (officer 1003)"
    QDateTime exportedAt;
};

// Paints the report on `device`, as many pages as the table needs. Throws
// Exception when the device refuses to be painted on.
void paintReport(const ReportHeading &heading, const ReportTable &table, const ExportStamp &stamp,
    QPagedPaintDevice &device);

} // namespace reports
