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
        static const QRegularExpression separators(QStringLiteral("[,;]"));
        QStringList order;
        for (const QString &item : m_orderFields.split(separators)) {
            QStringList words = item.simplified().split(u' ');
            if (words.first().isEmpty())
                continue;
            QString direction;
            const QString last = words.last().toUpper();
            if (words.size() > 1
                && (last == QStringLiteral("DESC") || last == QStringLiteral("ASC"))) {
                direction = u' ' + last;
                words.removeLast();
            }
            order << quoteSqlName(dialect, words.join(u' ')) + direction;
        }
        if (!order.isEmpty())
            statement.sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }
    return statement;
}
