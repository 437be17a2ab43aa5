// The station window's controls: menu, tool bar, entry row, panels, notes,
// status bar and timers, with their object names, tab order and signals. What
// the controls do is in fmMovelogMain.cpp.
#include "fmMovelogMain.h"

#include "tracking/BookNoEdit.h"
#include "tracking/MovelogPanels.h"
#include "tracking/fmRecordChanges.h"

#include "platform/spell/SpellChecker.h"
#include "platform/ui/PhotographView.h"
#include "platform/ui/RecordViewPanel.h"
#include "platform/ui/UpperCaseValidator.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// In milliseconds. While timerScan runs, PressScanKey is called every 4 seconds.
constexpr int ScanInterval = 4000;
// One minute between automatic note saves. The timeout handler below posts only when the notes box
// has focus.
constexpr int PostCommentsInterval = 60000;
// The most characters edBookNo accepts.
constexpr int BookNoLength = 15;

// A push button that shows and follows an action.
QPushButton *buttonFor(QAction *action, QWidget *parent)
{
    // The button copies the action's caption now, and later follows its enabled state and caption
    // through the changed signal. A click calls trigger, so the action's own handler does the
    // work.
    auto *button = new QPushButton(action->text(), parent);
    // The button never turns into the default button, so Enter does not press it.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setEnabled(action->isEnabled());
        button->setText(action->text());
    });
    return button;
}

} // namespace

// BuildMenuAndTools relies on layout(), so it must run after this window's layout is set. The tab
// order and the final calls rely on every control that the Build methods create.
void TfrmMovelogMain::BuildControls()
{
    FSpellChecker = new TAddictSpell3(this);
    FSpellChecker->setObjectName(QStringLiteral("spellChecker"));

    // These three actions are made before the panels because BuildLocation passes actSpellCheck
    // and actPostcomments to buttonFor, which reads their text at once. Each handler runs inside
    // Guarded, so an escaping error goes to ReportError.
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

    // The outer layout has no margins, so the menu bar, tool bar and status bar reach the window's
    // edges. The body sits inside with its own margins.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    BuildMenuAndTools();
    // Spare height goes to the details and location groups in a 3:2 ratio. The entry row keeps its
    // natural height.
    FBody = new QVBoxLayout;
    FBody->setContentsMargins(8, 4, 8, 4);
    FBody->addWidget(BuildEntryRow());
    FBody->addWidget(BuildDetails(), 3);
    FBody->addWidget(BuildLocation(), 2);
    layout->addLayout(FBody, 1);

    sbStatus = new QStatusBar(this);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    sbStatus->setSizeGripEnabled(false);
    // Four sunken panels with fixed widths, appended to FStatusPanels in this order. Index 2 is
    // the 340-wide panel.
    for (const int width : { 150, 150, 340, 120 }) {
        auto *panel = new QLabel(sbStatus);
        panel->setFixedWidth(width);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        sbStatus->addWidget(panel);
        FStatusPanels.append(panel);
    }
    layout->addWidget(sbStatus);

    // The timer is made and connected here but not started.
    timerScan = new QTimer(this);
    timerScan->setObjectName(QStringLiteral("timerScan"));
    timerScan->setInterval(ScanInterval);
    connect(timerScan, &QTimer::timeout, this, [this] { Guarded([this] { PressScanKey(); }); });
    timerPostComments = new QTimer(this);
    timerPostComments->setObjectName(QStringLiteral("timerPostComments"));
    timerPostComments->setInterval(PostCommentsInterval);
    // Focus is checked before Guarded, so an unfocused notes box skips the save quietly until the
    // next minute.
    connect(timerPostComments, &QTimer::timeout, this, [this] {
        if (dmmComments->hasFocus())
            Guarded([this] { PostComments(); });
    });

    // The entry box, its buttons, the scan action, the lists, the notes.
    QWidget *previous = edBookNo;
    // Each setTabOrder call links the previous widget to the next, which builds one chain from
    // edBookNo to btnSaveNote.
    for (QWidget *next :
        std::initializer_list<QWidget *> { btnSubmit, btnScan, rbScan, rbCheckIn, rbCheckOut,
            dcbCurrentLocation, dcbDestinationLocation, dmmComments, btnSpellCheck, btnSaveNote }) {
        setTabOrder(previous, next);
        previous = next;
    }
    // These calls come last because both read controls that were only just created.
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
    // addAction on the window keeps Alt+X working while the menu is closed, and WindowShortcut
    // limits it to this window.
    miExit->setShortcutContext(Qt::WindowShortcut);
    addAction(miExit);
    connect(miExit, &QAction::triggered, this, &QWidget::close);
    QMenu *view = menu->addMenu(QStringLiteral("&View"));
    miHistory = view->addAction(QStringLiteral("&History"));
    miHistory->setObjectName(QStringLiteral("miHistory"));
    connect(miHistory, &QAction::triggered, this, [this] { Guarded([this] { ShowHistory(); }); });
    miRoll = view->addAction(QStringLiteral("&Roll"));
    miRoll->setObjectName(QStringLiteral("miRoll"));
    // FRollOpener is read when the action fires, not at connect time, so an opener set later
    // through SetRollOpeners takes effect.
    connect(miRoll, &QAction::triggered, this, [this] { Guarded(FRollOpener); });
    miCount = view->addAction(QStringLiteral("&Count…"));
    miCount->setObjectName(QStringLiteral("miCount"));
    connect(miCount, &QAction::triggered, this, [this] { Guarded(FCountOpener); });
    miReports = view->addAction(QStringLiteral("Re&ports\u2026"));
    miReports->setObjectName(QStringLiteral("miReports"));
    // Reports checks for a missing opener inside the guard and does nothing when none is set.
    connect(miReports, &QAction::triggered, this, [this] {
        Guarded([this] {
            if (FReportsOpener)
                FReportsOpener();
        });
    });
    QMenu *help = menu->addMenu(QStringLiteral("Help"));
    QAction *miHelp = help->addAction(QStringLiteral("Help"));
    miHelp->setObjectName(QStringLiteral("miHelp"));
    miHelp->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(miHelp);
    connect(miHelp, &QAction::triggered, this, [this] { Guarded([this] { ShowHelpFile(); }); });
    QAction *miAbout = help->addAction(QStringLiteral("About"));
    miAbout->setObjectName(QStringLiteral("miAbout"));
    connect(miAbout, &QAction::triggered, this, [this] {
        // When the program never set ShowAboutBox, About does nothing and nothing reaches Guarded.
        if (ShowAboutBox)
            Guarded(ShowAboutBox);
    });
    // This needs the window layout that BuildControls creates before it calls here.
    layout()->setMenuBar(menu);
    SetMainMenu(menu);

    auto *tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("tbMain"));
    // The tool bar shows captions only, with no icons.
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pbShowHistory = tools->addAction(QStringLiteral("Show History"));
    pbShowHistory->setObjectName(QStringLiteral("pbShowHistory"));
    pbShowHistory->setToolTip(QStringLiteral("Show History"));
    connect(
        pbShowHistory, &QAction::triggered, this, [this] { Guarded([this] { ShowHistory(); }); });
    pbShowRoll = tools->addAction(QStringLiteral("Roll"));
    pbShowRoll->setObjectName(QStringLiteral("pbShowRoll"));
    pbShowRoll->setToolTip(QStringLiteral("Roll"));
    connect(pbShowRoll, &QAction::triggered, this, [this] { Guarded(FRollOpener); });
    tools->addSeparator();
    QAction *btnExit = tools->addAction(QStringLiteral("Exit"));
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setToolTip(QStringLiteral("Exit"));
    connect(btnExit, &QAction::triggered, this, &QWidget::close);
    layout()->addWidget(tools);
    // The station starts with no openers, which by their declarations leaves history, roll, count
    // and reports off until the program supplies them. These calls come after every action they
    // govern exists.
    SetHistoryOpener({});
    SetRollOpeners({}, {});
    SetReportsOpener({});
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
    // The event filter lets this window's eventFilter see the entry box's events before the box
    // does.
    edBookNo->setValidator(new UpperCaseValidator(edBookNo));
    edBookNo->installEventFilter(this);
    label->setBuddy(edBookNo);
    btnSubmit = new QPushButton(QStringLiteral("Enter"), row);
    btnSubmit->setObjectName(QStringLiteral("btnSubmit"));
    btnSubmit->setAutoDefault(false);
    // Focus goes back to the entry box before the submit. The default timestamp of 0 marks a mouse
    // submit.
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
    // Scan Only is the starting action. The three buttons share one parent, so checking one clears
    // the others.
    rbScan->setChecked(true);
    for (QRadioButton *choice : { rbScan, rbCheckIn, rbCheckOut }) {
        actions->addWidget(choice);
        // The clicked signal fires only for user clicks, so setChecked calls from code do not
        // reach ScanActionChosen.
        connect(choice, &QRadioButton::clicked, this, &TfrmMovelogMain::ScanActionChosen);
    }
    layout->addWidget(grpbxScanAction);

    auto *locations = new QGridLayout;
    dcbCurrentLocation = new QComboBox(row);
    dcbCurrentLocation->setObjectName(QStringLiteral("dcbCurrentLocation"));
    dcbDestinationLocation = new QComboBox(row);
    dcbDestinationLocation->setObjectName(QStringLiteral("dcbDestinationLocation"));
    int line = 0;
    // Both lists get the same setup and take rows 0 and 1 of the grid, each with its caption in
    // column 0.
    for (const auto &[text, list] :
        { std::pair { QStringLiteral("Current Location:"), dcbCurrentLocation },
            std::pair {
                QStringLiteral("Inmate Destination Location:"), dcbDestinationLocation } }) {
        list->setMaxVisibleItems(20);
        // Each list is kept wide enough for 20 characters and shows up to 20 entries when open.
        list->setMinimumContentsLength(20);
        // After a location is picked, focus returns to the entry box, so the next scan or typed
        // number lands there.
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
    // The photograph keeps a fixed width, and the booking panel takes the rest of the row.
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
    // Record changes is offered only on the location panel's context menu.
    actRecordChanges = TfrmRecordChanges::NewMenuAction(this);
    connect(actRecordChanges, &QAction::triggered, this,
        [this] { Guarded([this] { ShowRecordChanges(); }); });
    rvLocation->AddContextMenuAction(actRecordChanges);
    layout->addWidget(rvLocation, 1);

    auto *notes = new QVBoxLayout;
    dmmComments = new QPlainTextEdit(group);
    dmmComments->setObjectName(QStringLiteral("dmmComments"));
    dmmComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the notes box instead of inserting a tab, which keeps the tab chain built in
    // BuildControls working.
    dmmComments->setTabChangesFocus(true);
    // This signal also fires when ShowComments fills the box from code. The FShowingComments flag
    // in the header separates filling from typing.
    connect(dmmComments, &QPlainTextEdit::textChanged, this, &TfrmMovelogMain::CommentsChanged);
    auto *buttons = new QHBoxLayout;
    // Both buttons follow their actions, so disabling an action greys out its button too.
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
