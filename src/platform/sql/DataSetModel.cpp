/*
 * Keeps a Qt table model's counts in step with a SqlDataSet by turning the dataset's signals into
 * the model's begin/end notifications, and reads cells and field names from the dataset only when
 * a view asks. m_rows and m_columns are the model's own copy of the counts, changed only inside
 * those notification pairs. The dataset is held through a QPointer, and data and headerData return
 * nothing once it is gone.
 */
#include "platform/sql/DataSetModel.h"

#include "platform/sql/SqlDataSet.h"

DataSetModel::DataSetModel(SqlDataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dataSet(dataSet)
{
    if (!dataSet)
        return;
    m_rows = dataSet->LoadedCount();
    m_columns = dataSet->FieldCount();
    connect(dataSet, &SqlDataSet::rowsReset, this, [this] {
        beginResetModel();
        m_rows = m_dataSet ? m_dataSet->LoadedCount() : 0;
        m_columns = m_dataSet ? m_dataSet->FieldCount() : 0;
        endResetModel();
    });
    // Fetched rows are appended at the end, so the count becomes last + 1: with 100 rows loaded, a
    // fetch of rows 100 to 149 leaves 150.
    connect(dataSet, &SqlDataSet::rowsFetched, this, [this](int first, int last) {
        beginInsertRows({}, first, last);
        m_rows = last + 1;
        endInsertRows();
    });
    // Insertion is split over two signals. The dataset must send rowAboutToBeInserted before
    // rowInserted so that beginInsertRows and endInsertRows stay paired; removal works the same
    // way.
    connect(dataSet, &SqlDataSet::rowAboutToBeInserted, this,
        [this](int row) { beginInsertRows({}, row, row); });
    connect(dataSet, &SqlDataSet::rowInserted, this, [this] {
        ++m_rows;
        endInsertRows();
    });
    connect(dataSet, &SqlDataSet::rowAboutToBeRemoved, this,
        [this](int row) { beginRemoveRows({}, row, row); });
    connect(dataSet, &SqlDataSet::rowRemoved, this, [this] {
        --m_rows;
        endRemoveRows();
    });
    connect(dataSet, &SqlDataSet::rowChanged, this, [this](int row) {
        if (m_columns > 0)
            Q_EMIT dataChanged(index(row, 0), index(row, m_columns - 1));
    });
    // With the dataset gone, the model resets to zero rows and columns so that views stop asking
    // for cells.
    connect(dataSet, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rows = m_columns = 0;
        endResetModel();
    });
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!m_dataSet || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return m_dataSet->ValueAt(index.row(), index.column());
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_dataSet)
        return {};
    // Row headers count from 1, so section 0 shows 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= m_columns)
        return {};
    return m_dataSet->FieldDefs().at(section).name;
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_dataSet && m_dataSet->Active() && m_dataSet->CanFetchMore();
}

void DataSetModel::fetchMore(const QModelIndex &parent)
{
    // Each fetch asks for the dataset's own chunk size.
    if (canFetchMore(parent))
        m_dataSet->FetchMore(m_dataSet->FetchRows());
}
