/*
 * Adapts a ReportTable to a flat QAbstractTableModel. SetTable swaps the table inside a model
 * reset and caches its columns. data() answers the display text, the sort value under
 * Qt::UserRole, and an alignment taken from the column's number flag.
 */
#include "reports/ReportTableModel.h"

namespace reports {

ReportTableModel::ReportTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void ReportTableModel::SetTable(std::unique_ptr<ReportTable> table)
{
    // The reset brackets both the swap and the column cache, so views never pair one table's rows
    // with another's columns.
    beginResetModel();
    m_table = std::move(table);
    m_columns = m_table ? m_table->columns() : QList<ReportColumn>();
    endResetModel();
}

int ReportTableModel::rowCount(const QModelIndex &parent) const
{
    // A null table shows zero rows, and child indexes of a flat table have none.
    return parent.isValid() || !m_table ? 0 : int(m_table->rowCount());
}

int ReportTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ReportTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_table)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_table->text(index.row(), index.column());
    case Qt::UserRole:
        return m_table->sortValue(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter
            | (m_columns.at(index.column()).number ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and out-of-range sections fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns.at(section).title;
    if (role == Qt::TextAlignmentRole)
        return int(
            Qt::AlignVCenter | (m_columns.at(section).number ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

} // namespace reports
