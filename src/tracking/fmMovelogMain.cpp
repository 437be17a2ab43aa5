/*
 * Runs the scan station's main window: a booking-number entry box, scan-action radio buttons,
 * current and destination location lists, booking and location panels, and a comments box.
 * Creation checks the sound files and signs in. Showing loads the locations, identifies the
 * officer, picks a facility, and starts the status bar, offline journal, note timer, spell checker
 * and late-arrival strip. It ends the program when no locations exist, the facility choice is
 * cancelled or a step throws. Enter submits the number through the session, and the panels,
 * comments and actions are drawn again from FBooking and FDisplayed. Editing the comments begins a
 * note, which is saved at the next post, submission or close.
 */
#include "fmMovelogMain.h"

#include "tracking/BookNoEdit.h"
#include "tracking/JailConfig.h"
#include "tracking/LateArrivalStrip.h"
#include "tracking/MovelogPanels.h"
#include "tracking/MovelogSounds.h"
#include "tracking/dlgSelectFacility.h"
#include "tracking/fmRecordChanges.h"

#include "access/UserAccessHelper.h"
#include "alerts/LateArrivalMonitor.h"
#include "config/QxConfigInfo.h"
#include "db/AuditSession.h"
#include "db/EQxDBLockError.h"
#include "db/QxSQLDatabase.h"
#include "offline/OfflineScans.h"
#include "offline/OfflineStatusStrip.h"
#include "offline/fmOfflineReview.h"
#include "platform/BusyCursor.h"
#include "platform/Exception.h"
#include "platform/keys/IKeySynthesiser.h"
#include "platform/spell/SpellChecker.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/ui/IUserPrompts.h"
#include "platform/ui/OuterWindowSize.h"
#include "platform/ui/PhotographView.h"
#include "platform/ui/RecordViewPanel.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// Line break placed between the parts of message texts.
const QLatin1String CrLf("\r\n");
const QString JuvenileInfoRestricted = QStringLiteral("Juvenile Info Restricted");

// Wraps a value in single quotes and doubles any quote inside it, so a'b becomes 'a''b'.
QString quoted(QString value)
{
    return u'\'' + value.replace(u'\'', QStringLiteral("''")) + u'\'';
}

} // namespace

TfrmMovelogMain::TfrmMovelogMain(StationSession &session, StationServices services, QWidget *parent)
    : TVelmoraMainThemeForm(parent)
    , FSession(session)
    , FServices(std::move(services))
{
    setObjectName(QStringLiteral("frmMovelogMain"));
    setWindowTitle(QStringLiteral("Movelog"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The default facility chooser shows TdlgSelectFacility over this window. ChooseFacilityAtShow
    // calls it through this member.
    ChooseFacility = [this](const QList<Facility> &facilities) {
        return TdlgSelectFacility::Choose(facilities, this);
    };
    // An error of the program's own Exception type shows its message. Any other std::exception
    // shows what(), decoded from the local 8-bit encoding.
    ReportError = [this](const std::exception &error) {
        const auto *own = dynamic_cast<const Exception *>(&error);
        FServices.prompts.error(own ? own->message() : QString::fromLocal8Bit(error.what()));
    };

    BuildControls();
    AfterConstruction();
}

TfrmMovelogMain::~TfrmMovelogMain()
{
    // The session's notes are cancelled when the window is destroyed, whether or not closeEvent
    // has already done so.
    FSession.Notes().Cancel();
}

void TfrmMovelogMain::SetHistoryOpener(std::function<void(const QString &)> opener)
{
    FHistoryOpener = std::move(opener);
    // Without the history window there is nothing to open.
    pbShowHistory->setEnabled(bool(FHistoryOpener));
    miHistory->setEnabled(bool(FHistoryOpener));
}

void TfrmMovelogMain::SetRollOpeners(
    std::function<void()> showRoll, std::function<void()> startCount)
{
    FRollOpener = std::move(showRoll);
    FCountOpener = std::move(startCount);
    pbShowRoll->setEnabled(bool(FRollOpener));
    miRoll->setEnabled(bool(FRollOpener));
    miCount->setEnabled(bool(FCountOpener));
}

void TfrmMovelogMain::SetReportsOpener(std::function<void()> opener)
{
    FReportsOpener = std::move(opener);
    // The Reports item is visible only when an opener is set and the user's reports level is "FA".
    miReports->setVisible(FReportsOpener && FSession.User().reportsLevel == QLatin1String("FA"));
}

// Creation -----------------------------------------------------------------

bool TfrmMovelogMain::FormCreate()
{
    OuterWindowSize::SetFixed(this, QSize(1024, 768));

    // Every sound file must be found before the splash is freed. The first missing file stops
    // creation with false, after its error is shown.
    for (const QString &sound : MovelogSounds::All()) {
        if (!CheckRequiredFile(sound))
            return false;
    }
    if (FreeSplash)
        FreeSplash();
    // Creation succeeds exactly when the session's sign-in does.
    return FSession.SignIn();
}

bool TfrmMovelogMain::CheckRequiredFile(const QString &fileName)
{
    // An empty find result means the file is missing. The message lists every candidate path,
    // joined with "or", then says the program is exiting.
    if (!FServices.programFiles.find(fileName).isEmpty())
        return true;
    FServices.prompts.error(QStringLiteral("Required file not found: ")
        + FServices.programFiles.candidates(fileName).join(QStringLiteral(" or ")) + CrLf
        + QStringLiteral("Exiting..."));
    return false;
}

// Showing ------------------------------------------------------------------

void TfrmMovelogMain::EndProgram()
{
    // FEnded marks a close started by the program, so closeEvent skips saving a pending note and
    // asking about it.
    FEnded = true;
    // Closing on a zero-delay timer lets FormShow return before the window closes.
    QTimer::singleShot(0, this, &QWidget::close);
}

void TfrmMovelogMain::FormShow()
{
    // A station that cannot load its choices cannot work: after the error
    // is reported the program ends.
    try {
        const QStringList locations = FSession.Lookups().LoadLocations();
        if (locations.isEmpty()) {
            FServices.prompts.warning(
                QStringLiteral("No Locations are configured in table CfgMove.  Exiting..."));
            EndProgram();
            return;
        }
        // Both lists are filled the same way, start with nothing chosen, and stay disabled until
        // Check Out is chosen.
        for (QComboBox *list : { dcbCurrentLocation, dcbDestinationLocation }) {
            list->clear();
            list->addItems(locations);
            list->setCurrentIndex(-1);
        }
        SetLocationsEnabled(false);
        edBookNo->setFocus();

        // The status bar is filled only after the officer and the agency have been read.
        FSession.IdentifyOfficer();

        if (!ChooseFacilityAtShow()) {
            EndProgram();
            return;
        }
        FSession.ReadAgency();
        FillStatusBar();
        ReadJailIniFile();
        StartOfflineJournal();
        // The timer starts only here. hideEvent stops it when the window goes away for good.
        timerPostComments->start();
        SetUpSpellChecker();
        ShowLateArrivals();
    } catch (const std::exception &error) {
        ReportError(error);
        EndProgram();
    }
}

void TfrmMovelogMain::ShowLateArrivals()
{
    alerts::LateArrivalMonitor *monitor = FSession.LateArrivals();
    // With no monitor there is no strip. A later showing finds the strip already built and changes
    // nothing.
    if (!monitor || pnlLateArrivals)
        return;
    pnlLateArrivals = new LateArrivalStrip(
        *monitor, JuvenileViewLevel() == NoAccessLevel,
        [this](const QString &recordKey, const QString &note) {
            // An acknowledgement that throws is reported through Guarded and does not pass back
            // into the strip.
            Guarded([&] { FSession.AcknowledgeLateArrival(recordKey, note); });
        },
        this);
    // Above the booking: seen while scanning, never in the way of the entry box.
    FBody->insertWidget(1, pnlLateArrivals);
    // The monitor follows the current-location list. It is also given the present text once at the
    // end, because this connection only sees later changes.
    connect(dcbCurrentLocation, &QComboBox::currentTextChanged, monitor,
        &alerts::LateArrivalMonitor::setLocation);
    connect(monitor, &alerts::LateArrivalMonitor::failed, this, [this](const QString &message) {
        FLateArrivalFailure = message;
        sbStatus->showMessage(message, 10000);
    });
    // A failure is not shown beside a station that works again.
    connect(monitor, &alerts::LateArrivalMonitor::recovered, this, [this] {
        // std::exchange clears the stored failure either way. The status bar is cleared only if it
        // still shows that same failure, so a newer message stays.
        if (sbStatus->currentMessage() == std::exchange(FLateArrivalFailure, {}))
            sbStatus->clearMessage();
    });
    monitor->setLocation(dcbCurrentLocation->currentText());
}

void TfrmMovelogMain::StartOfflineJournal()
{
    // settings keeps its default values when the file cannot be read.
    JailConfig::OfflineSettings settings;
    try {
        settings = JailConfig::ReadOfflineSettings(FSession.ConfigFolder());
    } catch (const Exception &) {
        // ReadJailIniFile has said the file cannot be read; the journal
        // stays on, so that nothing is lost.
    }
    try {
        FSession.KeepScansOffline(settings);
    } catch (const EOfflineJournalError &error) {
        FServices.prompts.warning(
            QStringLiteral("Scans cannot be kept while the database cannot be reached: %1")
                .arg(error.message()));
        // Without a journal there is no offline strip and no review.
        return;
    }
    OfflineScans *offline = FSession.Offline();
    if (!offline)
        return;
    // A journal that was set aside is reported here, before the strip is shown.
    if (const std::optional<JournalSetAside> &setAside = offline->setAside())
        FServices.prompts.warning(setAside->message());
    pnlOffline = new OfflineStatusStrip(*offline, this);
    connect(pnlOffline, &OfflineStatusStrip::reviewRequested, this,
        [this] { Guarded([this] { ReviewOfflineScans(); }); });
    // Above everything else: an officer must not miss it.
    static_cast<QBoxLayout *>(layout())->insertWidget(0, pnlOffline);
}

void TfrmMovelogMain::ReviewOfflineScans()
{
    // Offline() is dereferenced without a check. This method is reached only through the strip,
    // which is built only after Offline() returned non-null.
    TfrmOfflineReview review(
        *FSession.Offline(), FServices.prompts, FSession.Sounds(), FSession.User().name, this);
    review.exec();
}

bool TfrmMovelogMain::ChooseFacilityAtShow()
{
    const QList<Facility> facilities = FSession.Lookups().LoadFacilities();
    Facility chosen;
    // With no facilities, chosen stays a blank default; with one, it is taken without asking. With
    // two or more, the dialog repeats until the choice has both a non-blank code and description,
    // or is cancelled.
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
    FSession.SetFacility(chosen);
    // The facility is added to the title in quotes. Code F1 and description Main give "Movelog [
    // 'F1' - 'Main' ] ".
    setWindowTitle(windowTitle() + QStringLiteral(" [ ") + quoted(chosen.id) + QStringLiteral(" - ")
        + quoted(chosen.description) + QStringLiteral(" ] "));
    return true;
}

void TfrmMovelogMain::FillStatusBar()
{
    // Each template's $ is replaced by the value at the same index, so FStatusPanels must hold at
    // least four panels. For example, a name of " abc " gives "User Name: [abc]".
    const QStringList texts { QStringLiteral("User Name: [$]"),
        QStringLiteral("User Access Level: [$]"), QStringLiteral("Agency: [$]"),
        QStringLiteral("Version: [$]") };
    const StationUser &user = FSession.User();
    const QStringList values { user.name.trimmed(), user.accessLevel.trimmed(), user.agency,
        QCoreApplication::applicationVersion() };
    for (int i = 0; i < texts.size(); ++i) {
        QString text = texts[i];
        FStatusPanels[i]->setText(text.replace(u'$', values[i]));
    }
}

void TfrmMovelogMain::ReadJailIniFile()
{
    // A failure to read is reported and leaves the scanner treated as always on, which hides the
    // Scan button.
    bool alwaysOn = true;
    try {
        alwaysOn = JailConfig::ReadScannerAlwaysOn(FSession.ConfigFolder());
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
    SetUpSiteSpellChecker(
        *FSpellChecker, workstationFolder, FSession.ConfigFolder(), FSession.User().name);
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
    if (!FEnded && FSession.Notes().Pending()) {
        Guarded([this] { PostComments(); });
        // A failed save leaves the note pending. Declining the confirmation keeps the window open.
        if (FSession.Notes().Pending()
            && !FServices.prompts.confirmation(
                QStringLiteral("The note could not be saved. Close Movelog and lose it?"))) {
            event->ignore();
            return;
        }
    }
    // From here the close goes ahead: any note left is cancelled and scanning stops.
    FSession.Notes().Cancel();
    timerScan->stop();
    TVelmoraMainThemeForm::closeEvent(event);
}

void TfrmMovelogMain::keyPressEvent(QKeyEvent *event)
{
    // Escape is ignored here, so it never reaches the base class's key handling.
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
            // The key event's timestamp is passed on so that edBookNo's Source can work out the
            // entry's source from it.
            const quint64 stamp = static_cast<QKeyEvent *>(event)->timestamp();
            Guarded([this, stamp] { SubmitFromEntryBox(stamp); });
            return true; // swallowed
        }
    }
    return TVelmoraMainThemeForm::eventFilter(watched, event);
}

void TfrmMovelogMain::SubmitFromEntryBox(quint64 enterTimestamp)
{
    // FLastInmate is set before submitting, so History opens on this number even when the
    // submission throws.
    FLastInmate = edBookNo->text();
    SubmitBookNo(FLastInmate, edBookNo->Source(enterTimestamp));
    // Not reached when the submission fails: the number stays to retry.
    edBookNo->Empty();
}

StationSelection TfrmMovelogMain::Selection() const
{
    StationSelection selection;
    // When neither Check In nor Check Out is checked, the action is Scan Only.
    selection.action = rbCheckIn->isChecked() ? ScanAction::CheckIn
        : rbCheckOut->isChecked()             ? ScanAction::CheckOut
                                              : ScanAction::ScanOnly;
    selection.currentLocation = dcbCurrentLocation->currentText();
    selection.destination = dcbDestinationLocation->currentText();
    return selection;
}

void TfrmMovelogMain::SubmitBookNo(const QString &bookNo, ScanSource source)
{
    BusyCursorScope busy;
    std::optional<QString> noteChainBreak;
    // A pending note is saved first, before the new booking replaces what is displayed.
    if (FSession.Notes().Pending())
        noteChainBreak = FSession.SaveNote(dmmComments->toPlainText()).chainBreak;
    SubmissionResult result;
    try {
        const std::optional<JailBooking> booking = FSession.FindBooking(bookNo);
        // The inmate is on screen while the rules' messages about the inmate are read.
        ShowBooking(booking);
        result = FSession.Submit({ bookNo, Selection(), source }, booking);
    } catch (...) {
        WarnOfChainBreak(noteChainBreak);
        throw;
    }
    ShowLocation(result.displayed);
    if (result.keptOffline)
        MovelogPanels::ShowBookingNotLookedUp(*rvBooking, *imgInmPicture, bookNo);
    // The session hands a break back once: at most one of the two is set.
    WarnOfChainBreak(noteChainBreak ? noteChainBreak : result.chainBreak);
}

void TfrmMovelogMain::WarnOfChainBreak(const std::optional<QString> &finding)
{
    if (finding) {
        FServices.prompts.warning(
            QStringLiteral("The audit trail of the location records is broken (%1). The change "
                           "was recorded and the trail continues from a row that notes the break. "
                           "Please tell your supervisor.")
                .arg(*finding));
    }
}

JuvenileView TfrmMovelogMain::View() const
{
    // The second field is true only when a booking is shown and flagged as juvenile.
    return { FSession.User().juvenileLevel, FBooking && FBooking->Juvenile };
}

void TfrmMovelogMain::ShowBooking(const std::optional<JailBooking> &booking)
{
    FBooking = booking;
    MovelogPanels::ShowBooking(*rvBooking, *imgInmPicture, FBooking, View());
    // A new booking clears the location panel until Submit returns the record to display.
    ShowLocation(std::nullopt);
}

void TfrmMovelogMain::ShowLocation(const std::optional<MovelogRecord> &displayed)
{
    FDisplayed = displayed;
    MovelogPanels::ShowLocation(*rvLocation, FDisplayed, View());
    ShowComments();
    UpdateActions();
}

void TfrmMovelogMain::ShowComments()
{
    // FShowingComments makes CommentsChanged ignore the box while code fills it, so showing a
    // record never begins a note.
    FShowingComments = true;
    const bool masked = View().masked();
    dmmComments->setPlainText(masked ? JuvenileInfoRestricted
            : FDisplayed             ? FDisplayed->Comments
                                     : QString());
    // The box is read-only when no record is displayed or when the view is masked.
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
    // Spell check is switched off when masked and on while a note is pending. Otherwise it keeps
    // its current state.
    if (masked)
        actSpellCheck->setEnabled(false);
    else if (FSession.Notes().Pending())
        actSpellCheck->setEnabled(true);
    actShowHistory->setEnabled(!masked);
    dmmComments->setEnabled(!masked);
    actRecordChanges->setEnabled(FDisplayed.has_value());
}

// Comments -----------------------------------------------------------------

void TfrmMovelogMain::CommentsChanged()
{
    // A change begins a note only for a user edit, only with a record displayed, and only when no
    // note is already pending.
    if (FShowingComments || !FDisplayed || FSession.Notes().Pending())
        return;
    Guarded([this] {
        try {
            FSession.Notes().Begin(*FDisplayed);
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
    if (FSession.Notes().Pending()) {
        try {
            const SavedRecord saved = FSession.SaveNote(dmmComments->toPlainText());
            // The displayed record takes the stored comments, which can differ from the box when
            // other notes were stored in the meantime.
            if (FDisplayed)
                FDisplayed->Comments = saved.record.Comments;
            if (saved.record.Comments != dmmComments->toPlainText())
                ShowComments(); // notes stored meanwhile joined the text
            WarnOfChainBreak(saved.chainBreak);
        } catch (const EDatabaseError &) {
            FServices.prompts.error(
                QStringLiteral("Can not save changes to Location record in Movelog.  The ") + CrLf
                + QStringLiteral("record may be in use by another User.  Please try again in 60 "
                                 "seconds."));
        }
    }
    // The focus goes back to the entry box whether or not anything was saved.
    edBookNo->setFocus();
    UpdateActions();
}

void TfrmMovelogMain::SpellCheck()
{
    // An empty box is refused with a message instead of running the checker.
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
    // Starting presses F2 at once. If the key cannot be synthesised, PressScanKey stops the timer,
    // so the button text changes only while the timer is still running.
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
    // The refusal message appears once per window. Later failures only stop scanning.
    if (!FScanKeyRefusalShown) {
        FScanKeyRefusalShown = true;
        FServices.prompts.warning(FServices.keys.Unavailable());
    }
}

// History, help, errors ------------------------------------------------------

void TfrmMovelogMain::ShowHistory()
{
    edBookNo->setFocus();
    // History opens on the last submitted number, which is empty before any submission.
    if (FHistoryOpener)
        FHistoryOpener(FLastInmate);
}

void TfrmMovelogMain::ShowRecordChanges()
{
    if (!FDisplayed)
        return;
    TfrmRecordChanges window(*FDisplayed,
        AuditRowsOf(FSession.Jail(), QStringLiteral("Movelog"), FDisplayed->UNIQUEKEY), View(),
        FServices.prompts, this);
    window.exec();
}

void TfrmMovelogMain::ShowHelpFile()
{
    const QString folder = FSession.Config().HelpFilePath();
    // Help needs both a configured folder and a ShowHelp handler. The file name is appended
    // directly, so the folder must end in a separator.
    if (!folder.isEmpty() && ShowHelp)
        ShowHelp(folder + QStringLiteral("Wardex_Movelog.chm"));
}

void TfrmMovelogMain::Guarded(const std::function<void()> &handler)
{
    // Slots run their work through this, so any std::exception is reported through ReportError
    // instead of leaving the event loop.
    try {
        handler();
    } catch (const std::exception &error) {
        ReportError(error);
    }
}
