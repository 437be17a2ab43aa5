#include "BookNoEdit.h"

#include <QKeyEvent>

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

void BookNoEdit::keyPressEvent(QKeyEvent *event)
{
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

audit::ScanSource BookNoEdit::Source(quint64 enterTimestamp) const
{
    if (m_pasted)
        return audit::ScanSource::Pasted;
    if (m_keyTimes.isEmpty())
        return audit::ScanSource::Unknown;
    QList<quint64> times = m_keyTimes;
    if (enterTimestamp != 0)
        times << enterTimestamp;
    // Events made without a windowing system carry no time: nothing to tell by.
    bool burst = !m_editedByHand && m_keyTimes.size() >= MinScanLength && !times.contains(0);
    for (qsizetype i = 1; burst && i < times.size(); ++i)
        burst = times.at(i) >= times.at(i - 1) && times.at(i) - times.at(i - 1) <= MaxScanGapMs;
    return burst ? audit::ScanSource::Scanned : audit::ScanSource::Typed;
}
