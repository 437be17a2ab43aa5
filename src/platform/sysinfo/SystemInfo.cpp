#include "SystemInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace SystemInfo {

QString userName()
{
    // The account of a running process stays: looked up once (every record
    // lock names it, and the lookup reads the account database).
    static const QString name = [] {
        if (const passwd *entry = getpwuid(geteuid()))
            return QString::fromLocal8Bit(entry->pw_name);
        return qEnvironmentVariable("USER");
    }();
    return name;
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
