#include "platform/sql/SqlConnection.h"

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlBackend.h"
#include "platform/sql/SqlQuery.h"

#include <QAtomicInt>
#include <QSqlError>

namespace {

QString nextQtConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("movelog-sql-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace

SqlConnection::SqlConnection(QObject *parent)
    : QObject(parent)
    , m_qtName(nextQtConnectionName())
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
    m_lockTimeout = milliseconds;
    if (Connected())
        applyLockTimeout();
}

void SqlConnection::Open()
{
    if (Connected())
        return;
    DoConnect();
}

void SqlConnection::Close()
{
    if (!m_backend)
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
    const ConnectionString cs = ConnectionString::parse(m_connectString);
    std::unique_ptr<SqlBackend> backend = SqlBackend::forConnectString(cs);

    QSqlDatabase db = QSqlDatabase::addDatabase(backend->driverName(), m_qtName);
    try {
        if (!db.isValid())
            throw EDatabaseError(QStringLiteral("The database driver %1 is not available")
                                     .arg(backend->driverName()));
        backend->configure(db, cs, m_createMissing);
        if (!db.open()) {
            throw EDatabaseError(QStringLiteral("%1\nConnection: %2")
                                     .arg(SqlBackend::errorText(db.lastError()), cs.redacted()));
        }
        backend->opened(db);
    } catch (...) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_qtName);
        throw;
    }
    m_db = db;
    m_backend = std::move(backend);
    m_database = m_backend->databaseName(cs);
    m_inTransaction = false;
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
    m_prepared.clear();
    if (m_inTransaction) {
        m_db.rollback();
        m_inTransaction = false;
        Q_EMIT transactionEnded();
    }
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_qtName);
    m_backend.reset();
}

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
    return SqlBackend::forConnectString(ConnectionString::parse(m_connectString))->dialect();
}

QString SqlConnection::Database() const
{
    if (m_backend)
        return m_database;
    try {
        const ConnectionString cs = ConnectionString::parse(m_connectString);
        return SqlBackend::forConnectString(cs)->databaseName(cs);
    } catch (const EDatabaseError &) {
        return {};
    }
}

QSqlQuery SqlConnection::runStatement(const QString &sql, const QVariantList &values)
{
    Open();
    BeforeStatement(sql);
    const auto cached = m_prepared.find(sql);
    const bool prepared = cached != m_prepared.end();
    QSqlQuery query = prepared ? std::move(*cached) : QSqlQuery(m_db);
    if (prepared)
        m_prepared.erase(cached);
    else
        query.setForwardOnly(true); // rows are read once, front to back
    bool ok = false;
    if (values.isEmpty() && !m_backend->keepsStatementsPrepared(false)) {
        ok = query.exec(sql);
    } else {
        ok = prepared || query.prepare(sql);
        for (int i = 0; ok && i < values.size(); ++i)
            query.bindValue(i, m_backend->toDatabase(values.at(i)));
        ok = ok && query.exec();
    }
    // Values are left out of the message: they may be passwords.
    if (!ok)
        throw EDatabaseError(
            QStringLiteral("%1\nSQL: %2").arg(SqlBackend::errorText(query.lastError()), sql));
    return query;
}

void SqlConnection::recycle(const QString &sql, QSqlQuery &&query)
{
    QSqlQuery done = std::move(query);
    if (!m_backend || !m_backend->keepsStatementsPrepared(!done.boundValues().isEmpty())
        || !Connected() || done.driver() != m_db.driver())
        return;
    done.finish();
    // Statements named after their rows (lock tables) come once each: the
    // cache stays bounded, at the price of compiling one again now and then.
    if (m_prepared.size() >= maxPreparedStatements && !m_prepared.contains(sql))
        m_prepared.erase(m_prepared.begin());
    m_prepared.emplace(sql, std::move(done));
}

int SqlConnection::ExecSQL(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = runStatement(sql, values);
    const int rows = query.numRowsAffected();
    recycle(sql, std::move(query));
    return rows;
}

void SqlConnection::ExecProc(const QString &name, SqlParams &params)
{
    Open();
    BeforeStatement(name);
    try {
        m_backend->callProcedure(m_db, name, params);
    } catch (const EDatabaseError &e) {
        throw EDatabaseError(QStringLiteral("%1\nProcedure: %2").arg(e.message(), name));
    }
}

void SqlConnection::StartTransaction()
{
    Open();
    if (m_inTransaction)
        throw EDatabaseError(
            QStringLiteral("A transaction is already active on database %1").arg(m_database));
    BeforeStatement(m_backend->beginTransactionText());
    m_backend->beginTransaction(m_db);
    m_inTransaction = true;
    ++m_transactions;
}

void SqlConnection::Commit()
{
    if (!m_inTransaction)
        throw EDatabaseError(
            QStringLiteral("No transaction is active on database %1").arg(m_database));
    BeforeStatement(QStringLiteral("COMMIT"));
    if (!m_db.commit())
        throw EDatabaseError(SqlBackend::errorText(m_db.lastError()));
    m_inTransaction = false;
    Q_EMIT transactionEnded();
}

void SqlConnection::Rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    const bool rolledBack = m_db.rollback();
    // Whatever the driver says, the transaction is over for this session.
    Q_EMIT transactionEnded();
    if (!rolledBack)
        throw EDatabaseError(SqlBackend::errorText(m_db.lastError()));
}

SqlQuery *SqlConnection::CreateDataSet(QObject *owner)
{
    auto *query = new SqlQuery(owner);
    query->SetConnection(this);
    return query;
}

const SqlBackend &SqlConnection::backend() const
{
    if (!m_backend)
        throw EDatabaseError(
            QStringLiteral("The connection to database %1 is not open").arg(Database()));
    return *m_backend;
}

SqlTransaction::SqlTransaction(SqlConnection &connection)
    : m_connection(connection)
{
    m_connection.StartTransaction();
}

SqlTransaction::~SqlTransaction()
{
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
