/*
 * Presents the rows of a DataSetModel as a read-only grid whose columns are fixed by
 * HistoryColumns(). Each grid column is matched to a source column by its header name. That
 * mapping is cached until the source resets. The display texts of one row are built together into
 * m_shown and reused until a source reset, row insert or data change clears them. Row counts,
 * resets and inserts mirror the source one to one, and fetching more rows is passed on to the
 * source so rows load in chunks as the grid scrolls.
 */
#include "MovelogHistoryModel.h"

#include "tracking/MovelogDisplay.h"

#include "platform/sql/DataSetModel.h"
#include "platform/sql/SqlDataSet.h"

const QList<HistoryColumnDef> &HistoryColumns()
{
    using K = HistoryColumnDef::Kind;
    // Built once on first call. The order must follow HistoryColumn, because ColumnCount is taken
    // from HistoryColumn::Juvenile and shown() indexes this list by grid column. Each field is
    // compared case-insensitively with the source's header names.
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
    // A reset may reopen the query with other fields, so the column mapping is found again. The
    // cached row is also dropped because its row number now names other data.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        beginResetModel();
        m_sourceColumnsFound = false;
        forgetShown();
    });
    connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    // Rows inserted before the cached row shift it, so the cache is dropped before the view learns
    // of the insert.
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
        [this](const QModelIndex &, int first, int last) {
            forgetShown();
            beginInsertRows({}, first, last);
        });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    // Any changed range clears the cache; it holds only one row, so rebuilding it is cheap.
    connect(source, &QAbstractItemModel::dataChanged, this, [this] { forgetShown(); });
}

int MovelogHistoryModel::rowCount(const QModelIndex &parent) const
{
    // The QPointer turns null if the source is destroyed, and the grid then has no rows.
    return parent.isValid() || !m_source ? 0 : m_source->rowCount();
}

int MovelogHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

void MovelogHistoryModel::findSourceColumns() const
{
    if (m_sourceColumnsFound)
        return;
    // Fields the source lacks stay at -1, and shown() reads them as null values.
    m_sourceColumns.fill(-1);
    for (int source = 0; source < m_source->columnCount(); ++source) {
        const QString name = m_source->headerData(source, Qt::Horizontal).toString();
        for (int column = 0; column < ColumnCount; ++column) {
            // The `< 0` test keeps the first source column whose header matches a field.
            if (m_sourceColumns[column] < 0
                && name.compare(HistoryColumns().at(column).field, Qt::CaseInsensitive) == 0)
                m_sourceColumns[column] = source;
        }
    }
    m_sourceColumnsFound = true;
}

void MovelogHistoryModel::forgetShown() const
{
    m_shown.row = -1;
}

const MovelogHistoryModel::ShownRow &MovelogHistoryModel::shown(int row) const
{
    // A view paints every cell of a row in turn, so painting row 5 builds its 11 cells once and
    // serves the other ten requests from here.
    if (m_shown.row == row)
        return m_shown;
    findSourceColumns();
    const auto value = [&](int column) {
        const int source = m_sourceColumns[column];
        // A missing field gives a null QVariant, which becomes an empty string or an invalid
        // date-time below.
        return source < 0 ? QVariant() : m_source->data(m_source->index(row, source));
    };
    using K = HistoryColumnDef::Kind;
    for (int column = 0; column < ColumnCount; ++column) {
        const HistoryColumnDef &def = HistoryColumns().at(column);
        const QVariant stored = value(column);
        switch (def.kind) {
        case K::Date:
            m_shown.display[column] = DateColumnText(stored.toDateTime());
            break;
        case K::Time:
            m_shown.display[column] = TimeColumnText(stored.toDateTime());
            break;
        case K::CheckBox:
            // The check box column shows no text; its state comes from CheckStateRole.
            m_shown.display[column] = QVariant();
            break;
        case K::Text:
            m_shown.display[column] = stored.toString();
            break;
        }
    }
    // The flag is read from the source's Juvenile column, so a source without that column gives
    // false.
    m_shown.juvenile = value(int(HistoryColumn::Juvenile)).toBool();
    // The row number is set only after every column is filled, so a throw part way leaves no cache
    // hit.
    m_shown.row = row;
    return m_shown;
}

QVariant MovelogHistoryModel::data(const QModelIndex &index, int role) const
{
    // checkIndex rejects invalid indexes and indexes of another model or out of range before any
    // row is built.
    if (!m_source || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    // Every column answers this role, so a delegate on any cell can mask it.
    case JuvenileRole:
        return shown(index.row()).juvenile;
    case Qt::CheckStateRole:
        // Only the Juvenile column, the single CheckBox kind, reports a check state.
        if (HistoryColumns().at(index.column()).kind != HistoryColumnDef::Kind::CheckBox)
            return {};
        return shown(index.row()).juvenile ? Qt::Checked : Qt::Unchecked;
    case Qt::DisplayRole:
        return shown(index.row()).display[index.column()];
    default:
        return {};
    }
}

QVariant MovelogHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal titles are given, so rows carry no numbers.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0
        || section >= HistoryColumns().size())
        return {};
    return HistoryColumns().at(section).title;
}

Qt::ItemFlags MovelogHistoryModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // ItemIsEditable is left out, which keeps the grid read only.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool MovelogHistoryModel::canFetchMore(const QModelIndex &parent) const
{
    // Only the root has rows to fetch; a null source reports nothing more.
    return !parent.isValid() && m_source && m_source->canFetchMore();
}

void MovelogHistoryModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        m_source->fetchMore();
}
