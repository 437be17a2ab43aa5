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
    // A process keeps its program file: read once (every record lock names it).
    static const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return path;
}

QString programFileName()
{
    static const QString name = QFileInfo(programFilePath()).fileName();
    return name;
}

} // namespace SystemInfo
