#pragma once

#include <QString>

// Text in single quotes with each quote inside doubled, as messages show
// file names and values.
inline QString QuotedStr(QString text)
{
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}
