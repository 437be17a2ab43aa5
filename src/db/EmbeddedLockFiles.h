#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// Record locks of the embedded backend: one file per lock name in the site's
// tempdb folder, held with flock on its own open file description. The kernel
// drops the lock when the holder dies, and a second open of the same name is
// refused even inside the same process, as a second CREATE TABLE of one
// global temporary table is on SQL Server. The holder row is the file's
// content.
class EmbeddedLockFiles {
public:
    explicit EmbeddedLockFiles(QString folder);
    ~EmbeddedLockFiles();

    EmbeddedLockFiles(const EmbeddedLockFiles &) = delete;
    EmbeddedLockFiles &operator=(const EmbeddedLockFiles &) = delete;

    // Takes the lock of that name. False when another holder has it; throws
    // EDatabaseError when the folder or file cannot be used at all.
    bool tryAcquire(const QString &lockName);

    // Replaces the holder row of a lock this object holds.
    void writeHolder(const QString &lockName, const QByteArray &content);

    // The holder row as it stands now, or nothing when no file exists.
    std::optional<QByteArray> readHolder(const QString &lockName) const;

    // Releases a lock this object holds; unknown names are ignored.
    void release(const QString &lockName);

    // The file that stands for a lock name: everything outside a small safe
    // set is escaped, so no name can leave the folder or alias another.
    QString pathFor(const QString &lockName) const;
    static QString fileNameFor(const QString &lockName);

private:
    // The lock folder's descriptor; the folder is made owner-only when
    // this makes it.
    int openFolder();

    struct HeldLock {
        int fd; // holds the flock
        QByteArray file; // name inside the folder
        qsizetype size; // of the holder row written
    };

    QString m_folder;
    int m_folderFd = -1;
    QHash<QString, HeldLock> m_held; // by lock name
};
