/*
 * Builds the SELECT for one table from its name, its equality conditions and its order fields,
 * with every name quoted for the connection's dialect. orderItems parses OrderFields into names
 * and directions; the select and ChunkOrder both use it. Changing the order reopens an open table
 * at once. A new table name only closes it, and new conditions wait for the next open.
 */
#include "platform/sql/SqlTable.h"

#include "platform/sql/SqlConnection.h"

#include <QRegularExpression>

SqlTable::SqlTable(QObject *parent)
    : SqlDataSet(parent)
{
}

void SqlTable::SetTableName(const QString &name)
{
    Close();
    m_tableName = name.trimmed();
}

void SqlTable::SetOrderFields(const QString &fields)
{
    // An unchanged value returns early, so an open table is not reopened for nothing.
    if (fields == m_orderFields)
        return;
    const bool wasOpen = Active();
    Close();
    m_orderFields = fields;
    if (wasOpen)
        Open();
}

void SqlTable::SetWhereEquals(const QList<QPair<QString, QVariant>> &conditions)
{
    m_where = conditions;
}

QString SqlTable::UpdatingTable() const
{
    const QString table = SqlDataSet::UpdatingTable();
    return table.isEmpty() ? m_tableName : table;
}

SqlDataSet::Statement SqlTable::SelectStatement(bool ordered) const
{
    if (m_tableName.isEmpty())
        Fail(QStringLiteral("%1 has no table name").arg(DisplayName()));
    const SqlDialect dialect = CheckedConnection().Dialect();
    Statement statement { QStringLiteral("SELECT * FROM ") + quoteSqlName(dialect, m_tableName),
        {} };

    QStringList conditions;
    for (const auto &[column, value] : m_where) {
        // A null value is written as IS NULL, because "= NULL" matches no row. Only non-null
        // values take a "?", so the values line up with the placeholders.
        if (value.isNull()) {
            conditions << quoteSqlName(dialect, column) + QStringLiteral(" IS NULL");
        } else {
            conditions << quoteSqlName(dialect, column) + QStringLiteral(" = ?");
            statement.values << value;
        }
    }
    if (!conditions.isEmpty())
        statement.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));

    if (ordered) {
        QStringList order;
        for (const OrderItem &item : orderItems())
            order << quoteSqlName(dialect, item.name) + item.direction;
        if (!order.isEmpty())
            statement.sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }
    return statement;
}

QList<SqlTable::OrderItem> SqlTable::orderItems() const
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QList<OrderItem> items;
    // Example: "Name; Date desc" gives Name with no direction and Date with " DESC". Empty pieces
    // between separators are skipped by the check on the first word.
    for (const QString &item : m_orderFields.split(separators)) {
        QStringList words = item.simplified().split(u' ');
        if (words.first().isEmpty())
            continue;
        QString direction;
        const QString last = words.last().toUpper();
        // The size check needs a word before the direction, so a one-word item such as Desc stays
        // a column name.
        if (words.size() > 1 && (last == QStringLiteral("DESC") || last == QStringLiteral("ASC"))) {
            direction = u' ' + last;
            words.removeLast();
        }
        items.append({ words.join(u' '), direction });
    }
    return items;
}

QStringList SqlTable::ChunkOrder() const
{
    // An order set on the base dataset wins. Otherwise the order fields are used by name, without
    // their directions.
    QStringList order = SqlDataSet::ChunkOrder();
    if (!order.isEmpty())
        return order;
    for (const OrderItem &item : orderItems()) {
        if (item.direction == QStringLiteral(" DESC"))
            Fail(QStringLiteral("%1 reads its rows in chunks, in ascending order only: %2")
                     .arg(DisplayName(), m_orderFields));
        order << item.name;
    }
    return order;
}
