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
