/*
 * Builds the reports window and carries a report from request to screen to file. The controls pick
 * a report kind, a date range, and either a facility or a booking number. Run checks that request,
 * opens the session's jail connection and hands the request to a ReportRunner running elsewhere.
 * The runner's signals drive the progress bar; a failure or cancel resets the controls, and a
 * finished result goes to shown, which fills the table, the chart and the summary line. m_result
 * and m_shownRequest keep what was last shown, so Export writes that table, masked for the user's
 * juvenile level and in the on-screen sort order, and logs the export.
 */
#include "reports/ReportsWindow.h"

#include "reports/ExportFileDialog.h"
#include "reports/ReportChart.h"
#include "reports/ReportRunner.h"
#include "reports/ReportTableModel.h"

#include "db/AuditSession.h"
#include "db/QxSQLDatabase.h"
#include "platform/Exception.h"
#include "platform/clock/Clock.h"
#include "platform/ui/IUserPrompts.h"
#include "platform/ui/OuterWindowSize.h"
#include "platform/ui/UpperCaseValidator.h"
#include "tracking/StationSession.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace reports {

// m_runner is made in the initializer list, so it already exists when createControls connects
// Cancel to it.
ReportsWindow::ReportsWindow(StationSession &session, IUserPrompts &prompts, QWidget *parent)
    : TVelmoraThemeForm(parent)
    , m_session(session)
    , m_prompts(prompts)
    , m_runner(new ReportRunner(this))
{
    setObjectName(QStringLiteral("frmReports"));
    createControls();
    AfterConstruction();
    OuterWindowSize::SetResizable(this, QSize(1180, 760), QSize(900, 600));
    // pgRun is created in createControls, so these connections must follow it.
    connect(m_runner, &ReportRunner::progressed, pgRun, &QProgressBar::setValue);
    // shown stores the result, fills the views and ends with running(false), which also re-enables
    // Run.
    connect(m_runner, &ReportRunner::finished, this, &ReportsWindow::shown);
    // A failed run only restores the controls and shows the runner's message; the previous result
    // stays on screen.
    connect(m_runner, &ReportRunner::failed, this, [this](const QString &message) {
        running(false);
        m_prompts.error(message);
    });
    connect(m_runner, &ReportRunner::cancelled, this, [this] { running(false); });
    loadFacilities();
    // The combo box's change signal is connected only after its items are added, so the initial
    // kind's field states must be set here.
    kindChosen();
}

ReportsWindow::~ReportsWindow() = default;

void ReportsWindow::createControls()
{
    setWindowTitle(QStringLiteral("Reports"));

    cbReport = new QComboBox(this);
    cbReport->setObjectName(QStringLiteral("cbReport"));
    // Each item's data holds the kind as an int; kindChosen and request cast it back to
    // ReportKind.
    for (const ReportKind kind : reportKinds())
        cbReport->addItem(reportTitle(kind), int(kind));
    connect(cbReport, &QComboBox::currentIndexChanged, this, &ReportsWindow::kindChosen);

    const QDate today = SystemClock::instance().now().date();
    const auto dateEdit = [this](const char *name, const QDate &date) {
        auto *edit = new QDateEdit(date, this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
        return edit;
    };
    // The default range covers seven days inclusive: six days before today through today.
    edFrom = dateEdit("edFrom", today.addDays(-6));
    edTo = dateEdit("edTo", today);

    cbFacility = new QComboBox(this);
    cbFacility->setObjectName(QStringLiteral("cbFacility"));
    edBookNo = new QLineEdit(this);
    edBookNo->setObjectName(QStringLiteral("edBookNo"));
    edBookNo->setValidator(new UpperCaseValidator(edBookNo));
    edBookNo->setPlaceholderText(QStringLiteral("Book No"));

    pbRun = new QPushButton(QStringLiteral("&Run"), this);
    pbRun->setObjectName(QStringLiteral("pbRun"));
    // As the default button, Run answers Enter pressed in any field; Close sets autoDefault off so
    // it never takes that role.
    pbRun->setDefault(true);
    connect(pbRun, &QPushButton::clicked, this, &ReportsWindow::Run);

    pgRun = new QProgressBar(this);
    pgRun->setObjectName(QStringLiteral("pgRun"));
    pgRun->setRange(0, 100);
    pbCancel = new QPushButton(QStringLiteral("Cancel"), this);
    pbCancel->setObjectName(QStringLiteral("pbCancel"));
    // Cancel goes straight to the runner; the runner's cancelled signal then restores the
    // controls.
    connect(pbCancel, &QPushButton::clicked, m_runner, &ReportRunner::Cancel);

    m_model = new ReportTableModel(this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    // The proxy sorts by each cell's Qt::UserRole data rather than its display text.
    m_sorted->setSortRole(Qt::UserRole);
    tvReport = new QTableView(this);
    tvReport->setObjectName(QStringLiteral("tvReport"));
    tvReport->setModel(m_sorted);
    tvReport->setSortingEnabled(true);
    // Column -1 means no sort column, so rows keep the order the report gave them until a header
    // is clicked.
    tvReport->sortByColumn(-1, Qt::AscendingOrder); // the report's own order until asked
    tvReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvReport->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvReport->verticalHeader()->hide();
    tvReport->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Rows are the font's height plus 6 pixels.
    tvReport->verticalHeader()->setDefaultSectionSize(tvReport->fontMetrics().height() + 6);

    chReport = new QChartView(this);
    chReport->setObjectName(QStringLiteral("chReport"));
    chReport->setRenderHint(QPainter::Antialiasing);
    chReport->setMinimumWidth(480);

    lbRows = new QLabel(this);
    lbRows->setObjectName(QStringLiteral("lbRows"));
    pbExport = new QPushButton(QStringLiteral("&Export..."), this);
    pbExport->setObjectName(QStringLiteral("pbExport"));
    connect(pbExport, &QPushButton::clicked, this, &ReportsWindow::exportChosen);
    pbClose = new QPushButton(QStringLiteral("&Close"), this);
    pbClose->setObjectName(QStringLiteral("pbClose"));
    pbClose->setAutoDefault(false);
    connect(pbClose, &QPushButton::clicked, this, &QWidget::close);

    auto *choices = new QHBoxLayout;
    // Each label takes its field as buddy, so the label's & mnemonic moves focus to that field.
    const auto labelled = [&](const QString &text, QWidget *field) {
        auto *label = new QLabel(text, this);
        label->setBuddy(field);
        choices->addWidget(label);
        choices->addWidget(field);
    };
    labelled(QStringLiteral("Re&port:"), cbReport);
    labelled(QStringLiteral("&From:"), edFrom);
    labelled(QStringLiteral("&To:"), edTo);
    labelled(QStringLiteral("F&acility:"), cbFacility);
    labelled(QStringLiteral("&Booking:"), edBookNo);
    choices->addWidget(pbRun);
    choices->addStretch();

    auto *progress = new QHBoxLayout;
    progress->addWidget(pgRun, 1);
    progress->addWidget(pbCancel);

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->addWidget(tvReport);
    m_split->addWidget(chReport);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lbRows, 1);
    bottom->addWidget(pbExport);
    bottom->addWidget(pbClose);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addLayout(progress);
    layout->addWidget(m_split, 1);
    layout->addLayout(bottom);
    // Starts idle: progress and Cancel hidden, and Export disabled because there is no result yet.
    running(false);
}

void ReportsWindow::loadFacilities()
{
    // The first entry carries an empty facility id in its data.
    cbFacility->addItem(QStringLiteral("All facilities"), QString());
    try {
        for (const Facility &facility : m_session.Lookups().LoadFacilities())
            cbFacility->addItem(
                QStringLiteral("%1 - %2").arg(facility.id, facility.description), facility.id);
    } catch (const Exception &error) {
        m_prompts.error(error.message());
    }
    const int current = cbFacility->findData(m_session.CurrentFacility().id);
    // findData gives -1 when the session's facility is not listed; max turns that into index 0,
    // the first entry.
    cbFacility->setCurrentIndex(std::max(current, 0));
}

void ReportsWindow::kindChosen()
{
    // A booking report is chosen by booking number alone; every other kind is chosen by facility.
    const bool booking = ReportKind(cbReport->currentData().toInt()) == ReportKind::BookingStays;
    edBookNo->setEnabled(booking);
    cbFacility->setEnabled(!booking);
}

ReportRequest ReportsWindow::request() const
{
    ReportRequest request;
    request.kind = ReportKind(cbReport->currentData().toInt());
    request.range = { edFrom->date(), edTo->date() };
    // Only the field that matches the kind is filled; the other keeps its default.
    if (request.kind == ReportKind::BookingStays)
        request.bookNo = edBookNo->text().trimmed();
    else
        request.facility = cbFacility->currentData().toString();
    return request;
}

void ReportsWindow::Run()
{
    const ReportRequest asked = request();
    try {
        // Any Exception thrown by these checks or by opening the connection lands in the catch
        // below, which shows the message and leaves the controls idle.
        asked.range.check();
        if (asked.kind == ReportKind::BookingStays && asked.bookNo.isEmpty())
            throw Exception(QStringLiteral("Enter the booking number whose stays to show"));
        // The jail connection is opened first because the connection string passed to the runner
        // is read from it.
        m_session.Jail().Open(); // the connection string is the open session's
        // Recorded before the run starts; export uses it for the file name and the log entry.
        m_shownRequest = asked;
        running(true);
        m_runner->Start(m_session.Jail().ConnectString(), asked, SystemClock::instance().now());
    } catch (const Exception &error) {
        running(false);
        m_prompts.error(error.message());
    }
}

void ReportsWindow::running(bool on)
{
    // Resets the bar to 0 each time, so a new run never begins at the previous run's value.
    pgRun->setValue(0);
    pgRun->setVisible(on);
    pbCancel->setVisible(on);
    pbRun->setEnabled(!on);
    // Export needs both an idle window and a result already shown.
    pbExport->setEnabled(!on && m_result);
}

void ReportsWindow::shown(std::shared_ptr<const ReportResult> result)
{
    m_result = std::move(result);
    // The user's juvenile level masks the table, the chart and the heading facts in the same way.
    const QString level = m_session.User().juvenileLevel;
    // Clears any column sort the user chose, so the new table first shows in the report's own
    // order.
    tvReport->sortByColumn(-1, Qt::AscendingOrder);
    m_model->SetTable(tableOf(*m_result, level));
    // The table as wide as its columns (within half the window), the chart
    // the rest.
    tvReport->resizeColumnsToContents();
    // Example: splitter width 1200, header length 500, scroll bar 16 and frame 1 give 500+16+2+4 =
    // 522 for the table and 678 for the chart; a header of 900 would give 922, capped at 600.
    const int total = m_split->width();
    const int table = std::min(total / 2,
        tvReport->horizontalHeader()->length() + tvReport->verticalScrollBar()->sizeHint().width()
            + 2 * tvReport->frameWidth() + 4);
    m_split->setSizes({ table, total - table });
    // setChart hands the old chart back without deleting it, so it is deleted once the new one is
    // in place.
    QChart *old = chReport->chart();
    chReport->setChart(newReportChart(*m_result, level));
    delete old;
    QStringList facts;
    // The heading's facts are joined after the row count, for example "12 row(s). A: x; B: y".
    for (const auto &[fact, value] : headingOf(*m_result, level).facts)
        facts << QStringLiteral("%1: %2").arg(fact, value);
    lbRows->setText(QStringLiteral("%1 row(s). %2")
                        .arg(m_model->rowCount())
                        .arg(facts.join(QStringLiteral("; "))));
    running(false);
}

void ReportsWindow::exportChosen()
{
    // A cancelled file dialog returns nothing, and then nothing is exported.
    if (const std::optional<ExportTarget> target
        = chooseExportFile(this, reportName(m_shownRequest.kind)))
        ExportTo(target->path, target->format);
}

void ReportsWindow::ExportTo(const QString &path, ExportFormat format)
{
    const ReportTable *table = m_model->Table();
    // Does nothing if no report has been shown yet.
    if (!m_result || !table)
        return;
    // Maps each proxy row back to its source row, so the file follows the on-screen sort; a view
    // showing source rows 2, 0, 1 gives order {2, 0, 1}.
    QList<qsizetype> order;
    for (int row = 0; row < m_sorted->rowCount(); ++row)
        order << m_sorted->mapToSource(m_sorted->index(row, 0)).row();
    const StationUser &user = m_session.User();
    // The user's name and officer number make the actor recorded in the export's log entry.
    const audit::Actor actor = ProgramActor(user.name, user.officerNumber);
    try {
        ExportLog log(m_session.Jail());
        const ExportEntry entry = exportReport(headingOf(*m_result, user.juvenileLevel),
            ReorderedTable(*table, order), format, path, exportEntryOf(m_shownRequest, actor), log,
            SystemClock::instance().now());
        // The label reports the rows written and the file name as the export entry gives them,
        // with native separators.
        lbRows->setText(QStringLiteral("Exported %1 row(s) to %2.")
                            .arg(entry.rows)
                            .arg(QDir::toNativeSeparators(entry.fileName)));
    } catch (const Exception &error) {
        m_prompts.error(error.message());
    }
}

} // namespace reports
