/*
 * Asks for an export path with Qt's own save dialog and, when the name has neither suffix, adds
 * the suffix of the filter the user picked.
 */
#include "reports/ExportFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace reports {

std::optional<ExportTarget> chooseExportFile(QWidget *parent, const QString &suggestedName)
{
    const QString csv = QStringLiteral("CSV files (*.csv)");
    const QString pdf = QStringLiteral("PDF files (*.pdf)");
    QString filter = csv;
    // Qt's own dialog: the same on every desktop, and driven by keys alike.
    QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export"),
        suggestedName + QStringLiteral(".csv"), csv + QStringLiteral(";;") + pdf, &filter,
        QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return std::nullopt;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix is compared in lower case, so "Report.PDF" is kept as it is; "report.txt" with
    // the PDF filter becomes "report.txt.pdf".
    if (suffix != QLatin1String("csv") && suffix != QLatin1String("pdf"))
        path += filter == pdf ? QStringLiteral(".pdf") : QStringLiteral(".csv");
    return ExportTarget { path, exportFormatOf(path) };
}

} // namespace reports
