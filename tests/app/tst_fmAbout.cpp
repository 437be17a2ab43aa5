/*
 * Tests the About box TfrmAbout through its child widgets, found by object name. A fresh fake
 * probe per test reports the program's path and a single site INI file. The first page is checked
 * against version information, the shared application information and that probe. The
 * file-versions page gets either a supplied module list or the real process snapshot, and its
 * order follows clicks on column headers. ShowAboutBox is checked to clear the global frmAbout
 * both after a normal close and when no site INI file is found.
 */
#include "app/QxApplicationInfo.h"
#include "app/fmAbout.h"

#include "config/FakeFileSystemProbe.h"
#include "config/IniFile.h"
#include "platform/sysinfo/SystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// The only file the fake probe reports; the first page is expected to show this path.
const QString kSiteIni = u"/site/Orvik.Cfg/Orvik.ini"_s;

// A new probe on each call, so a test may clear m_files without affecting any other test.
std::shared_ptr<FakeFileSystemProbe> siteProbe()
{
    auto probe = std::make_shared<FakeFileSystemProbe>(IFileSystemProbe::PathStyle::Posix);
    probe->m_program = u"/site/Orvik.App/Movelog/movelog"_s;
    probe->m_files = { kSiteIni };
    return probe;
}

// The widget must exist under that name, as the result is used without a null check.
QString label(const TfrmAbout &box, const char *name)
{
    return box.findChild<QLabel *>(QLatin1String(name))->text();
}

QString currentPage(const TfrmAbout &box)
{
    return box.findChild<QStackedWidget *>(u"pcAbout"_s)->currentWidget()->objectName();
}

// Texts of one column in the list's current row order, so they reflect the sort.
QStringList column(const TfrmAbout &box, int col)
{
    const auto *list = box.findChild<QTreeWidget *>(u"lvFileVersions"_s);
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(col);
    return texts;
}

// SCREENSHOTS is a folder path given at build time; the folder is made before saving.
void saveScreenshot(QWidget &widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(SCREENSHOTS));
    widget.grab().save(QStringLiteral(SCREENSHOTS) + u'/' + name + u".png"_s);
}

} // namespace

class tst_fmAbout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstPage_data();
    void firstPage();
    void sortsByTheClickedColumn_data();
    void sortsByTheClickedColumn();
    void listsTheModulesOfTheProcess();
    void failedSnapshotStaysOnTheFirstPage();
    void showAboutBoxFreesTheBox_data();
    void showAboutBoxFreesTheBox();
};

// The program itself shows its version-information name unless LongName is set, which then
// replaces it. A library loaded by the program, named by VERSION_PROBE, shows its own file name in
// the version and only "SQL Server" as data access, and its parent panel names the program with
// its version.
void tst_fmAbout::firstPage_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("longName");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("dataAccess");
    QTest::addColumn<QString>("parent"); // empty: panel hidden

    const QString self = SystemInfo::programFilePath();
    const QString probe = QStringLiteral(VERSION_PROBE);
    const QString fileVersion = u"0.1.0.0"_s;
    QTest::newRow("the program") << self << QString() << u"About test"_s
                                 << u"tst_fmAbout "_s + fileVersion << u"SQL Server, Embedded"_s
                                 << QString();
    QTest::newRow("long name of the application information")
        << self << u"Scan Station"_s << u"Scan Station"_s << u"tst_fmAbout "_s + fileVersion
        << u"SQL Server, Embedded"_s << QString();
    QTest::newRow("a library loaded by the program, without the access key")
        << probe << QString() << u"Version probe"_s
        << QFileInfo(probe).fileName() + u' ' + fileVersion << u"SQL Server"_s
        << u"tst_fmAbout "_s + fileVersion;
}

void tst_fmAbout::firstPage()
{
    QFETCH(QString, fileName);
    QFETCH(QString, longName);
    QFETCH(QString, module);
    QFETCH(QString, version);
    QFETCH(QString, dataAccess);
    QFETCH(QString, parent);
    // LongName lives in shared application information, so the test clears it again at the end for
    // later rows.
    QxApplicationInfo().LongName = longName;

    TfrmAbout box(nullptr, siteProbe());
    // Before setFilename the box describes the running program.
    QCOMPARE(box.Filename(), SystemInfo::programFilePath());
    box.setFilename(fileName);
    box.show();
    QCoreApplication::processEvents(); // lays the page out without the hidden panel
    QCOMPARE(box.size(), QSize(668, 360));
    QCOMPARE(currentPage(box), u"tsAbout"_s);
    QCOMPARE(box.windowTitle(), u"About "_s + module);
    QCOMPARE(label(box, "lblPROGRAM_GROUP"), u"Wardex Jail Management"_s);
    QCOMPARE(label(box, "lblMODULE_NAME"), module);
    QCOMPARE(label(box, "lblVERSION_NO"), version);
    QCOMPARE(label(box, "lblOrvikIni"), kSiteIni);
    QCOMPARE(label(box, "lblDBAccessTypes"), dataAccess);
    QCOMPARE(box.findChild<QWidget *>(u"pnlParentAppInfo"_s)->isVisible(), !parent.isEmpty());
    if (!parent.isEmpty())
        QCOMPARE(label(box, "lblParentAppInfo"), parent);
    const auto *warning = box.findChild<QPlainTextEdit *>(u"MemoWARN"_s);
    QVERIFY(!warning->toPlainText().contains(u'\n'));
    QCOMPARE(warning->toPlainText(), warning->toPlainText().trimmed());
    QCOMPARE(box.findChild<QPlainTextEdit *>(u"mmCopyright"_s)->toPlainText().count(u'\n'), 1);
    saveScreenshot(
        box, u"about-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    QxApplicationInfo().LongName.clear();
}

// Each row starts from a fresh box sorted by name ascending. Clicking the sorted column flips the
// direction, and clicking another column starts it ascending. Full paths sort as /a/c.so,
// /lib/b.so, /x/A.so, giving c, b, A.
void tst_fmAbout::sortsByTheClickedColumn_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("name ascending at first")
        << QList<int>() << 0 << false << QStringList { u"A.so"_s, u"b.so"_s, u"c.so"_s };
    QTest::newRow("version ascending, as text")
        << QList<int> { 1 } << 1 << false << QStringList { u"c.so"_s, u"A.so"_s, u"b.so"_s };
    QTest::newRow("version again: descending")
        << QList<int> { 1, 1 } << 1 << true << QStringList { u"b.so"_s, u"A.so"_s, u"c.so"_s };
    QTest::newRow("then name: ascending")
        << QList<int> { 1, 1, 0 } << 0 << false << QStringList { u"A.so"_s, u"b.so"_s, u"c.so"_s };
    QTest::newRow("name again: descending")
        << QList<int> { 0 } << 0 << true << QStringList { u"c.so"_s, u"b.so"_s, u"A.so"_s };
    QTest::newRow("full path") << QList<int> { 2 } << 2 << false
                               << QStringList { u"c.so"_s, u"b.so"_s, u"A.so"_s };
}

void tst_fmAbout::sortsByTheClickedColumn()
{
    QFETCH(QList<int>, clicks);
    QFETCH(int, sortColumn);
    QFETCH(bool, descending);
    QFETCH(QStringList, names);

    // "10.0" sorts before "9.1": versions compare as text; an empty one first.
    TfrmAbout box(nullptr, siteProbe(), [] {
        return std::optional(QList<LoadedModule> { { u"b.so"_s, u"9.1"_s, u"/lib/b.so"_s },
            { u"A.so"_s, u"10.0"_s, u"/x/A.so"_s }, { u"c.so"_s, QString(), u"/a/c.so"_s } });
    });
    box.btnFileVersionsClick();
    QCOMPARE(currentPage(box), u"tsFileVersions"_s);
    for (int c : clicks)
        box.lvFileVersionsColumnClick(c);
    QCOMPARE(box.SortColumn(), sortColumn);
    QCOMPARE(box.SortDescending(), descending);
    QCOMPARE(column(box, 0), names);
    // btnOk2 leads back from the file-versions page to the first page.
    box.btnOk2Click();
    QCOMPARE(currentPage(box), u"tsAbout"_s);
}

void tst_fmAbout::listsTheModulesOfTheProcess()
{
    TfrmAbout box(nullptr, siteProbe());
    box.show();
    box.btnFileVersionsClick();
    const QStringList names = column(box, 0);
    const QStringList versions = column(box, 1);
    const QStringList paths = column(box, 2);
    const qsizetype self = names.indexOf(u"tst_fmAbout"_s);
    QVERIFY(self >= 0);
    QCOMPARE(versions[self], u"0.1.0.0"_s);
    QCOMPARE(paths[self], SystemInfo::programFilePath());
    const qsizetype widgets = names.indexOf(QRegularExpression(u"libQt6Widgets\\.so.*"_s));
    QVERIFY(widgets >= 0);
    QVERIFY2(versions[widgets].startsWith(u"6."_s), qPrintable(versions[widgets]));
    QVERIFY(QFileInfo(paths[widgets]).isAbsolute());
    saveScreenshot(box, u"about-file-versions"_s);
}

void tst_fmAbout::failedSnapshotStaysOnTheFirstPage()
{
    // An empty optional marks a failed snapshot; the box then stays on the first page.
    TfrmAbout box(nullptr, siteProbe(), [] { return std::optional<QList<LoadedModule>>(); });
    box.btnFileVersionsClick();
    QCOMPARE(currentPage(box), u"tsAbout"_s);
}

void tst_fmAbout::showAboutBoxFreesTheBox_data()
{
    QTest::addColumn<bool>("siteFound");
    QTest::newRow("closed with Escape") << true;
    QTest::newRow("no site INI file") << false;
}

// With the INI file present, the timer can fire only while ShowAboutBox processes events, so the
// Escape reaches the box from inside that call. Without it, ShowAboutBox throws EIniFileException.
// In both cases frmAbout must be null afterwards.
void tst_fmAbout::showAboutBoxFreesTheBox()
{
    QFETCH(bool, siteFound);
    auto probe = siteProbe();
    if (!siteFound)
        probe->m_files.clear();
    if (siteFound) {
        // Escape on the first page is its OK button.
        QTimer::singleShot(0, [] {
            QVERIFY(frmAbout && frmAbout->isVisible());
            QTest::keyClick(frmAbout, Qt::Key_Escape);
        });
        ShowAboutBox(probe);
    } else {
        QVERIFY_THROWS_EXCEPTION(EIniFileException, ShowAboutBox(probe));
    }
    QVERIFY(!frmAbout);
}

QTEST_MAIN(tst_fmAbout)
#include "tst_fmAbout.moc"
