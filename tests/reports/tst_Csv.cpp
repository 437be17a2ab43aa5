/*
 * Checks CSV export against what an independent reader, Python's csv module, gets back from the
 * written file. Each cell goes through writeCsv by way of a small table of given cells, and the
 * result is compared both as raw text and as the rows Python parses, so quoting and formula
 * guarding are tested from both sides. The juvenile case builds an out-of-cell report result and
 * exports it through tableOf for a given viewer level. A last case checks that a write to an
 * unopened device throws. Without python3 on the path, the whole class is skipped.
 */
#include "reports/Csv.h"
#include "reports/ReportTable.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A table whose cells are given.
class GivenTable : public reports::ReportTable {
public:
    // Titles become the columns and each inner list a row; text indexes with at, so every row
    // needs as many cells as there are titles.
    GivenTable(QStringList titles, QList<QStringList> rows)
        : m_titles(std::move(titles))
        , m_rows(std::move(rows))
    {
    }
    QList<reports::ReportColumn> columns() const override
    {
        QList<reports::ReportColumn> columns;
        for (const QString &title : m_titles)
            columns << reports::ReportColumn { title };
        return columns;
    }
    qsizetype rowCount() const override { return m_rows.size(); }
    QString text(qsizetype row, int column) const override { return m_rows.at(row).at(column); }

private:
    QStringList m_titles;
    QList<QStringList> m_rows;
};

// The file as Python's csv module reads it, row by row.
QList<QStringList> readByPython(const QString &path)
{
    QProcess python;
    // Opening with newline='' lets the csv module keep line breaks inside quoted fields as
    // written, so a CR LF in a cell comes back intact; the rows come out as a JSON list of lists.
    python.start(u"python3"_s,
        { u"-c"_s,
            u"import csv, json, sys\n"
            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
            "    json.dump(list(csv.reader(f)), sys.stdout)\n"_s,
            path });
    // qFatal ends the whole test run, not just the current row, when python3 does not finish
    // within 30 seconds or exits with an error.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        qFatal("python3 failed: %s", python.readAllStandardError().constData());
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

QString written(const reports::ReportTable &table, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    reports::writeCsv(table, file);
    file.close();
    // The file is reopened so that the exact bytes writeCsv produced are read back and decoded as
    // UTF-8.
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

// What a spreadsheet and a program read from an export: the cells as shown,
// none of them run as a formula, juveniles masked.
class tst_Csv : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"python3"_s).isEmpty())
            QSKIP("python3 is not installed");
    }

    void fields_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("field"); // as written
        QTest::addColumn<QString>("read"); // as a reader gets it back

        QTest::newRow("plain") << u"A POD"_s << u"A POD"_s << u"A POD"_s;
        // A field is quoted when it holds a comma, a quote or a line break, and any quotes inside
        // it are doubled.
        QTest::newRow("comma") << u"DOE, JOHN"_s << u"\"DOE, JOHN\""_s << u"DOE, JOHN"_s;
        QTest::newRow("embedded quotes")
            << u"the \"hole\""_s << u"\"the \"\"hole\"\"\""_s << u"the \"hole\""_s;
        QTest::newRow("line breaks")
            << u"first\r\nsecond\nthird"_s << u"\"first\r\nsecond\nthird\""_s
            << u"first\r\nsecond\nthird"_s;
        // A leading =, +, -, @, tab or carriage return gets a single quote in front, so a
        // spreadsheet shows the text instead of running it; the quote stays in what a reader gets
        // back, and quoting then applies to the prefixed text, as with the quotes here.
        QTest::newRow("equals") << u"=HYPERLINK(\"x\")"_s << u"\"'=HYPERLINK(\"\"x\"\")\""_s
                                << u"'=HYPERLINK(\"x\")"_s;
        QTest::newRow("plus") << u"+1"_s << u"'+1"_s << u"'+1"_s;
        QTest::newRow("minus") << u"-2+3"_s << u"'-2+3"_s << u"'-2+3"_s;
        QTest::newRow("at") << u"@SUM(A1)"_s << u"'@SUM(A1)"_s << u"'@SUM(A1)"_s;
        QTest::newRow("tab") << u"\t=1"_s << u"'\t=1"_s << u"'\t=1"_s;
        // The carriage return both triggers the prefix and, being a line break, forces quoting.
        QTest::newRow("carriage return") << u"\r=1"_s << u"\"'\r=1\""_s << u"'\r=1"_s;
        // Only the first character is checked, so a minus inside a book number is kept as it is.
        QTest::newRow("a minus inside is left alone")
            << u"26-01001"_s << u"26-01001"_s << u"26-01001"_s;
        QTest::newRow("not ASCII")
            << u"Mu\u00f1oz \u20ac"_s << u"Mu\u00f1oz \u20ac"_s << u"Mu\u00f1oz \u20ac"_s;
        // An empty cell writes an empty field, not a pair of quotes.
        QTest::newRow("empty") << QString() << QString() << QString();
    }

    void fields()
    {
        QFETCH(QString, cell);
        QFETCH(QString, field);
        QFETCH(QString, read);
        QCOMPARE(reports::csvField(cell), field);

        QTemporaryDir dir;
        const QString path = dir.filePath(u"cell.csv"_s);
        const QString text
            = written(GivenTable({ u"Value"_s, u"Next"_s }, { { cell, u"x"_s } }), path);
        // Every record ends with CR LF, including the last, and the header row comes first.
        QCOMPARE(text, u"Value,Next\r\n"_s + field + u",x\r\n"_s);
        QCOMPARE(readByPython(path),
            (QList<QStringList> { { u"Value"_s, u"Next"_s }, { read, u"x"_s } }));
    }

    // A juvenile's row holds "[JUVENILE]" in every cell for a viewer of
    // level "XX", as the screen shows it; any other level sees it whole.
    void juvenilesAreMaskedAsOnScreen_data()
    {
        QTest::addColumn<QString>("viewerLevel");
        QTest::addColumn<QStringList>("juvenileRow");
        const QStringList masked(7, u"[JUVENILE]"_s);
        QTest::newRow("XX") << u"XX"_s << masked;
        QTest::newRow("FA") << u"FA"_s
                            << QStringList { u"26-00002"_s, u"KID"_s, u"YOUNG"_s, u"2026-06-01"_s,
                                   u"60"_s, u"0"_s, u"1440"_s };
    }

    void juvenilesAreMaskedAsOnScreen()
    {
        QFETCH(QString, viewerLevel);
        QFETCH(QStringList, juvenileRow);
        reports::ReportResult result;
        result.kind = reports::ReportKind::OutOfCell;
        // Each row is given as inmate, date, then tracked, out-of-cell and en-route minutes; the
        // expected output lists out of cell, en route and tracked, so 1440, 30, 5 appears as 30,
        // 5, 1440.
        result.outOfCell.rows = {
            { { u"26-00001"_s, u"ADULT"_s, u"ANN"_s, false }, QDate(2026, 6, 1), 1440, 30, 5 },
            { { u"26-00002"_s, u"KID"_s, u"YOUNG"_s, true }, QDate(2026, 6, 1), 1440, 60, 0 },
        };
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out-of-cell.csv"_s);
        written(*reports::tableOf(result, viewerLevel), path);
        const QList<QStringList> rows = readByPython(path);
        // One header row plus the two given rows.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0),
            (QStringList { u"Book No"_s, u"Last Name"_s, u"First Name"_s, u"Date"_s,
                u"Out of Cell (min)"_s, u"En Route (min)"_s, u"Tracked (min)"_s }));
        QCOMPARE(rows.at(1),
            (QStringList { u"26-00001"_s, u"ADULT"_s, u"ANN"_s, u"2026-06-01"_s, u"30"_s, u"5"_s,
                u"1440"_s }));
        QCOMPARE(rows.at(2), juvenileRow);
    }

    void aFailedWriteNamesTheError()
    {
        QBuffer closed; // never opened: every write fails
        // ignoreMessage both keeps Qt's warning about the failed write out of the output and fails
        // the test if that warning never appears.
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): device not open");
        QVERIFY_THROWS_EXCEPTION(
            Exception, reports::writeCsv(GivenTable({ u"A"_s }, { { u"1"_s } }), closed));
    }
};

QTEST_GUILESS_MAIN(tst_Csv)
#include "tst_Csv.moc"
