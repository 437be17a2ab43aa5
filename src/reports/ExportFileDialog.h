#pragma once

#include "reports/ReportExport.h"

#include <QString>

#include <optional>

class QWidget;

namespace reports {

// Where and as what to export.
struct ExportTarget {
    QString path;
    ExportFormat format = ExportFormat::Csv;
};

// Asks for the file an export goes to, as CSV or PDF; a name without
// either suffix gets the chosen type's. Nothing when the user cancels.
std::optional<ExportTarget> chooseExportFile(QWidget *parent, const QString &suggestedName);

} // namespace reports
