/*
 * Answers each IFileSystemProbe query from public fields that a test fills in directly or through
 * setDrives, without touching the disk.
 */
#pragma once

#include "config/FileSystemProbe.h"

#include <QHash>

// A probe over a list of file paths, drive kinds and share names, in either
// path style. Paths compare without regard to letter case, as on Windows.
class FakeFileSystemProbe : public IFileSystemProbe {
public:
    explicit FakeFileSystemProbe(PathStyle style = PathStyle::Windows)
        : m_style(style)
    {
    }

    PathStyle m_style;
    QString m_program;
    QString m_currentDirectory;
    // Full paths in the probe's own separator style, because existingFile converts only the asked
    // path's separators before comparing.
    QStringList m_files;
    QHash<QString, VolumeKind> m_volumes; // "C:\" or a mount point
    QStringList m_mountPoints;
    QHash<QString, QString> m_shares; // "S:" -> "\\server\share"

    PathStyle pathStyle() const override { return m_style; }
    QString programFilePath() const override { return m_program; }
    QString currentDirectory() const override { return m_currentDirectory; }

    // Relative paths get m_currentDirectory in front, so with "C:\App" the Windows path
    // "cfg/a.ini" is looked up as "C:\App\cfg\a.ini". No dot or dot-dot is resolved, and the asked
    // spelling comes back, not the stored one.
    QString existingFile(const QString &path) const override
    {
        const QChar sep = m_style == PathStyle::Windows ? u'\\' : u'/';
        QString full = path;
        full.replace(sep == u'\\' ? u'/' : u'\\', sep);
        const bool absolute = m_style == PathStyle::Windows
            ? (full.size() >= 2 && full[1] == u':') || full.startsWith(sep)
            : full.startsWith(sep);
        if (!absolute)
            full = m_currentDirectory + sep + full;
        for (const QString &file : m_files) {
            if (file.compare(full, Qt::CaseInsensitive) == 0)
                return full;
        }
        return {};
    }

    VolumeKind volumeKind(const QString &root) const override
    {
        // A QHash lookup would be case-sensitive, hence the scan; the root must still match a key
        // including its trailing separator.
        for (auto it = m_volumes.cbegin(); it != m_volumes.cend(); ++it) {
            if (it.key().compare(root, Qt::CaseInsensitive) == 0)
                return it.value();
        }
        return VolumeKind::Other;
    }

    QStringList mountPoints() const override { return m_mountPoints; }

    QString universalName(const QString &path) const override
    {
        // Keys are two upper-case characters such as "S:", so "s:\data" with share
        // "\\server\share" gives "\\server\share\data"; an unmatched path comes back unchanged.
        const QString share = m_shares.value(path.left(2).toUpper());
        return share.isEmpty() ? path : share + path.mid(2);
    }

    // "C=F D=O S=N": fixed, other and network drives.
    void setDrives(const QString &drives)
    {
        for (const QString &drive : drives.split(u' ', Qt::SkipEmptyParts)) {
            // Each token needs at least three characters; a kind letter other than F or N counts
            // as Other.
            const QChar kind = drive.at(2);
            m_volumes.insert(drive.left(1) + QStringLiteral(":\\"),
                kind == u'F'       ? VolumeKind::Fixed
                    : kind == u'N' ? VolumeKind::Network
                                   : VolumeKind::Other);
        }
    }
};
