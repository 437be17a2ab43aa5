#pragma once

#include "roll/Count.h"
#include "roll/Roll.h"

#include <QAbstractTableModel>

class IUserPrompts;
class QTableView;

// The roll window's grids over a computed roll, and the count window's
// lists over a count's lines: column enums, texts, warning colours, and
// each row's juvenile flag (MovelogHistoryModel::JuvenileRole) for the
// history's masking delegate. Read only; each is reset with new values.

// The locations of the roll, parents before their children.
class RollLocationsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Location, Kind, In, EnRoute, Overdue, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setRoll(const roll::Roll &roll);
    const roll::LocationCount *line(int row) const;
    // The row of the location named `name`, or -1.
    int rowOf(const QString &name) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<roll::LocationCount> m_lines;
};

// Inmates of the roll: those at one location, those en route, or those
// unaccounted for; the columns follow the list.
class RollInmatesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class List { Present, EnRoute, Unaccounted };

    explicit RollInmatesModel(List list, QObject *parent = nullptr);

    void setInmates(const QList<roll::RollInmate> &inmates);
    const roll::RollInmate &inmate(int row) const { return m_inmates.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(const roll::RollInmate &inmate, int column) const;

    List m_list;
    QStringList m_titles;
    QList<roll::RollInmate> m_inmates;
};

// A count's lines: the expected list (with a box to mark an inmate counted
// by hand) or the discrepancies (with the officer's explanation to edit).
class CountLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class List { Expected, Discrepancies };
    enum ExpectedColumn { Counted, BookNo, Name, Cell, Bed, Logged, ExpectedColumns };
    enum DiscrepancyColumn { DBookNo, DName, Outcome, DLogged, Explanation, DiscrepancyColumns };

    explicit CountLinesModel(List list, QObject *parent = nullptr);

    void setLines(const QList<roll::CountLine> &lines);
    const roll::CountLine &line(int row) const { return m_lines.at(row); }
    int rowOf(const QString &bookNo) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Ticking a box asks markRequested; editing an explanation asks
    // explanationEdited: the count decides, the model is reset from it.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    void markRequested(const QString &bookNo);
    void explanationEdited(const QString &bookNo, const QString &explanation);

private:
    List m_list;
    QList<roll::CountLine> m_lines;
};

// A read-only grid of rows over one of these models: juveniles masked for
// `viewerLevel` as the history masks them, and Ctrl+C copies the current
// cell as it is shown (the mask, not what it hides).
QTableView *newMaskedGrid(const QString &name, QAbstractItemModel *model,
    const QString &viewerLevel, IUserPrompts &prompts, QWidget *parent);

// The words for a count outcome on screen ("Present", "Not counted", ...).
QString outcomeText(roll::CountOutcome outcome);
