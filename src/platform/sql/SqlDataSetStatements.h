#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

class SqlBackend;

// The statement text a dataset builds for itself: names quoted by the
// backend, every value a "?" bound by the caller.
namespace SqlDataSetStatements {

// The names of a ";" or "," separated field list, blanks cut.
QStringList splitNames(const QString &text);

// "key1 = ? AND key2 = ?" with the names quoted.
QString whereKeys(const SqlBackend &backend, const QStringList &keys);

// The one row of `select` with these key values, for a re-read by key; the
// select's own values are bound first.
QString selectByKey(const SqlBackend &backend, const QString &select, const QStringList &keys);

// The values of `columns` bound first, then the key values.
QString update(const SqlBackend &backend, const QString &table, const QStringList &columns,
    const QStringList &keys);

// DEFAULT VALUES when no column is given.
QString insert(const SqlBackend &backend, const QString &table, const QStringList &columns);

QString deleteByKey(const SqlBackend &backend, const QString &table, const QStringList &keys);

// A chunk of `select`'s rows: at most `rows` of them in the order of `keys`
// (NULL first, the last keys telling rows apart), after the row whose keys
// held `last` when one is given. The select's own values are bound first,
// then `values`.
struct Chunk {
    QString sql;
    QVariantList values;
};
Chunk chunk(const SqlBackend &backend, const QString &select, const QStringList &keys,
    const std::optional<QVariantList> &last, int rows);

} // namespace SqlDataSetStatements
