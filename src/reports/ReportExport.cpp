/*
 * Writes a report table to a file through QSaveFile and records the export in the export log.
 * exportFormatOf picks the format from the path. exportReport writes CSV or PDF into the save
 * file, fills in the entry, and then lets the log's record step commit the file. A failure while
 * writing is thrown again as one Exception that names the path.
 */
#include "reports/ReportExport.h"

#include "reports/Csv.h"
#include "reports/ReportTable.h"

#include "platform/Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>

namespace reports {

namespace {

    Exception cannotWrite(const QString &path, const QString &reason)
    {
        return Exception(QStringLiteral("The export cannot be written to %1: %2")
                             .arg(QDir::toNativeSeparators(path), reason));
    }

    void writePdf(const ReportHeading &heading, const ReportTable &table, const ExportStamp &stamp,
        QIODevice &file)
    {
        QPdfWriter writer(&file);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        // Wide tables across the page's length.
        writer.setPageOrientation(
            table.columns().size() > 5 ? QPageLayout::Landscape : QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(0.6, 0.5, 0.6, 0.5), QPageLayout::Inch);
        writer.setTitle(heading.title);
        writer.setCreator(QStringLiteral("Movelog"));
        paintReport(heading, table, stamp, writer);
    }

} // namespace

ExportFormat exportFormatOf(const QString &path)
{
    // The suffix after the last dot, lowercased, so report.PDF counts as PDF.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (suffix == QLatin1String("pdf"))
        return ExportFormat::Pdf;
    throw Exception(
        QStringLiteral("%1 is neither a .csv nor a .pdf file").arg(QDir::toNativeSeparators(path)));
}

QString exporterText(const audit::Actor &actor)
{
    return actor.officerNo.isEmpty()
        ? actor.loginName
        : QStringLiteral("%1 (officer %2)").arg(actor.loginName, actor.officerNo);
}

ExportEntry exportReport(const ReportHeading &heading, const ReportTable &table,
    ExportFormat format, const QString &path, ExportEntry entry, ExportLog &log,
    const QDateTime &at)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw cannotWrite(path, file.errorString());
    try {
        if (format == ExportFormat::Csv)
            writeCsv(table, file);
        else
            writePdf(heading, table, { exporterText(entry.actor), at }, file);
    } catch (const Exception &error) {
        // The error is thrown again naming the path; the save file is never committed, so nothing
        // at the path changes.
        throw cannotWrite(path, error.message());
    }
    // Checked after writing, because a device error need not throw.
    if (file.error() != QFileDevice::NoError)
        throw cannotWrite(path, file.errorString());
    entry.format = format == ExportFormat::Csv ? QStringLiteral("CSV") : QStringLiteral("PDF");
    // The row count recorded is that of the table passed in, masked rows included.
    entry.rows = table.rowCount();
    entry.fileName = QFileInfo(path).absoluteFilePath();
    // The commit runs inside the log's record call, and a failed commit throws from there naming
    // the path.
    return log.record(entry, at, [&] {
        if (!file.commit())
            throw cannotWrite(path, file.errorString());
    });
}

} // namespace reports
