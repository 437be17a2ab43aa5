#pragma once

#include "platform/ScanSource.h"

#include <QLineEdit>

class QMenu;

// The station's booking-number box, which also tells how the number in it
// arrived: pasted (the clipboard's shortcut, the context menu, the middle
// button, a drop), scanned (a scanner sends its characters as a burst,
// far faster than anyone types), or typed. The timing is the input events'
// own timestamps, stamped by the windowing system as the keys came, so a
// station busy with a submission does not make typing look like a burst.
// Undo is off in the box, and emptying it keeps nothing of the number before.
class BookNoEdit : public QLineEdit {
    Q_OBJECT

public:
    // A scanner's characters, and the Enter after them, come at most this far apart.
    static constexpr quint64 MaxScanGapMs = 50;
    // Fewer characters than this are never taken for a scan.
    static constexpr int MinScanLength = 4;

    explicit BookNoEdit(QWidget *parent = nullptr);

    // Empties the box for the next number. Keeps nothing of the numbers
    // before: a station scans thousands a day, and an undo must never bring
    // back an earlier inmate's number.
    void Empty();
    // The box's context menu: the standard one without Undo and Redo.
    QMenu *CreateContextMenu();

    // How the text now in the box arrived, given the timestamp of the Enter
    // that submits it (0 when it was submitted otherwise, with the mouse).
    ScanSource Source(quint64 enterTimestamp) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    void edited(const QString &text);

    // The key event being handled, while the box handles it.
    const QKeyEvent *m_key = nullptr;
    bool m_composing = false;
    QList<quint64> m_keyTimes; // of the characters keyed, in order
    bool m_editedByHand = false; // a character removed or moved with the keys
    bool m_pasted = false;
};
