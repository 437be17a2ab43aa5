#include "BookNoEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace {

bool isUndoOrRedo(const QKeyEvent *event)
{
    return event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
}

} // namespace

BookNoEdit::BookNoEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &BookNoEdit::edited);
    // Cleared after a submission (or set by the program): nothing is known.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty()) {
            m_keyTimes.clear();
            m_editedByHand = false;
            m_pasted = false;
        }
    });
}

void BookNoEdit::Empty()
{
    // Unlike clear(), setting the text drops the undo history.
    setText(QString());
}

bool BookNoEdit::event(QEvent *event)
{
    // Taken here, the undo keys reach neither the box nor the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride
        && isUndoOrRedo(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

QMenu *BookNoEdit::CreateContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    // Found by their texts, translated as the standard menu translates them.
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(QLineEdit::tr("&Undo"))
            || action->text().startsWith(QLineEdit::tr("&Redo"))) {
            menu->removeAction(action);
            delete action;
        }
    }
    return menu;
}

void BookNoEdit::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(CreateContextMenu());
    menu->exec(event->globalPos());
}

void BookNoEdit::keyPressEvent(QKeyEvent *event)
{
    if (isUndoOrRedo(event))
        return; // the box has no undo
    m_key = event;
    QLineEdit::keyPressEvent(event);
    m_key = nullptr;
}

void BookNoEdit::inputMethodEvent(QInputMethodEvent *event)
{
    m_composing = true;
    QLineEdit::inputMethodEvent(event);
    m_composing = false;
}

void BookNoEdit::edited(const QString &text)
{
    if (text.isEmpty())
        return; // the textChanged handler starts afresh
    if (m_composing) {
        m_editedByHand = true;
    } else if (!m_key || m_key->matches(QKeySequence::Paste)) {
        // Not a key of its own: the context menu, the middle button, a drop.
        m_pasted = true;
    } else if (!m_key->text().isEmpty() && m_key->text().at(0).isPrint()) {
        m_keyTimes << m_key->timestamp();
    } else {
        m_editedByHand = true; // Backspace, Delete, cutting
    }
}

ScanSource BookNoEdit::Source(quint64 enterTimestamp) const
{
    if (m_pasted)
        return ScanSource::Pasted;
    if (m_keyTimes.isEmpty())
        return ScanSource::Unknown;
    QList<quint64> times = m_keyTimes;
    if (enterTimestamp != 0)
        times << enterTimestamp;
    // Events made without a windowing system carry no time: nothing to tell by.
    bool burst = !m_editedByHand && m_keyTimes.size() >= MinScanLength && !times.contains(0);
    for (qsizetype i = 1; burst && i < times.size(); ++i)
        burst = times.at(i) >= times.at(i - 1) && times.at(i) - times.at(i - 1) <= MaxScanGapMs;
    return burst ? ScanSource::Scanned : ScanSource::Typed;
}
