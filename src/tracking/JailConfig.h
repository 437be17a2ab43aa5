#pragma once

#include <QString>

// The scan station's own settings file, "JailConfig.Ini" in the folder of
// the site INI file.
namespace JailConfig {

QString FileName();

// Scanner/AlwaysOn: 0 false, any other integer true; true when the file or
// the value is missing or the value is not an integer. A file that exists
// but cannot be read raises EIniFileException.
bool ReadScannerAlwaysOn(const QString &siteIniFolder);

} // namespace JailConfig
