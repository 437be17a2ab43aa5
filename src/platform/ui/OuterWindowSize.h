#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <optional>

class QWidget;
class QWindow;

// Gives a top-level window an outer size, frame included, as the window
// manager draws it. Qt sizes the inside of a window; the frame is known only
// once the window manager has framed the mapped window, so the size is set
// at once as if there were no frame and set again when the frame is known.
// Owned by the window; it stops watching once a frame has been taken into
// account, so a size the user gives the window later is left alone. It never
// moves a window after its first placement.
class OuterWindowSize : public QObject {
    Q_OBJECT

public:
    // A window of exactly this outer size that cannot be resized.
    static void SetFixed(QWidget *window, QSize outer);
    // A resizable window of this outer size, no smaller than `minimum` (outer).
    static void SetResizable(QWidget *window, QSize outer, QSize minimum);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OuterWindowSize(QWidget *window, QSize outer, std::optional<QSize> minimum);
    // Sizes the inside for a frame of these margins.
    void applyMargins(const QMargins &margins);
    void centre();

    QWidget *m_window;
    QPointer<QWindow> m_handle; // the window system's window, once the window was shown
    QSize m_outer;
    std::optional<QSize> m_minimum; // none: fixed size
    std::optional<QMargins> m_applied;
};
