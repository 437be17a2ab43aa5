/*
 * Exports a generated out-of-cell report through reports::exportReport, then checks the written
 * file and the ExportLog kept in the suite's JAIL database. A helper builds ReportResult rows in
 * memory, headingOf and tableOf turn them into a heading and a table, and exportReport writes the
 * file and returns the entry it recorded. The PDF case reads the file back with pdftotext and
 * pdftoppm and skips when either tool is missing. The CSV case counts lines. The failure cases
 * expect an Exception that names the file, and an empty log.
 */
#include "reports/ReportExport.h"
#include "reports/ReportTable.h"

#include "TestDatabases.h"

#include "platform/Exception.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stamped into the PDF heading as "by SUPERVISOR (officer 1003)"; Noon supplies its "2026-06-02
// 12:00".
const audit::Actor Supervisor { u"SUPERVISOR"_s, u"1003"_s, u"station1"_s, u"test"_s };
const QDateTime Noon(QDate(2026, 6, 2), QTime(12, 0));

// Out-of-cell rows of `inmates` inmates over June's first two days; every
// tenth inmate a juvenile.
reports::ReportResult outOfCell(int inmates)
{
    reports::ReportResult result;
    result.kind = reports::ReportKind::OutOfCell;
    result.facilityDescription = u"Harrow County Jail"_s;
    result.outOfCell.scope.range = { QDate(2026, 6, 1), QDate(2026, 6, 2) };
    result.outOfCell.scope.facility = u"MAIN"_s;
    for (int i = 0; i < inmates; ++i) {
        // Book numbers are 1000 + i padded to five digits, so inmate 0 is 26-01000. i % 10 == 3
        // makes inmates 3, 13, 23 and 33 juveniles, whose numbers and names must not reach the
        // export.
        const reports::Inmate inmate { QStringLiteral("26-%1").arg(1000 + i, 5, 10, QChar(u'0')),
            QStringLiteral("LAST%1").arg(i), u"FIRST"_s, i % 10 == 3 };
        // Two rows per inmate, one per day, so 40 inmates give the 80 rows the PDF test expects
        // and 3 give the CSV test's 6.
        for (const QDate &day : { QDate(2026, 6, 1), QDate(2026, 6, 2) })
            result.outOfCell.rows << reports::InmateDay { inmate, day, 1440, 60 + i, 10 };
    }
    return result;
}

// Returns the tool's standard output, or an empty string if it does not finish within 60 seconds
// or exits non-zero, so callers test one condition for both failures.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Exports as a supervisor hands them on: the PDF read back as text and as
// page images (kept in the build folder's screenshots/ to be looked at), and
// each export recorded, or nothing written and nothing recorded.
class tst_ReportExport : public QObject {
    Q_OBJECT

private:
    // Rebuilt in init for every test; m_jail is opened on its JAIL database, where ExportLog
    // records.
    std::unique_ptr<TestDatabases> m_databases;
    SqlConnection m_jail;

    // The entry exportReport records; its range and facility match the scope outOfCell fills in.
    reports::ExportEntry entry() const
    {
        reports::ExportEntry entry;
        entry.actor = Supervisor;
        entry.report = u"out-of-cell"_s;
        entry.range = reports::ReportRange { QDate(2026, 6, 1), QDate(2026, 6, 2) };
        entry.facility = u"MAIN"_s;
        return entry;
    }

private Q_SLOTS:
    void init()
    {
        m_databases = std::make_unique<TestDatabases>();
        // An unavailable database skips the test instead of failing it.
        if (!m_databases->skipReason().isEmpty())
            QSKIP(qPrintable(m_databases->skipReason()));
        m_jail.SetConnectString(m_databases->suiteDatabase(u"JAIL"_s));
    }

    void cleanup()
    {
        // The connection is closed before the databases it was opened on are torn down.
        m_jail.Close();
        m_databases.reset();
    }

    void pdfHasHeadingStampPagesAndMasking()
    {
        for (const char *tool : { "pdftotext", "pdftoppm" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("poppler-utils is not installed");
        }
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"out-of-cell.pdf"_s);
        const reports::ReportResult result = outOfCell(40);
        reports::ExportLog log(m_jail);
        const reports::ExportEntry recorded = reports::exportReport(
            reports::headingOf(result, u"XX"_s), *reports::tableOf(result, u"XX"_s),
            reports::ExportFormat::Pdf, pdf, entry(), log, Noon);
        // 80 = 40 inmates × 2 days.
        QCOMPARE(recorded.format, u"PDF"_s);
        QCOMPARE(recorded.rows, 80);

        const QString text = run(u"pdftotext"_s, { u"-layout"_s, pdf, u"-"_s });
        QVERIFY(!text.isEmpty());
        for (const QString &shown :
            { u"Out-of-cell time"_s, u"MAIN - Harrow County Jail"_s, u"2026-06-01 to 2026-06-02"_s,
                u"by SUPERVISOR (officer 1003) on 2026-06-02 12:00"_s, u"Out of Cell (min)"_s,
                u"26-01000"_s, u"LAST0"_s, u"[JUVENILE]"_s, u"page 1 of 3"_s, u"page 3 of 3"_s })
            QVERIFY2(text.contains(shown), qPrintable(shown + u"\n"_s + text));
        // Inmate 3 is a juvenile, so its number and name must be masked. "LAST3 " carries a space
        // so that LAST30 to LAST39 do not match, and LAST13 is the next juvenile.
        for (const QString &hidden : { u"26-01003"_s, u"LAST3 "_s, u"LAST13"_s })
            QVERIFY2(!text.contains(hidden), qPrintable(hidden));
        // The column titles head every page.
        QCOMPARE(text.count(u"Out of Cell (min)"_s), 3);

        // MOVELOG_SCREENSHOTS names the folder where the page images are kept after the test ends.
        const QString shots = QStringLiteral(MOVELOG_SCREENSHOTS);
        QDir().mkpath(shots);
        // pdftoppm writes one PNG per page as prefix-N.png, so page one becomes
        // report_out_of_cell-1.png.
        QVERIFY(
            QProcess::execute(u"pdftoppm"_s,
                { u"-png"_s, u"-r"_s, u"60"_s, pdf, QDir(shots).filePath(u"report_out_of_cell"_s) })
            == 0);
        const QImage first(QDir(shots).filePath(u"report_out_of_cell-1.png"_s));
        QVERIFY(!first.isNull());
        // At 60 dots per inch, a page 11 inches wide renders 660 pixels across.
        QCOMPARE(first.width(), 11 * 60); // landscape
    }

    void csvExportIsRecorded()
    {
        QTemporaryDir dir;
        // The upper-case extension must still give the CSV format through exportFormatOf.
        const QString csv = dir.filePath(u"out-of-cell.CSV"_s);
        const reports::ReportResult result = outOfCell(3);
        reports::ExportLog log(m_jail);
        reports::exportReport(reports::headingOf(result, u"FA"_s),
            *reports::tableOf(result, u"FA"_s), reports::exportFormatOf(csv), csv, entry(), log,
            Noon);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A header plus 3 inmates × 2 days, each line ending in CRLF, gives 7.
        QCOMPARE(file.readAll().count("\r\n"), 7);
        const QList<reports::ExportEntry> latest = log.latest();
        QCOMPARE(latest.size(), 1);
        QCOMPARE(latest.first().format, u"CSV"_s);
        QCOMPARE(latest.first().rows, 6);
        // The log keeps the absolute path, not the name as given.
        QCOMPARE(latest.first().fileName, QFileInfo(csv).absoluteFilePath());
    }

    void aFileThatCannotBeWrittenLeavesNoRecord_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such folder") << u"missing/out.pdf"_s << u"cannot be written to"_s;
        QTest::newRow("neither csv nor pdf") << u"out.xlsx"_s << u"neither a .csv nor a .pdf"_s;
    }

    void aFileThatCannotBeWrittenLeavesNoRecord()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const reports::ReportResult result = outOfCell(1);
        reports::ExportLog log(m_jail);
        // exportFormatOf is evaluated inside the try, so a refusal from it or from exportReport
        // lands in the same catch.
        try {
            reports::exportReport(reports::headingOf(result, u"FA"_s),
                *reports::tableOf(result, u"FA"_s), reports::exportFormatOf(dir.filePath(name)),
                dir.filePath(name), entry(), log, Noon);
            QFAIL("the export was written");
        } catch (const Exception &error) {
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
            // section(u'/', -1) takes the last path segment, e.g. out.pdf from missing/out.pdf.
            QVERIFY2(error.message().contains(name.section(u'/', -1)), qPrintable(error.message()));
        }
        // A failed export leaves no entry behind.
        QVERIFY(log.latest().isEmpty());
    }
};

QTEST_MAIN(tst_ReportExport)
#include "tst_ReportExport.moc"
