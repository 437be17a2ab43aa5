/*
 * Turns a GUID into a 22-character key. The 32 hexadecimal digits are read as eleven groups, a
 * leading group of two digits and then ten groups of three, and each group is written as two
 * digits of the 64-character alphabet. A new key comes from the text of a fresh braced GUID, from
 * which every non-hexadecimal character is dropped first.
 */
#include "QxUniqueID.h"

#include <QUuid>

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other character; callers
// reject or skip a character on -1.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

std::optional<QString> UniqueKeyFromHexDigits(QStringView hexDigits)
{
    constexpr int digitCount = 32;
    if (hexDigits.size() != digitCount)
        return std::nullopt;

    // Groups counted from the right: ten of three digits and a leading one
    // of two. Each group's value is written as two base-64 digits.
    QString key;
    key.reserve(UniqueKeyLength);
    int groupStart = 0;
    int groupLength = 2;
    while (groupStart < digitCount) {
        int value = 0;
        for (int i = groupStart; i < groupStart + groupLength; ++i) {
            const int digit = hexValue(hexDigits[i]);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + digit;
        }
        // Three hex digits reach at most 4095 = 63*64+63, so two base-64 digits hold any group,
        // and the two-digit lead reaches only 255, so its first digit is at most 3. Example: the
        // group 0FF is 255, written as '3' then '|'.
        key += QLatin1Char(UniqueKeyAlphabet[value / 64]);
        key += QLatin1Char(UniqueKeyAlphabet[value % 64]);
        groupStart += groupLength;
        groupLength = 3;
    }
    return key;
}

QString UniqueKeyFromGuidText(QStringView guidText)
{
    QString digits;
    for (QChar c : guidText) {
        if (hexValue(c) >= 0)
            digits += c;
    }
    // Any count of hex digits other than 32 gives an empty key.
    return UniqueKeyFromHexDigits(digits).value_or(QString());
}

QString NewUniqueKey()
{
    return UniqueKeyFromGuidText(QUuid::createUuid().toString(QUuid::WithBraces));
}
