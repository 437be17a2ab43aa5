#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

// Key events as the windowing system delivers them, stamped with the time
// (ms) the key came, so input told apart by its timing can be tested.

// A press of `key` at `time` and its release.
inline void SendTimedKey(QWidget *target, int key, const QString &text, quint64 time,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    for (const QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
        QKeyEvent event(type, key, modifiers, text);
        event.setTimestamp(time);
        QApplication::sendEvent(target, &event);
    }
}

// `text` (capitals, digits, '-') one character every `gap` ms from `start`;
// the time of the last.
inline quint64 SendTimedText(QWidget *target, const QString &text, quint64 start, quint64 gap)
{
    quint64 time = start;
    for (const QChar c : text) {
        SendTimedKey(target,
            c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : int(c.unicode()), QString(c),
            time);
        time += gap;
    }
    return time - gap;
}
