#pragma once

#include "platform/sql/SqlDataSet.h"

#include <QPair>

// A dataset over one table, read whole or narrowed on the server to rows
// whose columns equal given values (a store re-reads one booking number's
// rows that way), in the order of OrderFields.
class SqlTable : public SqlDataSet {
    Q_OBJECT
public:
    explicit SqlTable(QObject *parent = nullptr);

    QString TableName() const { return m_tableName; }
    void SetTableName(const QString &name); // closes the table

    // Column names separated by "," or ";"; a name may be followed by DESC.
    QString OrderFields() const { return m_orderFields; }
    void SetOrderFields(const QString &fields);

    // Rows whose `column` equals `value` (NULL matches NULL), all conditions
    // joined with AND. Takes effect at the next open.
    void SetWhereEquals(const QList<QPair<QString, QVariant>> &conditions);

    QString UpdatingTable() const override;
    // Read in chunks, the table keeps the order of OrderFields unless
    // another is set; chunks follow ascending order only.
    QStringList ChunkOrder() const override;

protected:
    Statement SelectStatement(bool ordered) const override;

private:
    struct OrderItem {
        QString name;
        QString direction; // " ASC", " DESC" or empty
    };
    QList<OrderItem> orderItems() const;

    QString m_tableName;
    QString m_orderFields;
    QList<QPair<QString, QVariant>> m_where;
};
