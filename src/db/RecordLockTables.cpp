/*
 * Keeps the record locks of one database connection in whichever store its dialect offers: global
 * temporary tables on SQL Server, advisory locks plus rows of RecordLockHolders on PostgreSQL, and
 * lock files for the embedded backend. RecordLockTables::of finds or attaches a LockSession child
 * of the connection. That child builds the store on first use and discards it when the connection
 * disconnects, calling sessionClosing first. Every store takes the same calls per lock name:
 * create takes the lock or throws, insertHolder records who holds it, readHolder reports that row
 * to others, and drop releases it.
 */
#include "RecordLockTables.h"

#include "db/EmbeddedLockFiles.h"
#include "platform/json/CompactJson.h"
#include "platform/sql/ConnectionString.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace SqlServerLockSql {

// The table name is spliced into the text because names cannot be bound parameters; the UniqueKey
// width of 22 matches UniqueKeyLength.
QString create(const QString &lockTableName)
{
    return QStringLiteral("CREATE TABLE ") + lockTableName + QStringLiteral("(")
        + QStringLiteral("  DatabaseName VARCHAR(%1),").arg(30)
        + QStringLiteral("  TableName    VARCHAR(%1),").arg(100)
        + QStringLiteral("  UniqueKey    VARCHAR(%1),").arg(22)
        + QStringLiteral("  ComputerName VARCHAR(%1),").arg(30)
        + QStringLiteral("  UserName     VARCHAR(%1),").arg(30)
        + QStringLiteral("  ProgramName  VARCHAR(%1),").arg(30)
        + QStringLiteral("  TimeLocked   DateTime") + QStringLiteral(")");
}

QString insertHolder(const QString &lockTableName)
{
    // Bound values: the names come from the workstation and the key from data.
    return QStringLiteral("INSERT INTO ") + lockTableName
        + QStringLiteral("  (DatabaseName, TableName, UniqueKey, ComputerName, ")
        + QStringLiteral("UserName, ProgramName, TimeLocked) ") + QStringLiteral("VALUES ")
        + QStringLiteral("  (?, ?, ?, ?, ?, ?, ?)");
}

QString readHolder(const QString &lockTableName)
{
    // Reads every row; readHolder takes the fields of the first one only.
    return QStringLiteral("SELECT * FROM ") + lockTableName;
}

QString drop(const QString &lockTableName)
{
    return QStringLiteral("DROP TABLE ") + lockTableName;
}

} // namespace SqlServerLockSql

namespace {

class SqlServerLockTables final : public RecordLockTables {
public:
    explicit SqlServerLockTables(SqlConnection &connection)
        : m_connection(connection)
    {
    }

    void create(const QString &lockTableName) override
    {
        // A second CREATE of the same name fails inside ExecSQL, which is how a lock held
        // elsewhere shows on this backend. HoldSession runs only once the table exists, and drop
        // pairs it with ReleaseSession.
        m_connection.ExecSQL(SqlServerLockSql::create(lockTableName));
        m_connection.HoldSession();
    }

    void insertHolder(const QString &lockTableName, const LockHolderRow &row) override
    {
        m_connection.ExecSQL(SqlServerLockSql::insertHolder(lockTableName),
            { row.DatabaseName, row.TableName, row.UniqueKey, row.ComputerName, row.UserName,
                row.ProgramName, row.TimeLocked });
    }

    std::optional<LockHolderRow> readHolder(const QString &lockTableName) override
    {
        std::unique_ptr<SqlQuery> query(m_connection.CreateDataSet());
        query->SetReadOnly(true);
        query->SetSQL(SqlServerLockSql::readHolder(lockTableName));
        query->Open();
        // An empty table means the lock exists but its holder has not inserted its row yet.
        if (query->IsEmpty())
            return std::nullopt;
        return LockHolderRow { query->FieldByName(QStringLiteral("DatabaseName")).AsString(),
            query->FieldByName(QStringLiteral("TableName")).AsString(),
            query->FieldByName(QStringLiteral("UniqueKey")).AsString(),
            query->FieldByName(QStringLiteral("ComputerName")).AsString(),
            query->FieldByName(QStringLiteral("UserName")).AsString(),
            query->FieldByName(QStringLiteral("ProgramName")).AsString(),
            query->FieldByName(QStringLiteral("TimeLocked")).AsDateTime() };
    }

    void drop(const QString &lockTableName) override
    {
        m_connection.ExecSQL(SqlServerLockSql::drop(lockTableName));
        m_connection.ReleaseSession();
    }

private:
    SqlConnection &m_connection;
};

// Lock files of one embedded session; released together when the session ends.
class EmbeddedLockTables final : public RecordLockTables {
public:
    explicit EmbeddedLockTables(const QString &folder)
        : m_files(folder)
    {
    }

    void create(const QString &lockTableName) override
    {
        // A false from tryAcquire means another session owns the file; it is raised as an
        // EDatabaseError with the same text the PostgreSQL store uses.
        if (!m_files.tryAcquire(lockTableName))
            throw EDatabaseError(
                QStringLiteral("The lock %1 is held by another session.").arg(lockTableName));
    }

    void insertHolder(const QString &lockTableName, const LockHolderRow &row) override
    {
        // The holder is stored as one compact JSON object with its keys in alphabetical order.
        // TimeLocked is written as ISO text with milliseconds, the form readHolder parses back.
        CompactJson holder;
        holder.beginObject()
            .key(u"ComputerName")
            .string(row.ComputerName)
            .key(u"DatabaseName")
            .string(row.DatabaseName)
            .key(u"ProgramName")
            .string(row.ProgramName)
            .key(u"TableName")
            .string(row.TableName)
            .key(u"TimeLocked")
            .string(row.TimeLocked.toString(Qt::ISODateWithMs))
            .key(u"UniqueKey")
            .string(row.UniqueKey)
            .key(u"UserName")
            .string(row.UserName)
            .endObject();
        m_files.writeHolder(lockTableName, holder.text());
    }

    std::optional<LockHolderRow> readHolder(const QString &lockTableName) override
    {
        const std::optional<QByteArray> content = m_files.readHolder(lockTableName);
        // No content means the lock file is gone, so nobody holds the lock.
        if (!content)
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(*content);
        if (!document.isObject())
            return std::nullopt; // the holder has not written its row yet
        const QJsonObject holder = document.object();
        // A missing or non-string key reads as an empty string, so a partial object still yields a
        // row.
        const auto text
            = [&holder](const char *key) { return holder.value(QLatin1String(key)).toString(); };
        return LockHolderRow { text("DatabaseName"), text("TableName"), text("UniqueKey"),
            text("ComputerName"), text("UserName"), text("ProgramName"),
            QDateTime::fromString(text("TimeLocked"), Qt::ISODateWithMs) };
    }

    void drop(const QString &lockTableName) override { m_files.release(lockTableName); }

private:
    EmbeddedLockFiles m_files;
};

// PostgreSQL: a session-level advisory lock on a 64-bit hash of the lock
// name, which the server releases when the session ends, and the holder's
// row in RecordLockHolders of the same database. A row left by a dead
// session is replaced by the next session that gets the lock, and cleared
// by the next session that locks anything or closes.
class PostgreSqlLockTables final : public RecordLockTables {
public:
    explicit PostgreSqlLockTables(SqlConnection &connection)
        : m_connection(connection)
    {
    }

    void create(const QString &lockTableName) override
    {
        // Dead holders are cleared once per server session. m_cleared keeps the session id the
        // clearing was done for, so after a reconnect gives a new id, the next create clears
        // again.
        if (!m_cleared || *m_cleared != m_connection.SessionId()) {
            clearDeadHolders();
            m_cleared = m_connection.SessionId();
        }
        // The lock key is the 64-bit hash of the name with seed 0, the same expression that drop
        // and clearDeadHolders use. The try form returns false at once instead of waiting.
        SqlRows granted = m_connection.runStatement(
            QStringLiteral("SELECT pg_try_advisory_lock(hashtextextended(?, 0))"),
            { lockTableName });
        // A missing row and a false result both mean the lock was refused.
        if (!granted.next() || !granted.value(0).toBool())
            throw EDatabaseError(
                QStringLiteral("The lock %1 is held by another session.").arg(lockTableName));
        m_connection.HoldSession();
        // A leftover row of the same name is deleted only after the lock is granted. At that point
        // it can only belong to a dead session, since a live holder would still hold the lock.
        m_connection.ExecSQL(
            QStringLiteral("DELETE FROM RecordLockHolders WHERE LockName = ?"), { lockTableName });
    }

    void insertHolder(const QString &lockTableName, const LockHolderRow &row) override
    {
        m_connection.ExecSQL(
            QStringLiteral("INSERT INTO RecordLockHolders (LockName, DatabaseName, TableName, "
                           "UniqueKey, ComputerName, UserName, ProgramName, TimeLocked) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            { lockTableName, row.DatabaseName, row.TableName, row.UniqueKey, row.ComputerName,
                row.UserName, row.ProgramName, row.TimeLocked });
    }

    std::optional<LockHolderRow> readHolder(const QString &lockTableName) override
    {
        std::unique_ptr<SqlQuery> query(m_connection.CreateDataSet());
        query->SetReadOnly(true);
        query->SetSQL(QStringLiteral("SELECT DatabaseName, TableName, UniqueKey, ComputerName, "
                                     "UserName, ProgramName, TimeLocked FROM RecordLockHolders "
                                     "WHERE LockName = :LockName"));
        query->ParamByName(QStringLiteral("LockName")).SetValue(lockTableName);
        query->Open();
        if (query->IsEmpty())
            return std::nullopt; // the holder has not written its row yet
        return LockHolderRow { query->FieldByName(QStringLiteral("DatabaseName")).AsString(),
            query->FieldByName(QStringLiteral("TableName")).AsString(),
            query->FieldByName(QStringLiteral("UniqueKey")).AsString(),
            query->FieldByName(QStringLiteral("ComputerName")).AsString(),
            query->FieldByName(QStringLiteral("UserName")).AsString(),
            query->FieldByName(QStringLiteral("ProgramName")).AsString(),
            query->FieldByName(QStringLiteral("TimeLocked")).AsDateTime() };
    }

    void drop(const QString &lockTableName) override
    {
        // The row goes before the lock. Unlocking first would let another session take the lock
        // and insert its row, which this DELETE would then remove.
        m_connection.ExecSQL(
            QStringLiteral("DELETE FROM RecordLockHolders WHERE LockName = ?"), { lockTableName });
        m_connection.runStatement(
            QStringLiteral("SELECT pg_advisory_unlock(hashtextextended(?, 0))"), { lockTableName });
        m_connection.ReleaseSession();
    }

    void sessionClosing() noexcept override
    {
        // sessionClosing is noexcept, so every exception has to stop here.
        try {
            clearDeadHolders();
        } catch (...) {
            // The next session clears them.
        }
    }

private:
    // The rows whose lock no session holds: their holders died.
    void clearDeadHolders()
    {
        // An advisory lock on one 64-bit key shows in pg_locks with objsubid 1, its high 32 bits
        // in classid and its low 32 bits in objid. The key is rebuilt that way and matched to each
        // row's hashed name within the current database, so only rows that no session holds are
        // deleted.
        m_connection.ExecSQL(QStringLiteral(
            "DELETE FROM RecordLockHolders h WHERE NOT EXISTS (SELECT 1 FROM pg_locks l "
            "WHERE l.locktype = 'advisory' AND l.objsubid = 1 AND l.database = (SELECT oid FROM "
            "pg_database WHERE datname = current_database()) AND "
            "((l.classid::bigint << 32) | l.objid::bigint) = hashtextextended(h.LockName, 0))"));
    }

    SqlConnection &m_connection;
    // Server session id for which dead holders were last cleared; empty until the first create.
    std::optional<quint64> m_cleared;
};

// Ties a lock store to its connection's life and session.
class LockSession final : public QObject {
public:
    static constexpr QLatin1String name { "RecordLockSession" };

    // Parented to the connection so that Qt deletes it along with the connection, and named so
    // that of can find it.
    explicit LockSession(SqlConnection &connection)
        : QObject(&connection)
        , m_connection(connection)
    {
        setObjectName(name);
        // The end of the session drops its locks, as the server does.
        connect(&connection, &SqlConnection::disconnecting, this, [this] {
            if (m_tables)
                m_tables->sessionClosing();
            // Dropping the store after a disconnect makes the next tables call build a fresh one
            // for the new session, with its own cleared marker.
            m_tables.reset();
        });
    }

    RecordLockTables &tables()
    {
        // Built lazily, so the dialect is read when the first lock is wanted rather than when the
        // session object is attached.
        if (!m_tables)
            m_tables = makeTables();
        return *m_tables;
    }

private:
    std::unique_ptr<RecordLockTables> makeTables()
    {
        switch (m_connection.Dialect()) {
        case SqlDialect::SqlServer:
            return std::make_unique<SqlServerLockTables>(m_connection);
        case SqlDialect::PostgreSql:
            return std::make_unique<PostgreSqlLockTables>(m_connection);
        case SqlDialect::Sqlite:
            // Sqlite, and any dialect value outside these cases, falls through to the lock files.
            break;
        }
        // The lock files live in a tempdb folder under the Data Source folder of the connection
        // string.
        const QString dataFolder = ConnectionString::parse(m_connection.ConnectString())
                                       .value(QStringLiteral("Data Source"));
        return std::make_unique<EmbeddedLockTables>(
            QDir(dataFolder).filePath(QStringLiteral("tempdb")));
    }

    SqlConnection &m_connection;
    std::unique_ptr<RecordLockTables> m_tables;
};

} // namespace

RecordLockTables &RecordLockTables::of(SqlConnection &connection)
{
    // Only direct children with the session name are searched. The cast yields null for any other
    // object of that name, and a new session is then attached.
    auto *session = dynamic_cast<LockSession *>(
        connection.findChild<QObject *>(LockSession::name, Qt::FindDirectChildrenOnly));
    if (!session)
        session = new LockSession(connection);
    return session->tables();
}
