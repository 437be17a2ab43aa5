#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class SqlConnection;

// The holder row of a record lock: who locked which row, where and when.
struct LockHolderRow {
    QString DatabaseName;
    QString TableName;
    QString UniqueKey;
    QString ComputerName;
    QString UserName;
    QString ProgramName;
    QDateTime TimeLocked;
};

// Where a connection's record locks live. On SQL Server a lock is a global
// temporary table in tempdb; on the embedded backend a lock file in the
// site's tempdb folder; on PostgreSQL a session-level advisory lock with
// the holder's row in RecordLockHolders. Either way it lasts until dropped or until the
// session that made it ends, and a second create of one name fails.
class RecordLockTables {
public:
    virtual ~RecordLockTables() = default;

    // The lock store of this connection's session, made on first use.
    static RecordLockTables &of(SqlConnection &connection);

    // Every failure throws; a lock held elsewhere is one of them.
    virtual void create(const QString &lockTableName) = 0;
    virtual void insertHolder(const QString &lockTableName, const LockHolderRow &row) = 0;
    // The holder row, or nothing when the lock is gone or has no row yet.
    virtual std::optional<LockHolderRow> readHolder(const QString &lockTableName) = 0;
    virtual void drop(const QString &lockTableName) = 0;
    // The session is about to close; never fails.
    virtual void sessionClosing() noexcept { }
};

// The T-SQL a SQL Server lock sends, one text per step, in one place so
// that the check of every T-SQL text can parse them. `lockTableName` is
// RecordLock::lockTableNameFor's global temporary table in tempdb.
namespace SqlServerLockSql {
QString create(const QString &lockTableName);
QString insertHolder(const QString &lockTableName);
QString readHolder(const QString &lockTableName);
QString drop(const QString &lockTableName);
} // namespace SqlServerLockSql
