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

// What a station does while its database cannot be reached.
struct OfflineSettings {
    // Keep the scans in the offline journal and replay them later; off for
    // sites whose policy is paper during outages.
    bool journal = true;
    // Scans older than this are not replayed without an officer.
    int maxAgeHours = 24;
};

// Offline/Journal (0 off, any other integer on; default on) and
// Offline/MaxAgeHours (default 24; less than 1 gives the default). A file
// that exists but cannot be read raises EIniFileException.
OfflineSettings ReadOfflineSettings(const QString &siteIniFolder);

} // namespace JailConfig
