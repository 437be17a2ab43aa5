#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class SqlDataSet;

// A table model over an open dataset for grids: one column per field, the
// field names as headers. Rows are fetched in chunks as the view asks for
// them (canFetchMore/fetchMore), so a big table is not read up front when
// the dataset does not fetch all rows at open.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(SqlDataSet *dataSet, QObject *parent = nullptr);

    SqlDataSet *dataSet() const { return m_dataSet; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

private:
    QPointer<SqlDataSet> m_dataSet;
    int m_rows = 0;
    int m_columns = 0;
};
