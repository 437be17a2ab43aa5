#include "platform/sql/SqlBackend.h"

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/PostgreSqlServers.h"
#include "platform/sql/QtSqlCursor.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlDateTime.h"
#include "platform/sql/SqliteCursor.h"
#include "platform/sql/SqliteLogBound.h"
#include "server/EmbeddedServer.h"
#include "server/EmbeddedSite.h"
#include "server/ServerSql.h"
#include "server/SiteFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// What PostgreSQL sessions announce their commits on and listen to.
const QString ChangeChannel = QStringLiteral("movelog_changes");

QMetaType::Type declaredType(const QVariant &value, QMetaType::Type type)
{
    return type == QMetaType::UnknownType ? QMetaType::Type(value.metaType().id()) : type;
}

// Common reading rules: NULL stays NULL, values take the column's type.
QVariant convertRead(const QVariant &value, QMetaType::Type type)
{
    if (value.isNull() || type == QMetaType::UnknownType || value.metaType().id() == int(type))
        return value;
    switch (type) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QDateTime:
        if (value.metaType().id() == QMetaType::QDate)
            return value.toDate().startOfDay();
        return value.toDateTime();
    default: {
        QVariant converted = value;
        return converted.convert(QMetaType(type)) ? converted : value;
    }
    }
}

// Dates and times as the text of their wall-clock time (time of day on the
// base date 1899-12-30), Booleans as 0/1: the embedded and PostgreSQL
// columns keep local time without a zone, as SQL Server's datetime does.
QVariant wallClockText(const QVariant &value)
{
    if (value.isNull())
        return value;
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return SqlDateTime::toText(value.toDateTime());
    case QMetaType::QDate:
        return SqlDateTime::toText(value.toDate().startOfDay());
    case QMetaType::QTime:
        return SqlDateTime::toText(QDateTime(QDate(1899, 12, 30), value.toTime()));
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

// A value as bound by wallClockText and read back: none for NULL, dates and
// times as the text they were bound as, or as the date-time of that text
// where the column keeps date-times.
enum class DatesKept { AsText, AsDateTime };
QVariant wallClockReadBack(const QVariant &value, DatesKept dates)
{
    const QVariant bound = wallClockText(value);
    if (SqlBackend::bindsAsNull(bound))
        return {};
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return dates == DatesKept::AsText ? bound : SqlDateTime::fromText(bound.toString());
    default:
        return bound;
    }
}

class SqlServerBackend final : public SqlBackend {
public:
    SqlDialect dialect() const override { return SqlDialect::SqlServer; }

    QString selectFirstRows(int rows, const QString &rest) const override
    {
        return QStringLiteral("SELECT TOP (%1) %2").arg(rows).arg(rest);
    }
    QString driverName() const override { return QStringLiteral("QODBC"); }

    QString databaseName(const ConnectionString &cs) const override
    {
        return cs.value(QStringLiteral("Initial Catalog"), cs.value(QStringLiteral("Database")));
    }

    void configure(QSqlDatabase &db, const ConnectionString &cs, bool) const override
    {
        const QString driver
            = cs.value(QStringLiteral("ODBC Driver"), SqlConnection::DefaultOdbcDriver());
        db.setDatabaseName(sqlServerOdbcConnectString(cs, driver));
        // OLE DB's own default login time-out is 15 seconds.
        bool ok = false;
        int timeout = cs.value(QStringLiteral("Connect Timeout")).toInt(&ok);
        if (!ok)
            timeout = 15;
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout));
    }

    void opened(QSqlDatabase &) override { }

    // Bound statements stay prepared (a finished one holds no results, so
    // the session's one-statement-at-a-time rule still holds); the others
    // run as batches: a SET inside a prepared call would end with the call.
    std::unique_ptr<SqlCursor> newCursor(
        const QSqlDatabase &db, const QString &sql, bool bound) const override
    {
        return std::make_unique<QtSqlCursor>(
            db, sql, bound ? QtSqlCursor::Preparing::Prepared : QtSqlCursor::Preparing::Batch);
    }

    QString beginTransactionText() const override { return QStringLiteral("BEGIN TRANSACTION"); }

    // One row counts the commits; a database without the table (one the
    // suite's scripts did not make) announces nothing.
    std::optional<QString> announceChanges(QSqlDatabase &db) override
    {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral(
                "IF OBJECT_ID(N'dbo.ChangeCounter', N'U') IS NOT NULL\n"
                "BEGIN\n"
                "    UPDATE dbo.ChangeCounter WITH (UPDLOCK, HOLDLOCK) SET Changes = Changes + 1;\n"
                "    IF @@ROWCOUNT = 0 INSERT INTO dbo.ChangeCounter (Changes) VALUES (1);\n"
                "END")))
            return std::nullopt;
        return sqlErrorText(query.lastError());
    }

    QString changeCounterStatement() const override
    {
        return QStringLiteral("SELECT COALESCE(MAX(Changes), 0) FROM ChangeCounter");
    }

    QString lockTimeoutStatement(int milliseconds) const override
    {
        return QStringLiteral("SET LOCK_TIMEOUT %1").arg(milliseconds > 0 ? milliseconds : -1);
    }

    QVariant toDatabase(const QVariant &value) const override { return value; }

    QVariant fromDatabase(const QVariant &value, QMetaType::Type type) const override
    {
        return convertRead(value, type);
    }

    void callProcedure(QSqlDatabase &db, const QString &name, SqlParams &params) const override
    {
        QStringList marks;
        SqlParam *result = nullptr;
        QList<SqlParam *> ordered;
        for (SqlParam &p : params) {
            if (p.direction == ParamDirection::ReturnValue) {
                result = &p;
            } else {
                ordered << &p;
                marks << QStringLiteral("?");
            }
        }
        if (result)
            ordered.prepend(result);
        const QString call = QStringLiteral("{%1call %2(%3)}")
                                 .arg(result ? QStringLiteral("? = ") : QString(), name,
                                     marks.join(QStringLiteral(", ")));
        QSqlQuery query(db);
        if (!query.prepare(call))
            throw EDatabaseError(sqlErrorText(query.lastError()));
        for (SqlParam *p : std::as_const(ordered)) {
            QSql::ParamType direction = QSql::In;
            QVariant value = p->value;
            switch (p->direction) {
            case ParamDirection::Input:
                break;
            case ParamDirection::InputOutput:
                direction = QSql::InOut;
                break;
            case ParamDirection::Output:
            case ParamDirection::ReturnValue:
                direction = QSql::Out;
                break;
            }
            const QMetaType::Type type = declaredType(value, p->type);
            if (direction != QSql::In && type == QMetaType::QString) {
                // The driver sizes an out buffer by the bound text.
                const int size = p->size > 0 ? p->size : 4000;
                value = value.isNull() ? QString(size, u' ')
                                       : value.toString().leftJustified(size, u' ');
            } else if (value.isNull() && type != QMetaType::UnknownType) {
                value = QVariant(QMetaType(type));
            }
            query.addBindValue(value, direction);
        }
        if (!query.exec())
            throw EDatabaseError(sqlErrorText(query.lastError()));
        for (int i = 0; i < ordered.size(); ++i) {
            SqlParam *p = ordered.at(i);
            if (p->direction == ParamDirection::Input)
                continue;
            QVariant out = query.boundValue(i);
            if (out.metaType().id() == QMetaType::QString)
                out = out.toString().trimmed();
            p->value = convertRead(out, p->type);
        }
    }
};

class EmbeddedBackend final : public SqlBackend {
public:
    SqlDialect dialect() const override { return SqlDialect::Sqlite; }
    QString driverName() const override { return QStringLiteral("QSQLITE"); }

    QString databaseName(const ConnectionString &cs) const override
    {
        return cs.value(QStringLiteral("Initial Catalog"), cs.value(QStringLiteral("Database")));
    }

    void configure(QSqlDatabase &db, const ConnectionString &cs, bool createMissing) const override
    {
        const QString folder = cs.value(QStringLiteral("Data Source"));
        const QString catalog = databaseName(cs);
        if (folder.isEmpty() || catalog.isEmpty()) {
            throw EDatabaseError(
                QStringLiteral("The embedded connection needs a Data Source folder and an "
                               "Initial Catalog: %1")
                    .arg(cs.redacted()));
        }
        const QDir dir(folder);
        const QString wanted = catalog + QStringLiteral(".sqlite");
        QString path = dir.filePath(wanted);
        if (!QFileInfo::exists(path)) {
            // Catalog names are not case sensitive on a server either.
            const QStringList files = dir.entryList(QDir::Files);
            for (const QString &file : files) {
                if (file.compare(wanted, Qt::CaseInsensitive) == 0) {
                    path = dir.filePath(file);
                    break;
                }
            }
        }
        if (!QFileInfo::exists(path)) {
            if (!createMissing) {
                throw EDatabaseError(
                    QStringLiteral("Cannot open database \"%1\": the file %2 does not exist")
                        .arg(catalog, QDir::toNativeSeparators(path)));
            }
            // Made with the site's permissions, not whatever the umask allows.
            server::createSiteFile(path, server::siteSharingOf(folder));
        } else if (!createMissing) {
            // Read only, before the open that switches it to WAL: another
            // program's file, an empty one or a damaged one is refused,
            // naming it, and left as it is.
            server::checkDatabaseFile(path, catalog);
        }
        db.setDatabaseName(path);
    }

    void opened(QSqlDatabase &db) override
    {
        sqlite3 *raw = server::sql::handleOf(db);
        QSqlQuery pragma(db);
        // FULL: a committed custody record survives a power cut. The size
        // limit gives the disk back after a burst: without it the log keeps
        // the largest size it ever reached. The page size sets the bound's
        // count of frames.
        for (const QString &sql :
            { QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL"),
                QStringLiteral("PRAGMA journal_size_limit=%1").arg(SqliteLogBound::SizeLimit),
                QStringLiteral("PRAGMA page_size") }) {
            if (!pragma.exec(sql))
                throw EDatabaseError(
                    server::sql::fileFaultOf(raw).value_or(sqlErrorText(pragma.lastError())));
        }
        const int pageSize = pragma.next() ? pragma.value(0).toInt() : 0;
        pragma.finish();
        server::registerFunctions(db);
        m_statements = std::make_shared<SqliteStatements>(raw);
        // Last: nothing may fail once the hook points at this backend.
        m_logBound = std::make_unique<SqliteLogBound>(raw, pageSize);
    }

    void closing() override
    {
        m_logBound.reset();
        m_transactionSteps = {};
        if (m_statements)
            m_statements->close();
        m_statements.reset();
    }

    // Every statement stays prepared and runs straight on the handle.
    std::unique_ptr<SqlCursor> newCursor(
        const QSqlDatabase &, const QString &sql, bool) const override
    {
        return m_statements->cursor(sql);
    }

    // A deferred transaction that reads first cannot wait for the writer
    // slot later and fails with "database is locked"; IMMEDIATE waits for
    // it up front under the busy time-out. The three statements stay
    // prepared.
    std::optional<QString> runTransactionStep(QSqlDatabase &, TransactionStep step) override
    {
        std::unique_ptr<SqlCursor> &cursor = m_transactionSteps.at(std::size_t(step));
        if (!cursor) {
            cursor = m_statements->cursor(step == TransactionStep::Begin ? beginTransactionText()
                    : step == TransactionStep::Commit                    ? QStringLiteral("COMMIT")
                                                      : QStringLiteral("ROLLBACK"));
        }
        if (!cursor->exec({}))
            return cursor->errorText();
        cursor->finish();
        return std::nullopt;
    }
    QString beginTransactionText() const override { return QStringLiteral("BEGIN IMMEDIATE"); }

    // SQLite moves it whenever another connection commits to the file:
    // writers need do nothing, and reading it takes no lock.
    QString changeCounterStatement() const override
    {
        return QStringLiteral("PRAGMA data_version");
    }

    QString lockTimeoutStatement(int milliseconds) const override
    {
        return QStringLiteral("PRAGMA busy_timeout = %1")
            .arg(milliseconds > 0 ? milliseconds : std::numeric_limits<int>::max());
    }

    QVariant toDatabase(const QVariant &value) const override { return wallClockText(value); }

    // The file keeps the text bound: dates read back as that text.
    std::optional<QVariant> readBack(const QVariant &value) const override
    {
        return wallClockReadBack(value, DatesKept::AsText);
    }

    QVariant fromDatabase(const QVariant &value, QMetaType::Type type) const override
    {
        if (type == QMetaType::QDateTime && !value.isNull()
            && value.metaType().id() == QMetaType::QString)
            return SqlDateTime::fromText(value.toString());
        return convertRead(value, type);
    }

    void callProcedure(QSqlDatabase &db, const QString &name, SqlParams &params) const override
    {
        server::RoutineParameters routine;
        for (const SqlParam &p : std::as_const(params)) {
            server::RoutineParameter r;
            r.name = p.name;
            r.type = declaredType(p.value, p.type);
            r.size = p.size;
            r.value = p.value;
            switch (p.direction) {
            case ParamDirection::Input:
                r.direction = server::ParamDirection::Input;
                break;
            case ParamDirection::InputOutput:
                r.direction = server::ParamDirection::InputOutput;
                break;
            case ParamDirection::Output:
                r.direction = server::ParamDirection::Output;
                break;
            case ParamDirection::ReturnValue:
                r.direction = server::ParamDirection::ReturnValue;
                break;
            }
            routine.append(r);
        }
        server::callRoutine(db, name, routine);
        for (int i = 0; i < routine.size(); ++i) {
            if (params[i].direction != ParamDirection::Input)
                params[i].value = routine.at(i).value;
        }
    }

private:
    std::shared_ptr<SqliteStatements> m_statements;
    std::array<std::unique_ptr<SqlCursor>, 3> m_transactionSteps;
    std::unique_ptr<SqliteLogBound> m_logBound;
};

// PostgreSQL through Qt's QPSQL driver. "Data Source" is host[:port] (a
// host starting with "/" is the folder of the server's Unix socket), or a
// primary and its standbys separated by commas; each suite database is a
// PostgreSQL database of the same name in lower case.
class PostgreSqlBackend final : public SqlBackend {
public:
    SqlDialect dialect() const override { return SqlDialect::PostgreSql; }
    QString driverName() const override { return QStringLiteral("QPSQL"); }

    QString databaseName(const ConnectionString &cs) const override
    {
        return cs.value(QStringLiteral("Initial Catalog"), cs.value(QStringLiteral("Database")));
    }

    void configure(QSqlDatabase &db, const ConnectionString &cs, bool) const override
    {
        const QString source
            = cs.value(QStringLiteral("Data Source"), cs.value(QStringLiteral("Server"))).trimmed();
        const QString catalog = databaseName(cs).trimmed();
        if (source.isEmpty() || catalog.isEmpty()) {
            throw EDatabaseError(
                QStringLiteral("The PostgreSQL connection needs a Data Source (host[:port]) and "
                               "an Initial Catalog: %1")
                    .arg(cs.redacted()));
        }
        QList<PostgreSqlServer> servers;
        try {
            servers = postgreSqlServers(source);
        } catch (const EDatabaseError &e) {
            throw EDatabaseError(
                QStringLiteral("Cannot connect to database %1: %2").arg(catalog, e.message()));
        }
        db.setHostName(postgreSqlHostList(servers));
        // Catalog names are not case sensitive on a server either.
        db.setDatabaseName(catalog.toLower());
        // Integrated security: the server knows the account from the
        // operating system (peer on the socket, GSSAPI over the network).
        const QString integrated = cs.value(QStringLiteral("Integrated Security"));
        if (integrated.compare(QStringLiteral("SSPI"), Qt::CaseInsensitive) != 0
            && integrated.compare(QStringLiteral("true"), Qt::CaseInsensitive) != 0) {
            db.setUserName(cs.value(QStringLiteral("User ID"), cs.value(QStringLiteral("UID"))));
            db.setPassword(cs.value(QStringLiteral("Password"), cs.value(QStringLiteral("PWD"))));
        }
        bool ok = false;
        int timeout = cs.value(QStringLiteral("Connect Timeout")).toInt(&ok);
        if (!ok || timeout <= 0)
            timeout = 15;
        // A station writes: of several servers it takes the one that accepts
        // writes (the primary), and refuses a standby on its own. A cut
        // cable sends nothing back: what the server has not acknowledged
        // within the same time ends the session rather than the station's
        // patience. So does a reply lost with the cable: a session waiting
        // for one asks the server after a third of that time whether it is
        // still there, and gives up when no answer came within it. The
        // server's end of the session asks the same way: a station cut off
        // holding record locks (session advisory locks) loses them within
        // that time rather than after the system's two hours.
        const QString probing = QStringLiteral("%1keepalives_idle=%2 %1keepalives_interval=%2 "
                                               "%1user_timeout=%3")
                                    .arg(QStringLiteral("-c tcp_"))
                                    .arg(std::max(timeout / 3, 1))
                                    .arg(timeout * 1000);
        QString options = QStringLiteral("connect_timeout=%1;tcp_user_timeout=%2;keepalives=1;"
                                         "keepalives_idle=%3;keepalives_interval=%3;"
                                         "options='%4';target_session_attrs=read-write")
                              .arg(timeout)
                              .arg(timeout * 1000)
                              .arg(std::max(timeout / 3, 1))
                              .arg(probing);
        const QString ports = postgreSqlPortList(servers);
        if (ports.contains(QRegularExpression(QStringLiteral("[0-9]"))))
            options += QStringLiteral(";port=") + ports;
        db.setConnectOptions(options);
    }

    // libpq's words name neither the server nor the database every time.
    QString openFailure(const ConnectionString &cs, const QSqlError &error) const override
    {
        return QStringLiteral("Cannot connect to database %1 on the PostgreSQL server %2:\n%3\n"
                              "Connection: %4")
            .arg(databaseName(cs).trimmed(),
                cs.value(QStringLiteral("Data Source"), cs.value(QStringLiteral("Server")))
                    .trimmed(),
                sqlErrorText(error), cs.redacted());
    }

    void opened(QSqlDatabase &) override { }

    // The server cannot prepare every statement (SET, DDL); it plans
    // bound statements well enough each time.
    std::unique_ptr<SqlCursor> newCursor(
        const QSqlDatabase &db, const QString &sql, bool) const override
    {
        return std::make_unique<QtSqlCursor>(db, sql, QtSqlCursor::Preparing::Batch);
    }

    QString beginTransactionText() const override { return QStringLiteral("BEGIN"); }

    // Delivered to the listeners when the transaction commits, never when
    // it rolls back.
    std::optional<QString> announceChanges(QSqlDatabase &db) override
    {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("NOTIFY ") + ChangeChannel))
            return std::nullopt;
        return sqlErrorText(query.lastError());
    }

    bool listenForChanges(QSqlDatabase &db) const override
    {
        return db.driver()->subscribeToNotification(ChangeChannel);
    }

    // lostSession reads the connection too; what it took in waits in
    // libpq's queue, where the driver does not look until more arrives.
    bool takeAnnouncements(QSqlDatabase &db) const override
    {
        const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
        if (qstrcmp(handle.typeName(), "pg_conn*") != 0)
            return false;
        PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
        if (!connection || !PQconsumeInput(connection))
            return false;
        bool taken = false;
        while (PGnotify *notice = PQnotifies(connection)) {
            PQfreemem(notice);
            taken = true;
        }
        return taken;
    }

    std::optional<QString> lostSession(const QSqlDatabase &db) const override
    {
        const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
        if (qstrcmp(handle.typeName(), "pg_conn*") != 0)
            return std::nullopt;
        PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
        if (!connection)
            return QStringLiteral("no connection to the server");
        // A session the server ended sends its reason and closes: the first
        // read takes the reason, the second meets the end of the stream. A
        // read that fails (a connection the network aborted) leaves libpq's
        // status as it was, yet nothing more can pass.
        bool readFailed = false;
        for (int read = 0; read < 2 && !readFailed && PQstatus(connection) == CONNECTION_OK; ++read)
            readFailed = !PQconsumeInput(connection);
        if (!readFailed && PQstatus(connection) == CONNECTION_OK)
            return std::nullopt;
        const QString reason = QString::fromUtf8(PQerrorMessage(connection)).simplified();
        return reason.isEmpty() ? QStringLiteral("the server closed the connection") : reason;
    }

    QString lockTimeoutStatement(int milliseconds) const override
    {
        // 0 waits without limit.
        return QStringLiteral("SET lock_timeout = %1").arg(std::max(milliseconds, 0));
    }

    QVariant toDatabase(const QVariant &value) const override { return wallClockText(value); }

    // Timestamps keep microseconds: a bound time comes back whole.
    std::optional<QVariant> readBack(const QVariant &value) const override
    {
        return wallClockReadBack(value, DatesKept::AsDateTime);
    }

    // A timestamp comes in as UTC and is bound as the local wall clock.
    QVariant boundAgain(const QVariant &read, QMetaType::Type type) const override
    {
        return read.metaType().id() == QMetaType::QDateTime ? fromDatabase(read, type) : read;
    }

    QString nullsFirst() const override { return QStringLiteral(" NULLS FIRST"); }

    QVariant fromDatabase(const QVariant &value, QMetaType::Type type) const override
    {
        // The driver reads a timestamp without zone as UTC; the column holds
        // the wall-clock time.
        if (value.metaType().id() == QMetaType::QDateTime && !value.isNull()) {
            const QDateTime read = value.toDateTime();
            if (read.timeSpec() == Qt::UTC)
                return convertRead(QDateTime(read.date(), read.time()), type);
        }
        return convertRead(value, type);
    }

    // A routine is a function with the procedure's parameters by name; out
    // parameters and RETURN_VALUE come back as the columns of its one row.
    void callProcedure(QSqlDatabase &db, const QString &name, SqlParams &params) const override
    {
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        QString routine = name.trimmed();
        if (routine.startsWith(QStringLiteral("dbo."), Qt::CaseInsensitive))
            routine = routine.mid(4);
        routine = routine.section(u';', 0, 0);
        if (!plainName.match(routine).hasMatch())
            throw EDatabaseError(QStringLiteral("Not a routine name: \"%1\"").arg(name));
        QStringList arguments;
        QVariantList values;
        for (const SqlParam &p : std::as_const(params)) {
            if (p.direction != ParamDirection::Input && p.direction != ParamDirection::InputOutput)
                continue;
            const QString parameter = plainParameter(p.name);
            if (!plainName.match(parameter).hasMatch())
                throw EDatabaseError(
                    QStringLiteral("Not a parameter name of %1: \"%2\"").arg(routine, p.name));
            arguments << quote(parameter) + QStringLiteral(" => ?");
            values << toDatabase(p.value);
        }
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("SELECT * FROM %1(%2)")
                               .arg(quote(routine), arguments.join(QStringLiteral(", ")))))
            throw EDatabaseError(sqlErrorText(query.lastError()));
        for (const QVariant &value : std::as_const(values))
            query.addBindValue(value);
        if (!query.exec())
            throw EDatabaseError(sqlErrorText(query.lastError()));
        if (!query.next())
            throw EDatabaseError(QStringLiteral("%1 returned no row").arg(routine));
        const QSqlRecord row = query.record();
        for (SqlParam &p : params) {
            if (p.direction == ParamDirection::Input)
                continue;
            const int column = row.indexOf(plainParameter(p.name));
            if (column < 0)
                throw EDatabaseError(
                    QStringLiteral("%1 gave no value for %2").arg(routine, p.name));
            p.value = fromDatabase(query.value(column), declaredType(p.value, p.type));
        }
    }

private:
    static QString plainParameter(const QString &name)
    {
        QString plain = name.trimmed();
        if (plain.startsWith(u'@'))
            plain.remove(0, 1);
        return plain.toLower();
    }
};

bool startsWithAny(const QString &provider, std::initializer_list<const char16_t *> prefixes)
{
    for (const char16_t *prefix : prefixes) {
        if (provider.startsWith(QString::fromUtf16(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

std::optional<QVariant> SqlBackend::readBack(const QVariant &) const
{
    return std::nullopt;
}

QVariant SqlBackend::boundAgain(const QVariant &read, QMetaType::Type) const
{
    return read;
}

QString SqlBackend::selectFirstRows(int rows, const QString &rest) const
{
    return QStringLiteral("SELECT %1 LIMIT %2").arg(rest).arg(rows);
}

bool SqlBackend::bindsAsNull(const QVariant &value)
{
    if (value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(value.constData())->isNull();
    default:
        return false;
    }
}

QString SqlBackend::openFailure(const ConnectionString &cs, const QSqlError &error) const
{
    return QStringLiteral("%1\nConnection: %2").arg(sqlErrorText(error), cs.redacted());
}

std::optional<QString> SqlBackend::runTransactionStep(QSqlDatabase &db, TransactionStep step)
{
    const bool done = step == TransactionStep::Begin ? db.transaction()
        : step == TransactionStep::Commit            ? db.commit()
                                                     : db.rollback();
    if (done)
        return std::nullopt;
    return sqlErrorText(db.lastError());
}

std::optional<QString> SqlBackend::lostSession(const QSqlDatabase &) const
{
    return std::nullopt;
}

std::optional<QString> SqlBackend::announceChanges(QSqlDatabase &)
{
    return std::nullopt;
}

bool SqlBackend::listenForChanges(QSqlDatabase &) const
{
    return false;
}

bool SqlBackend::takeAnnouncements(QSqlDatabase &) const
{
    return false;
}

std::unique_ptr<SqlBackend> SqlBackend::forConnectString(const ConnectionString &cs)
{
    const QString provider = cs.value(QStringLiteral("Provider")).trimmed();
    // No Provider at all means the platform's own default: SQL Server.
    if (provider.isEmpty() || startsWithAny(provider, { u"SQLOLEDB", u"SQLNCLI", u"MSOLEDBSQL" }))
        return std::make_unique<SqlServerBackend>();
    if (provider.compare(QStringLiteral("Embedded"), Qt::CaseInsensitive) == 0)
        return std::make_unique<EmbeddedBackend>();
    if (provider.compare(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return std::make_unique<PostgreSqlBackend>();
    throw EDatabaseError(
        QStringLiteral("Unknown Provider \"%1\" in the connection string").arg(provider));
}
