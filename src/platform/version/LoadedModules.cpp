#include "LoadedModules.h"

#include "VersionInfo.h"
#include "platform/sysinfo/SystemInfo.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <dlfcn.h>
#include <link.h>

namespace {

int collectModule(dl_phdr_info *info, size_t, void *data)
{
    auto *paths = static_cast<QStringList *>(data);
    // The program itself is reported without a name.
    paths->append(paths->isEmpty() && (!info->dlpi_name || !*info->dlpi_name)
            ? SystemInfo::programFilePath()
            : QString::fromLocal8Bit(info->dlpi_name));
    return 0;
}

} // namespace

QString sharedLibraryVersion(const QString &fileName)
{
    static const QRegularExpression versioned(QStringLiteral("\\.so\\.(\\d+(?:\\.\\d+)*)$"));
    const QRegularExpressionMatch match = versioned.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString moduleVersion(const QString &path)
{
    const TVersionInfo info(path);
    if (info.Valid()) {
        const QString version = info.FileVersion();
        return version == TVersionInfo::ValueNotAvailable() ? QString() : version;
    }
    // The real file behind the soname link carries the full version.
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString version = sharedLibraryVersion(QFileInfo(real).fileName());
    return version.isEmpty() ? sharedLibraryVersion(QFileInfo(path).fileName()) : version;
}

QList<LoadedModule> loadedModules()
{
    QStringList paths;
    dl_iterate_phdr(&collectModule, &paths);
    QList<LoadedModule> modules;
    for (const QString &reported : std::as_const(paths)) {
        if (reported.isEmpty())
            continue;
        const QFileInfo file(reported);
        // The kernel's vDSO has a name but no file.
        const QString path = file.exists() ? file.absoluteFilePath() : reported;
        modules.append({ file.fileName(), file.exists() ? moduleVersion(path) : QString(), path });
    }
    return modules;
}

QString moduleFileContaining(const void *address)
{
    Dl_info info {};
    if (dladdr(address, &info) && info.dli_fname && info.dli_fname[0] == '/')
        return QString::fromLocal8Bit(info.dli_fname);
    // The program itself is known by the name it was started with.
    return SystemInfo::programFilePath();
}
