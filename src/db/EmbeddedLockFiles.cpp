#include "EmbeddedLockFiles.h"

#include "platform/sql/EDatabaseError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isSafe(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
        || c == '_';
}

// Keeps file names well under the usual 255-byte limit.
constexpr int maxEscapedLength = 180;

} // namespace

EmbeddedLockFiles::EmbeddedLockFiles(QString folder)
    : m_folder(std::move(folder))
{
}

EmbeddedLockFiles::~EmbeddedLockFiles()
{
    const QStringList names = m_held.keys();
    for (const QString &name : names)
        release(name);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

QString EmbeddedLockFiles::fileNameFor(const QString &lockName)
{
    // Case is kept as given; RecordLock hands over upper-cased names.
    QByteArray escaped;
    for (const char c : lockName.toUtf8()) {
        if (isSafe(c)) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += QByteArray(1, c).toHex().toUpper();
        }
    }
    if (escaped.size() > maxEscapedLength) {
        const QByteArray digest
            = QCryptographicHash::hash(lockName.toUtf8(), QCryptographicHash::Sha256).toHex();
        escaped = escaped.left(maxEscapedLength - 65) + '~' + digest;
    }
    return QString::fromLatin1(escaped) + QStringLiteral(".lock");
}

QString EmbeddedLockFiles::pathFor(const QString &lockName) const
{
    return QDir(m_folder).filePath(fileNameFor(lockName));
}

bool EmbeddedLockFiles::tryAcquire(const QString &lockName)
{
    if (m_held.contains(lockName))
        return false;
    const int folder = openFolder();

    // Owner only: anyone who can open a lock file can flock it and block
    // the record. Stations run under the site's one account.
    const QByteArray file = QFile::encodeName(fileNameFor(lockName));
    for (;;) {
        const int fd
            = ::openat(folder, file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            throw EDatabaseError(QStringLiteral("Cannot open the lock file '%1': %2")
                                     .arg(pathFor(lockName), systemError(errno)));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return false;
            throw EDatabaseError(QStringLiteral("Cannot lock the lock file '%1': %2")
                                     .arg(pathFor(lockName), systemError(error)));
        }
        // A releasing holder unlinks the file while still holding it; if we
        // locked such an orphan, the name now belongs to a newer file.
        struct stat opened { };
        struct stat named { };
        if (::fstat(fd, &opened) == 0
            && ::fstatat(folder, file.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
            // A file left by an older release may still be readable by all;
            // a dead holder's row must not be read as ours. A new file is
            // left alone: each change costs the disk journal work.
            const bool left = opened.st_size != 0 || (opened.st_mode & 0077) != 0;
            if (left && (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0)) {
                const int error = errno;
                ::close(fd);
                throw EDatabaseError(QStringLiteral("Cannot reset the lock file '%1': %2")
                                         .arg(pathFor(lockName), systemError(error)));
            }
            m_held.insert(lockName, HeldLock { fd, file, 0 });
            return true;
        }
        ::close(fd);
    }
}

int EmbeddedLockFiles::openFolder()
{
    // Kept open: each lock is then one openat, with no path to walk. A
    // folder removed meanwhile is made and opened again.
    if (m_folderFd >= 0) {
        struct stat folder { };
        if (::fstat(m_folderFd, &folder) == 0 && folder.st_nlink > 0)
            return m_folderFd;
        ::close(m_folderFd);
        m_folderFd = -1;
    }
    const QFileInfo folder(m_folder);
    if (!QDir().mkpath(folder.absolutePath()))
        throw EDatabaseError(
            QStringLiteral("Cannot create the lock folder '%1'.").arg(folder.absolutePath()));
    const QByteArray path = QFile::encodeName(m_folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        throw EDatabaseError(QStringLiteral("Cannot create the lock folder '%1': %2")
                                 .arg(m_folder, systemError(errno)));
    }
    m_folderFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0) {
        throw EDatabaseError(QStringLiteral("Cannot open the lock folder '%1': %2")
                                 .arg(m_folder, systemError(errno)));
    }
    return m_folderFd;
}

void EmbeddedLockFiles::writeHolder(const QString &lockName, const QByteArray &content)
{
    const auto it = m_held.find(lockName);
    if (it == m_held.end())
        throw EDatabaseError(QStringLiteral("The lock '%1' is not held here.").arg(lockName));
    HeldLock &held = it.value();
    // Written over, then cut to length when the row before was longer: no
    // truncation to zero first.
    if (::pwrite(held.fd, content.constData(), content.size(), 0) != content.size()
        || (held.size > content.size() && ::ftruncate(held.fd, content.size()) != 0)) {
        throw EDatabaseError(QStringLiteral("Cannot write the lock file '%1': %2")
                                 .arg(pathFor(lockName), systemError(errno)));
    }
    held.size = content.size();
}

std::optional<QByteArray> EmbeddedLockFiles::readHolder(const QString &lockName) const
{
    QFile file(pathFor(lockName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void EmbeddedLockFiles::release(const QString &lockName)
{
    const auto it = m_held.find(lockName);
    if (it == m_held.end())
        return;
    // Unlink before unlocking, so a waiter never takes a file that is about
    // to vanish; the inode check in tryAcquire covers the other order.
    ::unlinkat(m_folderFd, it.value().file.constData(), 0);
    ::close(it.value().fd);
    m_held.erase(it);
}
