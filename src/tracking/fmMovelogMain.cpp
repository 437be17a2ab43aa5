#include "fmMovelogMain.h"

#include "tracking/BookNoEdit.h"
#include "tracking/JailConfig.h"
#include "tracking/MovelogPanels.h"
#include "tracking/MovelogSounds.h"
#include "tracking/dlgSelectFacility.h"
#include "tracking/fmRecordChanges.h"

#include "db/AuditSession.h"
#include "db/EQxDBLockError.h"
#include "platform/BusyCursor.h"
#include "platform/Exception.h"
#include "platform/keys/IKeySynthesiser.h"
#include "platform/spell/SpellChecker.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/ui/IUserPrompts.h"
#include "platform/ui/OuterWindowSize.h"
#include "platform/ui/PhotographView.h"
#include "platform/ui/RecordViewPanel.h"
#include "platform/ui/UpperCaseValidator.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QLatin1String CrLf("\r\n");
const QString JuvenileInfoRestricted = QStringLiteral("Juvenile Info Restricted");
const QString StartScanning = QStringLiteral("Start Scanning");
const QString StopScanning = QStringLiteral("Stop Scanning");
constexpr int ScanInterval = 4000;
constexpr int PostCommentsInterval = 60000;
constexpr int BookNoLength = 15;

QString quoted(QString value)
{
    return u'\'' + value.replace(u'\'', QStringLiteral("''")) + u'\'';
}

// A push button that shows and follows an action.
QPushButton *buttonFor(QAction *action, QWidget *parent)
{
    auto *button = new QPushButton(action->text(), parent);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setEnabled(action->isEnabled());
        button->setText(action->text());
    });
    return button;
}

// Shows each booking as soon as it is found (the location panel empty until
// the engine is done), so the inmate is on screen while the engine's
// messages about the inmate are read.
class ShowingBookingLookup final : public IBookingLookup {
public:
    using Show = std::function<void(const std::optional<JailBooking> &)>;
    ShowingBookingLookup(IBookingLookup &lookup, Show show)
        : m_lookup(lookup)
        , m_show(std::move(show))
    {
    }

    std::optional<JailBooking> FindBooking(const QString &bookNo) override
    {
        std::optional<JailBooking> booking = m_lookup.FindBooking(bookNo);
        m_show(booking);
        return booking;
    }

private:
    IBookingLookup &m_lookup;
    Show m_show;
};

} // namespace

TfrmMovelogMain::TfrmMovelogMain(StationServices services, QWidget *parent)
    : TVelmoraMainThemeForm(parent)
    , FServices(std::move(services))
    , FQxConfigInfo(std::make_unique<TQxConfigInfo>(nullptr, TOrvikIni::LoadMode::Deferred))
    , FdbJail(std::make_unique<TQxSQLDatabase>())
{
    setObjectName(QStringLiteral("frmMovelogMain"));
    setWindowTitle(QStringLiteral("Movelog"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    FQxConfigInfo->setObjectName(QStringLiteral("QxConfigInfo"));
    if (!FServices.orvikIni.isEmpty()) {
        FQxConfigInfo->setOverrideIniFileName(true);
        FQxConfigInfo->setOrvikIni(FServices.orvikIni);
    }
    FdbJail->setObjectName(QStringLiteral("dbJail"));
    FdbJail->SetQxConfigInfo(FQxConfigInfo.get());
    FStore = std::make_unique<MovelogTableStore>(*FdbJail);
    FBookings = std::make_unique<JailBookQueryLookup>(*FdbJail);
    FLookups = std::make_unique<StationLookups>(*FdbJail);
    FShownBookings = std::make_unique<ShowingBookingLookup>(
        *FBookings, [this](const std::optional<JailBooking> &booking) {
            ShowSubmission(booking, std::nullopt);
        });
    FEngine = std::make_unique<MovelogEngine>(
        *FStore, *FShownBookings, FServices.prompts, FServices.sounds, FServices.clock);
    FCommentsEdit = std::make_unique<MovelogCommentsEdit>(*FStore);

    ChooseFacility = [this](const QList<Facility> &facilities) {
        return TdlgSelectFacility::Choose(facilities, this);
    };
    ReportError = [this](const std::exception &error) {
        const auto *own = dynamic_cast<const Exception *>(&error);
        FServices.prompts.error(own ? own->message() : QString::fromLocal8Bit(error.what()));
    };

    BuildControls();
    AfterConstruction();
}

TfrmMovelogMain::~TfrmMovelogMain()
{
    FCommentsEdit->Cancel();
}

void TfrmMovelogMain::BuildControls()
{
    FSpellChecker = new TAddictSpell3(this);
    FSpellChecker->setObjectName(QStringLiteral("spellChecker"));

    actPostcomments = new QAction(QStringLiteral("&Save Note"), this);
    actPostcomments->setObjectName(QStringLiteral("actPostcomments"));
    connect(actPostcomments, &QAction::triggered, this,
        [this] { Guarded([this] { PostComments(); }); });
    actSpellCheck = new QAction(QStringLiteral("Spell Chec&k"), this);
    actSpellCheck->setObjectName(QStringLiteral("actSpellCheck"));
    connect(
        actSpellCheck, &QAction::triggered, this, [this] { Guarded([this] { SpellCheck(); }); });
    actShowHistory = new QAction(QStringLiteral("Show &History"), this);
    actShowHistory->setObjectName(QStringLiteral("actShowHistory"));
    connect(
        actShowHistory, &QAction::triggered, this, [this] { Guarded([this] { ShowHistory(); }); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    BuildMenuAndTools();
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 4, 8, 4);
    body->addWidget(BuildEntryRow());
    body->addWidget(BuildDetails(), 3);
    body->addWidget(BuildLocation(), 2);
    layout->addLayout(body, 1);

    sbStatus = new QStatusBar(this);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    sbStatus->setSizeGripEnabled(false);
    for (const int width : { 150, 150, 340, 120 }) {
        auto *panel = new QLabel(sbStatus);
        panel->setFixedWidth(width);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        sbStatus->addWidget(panel);
        FStatusPanels.append(panel);
    }
    layout->addWidget(sbStatus);

    timerScan = new QTimer(this);
    timerScan->setObjectName(QStringLiteral("timerScan"));
    timerScan->setInterval(ScanInterval);
    connect(timerScan, &QTimer::timeout, this, [this] { Guarded([this] { PressScanKey(); }); });
    timerPostComments = new QTimer(this);
    timerPostComments->setObjectName(QStringLiteral("timerPostComments"));
    timerPostComments->setInterval(PostCommentsInterval);
    connect(timerPostComments, &QTimer::timeout, this, [this] {
        if (dmmComments->hasFocus())
            Guarded([this] { PostComments(); });
    });

    // The entry box, its buttons, the scan action, the lists, the notes.
    QWidget *previous = edBookNo;
    for (QWidget *next :
        std::initializer_list<QWidget *> { btnSubmit, btnScan, rbScan, rbCheckIn, rbCheckOut,
            dcbCurrentLocation, dcbDestinationLocation, dmmComments, btnSpellCheck, btnSaveNote }) {
        setTabOrder(previous, next);
        previous = next;
    }
    ShowComments();
    UpdateActions();
}

void TfrmMovelogMain::BuildMenuAndTools()
{
    auto *menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("mnuMain"));
    QMenu *file = menu->addMenu(QStringLiteral("&File"));
    QAction *miExit = file->addAction(QStringLiteral("Exit"));
    miExit->setObjectName(QStringLiteral("miExit"));
    miExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    miExit->setShortcutContext(Qt::WindowShortcut);
    addAction(miExit);
    connect(miExit, &QAction::triggered, this, &QWidget::close);
    QMenu *view = menu->addMenu(QStringLiteral("&View"));
    miHistory = view->addAction(QStringLiteral("&History"));
    miHistory->setObjectName(QStringLiteral("miHistory"));
    connect(miHistory, &QAction::triggered, this, [this] { Guarded([this] { ShowHistory(); }); });
    QMenu *help = menu->addMenu(QStringLiteral("Help"));
    QAction *miHelp = help->addAction(QStringLiteral("Help"));
    miHelp->setObjectName(QStringLiteral("miHelp"));
    miHelp->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(miHelp);
    connect(miHelp, &QAction::triggered, this, [this] { Guarded([this] { ShowHelpFile(); }); });
    QAction *miAbout = help->addAction(QStringLiteral("About"));
    miAbout->setObjectName(QStringLiteral("miAbout"));
    connect(miAbout, &QAction::triggered, this, [this] {
        if (ShowAboutBox)
            Guarded(ShowAboutBox);
    });
    layout()->setMenuBar(menu);
    SetMainMenu(menu);

    auto *tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("tbMain"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pbShowHistory = tools->addAction(QStringLiteral("Show History"));
    pbShowHistory->setObjectName(QStringLiteral("pbShowHistory"));
    pbShowHistory->setToolTip(QStringLiteral("Show History"));
    connect(
        pbShowHistory, &QAction::triggered, this, [this] { Guarded([this] { ShowHistory(); }); });
    tools->addSeparator();
    QAction *btnExit = tools->addAction(QStringLiteral("Exit"));
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setToolTip(QStringLiteral("Exit"));
    connect(btnExit, &QAction::triggered, this, &QWidget::close);
    layout()->addWidget(tools);
    SetHistoryOpener({});
}

QWidget *TfrmMovelogMain::BuildEntryRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *entry = new QVBoxLayout;
    auto *bookNoRow = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Book No:"), row);
    edBookNo = new BookNoEdit(row);
    edBookNo->setObjectName(QStringLiteral("edBookNo"));
    edBookNo->setFixedWidth(129);
    edBookNo->setMaxLength(BookNoLength);
    edBookNo->setValidator(new UpperCaseValidator(edBookNo));
    edBookNo->installEventFilter(this);
    label->setBuddy(edBookNo);
    btnSubmit = new QPushButton(QStringLiteral("Enter"), row);
    btnSubmit->setObjectName(QStringLiteral("btnSubmit"));
    btnSubmit->setAutoDefault(false);
    connect(btnSubmit, &QPushButton::clicked, this, [this] {
        edBookNo->setFocus();
        Guarded([this] { SubmitFromEntryBox(); });
    });
    bookNoRow->addWidget(label);
    bookNoRow->addWidget(edBookNo);
    bookNoRow->addWidget(btnSubmit);
    bookNoRow->addStretch();
    btnScan = new QPushButton(StartScanning, row);
    btnScan->setObjectName(QStringLiteral("btnScan"));
    btnScan->setAutoDefault(false);
    connect(
        btnScan, &QPushButton::clicked, this, [this] { Guarded([this] { ToggleScanning(); }); });
    entry->addLayout(bookNoRow);
    entry->addWidget(btnScan, 0, Qt::AlignLeft);
    layout->addLayout(entry);

    auto *grpbxScanAction = new QGroupBox(QStringLiteral("Scan Action"), row);
    grpbxScanAction->setObjectName(QStringLiteral("grpbxScanAction"));
    auto *actions = new QHBoxLayout(grpbxScanAction);
    rbScan = new QRadioButton(QStringLiteral("Scan Only"), grpbxScanAction);
    rbScan->setObjectName(QStringLiteral("rbScan"));
    rbCheckIn = new QRadioButton(QStringLiteral("Check In"), grpbxScanAction);
    rbCheckIn->setObjectName(QStringLiteral("rbCheckIn"));
    rbCheckOut = new QRadioButton(QStringLiteral("Check Out"), grpbxScanAction);
    rbCheckOut->setObjectName(QStringLiteral("rbCheckOut"));
    rbScan->setChecked(true);
    for (QRadioButton *choice : { rbScan, rbCheckIn, rbCheckOut }) {
        actions->addWidget(choice);
        connect(choice, &QRadioButton::clicked, this, &TfrmMovelogMain::ScanActionChosen);
    }
    layout->addWidget(grpbxScanAction);

    auto *locations = new QGridLayout;
    dcbCurrentLocation = new QComboBox(row);
    dcbCurrentLocation->setObjectName(QStringLiteral("dcbCurrentLocation"));
    dcbDestinationLocation = new QComboBox(row);
    dcbDestinationLocation->setObjectName(QStringLiteral("dcbDestinationLocation"));
    int line = 0;
    for (const auto &[text, list] :
        { std::pair { QStringLiteral("Current Location:"), dcbCurrentLocation },
            std::pair {
                QStringLiteral("Inmate Destination Location:"), dcbDestinationLocation } }) {
        list->setMaxVisibleItems(20);
        list->setMinimumContentsLength(20);
        connect(list, &QComboBox::activated, this, [this] { edBookNo->setFocus(); });
        auto *caption = new QLabel(text, row);
        caption->setBuddy(list);
        locations->addWidget(caption, line, 0);
        locations->addWidget(list, line, 1);
        ++line;
    }
    layout->addLayout(locations);
    layout->addStretch();
    return row;
}

QGroupBox *TfrmMovelogMain::BuildDetails()
{
    auto *group = new QGroupBox(QStringLiteral("Inmate Details"), this);
    group->setObjectName(QStringLiteral("grpbxInmateDetails"));
    auto *layout = new QHBoxLayout(group);
    rvBooking = new TwwRecordViewPanel(group);
    rvBooking->setObjectName(QStringLiteral("rvBooking"));
    MovelogPanels::LayOutBooking(*rvBooking);
    imgInmPicture = new PhotographView(group);
    imgInmPicture->setObjectName(QStringLiteral("imgInmPicture"));
    imgInmPicture->setFixedWidth(220);
    layout->addWidget(rvBooking, 1);
    layout->addWidget(imgInmPicture);
    return group;
}

QGroupBox *TfrmMovelogMain::BuildLocation()
{
    auto *group = new QGroupBox(QStringLiteral("Inmate Location"), this);
    group->setObjectName(QStringLiteral("grpbxInmateLocation"));
    auto *layout = new QHBoxLayout(group);
    rvLocation = new TwwRecordViewPanel(group);
    rvLocation->setObjectName(QStringLiteral("rvLocation"));
    MovelogPanels::LayOutLocation(*rvLocation);
    actRecordChanges = TfrmRecordChanges::NewMenuAction(this);
    connect(actRecordChanges, &QAction::triggered, this,
        [this] { Guarded([this] { ShowRecordChanges(); }); });
    rvLocation->AddContextMenuAction(actRecordChanges);
    layout->addWidget(rvLocation, 1);

    auto *notes = new QVBoxLayout;
    dmmComments = new QPlainTextEdit(group);
    dmmComments->setObjectName(QStringLiteral("dmmComments"));
    dmmComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    dmmComments->setTabChangesFocus(true);
    connect(dmmComments, &QPlainTextEdit::textChanged, this, &TfrmMovelogMain::CommentsChanged);
    auto *buttons = new QHBoxLayout;
    btnSpellCheck = buttonFor(actSpellCheck, group);
    btnSpellCheck->setObjectName(QStringLiteral("btnSpellCheck"));
    btnSaveNote = buttonFor(actPostcomments, group);
    btnSaveNote->setObjectName(QStringLiteral("btnSaveNote"));
    buttons->addStretch();
    buttons->addWidget(btnSpellCheck);
    buttons->addWidget(btnSaveNote);
    notes->addWidget(new QLabel(QStringLiteral("Comments"), group));
    notes->addWidget(dmmComments, 1);
    notes->addLayout(buttons);
    layout->addLayout(notes, 1);
    return group;
}

void TfrmMovelogMain::SetHistoryOpener(std::function<void(const QString &)> opener)
{
    FHistoryOpener = std::move(opener);
    // Without the history window there is nothing to open.
    pbShowHistory->setEnabled(bool(FHistoryOpener));
    miHistory->setEnabled(bool(FHistoryOpener));
}

// Creation -----------------------------------------------------------------

bool TfrmMovelogMain::FormCreate()
{
    FQxConfigInfo->Loaded();
    FdbJail->SetProgramName(QStringLiteral("JAIL"));

    OuterWindowSize::SetFixed(this, QSize(1024, 768));

    for (const QString &sound : MovelogSounds::All()) {
        if (!CheckRequiredFile(sound))
            return false;
    }
    if (FreeSplash)
        FreeSplash();
    return SignInAtCreation();
}

bool TfrmMovelogMain::CheckRequiredFile(const QString &fileName)
{
    if (!FServices.programFiles.find(fileName).isEmpty())
        return true;
    FServices.prompts.error(QStringLiteral("Required file not found: ")
        + FServices.programFiles.candidates(fileName).join(QStringLiteral(" or ")) + CrLf
        + QStringLiteral("Exiting..."));
    return false;
}

bool TfrmMovelogMain::SignInAtCreation()
{
    const std::optional<StationOfficer> officer = FServices.signIn.SignIn();
    if (!officer || officer->name.isEmpty())
        return false;
    FOfficerName = officer->name;
    FAccessLevel = officer->accessLevel;
    if (FAccessLevel != QLatin1String("FA")) {
        FServices.prompts.information(
            QStringLiteral("You do not have sufficient rights to access this program."));
        return false;
    }
    xsJBViewJuvenileInfoAccessLevel = officer->juvenileLevel;
    return true;
}

// Showing ------------------------------------------------------------------

void TfrmMovelogMain::EndProgram()
{
    FEnded = true;
    QTimer::singleShot(0, this, &QWidget::close);
}

void TfrmMovelogMain::FormShow()
{
    // A station that cannot load its choices cannot work: after the error
    // is reported the program ends.
    try {
        const QStringList locations = FLookups->LoadLocations();
        if (locations.isEmpty()) {
            FServices.prompts.warning(
                QStringLiteral("No Locations are configured in table CfgMove.  Exiting..."));
            EndProgram();
            return;
        }
        for (QComboBox *list : { dcbCurrentLocation, dcbDestinationLocation }) {
            list->clear();
            list->addItems(locations);
            list->setCurrentIndex(-1);
        }
        SetLocationsEnabled(false);
        edBookNo->setFocus();

        FOfficerNumber = FServices.signIn.OfficerNumber(FOfficerName);
        FEngine->setOfficer(FOfficerNumber, FOfficerName);
        audit::Actor actor = ProgramActor(FOfficerName);
        actor.officerNo = FOfficerNumber;
        FStore->SetAuditActor(actor);

        if (!ChooseFacilityAtShow()) {
            EndProgram();
            return;
        }
        FAgency = FServices.signIn.Agency().trimmed();
        FillStatusBar();
        ReadJailIniFile();
        timerPostComments->start();
        SetUpSpellChecker();
    } catch (const std::exception &error) {
        ReportError(error);
        EndProgram();
    }
}

bool TfrmMovelogMain::ChooseFacilityAtShow()
{
    const QList<Facility> facilities = FLookups->LoadFacilities();
    Facility chosen;
    if (facilities.size() < 2) {
        if (!facilities.isEmpty())
            chosen = facilities.first();
    } else {
        for (;;) {
            const std::optional<Facility> answer = ChooseFacility(facilities);
            if (!answer)
                return false;
            if (!answer->id.trimmed().isEmpty() && !answer->description.trimmed().isEmpty()) {
                chosen = *answer;
                break;
            }
            FServices.prompts.information(QStringLiteral("A facility must be selected."));
        }
    }
    FFacilityCode = chosen.id;
    setWindowTitle(windowTitle() + QStringLiteral(" [ ") + quoted(chosen.id) + QStringLiteral(" - ")
        + quoted(chosen.description) + QStringLiteral(" ] "));
    return true;
}

void TfrmMovelogMain::FillStatusBar()
{
    const QStringList texts { QStringLiteral("User Name: [$]"),
        QStringLiteral("User Access Level: [$]"), QStringLiteral("Agency: [$]"),
        QStringLiteral("Version: [$]") };
    const QStringList values { FOfficerName.trimmed(), FAccessLevel.trimmed(), FAgency,
        QCoreApplication::applicationVersion() };
    for (int i = 0; i < texts.size(); ++i) {
        QString text = texts[i];
        FStatusPanels[i]->setText(text.replace(u'$', values[i]));
    }
}

void TfrmMovelogMain::ReadJailIniFile()
{
    bool alwaysOn = true;
    try {
        alwaysOn
            = JailConfig::ReadScannerAlwaysOn(QFileInfo(FQxConfigInfo->OrvikIni()).absolutePath());
    } catch (const Exception &error) {
        FServices.prompts.error(
            error.message() + QStringLiteral(" On: TfrmJBInmRecView.ReadJailIniFileBol()"));
    }
    btnScan->setVisible(!alwaysOn);
}

void TfrmMovelogMain::SetUpSpellChecker()
{
    // The user's spelling files stay on the workstation, out of the shared
    // site folder; the site's word list is copied from beside the site INI.
    const QString workstationFolder = FServices.workstationFolder.isEmpty()
        ? WorkstationConfigFolder()
        : FServices.workstationFolder;
    SetUpSiteSpellChecker(*FSpellChecker, workstationFolder,
        QFileInfo(FQxConfigInfo->OrvikIni()).absolutePath(), FOfficerName);
}

void TfrmMovelogMain::hideEvent(QHideEvent *event)
{
    // A minimize hides the window too, but a restore runs no show step to
    // start the timer again: only a window going away stops it.
    if (!event->spontaneous())
        timerPostComments->stop();
    TVelmoraMainThemeForm::hideEvent(event);
}

void TfrmMovelogMain::closeEvent(QCloseEvent *event)
{
    // A note still waiting is saved rather than silently dropped.
    if (!FEnded && FCommentsEdit->Pending()) {
        Guarded([this] { PostComments(); });
        if (FCommentsEdit->Pending()
            && !FServices.prompts.confirmation(
                QStringLiteral("The note could not be saved. Close Movelog and lose it?"))) {
            event->ignore();
            return;
        }
    }
    FCommentsEdit->Cancel();
    timerScan->stop();
    TVelmoraMainThemeForm::closeEvent(event);
}

void TfrmMovelogMain::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    TVelmoraMainThemeForm::keyPressEvent(event);
}

// Submissions --------------------------------------------------------------

bool TfrmMovelogMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edBookNo && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const quint64 stamp = static_cast<QKeyEvent *>(event)->timestamp();
            Guarded([this, stamp] { SubmitFromEntryBox(stamp); });
            return true; // swallowed
        }
    }
    return TVelmoraMainThemeForm::eventFilter(watched, event);
}

void TfrmMovelogMain::SubmitFromEntryBox(quint64 enterTimestamp)
{
    FLastInmate = edBookNo->text();
    SubmitBookNo(FLastInmate, edBookNo->Source(enterTimestamp));
    // Not reached when the submission fails: the number stays to retry.
    edBookNo->Empty();
}

StationSelection TfrmMovelogMain::Selection() const
{
    StationSelection selection;
    selection.action = rbCheckIn->isChecked() ? ScanAction::CheckIn
        : rbCheckOut->isChecked()             ? ScanAction::CheckOut
                                              : ScanAction::ScanOnly;
    selection.currentLocation = dcbCurrentLocation->currentText();
    selection.destination = dcbDestinationLocation->currentText();
    return selection;
}

void TfrmMovelogMain::SubmitBookNo(const QString &bookNo, audit::ScanSource source)
{
    BusyCursorScope busy;
    if (FCommentsEdit->Pending())
        FCommentsEdit->Save(dmmComments->toPlainText());
    // The source belongs to this number's writes only, not to later notes.
    FStore->SetScanSource(source);
    const auto forget = qScopeGuard([this] { FStore->SetScanSource(audit::ScanSource::Unknown); });
    std::optional<SubmissionResult> result;
    try {
        result = FEngine->SubmitBookNo(bookNo, Selection());
    } catch (...) {
        WarnOfChainBreak();
        throw;
    }
    ShowSubmission(result->booking, result->displayed);
    WarnOfChainBreak();
}

void TfrmMovelogMain::WarnOfChainBreak()
{
    if (const std::optional<QString> finding = audit::takeChainBreakWarning()) {
        FServices.prompts.warning(
            QStringLiteral("The audit trail of the location records is broken (%1). The change "
                           "was recorded and the trail continues from a row that notes the break. "
                           "Please tell your supervisor.")
                .arg(*finding));
    }
}

JuvenileView TfrmMovelogMain::View() const
{
    return { xsJBViewJuvenileInfoAccessLevel, FBooking && FBooking->Juvenile };
}

void TfrmMovelogMain::ShowSubmission(
    const std::optional<JailBooking> &booking, const std::optional<MovelogRecord> &displayed)
{
    FBooking = booking;
    FDisplayed = displayed;
    MovelogPanels::ShowBooking(*rvBooking, *imgInmPicture, FBooking, View());
    MovelogPanels::ShowLocation(*rvLocation, FDisplayed, View());
    ShowComments();
    UpdateActions();
}

void TfrmMovelogMain::ShowComments()
{
    FShowingComments = true;
    const bool masked = View().masked();
    dmmComments->setPlainText(masked ? JuvenileInfoRestricted
            : FDisplayed             ? FDisplayed->Comments
                                     : QString());
    dmmComments->setReadOnly(!FDisplayed || masked);
    FShowingComments = false;
}

// The idle-time action updates of the window, run whenever what they look
// at changes. "Show History" governs the comments box only: the history
// button and menu stay usable, as the history list masks juveniles itself.
void TfrmMovelogMain::UpdateActions()
{
    const bool masked = View().masked();
    actPostcomments->setEnabled(!masked);
    if (masked)
        actSpellCheck->setEnabled(false);
    else if (FCommentsEdit->Pending())
        actSpellCheck->setEnabled(true);
    actShowHistory->setEnabled(!masked);
    dmmComments->setEnabled(!masked);
    actRecordChanges->setEnabled(FDisplayed.has_value());
}

// Comments -----------------------------------------------------------------

void TfrmMovelogMain::CommentsChanged()
{
    if (FShowingComments || !FDisplayed || FCommentsEdit->Pending())
        return;
    Guarded([this] {
        try {
            FCommentsEdit->Begin(*FDisplayed);
        } catch (const EQxDBLockError &error) {
            // The officer learns now who holds the record, not at the save. The
            // note waits and the lock is asked for again when it is saved.
            ReportNoteRefusal(
                QStringLiteral("The Location record in Movelog is in use by another User.  Your "
                               "note is kept: save it again when the record is free."),
                error);
        } catch (const EDatabaseError &error) {
            ReportNoteRefusal(QStringLiteral("The Location record in Movelog could not be locked "
                                             "for the note.  Your note is kept: save it again."),
                error);
        }
    });
    UpdateActions();
}

void TfrmMovelogMain::ReportNoteRefusal(const QString &refusal, const EDatabaseError &error)
{
    FServices.prompts.error(refusal + CrLf + CrLf
        + QStringLiteral("Detailed information is listed below:") + CrLf + error.message());
}

void TfrmMovelogMain::PostComments()
{
    if (FCommentsEdit->Pending()) {
        try {
            const QString saved = FCommentsEdit->Save(dmmComments->toPlainText());
            if (FDisplayed)
                FDisplayed->Comments = saved;
            if (saved != dmmComments->toPlainText())
                ShowComments(); // notes stored meanwhile joined the text
            WarnOfChainBreak();
        } catch (const EDatabaseError &) {
            FServices.prompts.error(
                QStringLiteral("Can not save changes to Location record in Movelog.  The ") + CrLf
                + QStringLiteral("record may be in use by another User.  Please try again in 60 "
                                 "seconds."));
        }
    }
    edBookNo->setFocus();
    UpdateActions();
}

void TfrmMovelogMain::SpellCheck()
{
    if (dmmComments->toPlainText().isEmpty()) {
        FServices.prompts.information(QStringLiteral("There are no comments to spell check."));
        return;
    }
    FSpellChecker->CheckWinControl(dmmComments, FServices.prompts);
}

// Scan actions and scanning --------------------------------------------------

void TfrmMovelogMain::SetLocationsEnabled(bool enabled)
{
    dcbCurrentLocation->setEnabled(enabled);
    dcbDestinationLocation->setEnabled(enabled);
}

void TfrmMovelogMain::ScanActionChosen()
{
    // Check In keeps the current location chosen under Check Out.
    SetLocationsEnabled(rbCheckOut->isChecked());
    edBookNo->setFocus();
    // Chosen with the arrow keys, the choice takes the focus after this.
    QTimer::singleShot(0, edBookNo, qOverload<>(&QWidget::setFocus));
}

void TfrmMovelogMain::ToggleScanning()
{
    if (timerScan->isActive()) {
        timerScan->stop();
        btnScan->setText(StartScanning);
    } else {
        timerScan->start();
        PressScanKey();
        if (timerScan->isActive())
            btnScan->setText(StopScanning);
    }
    edBookNo->setFocus();
}

void TfrmMovelogMain::PressScanKey()
{
    if (FServices.keys.PressAndRelease(SynthesisedKey::F2))
        return;
    timerScan->stop();
    btnScan->setText(StartScanning);
    if (!FScanKeyRefusalShown) {
        FScanKeyRefusalShown = true;
        FServices.prompts.warning(FServices.keys.Unavailable());
    }
}

// History, help, errors ------------------------------------------------------

void TfrmMovelogMain::ShowHistory()
{
    edBookNo->setFocus();
    if (FHistoryOpener)
        FHistoryOpener(FLastInmate);
}

void TfrmMovelogMain::ShowRecordChanges()
{
    if (!FDisplayed)
        return;
    TfrmRecordChanges window(*FDisplayed,
        AuditRowsOf(*FdbJail, QStringLiteral("Movelog"), FDisplayed->UNIQUEKEY), View(),
        FServices.prompts, this);
    window.exec();
}

void TfrmMovelogMain::ShowHelpFile()
{
    const QString folder = FQxConfigInfo->HelpFilePath();
    if (!folder.isEmpty() && ShowHelp)
        ShowHelp(folder + QStringLiteral("Wardex_Movelog.chm"));
}

void TfrmMovelogMain::Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        ReportError(error);
    }
}
