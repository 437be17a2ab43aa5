#pragma once

#include "platform/sql/ConnectionString.h"
#include "platform/sql/SqlDialect.h"
#include "platform/sql/SqlParams.h"
#include "platform/sql/SqlRows.h"

#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// What differs between SQL Server over ODBC and the embedded SQLite site:
// how a connection string becomes a session, the lock time-out, value
// conversions, name quoting and stored-procedure calls. Internal to the
// SQL layer.
class SqlBackend {
public:
    virtual ~SqlBackend() = default;

    // Throws EDatabaseError for an unknown Provider.
    static std::unique_ptr<SqlBackend> forConnectString(const ConnectionString &cs);

    virtual SqlDialect dialect() const = 0;
    virtual QString driverName() const = 0;
    // The database (catalog) a string connects to.
    virtual QString databaseName(const ConnectionString &cs) const = 0;
    // Prepares `db` before open; throws for a string it cannot use.
    virtual void configure(
        QSqlDatabase &db, const ConnectionString &cs, bool createMissing) const = 0;
    // The message of an open that failed: the driver's words and the string
    // without its secrets.
    virtual QString openFailure(const ConnectionString &cs, const QSqlError &error) const;
    // Runs after a successful open.
    virtual void opened(QSqlDatabase &db) = 0;
    // Runs before the session closes, once its statements are handed back.
    virtual void closing() { }
    virtual QString lockTimeoutStatement(int milliseconds) const = 0;
    // A statement of the open session `db`, with or without values to bind.
    virtual std::unique_ptr<SqlCursor> newCursor(
        const QSqlDatabase &db, const QString &sql, bool bound) const = 0;
    enum class TransactionStep { Begin, Commit, Rollback };
    // Runs one step of the session's write transaction; the driver's words
    // when it failed. Begin takes the writer's place at once where the
    // backend can.
    virtual std::optional<QString> runTransactionStep(QSqlDatabase &db, TransactionStep step);
    virtual QString beginTransactionText() const = 0;
    // Why the session behind the open `db` has ended (the server or the
    // network ended it), or nothing while it lives. Reads what the server
    // sent meanwhile without waiting. Backends without a server session
    // never lose one.
    virtual std::optional<QString> lostSession(const QSqlDatabase &db) const;

    // A value as it is bound, and a value read back for a column of `type`.
    virtual QVariant toDatabase(const QVariant &value) const = 0;
    virtual QVariant fromDatabase(const QVariant &value, QMetaType::Type type) const = 0;
    // What a read of its column gives back once `value` is written, as far
    // as its text goes (a date as the text the embedded file keeps, or as
    // the date-time a server sends back), where the backend can tell without
    // reading; none where the server may change it on the way in (SQL
    // Server keeps times in its own ticks of 1/300 s).
    virtual std::optional<QVariant> readBack(const QVariant &value) const;
    // Null, and null text or bytes: bound, each is NULL.
    static bool bindsAsNull(const QVariant &value);
    // A value read from a column of `type`, in the form that, bound again,
    // compares equal to what the column holds (text keeps its blanks).
    virtual QVariant boundAgain(const QVariant &read, QMetaType::Type type) const;

    // "SELECT <rest>" that gives at most `rows` rows; `rest` ends with its
    // ORDER BY.
    virtual QString selectFirstRows(int rows, const QString &rest) const;
    // What follows a name in an ORDER BY so that NULL comes first, as it
    // does on SQL Server and SQLite.
    virtual QString nullsFirst() const { return {}; }
    virtual void callProcedure(QSqlDatabase &db, const QString &name, SqlParams &params) const = 0;

    QString quote(const QString &name) const { return quoteSqlName(dialect(), name); }
};
