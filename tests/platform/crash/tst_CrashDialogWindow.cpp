#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The error dialog in a real X window: a program with the reporter
// installed raises an error from a button; the dialog shows, Continue
// tries to send, the failure is shown and the report kept.
class tst_CrashDialogWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dialogInARealWindow();
};

void tst_CrashDialogWindow::dialogInARealWindow()
{
    for (const char *tool : { "xvfb-run", "xdotool", "import" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(u"%1 is not installed"_s.arg(QLatin1String(tool))));
    }
    QTemporaryDir state;
    const QString shots = QStringLiteral(MOVELOG_SCREENSHOTS);
    QDir().mkpath(shots);
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"QT_QPA_PLATFORM"_s);
    run.setProcessEnvironment(env);
    run.start(u"xvfb-run"_s,
        { u"-a"_s, u"-s"_s, u"-screen 0 1024x768x24"_s, QStringLiteral(MOVELOG_SMOKE_SCRIPT),
            QStringLiteral(MOVELOG_DIALOG_DEMO), state.path(), shots });
    QVERIFY(run.waitForFinished(120000));
    QVERIFY2(run.exitCode() == 0, run.readAll().constData());
    QVERIFY(QFile::exists(shots + u"/crash-dialog.png"_s));
    QVERIFY(QFile::exists(shots + u"/crash-dialog-send-failed.png"_s));
    QCOMPARE(QDir(state.filePath(u"unsent"_s)).entryList({ u"*.zip"_s }, QDir::Files).size(), 1);
}

QTEST_GUILESS_MAIN(tst_CrashDialogWindow)
#include "tst_CrashDialogWindow.moc"
