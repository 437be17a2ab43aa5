#pragma once

#include <QString>

// The little INI handling the site tool needs for the files it writes
// itself: read one value, change one value in place (comments, order and
// other keys stay as they are). Section and key names ignore letter case.
namespace SiteIni {

QString value(const QString &filePath, const QString &section, const QString &key);

// Throws Exception naming the file when it cannot be read or written.
void setValue(
    const QString &filePath, const QString &section, const QString &key, const QString &value);

} // namespace SiteIni
