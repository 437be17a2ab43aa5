/*
 * Implements the reporter's GUI side and the application object that routes escaped exceptions to
 * the reporter. Each QtCrashUi method runs its work through onGuiThread, so widgets and screens
 * are touched only on the GUI thread, even when the reporter is called from another thread. notify
 * catches any exception thrown during event delivery and hands it to the reporter.
 * InstallCrashReporter wires in this UI and the prompts, and the destructor clears both, so the
 * reporter keeps no pointer into a destroyed application.
 */
#include "CrashApplication.h"

#include "platform/crash/CrashReport.h"
#include "platform/crash/FreezeWatchdog.h"
#include "platform/crash/TEurekaLogDialog.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Runs f on the GUI thread and waits for it.
template <typename F> auto onGuiThread(F f)
{
    // With no application object, or when already on the GUI thread, f runs directly. A blocking
    // queued call from the GUI thread to itself would deadlock.
    if (!qApp || QThread::currentThread() == qApp->thread())
        return f();
    // The result type must be default-constructible. Capturing it by reference works because the
    // blocking call returns only after the lambda has run on the GUI thread.
    decltype(f()) result {};
    QMetaObject::invokeMethod(
        qApp, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

// The text a control shows; never the content of a password box.
QString controlText(const QWidget *w)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->echoMode() == QLineEdit::Normal ? edit->text() : QString();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->currentText();
    // Multi-line text is cut to its first 200 characters.
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return plain->toPlainText().left(200);
    if (const auto *rich = qobject_cast<const QTextEdit *>(w))
        return rich->toPlainText().left(200);
    return w->accessibleName();
}

QByteArray png(const QPixmap &pixmap)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A null pixmap gives an empty byte array.
    if (!pixmap.isNull())
        pixmap.save(&buffer, "PNG");
    return bytes;
}

} // namespace

ICrashUi::Result QtCrashUi::showDialog(const DialogRequest &request)
{
    return onGuiThread([&] {
        const bool hasScreenshot = request.info
            && request.info->Options.SendOptions.contains(SendOption::sndSendScreenshot);
        // The dialog is parented to the active window, which may be null.
        TEurekaLogDialog dialog(request, hasScreenshot, QApplication::activeWindow());
        dialog.exec();
        return dialog.result();
    });
}

ActiveControls QtCrashUi::activeControls()
{
    return onGuiThread([] {
        ActiveControls c;
        if (const QWidget *window = QApplication::activeWindow()) {
            c.FormClass = QString::fromLatin1(window->metaObject()->className());
            c.FormText = window->windowTitle();
        }
        if (const QWidget *focus = QApplication::focusWidget()) {
            c.ControlClass = QString::fromLatin1(focus->metaObject()->className());
            c.ControlText = controlText(focus);
        }
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            c.DisplayMode = u"%1x%2, %3 bit, %4 Hz"_s.arg(screen->size().width())
                                .arg(screen->size().height())
                                .arg(screen->depth())
                                .arg(qRound(screen->refreshRate()));
        return c;
    });
}

QByteArray QtCrashUi::screenshotPng(bool activeWindowOnly)
{
    return onGuiThread([activeWindowOnly] {
        // The active window is used only when one exists and activeWindowOnly is set. Otherwise
        // the whole primary screen is grabbed, and with no screen the result is an empty array.
        if (QWidget *window = QApplication::activeWindow(); window && activeWindowOnly)
            return png(window->grab());
        if (QScreen *screen = QGuiApplication::primaryScreen())
            return png(screen->grabWindow(0));
        return QByteArray();
    });
}

CrashApplication::CrashApplication(int &argc, char **argv, CrashReporter &reporter)
    : QApplication(argc, argv)
    , m_reporter(reporter)
{
}

CrashApplication::~CrashApplication()
{
    m_reporter.setUi(nullptr);
    m_reporter.setPrompts(nullptr);
}

bool CrashApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        m_reporter.HandleCurrentException();
        // Returning false reports the event as unhandled, and the event loop keeps running.
        return false;
    }
}

void CrashApplication::InstallCrashReporter(IUserPrompts &prompts)
{
    m_reporter.setUi(&m_ui);
    m_reporter.setPrompts(&prompts);
    m_reporter.InstallFatalHandlers();
    const CrashOptions options = m_reporter.ConfiguredOptions();
    // The watchdog is created only when it is activated and the timeout is positive; on a freeze
    // it calls OfferRecords.
    if (options.FreezeActivate && options.FreezeTimeout > 0)
        m_watchdog = std::make_unique<FreezeWatchdog>(
            options.FreezeTimeout, [this] { m_reporter.OfferRecords(); });
    // A zero timer defers this call until the event loop is running.
    QTimer::singleShot(0, this, [this] { m_reporter.OfferKeptReports(); });
}
