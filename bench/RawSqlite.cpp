/*
 * Wraps one SQLite connection on the C API, and any failing call ends the program through check.
 * The constructor opens an existing file read-write, without the create flag, and sets WAL
 * journaling with full sync. prepare hands out statements that the caller finalizes. run and
 * readAll step a statement and then reset it, so it can run again with its bindings kept.
 * BareReads prepares its statements once on its own connection and reads them all on each run. It
 * finalizes them in its destructor body, before its connection member closes.
 */
#include "RawSqlite.h"

#include <QtGlobal>

RawSqlite::RawSqlite(const QString &path)
{
    check(
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr), "open");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
}

RawSqlite::~RawSqlite()
{
    sqlite3_close_v2(m_db);
}

void RawSqlite::check(int code, const char *what) const
{
    // SQLITE_ROW and SQLITE_DONE are results of stepping, so they pass as success.
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
        qFatal("%s: %s", what, sqlite3_errmsg(m_db));
}

void RawSqlite::exec(const std::string &sql)
{
    check(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str());
}

sqlite3_stmt *RawSqlite::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    check(sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr), sql);
    return statement;
}

void RawSqlite::bind(sqlite3_stmt *statement, int column, const std::string &text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away after the call.
    check(sqlite3_bind_text(statement, column, text.c_str(), int(text.size()), SQLITE_TRANSIENT),
        "bind");
}

void RawSqlite::run(sqlite3_stmt *statement)
{
    // SQLITE_ROW passes check too, so a SELECT run here yields only its first row before the
    // reset.
    check(sqlite3_step(statement), "step");
    sqlite3_reset(statement);
}

int RawSqlite::readAll(sqlite3_stmt *statement, std::size_t &bytes)
{
    int rows = 0;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            // Asking for text first makes column_bytes give the length of the text form, so
            // numbers are counted as converted text.
            sqlite3_column_text(statement, c);
            bytes += std::size_t(sqlite3_column_bytes(statement, c));
        }
        ++rows;
    }
    // A clean loop ends with SQLITE_DONE, and any other code ends the program.
    check(code, "read");
    sqlite3_reset(statement);
    return rows;
}

BareReads::BareReads(const QString &path, const std::vector<const char *> &statements)
    : m_db(path)
{
    for (const char *sql : statements)
        m_statements.push_back(m_db.prepare(sql));
}

BareReads::~BareReads()
{
    for (sqlite3_stmt *statement : m_statements)
        sqlite3_finalize(statement);
}

int BareReads::run()
{
    int rows = 0;
    for (sqlite3_stmt *statement : m_statements)
        rows += m_db.readAll(statement, m_bytes);
    return rows;
}
