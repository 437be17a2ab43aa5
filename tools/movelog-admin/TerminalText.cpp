/*
 * Turns text into a form that prints safely on a terminal, and back again. escaped replaces
 * backslashes and control characters with backslash escapes, and escapedLines does the same line
 * by line while keeping line feeds. unescaped reverses escaped, so a value as shown can be typed
 * back on the command line.
 */
#include "TerminalText.h"

#include <QStringList>

namespace TerminalText {

namespace {

    bool isControl(char16_t unit)
    {
        // Covers the C0 controls, DEL (0x7f) and the C1 controls (0x80 to 0x9f). All of them fit
        // in the two hex digits of \xHH.
        return unit < 0x20 || (unit >= 0x7f && unit <= 0x9f);
    }

    int hexValue(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    }

} // namespace

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (isControl(u)) {
            // Padded to two hex digits, so code unit 0x1b prints as \x1b.
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString escapedLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = escaped(line);
    return lines.join(u'\n');
}

QString unescaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash as the last character has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        if (next == u'\\') {
            out += u'\\';
        } else if (next == u't') {
            out += u'\t';
        } else if (next == u'n') {
            out += u'\n';
        } else if (next == u'r') {
            out += u'\r';
        } else if (next == u'x' && i + 3 < text.size() && hexValue(text.at(i + 2)) >= 0
            && hexValue(text.at(i + 3)) >= 0) {
            // Two hex digits give one code unit. i moves past them here and past the x below, so
            // \x41 gives A.
            out += QChar(char16_t(hexValue(text.at(i + 2)) * 16 + hexValue(text.at(i + 3))));
            i += 2;
        } else {
            // An unknown escape keeps its backslash, and the next character is read again on its
            // own, so \q stays \q.
            out += c;
            continue;
        }
        ++i;
    }
    return out;
}

} // namespace TerminalText
