#pragma once

#include <QString>

#include <initializer_list>

// Text made of the given UTF-16 code units, lone surrogates included.
inline QString units(std::initializer_list<char16_t> codeUnits)
{
    QString text;
    for (const char16_t unit : codeUnits)
        text += QChar(unit);
    return text;
}

// Every kind of character JSON escaping and UTF-8 encoding tell apart, lone
// surrogates included.
inline QString trickyText()
{
    QString text = QStringLiteral("Cell \"7\" \\ back/slash \u00e9\u20ac\U0001F600 \u2028\u2029");
    for (char16_t unit = 0; unit <= 0x20; ++unit)
        text += QChar(unit);
    return text + units({ 0x7f, 0xd800, u'x', 0xdc00, 0xdfff, 0xdbff });
}
