#include "CompactJson.h"

#include <charconv>
#include <cstring>

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// \uXXXX in lower case, as Qt writes the control characters it has no
// short escape for and the surrogates that are not part of a pair.
char *unicodeEscape(char *out, char16_t unit)
{
    *out++ = '\\';
    *out++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4)
        *out++ = hexDigits[(unit >> shift) & 0xf];
    return out;
}

char shortEscape(char16_t unit)
{
    switch (unit) {
    case u'"':
        return '"';
    case u'\\':
        return '\\';
    case u'\b':
        return 'b';
    case u'\f':
        return 'f';
    case u'\n':
        return 'n';
    case u'\r':
        return 'r';
    case u'\t':
        return 't';
    default:
        return 0;
    }
}

// Beyond ASCII, and the printable characters but the quote and backslash.
bool needsNoEscape(char16_t unit)
{
    return unit >= 0x20 && unit != u'"' && unit != u'\\';
}

// A character below 0x80 as Qt writes it in a string: itself, or escaped.
char *writeAscii(char *out, char16_t unit)
{
    if (needsNoEscape(unit)) {
        *out++ = char(unit); // DEL and '/' too
    } else if (const char escape = shortEscape(unit)) {
        *out++ = '\\';
        *out++ = escape;
    } else {
        out = unicodeEscape(out, unit);
    }
    return out;
}

} // namespace

CompactJson &CompactJson::beginObject()
{
    open('{');
    return *this;
}

CompactJson &CompactJson::endObject()
{
    close('}');
    return *this;
}

CompactJson &CompactJson::beginArray()
{
    open('[');
    return *this;
}

CompactJson &CompactJson::endArray()
{
    close(']');
    return *this;
}

CompactJson &CompactJson::key(QStringView name)
{
    separate();
    quoted(name);
    m_text.append(':');
    m_afterMember = false;
    return *this;
}

CompactJson &CompactJson::string(QStringView text)
{
    separate();
    quoted(text);
    m_afterMember = true;
    return *this;
}

CompactJson &CompactJson::utf8String(QByteArrayView text)
{
    separate();
    // Only ASCII is escaped: every other byte is already the UTF-8 that
    // string() would write for its character.
    const qsizetype start = m_text.size();
    m_text.resize(start + 6 * text.size() + 2);
    char *out = m_text.data() + start;
    *out++ = '"';
    const char *at = text.data();
    const char *const end = at + text.size();
    while (at != end) {
        // A run of bytes that stand as they are, copied at once.
        const char *const run = at;
        while (at != end && needsNoEscape(static_cast<unsigned char>(*at)))
            ++at;
        std::memcpy(out, run, at - run);
        out += at - run;
        if (at != end)
            out = writeAscii(out, static_cast<unsigned char>(*at++));
    }
    *out++ = '"';
    m_text.truncate(out - m_text.constData());
    m_afterMember = true;
    return *this;
}

void CompactJson::clear()
{
    m_text.resize(0);
    m_afterMember = false;
}

CompactJson &CompactJson::null()
{
    separate();
    m_text.append("null");
    m_afterMember = true;
    return *this;
}

CompactJson &CompactJson::integer(qint64 value)
{
    separate();
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
    m_text.append(digits, written.ptr - digits);
    m_afterMember = true;
    return *this;
}

void CompactJson::separate()
{
    if (m_afterMember)
        m_text.append(',');
}

void CompactJson::open(char bracket)
{
    separate();
    m_text.append(bracket);
    m_afterMember = false;
}

void CompactJson::close(char bracket)
{
    m_text.append(bracket);
    m_afterMember = true;
}

void CompactJson::quoted(QStringView text)
{
    // No code unit takes more than six bytes (\uXXXX); a pair takes four.
    const qsizetype start = m_text.size();
    m_text.resize(start + 6 * text.size() + 2);
    char *out = m_text.data() + start;
    *out++ = '"';
    const char16_t *unit = text.utf16();
    const char16_t *const end = unit + text.size();
    while (unit != end) {
        const char16_t u = *unit++;
        if (u < 0x80) {
            out = writeAscii(out, u);
        } else if (u < 0x800) {
            *out++ = char(0xc0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *out++ = char(0xe0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && unit != end && QChar::isLowSurrogate(*unit)) {
            const char32_t point = QChar::surrogateToUcs4(u, *unit++);
            *out++ = char(0xf0 | (point >> 18));
            *out++ = char(0x80 | ((point >> 12) & 0x3f));
            *out++ = char(0x80 | ((point >> 6) & 0x3f));
            *out++ = char(0x80 | (point & 0x3f));
        } else {
            out = unicodeEscape(out, u); // not UTF-16: no UTF-8 for it
        }
    }
    *out++ = '"';
    m_text.truncate(out - m_text.constData());
}
