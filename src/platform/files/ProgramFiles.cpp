/*
 * Builds candidate paths by joining a file name to each folder of an ordered list, and returns the
 * first one that is an existing regular file. installed() supplies the usual list: the running
 * program's folder, then the package data folder.
 */
#include "ProgramFiles.h"

#include "platform/sysinfo/SystemInfo.h"

#include <QDir>
#include <QFileInfo>

ProgramFiles::ProgramFiles(QStringList folders)
    : m_folders(std::move(folders))
{
}

ProgramFiles ProgramFiles::installed()
{
    return ProgramFiles(
        { QFileInfo(SystemInfo::programFilePath()).absolutePath(), installedDataFolder() });
}

QString ProgramFiles::installedDataFolder()
{
    return QStringLiteral(MOVELOG_DATA_DIR);
}

QString ProgramFiles::find(const QString &fileName) const
{
    for (const QString &path : candidates(fileName)) {
        // A folder or anything else at that path is skipped, so the search moves on to the next
        // folder.
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QStringList ProgramFiles::candidates(const QString &fileName) const
{
    QStringList paths;
    for (const QString &folder : m_folders)
        paths << QDir(folder).filePath(fileName);
    return paths;
}
