/*
 * Tests the crash dialog on its own and the path an exception takes when it escapes a Qt event
 * handler. main builds CrashApplication around the one shared g_reporter before any test runs, so
 * every exception that leaves an event handler during the run reaches that reporter. Tests that
 * attach a UI or prompts to g_reporter detach them again before their checks. Request builds
 * dialog requests whose send callback records each choice and answers with a chosen failure text.
 * The countdown tests call tick() directly rather than waiting on a timer.
 */
#include "FakeCrashUi.h"
#include "RecordingPrompts.h"

#include "platform/Exception.h"
#include "platform/crash/CrashApplication.h"
#include "platform/crash/TEurekaLogDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Declared before g_reporter on purpose: objects at namespace scope in one file are built in
// declaration order, and the reporter needs this folder's path.
QTemporaryDir g_state;
CrashReporter g_reporter(g_state.path());

// Throws from inside event(), so QCoreApplication::sendEvent carries the exception out through the
// application that main builds.
class ThrowingObject : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw Exception(u"raised in an event handler"_s);
        return QObject::event(e);
    }
};

// An empty subclass, so the abort test shows that aborts are recognised through the class
// hierarchy and not only by exact type.
class EAbortSubclass : public EAbort { };

// An event handler that raises whatever it is given.
class RaisingObject : public QObject {
public:
    // The callable is moved in and runs on each QEvent::User, so one class can throw any type a
    // test picks.
    explicit RaisingObject(std::function<void()> raise)
        : m_raise(std::move(raise))
    {
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            m_raise();
        return QObject::event(e);
    }

private:
    std::function<void()> m_raise;
};

// Filled by recordLogLine while that handler is installed; the abort test clears it first and then
// expects it to stay empty.
QStringList g_logLines;

// Type and context are ignored: any message at all counts as a log line.
void recordLogLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_logLines.append(text);
}

// A request as the reporter makes it, over options with every dialog option on.
struct Request {
    // Owned here; request.info points at it and the send lambda captures this, so a copied or
    // moved Request would still refer to the original.
    CrashExceptionInfo info;
    ICrashUi::DialogRequest request;
    QList<ICrashUi::Choices> sent;
    // Returned by every send; an empty text lets the dialog close after sending, and a non-empty
    // one keeps it open, as sendFailureIsShownInTheDialog shows.
    QString failure;

    // autoClose is the countdown in seconds; the data rows use 0 to show no countdown at all.
    Request(bool showTerminate, int autoClose)
    {
        info.Message = u"Access violation in the station"_s;
        info.Options.AutoCloseDialogSecs = autoClose;
        info.Options.SendOptions = { SendOption::sndShowSendDialog, SendOption::sndSendScreenshot };
        info.Options.DialogOptions = { DialogOption::edoSendErrorReportChecked,
            DialogOption::edoAttachScreenshotChecked, DialogOption::edoShowDetailsButton,
            DialogOption::edoShowInTopMostMode, DialogOption::edoShowSendErrorReportOption,
            DialogOption::edoShowAttachScreenshotOption };
        info.Options.LogOptions = { LogOption::loAppendReproduceText };
        request.info = &info;
        request.errorText = info.Message;
        request.details = u"Call stack\n----------\n#0 0x1 in TfrmMovelogMain::Submit"_s;
        request.showTerminate = showTerminate;
        // Each press that sends appends its Choices, so tests can count how many sends happened
        // and read what the user picked.
        request.send = [this](const ICrashUi::Choices &c) {
            sent.append(c);
            return failure;
        };
    }
};

// Looks a widget up by objectName; a missing name gives null, which the tests then dereference.
template <typename W> W *child(QWidget &dialog, const char *name)
{
    return dialog.findChild<W *>(QLatin1String(name));
}

} // namespace

class tst_CrashApplication : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dialogShowsWhatTheOptionsSay_data();
    void dialogShowsWhatTheOptionsSay();
    void countdownClosesAndSends();
    void sendFailureIsShownInTheDialog();
    void terminateIsTheResult();
    void escapedExceptionReachesTheReporter();
    void abortPassesWithoutAWord_data();
    void abortPassesWithoutAWord();
    void activeControlsHidePasswords();
};

void tst_CrashApplication::dialogShowsWhatTheOptionsSay_data()
{
    QTest::addColumn<bool>("showTerminate");
    QTest::addColumn<int>("autoClose");
    QTest::addColumn<bool>("canSend");
    // The rows cover the first error, a later error that offers Terminate, and a case where
    // nothing can be sent and no countdown runs.
    QTest::newRow("first error, 30 s") << false << 30 << true;
    QTest::newRow("second error: Terminate") << true << 30 << true;
    QTest::newRow("nothing to send, no countdown") << false << 0 << false;
}

void tst_CrashApplication::dialogShowsWhatTheOptionsSay()
{
    QFETCH(bool, showTerminate);
    QFETCH(int, autoClose);
    QFETCH(bool, canSend);
    Request r(showTerminate, autoClose);
    // The constructor leaves canSend unset, so each row sets it here.
    r.request.canSend = canSend;
    TEurekaLogDialog dialog(r.request, true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(child<QLabel>(dialog, "lblErrorText")->text(), u"Access violation in the station"_s);
    auto *send = child<QCheckBox>(dialog, "chkSendErrorReport");
    auto *shot = child<QCheckBox>(dialog, "chkAttachScreenshot");
    QCOMPARE(send->isVisible(), canSend);
    QCOMPARE(send->isChecked(), canSend);
    QCOMPARE(shot->isVisible(), canSend);
    // The screenshot box stays checked even when hidden, because edoAttachScreenshotChecked is
    // among the options.
    QVERIFY(shot->isChecked());
    QCOMPARE(child<QPlainTextEdit>(dialog, "edReproduce")->isVisible(), canSend);
    QCOMPARE(child<QPushButton>(dialog, "btnTerminate")->isVisible(), showTerminate);
    auto *countdown = child<QLabel>(dialog, "lblCountdown");
    QCOMPARE(countdown->isVisible(), autoClose > 0);
    if (autoClose > 0)
        QCOMPARE(countdown->text(), u"This window closes in 30 seconds."_s);
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);

    auto *details = child<QPlainTextEdit>(dialog, "edDetails");
    QVERIFY(!details->isVisible());
    // Opening the details also stops the countdown, which the next checks confirm.
    QTest::mouseClick(child<QPushButton>(dialog, "btnDetails"), Qt::LeftButton);
    QVERIFY(details->isVisible());
    QVERIFY(details->toPlainText().contains(u"TfrmMovelogMain::Submit"_s));
    QVERIFY(!countdown->isVisible()); // the user took it in hand

    // Only this row saves a picture, into the folder the build names in MOVELOG_SCREENSHOTS.
    if (QTest::currentDataTag() == QByteArray("second error: Terminate")) {
        QDir().mkpath(QStringLiteral(MOVELOG_SCREENSHOTS));
        QVERIFY(
            dialog.grab().save(QStringLiteral(MOVELOG_SCREENSHOTS) + u"/TEurekaLogDialog.png"_s));
    }
}

void tst_CrashApplication::countdownClosesAndSends()
{
    Request r(false, 30);
    TEurekaLogDialog dialog(r.request, true);
    dialog.show();
    child<QCheckBox>(dialog, "chkAttachScreenshot")->setChecked(false);
    // From 30 seconds, 29 ticks leave "1 seconds" on the label; the 30th tick closes the dialog.
    for (int second = 0; second < 29; ++second)
        dialog.tick();
    QCOMPARE(child<QLabel>(dialog, "lblCountdown")->text(), u"This window closes in 1 seconds."_s);
    QVERIFY(dialog.isVisible());
    dialog.tick();
    QVERIFY(!dialog.isVisible());
    // When the countdown runs out the result is Continue, and exactly one send happens with the
    // boxes as they stand: report checked by option, screenshot unchecked above.
    QCOMPARE(dialog.result(), ICrashUi::Result::Continue);
    QCOMPARE(r.sent.size(), 1);
    QVERIFY(r.sent[0].sendReport);
    QVERIFY(!r.sent[0].attachScreenshot);
}

void tst_CrashApplication::sendFailureIsShownInTheDialog()
{
    Request r(false, 30);
    // A non-empty failure makes the dialog stay open after sending.
    r.failure = u"The report could not be sent: http://r.test:80/up: Connection refused"_s;
    TEurekaLogDialog dialog(r.request, true);
    dialog.show();
    // The typed reproduce text reaches the Choices passed to send.
    QTest::keyClicks(child<QPlainTextEdit>(dialog, "edReproduce"), u"scanning a booking"_s);
    auto *button = child<QPushButton>(dialog, "btnContinue");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(r.sent.size(), 1);
    QCOMPARE(r.sent[0].reproduceText, u"scanning a booking"_s);
    QVERIFY(dialog.isVisible());
    const QString status = child<QLabel>(dialog, "lblStatus")->text();
    QVERIFY(status.startsWith(r.failure));
    QVERIFY(status.contains(u"offered again"_s));
    // After a failed send the Continue button reads Close; a second press closes the dialog
    // without sending again.
    QCOMPARE(button->text(), u"Close"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(r.sent.size(), 1); // not sent twice
}

void tst_CrashApplication::terminateIsTheResult()
{
    Request r(true, 0);
    TEurekaLogDialog dialog(r.request, false);
    dialog.show();
    // With the report box unchecked, Terminate closes the dialog without calling send.
    child<QCheckBox>(dialog, "chkSendErrorReport")->setChecked(false);
    QTest::mouseClick(child<QPushButton>(dialog, "btnTerminate"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), ICrashUi::Result::Terminate);
    QVERIFY(r.sent.isEmpty());
}

void tst_CrashApplication::escapedExceptionReachesTheReporter()
{
    FakeCrashUi ui;
    RecordingPrompts prompts;
    g_reporter.setUi(&ui);
    g_reporter.setPrompts(&prompts);
    // Web delivery is switched off, so nothing is sent over the network.
    g_reporter.BuiltInOptions().Web.Active = false;
    ThrowingObject target;
    QCoreApplication::sendEvent(&target, new QEvent(QEvent::User));
    // Detached before the checks: a failing QCOMPARE returns at once, which would leave the shared
    // reporter pointing at these locals after they are destroyed.
    g_reporter.setUi(nullptr);
    g_reporter.setPrompts(nullptr);
    QCOMPARE(ui.shown.size(), 1);
    QCOMPARE(ui.shown[0].errorText, u"raised in an event handler"_s);
    // The details hold the throwing method's name, so the stack was taken where the exception was
    // raised.
    QVERIFY(ui.shown[0].details.contains(u"ThrowingObject::event"_s));
}

void tst_CrashApplication::abortPassesWithoutAWord_data()
{
    QTest::addColumn<bool>("subclass");
    QTest::newRow("EAbort") << false;
    QTest::newRow("a subclass of EAbort") << true;
}

// An abort that reaches the event loop opens no dialog, sends no report,
// shows no message and writes no log line or file.
void tst_CrashApplication::abortPassesWithoutAWord()
{
    QFETCH(bool, subclass);
    FakeCrashUi ui;
    RecordingPrompts prompts;
    g_reporter.setUi(&ui);
    g_reporter.setPrompts(&prompts);
    // Log saving is on, so the file check below shows that an abort writes no log even when
    // logging is enabled; it is switched off again afterwards.
    g_reporter.BuiltInOptions().SaveLogFile = true;
    // The folder listing before the event, compared with the listing after it.
    const QStringList filesBefore
        = QDir(g_state.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    g_logLines.clear();
    // Catches any Qt message during the event; the previous handler is restored before the checks.
    const QtMessageHandler previous = qInstallMessageHandler(recordLogLine);
    RaisingObject target([subclass] {
        if (subclass)
            throw EAbortSubclass();
        throw EAbort();
    });
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&target, &event);
    qInstallMessageHandler(previous);
    g_reporter.BuiltInOptions().SaveLogFile = false;
    g_reporter.setUi(nullptr);
    g_reporter.setPrompts(nullptr);

    QCOMPARE(ui.shown.size(), 0);
    QCOMPARE(prompts.shown().size(), 0);
    QCOMPARE(g_logLines, QStringList());
    QCOMPARE(QDir(g_state.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
}

// activeControls reads the title of the active window and the focused widget; the password field's
// text must come back empty.
void tst_CrashApplication::activeControlsHidePasswords()
{
    QWidget window;
    window.setWindowTitle(u"Scan station"_s);
    auto *password = new QLineEdit(u"hunter22"_s, &window);
    password->setEchoMode(QLineEdit::Password);
    window.show();
    // The window is made active and the field focused, so activeControls has something to report.
    QApplication::setActiveWindow(&window);
    password->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QtCrashUi ui;
    const ActiveControls c = ui.activeControls();
    QCOMPARE(c.FormText, u"Scan station"_s);
    QCOMPARE(c.ControlClass, u"QLineEdit"_s);
    QCOMPARE(c.ControlText, QString());
    // The bytes must begin with the PNG file signature.
    QVERIFY(ui.screenshotPng(true).startsWith("\x89PNG"));
}

int main(int argc, char **argv)
{
    // Built before qExec runs any test, so every exception escaping an event handler during the
    // tests goes to g_reporter.
    CrashApplication app(argc, argv, g_reporter);
    tst_CrashApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CrashApplication.moc"
