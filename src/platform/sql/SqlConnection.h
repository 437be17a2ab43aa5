#pragma once

#include "platform/sql/ConnectionString.h"
#include "platform/sql/SqlDialect.h"
#include "platform/sql/SqlParams.h"
#include "platform/sql/SqlRows.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>
#include <unordered_map>

class SqlBackend;
class SqlQuery;

// A connection to one database, made from an OLE DB style connection string
// whose Provider picks the backend: SQL Server over ODBC, or the embedded
// SQLite site ("Provider=Embedded;Data Source=<folder>;Initial
// Catalog=<database>", one file <folder>/<database>.sqlite).
//
// Every failure throws EDatabaseError carrying the driver's own message.
class SqlConnection : public QObject {
    Q_OBJECT
public:
    explicit SqlConnection(QObject *parent = nullptr);
    ~SqlConnection() override;

    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    QString ConnectString() const { return m_connectString; }
    // Takes effect at the next open.
    void SetConnectString(const QString &text);

    // Milliseconds a statement waits for a database lock; 0 or less waits
    // without limit. SET LOCK_TIMEOUT on SQL Server, the busy time-out on
    // SQLite. Applied at open and at once when already connected.
    int DefaultLockTimeout() const { return m_lockTimeout; }
    void SetDefaultLockTimeout(int milliseconds);

    // For the site tools: lets an embedded open create a missing database
    // file and open any SQLite file of that name. Off by default, so a wrong
    // catalog name fails like on a server, and a file that is not this
    // suite's database of that name (another program's, an empty or a
    // damaged one, an older schema) is refused untouched.
    bool CreateMissingDatabase() const { return m_createMissing; }
    void SetCreateMissingDatabase(bool on) { m_createMissing = on; }

    // The ODBC driver used for SQL Server strings that name none themselves;
    // a site picks another with an "ODBC Driver=..." item (in its overlay,
    // for instance).
    static QString DefaultOdbcDriver() { return QStringLiteral("FreeTDS"); }

    // A session that the server or the network ended is found at its next
    // use. When nothing lived in it (no transaction, no record lock) a new
    // session opens in its place with the same set-up; otherwise the use
    // fails with an EDatabaseUnreachable naming the server and the
    // database, the dead session is dropped, and the use after it connects
    // again. An open the server or the network refuses raises
    // EDatabaseUnreachable too.
    void Open();
    void Close();
    bool Connected() const;

    // Which session of this connection is open, or was the last one. It
    // changes whenever a session ends, closed or lost: what a session held
    // (a record lock, a transaction) is gone once this differs from the
    // value seen when it was taken.
    quint64 SessionId() const { return m_sessionId; }
    // Record locks that live in the open session: while any is held, a lost
    // session is reported at the next use instead of replaced quietly.
    void HoldSession() { ++m_sessionHolds; }
    void ReleaseSession()
    {
        if (m_sessionHolds > 0)
            --m_sessionHolds;
    }
    void SetConnected(bool on);

    // The dialect and the database (Initial Catalog) of the open session,
    // or of the connection string while closed.
    SqlDialect Dialect() const;
    QString Database() const;

    // Runs one statement with `?` placeholders bound to `values` in order.
    // Opens the connection when needed. Returns the rows affected (-1 when
    // the driver cannot tell).
    int ExecSQL(const QString &sql, const QVariantList &values = {});

    // Runs a stored procedure: reads the in values of `params` and writes
    // back the out values and RETURN_VALUE.
    void ExecProc(const QString &name, SqlParams &params);

    // A write transaction: on the embedded backend it takes the writer slot
    // at once (BEGIN IMMEDIATE), waiting up to the lock time-out, so a later
    // write in it never fails for another writer.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_inTransaction; }
    // Tells the open transaction from earlier ones on this connection; 0
    // when none is open.
    quint64 TransactionNumber() const { return m_inTransaction ? m_transactions : 0; }

    // The change feed (ChangeFeed follows a database through these). Every
    // write transaction announces its commit, inside the transaction.
    // The open session's change counter, which moves whenever another
    // session commits; nothing where the backend announces commits to
    // listeners instead (ListenForChanges).
    std::optional<qint64> ChangeCounter();
    // Has the open session hear the commits of other sessions, each as
    // changesAnnounced(); false where the backend cannot.
    bool ListenForChanges();
    // Whether announcements reached the session without being signalled.
    bool TakeChangeAnnouncements();

    // What a read of its column gives back once `value` is written on the
    // open session, as far as its text goes; none where the server may
    // change a value on the way in, and while closed. Lets a writer know
    // what it stored without reading it again.
    std::optional<QVariant> ReadBack(const QVariant &value) const;

    // A new read/write query on this connection, owned by `owner`.
    virtual SqlQuery *CreateDataSet(QObject *owner = nullptr);

    // For the SQL layer's own classes: runs `sql` with `?` placeholders
    // bound to `values` (converted for the backend) and returns its rows.
    // Opens the connection when needed. The statement is one kept prepared
    // from an earlier run when one was handed back through recycle().
    SqlRows runStatement(const QString &sql, const QVariantList &values);
    // Hands the rows of runStatement(sql, ...) back once read: the statement
    // is finished (so it holds no read snapshot) and kept for the next run
    // of `sql` when the backend keeps it prepared.
    void recycle(const QString &sql, SqlRows &&rows);
    const SqlBackend &backend() const;
    // A value read through runStatement as a value of `type`, as the open
    // session's backend stores it (a date as text on the embedded backend).
    QVariant FromDatabase(const QVariant &value, QMetaType::Type type) const;

Q_SIGNALS:
    // Emitted while the session is still usable, before it closes: the
    // datasets on it close themselves (and drop what they hold).
    void disconnecting();
    // The open transaction was committed or rolled back.
    void transactionEnded();
    // Another session committed changes (after ListenForChanges).
    void changesAnnounced();

protected:
    // The connect step: every open runs it. Subclasses that derive the
    // connection string anew on each open override it and call the base.
    virtual void DoConnect();
    virtual void DoDisconnect();

    // Called before every statement; a test fixture overrides it to fail
    // on the Nth one.
    virtual void BeforeStatement(const QString &sql);

private:
    void applyLockTimeout();
    // Throws EDatabaseError with the driver's message and `context`, or,
    // when the session behind it has ended, EDatabaseUnreachable with the
    // message that says so (the dead session is dropped).
    [[noreturn]] void fail(
        const QString &driverText, const QString &context = {}, bool committing = false);
    // Drops a session that the server or the network ended and returns the
    // message that says so.
    QString dropLostSession(const QString &reason, bool committing);

    QString m_connectString;
    int m_lockTimeout = -1;
    bool m_createMissing = false;
    bool m_inTransaction = false;
    quint64 m_transactions = 0;
    QString m_qtName;
    QSqlDatabase m_db;
    std::unique_ptr<SqlBackend> m_backend;
    QString m_database;
    QString m_server;
    quint64 m_sessionId = 0;
    int m_sessionHolds = 0;
    // Qt connections of lost sessions: a dataset may still hold a query of
    // one, so each stays until the connection closes.
    QStringList m_lostSessions;
    // Compiling a statement costs more than running it. Kept statements go
    // by their text, hashed once per run: a move runs some twenty of them.
    struct PreparedKey {
        QString sql;
        std::size_t hash;
        friend bool operator==(const PreparedKey &, const PreparedKey &) = default;
    };
    struct PreparedKeyHash {
        std::size_t operator()(const PreparedKey &key) const { return key.hash; }
    };
    static constexpr std::size_t maxPreparedStatements = 128;
    std::unordered_map<PreparedKey, std::unique_ptr<SqlCursor>, PreparedKeyHash> m_prepared;
};

// Rolls back on scope exit unless committed.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection &connection);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

    void commit();

private:
    SqlConnection &m_connection;
    bool m_done = false;
};
