#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The few file-system facts the site INI search needs. The search itself is
// one algorithm over this probe, so drive-letter paths can be checked with a
// fake while the program runs on the real one.
class IFileSystemProbe {
public:
    enum class PathStyle {
        Windows, // drive letters and "\\server\share", separator "\"
        Posix, // one tree of mount points, separator "/"
    };
    enum class VolumeKind { Fixed, Network, Other };

    virtual ~IFileSystemProbe() = default;

    virtual PathStyle pathStyle() const = 0;
    virtual QString programFilePath() const = 0;
    virtual QString currentDirectory() const = 0;

    // The path under which the file can be opened, the letter case of every
    // name ignored; empty when there is no such file. Relative paths are
    // taken from the current directory.
    virtual QString existingFile(const QString &path) const = 0;

    // Kind of a drive root ("D:\") or a mount point.
    virtual VolumeKind volumeKind(const QString &root) const = 0;

    // Mount points in mount-table order (Posix style only).
    virtual QStringList mountPoints() const = 0;

    // The share name of a path on a mapped network drive (Windows style only).
    virtual QString universalName(const QString &path) const = 0;

    // The probe of the machine the program runs on.
    static std::shared_ptr<const IFileSystemProbe> system();
};

// The mount point of the file system holding an absolute Posix path: the
// longest one that contains it; empty when none does.
QString mountPointHolding(const QString &path, const QStringList &mountPoints);

// Kind of the volume that holds an absolute path: its drive, a share path
// ("\\server\share\...") being a network one, or on Linux the mount
// point holding it.
IFileSystemProbe::VolumeKind volumeKindOf(const IFileSystemProbe &probe, const QString &path);

// The real probe on Linux: the program from /proc/self/exe, volumes from
// the mount table.
class LocalFileSystemProbe : public IFileSystemProbe {
public:
    struct Mount {
        QString device;
        QString mountPoint;
        QString type;
    };
    using RemovableTest = std::function<bool(const QString &device)>;

    explicit LocalFileSystemProbe(
        QString programFilePath = {}, QString mountTablePath = QStringLiteral("/proc/self/mounts"));

    PathStyle pathStyle() const override { return PathStyle::Posix; }
    QString programFilePath() const override { return m_programFilePath; }
    QString currentDirectory() const override;
    QString existingFile(const QString &path) const override;
    VolumeKind volumeKind(const QString &root) const override;
    QStringList mountPoints() const override;
    QString universalName(const QString &path) const override;

    // Entries of a mount table in /proc/self/mounts format, in order.
    static QList<Mount> parseMountTable(const QByteArray &table);
    static VolumeKind kindOf(const Mount &mount, const RemovableTest &isRemovable);
    static bool isRemovableDevice(const QString &device);

private:
    QList<Mount> readMounts() const;

    QString m_programFilePath;
    QString m_mountTablePath;
};
