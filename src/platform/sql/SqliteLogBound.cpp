#include "platform/sql/SqliteLogBound.h"

#include <QDeadlineTimer>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Each frame carries a header before its page.
constexpr int FrameHeaderBytes = 24;

// Waits for one lock a millisecond at a time, at most MaxWaitMilliseconds:
// the readers in the way finish within a few. The time spent writing the
// log back between the waits does not count.
int waitForLock(void *timer, int tries)
{
    auto &deadline = *static_cast<QDeadlineTimer *>(timer);
    if (tries == 0)
        deadline.setRemainingTime(SqliteLogBound::MaxWaitMilliseconds);
    if (deadline.hasExpired())
        return 0;
    sqlite3_sleep(1);
    return 1;
}

} // namespace

SqliteLogBound::SqliteLogBound(sqlite3 *handle, int pageSize)
    : m_handle(handle)
    , m_restartFrames(int(RestartBytes / (std::max(pageSize, 512) + FrameHeaderBytes)))
    , m_nextTry(m_restartFrames)
{
    sqlite3_wal_hook(m_handle, &SqliteLogBound::committed, this);
}

SqliteLogBound::~SqliteLogBound()
{
    sqlite3_wal_hook(m_handle, nullptr, nullptr);
}

int SqliteLogBound::committed(void *bound, sqlite3 *, const char *database, int frames)
{
    static_cast<SqliteLogBound *>(bound)->afterCommit(database, frames);
    // The commit stands whatever the checkpoint did.
    return SQLITE_OK;
}

void SqliteLogBound::afterCommit(const char *database, int frames)
{
    if (frames < m_restartFrames)
        m_nextTry = m_restartFrames; // another connection started the log over
    if (frames >= m_nextTry) {
        if (restart(database)) {
            m_nextTry = m_restartFrames;
            return;
        }
        m_nextTry = frames + m_restartFrames / 4;
    }
    if (frames >= AutoCheckpointFrames)
        sqlite3_wal_checkpoint_v2(m_handle, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

bool SqliteLogBound::restart(const char *database) const
{
    const char *file = sqlite3_db_filename(m_handle, database);
    if (!file || !*file)
        return false;
    sqlite3 *checkpointer = nullptr;
    int result = sqlite3_open_v2(file, &checkpointer, SQLITE_OPEN_READWRITE, nullptr);
    QDeadlineTimer deadline;
    int frames = -1;
    if (result == SQLITE_OK) {
        sqlite3_busy_handler(checkpointer, &waitForLock, &deadline);
        // A connection finds the log at its first read; before it, a
        // checkpoint has nothing to do and says it did it.
        result = sqlite3_exec(checkpointer, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    }
    if (result == SQLITE_OK)
        result = sqlite3_wal_checkpoint_v2(
            checkpointer, "main", SQLITE_CHECKPOINT_RESTART, &frames, nullptr);
    sqlite3_close(checkpointer);
    return result == SQLITE_OK && frames >= 0;
}
