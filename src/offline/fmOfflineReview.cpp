/*
 * Builds the review window over the offline journal's review list and runs its two actions, review
 * and discard. The constructor lays out the grid and buttons, fills the grid through Reload, and
 * only then connects selection changes and OfflineScans::changed, so each change signal redraws
 * the list. m_entries holds the list in the same order as the model rows, which lets SelectedId
 * map a selected row back to an entry id. Review and discard each catch EDatabaseError, show its
 * message through the prompts and then reload the list.
 */
#include "fmOfflineReview.h"

#include "offline/OfflineScans.h"

#include "platform/locale/DateTimeText.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/ui/IUserPrompts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Every grid cell is read-only and top-aligned, so a row of wrapped text reads from its first
// line.
QStandardItem *cell(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    return item;
}

} // namespace

TfrmOfflineReview::TfrmOfflineReview(OfflineScans &offline, IUserPrompts &prompts,
    ISoundPlayer &sounds, QString reviewer, QWidget *parent)
    : TVelmoraThemeForm(parent)
    , m_offline(offline)
    , m_prompts(prompts)
    , m_sounds(sounds)
    , m_reviewer(std::move(reviewer))
{
    setObjectName(QStringLiteral("frmOfflineReview"));
    setWindowTitle(QStringLiteral("Scans Waiting for Review"));
    // The default question is an input box. Cancel gives nothing, while OK with an empty box gives
    // an empty string, which DiscardSelected then refuses.
    m_askReason = [this](const JournalEntry &entry) -> std::optional<QString> {
        bool ok = false;
        const QString reason = QInputDialog::getText(this, QStringLiteral("Discard Scan"),
            QStringLiteral("Why is the scan of booking %1 discarded?").arg(entry.bookNo),
            QLineEdit::Normal, {}, &ok);
        return ok ? std::optional<QString>(reason) : std::nullopt;
    };

    auto *lblHint = new QLabel(QStringLiteral("Scans kept while the database could not be "
                                              "reached, which the station would not decide "
                                              "alone. Review each as it was scanned, or discard "
                                              "it with a reason."),
        this);
    lblHint->setWordWrap(true);

    // Found is the last Column value, so Found + 1 is the column count, five, matching the five
    // header labels.
    m_model = new QStandardItemModel(0, Found + 1, this);
    m_model->setHorizontalHeaderLabels(
        { QStringLiteral("Scanned"), QStringLiteral("Book No"), QStringLiteral("Scan"),
            QStringLiteral("Officer"), QStringLiteral("What the replay found") });
    dgbReview = new QTableView(this);
    dgbReview->setObjectName(QStringLiteral("dgbReview"));
    dgbReview->setModel(m_model);
    dgbReview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgbReview->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgbReview->setSelectionMode(QAbstractItemView::SingleSelection);
    dgbReview->setWordWrap(true);
    dgbReview->verticalHeader()->hide();
    // The vertical header is hidden, but it still sizes each row to its wrapped text.
    dgbReview->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    dgbReview->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dgbReview->horizontalHeader()->setStretchLastSection(true);

    btnReview = new QPushButton(QStringLiteral("&Review\u2026"), this);
    btnReview->setObjectName(QStringLiteral("btnReview"));
    btnDiscard = new QPushButton(QStringLiteral("&Discard\u2026"), this);
    btnDiscard->setObjectName(QStringLiteral("btnDiscard"));
    auto *btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnReview, &QPushButton::clicked, this, &TfrmOfflineReview::ReviewSelected);
    connect(btnDiscard, &QPushButton::clicked, this, &TfrmOfflineReview::DiscardSelected);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnReview);
    buttons->addWidget(btnDiscard);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblHint);
    layout->addWidget(dgbReview, 1);
    layout->addLayout(buttons);

    AfterConstruction();
    resize(980, 420);
    // Reload runs before selectionChanged is connected and calls UpdateButtons itself, so the
    // buttons start in the right state.
    Reload();
    connect(dgbReview->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &TfrmOfflineReview::UpdateButtons);
    // Each changed signal from OfflineScans rebuilds the list.
    connect(&m_offline, &OfflineScans::changed, this, &TfrmOfflineReview::Reload);
}

QString TfrmOfflineReview::ScanText(const JournalEntry &entry)
{
    // Any action other than CheckOut reads as a check-in.
    if (entry.action == JournalEntry::Action::CheckOut)
        return QStringLiteral("Check Out from %1 to %2")
            .arg(entry.currentLocation, entry.destination);
    return QStringLiteral("Check In at %1").arg(entry.currentLocation);
}

void TfrmOfflineReview::Reload()
{
    // The selected id is read before m_entries is replaced, because SelectedId maps a row through
    // the current list.
    const std::optional<QString> selected = SelectedId();
    m_entries = m_offline.reviewList();
    m_model->removeRows(0, m_model->rowCount());
    // If the earlier selection is not in the new list, the first row is selected, and an empty
    // list selects nothing. For example, if the selected id is now the second of three entries,
    // reselect becomes 1.
    int reselect = m_entries.isEmpty() ? -1 : 0;
    for (const JournalEntry &e : std::as_const(m_entries)) {
        // The row count before this entry is appended is the row index the entry gets.
        if (selected && e.id == *selected)
            reselect = m_model->rowCount();
        m_model->appendRow({ cell(DateTimeText::dateTime(e.scannedAt)), cell(e.bookNo),
            cell(ScanText(e)), cell(e.officerName), cell(e.outcome) });
    }
    dgbReview->resizeColumnsToContents();
    if (reselect >= 0)
        dgbReview->selectRow(reselect);
    // This is called directly because an empty list selects no row, and the buttons still have to
    // be disabled.
    UpdateButtons();
}

void TfrmOfflineReview::UpdateButtons()
{
    const bool any = SelectedId().has_value();
    btnReview->setEnabled(any);
    btnDiscard->setEnabled(any);
}

std::optional<QString> TfrmOfflineReview::SelectedId() const
{
    if (!dgbReview || !dgbReview->selectionModel())
        return std::nullopt;
    const QModelIndexList rows = dgbReview->selectionModel()->selectedRows();
    // A row past the end of m_entries means the model and the list are out of step, and it counts
    // as no selection.
    if (rows.isEmpty() || rows.first().row() >= m_entries.size())
        return std::nullopt;
    // The grid allows only a single selection, so the first selected row is the only one.
    return m_entries.at(rows.first().row()).id;
}

void TfrmOfflineReview::ReviewSelected()
{
    const std::optional<QString> id = SelectedId();
    if (!id)
        return;
    try {
        // The prompts and sounds are passed on, so the replayed scan puts its warnings and
        // questions through this window's prompts.
        m_offline.resolve(*id, m_prompts, m_sounds, m_reviewer);
    } catch (const EDatabaseError &e) {
        m_prompts.error(QStringLiteral("The scan could not be reviewed.\r\n\r\n") + e.message());
    }
    // Reload runs after a success and after a caught database error alike, so the grid follows the
    // journal either way.
    Reload();
}

void TfrmOfflineReview::DiscardSelected()
{
    const std::optional<QString> id = SelectedId();
    if (!id)
        return;
    // The entry is looked up by id rather than by row. SelectedId has just taken this id from
    // m_entries, so the search finds it.
    const JournalEntry entry = *std::find_if(
        m_entries.cbegin(), m_entries.cend(), [&id](const JournalEntry &e) { return e.id == *id; });
    const std::optional<QString> reason = m_askReason(entry);
    if (!reason)
        return;
    // A blank reason is refused. For example, "   " trims to empty, so nothing is discarded and
    // the list is not reloaded.
    if (reason->trimmed().isEmpty()) {
        m_prompts.information(QStringLiteral("A scan is discarded only with a reason."));
        return;
    }
    try {
        m_offline.discard(*id, *reason, m_reviewer);
    } catch (const EDatabaseError &e) {
        m_prompts.error(QStringLiteral("The scan could not be discarded.\r\n\r\n") + e.message());
    }
    Reload();
}
