#include "MovelogHistoryModel.h"

#include "tracking/MovelogDisplay.h"

#include "platform/sql/DataSetModel.h"
#include "platform/sql/SqlDataSet.h"

const QList<HistoryColumnDef> &HistoryColumns()
{
    using K = HistoryColumnDef::Kind;
    static const QList<HistoryColumnDef> columns {
        { QStringLiteral("Last Name"), QStringLiteral("LName"), 15, K::Text },
        { QStringLiteral("First Name"), QStringLiteral("FName"), 15, K::Text },
        { QStringLiteral("Check In Date"), QStringLiteral("CheckInDate"), 12, K::Date },
        { QStringLiteral("Time"), QStringLiteral("CheckInTime"), 12, K::Time },
        { QStringLiteral("Location"), QStringLiteral("Location"), 12, K::Text },
        { QStringLiteral("Check Out Date"), QStringLiteral("CheckOutDate"), 12, K::Date },
        { QStringLiteral("Time"), QStringLiteral("CheckOutTime"), 12, K::Time },
        { QStringLiteral("Checked Out To"), QStringLiteral("NextLocation"), 13, K::Text },
        { QStringLiteral("Check In Officer"), QStringLiteral("CheckInOfficerName"), 30, K::Text },
        { QStringLiteral("Check Out Officer"), QStringLiteral("CheckOutOfficerName"), 30, K::Text },
        { QStringLiteral("Juvenile"), QStringLiteral("Juvenile"), 5, K::CheckBox },
    };
    return columns;
}

MovelogHistoryModel::MovelogHistoryModel(DataSetModel *source, QObject *parent)
    : QAbstractTableModel(parent)
    , m_source(source)
{
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        beginResetModel();
        m_fieldColumns.clear();
    });
    connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
        [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
}

int MovelogHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_source ? 0 : m_source->rowCount();
}

int MovelogHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(HistoryColumns().size());
}

int MovelogHistoryModel::sourceColumn(const QString &field) const
{
    if (m_fieldColumns.isEmpty()) {
        for (int column = 0; column < m_source->columnCount(); ++column)
            m_fieldColumns.insert(
                m_source->headerData(column, Qt::Horizontal).toString().toUpper(), column);
    }
    return m_fieldColumns.value(field.toUpper(), -1);
}

QVariant MovelogHistoryModel::sourceValue(int row, const QString &field) const
{
    return m_source->data(m_source->index(row, sourceColumn(field)));
}

QVariant MovelogHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!m_source || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const HistoryColumnDef &column = HistoryColumns().at(index.column());
    using K = HistoryColumnDef::Kind;
    switch (role) {
    case JuvenileRole:
        return sourceValue(index.row(), QStringLiteral("Juvenile")).toBool();
    case Qt::CheckStateRole:
        if (column.kind != K::CheckBox)
            return {};
        return sourceValue(index.row(), column.field).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    const QVariant value = sourceValue(index.row(), column.field);
    switch (column.kind) {
    case K::Date:
        return DateColumnText(value.toDateTime());
    case K::Time:
        return TimeColumnText(value.toDateTime());
    case K::CheckBox:
        return {};
    case K::Text:
        break;
    }
    return value.toString();
}

QVariant MovelogHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0
        || section >= HistoryColumns().size())
        return {};
    return HistoryColumns().at(section).title;
}

Qt::ItemFlags MovelogHistoryModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool MovelogHistoryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_source && m_source->canFetchMore();
}

void MovelogHistoryModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        m_source->fetchMore();
}
