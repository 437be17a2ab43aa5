#pragma once

#include "tracking/MovelogCommentsEdit.h"
#include "tracking/MovelogDisplay.h"
#include "tracking/MovelogEngine.h"
#include "tracking/MovelogTableStore.h"
#include "tracking/StationLookups.h"
#include "tracking/StationSignIn.h"

#include "config/QxConfigInfo.h"
#include "db/QxSQLDatabase.h"
#include "platform/clock/Clock.h"
#include "platform/files/ProgramFiles.h"
#include "platform/ui/utThemeSupport.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class BookNoEdit;
class EDatabaseError;
class IKeySynthesiser;
class ISoundPlayer;
class IUserPrompts;
class PhotographView;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class TAddictSpell3;
class TwwRecordViewPanel;

// What the station is given by the program.
struct StationServices {
    IUserPrompts &prompts;
    ISoundPlayer &sounds;
    IKeySynthesiser &keys;
    IStationSignIn &signIn;
    const IClock &clock = SystemClock::instance();
    QString orvikIni {}; // the site INI file; empty: located from the program's place
    // The workstation's own configuration folder; empty: the user's (WorkstationConfigFolder).
    QString workstationFolder {};
    ProgramFiles programFiles = ProgramFiles::installed(); // where the sound files are
};

// The scan station: an officer types or scans a booking number, the
// station shows the booking, photograph and current location record, and
// checks the inmate in or out through the engine. No SQL here: the window
// delegates to the engine, the store and the lookups beside it.
class TfrmMovelogMain : public TVelmoraMainThemeForm {
    Q_OBJECT

public:
    explicit TfrmMovelogMain(StationServices services, QWidget *parent = nullptr);
    ~TfrmMovelogMain() override;

    // The creation steps; false when the program is to end (after the
    // refusal's message, if it has one).
    bool FormCreate();
    // Whether the showing refused and closed the window, ending the program.
    bool Ended() const { return FEnded; }

    // Filled by the program's other windows.
    std::function<void()> FreeSplash;
    std::function<void()> ShowAboutBox;
    std::function<void(const QString &helpFile)> ShowHelp;
    // Opens the history window with a booking number in its box.
    void SetHistoryOpener(std::function<void(const QString &lastInmate)> opener);
    // Shows the facility choice; none for Cancel.
    std::function<std::optional<Facility>(const QList<Facility> &)> ChooseFacility;
    // Where an error that no handler catches goes; a plain error box by default.
    std::function<void(const std::exception &)> ReportError;

    QString OfficerName() const { return FOfficerName; }
    QString OfficerNumber() const { return FOfficerNumber; }
    QString AccessLevel() const { return FAccessLevel; }
    QString JuvenileViewLevel() const { return xsJBViewJuvenileInfoAccessLevel; }
    QString Agency() const { return FAgency; }
    QString FacilityCode() const { return FFacilityCode; }
    QString LastInmate() const { return FLastInmate; }

    TQxConfigInfo &QxConfigInfo() { return *FQxConfigInfo; }
    TQxSQLDatabase &dbJail() { return *FdbJail; }
    MovelogCommentsEdit &CommentsEdit() { return *FCommentsEdit; }

    // The steps behind the controls, for the program's tests. The entry
    // box is submitted with the timestamp of its Enter (0: by the mouse).
    void SubmitFromEntryBox(quint64 enterTimestamp = 0);
    void PostComments();
    void ShowHistory();
    // "Record changes…" of the location panel: the audit rows of the record on display.
    void ShowRecordChanges();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Escape does not close the station.
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    QWidget *BuildEntryRow();
    QGroupBox *BuildDetails();
    QGroupBox *BuildLocation();
    void BuildMenuAndTools();

    bool CheckRequiredFile(const QString &fileName);
    bool SignInAtCreation();
    void EndProgram();
    bool ChooseFacilityAtShow();
    void FillStatusBar();
    void ReadJailIniFile();
    void SetUpSpellChecker();

    void SubmitBookNo(const QString &bookNo, audit::ScanSource source);
    // Tells the user, once a run, that the audit trail was found broken.
    void WarnOfChainBreak();
    StationSelection Selection() const;
    void ShowSubmission(
        const std::optional<JailBooking> &booking, const std::optional<MovelogRecord> &displayed);
    void ShowComments();
    JuvenileView View() const;
    void UpdateActions();

    void SetLocationsEnabled(bool enabled);
    void ScanActionChosen();
    void ToggleScanning();
    void PressScanKey();
    void CommentsChanged();
    // The first keystroke of a note could not take the record's lock.
    void ReportNoteRefusal(const QString &refusal, const EDatabaseError &error);
    void SpellCheck();
    void ShowHelpFile();
    // Runs a handler; an error that escapes it goes to ReportError.
    void Guarded(const std::function<void()> &handler);

    StationServices FServices;
    std::unique_ptr<TQxConfigInfo> FQxConfigInfo;
    std::unique_ptr<TQxSQLDatabase> FdbJail;
    std::unique_ptr<MovelogTableStore> FStore;
    std::unique_ptr<JailBookQueryLookup> FBookings;
    std::unique_ptr<IBookingLookup> FShownBookings;
    std::unique_ptr<StationLookups> FLookups;
    std::unique_ptr<MovelogEngine> FEngine;
    std::unique_ptr<MovelogCommentsEdit> FCommentsEdit;
    std::function<void(const QString &)> FHistoryOpener;

    QString FOfficerName;
    QString FOfficerNumber;
    QString FAccessLevel;
    QString xsJBViewJuvenileInfoAccessLevel;
    QString FAgency;
    QString FFacilityCode;
    QString FLastInmate;
    std::optional<JailBooking> FBooking; // on display
    std::optional<MovelogRecord> FDisplayed; // on display
    bool FEnded = false;
    bool FShowingComments = false; // the box is being filled, not typed in
    bool FScanKeyRefusalShown = false;

    BookNoEdit *edBookNo = nullptr;
    QPushButton *btnSubmit = nullptr;
    QPushButton *btnScan = nullptr;
    QRadioButton *rbScan = nullptr;
    QRadioButton *rbCheckIn = nullptr;
    QRadioButton *rbCheckOut = nullptr;
    QComboBox *dcbCurrentLocation = nullptr;
    QComboBox *dcbDestinationLocation = nullptr;
    TwwRecordViewPanel *rvBooking = nullptr;
    PhotographView *imgInmPicture = nullptr;
    TwwRecordViewPanel *rvLocation = nullptr;
    QPlainTextEdit *dmmComments = nullptr;
    QPushButton *btnSpellCheck = nullptr;
    QPushButton *btnSaveNote = nullptr;
    QAction *actPostcomments = nullptr;
    QAction *actSpellCheck = nullptr;
    QAction *actShowHistory = nullptr;
    QAction *pbShowHistory = nullptr;
    QAction *miHistory = nullptr;
    QAction *actRecordChanges = nullptr;
    QTimer *timerScan = nullptr;
    QTimer *timerPostComments = nullptr;
    QStatusBar *sbStatus = nullptr;
    QList<QLabel *> FStatusPanels;
    TAddictSpell3 *FSpellChecker = nullptr;
};
