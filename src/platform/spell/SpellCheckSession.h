#pragma once

#include <QStringList>
#include <QTextCursor>

class HunspellDictionary;
class QTextDocument;

// One pass of the spell checker over a document, word by word from the
// start: each misspelt word can be replaced, ignored or learnt.
class SpellCheckSession {
public:
    SpellCheckSession(QTextDocument *document, HunspellDictionary &dictionary);

    // Moves to the next misspelt word; false at the end of the text.
    bool Next();
    QString Word() const { return m_cursor.selectedText(); }
    // The current word, selected.
    const QTextCursor &Cursor() const { return m_cursor; }
    QStringList Suggestions() const;

    void Replace(const QString &with);
    // Learns the word; the next ones like it pass.
    void Learn();

private:
    QTextDocument *m_document;
    HunspellDictionary &m_dictionary;
    QTextCursor m_cursor;
    int m_position = 0;
};
