#pragma once

#include <QString>

#include <sqlite3.h>

#include <string>
#include <vector>

// A site's database file opened with the SQLite C API and the settings every
// connection of the program runs with: for seeding benchmarks fast, and for
// the bare statements a benchmark sets the program beside. Fails the
// benchmark (qFatal) on any error.
class RawSqlite {
public:
    explicit RawSqlite(const QString &path);
    ~RawSqlite();
    RawSqlite(const RawSqlite &) = delete;
    RawSqlite &operator=(const RawSqlite &) = delete;

    void exec(const std::string &sql);
    sqlite3_stmt *prepare(const char *sql);
    // Binds text (copied), runs an INSERT or UPDATE and resets it.
    void bind(sqlite3_stmt *statement, int column, const std::string &text);
    void run(sqlite3_stmt *statement);
    // Every column of every row read as text; gives the rows and adds the
    // bytes read to `bytes`.
    int readAll(sqlite3_stmt *statement, std::size_t &bytes);

    void check(int code, const char *what) const;

private:
    sqlite3 *m_db = nullptr;
};

// The bare side of a benchmark: statements prepared once on a connection of
// their own, each run reading every column of every row as text.
class BareReads {
public:
    BareReads(const QString &path, const std::vector<const char *> &statements);
    ~BareReads();
    BareReads(const BareReads &) = delete;
    BareReads &operator=(const BareReads &) = delete;

    // The last statement, for the values it is bound to (they stay bound).
    sqlite3_stmt *last() const { return m_statements.back(); }
    // Every statement once; gives the rows read.
    int run();

private:
    RawSqlite m_db;
    std::vector<sqlite3_stmt *> m_statements;
    std::size_t m_bytes = 0; // what readAll adds up; the reads stay real
};

// Unique keys in the order they are made: the indexes fill from the end, as
// years of real keys would have filled them.
class KeyCounter {
public:
    std::string next()
    {
        const std::string key = std::to_string(++m_count);
        return std::string(22 - key.size(), '0') + key;
    }

private:
    long long m_count = 0;
};
