/*
 * Runs the login dialog as a separate program, named by the LOGIN_DIALOG_WINDOW macro, on a
 * private Xvfb server and types into it with xdotool, so keys travel the real X input path.
 * initTestCase starts the server and learns its display name. Every helper run and the dialog
 * process get that name as DISPLAY, and cleanupTestCase stops the server. The case is skipped when
 * either tool is missing. The dialog program's standard output is compared as a single
 * '|'-separated line.
 */
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// The login dialog as a real window on an X server of its own, typed into
// with synthesised key presses.
class tst_LoginDialogWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void typedEntriesComeBack();

private:
    // Runs a helper program against the private display and waits up to 20 seconds, killing it if
    // it hangs. Returns true only for a normal exit with code 0, and can hand back its trimmed
    // standard output.
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr);

    // The Xvfb process, kept running for the whole test case.
    QProcess m_server;
    // ":" followed by the number Xvfb reported; stays empty until initTestCase has read it.
    QString m_display;
};

bool tst_LoginDialogWindow::run(
    const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, m_display);
    process.setProcessEnvironment(environment);
    process.start();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void tst_LoginDialogWindow::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        QSKIP("Xvfb or xdotool is not installed");
    // Xvfb picks a free display number and writes it to the given descriptor.
    m_server.setProgram(xvfb);
    // Descriptor 1 is Xvfb's standard output, which QProcess captures. TCP listening is turned
    // off.
    m_server.setArguments({ u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"800x600x24"_s,
        u"-nolisten"_s, u"tcp"_s });
    m_server.start();
    QVERIFY(m_server.waitForStarted());
    // Waits for a full line holding the display number, giving up after 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine(), 10000);
    m_display = u":"_s + QString::fromLatin1(m_server.readLine()).trimmed();
}

void tst_LoginDialogWindow::cleanupTestCase()
{
    // Only a server that is still running is stopped, so a skipped case leaves nothing to
    // terminate.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        m_server.waitForFinished();
    }
}

void tst_LoginDialogWindow::typedEntriesComeBack()
{
    QProcess dialog;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, m_display);
    // Forces the xcb platform plugin so the dialog connects to the X display named in DISPLAY.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    dialog.setProcessEnvironment(environment);
    dialog.start(QStringLiteral(LOGIN_DIALOG_WINDOW), {});
    QVERIFY(dialog.waitForStarted());

    QString window;
    // --sync makes xdotool wait until a window with this title exists. The anchors ^ and $ make
    // only the exact dialog title match.
    QVERIFY(run(u"xdotool"_s,
        { u"search"_s, u"--sync"_s, u"--name"_s, u"^Velmora Login: Movelog$"_s }, &window));
    // The search can print several window ids, one per line; only the first is used.
    window = window.section(u'\n', 0, 0);
    QVERIFY(run(u"xdotool"_s, { u"windowfocus"_s, u"--sync"_s, window }));
    // Enter in the user name moves on; the boxes turn the text to upper case.
    QVERIFY(
        run(u"xdotool"_s, { u"type"_s, u"--delay"_s, u"20"_s, u"--window"_s, window, u"jdoe"_s }));
    QVERIFY(run(u"xdotool"_s, { u"key"_s, u"--window"_s, window, u"Return"_s }));
    QVERIFY(run(
        u"xdotool"_s, { u"type"_s, u"--delay"_s, u"20"_s, u"--window"_s, window, u"secret1"_s }));
    // Tab moves focus to the control after the password field and space presses it.
    QVERIFY(run(u"xdotool"_s, { u"key"_s, u"--window"_s, window, u"Tab"_s, u"space"_s }));

    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    // The screenshot of the whole screen is taken only when ImageMagick's import tool is
    // installed.
    if (!QStandardPaths::findExecutable(u"import"_s).isEmpty())
        QVERIFY(run(u"import"_s, { u"-window"_s, u"root"_s, folder + u"/login-dialog-x11.png"_s }));

    // Through the keyboard itself: the window is gone before the key is up.
    QVERIFY(run(u"xdotool"_s, { u"key"_s, u"Return"_s }));
    // The dialog must exit within 20 seconds of the final Return before its output is read.
    QVERIFY(dialog.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(dialog.readAllStandardOutput()).trimmed(), u"1|JDOE|7|1"_s);
}

QTEST_GUILESS_MAIN(tst_LoginDialogWindow)
#include "tst_LoginDialogWindow.moc"
