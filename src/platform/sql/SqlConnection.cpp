/*
 * Keeps one database session per SqlConnection, opened lazily through a SqlBackend chosen from the
 * connection string and registered with Qt under a name unique in the process. Every statement
 * goes through runStatement, which reopens the session if needed, reuses a finished cursor from a
 * bounded cache and turns driver failures into exceptions through fail. A session the server or
 * network ended is noticed on the next Open or failure and dropped by dropLostSession; its Qt name
 * waits in m_lostSessions until DoDisconnect removes it. SqlTransaction wraps StartTransaction and
 * Commit, and rolls back from its destructor otherwise.
 */
#include "platform/sql/SqlConnection.h"

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/QtSqlCursor.h"
#include "platform/sql/SqlBackend.h"
#include "platform/sql/SqlQuery.h"

#include <QAtomicInt>
#include <QHashFunctions>
#include <QSqlDriver>
#include <QSqlError>

#include <utility>

namespace {

// Names start at suffix 1, since fetchAndAddRelaxed returns the value before the increment; the
// atomic keeps names distinct when connections open concurrently.
QString nextQtConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("movelog-sql-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace

SqlConnection::SqlConnection(QObject *parent)
    : QObject(parent)
{
}

SqlConnection::~SqlConnection()
{
    try {
        Close();
    } catch (const Exception &) {
        // Closing never matters more than finishing the destructor.
    }
}

void SqlConnection::SetConnectString(const QString &text)
{
    m_connectString = text;
}

void SqlConnection::SetDefaultLockTimeout(int milliseconds)
{
    // Kept for every later connect; a live session gets it at once.
    m_lockTimeout = milliseconds;
    if (Connected())
        applyLockTimeout();
}

void SqlConnection::Open()
{
    // A session lost while nothing depended on it is dropped silently and replaced below; one lost
    // inside a transaction or while m_sessionHolds was above zero throws instead, since that work
    // is gone.
    if (m_backend) {
        if (const std::optional<QString> reason = m_backend->lostSession(m_db)) {
            const bool heldSomething = m_inTransaction || m_sessionHolds > 0;
            const QString message = dropLostSession(*reason, false);
            if (heldSomething)
                throw EDatabaseUnreachable(message);
        }
    }
    if (Connected())
        return;
    DoConnect();
}

void SqlConnection::Close()
{
    // Lost sessions still have Qt names registered, so DoDisconnect must run even without a
    // backend.
    if (!m_backend && m_lostSessions.isEmpty())
        return;
    DoDisconnect();
}

void SqlConnection::SetConnected(bool on)
{
    on ? Open() : Close();
}

bool SqlConnection::Connected() const
{
    return m_backend && m_db.isOpen();
}

void SqlConnection::DoConnect()
{
    // Parsing and choosing the backend may throw before anything is registered; from addDatabase
    // on, each failure unregisters the name again.
    const ConnectionString cs = ConnectionString::parse(m_connectString);
    std::unique_ptr<SqlBackend> backend = SqlBackend::forConnectString(cs);

    m_qtName = nextQtConnectionName();
    QSqlDatabase db = QSqlDatabase::addDatabase(backend->driverName(), m_qtName);
    try {
        if (!db.isValid())
            throw EDatabaseError(QStringLiteral("The database driver %1 is not available")
                                     .arg(backend->driverName()));
        backend->configure(db, cs, m_createMissing);
        if (!db.open())
            throw EDatabaseUnreachable(backend->openFailure(cs, db.lastError()));
        backend->opened(db);
    } catch (...) {
        // The handle is closed and emptied before removeDatabase, which Qt expects with no
        // QSqlDatabase of that name still alive.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(std::exchange(m_qtName, {}));
        throw;
    }
    // State is set only after a successful open, so a failed connect leaves the object
    // disconnected as before.
    m_db = db;
    m_backend = std::move(backend);
    m_database = m_backend->databaseName(cs);
    m_server = cs.value(QStringLiteral("Data Source"), cs.value(QStringLiteral("Server")));
    m_inTransaction = false;
    // applyLockTimeout goes through runStatement, whose Open finds the session connected; if the
    // statement fails, the new session is taken down rather than left without its time-out.
    try {
        applyLockTimeout();
    } catch (...) {
        DoDisconnect();
        throw;
    }
}

void SqlConnection::DoDisconnect()
{
    Q_EMIT disconnecting();
    // Cached cursors go back before the session closes, the order closing() expects.
    m_prepared.clear();
    if (std::exchange(m_inTransaction, false)) {
        // Its result is ignored: the session closes either way.
        m_backend->runTransactionStep(m_db, SqlBackend::TransactionStep::Rollback);
        Q_EMIT transactionEnded();
    }
    if (m_backend)
        m_backend->closing();
    m_db.close();
    m_db = QSqlDatabase();
    if (!m_qtName.isEmpty())
        QSqlDatabase::removeDatabase(std::exchange(m_qtName, {}));
    for (const QString &lost : std::exchange(m_lostSessions, {}))
        QSqlDatabase::removeDatabase(lost);
    m_backend.reset();
    // A new id keeps SqlRows of this session out of the cursor cache of the next one.
    ++m_sessionId;
    m_sessionHolds = 0;
}

// Never returns. The failure becomes EDatabaseUnreachable, after dropping the session, when the
// backend finds it gone, and EDatabaseError otherwise; context is appended to either.
void SqlConnection::fail(const QString &driverText, const QString &context, bool committing)
{
    const std::optional<QString> reason = m_backend ? m_backend->lostSession(m_db) : std::nullopt;
    if (reason)
        throw EDatabaseUnreachable(dropLostSession(*reason, committing) + context);
    throw EDatabaseError(driverText + context);
}

// Forgets the session without closing it or calling closing(). committing only picks the
// transaction line, and with no transaction open neither line is added.
QString SqlConnection::dropLostSession(const QString &reason, bool committing)
{
    QString message = QStringLiteral("The connection to server %1, database %2 was lost: %3")
                          .arg(m_server, m_database, reason);
    if (m_inTransaction) {
        message += committing
            ? QStringLiteral("\nWhether the server committed the open transaction is not known.")
            : QStringLiteral("\nThe server rolled back the open transaction.");
    }
    message += QStringLiteral("\nThe next use connects again.");
    // Whatever lived in the session went with it; nothing is sent to it any more.
    ++m_sessionId;
    m_sessionHolds = 0;
    m_prepared.clear();
    m_lostSessions << std::exchange(m_qtName, {});
    m_db = QSqlDatabase();
    m_backend.reset();
    // Emitted last, so its handlers already find the connection disconnected.
    if (std::exchange(m_inTransaction, false))
        Q_EMIT transactionEnded();
    return message;
}

// Does nothing here; it is handed the SQL, procedure name, begin text or COMMIT before each runs.
void SqlConnection::BeforeStatement(const QString &)
{
}

void SqlConnection::applyLockTimeout()
{
    runStatement(m_backend->lockTimeoutStatement(m_lockTimeout), {});
}

SqlDialect SqlConnection::Dialect() const
{
    if (m_backend)
        return m_backend->dialect();
    // Without a session the string is parsed again; an unknown Provider throws here.
    return SqlBackend::forConnectString(ConnectionString::parse(m_connectString))->dialect();
}

QString SqlConnection::Database() const
{
    if (m_backend)
        return m_database;
    // Unlike Dialect, an unknown Provider gives an empty name instead of an exception.
    try {
        const ConnectionString cs = ConnectionString::parse(m_connectString);
        return SqlBackend::forConnectString(cs)->databaseName(cs);
    } catch (const EDatabaseError &) {
        return {};
    }
}

SqlRows SqlConnection::runStatement(const QString &sql, const QVariantList &values)
{
    Open();
    BeforeStatement(sql);
    std::unique_ptr<SqlCursor> cursor;
    const std::size_t hash = qHash(sql);
    // A cached cursor leaves the cache while in use, so two runs of the same SQL at once never
    // share one.
    if (const auto kept = m_prepared.find(PreparedKey { sql, hash }); kept != m_prepared.end()) {
        cursor = std::move(kept->second);
        m_prepared.erase(kept);
    } else {
        cursor = m_backend->newCursor(m_db, sql, !values.isEmpty());
    }
    QVariantList bound;
    bound.reserve(values.size());
    for (const QVariant &value : values)
        bound << m_backend->toDatabase(value);
    // Values are left out of the message: they may be passwords.
    if (!cursor->exec(bound))
        fail(cursor->errorText(), QStringLiteral("\nSQL: ") + sql);
    // Session id and hash travel with the rows so recycle can tell whether the cursor still fits
    // the live session.
    return SqlRows(std::move(cursor), m_sessionId, hash);
}

void SqlConnection::recycle(const QString &sql, SqlRows &&rows)
{
    std::unique_ptr<SqlCursor> cursor = rows.takeCursor();
    // A cursor the driver cannot reuse, or one from an earlier or lost session, is simply
    // destroyed.
    if (!cursor || !cursor->reusable() || !Connected() || rows.session() != m_sessionId)
        return;
    cursor->finish();
    PreparedKey key { sql, rows.statementHash() };
    // Statements named after their rows (lock tables) come once each: the
    // cache stays bounded, at the price of compiling one again now and then.
    const auto [kept, added] = m_prepared.try_emplace(std::move(key));
    // When a new key pushes the cache past maxPreparedStatements, the first entry in map order
    // other than the new one goes, so the size is back at the limit; an existing key just takes
    // the newer cursor.
    if (added && m_prepared.size() > maxPreparedStatements)
        m_prepared.erase(kept == m_prepared.begin() ? std::next(kept) : m_prepared.begin());
    kept->second = std::move(cursor);
}

int SqlConnection::ExecSQL(const QString &sql, const QVariantList &values)
{
    SqlRows rows = runStatement(sql, values);
    // Read before recycle, which takes the cursor out of rows.
    const int affected = rows.numRowsAffected();
    recycle(sql, std::move(rows));
    return affected;
}

void SqlConnection::ExecProc(const QString &name, SqlParams &params)
{
    Open();
    BeforeStatement(name);
    try {
        m_backend->callProcedure(m_db, name, params);
    } catch (const EDatabaseError &e) {
        fail(e.message(), QStringLiteral("\nProcedure: ") + name);
    }
}

void SqlConnection::StartTransaction()
{
    Open();
    if (m_inTransaction)
        throw EDatabaseError(
            QStringLiteral("A transaction is already active on database %1").arg(m_database));
    BeforeStatement(m_backend->beginTransactionText());
    if (const std::optional<QString> failure
        = m_backend->runTransactionStep(m_db, SqlBackend::TransactionStep::Begin))
        fail(*failure);
    // Set only after Begin succeeded, since fail never returns.
    m_inTransaction = true;
    ++m_transactions;
}

void SqlConnection::Commit()
{
    // No Open here: a session found lost earlier has already cleared m_inTransaction, so this
    // throws.
    if (!m_inTransaction)
        throw EDatabaseError(
            QStringLiteral("No transaction is active on database %1").arg(m_database));
    BeforeStatement(QStringLiteral("COMMIT"));
    // Announcements go out inside the transaction, before it commits; if the session turns out
    // lost, the message says the transaction rolled back.
    if (const std::optional<QString> failure = m_backend->announceChanges(m_db))
        fail(*failure);
    // With committing set, a lost session is reported with the commit outcome unknown; a driver
    // error with the session alive leaves m_inTransaction set, so Rollback can still end it.
    if (const std::optional<QString> failure
        = m_backend->runTransactionStep(m_db, SqlBackend::TransactionStep::Commit))
        fail(*failure, {}, true);
    m_inTransaction = false;
    Q_EMIT transactionEnded();
}

void SqlConnection::Rollback()
{
    if (!m_inTransaction)
        return;
    // Cleared before the step, so even a failed rollback leaves no transaction behind.
    m_inTransaction = false;
    const std::optional<QString> failure
        = m_backend->runTransactionStep(m_db, SqlBackend::TransactionStep::Rollback);
    // Whatever the driver says, the transaction is over for this session.
    Q_EMIT transactionEnded();
    if (!failure)
        return;
    // A lost session took its transaction with it: nothing is left to undo.
    // (What ran on transactionEnded may have found it lost already.)
    if (!m_backend)
        return;
    // A session lost during rollback is dropped quietly and its message discarded.
    if (const std::optional<QString> reason = m_backend->lostSession(m_db)) {
        dropLostSession(*reason, false);
        return;
    }
    throw EDatabaseError(*failure);
}

std::optional<qint64> SqlConnection::ChangeCounter()
{
    Open();
    const QString sql = m_backend->changeCounterStatement();
    // An empty statement means the backend keeps no change counter.
    if (sql.isEmpty())
        return std::nullopt;
    SqlRows rows = runStatement(sql, {});
    if (!rows.next())
        throw EDatabaseError(QStringLiteral("%1 gave no value\nSQL: %2").arg(m_database, sql));
    const qint64 counter = rows.value(0).toLongLong();
    recycle(sql, std::move(rows));
    return counter;
}

bool SqlConnection::ListenForChanges()
{
    Open();
    if (!m_backend->listenForChanges(m_db))
        return false;
    // Each session has a driver of its own; the one of a lost session goes
    // with it.
    connect(m_db.driver(), &QSqlDriver::notification, this, &SqlConnection::changesAnnounced);
    return true;
}

bool SqlConnection::TakeChangeAnnouncements()
{
    return Connected() && m_backend->takeAnnouncements(m_db);
}

std::optional<QVariant> SqlConnection::ReadBack(const QVariant &value) const
{
    if (!Connected())
        return std::nullopt;
    return m_backend->readBack(value);
}

SqlQuery *SqlConnection::CreateDataSet(QObject *owner)
{
    auto *query = new SqlQuery(owner);
    query->SetConnection(this);
    return query;
}

const SqlBackend &SqlConnection::backend() const
{
    // Does not reconnect, so callers such as FromDatabase throw while disconnected.
    if (!m_backend)
        throw EDatabaseError(
            QStringLiteral("The connection to database %1 is not open").arg(Database()));
    return *m_backend;
}

QVariant SqlConnection::FromDatabase(const QVariant &value, QMetaType::Type type) const
{
    return backend().fromDatabase(value, type);
}

SqlTransaction::SqlTransaction(SqlConnection &connection)
    : m_connection(connection)
{
    // A failed start throws out of the constructor, so no destructor runs for a transaction this
    // object did not begin.
    m_connection.StartTransaction();
}

SqlTransaction::~SqlTransaction()
{
    // m_done is set only after Commit returns, so a failed commit is rolled back here.
    if (m_done)
        return;
    try {
        m_connection.Rollback();
    } catch (const Exception &) {
        // A failed rollback leaves nothing to undo here; the server drops
        // the transaction with the session.
    }
}

void SqlTransaction::commit()
{
    m_connection.Commit();
    m_done = true;
}
