/*
 * Builds a top-most dialog of fixed size whose height comes from the text's width in the window
 * font, then shows it for a set time by blocking the calling thread. The constructor lays out the
 * label. ShowTimedMessage owns the window on its stack and closes it when the wait is over.
 */
#include "access/TimedMessage.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>

TTimedMessageWindow::TTimedMessageWindow(const QString &caption, const QString &text)
    : QDialog(nullptr,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmTimedMessage"));
    setWindowTitle(caption);
    constexpr int Width = 450;
    resize(Width, 185);

    const QFontMetrics metrics = fontMetrics();
    const int h = metrics.height();
    const int textWidth = metrics.horizontalAdvance(text);
    // The line count is an integer division. With a line height of 16 and a text 1000 wide, 1000 /
    // 450 is 2, plus 3 gives 5 lines, so the block is 80 high. Any text 450 wide or less gets 48.
    FTextBlockHeight = textWidth > Width ? (textWidth / Width + 3) * h : 3 * h;
    // Replaces the resize above. For an 80-high block with lines of 16: 4 * 16 + 80 + 22 gives
    // 166.
    setFixedSize(Width, 4 * h + FTextBlockHeight + 22);

    FLabel = new QLabel(text, this);
    FLabel->setObjectName(QStringLiteral("lblText"));
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setWordWrap(true);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FLabel->setGeometry(10, 10, Width - 20, FTextBlockHeight);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void ShowTimedMessage(const QString &caption, const QString &text, int seconds)
{
    TTimedMessageWindow window(caption, text);
    window.show();
    window.repaint();
    // Lets the window system put the painted window on screen once.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Negative seconds are clamped to zero, so the unsigned cast cannot wrap into a very long
    // wait.
    QThread::sleep(static_cast<unsigned long>(std::max(seconds, 0)));
    window.close();
}
