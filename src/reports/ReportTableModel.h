#pragma once

#include "reports/ReportTable.h"

#include <QAbstractTableModel>

#include <memory>

// A report's table for a list view: its cells as the table shows them
// (masked already), numbers right-aligned, and Qt::UserRole with the value
// a column sorts by. Owns the table. QtCore.
namespace reports {

class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ReportTableModel(QObject *parent = nullptr);

    // Shows `table`, or nothing.
    void SetTable(std::unique_ptr<ReportTable> table);
    const ReportTable *Table() const { return m_table.get(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::unique_ptr<ReportTable> m_table;
    QList<ReportColumn> m_columns;
};

// A table's rows in another order (a sorted view's), the cells unchanged.
class ReorderedTable : public ReportTable {
public:
    ReorderedTable(const ReportTable &table, QList<qsizetype> rows)
        : m_table(table)
        , m_rows(std::move(rows))
    {
    }

    QList<ReportColumn> columns() const override { return m_table.columns(); }
    qsizetype rowCount() const override { return m_rows.size(); }
    QString text(qsizetype row, int column) const override
    {
        return m_table.text(m_rows.at(row), column);
    }

private:
    const ReportTable &m_table;
    QList<qsizetype> m_rows;
};

} // namespace reports
