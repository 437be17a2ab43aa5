/*
 * Sizes a top-level window by its outer size in two passes. The constructor sizes the inside as if
 * there were no frame and centres the outer rectangle. The object then filters the widget's events
 * and its native window's events, and once the window is exposed it applies the frame margins. The
 * first non-zero margins end it: it removes both filters and deletes itself.
 */
#include "OuterWindowSize.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

OuterWindowSize::OuterWindowSize(QWidget *window, QSize outer, std::optional<QSize> minimum)
    : QObject(window)
    , m_window(window)
    , m_outer(outer)
    , m_minimum(minimum)
{
    setObjectName(QStringLiteral("outerWindowSize"));
    // m_applied is still unset, so this first call always sizes the window.
    applyMargins(QMargins());
    centre();
    window->installEventFilter(this);
}

void OuterWindowSize::SetFixed(QWidget *window, QSize outer)
{
    new OuterWindowSize(window, outer, std::nullopt);
}

void OuterWindowSize::SetResizable(QWidget *window, QSize outer, QSize minimum)
{
    new OuterWindowSize(window, outer, minimum);
}

bool OuterWindowSize::eventFilter(QObject *watched, QEvent *event)
{
    QWindow *handle = m_window->windowHandle();
    // Watched from the first show, when the native window may first exist, and again if it is
    // replaced.
    if (watched == m_window && event->type() == QEvent::Show && handle && handle != m_handle) {
        m_handle = handle;
        m_handle->installEventFilter(this);
    }
    const bool mayKnowFrame = (watched == m_handle && event->type() == QEvent::Expose)
        || (watched == m_window
            && (event->type() == QEvent::Move || event->type() == QEvent::Resize));
    // Only a window on screen has its frame: asked earlier, the platform
    // may answer with a guess.
    if (mayKnowFrame && handle && handle == m_handle && handle->isExposed()) {
        const QMargins margins = handle->frameMargins();
        applyMargins(margins);
        if (!margins.isNull()) {
            m_handle->removeEventFilter(this);
            m_window->removeEventFilter(this);
            deleteLater();
        }
    }
    return QObject::eventFilter(watched, event);
}

void OuterWindowSize::applyMargins(const QMargins &margins)
{
    if (m_applied == margins)
        return;
    m_applied = margins;
    // For example, margins of left 1, top 30, right 1 and bottom 1 give an extra 2x31, so an outer
    // 800x600 leaves an inside of 798x569.
    const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (m_minimum) {
        m_window->setMinimumSize(*m_minimum - extra);
        m_window->resize(m_outer - extra);
    } else {
        m_window->setFixedSize(m_outer - extra);
    }
}

void OuterWindowSize::centre()
{
    // A move places the frame's top left corner, so the outer size centres.
    if (const QScreen *screen = m_window->screen()) {
        QRect frame(QPoint(), m_outer);
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
}
