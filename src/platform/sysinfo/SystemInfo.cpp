#include "SystemInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace SystemInfo {

QString userName()
{
    if (const passwd *entry = getpwuid(geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString computerName()
{
    return QSysInfo::machineHostName();
}

QString programFilePath()
{
    // Works before a QCoreApplication exists, unlike applicationFilePath().
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString programFileName()
{
    return QFileInfo(programFilePath()).fileName();
}

} // namespace SystemInfo
