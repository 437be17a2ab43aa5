/*
 * Reads the scan station's settings from JailConfig.Ini in the site INI folder, loading the file
 * afresh on each call and using a default for any missing value.
 */
#include "JailConfig.h"

#include "config/IniFile.h"

#include <QDir>

QString JailConfig::FileName()
{
    return QStringLiteral("JailConfig.Ini");
}

bool JailConfig::ReadScannerAlwaysOn(const QString &siteIniFolder)
{
    const IniFile ini = IniFile::load(QDir(siteIniFolder).filePath(FileName()));
    return ini.readBool(QStringLiteral("Scanner"), QStringLiteral("AlwaysOn"), true);
}

JailConfig::OfflineSettings JailConfig::ReadOfflineSettings(const QString &siteIniFolder)
{
    const IniFile ini = IniFile::load(QDir(siteIniFolder).filePath(FileName()));
    const QString section = QStringLiteral("Offline");
    OfflineSettings settings;
    settings.journal = ini.readBool(section, QStringLiteral("Journal"), settings.journal);
    // Values below 1 keep the default: MaxAgeHours=0 still gives 24.
    const int hours = ini.readInteger(section, QStringLiteral("MaxAgeHours"), settings.maxAgeHours);
    if (hours >= 1)
        settings.maxAgeHours = hours;
    return settings;
}
