/*
 * Runs one SQL statement on an SQLite connection and reads its rows, keeping the prepared
 * statement between runs. SqliteStatements is shared by one connection's cursors: a cursor joins
 * m_live once prepared and leaves it when destroyed, and close finalizes every live statement.
 * exec takes the first step, so it learns whether a row or the end came first; next hands out that
 * waiting row before stepping again. Column types come from the declared types, and repeated short
 * texts are converted once per column.
 */
#include "platform/sql/SqliteCursor.h"

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlBackend.h"
#include "server/ServerSql.h"

#include <QByteArray>
#include <QDateTime>

#include <sqlite3.h>

namespace {

// What a column's values become, by its declared type (SQLite keeps any
// value in any column). Undeclared columns (expressions) keep what they hold.
QMetaType::Type declaredType(const char *declared)
{
    // A column without a declared type, such as an expression, gives UnknownType. The checks go in
    // order: DATETIME matches DATE first, BIGINT gives LongLong, and VARCHAR falls through to
    // QString.
    if (!declared)
        return QMetaType::UnknownType;
    const QString d = QString::fromUtf8(declared).toUpper();
    const auto has = [&d](const char *part) { return d.contains(QLatin1String(part)); };
    if (has("DATE") || has("TIME"))
        return QMetaType::QDateTime;
    if (has("BOOL") || d == QLatin1String("BIT"))
        return QMetaType::Bool;
    if (has("INT"))
        return QMetaType::LongLong; // SQLite integers are 64-bit
    if (has("BLOB") || has("BINARY") || has("IMAGE"))
        return QMetaType::QByteArray;
    if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL")
        || has("MONEY"))
        return QMetaType::Double;
    return QMetaType::QString;
}

int bindValue(sqlite3_stmt *statement, int at, const QVariant &value)
{
    // A null text or byte array binds as NULL, as the Qt drivers bind it.
    if (SqlBackend::bindsAsNull(value))
        return sqlite3_bind_null(statement, at);
    // Bool and every integer kind bind as 64-bit integers, and both floating kinds bind as
    // doubles. Any other type binds as the UTF-8 of its QVariant text. SQLITE_TRANSIENT makes
    // SQLite copy the bytes, because the local QByteArray dies on return.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(statement, at, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, at, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(
            statement, at, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, at, text.constData(), sqlite3_uint64(text.size()),
            SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// The database's words for its last failure; a damaged file or a full disk
// named as such.
QString failureOf(sqlite3 *db)
{
    return server::sql::fileFaultOf(db).value_or(QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace

SqliteStatements::SqliteStatements(sqlite3 *db)
    : m_db(db)
{
}

std::unique_ptr<SqlCursor> SqliteStatements::cursor(const QString &sql)
{
    return std::make_unique<SqliteCursor>(shared_from_this(), sql);
}

void SqliteStatements::close()
{
    // Each live statement is finalized before the handle is dropped. The cursors stay alive, and a
    // later exec finds m_db null and fails in prepare.
    for (SqliteCursor *cursor : std::as_const(m_live))
        cursor->finalize();
    m_live.clear();
    m_db = nullptr;
}

SqliteCursor::SqliteCursor(std::shared_ptr<SqliteStatements> statements, const QString &sql)
    : m_statements(std::move(statements))
    , m_sql(sql.toUtf8())
{
}

// The cursor holds a shared pointer to the set, so removing itself works even after the connection
// is closed.
SqliteCursor::~SqliteCursor()
{
    finalize();
    m_statements->m_live.remove(this);
}

bool SqliteCursor::exec(const QVariantList &values)
{
    // State is reset before anything can fail, so a failed run leaves no row to read.
    m_onRow = m_rowWaiting = false;
    m_done = true;
    m_rowsAffected = -1;
    forgetTexts();
    // A prepared statement is only reset and rebound. A cursor that was never prepared, or whose
    // statement was finalized, prepares anew.
    if (m_statement)
        sqlite3_reset(m_statement);
    else if (!prepare())
        return false;
    if (!bind(values))
        return false;
    // The first step runs here, so a failing statement reports from exec rather than from next. A
    // row it yields waits for the first next().
    const int rc = sqlite3_step(m_statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return fail();
    m_rowsAffected = sqlite3_changes(m_statements->m_db);
    m_rowWaiting = rc == SQLITE_ROW;
    m_done = rc == SQLITE_DONE;
    // SQLite prepares a statement again after a schema change.
    if (sqlite3_column_count(m_statement) != m_columns.size())
        readColumns();
    return true;
}

bool SqliteCursor::prepare()
{
    sqlite3 *db = m_statements->m_db;
    if (!db) {
        m_error = QStringLiteral("The database connection is closed");
        return false;
    }
    const char *rest = nullptr;
    // SQLITE_PREPARE_PERSISTENT marks the statement as one to be kept and reused. rest points past
    // the first statement, and anything after it other than whitespace is refused.
    if (sqlite3_prepare_v3(db, m_sql.constData(), int(m_sql.size()), SQLITE_PREPARE_PERSISTENT,
            &m_statement, &rest)
        != SQLITE_OK) {
        m_error = failureOf(db);
        finalize();
        return false;
    }
    // A text of only whitespace or comments prepares to a null statement, which is reported as
    // empty.
    if (!m_statement || !QByteArray(rest).trimmed().isEmpty()) {
        m_error = m_statement ? QStringLiteral("Unable to execute multiple statements at a time")
                              : QStringLiteral("The statement is empty");
        finalize();
        return false;
    }
    // Only prepared cursors join m_live, so close finalizes just the statements that exist.
    m_statements->m_live.insert(this);
    readColumns();
    return true;
}

bool SqliteCursor::bind(const QVariantList &values)
{
    // Old bindings are cleared so no value from the previous run remains, and the count must match
    // exactly. SQLite numbers parameters from 1.
    sqlite3_clear_bindings(m_statement);
    const int wanted = sqlite3_bind_parameter_count(m_statement);
    if (values.size() != wanted) {
        m_error
            = QStringLiteral("Parameter count mismatch: the statement takes %1 values, %2 given")
                  .arg(wanted)
                  .arg(values.size());
        return false;
    }
    for (int i = 0; i < wanted; ++i) {
        if (bindValue(m_statement, i + 1, values.at(i)) != SQLITE_OK)
            return fail();
    }
    return true;
}

void SqliteCursor::readColumns()
{
    const int count = sqlite3_column_count(m_statement);
    m_columns.clear();
    m_columns.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Each column's name and declared type are read here, and its text cache starts empty.
        m_columns.append({ QString::fromUtf8(sqlite3_column_name(m_statement, i)),
            declaredType(sqlite3_column_decltype(m_statement, i)), {} });
    }
}

bool SqliteCursor::fail()
{
    // The message is read before the reset. After the reset, the statement is ready for the next
    // exec.
    m_error = failureOf(m_statements->m_db);
    sqlite3_reset(m_statement);
    m_onRow = m_rowWaiting = false;
    m_done = true;
    return false;
}

bool SqliteCursor::next()
{
    // The row found by exec's step is handed out once without stepping.
    if (m_rowWaiting) {
        m_rowWaiting = false;
        m_onRow = true;
        return true;
    }
    m_onRow = false;
    if (m_done || !m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) {
        m_onRow = true;
        return true;
    }
    // next returns a bool, so a failure while stepping is thrown after fail() records the message
    // and resets.
    if (rc != SQLITE_DONE) {
        fail();
        throw EDatabaseError(m_error);
    }
    m_done = true;
    return false;
}

QVariant SqliteCursor::value(int column) const
{
    // Outside a row, or for a column out of range, an invalid QVariant is returned.
    if (!m_onRow || column < 0 || column >= m_columns.size())
        return {};
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
            sqlite3_column_bytes(m_statement, column));
    case SQLITE_NULL:
        // NULL comes back as a null QVariant of type QString, not an invalid one.
        return QVariant(QMetaType::fromType<QString>());
    default:
        // Text goes through the column's RepeatedTexts, so a value repeated across rows is
        // converted once.
        return m_columns[column].texts.text(
            reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
            sqlite3_column_bytes(m_statement, column));
    }
}

std::optional<QByteArrayView> SqliteCursor::utf8(int column) const
{
    // Outside a row or range the result is a null view, the same as for NULL, not std::nullopt.
    if (!m_onRow || column < 0 || column >= m_columns.size())
        return QByteArrayView();
    // The column's value read once; the cursor is used by one thread at a time.
    sqlite3_value *value = sqlite3_column_value(m_statement, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return QByteArrayView();
    case SQLITE_FLOAT:
        // A float defers to the base class, which goes through value() and toString.
        return SqlCursor::utf8(column);
    default: {
        // An integer's text is its decimal digits, as QString::number writes them.
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        // Integers, texts and blobs are read through SQLite's text form, and the view points into
        // SQLite's memory without a copy.
        return QByteArrayView(text ? text : "", sqlite3_value_bytes(value));
    }
    }
}

QString SqliteCursor::text(int column) const
{
    if (!m_onRow || column < 0 || column >= m_columns.size())
        return {};
    // Text avoids building a QVariant, NULL gives a null QString, and every other type goes
    // through value() and toString.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_TEXT:
        return m_columns[column].texts.text(
            reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
            sqlite3_column_bytes(m_statement, column));
    case SQLITE_NULL:
        return {};
    default:
        return value(column).toString();
    }
}

QString SqliteCursor::RepeatedTexts::text(const char *utf8, int size)
{
    // Texts longer than MaxLength, and all texts once collecting has stopped, are converted every
    // time. The lookup wraps the bytes with fromRawData, so they are not copied.
    if (!m_collecting || size > MaxLength)
        return QString::fromUtf8(utf8, size);
    const auto found = m_texts.constFind(QByteArray::fromRawData(utf8, size));
    if (found != m_texts.cend())
        return *found;
    QString text = QString::fromUtf8(utf8, size);
    // When the map is full, collecting stops for this column and the map is emptied. It starts
    // again only after forget(), which exec and finish call.
    if (m_texts.size() < MaxTexts) {
        m_texts.insert(QByteArray(utf8, size), text);
    } else {
        m_collecting = false;
        m_texts.clear();
    }
    return text;
}

void SqliteCursor::RepeatedTexts::forget()
{
    m_texts.clear();
    m_collecting = true;
}

void SqliteCursor::forgetTexts()
{
    for (Column &column : m_columns)
        column.texts.forget();
}

void SqliteCursor::finish()
{
    forgetTexts();
    // finish only resets, so the prepared statement is kept for the next exec; finalize is what
    // releases it.
    if (m_statement)
        sqlite3_reset(m_statement);
    m_onRow = m_rowWaiting = false;
    m_done = true;
}

void SqliteCursor::finalize()
{
    // sqlite3_finalize on a null pointer does nothing, so finalize can run twice, from close and
    // then from the destructor.
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_onRow = m_rowWaiting = false;
    m_done = true;
}
