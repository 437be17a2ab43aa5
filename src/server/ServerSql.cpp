/*
 * Wraps the embedded SQLite backend's statements and write transactions, and turns their failures
 * into EDatabaseError messages. The Qt-level helpers (run, scalar, WriteTransaction) work on a
 * QSqlDatabase, whose raw handle handleOf digs out. The raw-handle helpers (firstRow, firstRowOf)
 * prepare, bind and step with the SQLite C API directly. Both paths end in the same fail, which
 * asks fileFaultOf first, so a full disk or a damaged file is reported in its own words rather
 * than with the statement text.
 */
#include "ServerSql.h"

#include "platform/sql/EDatabaseError.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <cerrno>

namespace server::sql {

namespace {

    // A damaged file or a full disk is said as such, without the statement.
    [[noreturn]] void fail(sqlite3 *handle, const QString &statement, const QString &reason)
    {
        // Checked first while the handle still holds the failed call's result code; any other
        // failure gives the reason, with the statement folded onto one line by simplified().
        if (const std::optional<QString> fault = fileFaultOf(handle))
            throw EDatabaseError(*fault);
        throw EDatabaseError(
            QStringLiteral("%1 (statement: %2)").arg(reason, statement.simplified()));
    }

    // The Qt path takes the connection's raw handle for fileFaultOf and uses the QSqlError text as
    // the reason; on a connection that is not embedded, handleOf's own error is thrown instead.
    [[noreturn]] void fail(const QSqlDatabase &db, const QString &statement, const QSqlError &error)
    {
        fail(handleOf(db), statement, error.text());
    }

} // namespace

std::optional<QString> fileFaultOf(sqlite3 *handle)
{
    const int code = sqlite3_extended_errcode(handle);
    // The low byte of an extended code is its primary code, so SQLITE_IOERR_WRITE, say, counts as
    // SQLITE_IOERR.
    const int primary = code & 0xff;
    const int systemError = sqlite3_system_errno(handle);
    // An I/O error counts as a full disk only when the system's error number says no space or no
    // quota is left.
    const bool full = primary == SQLITE_FULL
        || (primary == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT));
    if (!full && primary != SQLITE_CORRUPT)
        return std::nullopt;
    // The main database's path; when SQLite gives no file name the path is empty.
    const char *file = sqlite3_db_filename(handle, "main");
    const QString path = QDir::toNativeSeparators(QString::fromUtf8(file ? file : ""));
    if (full)
        return QStringLiteral("The disk holding %1 is full; nothing was written.").arg(path);
    return QStringLiteral("The database file %1 is damaged (%2)")
        .arg(path, QString::fromUtf8(sqlite3_errmsg(handle)));
}

// Values bind positionally, one per ? placeholder in the order given; a failed prepare or exec
// throws, so a returned query has run.
QSqlQuery run(QSqlDatabase &db, const QString &statement, std::initializer_list<QVariant> values)
{
    QSqlQuery query(db);
    if (!query.prepare(statement))
        fail(db, statement, query.lastError());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        fail(db, statement, query.lastError());
    return query;
}

QVariant scalar(QSqlDatabase &db, const QString &statement, std::initializer_list<QVariant> values)
{
    QSqlQuery query = run(db, statement, values);
    // Only the first row is stepped to; any further rows are left unread.
    return query.next() ? query.value(0) : QVariant();
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    // Qt's SQLite driver hands its connection over as a QVariant typed sqlite3*; any other driver
    // fails here, before the cast below.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw EDatabaseError(
            QStringLiteral("Connection '%1' is not an embedded database connection")
                .arg(db.connectionName()));
    // The variant holds the pointer itself, so data() points at a sqlite3*; on a closed connection
    // that pointer is null.
    sqlite3 *raw = *static_cast<sqlite3 *const *>(handle.data());
    if (!raw)
        throw EDatabaseError(QStringLiteral("Embedded database connection '%1' is not open")
                                 .arg(db.connectionName()));
    return raw;
}

QString dataFolderOf(const QSqlDatabase &db)
{
    // A relative database name is made absolute against the working directory before its folder is
    // taken.
    return QFileInfo(db.databaseName()).absolutePath();
}

// A connection outside autocommit already has a transaction open, so this one nests as a savepoint
// instead of failing on a second BEGIN.
WriteTransaction::WriteTransaction(QSqlDatabase &db)
    : m_db(db)
    , m_nested(sqlite3_get_autocommit(handleOf(db)) == 0)
{
    // BEGIN IMMEDIATE takes the write lock now, so a busy database shows up here rather than at
    // the first write.
    run(m_db,
        m_nested ? QStringLiteral("SAVEPOINT server_routine") : QStringLiteral("BEGIN IMMEDIATE"));
}

WriteTransaction::~WriteTransaction()
{
    if (!m_open)
        return;
    QSqlQuery query(m_db);
    // ROLLBACK TO undoes the savepoint's work but keeps it on the stack, and RELEASE then removes
    // it, leaving the caller's transaction as it was; results go unchecked, as a destructor must
    // not throw.
    if (m_nested) {
        query.exec(QStringLiteral("ROLLBACK TO server_routine"));
        query.exec(QStringLiteral("RELEASE server_routine"));
    } else {
        query.exec(QStringLiteral("ROLLBACK"));
    }
}

void WriteTransaction::commit()
{
    // m_open is cleared only after RELEASE or COMMIT has run: if either throws, the destructor
    // still rolls back.
    run(m_db, m_nested ? QStringLiteral("RELEASE server_routine") : QStringLiteral("COMMIT"));
    m_open = false;
}

} // namespace server::sql

namespace server::sql {

namespace {

    void bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
    {
        // Null binds as SQL NULL, and Int, LongLong and Bool as 64-bit integers, so true becomes
        // 1.
        if (value.isNull()) {
            sqlite3_bind_null(statement, index);
        } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong
            || value.typeId() == QMetaType::Bool) {
            sqlite3_bind_int64(statement, index, value.toLongLong());
        } else {
            // Every other type, floating point and byte arrays included, goes in as the UTF-8 text
            // of toString(); SQLITE_TRANSIENT makes SQLite copy it, since the array dies at the
            // end of this branch.
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(
                statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }

    QVariant columnValue(sqlite3_stmt *statement, int column)
    {
        // Goes by the storage class of this row's value, not by the column's declared type:
        // integers come back as qlonglong, text as QString.
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(statement, column));
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                sqlite3_column_bytes(statement, column));
        default:
            return QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                sqlite3_column_bytes(statement, column));
        }
    }

} // namespace

std::optional<QVariantList> firstRow(
    sqlite3 *handle, const QString &statement, const QVariantList &values)
{
    sqlite3_stmt *prepared = nullptr;
    const QByteArray text = statement.toUtf8();
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &prepared, nullptr)
        != SQLITE_OK) {
        // The reason is read before finalize, which accepts a null statement after a failed
        // prepare.
        const QString reason = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_finalize(prepared);
        fail(handle, statement, reason);
    }
    // SQLite numbers parameters from 1.
    for (int i = 0; i < values.size(); ++i)
        bindValue(prepared, i + 1, values.at(i));
    std::optional<QVariantList> row;
    // Stepped once: only the first row is read, and a statement giving no row leaves the optional
    // empty.
    const int step = sqlite3_step(prepared);
    if (step == SQLITE_ROW) {
        row.emplace();
        for (int c = 0; c < sqlite3_column_count(prepared); ++c)
            row->append(columnValue(prepared, c));
    }
    const QString reason = QString::fromUtf8(sqlite3_errmsg(handle));
    // Finalizing leaves the failed step's result code on the handle.
    sqlite3_finalize(prepared);
    // Failing after finalize still lets fileFaultOf find the step's code on the handle.
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        fail(handle, statement, reason);
    return row;
}

std::optional<QVariantList> firstRowOf(
    const QString &filePath, const QString &statement, const QVariantList &values)
{
    // A missing path, or one naming a folder, gives no row instead of reaching SQLite.
    if (!QFileInfo(filePath).isFile())
        return std::nullopt;
    sqlite3 *handle = nullptr;
    const int opened
        = sqlite3_open_v2(filePath.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    // Closes the handle on every way out, a throw from firstRow included; sqlite3_open_v2 can hand
    // back a handle even when it fails, so that handle's message is read before it is closed.
    struct Closer {
        sqlite3 *handle;
        ~Closer() { sqlite3_close(handle); }
    } closer { handle };
    if (opened != SQLITE_OK) {
        throw EDatabaseError(QStringLiteral("%1: cannot be opened (%2)")
                                 .arg(filePath, QString::fromUtf8(sqlite3_errmsg(handle))));
    }
    // Waits up to ten seconds for another process's lock before a statement fails as busy.
    sqlite3_busy_timeout(handle, 10000);
    return firstRow(handle, statement, values);
}

} // namespace server::sql
