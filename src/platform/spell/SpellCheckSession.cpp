/*
 * Walks a QTextDocument word by word from m_position. Each Next call matches a regular expression
 * over the whole plain text and skips words the options exclude or the dictionary knows. The
 * current misspelling is kept as a selection in m_cursor. Replace edits through that cursor and
 * moves m_position past the new text, so the search resumes after it.
 */
#include "SpellCheckSession.h"

#include "HunspellDictionary.h"

#include <QRegularExpression>
#include <QTextDocument>

namespace {

bool allCapitals(const QString &word)
{
    // A word counts only if it has at least one cased letter, all upper: "NYPD" passes, while
    // "Smith" and letterless text do not.
    return word == word.toUpper() && word != word.toLower();
}

} // namespace

SpellCheckSession::SpellCheckSession(
    QTextDocument *document, HunspellDictionary &dictionary, SpellOptions options)
    : m_document(document)
    , m_dictionary(dictionary)
    , m_options(options)
    , m_cursor(document)
{
}

bool SpellCheckSession::Next()
{
    // Letters with inner apostrophes. Joined to digits (booking and cell
    // numbers), a word is either not a word at all or only its letters count.
    static const QRegularExpression word(
        QStringLiteral("(?<![\\w'])[\\p{L}\\p{M}]+(?:'[\\p{L}\\p{M}]+)*(?![\\w])"));
    static const QRegularExpression letters(QStringLiteral(
        "(?<![\\p{L}\\p{M}'])[\\p{L}\\p{M}]+(?:'[\\p{L}\\p{M}]+)*(?![\\p{L}\\p{M}])"));
    const QString text = m_document->toPlainText();
    // With ignoreWordsWithDigits, "12B" yields no match because its letter follows a digit;
    // without it, the letters pattern checks just "B".
    QRegularExpressionMatchIterator it
        = (m_options.ignoreWordsWithDigits ? word : letters).globalMatch(text, m_position);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (m_options.ignoreAllCapitals && allCapitals(match.captured()))
            continue;
        if (m_dictionary.Spelled(match.captured()))
            continue;
        m_cursor = QTextCursor(m_document);
        m_cursor.setPosition(int(match.capturedStart()));
        m_cursor.setPosition(int(match.capturedEnd()), QTextCursor::KeepAnchor);
        m_position = int(match.capturedEnd());
        return true;
    }
    // At the end the cursor has no selection, so Suggestions, Replace and Learn do nothing, and
    // later Next calls start at the end and return false.
    m_cursor = QTextCursor(m_document);
    m_position = int(text.size());
    return false;
}

QStringList SpellCheckSession::Suggestions() const
{
    return m_cursor.hasSelection() ? m_dictionary.Suggestions(Word()) : QStringList();
}

void SpellCheckSession::Replace(const QString &with)
{
    if (!m_cursor.hasSelection())
        return;
    m_cursor.insertText(with);
    // After insertText the cursor sits at the end of the inserted text with no selection.
    m_position = m_cursor.position();
}

void SpellCheckSession::Learn()
{
    if (m_cursor.hasSelection())
        m_dictionary.Learn(Word());
}
