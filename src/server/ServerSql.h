#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <optional>

struct sqlite3;

// Small helpers the server's routines share. Every failure becomes an
// EDatabaseError whose message names what was being done.
namespace server::sql {

// Prepares `statement`, binds `values` in order and runs it.
QSqlQuery run(
    QSqlDatabase &db, const QString &statement, std::initializer_list<QVariant> values = {});

// The first column of the first row, or an invalid QVariant without a row.
QVariant scalar(
    QSqlDatabase &db, const QString &statement, std::initializer_list<QVariant> values = {});

// The raw handle of an open embedded connection.
sqlite3 *handleOf(const QSqlDatabase &db);

// What went wrong with the file behind the handle's last failed call, in
// words for the user that name the file: "The database file ... is
// damaged (...)" or "The disk holding ... is full; nothing was written."
// (SQLite's extended result code and the system's error number tell these
// apart). Nothing for any other failure.
std::optional<QString> fileFaultOf(sqlite3 *handle);

// The folder holding the database file of an open embedded connection.
QString dataFolderOf(const QSqlDatabase &db);

// A write transaction that rolls back unless committed. Takes the write lock
// at once (BEGIN IMMEDIATE) so concurrent writers queue on the busy timeout
// instead of failing half-way; inside the caller's own transaction it nests
// as a savepoint.
class WriteTransaction {
public:
    explicit WriteTransaction(QSqlDatabase &db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    void commit();

private:
    QSqlDatabase &m_db;
    bool m_nested = false;
    bool m_open = true;
};

} // namespace server::sql

namespace server::sql {

// Reads from a sibling database of the site (the shared settings in CFG,
// say) on a short-lived read-only handle of its own, so the caller's
// connection and transaction are left alone. Gives no row when the file
// does not exist.
std::optional<QVariantList> firstRowOf(
    const QString &filePath, const QString &statement, const QVariantList &values);

// The same on an already open raw handle (inside a registered function).
std::optional<QVariantList> firstRow(
    sqlite3 *handle, const QString &statement, const QVariantList &values);

} // namespace server::sql
