/*
 * Answers the site INI search's file-system questions on Linux from the kernel's mount table and
 * sysfs, and adds two free helpers that classify the volume holding a path through any probe.
 * volumeKindOf branches on the probe's path style: Windows-style paths are classified by their
 * share prefix or drive letter, and Posix paths by the longest mount point that contains the
 * cleaned path. LocalFileSystemProbe rereads the mount table on each volumeKind and mountPoints
 * call, so its answers follow mounts made while the program runs. parseMountTable, kindOf and
 * isRemovableDevice are static and take all their inputs as arguments, so a table text or a
 * removable test can be supplied directly.
 */
#include "FileSystemProbe.h"

#include "platform/sysinfo/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

std::shared_ptr<const IFileSystemProbe> IFileSystemProbe::system()
{
    // Made on the first call and shared by every later caller; C++ initializes a function-local
    // static once, even when threads race.
    static const auto probe = std::make_shared<const LocalFileSystemProbe>();
    return probe;
}

QString mountPointHolding(const QString &path, const QStringList &mountPoints)
{
    // "/" holds every path; any other point holds only itself or paths that continue with a
    // separator, so "/mnt/data" does not hold "/mnt/database". Only a strictly longer point
    // replaces the best, so for "/home/a/f" with "/", "/home" and "/home/a" the result is
    // "/home/a".
    QString best;
    for (const QString &point : mountPoints) {
        const bool holds
            = point == QLatin1String("/") || path == point || path.startsWith(point + u'/');
        if (holds && point.size() > best.size())
            best = point;
    }
    return best;
}

IFileSystemProbe::VolumeKind volumeKindOf(const IFileSystemProbe &probe, const QString &path)
{
    using Kind = IFileSystemProbe::VolumeKind;
    if (probe.pathStyle() == IFileSystemProbe::PathStyle::Windows) {
        if (path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//")))
            return Kind::Network;
        // "d:\x" is classified by its root "D:\", upper-cased and ending in a backslash; a path
        // with neither a share prefix nor a drive letter, such as a relative one, is Other.
        if (path.size() >= 2 && path[0].isLetter() && path[1] == u':')
            return probe.volumeKind(path.left(2).toUpper() + u'\\');
        return Kind::Other;
    }
    // Cleaning first removes "." and ".." parts and doubled separators, so the prefix test sees
    // the real place of "/mnt/x/../y".
    const QString point = mountPointHolding(QDir::cleanPath(path), probe.mountPoints());
    return point.isEmpty() ? Kind::Other : probe.volumeKind(point);
}

LocalFileSystemProbe::LocalFileSystemProbe(QString programFilePath, QString mountTablePath)
    : m_programFilePath(
        programFilePath.isEmpty() ? SystemInfo::programFilePath() : std::move(programFilePath))
    , m_mountTablePath(std::move(mountTablePath))
{
}

QString LocalFileSystemProbe::currentDirectory() const
{
    return QDir::currentPath();
}

QString LocalFileSystemProbe::existingFile(const QString &path) const
{
    if (path.trimmed().isEmpty())
        return {};
    // Backslashes become slashes, a relative path is put under the current directory, and the
    // result is cleaned; when that exact path is a file, it is returned without listing any
    // directory.
    QString wanted = path;
    wanted.replace(u'\\', u'/');
    if (!wanted.startsWith(u'/'))
        wanted = currentDirectory() + u'/' + wanted;
    wanted = QDir::cleanPath(wanted);
    if (QFileInfo(wanted).isFile())
        return wanted;

    // Site folders are copied from Windows machines, so names are matched
    // without regard to letter case, one folder at a time.
    QString resolved = QStringLiteral("/");
    // Each name that does not exist as written is replaced by the first entry of its parent, in
    // name order, that equals it ignoring case: "/srv/Site/APP.INI" resolves to
    // "/srv/site/app.ini" on disk. When no entry matches, the search gives up with an empty
    // result.
    for (const QString &name : wanted.split(u'/', Qt::SkipEmptyParts)) {
        QString next = resolved.endsWith(u'/') ? resolved + name : resolved + u'/' + name;
        if (!QFileInfo::exists(next)) {
            const QStringList entries = QDir(resolved).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            const auto match = std::find_if(entries.cbegin(), entries.cend(),
                [&](const QString &e) { return e.compare(name, Qt::CaseInsensitive) == 0; });
            if (match == entries.cend())
                return {};
            next = resolved.endsWith(u'/') ? resolved + *match : resolved + u'/' + *match;
        }
        resolved = next;
    }
    // A directory found under the wanted name still gives an empty result.
    return QFileInfo(resolved).isFile() ? resolved : QString();
}

IFileSystemProbe::VolumeKind LocalFileSystemProbe::volumeKind(const QString &root) const
{
    // Cleaning lets "/mnt/data/" match the table's "/mnt/data"; a root missing from the table is
    // Other.
    const QString wanted = QDir::cleanPath(root);
    const QList<Mount> mounts = readMounts();
    // A later mount on the same point hides the earlier one.
    for (auto m = mounts.crbegin(); m != mounts.crend(); ++m) {
        if (m->mountPoint == wanted)
            return kindOf(*m, &LocalFileSystemProbe::isRemovableDevice);
    }
    return VolumeKind::Other;
}

QStringList LocalFileSystemProbe::mountPoints() const
{
    QStringList points;
    // A point mounted more than once appears once, at the place of its first mount.
    for (const Mount &m : readMounts()) {
        if (!points.contains(m.mountPoint))
            points.append(m.mountPoint);
    }
    return points;
}

QString LocalFileSystemProbe::universalName(const QString &path) const
{
    // Linux mounts network shares into the one tree, so a path never needs
    // rewriting to a share name.
    return path;
}

QList<LocalFileSystemProbe::Mount> LocalFileSystemProbe::readMounts() const
{
    // An unreadable table counts as no mounts, so volumeKind gives Other and mountPoints an empty
    // list instead of an error.
    QFile table(m_mountTablePath);
    if (!table.open(QIODevice::ReadOnly))
        return {};
    return parseMountTable(table.readAll());
}

namespace {

// The mount table writes blanks, tabs, newlines and backslashes in names as
// three-digit octal escapes.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three characters that read as an octal number below 256 is
        // decoded, e.g. "\040" to a blank; any other backslash is kept as it is. The decoded bytes
        // are then taken as UTF-8.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                out.append(static_cast<char>(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace

IFileSystemProbe::VolumeKind LocalFileSystemProbe::kindOf(
    const Mount &mount, const RemovableTest &isRemovable)
{
    using Kind = IFileSystemProbe::VolumeKind;
    static const QSet<QString> network = {
        QStringLiteral("nfs"),
        QStringLiteral("nfs4"),
        QStringLiteral("cifs"),
        QStringLiteral("smb3"),
        QStringLiteral("smbfs"),
        QStringLiteral("ncpfs"),
        QStringLiteral("afs"),
        QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),
        QStringLiteral("fuse.sshfs"),
        QStringLiteral("davfs"),
        QStringLiteral("fuse.glusterfs"),
    };
    static const QSet<QString> optical = { QStringLiteral("iso9660"), QStringLiteral("udf") };
    // Disk-backed file systems whose source is not a device node.
    static const QSet<QString> localWithoutDevice
        = { QStringLiteral("overlay"), QStringLiteral("zfs") };

    // Order matters: network types come first, whatever their source looks like; optical types are
    // Other even on a /dev node; a /dev source is Fixed unless the removable test says otherwise;
    // only then do overlay and zfs count as Fixed.
    if (network.contains(mount.type))
        return Kind::Network;
    if (optical.contains(mount.type))
        return Kind::Other;
    if (mount.device.startsWith(QLatin1String("/dev/")))
        return isRemovable(mount.device) ? Kind::Other : Kind::Fixed;
    if (localWithoutDevice.contains(mount.type))
        return Kind::Fixed;
    return Kind::Other; // proc, sysfs, tmpfs, cgroup and the like
}

QList<LocalFileSystemProbe::Mount> LocalFileSystemProbe::parseMountTable(const QByteArray &table)
{
    QList<Mount> mounts;
    for (const QByteArray &line : table.split('\n')) {
        // simplified collapses runs of blanks and tabs, so the fields split on single spaces:
        // source, mount point, type, with later fields ignored. Lines with fewer than three
        // fields, such as the empty last line, are skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        mounts.append({ unescapeMountField(fields[0]), unescapeMountField(fields[1]),
            QString::fromUtf8(fields[2]) });
    }
    return mounts;
}

bool LocalFileSystemProbe::isRemovableDevice(const QString &device)
{
    // Resolves links such as /dev/disk/by-uuid/... to the real node, e.g. /dev/sda1; a device that
    // does not exist counts as not removable.
    const QString node = QFileInfo(device).canonicalFilePath();
    if (node.isEmpty())
        return false;
    // The entry under /sys/class/block is a link into the device tree; resolving it lets path()
    // step from a partition up to its disk's directory.
    QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(node).fileName())
                      .canonicalFilePath();
    if (sys.isEmpty())
        return false;
    // A partition carries no flag of its own; its disk does.
    if (QFileInfo::exists(sys + QStringLiteral("/partition")))
        sys = QFileInfo(sys).path();
    QFile flag(sys + QStringLiteral("/removable"));
    return flag.open(QIODevice::ReadOnly) && flag.readAll().trimmed() == "1";
}
