/*
 * Qt table models and a grid factory behind the roll and count windows. RollLocationsModel shows a
 * roll's location lines, RollInmatesModel one of its inmate lists, and CountLinesModel either the
 * expected lines of a count or its discrepancies; each is a flat table refilled by a full model
 * reset whenever it is handed new values. The inmate and count models answer
 * MovelogHistoryModel::JuvenileRole with the inmate's juvenile flag, for the grids newMaskedGrid
 * builds with a JuvenileMaskDelegate. CountLinesModel does not change its lines when edited: it
 * emits markRequested or explanationEdited and shows the result only once setLines gives it new
 * lines.
 */
#include "roll/RollModels.h"

#include "tracking/JuvenileMaskDelegate.h"
#include "tracking/MovelogHistoryModel.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QTableView>

namespace {

// The warning colour of overdue, over capacity and discrepancies.
const QColor Warning(183, 28, 28);
// Paired with Warning on the same cells: red text on a pale red background.
const QColor WarningBackground(255, 224, 224);

QString sinceText(const QDateTime &since)
{
    // An unknown time shows as an empty cell; minutes only, no seconds.
    return since.isValid() ? since.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

} // namespace

QTableView *newMaskedGrid(const QString &name, QAbstractItemModel *model,
    const QString &viewerLevel, IUserPrompts &prompts, QWidget *parent)
{
    // The view belongs to `parent`, and the delegate below to the view.
    auto *view = new QTableView(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the window's next control.
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    // Names and places whole; what is left goes to the last column.
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
    // The delegate is parented to the view and given the viewer's level before it is attached.
    auto *mask = new JuvenileMaskDelegate(prompts, view);
    mask->SetViewerLevel(viewerLevel);
    mask->Attach(view);
    return view;
}

QString outcomeText(roll::CountOutcome outcome)
{
    switch (outcome) {
    case roll::CountOutcome::Present:
        return QStringLiteral("Present");
    case roll::CountOutcome::Missing:
        return QStringLiteral("Not counted");
    case roll::CountOutcome::Elsewhere:
        return QStringLiteral("Expected elsewhere");
    case roll::CountOutcome::Unknown:
        return QStringLiteral("Unknown number");
    case roll::CountOutcome::Released:
        return QStringLiteral("Released");
    case roll::CountOutcome::Headcount:
        return QStringLiteral("Headcount");
    }
    // Reached only for a value outside the enumerators, which shows as empty.
    return {};
}

void RollLocationsModel::setRoll(const roll::Roll &roll)
{
    beginResetModel();
    // A reset makes attached views drop their indexes and read every row again.
    m_lines = roll.locations;
    endResetModel();
}

const roll::LocationCount *RollLocationsModel::line(int row) const
{
    // A row out of range gives null.
    return row >= 0 && row < m_lines.size() ? &m_lines.at(row) : nullptr;
}

int RollLocationsModel::rowOf(const QString &name) const
{
    for (int row = 0; row < m_lines.size(); ++row) {
        if (m_lines.at(row).name == name)
            return row;
    }
    return -1;
}

int RollLocationsModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no item has children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

int RollLocationsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RollLocationsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const roll::LocationCount &line = m_lines.at(index.row());
    // Example: capacity 10 with 12 in, children included, turns the In cell red with the tooltip
    // "Over capacity"; Overdue turns red when any inmate below is overdue.
    const bool warn = (index.column() == Overdue && line.overdueTotal > 0)
        || (index.column() == In && line.overCapacity());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Location:
            // Four spaces per level: a line at depth 2 is indented by 8.
            return QString(line.depth * 4, u' ') + line.name;
        case Kind:
            return roll::kindDescription(line.kind);
        case In:
            // Shown as "12 / 10" when the rule sets a capacity, else just the total.
            return line.capacity ? QStringLiteral("%1 / %2").arg(line.inTotal).arg(*line.capacity)
                                 : QString::number(line.inTotal);
        case EnRoute:
            // Returned as numbers, not text.
            return line.enRouteTotal;
        case Overdue:
            return line.overdueTotal;
        }
        break;
    case Qt::ToolTipRole:
        if (index.column() == Location)
            return line.description;
        if (index.column() == In && line.overCapacity())
            return QStringLiteral("Over capacity");
        break;
    case Qt::ForegroundRole:
        if (warn)
            return QBrush(Warning);
        break;
    case Qt::BackgroundRole:
        if (warn)
            return QBrush(WarningBackground);
        break;
    case Qt::TextAlignmentRole:
        // Every column numbered from In on is right-aligned.
        if (index.column() >= In)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    return {};
}

QVariant RollLocationsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles { QStringLiteral("Location"), QStringLiteral("Kind"),
        QStringLiteral("In / capacity"), QStringLiteral("En route"), QStringLiteral("Overdue") };
    // value() gives an empty title for a section out of range.
    return titles.value(section);
}

RollInmatesModel::RollInmatesModel(List list, QObject *parent)
    : QAbstractTableModel(parent)
    , m_list(list)
{
    // The columns depend on the list: five for present and en route, three for unaccounted.
    m_titles = { QStringLiteral("Booking No"), QStringLiteral("Name") };
    switch (list) {
    case List::Present:
        m_titles << QStringLiteral("Location") << QStringLiteral("Cell") << QStringLiteral("Since");
        break;
    case List::EnRoute:
        m_titles << QStringLiteral("From") << QStringLiteral("To") << QStringLiteral("Minutes");
        break;
    case List::Unaccounted:
        m_titles << QStringLiteral("Why");
        break;
    }
}

void RollInmatesModel::setInmates(const QList<roll::RollInmate> &inmates)
{
    beginResetModel();
    m_inmates = inmates;
    endResetModel();
}

int RollInmatesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_inmates.size());
}

int RollInmatesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QString RollInmatesModel::text(const roll::RollInmate &inmate, int column) const
{
    if (column == 0)
        return inmate.inmate.bookNo;
    if (column == 1)
        return inmate.inmate.name();
    switch (m_list) {
    case List::Present:
        // Rows of the present and en-route lists always carry a record, as computeRoll builds
        // them.
        if (column == 2)
            return inmate.where->location;
        // Column 4, the last, is the time of the check-in.
        return column == 3 ? inmate.inmate.cellNo : sinceText(inmate.where->since);
    case List::EnRoute:
        if (column == 2)
            return inmate.where->location;
        if (column == 3)
            return inmate.where->nextLocation;
        // Overdue minutes read "25 overdue"; others just "25".
        return inmate.overdue ? QStringLiteral("%1 overdue").arg(inmate.minutes)
                              : QString::number(inmate.minutes);
    case List::Unaccounted:
        // Every column past the name shows the reason.
        return inmate.reason;
    }
    return {};
}

QVariant RollInmatesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const roll::RollInmate &inmate = m_inmates.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return text(inmate, index.column());
    case MovelogHistoryModel::JuvenileRole:
        return inmate.inmate.juvenile;
    case Qt::ForegroundRole:
        // An overdue inmate colours the whole row, not one cell.
        if (inmate.overdue)
            return QBrush(Warning);
        break;
    case Qt::BackgroundRole:
        if (inmate.overdue)
            return QBrush(WarningBackground);
        break;
    }
    return {};
}

QVariant RollInmatesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return m_titles.value(section);
}

CountLinesModel::CountLinesModel(List list, QObject *parent)
    : QAbstractTableModel(parent)
    , m_list(list)
{
}

void CountLinesModel::setLines(const QList<roll::CountLine> &lines)
{
    beginResetModel();
    m_lines.clear();
    for (const roll::CountLine &line : lines) {
        // The list chosen at construction decides which lines are kept; the rest are dropped.
        if (m_list == List::Expected ? line.expected : line.discrepancy())
            m_lines << line;
    }
    endResetModel();
}

int CountLinesModel::rowOf(const QString &bookNo) const
{
    for (int row = 0; row < m_lines.size(); ++row) {
        if (m_lines.at(row).bookNo == bookNo)
            return row;
    }
    return -1;
}

int CountLinesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

int CountLinesModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_list == List::Expected ? int(ExpectedColumns) : int(DiscrepancyColumns);
}

QVariant CountLinesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const roll::CountLine &line = m_lines.at(index.row());
    // Answered for every column of either list, so the delegate can mask any cell.
    if (role == MovelogHistoryModel::JuvenileRole)
        return line.inmate.juvenile;
    if (m_list == List::Expected) {
        // Shown checked once the inmate has been scanned at least once.
        if (role == Qt::CheckStateRole && index.column() == Counted)
            return line.scans > 0 ? Qt::Checked : Qt::Unchecked;
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case Counted:
            return line.scans > 0 ? line.scannedAt.toString(QStringLiteral("HH:mm:ss")) : QString();
        case BookNo:
            return line.bookNo;
        case Name:
            return line.inmate.name();
        case Cell:
            return line.inmate.cellNo;
        case Bed:
            return line.inmate.bed;
        case Logged:
            return line.loggedText();
        }
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    // The edit role gives the same text, so the editor opens on the current explanation.
    case Qt::EditRole:
        switch (index.column()) {
        case DBookNo:
            return line.bookNo;
        case DName:
            return line.inmate.name();
        case Outcome:
            return outcomeText(line.outcome);
        case DLogged:
            return line.loggedText();
        case Explanation:
            return line.explanation;
        }
        break;
    case Qt::ForegroundRole:
        // In the discrepancy list the Outcome column is always in the warning colour.
        if (index.column() == Outcome)
            return QBrush(Warning);
        break;
    }
    return {};
}

QVariant CountLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList expected { QStringLiteral("Counted"), QStringLiteral("Booking No"),
        QStringLiteral("Name"), QStringLiteral("Cell"), QStringLiteral("Bed"),
        QStringLiteral("Where the log says") };
    static const QStringList discrepancies { QStringLiteral("Booking No"), QStringLiteral("Name"),
        QStringLiteral("Found"), QStringLiteral("Where the log says"),
        QStringLiteral("Explanation") };
    return (m_list == List::Expected ? expected : discrepancies).value(section);
}

Qt::ItemFlags CountLinesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Checkable only while unscanned: once scanned, the box can no longer be cleared.
    if (m_list == List::Expected && index.column() == Counted && m_lines.at(index.row()).scans == 0)
        flags |= Qt::ItemIsUserCheckable;
    if (m_list == List::Discrepancies && index.column() == Explanation)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool CountLinesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    const roll::CountLine &line = m_lines.at(index.row());
    // Unchecking, or checking a line already scanned, falls through and returns false.
    if (m_list == List::Expected && index.column() == Counted && role == Qt::CheckStateRole
        && value.toInt() == Qt::Checked && line.scans == 0) {
        // The line itself is not changed; the box shows checked only once setLines brings a line
        // with scans.
        Q_EMIT markRequested(line.bookNo);
        return true;
    }
    if (m_list == List::Discrepancies && index.column() == Explanation && role == Qt::EditRole) {
        // The text is cut to 255 characters: a 300-character explanation sends only its first 255.
        Q_EMIT explanationEdited(line.bookNo, value.toString().left(255));
        return true;
    }
    return false;
}
