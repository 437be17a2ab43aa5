#pragma once

#include <QtGlobal>

struct sqlite3;

// Keeps an embedded database's shared write-ahead log bounded while other
// connections read without pause. SQLite's passive automatic checkpoint
// writes the log back but starts it over only when no reader holds an older
// snapshot, which overlapping readers never allow: the log then grows with
// every commit. Installed as a connection's WAL hook, it runs that same
// passive checkpoint and, once the log passes RestartBytes, a RESTART
// checkpoint that waits briefly for the readers of older snapshots (new
// writers wait behind it meanwhile), so the next commit writes from the
// log's start and cuts the file back to SizeLimit.
//
// It owns its counters only; the restart runs on a short-lived connection of
// its own, so the station's busy time-out stays as it is. It never fails a
// commit: a restart that cannot finish is tried again once the log has grown
// by another quarter of RestartBytes.
class SqliteLogBound {
public:
    // What the log keeps once written back (journal_size_limit).
    static constexpr qint64 SizeLimit = 8 * 1024 * 1024;
    static constexpr qint64 RestartBytes = 4 * SizeLimit;
    // SQLite's own automatic checkpoint, which the hook keeps: a passive one
    // after each commit once the log holds this many frames. (The hook
    // replaces SQLite's, so PRAGMA wal_autocheckpoint reads 0.)
    static constexpr int AutoCheckpointFrames = 1000;
    // How long a restart waits for each lock in its way: another writer's,
    // or that of the readers of an older snapshot, which are short on a
    // site. A reader that holds on longer (a program stopped in the middle
    // of a read) costs one such wait.
    static constexpr int MaxWaitMilliseconds = 500;

    // Becomes the WAL hook of `handle`, whose pages are `pageSize` bytes.
    SqliteLogBound(sqlite3 *handle, int pageSize);
    // Hands the hook back; runs while the handle is still open.
    ~SqliteLogBound();

    SqliteLogBound(const SqliteLogBound &) = delete;
    SqliteLogBound &operator=(const SqliteLogBound &) = delete;

private:
    static int committed(void *bound, sqlite3 *handle, const char *database, int frames);
    void afterCommit(const char *database, int frames);
    // True when the log was written back whole and starts over.
    bool restart(const char *database) const;

    sqlite3 *m_handle;
    int m_restartFrames;
    int m_nextTry; // frames in the log at which a restart is tried
};
