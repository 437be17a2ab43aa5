#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class DataSetModel;

// The columns of the history grid, left to right; HistoryColumns() lists
// them in this order.
enum class HistoryColumn {
    LastName,
    FirstName,
    CheckInDate,
    CheckInTime,
    Location,
    CheckOutDate,
    CheckOutTime,
    CheckedOutTo,
    CheckInOfficer,
    CheckOutOfficer,
    Juvenile,
};

struct HistoryColumnDef {
    enum class Kind { Text, Date, Time, CheckBox };

    QString title;
    QString field; // of qryMovelogJoinJailBook
    int widthChars;
    Kind kind;
};

// Every column of the grid, in order.
const QList<HistoryColumnDef> &HistoryColumns();

// The history grid over the rows of qryMovelogJoinJailBook as its chunked
// DataSetModel delivers them: the grid's columns and titles, dates and times
// in their short forms, the juvenile flag as a check box. Read only; rows
// are fetched as the grid scrolls.
class MovelogHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Every cell answers this role with its row's juvenile flag, for the
    // masking delegate.
    static constexpr int JuvenileRole = Qt::UserRole + 1;

    explicit MovelogHistoryModel(DataSetModel *source, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

private:
    // The source column of a field; looked up again after every reset, as
    // the fields are the open query's.
    int sourceColumn(const QString &field) const;
    QVariant sourceValue(int row, const QString &field) const;

    QPointer<DataSetModel> m_source;
    mutable QHash<QString, int> m_fieldColumns; // upper-case name; empty when stale
};
