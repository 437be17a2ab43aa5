/*
 * Builds the modal location-history window. A query over location records joined to bookings is
 * wrapped in a data-set model and then a grid model, and shown in a table whose cells pass through
 * a juvenile-masking delegate. The query's after-scroll hook writes the current record's booking
 * number and comments into the box and memo, while the grid's current-row signal moves the query,
 * so the two stay in step both ways. The radio buttons and Enter in the booking-number box set or
 * clear the query filter and then reload. Showing reloads, a non-spontaneous hide closes the
 * query, and export and record changes read the same model and current record.
 */
#include "fmMovelogHistory.h"

#include "tracking/JuvenileMaskDelegate.h"
#include "tracking/MovelogHistoryModel.h"
#include "tracking/MovelogHistoryQuery.h"
#include "tracking/fmRecordChanges.h"

#include "config/QxConfigInfo.h"
#include "db/AuditSession.h"
#include "db/QxSQLDatabase.h"
#include "platform/Exception.h"
#include "platform/clock/Clock.h"
#include "platform/sql/DataSetModel.h"
#include "platform/sql/SqlDataSet.h"
#include "platform/ui/IUserPrompts.h"
#include "platform/ui/OuterWindowSize.h"
#include "platform/ui/UpperCaseValidator.h"
#include "reports/ExportFileDialog.h"
#include "reports/ExportLog.h"
#include "reports/ModelTable.h"
#include "tracking/MovelogDisplay.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

TfrmMovelogHistory::TfrmMovelogHistory(
    IUserPrompts &prompts, const QString &orvikIni, QWidget *parent)
    : TVelmoraThemeForm(parent)
    , m_prompts(prompts)
    , QxConfigInfo(std::make_unique<TQxConfigInfo>(nullptr, TOrvikIni::LoadMode::Deferred))
    , dbJAIL(std::make_unique<TQxSQLDatabase>())
{
    // The object names are set on the window and its parts, matching their member names.
    setObjectName(QStringLiteral("frmMovelogHistory"));
    QxConfigInfo->setObjectName(QStringLiteral("QxConfigInfo"));
    // The configuration is created with deferred loading, so a named INI can be set as an override
    // before Loaded is called. An empty name leaves the configuration's own lookup in place.
    if (!orvikIni.isEmpty()) {
        QxConfigInfo->setOverrideIniFileName(true);
        QxConfigInfo->setOrvikIni(orvikIni);
    }
    QxConfigInfo->Loaded();
    dbJAIL->setObjectName(QStringLiteral("dbJAIL"));
    // The database is given the configuration and program name before the query that runs on it is
    // created.
    dbJAIL->SetQxConfigInfo(QxConfigInfo.get());
    dbJAIL->SetProgramName(QStringLiteral("JAIL"));
    qryMovelogJoinJailBook = std::make_unique<MovelogHistoryQuery>(*dbJAIL);
    // The after-scroll hook fills the booking-number box and the comments whenever the query's
    // current record moves, including after each reload.
    qryMovelogJoinJailBook->query().SetAfterScroll(
        [this](SqlDataSet &) { qryMovelogJoinJailBookAfterScroll(); });
    dsMovelogJoinJailBook = new DataSetModel(&qryMovelogJoinJailBook->query(), this);
    dsMovelogJoinJailBook->setObjectName(QStringLiteral("dsMovelogJoinJailBook"));
    // The grid model sits on the data-set model. The mask delegate is given the prompts and later
    // reads the viewer level to decide which rows to mask.
    m_gridModel = new MovelogHistoryModel(dsMovelogJoinJailBook, this);
    m_maskDelegate = new JuvenileMaskDelegate(prompts, this);

    // Controls are created after the models, because createControls gives m_gridModel to the table
    // and attaches the delegate to it.
    createControls();
    AfterConstruction();
    FormCreate();
}

TfrmMovelogHistory::~TfrmMovelogHistory()
{
    // The grid lets go of its rows before the query and its connection go.
    dgbMovelog->setModel(nullptr);
}

void TfrmMovelogHistory::createControls()
{
    setWindowTitle(QStringLiteral("Inmate Location History"));

    auto *gbShow = new QGroupBox(QStringLiteral("Show"), this);
    gbShow->setObjectName(QStringLiteral("gbShow"));
    rbAllInmates = new QRadioButton(QStringLiteral("All Inmates"), gbShow);
    rbAllInmates->setObjectName(QStringLiteral("rbAllInmates"));
    rbAllInmates->setChecked(true);
    rbOneInmate = new QRadioButton(QStringLiteral("Select Inmate By Book No:"), gbShow);
    rbOneInmate->setObjectName(QStringLiteral("rbOneInmate"));
    edBookNo = new QLineEdit(gbShow);
    edBookNo->setObjectName(QStringLiteral("edBookNo"));
    edBookNo->setValidator(new UpperCaseValidator(edBookNo));
    // The box stays disabled until "Select Inmate By Book No" is clicked.
    edBookNo->setEnabled(false);
    // The window filters the box's key presses, so Enter applies the typed number as the filter;
    // see eventFilter.
    edBookNo->installEventFilter(this);
    auto *showLayout = new QHBoxLayout(gbShow);
    showLayout->addWidget(rbAllInmates);
    showLayout->addSpacing(12);
    showLayout->addWidget(rbOneInmate);
    showLayout->addWidget(edBookNo);
    connect(rbAllInmates, &QRadioButton::clicked, this, &TfrmMovelogHistory::rbAllInmatesClick);
    connect(rbOneInmate, &QRadioButton::clicked, this, &TfrmMovelogHistory::rbOneInmateClick);

    dgbMovelog = new QTableView(this);
    dgbMovelog->setObjectName(QStringLiteral("dgbMovelog"));
    dgbMovelog->setModel(m_gridModel);
    // The delegate is attached only after the model is set on the view.
    m_maskDelegate->Attach(dgbMovelog);
    dgbMovelog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgbMovelog->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgbMovelog->setSelectionMode(QAbstractItemView::SingleSelection);
    dgbMovelog->setWordWrap(true);
    // Whole rows are chosen, so Tab leaves the list instead of walking cells.
    dgbMovelog->setTabKeyNavigation(false);
    dgbMovelog->verticalHeader()->hide();
    dgbMovelog->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dgbMovelog->horizontalHeader()->setHighlightSections(false);
    // The selected row stays marked while the focus is elsewhere.
    QPalette palette = dgbMovelog->palette();
    for (const QPalette::ColorRole role : { QPalette::Highlight, QPalette::HighlightedText })
        palette.setBrush(QPalette::Inactive, role, palette.brush(QPalette::Active, role));
    dgbMovelog->setPalette(palette);
    actRecordChanges = TfrmRecordChanges::NewMenuAction(this);
    connect(actRecordChanges, &QAction::triggered, this, &TfrmMovelogHistory::ShowRecordChanges);
    dgbMovelog->setContextMenuPolicy(Qt::ActionsContextMenu);
    dgbMovelog->addAction(actRecordChanges);
    // Moving the grid's current row moves the query's record. An invalid index, as during a model
    // reset, is ignored.
    connect(dgbMovelog->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) {
            if (current.isValid())
                dgbMovelogCurrentRowChanged(current.row());
        });

    memComments = new QPlainTextEdit(this);
    memComments->setObjectName(QStringLiteral("memComments"));
    memComments->setReadOnly(true);
    memComments->setFixedHeight(89);
    memComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    pbExport = new QPushButton(QStringLiteral("&Export..."), this);
    pbExport->setObjectName(QStringLiteral("pbExport"));
    pbExport->setAutoDefault(false);
    // A cancelled file dialog gives no target, and nothing is exported.
    connect(pbExport, &QPushButton::clicked, this, [this] {
        if (const std::optional<reports::ExportTarget> target
            = reports::chooseExportFile(this, QStringLiteral("history")))
            ExportTo(target->path, target->format);
    });

    pbClose = new QPushButton(QStringLiteral("&Close"), this);
    pbClose->setObjectName(QStringLiteral("pbClose"));
    // Enter in the list or the box must not close the window.
    pbClose->setAutoDefault(false);
    connect(pbClose, &QPushButton::clicked, this, &QWidget::close);

    auto *top = new QHBoxLayout;
    top->addWidget(gbShow);
    top->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(pbExport);
    bottom->addWidget(pbClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(dgbMovelog, 1);
    layout->addWidget(memComments);
    layout->addLayout(bottom);
}

void TfrmMovelogHistory::FormCreate()
{
    OuterWindowSize::SetResizable(this, QSize(1024, 768), QSize(800, 554));
}

void TfrmMovelogHistory::UpdateFormFont()
{
    // After the base class changes the font, the widths, which are counted in characters, are
    // worked out again against the new font.
    TVelmoraThemeForm::UpdateFormFont();
    applyColumnWidths();
}

// Widths are given in characters of the grid's font; a title is never cut.
void TfrmMovelogHistory::applyColumnWidths()
{
    if (!dgbMovelog)
        return;
    const int charWidth = dgbMovelog->fontMetrics().averageCharWidth();
    // The padding is the focus-frame margin plus one, on each side. With a margin of 2 it is 6, so
    // a 10-character column at 7-pixel characters is 76 pixels, unless its title plus the header
    // margins is wider.
    const int padding = 2 * (dgbMovelog->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    const QHeaderView *header = dgbMovelog->horizontalHeader();
    const int titlePadding = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin) + padding;
    for (int column = 0; column < HistoryColumns().size(); ++column) {
        const HistoryColumnDef &def = HistoryColumns().at(column);
        dgbMovelog->setColumnWidth(column,
            qMax(def.widthChars * charWidth + padding,
                header->fontMetrics().horizontalAdvance(def.title) + titlePadding));
    }
    // The booking-number box is 16 average characters plus 8 pixels wide.
    edBookNo->setFixedWidth(16 * edBookNo->fontMetrics().averageCharWidth() + 8);
}

void TfrmMovelogHistory::SetJuvenileViewLevel(const QString &level)
{
    // Repainting the viewport makes the delegate draw the rows again with the new level. No data
    // is read again.
    m_maskDelegate->SetViewerLevel(level);
    dgbMovelog->viewport()->update();
}

int TfrmMovelogHistory::ShowHistory(const QString &lastInmate)
{
    // The text is only a starting value. The reload on showing runs the after-scroll hook, which
    // replaces it with the first listed row's booking number when there is a row.
    edBookNo->setText(lastInmate);
    return exec();
}

void TfrmMovelogHistory::FormShow()
{
    reload();
}

void TfrmMovelogHistory::hideEvent(QHideEvent *event)
{
    TVelmoraThemeForm::hideEvent(event);
    if (!event->spontaneous())
        qryMovelogJoinJailBook->Close();
}

void TfrmMovelogHistory::reload()
{
    // Reload keeps whatever filter was set earlier. selectCurrentRow then brings the grid into
    // line with the query's record.
    qryMovelogJoinJailBook->Reload();
    selectCurrentRow();
}

void TfrmMovelogHistory::selectCurrentRow()
{
    // A negative RecNo is treated as no row. Record changes is then disabled and the previous
    // comments are cleared.
    const int row = qryMovelogJoinJailBook->query().RecNo();
    actRecordChanges->setEnabled(row >= 0);
    if (row < 0) {
        memComments->clear();
        return;
    }
    // The current index and the selection are set separately: setCurrentIndex moves the current
    // cell, and selectRow marks the whole row.
    dgbMovelog->setCurrentIndex(m_gridModel->index(row, 0));
    dgbMovelog->selectRow(row);
}

// After the event at hand: a radio button chosen with an arrow key takes the
// focus itself once its click is over.
void TfrmMovelogHistory::focusList()
{
    QTimer::singleShot(0, dgbMovelog, [this] { dgbMovelog->setFocus(); });
}

void TfrmMovelogHistory::qryMovelogJoinJailBookAfterScroll()
{
    TQxMSQuery &query = qryMovelogJoinJailBook->query();
    // The box follows the current record. With All Inmates it shows the selected row's booking;
    // with one inmate it shows the filtered number again.
    edBookNo->setText(query.FieldByName(QStringLiteral("BookNo")).AsString());
    memComments->setPlainText(query.FieldByName(QStringLiteral("Comments")).AsString());
}

void TfrmMovelogHistory::ShowRecordChanges()
{
    TQxMSQuery &query = qryMovelogJoinJailBook->query();
    // There is nothing to show without an open query and a current record.
    if (!query.Active() || query.RecNo() < 0)
        return;
    // The juvenile flag comes from the grid model's JuvenileRole for the current row, so the audit
    // window masks the record as the grid does.
    const JuvenileView view { m_maskDelegate->ViewerLevel(),
        m_gridModel->index(query.RecNo(), 0).data(MovelogHistoryModel::JuvenileRole).toBool() };
    // Any Exception from reading the record, loading its audit rows or running the window is shown
    // through the prompts instead of leaving the slot.
    try {
        const MovelogRecord record = qryMovelogJoinJailBook->CurrentRecord();
        TfrmRecordChanges window(record,
            AuditRowsOf(*dbJAIL, QStringLiteral("Movelog"), record.UNIQUEKEY), view, m_prompts,
            this);
        window.exec();
    } catch (const Exception &error) {
        m_prompts.error(error.message());
    }
}

void TfrmMovelogHistory::ExportTo(const QString &path, reports::ExportFormat format)
{
    try {
        const reports::ModelTable table(
            *m_gridModel, MovelogHistoryModel::JuvenileRole, m_maskDelegate->ViewerLevel());
        const std::optional<QString> &bookNo = qryMovelogJoinJailBook->BookNoFilter();
        // One juvenile's list names no booking either.
        const QString masked = QString::fromUtf16(JuvenileMaskText);
        // maskedBooking is true when a filter is set and the first cell of the first row is the
        // mask text. For example, with filter "B123" and a masked row, the heading shows the mask
        // text and the log subject is empty. With an unmasked row, the heading reads "Book No
        // B123" and the subject is B123.
        const bool maskedBooking = bookNo && table.rowCount() > 0 && table.text(0, 0) == masked;
        const reports::ReportHeading heading { windowTitle(),
            { { QStringLiteral("Showing"),
                !bookNo ? rbAllInmates->text()
                        : QStringLiteral("Book No %1").arg(maskedBooking ? masked : *bookNo) } } };
        reports::ExportEntry entry;
        // The actor is whatever SetExportActor last set. If it was never called, the actor is
        // default-constructed.
        entry.actor = m_exportActor;
        entry.report = QStringLiteral("history");
        entry.subject = bookNo && !maskedBooking ? *bookNo : QString();
        reports::ExportLog log(*dbJAIL);
        reports::exportReport(
            heading, table, format, path, entry, log, SystemClock::instance().now());
    } catch (const Exception &error) {
        m_prompts.error(error.message());
    }
}

void TfrmMovelogHistory::dgbMovelogCurrentRowChanged(int row)
{
    TQxMSQuery &query = qryMovelogJoinJailBook->query();
    // This check stops a loop. When the query scrolls, selectCurrentRow sets the grid row, and
    // that row arrives here equal to RecNo, so nothing happens.
    if (query.Active() && row != query.RecNo())
        query.SetRecNo(row);
}

void TfrmMovelogHistory::rbOneInmateClick()
{
    edBookNo->setEnabled(true);
    // Whatever the box holds at the click becomes the filter, and it is applied at once.
    qryMovelogJoinJailBook->SetBookNoFilter(edBookNo->text());
    reload();
    focusList();
}

void TfrmMovelogHistory::rbAllInmatesClick()
{
    edBookNo->setEnabled(false);
    // nullopt removes the filter. ExportTo reads the same optional to choose its heading and log
    // subject.
    qryMovelogJoinJailBook->SetBookNoFilter(std::nullopt);
    reload();
    focusList();
}

void TfrmMovelogHistory::edBookNoKeyPress()
{
    qryMovelogJoinJailBook->SetBookNoFilter(edBookNo->text());
    reload();
    focusList();
    // The clear comes after the reload, so it also empties the booking number the after-scroll
    // hook has just written. The box is left empty for the next entry.
    edBookNo->clear();
}

bool TfrmMovelogHistory::eventFilter(QObject *watched, QEvent *event)
{
    // Only Return or Enter in the booking-number box is taken here. Every other key and every
    // other object goes to the base class.
    if (watched == edBookNo && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            edBookNoKeyPress();
            return true; // swallowed
        }
    }
    return TVelmoraThemeForm::eventFilter(watched, event);
}
