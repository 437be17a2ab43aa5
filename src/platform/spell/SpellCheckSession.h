#pragma once

#include <QStringList>
#include <QTextCursor>

class HunspellDictionary;
class QTextDocument;

// Which words a check passes over without asking the dictionary.
struct SpellOptions {
    bool ignoreWordsWithDigits = true; // booking and cell numbers such as "12B"
    bool ignoreAllCapitals = false; // names and locations written in capitals

    friend bool operator==(const SpellOptions &, const SpellOptions &) = default;
};

// One pass of the spell checker over a document, word by word from the
// start: each misspelt word can be replaced, ignored or learnt.
class SpellCheckSession {
public:
    SpellCheckSession(
        QTextDocument *document, HunspellDictionary &dictionary, SpellOptions options = {});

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
    SpellOptions m_options;
    QTextCursor m_cursor;
    int m_position = 0;
};
