/*
 * Writes a count sheet for a generated list of inmates to a PDF and checks it as the printer would
 * get it, reading the text back with pdftotext and rendering the pages with pdftoppm. sheetOf
 * builds the sheet and run captures a tool's standard output. One test checks content, masking and
 * paging; the other checks the error raised for a path that cannot be written.
 */
#include "roll/CountSheet.h"

#include "platform/Exception.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Book numbers are the index plus 1000, padded to five digits, so inmate 0 is 26-01000 and inmate
// 69 is 26-01069. Only inmate 3 is flagged, which gives the masking check 26-01003, LAST3 and B103
// to look for.
roll::CountSheet sheetOf(int inmates)
{
    roll::CountSheet sheet { u"MAIN"_s, u"Harrow County Jail"_s, u"CELL BLOCK B"_s,
        QDateTime(QDate(2026, 12, 13), QTime(21, 0)), u"OFFICER (1001)"_s, {}, true };
    for (int i = 0; i < inmates; ++i)
        sheet.expected << roll::Inmate { QStringLiteral("26-%1").arg(1000 + i, 5, 10, QChar(u'0')),
            QStringLiteral("LAST%1").arg(i), u"FIRST"_s,
            QStringLiteral("CELL BLOCK B - B%1").arg(100 + i), QString::number(1 + i % 4), i == 3,
            u"MAIN"_s, false };
    return sheet;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A tool that runs past sixty seconds or exits non-zero yields an empty string, which the
    // caller's isEmpty check turns into a failure.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// The sheet as the printer gets it: read back from the PDF as text and as
// page images (kept in the build folder's screenshots/ to be looked at).
class tst_CountSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Both tools are needed, so the whole test case is skipped, not failed, when either is
        // missing.
        for (const char *tool : { "pdftotext", "pdftoppm" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("poppler-utils is not installed");
        }
    }

    void sheetListsTheExpectedAndMasksJuveniles()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"sheet.pdf"_s);
        roll::writeCountSheetPdf(sheetOf(70), pdf);

        const QString text = run(u"pdftotext"_s, { u"-layout"_s, pdf, u"-"_s });
        QVERIFY(!text.isEmpty());
        for (const QString &shown : { u"Count sheet"_s, u"MAIN - Harrow County Jail"_s,
                 u"CELL BLOCK B"_s, u"2026-12-13 21:00"_s, u"OFFICER (1001)"_s, u"26-01000"_s,
                 u"LAST0, FIRST"_s, u"CELL BLOCK B - B100"_s, u"26-01069"_s, u"Expected: 70"_s,
                 u"Signature of the counting officer"_s, u"[JUVENILE]"_s })
            QVERIFY2(text.contains(shown), qPrintable(shown + u"\n"_s + text));
        // The juvenile's number, name and cell are masked.
        for (const QString &hidden : { u"26-01003"_s, u"LAST3,"_s, u"B103"_s })
            QVERIFY2(!text.contains(hidden), qPrintable(hidden));
        // pdftotext ends each page with a form feed, so counting them gives the page count; 70
        // rows are expected to fill three pages.
        const int pages = int(text.count(u'\f'));
        QCOMPARE(pages, 3);
        QVERIFY(text.contains(u"page 3 of 3"_s));

        const QString shots = QStringLiteral(MOVELOG_SCREENSHOTS);
        QDir().mkpath(shots);
        QVERIFY(QProcess::execute(u"pdftoppm"_s,
                    { u"-png"_s, u"-r"_s, u"60"_s, pdf, QDir(shots).filePath(u"count_sheet"_s) })
            == 0);
        const QImage first(QDir(shots).filePath(u"count_sheet-1.png"_s));
        QVERIFY(!first.isNull());
        // At 60 dots per inch a letter page renders 8.5 × 60 = 510 pixels wide and 11 × 60 = 660
        // high.
        QCOMPARE(first.width(), int(8.5 * 60));
        QCOMPARE(first.height(), 11 * 60);
    }

    void unwritableFileIsNamed()
    {
        try {
            // The folder does not exist, so the write must throw, and the message must name the
            // path it was given.
            roll::writeCountSheetPdf(sheetOf(1), u"/nonexistent/folder/sheet.pdf"_s);
            QFAIL("a sheet was written nowhere");
        } catch (const Exception &error) {
            QCOMPARE(error.message(),
                u"The count sheet cannot be written to /nonexistent/folder/sheet.pdf"_s);
        }
    }
};

QTEST_MAIN(tst_CountSheet)
#include "tst_CountSheet.moc"
