#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <array>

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
// are fetched as the grid scrolls. A grid paints row by row, so the texts of
// the row last asked for are made together and kept until another row is.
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
    static constexpr int ColumnCount = int(HistoryColumn::Juvenile) + 1;

    // One row as the grid shows it.
    struct ShownRow {
        int row = -1;
        std::array<QVariant, ColumnCount> display;
        bool juvenile = false;
    };
    const ShownRow &shown(int row) const;
    // The source columns of the grid's fields, found once per opening of the
    // query (its fields may change with it); -1 for a field it lacks.
    void findSourceColumns() const;
    void forgetShown() const;

    QPointer<DataSetModel> m_source;
    mutable std::array<int, ColumnCount> m_sourceColumns {};
    mutable bool m_sourceColumnsFound = false;
    mutable ShownRow m_shown;
};
