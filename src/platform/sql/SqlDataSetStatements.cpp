#include "platform/sql/SqlDataSetStatements.h"

#include "platform/sql/SqlBackend.h"

#include <QRegularExpression>

namespace SqlDataSetStatements {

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

} // namespace SqlDataSetStatements
