/*
 * Builds the read-only record-changes window. Each audit entry becomes one grid row of eight
 * cells, made by cell(). Every cell stores a sort key under SortRole and the booking's juvenile
 * flag under MovelogHistoryModel::JuvenileRole, where the attached JuvenileMaskDelegate can read
 * it. The Time column sorts by a key that joins the parsed time with the zero-padded chain number,
 * and the other columns sort by their own text. Sorting is switched on only for an unmasked view.
 * RecordText builds the heading, and NewMenuAction makes the menu item that opens the window.
 */
#include "fmRecordChanges.h"

#include "tracking/JuvenileMaskDelegate.h"
#include "tracking/MovelogHistoryModel.h"

#include "audit/AuditVerify.h"
#include "platform/locale/DateTimeText.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Maps the four audit action codes to the wording of the Change column. Any other code is shown
// exactly as stored.
QString actionText(const audit::Entry &entry)
{
    if (entry.action == QLatin1String("INSERT"))
        return QStringLiteral("Created");
    if (entry.action == QLatin1String("UPDATE"))
        return QStringLiteral("Changed");
    if (entry.action == QLatin1String("DELETE"))
        return QStringLiteral("Deleted");
    if (entry.action == QLatin1String("BASELINE"))
        return QStringLiteral("Found at audit start");
    return entry.action;
}

// The stored server time ("2026-12-13 07:42:50.123"); invalid when the text
// is no time.
QDateTime changedAt(const audit::Entry &entry)
{
    return QDateTime::fromString(entry.changedAt, Qt::ISODateWithMs);
}

QString timeText(const audit::Entry &entry)
{
    const QDateTime time = changedAt(entry);
    // Falls back to the raw stored text when it does not parse, so a malformed time still shows
    // instead of an empty cell.
    return time.isValid() ? DateTimeText::dateTime(time) : entry.changedAt;
}

// Rows written in one transaction share their time: the chain number orders
// them.
QString timeSortKey(const audit::Entry &entry)
{
    const QDateTime time = changedAt(entry);
    // The fixed-width format makes text order match time order. The chain number is padded to 19
    // digits so that 9 becomes "...0009" and sorts before "...0010"; unpadded, "9" would sort
    // after "10". An unparsable time keeps its raw text as the prefix.
    return (time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                           : entry.changedAt)
        + u' ' + QString::number(entry.seqNo).rightJustified(19, u'0');
}

// Sets the juvenile flag on every cell of a row, whatever its column, and makes the item
// read-only. appendRow hands the items to the model.
QStandardItem *cell(const QString &text, const QVariant &sortKey, const JuvenileView &view)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    item->setData(sortKey, TfrmRecordChanges::SortRole);
    item->setData(view.bookingJuvenile, MovelogHistoryModel::JuvenileRole);
    return item;
}

} // namespace

TfrmRecordChanges::TfrmRecordChanges(const MovelogRecord &record,
    const QList<audit::Entry> &entries, const JuvenileView &view, IUserPrompts &prompts,
    QWidget *parent)
    : TVelmoraThemeForm(parent)
{
    setObjectName(QStringLiteral("frmRecordChanges"));
    const QString recordText = RecordText(record, view);
    setWindowTitle(QStringLiteral("Record changes - ") + recordText);

    lblRecord = new QLabel(recordText, this);
    lblRecord->setObjectName(QStringLiteral("lblRecord"));
    lblRecord->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Changes + 1 columns: the Column enum runs from Time (0) to Changes (7), giving eight columns
    // to match the eight header labels.
    m_model = new QStandardItemModel(0, Changes + 1, this);
    // Sorting reads SortRole rather than the display text, which is what lets Time order by
    // timeSortKey.
    m_model->setSortRole(SortRole);
    m_model->setHorizontalHeaderLabels(
        { QStringLiteral("Time"), QStringLiteral("Change"), QStringLiteral("Login"),
            QStringLiteral("Officer"), QStringLiteral("Computer"), QStringLiteral("Program"),
            QStringLiteral("Book No Entry"), QStringLiteral("Changed Columns") });
    for (const audit::Entry &entry : entries) {
        // Only the Time cell gets a separate sort key. The cells must be appended in the order of
        // the Column enum.
        QList<QStandardItem *> row { cell(timeText(entry), timeSortKey(entry), view) };
        // The changed columns collapse into one cell, one change per line, with each value
        // rendered by MovelogStoredValueText. Word wrap and auto row height below let those lines
        // show in full.
        for (const QString &text : { actionText(entry), entry.loginName, entry.officerNo,
                 entry.computerName, entry.programName, entry.scanSource,
                 audit::changeLines(entry, &MovelogStoredValueText).join(u'\n') })
            row << cell(text, text, view);
        m_model->appendRow(row);
    }

    // The delegate is parented to the window, and it gets its viewer level before it is attached
    // to the grid.
    auto *mask = new JuvenileMaskDelegate(prompts, this);
    mask->SetViewerLevel(view.viewerLevel);
    dgbChanges = new QTableView(this);
    dgbChanges->setObjectName(QStringLiteral("dgbChanges"));
    dgbChanges->setModel(m_model);
    mask->Attach(dgbChanges);
    dgbChanges->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgbChanges->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgbChanges->setSelectionMode(QAbstractItemView::SingleSelection);
    dgbChanges->setWordWrap(true);
    dgbChanges->setTabKeyNavigation(false);
    dgbChanges->verticalHeader()->hide();
    // Each row as tall as its wrapped changes at the width the window gives them.
    dgbChanges->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    dgbChanges->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dgbChanges->horizontalHeader()->setStretchLastSection(true);
    // Sorting a masked grid by a hidden column would tell its values apart.
    if (!view.masked()) {
        dgbChanges->setSortingEnabled(true);
        // Ascending on Time puts the rows oldest first, in chain order. Masked, the rows keep the
        // order in which entries was given.
        dgbChanges->sortByColumn(Time, Qt::AscendingOrder);
    }

    auto *lblEmpty
        = new QLabel(QStringLiteral("The audit trail holds no changes of this record."), this);
    lblEmpty->setObjectName(QStringLiteral("lblEmpty"));
    // Shown only when no entries were passed; it shares the bottom row with Close.
    lblEmpty->setVisible(entries.isEmpty());

    auto *pbClose = new QPushButton(QStringLiteral("&Close"), this);
    pbClose->setObjectName(QStringLiteral("pbClose"));
    connect(pbClose, &QPushButton::clicked, this, &QWidget::close);
    // The window opens to be read: Enter closes it, and no cell of the grid
    // looks picked out before the user picks one.
    pbClose->setDefault(true);
    pbClose->setFocus();

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblEmpty);
    bottom->addStretch();
    bottom->addWidget(pbClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblRecord);
    layout->addWidget(dgbChanges, 1);
    layout->addLayout(bottom);

    AfterConstruction();
    QFont heading = lblRecord->font();
    heading.setBold(true);
    lblRecord->setFont(heading);
    resize(980, 460);
    // Column widths are computed last, once the rows are filled and the window has its starting
    // size.
    dgbChanges->resizeColumnsToContents();
}

QString TfrmRecordChanges::RecordText(const MovelogRecord &record, const JuvenileView &view)
{
    // A masked view shows nothing of the record in the heading, not even the booking number.
    if (view.masked())
        return QString::fromUtf16(JuvenileMaskText);
    using C = MovelogColumn;
    // Every part of the heading goes through MovelogDisplay with the same view, so it reads as the
    // grid shows it.
    auto shown = [&](C column) { return MovelogDisplay(record, column, view).text; };
    QString text = QStringLiteral("Booking %1").arg(shown(C::BookNo));
    // The raw record decides whether a location clause appears, while the clause itself uses the
    // display form.
    if (!record.Location.isEmpty())
        text += QStringLiteral(" at %1").arg(shown(C::Location));
    // Trimming removes the space when the date or the time is empty. When both are empty the
    // result is empty, and that clause is dropped.
    auto when = [&](C date, C time) { return (shown(date) + u' ' + shown(time)).trimmed(); };
    if (const QString in = when(C::CheckInDate, C::CheckInTime); !in.isEmpty())
        text += QStringLiteral(", checked in %1").arg(in);
    // The next location is added only inside the check-out clause, so a stay that is not yet
    // checked out never names one.
    if (const QString out = when(C::CheckOutDate, C::CheckOutTime); !out.isEmpty()) {
        text += QStringLiteral(", checked out %1").arg(out);
        if (!record.NextLocation.isEmpty())
            text += QStringLiteral(" to %1").arg(shown(C::NextLocation));
    }
    return text;
}

QAction *TfrmRecordChanges::NewMenuAction(QObject *parent)
{
    auto *action = new QAction(QStringLiteral("Record changes\u2026"), parent);
    action->setObjectName(QStringLiteral("actRecordChanges"));
    return action;
}
