/*
 * Makes a site's folders and files with the permissions its SiteSharing calls for, and reads the
 * sharing back off an existing folder. Each sharing maps to one file mode and one folder mode.
 * Group sharing also sets the set-group-ID bit on folders, so files made inside take the folder's
 * group. Failures to create a path or set its mode throw with the path and the system's error
 * text.
 */
#include "SiteFiles.h"

#include "platform/Exception.h"
#include "platform/sql/EDatabaseError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

namespace {

    [[noreturn]] void failPath(const QString &path, const char *what, int error)
    {
        // Builds a message such as "path: cannot be created (reason)", with the reason from
        // strerror of the saved error number.
        throw EDatabaseError(QStringLiteral("%1: %2 (%3)")
                                 .arg(QDir::toNativeSeparators(path), QLatin1String(what),
                                     QString::fromLocal8Bit(std::strerror(error))));
    }

    mode_t siteFileMode(SiteSharing sharing)
    {
        return sharing == SiteSharing::Group ? 0660 : 0600;
    }

    mode_t siteFolderMode(SiteSharing sharing)
    {
        // 02770 adds the set-group-ID bit to rwx for owner and group.
        return sharing == SiteSharing::Group ? 02770 : 0700;
    }

    std::optional<gid_t> groupId(const QString &name)
    {
        const QByteArray encoded = name.toLocal8Bit();
        if (const struct group *found = ::getgrnam(encoded.constData()))
            return found->gr_gid;
        return std::nullopt;
    }

} // namespace

SiteSharing siteSharingOf(const QString &folder)
{
    struct stat info { };
    // A folder that cannot be read is taken as private.
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return SiteSharing::Private;
    return (info.st_mode & S_IWGRP) ? SiteSharing::Group : SiteSharing::Private;
}

SiteGroup siteGroupNamed(const QString &name)
{
    if (!groupId(name))
        throw Exception(QStringLiteral("There is no group named '%1'").arg(name));
    return { name };
}

void makeSiteFolder(const QString &path, SiteSharing sharing, const std::optional<SiteGroup> &group)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return;
    const QString parent = QFileInfo(clean).path();
    // Parents are made first; at the root the parent equals the path itself, which ends the
    // recursion.
    if (parent != clean)
        makeSiteFolder(parent, sharing, group);
    const QByteArray encoded = QFile::encodeName(clean);
    if (::mkdir(encoded.constData(), siteFolderMode(sharing)) != 0) {
        if (errno == EEXIST && QFileInfo(clean).isDir())
            return; // made by someone else meanwhile: theirs to keep
        failPath(clean, "cannot be created", errno);
    }
    if (group) {
        const std::optional<gid_t> id = groupId(group->name);
        // An owner of uid_t(-1) leaves the owner unchanged and sets only the group; a group that
        // has disappeared is reported as ENOENT.
        if (!id || ::chown(encoded.constData(), uid_t(-1), *id) != 0)
            failPath(clean, "cannot be given to the site's group", id ? errno : ENOENT);
    }
    // mkdir leaves out the set-group-ID bit and honours the umask: set the
    // mode itself.
    if (::chmod(encoded.constData(), siteFolderMode(sharing)) != 0)
        failPath(clean, "cannot be given the site's permissions", errno);
}

void createSiteFile(const QString &path, SiteSharing sharing)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL makes creation and the existence check one step, so an existing file is never
    // truncated or re-moded.
    const int fd = ::open(
        encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, siteFileMode(sharing));
    if (fd < 0) {
        if (errno == EEXIST)
            return;
        failPath(path, "cannot be created", errno);
    }
    // The umask may have cleared bits from the open mode, so the mode is set again on the
    // descriptor.
    const bool moded = ::fchmod(fd, siteFileMode(sharing)) == 0;
    // errno is saved before close can overwrite it.
    const int error = errno;
    ::close(fd);
    if (!moded)
        failPath(path, "cannot be given the site's permissions", error);
}

void makeSiteProgram(const QString &path, SiteSharing sharing)
{
    const mode_t mode = siteFileMode(sharing);
    // The read bits shifted right by two become execute bits: 0600 gives 0700, and 0660 gives
    // 0770.
    if (::chmod(QFile::encodeName(path).constData(), mode | (mode & 0444) >> 2) != 0)
        throw Exception(
            QStringLiteral("Cannot make %1 runnable: %2")
                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
}

SiteUmask::SiteUmask(SiteSharing sharing)
    : m_previous(::umask(sharing == SiteSharing::Group ? 007 : 077))
{
}

SiteUmask::~SiteUmask()
{
    ::umask(m_previous);
}

} // namespace server
