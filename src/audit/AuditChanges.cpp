/*
 * Parses a changes text: an object whose members each hold a string or null, or a two-element
 * array of such values for a before and after pair. A Reader walks the text forward and skips
 * blanks before each token. readChanges drives it member by member and hands each finished member
 * to a callback, and the list overload collects them. Any other shape, such as numbers, true or
 * false, nested objects, a trailing comma or text after the closing brace, makes the whole read
 * fail.
 */
#include "AuditChanges.h"

namespace audit {

namespace {

    // A forward reader over the text; every step says whether it matched.
    class Reader {
    public:
        explicit Reader(QStringView text)
            : m_text(text)
        {
        }

        // Trailing blanks are skipped first, so "{} " followed by a line feed still counts as
        // ending.
        bool atEnd()
        {
            skipSpace();
            return m_at == m_text.size();
        }

        bool take(char16_t expected)
        {
            skipSpace();
            if (m_at == m_text.size() || m_text.at(m_at).unicode() != expected)
                return false;
            ++m_at;
            return true;
        }

        // Only a prefix is matched: in "nullx" it takes "null", and the next step then fails on
        // the "x".
        bool takeWord(QStringView word)
        {
            skipSpace();
            if (!m_text.mid(m_at).startsWith(word))
                return false;
            m_at += word.size();
            return true;
        }

        // A string, or a null when `nullable`; nothing when neither stands here.
        std::optional<std::optional<QString>> value(bool nullable)
        {
            if (nullable && takeWord(u"null"))
                return std::optional<QString>();
            std::optional<QString> text = string();
            if (!text)
                return std::nullopt;
            return text;
        }

        std::optional<QString> string()
        {
            if (!take(u'"'))
                return std::nullopt;
            QString out;
            // `plain` marks where the current run of unescaped text starts. Each run is copied in
            // one piece at an escape or at the closing quote: for "a\nb", "a" is copied, a line
            // feed is added, and "b" is copied at the quote.
            qsizetype plain = m_at;
            while (m_at < m_text.size()) {
                const char16_t unit = m_text.at(m_at).unicode();
                if (unit == u'"') {
                    out += m_text.mid(plain, m_at - plain);
                    ++m_at;
                    return out;
                }
                // A raw control character ends the read as a failure.
                if (unit < 0x20)
                    return std::nullopt; // the writers escape every control character
                if (unit != u'\\') {
                    ++m_at;
                    continue;
                }
                out += m_text.mid(plain, m_at - plain);
                if (++m_at == m_text.size())
                    return std::nullopt;
                const char16_t escaped = m_text.at(m_at++).unicode();
                switch (escaped) {
                case u'"':
                case u'\\':
                case u'/':
                    out += QChar(escaped);
                    break;
                case u'b':
                    out += u'\b';
                    break;
                case u'f':
                    out += u'\f';
                    break;
                case u'n':
                    out += u'\n';
                    break;
                case u'r':
                    out += u'\r';
                    break;
                case u't':
                    out += u'\t';
                    break;
                case u'u': {
                    // One code unit, a lone surrogate included: the writer
                    // escapes those it cannot write as UTF-8.
                    if (m_text.size() - m_at < 4)
                        return std::nullopt;
                    bool ok = false;
                    const uint code = m_text.mid(m_at, 4).toUInt(&ok, 16);
                    if (!ok)
                        return std::nullopt;
                    for (qsizetype i = m_at; i < m_at + 4; ++i) {
                        if (!isHexDigit(m_text.at(i).unicode()))
                            return std::nullopt; // toUInt would also take a sign or blanks
                    }
                    out += QChar(char16_t(code));
                    m_at += 4;
                    break;
                }
                default:
                    return std::nullopt;
                }
                plain = m_at;
            }
            // Reaching the end of the text with no closing quote is a failure.
            return std::nullopt;
        }

    private:
        static bool isHexDigit(char16_t unit)
        {
            return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f')
                || (unit >= u'A' && unit <= u'F');
        }

        void skipSpace()
        {
            while (m_at < m_text.size()) {
                const char16_t unit = m_text.at(m_at).unicode();
                if (unit != u' ' && unit != u'\t' && unit != u'\n' && unit != u'\r')
                    return;
                ++m_at;
            }
        }

        QStringView m_text;
        qsizetype m_at = 0;
    };

} // namespace

// Any failure gives nullopt, and the members already read are dropped.
std::optional<QList<ChangesMember>> readChanges(QStringView text)
{
    QList<ChangesMember> members;
    if (!readChanges(text, [&](ChangesMember &&member) { members << std::move(member); }))
        return std::nullopt;
    return members;
}

// Members handed to `take` before a later failure have already been delivered when false is
// returned.
bool readChanges(QStringView text, const std::function<void(ChangesMember &&)> &take)
{
    Reader reader(text);
    if (!reader.take(u'{'))
        return false;
    // "{}" succeeds without calling `take`.
    if (!reader.take(u'}')) {
        do {
            ChangesMember member;
            std::optional<QString> name = reader.string();
            if (!name || !reader.take(u':'))
                return false;
            member.name = std::move(*name);
            // An array marks the member as a pair and sets both before and after; a single value
            // sets only after.
            if (reader.take(u'[')) {
                member.pair = true;
                const auto before = reader.value(true);
                if (!before || !reader.take(u','))
                    return false;
                const auto after = reader.value(true);
                if (!after || !reader.take(u']'))
                    return false;
                member.before = *before;
                member.after = *after;
            } else {
                const auto value = reader.value(true);
                if (!value)
                    return false;
                member.after = *value;
            }
            take(std::move(member));
        } while (reader.take(u','));
        if (!reader.take(u'}'))
            return false;
    }
    // Only blanks may follow the closing brace.
    return reader.atEnd();
}

} // namespace audit
