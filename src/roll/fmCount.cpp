/*
 * Runs one count of a location, or of the whole facility, in a modeless window. startCount builds
 * a fresh roll::Count over the chosen scope. followTheLog asks RollReader whom the log places
 * there and looks up stray book numbers one at a time. showCount copies the count's result into
 * the expected and discrepancy grids and the totals line. Scans, ticks, headcounts and
 * explanations each change m_count and then call showCount, and every change-feed signal repeats
 * followTheLog and showCount. CloseCount stores the result through CountStore, and count sheets
 * are painted on the thread pool from a snapshot that Sheet takes.
 */
#include "roll/fmCount.h"

#include "roll/CountStore.h"
#include "roll/LocationRuleStore.h"
#include "roll/RollModels.h"
#include "roll/RollReader.h"

#include "platform/Exception.h"
#include "platform/sql/ChangeFeed.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/ui/IUserPrompts.h"
#include "platform/ui/UpperCaseValidator.h"
#include "tracking/BookNoEdit.h"
#include "tracking/MovelogDisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// As long as the station's booking-number box takes.
constexpr int BookNoLength = 15;

// Builds the last-scan line from the scan's outcome. `who` is the name as shown, which may be
// masked. For CountedElsewhere it adds where the active record places the inmate, or says there is
// no active record. An outcome outside the switch gives an empty text.
QString describedScan(roll::ScanTaken taken, const QString &bookNo, const QString &who,
    const std::optional<roll::CustodyRow> &found)
{
    switch (taken) {
    case roll::ScanTaken::Counted:
        return QStringLiteral("Counted %1 %2.").arg(bookNo, who);
    case roll::ScanTaken::CountedElsewhere:
        return QStringLiteral("Counted %1 %2; the log places them %3.")
            .arg(bookNo, who,
                found && found->record ? found->record->text()
                                       : QStringLiteral("nowhere (no active location record)"));
    case roll::ScanTaken::Again:
        return QStringLiteral("%1 was scanned before: counted once.").arg(bookNo);
    case roll::ScanTaken::Unknown:
        return QStringLiteral("No booking has the number '%1': listed, not counted.").arg(bookNo);
    case roll::ScanTaken::Released:
        return QStringLiteral("%1 %2 is a released booking: listed, not counted.").arg(bookNo, who);
    }
    return {};
}

} // namespace

// m_count is replaced by startCount at the end of the constructor, once the location list exists.
TfrmCount::TfrmCount(RollContext context, const QString &location, QWidget *parent)
    : TVelmoraThemeForm(parent)
    , m_context(std::move(context))
    , m_count(roll::CountScope { m_context.facility, {}, {} }, m_context.clock.now())
{
    setObjectName(QStringLiteral("frmCount"));
    setWindowTitle(QStringLiteral("Count"));
    setModal(false);
    // Must come before buildControls, because the location list is computed from m_site.
    m_site = roll::LocationRuleStore(m_context.jail).read(m_context.defaultTransitMinutes);
    buildControls();
    // Each change in the log re-reads who is placed where and redraws, so the expected list
    // follows moves made while the count is open.
    connect(&m_context.feed, &ChangeFeed::changed, this, [this] {
        followTheLog();
        showCount();
    });
    resize(980, 700);
    AfterConstruction();
    // The item data is the bare location name. A name that is not in the list falls back to the
    // first entry, the whole facility.
    const int chosen = dcbLocation->findData(location);
    dcbLocation->setCurrentIndex(chosen >= 0 ? chosen : 0);
    // Called directly because setCurrentIndex does not emit activated, so the connection in
    // buildControls would not start the count.
    startCount(dcbLocation->currentData().toString());
    edBookNo->setFocus();
}

TfrmCount::~TfrmCount() = default;

void TfrmCount::buildControls()
{
    IUserPrompts &prompts = m_context.prompts;
    const QString level = m_context.juvenileViewLevel;

    dcbLocation = new QComboBox(this);
    dcbLocation->setObjectName(QStringLiteral("dcbLocation"));
    // The whole-facility entry carries an empty string, and startCount passes that to countScope.
    dcbLocation->addItem(QStringLiteral("Whole facility"), QString());
    // The facility's locations as the roll lists them, parents first.
    const roll::Roll places
        = roll::computeRoll(m_site, m_context.facility, {}, m_context.clock.now());
    for (const roll::LocationCount &line : places.locations)
        dcbLocation->addItem(QString(line.depth * 4, u' ') + line.name, line.name);
    // activated fires only on a user's choice. A new choice restarts the count, and showCount
    // disables the box once anyone has been scanned.
    connect(dcbLocation, &QComboBox::activated, this,
        [this] { startCount(dcbLocation->currentData().toString()); });

    edBookNo = new BookNoEdit(this);
    edBookNo->setObjectName(QStringLiteral("edBookNo"));
    edBookNo->setFixedWidth(129);
    edBookNo->setMaxLength(BookNoLength);
    edBookNo->setValidator(new UpperCaseValidator(edBookNo));
    // Lets eventFilter take Return and Enter in this box as a scan.
    edBookNo->installEventFilter(this);
    lblLastScan = new QLabel(this);
    lblLastScan->setObjectName(QStringLiteral("lblLastScan"));

    cbHeadcount = new QCheckBox(QStringLiteral("&Headcount instead of scans:"), this);
    cbHeadcount->setObjectName(QStringLiteral("cbHeadcount"));
    spnHeadcount = new QSpinBox(this);
    spnHeadcount->setObjectName(QStringLiteral("spnHeadcount"));
    spnHeadcount->setRange(0, 99999);
    spnHeadcount->setEnabled(false);
    // Runs on both the toggle and every value change. An unchecked box sends nullopt, so the count
    // goes back to scans, and the spin box stays disabled until the box is checked.
    const auto headcountChanged = [this] {
        spnHeadcount->setEnabled(cbHeadcount->isChecked());
        SetHeadcount(
            cbHeadcount->isChecked() ? std::optional<int>(spnHeadcount->value()) : std::nullopt);
    };
    connect(cbHeadcount, &QCheckBox::toggled, this, headcountChanged);
    connect(spnHeadcount, &QSpinBox::valueChanged, this, headcountChanged);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Location:"), dcbLocation);
    auto *scanRow = new QHBoxLayout;
    scanRow->addWidget(edBookNo);
    scanRow->addWidget(lblLastScan, 1);
    auto *bookNoLabel = new QLabel(QStringLiteral("&Book No:"), this);
    bookNoLabel->setBuddy(edBookNo);
    form->addRow(bookNoLabel, scanRow);
    auto *headcountRow = new QHBoxLayout;
    headcountRow->addWidget(cbHeadcount);
    headcountRow->addWidget(spnHeadcount);
    headcountRow->addStretch(1);
    form->addRow(QString(), headcountRow);

    m_expected = new CountLinesModel(CountLinesModel::List::Expected, this);
    m_discrepancies = new CountLinesModel(CountLinesModel::List::Discrepancies, this);
    // A ticked box reaches Mark and an edited explanation reaches Explain. Each then resets both
    // models from the count through showCount.
    connect(m_expected, &CountLinesModel::markRequested, this, &TfrmCount::Mark);
    connect(m_discrepancies, &CountLinesModel::explanationEdited, this, &TfrmCount::Explain);
    grdExpected = newMaskedGrid(QStringLiteral("grdExpected"), m_expected, level, prompts, this);
    grdDiscrepancies
        = newMaskedGrid(QStringLiteral("grdDiscrepancies"), m_discrepancies, level, prompts, this);
    // Only the discrepancy grid gets edit triggers, so a double-click or the edit key can open an
    // editor on it.
    grdDiscrepancies->setEditTriggers(
        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);

    lblTotals = new QLabel(this);
    lblTotals->setObjectName(QStringLiteral("lblTotals"));
    QFont bold = lblTotals->font();
    bold.setBold(true);
    lblTotals->setFont(bold);

    auto *expectedBox = new QGroupBox(QStringLiteral("Expected here"), this);
    (new QVBoxLayout(expectedBox))->addWidget(grdExpected);
    auto *discrepancyBox = new QGroupBox(
        QStringLiteral("Discrepancies (double-click an explanation to write it)"), this);
    (new QVBoxLayout(discrepancyBox))->addWidget(grdDiscrepancies);

    btnSheet = new QPushButton(QStringLiteral("Count &sheet..."), this);
    btnSheet->setObjectName(QStringLiteral("btnSheet"));
    // No button is auto-default, so Enter pressed elsewhere in the window does not trigger one.
    btnSheet->setAutoDefault(false);
    connect(btnSheet, &QPushButton::clicked, this, &TfrmCount::chooseSheetFile);
    btnPrint = new QPushButton(QStringLiteral("&Print..."), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setAutoDefault(false);
    // Print appears only if the system listed a printer when the window was built.
    btnPrint->setVisible(!QPrinterInfo::availablePrinters().isEmpty());
    connect(btnPrint, &QPushButton::clicked, this, &TfrmCount::printSheet);
    btnCloseCount = new QPushButton(QStringLiteral("Close c&ount"), this);
    btnCloseCount->setObjectName(QStringLiteral("btnCloseCount"));
    btnCloseCount->setAutoDefault(false);
    connect(btnCloseCount, &QPushButton::clicked, this, &TfrmCount::CloseCount);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    // Cancel goes through the overridden reject, which asks before discarding scans.
    connect(btnCancel, &QPushButton::clicked, this, &TfrmCount::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblTotals, 1);
    buttons->addWidget(btnSheet);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnCloseCount);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(expectedBox, 3);
    layout->addWidget(discrepancyBox, 2);
    layout->addLayout(buttons);
}

// Replaces the count with a new one over the location's scope, started now, so earlier scans,
// marks and explanations are dropped.
void TfrmCount::startCount(const QString &location)
{
    m_count = roll::Count(
        roll::countScope(m_site, m_context.facility, location), m_context.clock.now());
    // If the box was checked, unchecking it sends nullopt to the new count through
    // headcountChanged.
    cbHeadcount->setChecked(false);
    lblLastScan->clear();
    followTheLog();
    showCount();
}

// Rebuilds whom the log places in the scope: every inmate in custody at the facility for a
// whole-facility count, plus those checked in at each scope location. The numbers that expect
// returns are then looked up one by one. If reading fails, the count keeps what it had and the
// label shows the error.
void TfrmCount::followTheLog()
{
    try {
        roll::RollReader reader(m_context.jail);
        QList<roll::CustodyRow> placed;
        if (m_count.scope().wholeFacility())
            placed = reader.custody(m_context.facility);
        for (const QString &location : m_count.scope().locations)
            placed += reader.checkedInAt(location);
        for (const QString &strayed : m_count.expect(placed))
            m_count.lookedUp(strayed, reader.booking(strayed));
        // Those counted here whom the log places elsewhere may have moved too.
        for (const roll::CountLine &line : m_count.result().lines) {
            // Counted lines that were not expected, other than unknown numbers, are looked up
            // again in case their record now places them here.
            if (!line.expected && line.outcome != roll::CountOutcome::Unknown)
                m_count.lookedUp(line.bookNo, reader.booking(line.bookNo));
        }
    } catch (const EDatabaseError &error) {
        lblLastScan->setText(
            QStringLiteral("The log could not be read again: %1").arg(error.message()));
    }
}

void TfrmCount::showCount()
{
    // Both models get all the lines, and each shows its own list. The totals read, for example,
    // "Expected 12, counted 11 (headcount), discrepancies 1", followed by any notes after a full
    // stop.
    const roll::CountResult result = m_count.result();
    m_expected->setLines(result.lines);
    m_discrepancies->setLines(result.lines);
    QString totals = QStringLiteral("Expected %1, counted %2%3, discrepancies %4")
                         .arg(result.expected)
                         .arg(result.counted)
                         .arg(result.headcount ? QStringLiteral(" (headcount)") : QString())
                         .arg(result.discrepancies);
    if (!result.notes.isEmpty())
        totals += QStringLiteral(". ") + result.notes.join(QStringLiteral("; "));
    lblTotals->setText(totals);
    // The place is fixed once anyone has been counted.
    dcbLocation->setEnabled(!std::any_of(result.lines.cbegin(), result.lines.cend(),
        [](const roll::CountLine &line) { return line.scans > 0; }));
}

// Reads the booking first. If the read fails, the scan is still taken, with no booking found.
roll::ScanTaken TfrmCount::Scan(const QString &bookNo, const QString &source)
{
    std::optional<roll::CustodyRow> found;
    try {
        found = roll::RollReader(m_context.jail).booking(bookNo);
    } catch (const EDatabaseError &error) {
        // Counted as seen; where the log places the inmate is looked up at
        // the next change.
        lblLastScan->setText(
            QStringLiteral("The booking could not be read: %1").arg(error.message()));
    }
    const roll::ScanTaken taken = m_count.scan(bookNo, m_context.clock.now(), source, found);
    // The label uses the masked inmate's number and name when this viewer's level masks the
    // juvenile. Otherwise it uses the trimmed number as entered. An unknown number shows no name.
    const bool masked
        = found && JuvenileView { m_context.juvenileViewLevel, found->inmate.juvenile }.masked();
    const roll::Inmate shown
        = found ? (masked ? found->inmate.masked() : found->inmate) : roll::Inmate {};
    lblLastScan->setText(
        describedScan(taken, masked ? shown.bookNo : bookNo.trimmed(), shown.name(), found));
    showCount();
    return taken;
}

void TfrmCount::Mark(const QString &bookNo)
{
    // A tick in the expected grid is taken as a scan with the source "marked".
    Scan(bookNo, QStringLiteral("marked"));
}

void TfrmCount::SetHeadcount(std::optional<int> headcount)
{
    m_count.setHeadcount(headcount);
    showCount();
}

void TfrmCount::Explain(const QString &bookNo, const QString &explanation)
{
    m_count.explain(bookNo, explanation);
    showCount();
}

// Asks for confirmation with the scope and totals before recording. The stored key is kept in
// m_recordedKey. On a database error the window stays open and false is returned, so the count can
// be tried again.
bool TfrmCount::CloseCount()
{
    const roll::CountResult result = m_count.result();
    if (!m_context.prompts.confirmation(
            QStringLiteral("Record the count of %1: expected %2, counted %3, discrepancies %4?")
                .arg(m_count.scope().text())
                .arg(result.expected)
                .arg(result.counted)
                .arg(result.discrepancies)))
        return false;
    try {
        m_recordedKey = roll::CountStore(m_context.jail)
                            .record(m_count.scope(), result, m_count.started(),
                                m_context.clock.now(), m_context.officer);
    } catch (const EDatabaseError &error) {
        m_context.prompts.error(
            QStringLiteral("The count could not be recorded; it stays open to try again.\n\n%1")
                .arg(error.message()));
        return false;
    }
    accept();
    return true;
}

void TfrmCount::reject()
{
    // Asks only when some line has a scan. A count given only as a headcount is left without
    // asking.
    const bool counted = std::any_of(m_count.result().lines.cbegin(), m_count.result().lines.cend(),
        [](const roll::CountLine &line) { return line.scans > 0; });
    if (counted
        && !m_context.prompts.confirmation(
            QStringLiteral("Leave this count without recording it?")))
        return;
    TVelmoraThemeForm::reject();
}

// A snapshot for printing, with only the expected inmates. The officer is shown as "login
// (number)" when there is an officer number. maskJuveniles asks JuvenileView whether this level
// would mask a juvenile.
roll::CountSheet TfrmCount::Sheet() const
{
    roll::CountSheet sheet;
    sheet.facility = m_context.facility;
    sheet.facilityDescription = m_site.facilityDescription(m_context.facility);
    sheet.location = m_count.scope().location;
    sheet.time = m_context.clock.now();
    sheet.officer = m_context.officer.officerNo.isEmpty()
        ? m_context.officer.loginName
        : QStringLiteral("%1 (%2)").arg(m_context.officer.loginName, m_context.officer.officerNo);
    for (const roll::CountLine &line : m_count.result().lines) {
        if (line.expected)
            sheet.expected << line.inmate;
    }
    sheet.maskJuveniles = JuvenileView { m_context.juvenileViewLevel, true }.masked();
    return sheet;
}

// On success sheetWritten carries an empty failure; otherwise it carries the exception's message.
void TfrmCount::WriteSheet(const QString &path)
{
    paintAside([path](const roll::CountSheet &sheet) { roll::writeCountSheetPdf(sheet, path); },
        [this, path](const QString &failure) { Q_EMIT sheetWritten(path, failure); });
}

// Sheet() is captured by value on the calling thread, so the worker never reads m_count. An
// Exception becomes the failure text. done is queued to the application object's thread and is
// skipped if the window has been deleted in the meantime.
void TfrmCount::paintAside(std::function<void(const roll::CountSheet &)> paint,
    std::function<void(const QString &failure)> done)
{
    // Painting the pages takes a moment; scans go on meanwhile.
    QThreadPool::globalInstance()->start(
        [sheet = Sheet(), paint = std::move(paint), done = std::move(done),
            window = QPointer<TfrmCount>(this)] {
            QString failure;
            try {
                paint(sheet);
            } catch (const Exception &error) {
                failure = error.message();
            }
            QMetaObject::invokeMethod(
                qApp,
                [window, done, failure] {
                    if (window)
                        done(failure);
                },
                Qt::QueuedConnection);
        });
}

void TfrmCount::chooseSheetFile()
{
    // Suggests a file in Documents named "Count", then the facility (whole facility) or the
    // location, then the time as yyyy-MM-dd HHmm, ending in .pdf.
    const QString suggested
        = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
              .filePath(QStringLiteral("Count %1 %2.pdf")
                            .arg(m_count.scope().wholeFacility() ? m_context.facility
                                                                 : m_count.scope().location,
                                m_context.clock.now().toString(QStringLiteral("yyyy-MM-dd HHmm"))));
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Count sheet"), suggested, QStringLiteral("PDF files (*.pdf)"));
    // Focus goes back to the book-number box whether or not a file was chosen, so scanning can
    // carry on.
    edBookNo->setFocus();
    if (path.isEmpty())
        return;
    // A single-shot connection handles the result of the next sheetWritten and then disconnects.
    connect(
        this, &TfrmCount::sheetWritten, this,
        [this](const QString &written, const QString &failure) {
            if (!failure.isEmpty())
                m_context.prompts.error(failure);
            else
                lblLastScan->setText(QStringLiteral("The count sheet is in %1.")
                                         .arg(QDir::toNativeSeparators(written)));
        },
        Qt::SingleShotConnection);
    WriteSheet(path);
}

void TfrmCount::printSheet()
{
    // Shared, so the printer outlives this method while the worker paints on it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), this);
    dialog.setWindowTitle(QStringLiteral("Print the count sheet"));
    const bool print = dialog.exec() == QDialog::Accepted;
    edBookNo->setFocus();
    if (!print)
        return;
    paintAside([printer](const roll::CountSheet &sheet) { roll::paintCountSheet(sheet, *printer); },
        [this](const QString &failure) {
            if (!failure.isEmpty())
                m_context.prompts.error(
                    QStringLiteral("The count sheet could not be printed: %1").arg(failure));
        });
}

// Return or Enter in the book-number box scans. Returning true keeps the key from reaching the
// window.
bool TfrmCount::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edBookNo && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key's timestamp is passed so BookNoEdit::Source can judge how the number was
            // entered.
            scanFromBox(static_cast<QKeyEvent *>(event)->timestamp());
            return true;
        }
    }
    return TVelmoraThemeForm::eventFilter(watched, event);
}

// A blank box is ignored. The box is emptied only after the scan has been taken.
void TfrmCount::scanFromBox(quint64 enterTimestamp)
{
    const QString bookNo = edBookNo->text();
    if (bookNo.trimmed().isEmpty())
        return;
    const audit::ScanSource source = edBookNo->Source(enterTimestamp);
    // A source that BookNoEdit cannot tell is recorded as "typed".
    Scan(bookNo,
        source == audit::ScanSource::Unknown ? QStringLiteral("typed")
                                             : audit::scanSourceText(source));
    edBookNo->Empty();
}
