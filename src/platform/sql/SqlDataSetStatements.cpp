/*
 * Builds the SQL text a dataset runs: name lists split from settings, key conditions, a re-read of
 * one row by key, UPDATE, INSERT and DELETE, and the chunk statements of keyset paging. Each name
 * goes through the backend's quoting and each value becomes a "?". The caller binds the values in
 * placeholder order, after any values of the wrapped select. The chunk statement wraps the select
 * as a derived table and continues after the chunk key values of the last row read, in the same
 * NULL-first order that its WHERE clause assumes.
 */
#include "platform/sql/SqlDataSetStatements.h"

#include "platform/sql/SqlBackend.h"

#include <QRegularExpression>

namespace SqlDataSetStatements {

// Parts are trimmed and empty ones dropped, so "ID; ,Code " gives ID and Code, and empty text
// gives an empty list.
QStringList splitNames(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    QStringList names;
    for (QString name : text.split(separators)) {
        name = name.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

namespace {

    // Each column becomes "quoted = ?", joined by `glue`: ", " for SET lists and " AND " for key
    // conditions. No columns gives an empty string.
    QString assignments(const SqlBackend &backend, const QStringList &columns, const QString &glue)
    {
        QStringList parts;
        for (const QString &column : columns)
            parts << backend.quote(column) + QStringLiteral(" = ?");
        return parts.join(glue);
    }

} // namespace

QString whereKeys(const SqlBackend &backend, const QStringList &keys)
{
    return assignments(backend, keys, QStringLiteral(" AND "));
}

// Wrapping the select as the derived table current_row makes the key condition apply to the
// select's output columns, and its own placeholders stay first in the text.
QString selectByKey(const SqlBackend &backend, const QString &select, const QStringList &keys)
{
    return QStringLiteral("SELECT * FROM (%1) AS %2 WHERE %3")
        .arg(select, backend.quote(QStringLiteral("current_row")), whereKeys(backend, keys));
}

QString update(const SqlBackend &backend, const QString &table, const QStringList &columns,
    const QStringList &keys)
{
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
        .arg(backend.quote(table), assignments(backend, columns, QStringLiteral(", ")),
            whereKeys(backend, keys));
}

// There is one "?" for each column, in column order, so the bound values must follow the same
// order.
QString insert(const SqlBackend &backend, const QString &table, const QStringList &columns)
{
    if (columns.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(backend.quote(table));
    QStringList quoted;
    for (const QString &column : columns)
        quoted << backend.quote(column);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(backend.quote(table), quoted.join(QStringLiteral(", ")),
            QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
}

QString deleteByKey(const SqlBackend &backend, const QString &table, const QStringList &keys)
{
    return QStringLiteral("DELETE FROM %1 WHERE %2")
        .arg(backend.quote(table), whereKeys(backend, keys));
}

namespace {

    // The rows after `last` in key order, NULL before any value: greater in
    // the first key, or equal there and after in the rest.
    QString after(const SqlBackend &backend, const QStringList &keys, const QVariantList &last,
        qsizetype at, QVariantList &values)
    {
        // Recursive over the keys. For keys A, B and last values 5, NULL this gives "(A > ? OR (A
        // = ? AND B IS NOT NULL))" with 5 bound twice. Rows after a NULL are the non-NULL ones,
        // because NULL sorts first. Equality with NULL is written IS NULL because "= NULL" is
        // never true.
        const QString key = backend.quote(keys.at(at));
        const QVariant &value = last.at(at);
        const bool null = SqlBackend::bindsAsNull(value);
        const QString greater
            = null ? key + QStringLiteral(" IS NOT NULL") : key + QStringLiteral(" > ?");
        if (!null)
            values << value;
        // At the last key only "greater" applies, so the row with exactly the `last` values is
        // left out of the next chunk.
        if (at + 1 == keys.size())
            return greater;
        const QString equal
            = null ? key + QStringLiteral(" IS NULL") : key + QStringLiteral(" = ?");
        if (!null)
            values << value;
        return QStringLiteral("(%1 OR (%2 AND %3))")
            .arg(greater, equal, after(backend, keys, last, at + 1, values));
    }

} // namespace

// With no `last`, there is no WHERE and the first chunk is read. The key order uses the backend's
// NULL-first suffix so that it matches what after() assumes.
Chunk chunk(const SqlBackend &backend, const QString &select, const QStringList &keys,
    const std::optional<QVariantList> &last, int rows)
{
    Chunk result;
    QString where;
    if (last) {
        // The first key's own range lets an index on it start there.
        if (!SqlBackend::bindsAsNull(last->first())) {
            where = backend.quote(keys.first()) + QStringLiteral(" >= ? AND ");
            result.values << last->first();
        }
        where = QStringLiteral(" WHERE ") + where + after(backend, keys, *last, 0, result.values);
    }
    QStringList order;
    for (const QString &key : keys)
        order << backend.quote(key) + backend.nullsFirst();
    result.sql = backend.selectFirstRows(rows,
        QStringLiteral("* FROM (%1) AS %2%3 ORDER BY %4")
            .arg(select, backend.quote(QStringLiteral("chunk")), where,
                order.join(QStringLiteral(", "))));
    return result;
}

} // namespace SqlDataSetStatements
