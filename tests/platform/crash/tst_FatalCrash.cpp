/*
 * Runs a helper program that dies in a chosen way, leaving a crash record in a temporary state
 * folder, and then checks that a reporter made on that folder turns the record into a report. The
 * dialog output is captured by FakeCrashUi; the report must carry the fatal text, the place of the
 * crash, the helper's module name and a CPU section. Offering kept reports deletes the record, so
 * a second offer shows nothing.
 */
#include "FakeCrashUi.h"
#include "RecordingPrompts.h"

#include "platform/crash/CrashReporter.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// A child process dies; the next start of the program finds its record and
// turns it into a report.
class tst_FatalCrash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordBecomesAReportAtNextStart_data();
    void recordBecomesAReportAtNextStart();
};

void tst_FatalCrash::recordBecomesAReportAtNextStart_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("function");
    // Kinds are stored as int, because the data column is int.
    QTest::newRow("null pointer") << u"null"_s << int(CrashKind::FatalSignal)
                                  << u"The program ended on SIGSEGV (Segmentation fault) at "
                                     u"address 0x0."_s
                                  << u"crashByNullPointer"_s;
    QTest::newRow("uncaught exception")
        << u"terminate"_s << int(CrashKind::Terminate)
        << u"std::terminate after an uncaught Exception: uncaught in the child"_s
        << u"throwUncaught"_s;
}

void tst_FatalCrash::recordBecomesAReportAtNextStart()
{
    QFETCH(QString, mode);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, function);
    QTemporaryDir state;
    QProcess child;
    // The helper is given the state folder and the way to die.
    child.start(QStringLiteral(MOVELOG_CRASH_CHILD), { state.path(), mode });
    QVERIFY(child.waitForFinished(60000));
    // It must end by crashing, not by a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // Made only after the helper is gone, so the record is already in its folder.
    CrashReporter reporter(state.path());
    const QStringList records
        = QDir(reporter.recordFolder()).entryList({ u"*.record"_s }, QDir::Files);
    QCOMPARE(records.size(), 1);

    FakeCrashUi ui;
    RecordingPrompts prompts;
    reporter.setUi(&ui);
    reporter.setPrompts(&prompts);
    // This log option adds the CPU section that the rip= check below looks for.
    reporter.BuiltInOptions().LogOptions.include(LogOption::loSaveAssemblerAndCPUSections);
    reporter.OfferKeptReports();

    QCOMPARE(ui.shown.size(), 1);
    const FakeCrashUi::Shown &report = ui.shown[0];
    QCOMPARE(int(report.kind), kind);
    // Each text has the common prefix and ends with the row's own text.
    QVERIFY2(report.errorText.startsWith(u"The program ended unexpectedly on "_s),
        qPrintable(report.errorText));
    QVERIFY2(report.errorText.endsWith(text), qPrintable(report.errorText));
    QVERIFY2(report.details.contains(u"Place               : "_s + function),
        qPrintable(report.details));
    QVERIFY2(report.details.contains(u"crash_child"_s), qPrintable(report.details));
    QVERIFY(report.details.contains(u"\nCPU\n---\nrip=0x"_s));
    // Reported once: the record is gone.
    QVERIFY(QDir(reporter.recordFolder()).entryList(QDir::Files).isEmpty());
    // A second offer finds no record and adds no dialog.
    reporter.OfferKeptReports();
    QCOMPARE(ui.shown.size(), 1);
}

QTEST_GUILESS_MAIN(tst_FatalCrash)
#include "tst_FatalCrash.moc"
