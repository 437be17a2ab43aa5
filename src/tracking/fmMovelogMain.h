#pragma once

#include "tracking/MovelogDisplay.h"
#include "tracking/StationSession.h"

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
class IUserPrompts;
class OfflineStatusStrip;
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
class QVBoxLayout;
class LateArrivalStrip;
class TAddictSpell3;
class TwwRecordViewPanel;

// What the station window is given by the program besides its session.
struct StationServices {
    IUserPrompts &prompts;
    IKeySynthesiser &keys;
    // The workstation's own configuration folder; empty: the user's (WorkstationConfigFolder).
    QString workstationFolder {};
    ProgramFiles programFiles = ProgramFiles::installed(); // where the sound files are
};

// The scan station: an officer types or scans a booking number, the
// station shows the booking, photograph and current location record, and
// checks the inmate in or out. It only shows: the data path (configuration,
// connection, store, lookups, engine, who is signed in) is the session's,
// which the program makes and which outlives the window.
class TfrmMovelogMain : public TVelmoraMainThemeForm {
    Q_OBJECT

public:
    TfrmMovelogMain(StationSession &session, StationServices services, QWidget *parent = nullptr);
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
    // Opens the roll, and starts a count; without them those actions are off.
    void SetRollOpeners(std::function<void()> showRoll, std::function<void()> startCount);
    // View > Reports…: opens the reports; offered only to a user with "FA"
    // for JAIL/TRACKING/REPORTS.
    void SetReportsOpener(std::function<void()> opener);
    // Shows the facility choice; none for Cancel.
    std::function<std::optional<Facility>(const QList<Facility> &)> ChooseFacility;
    // Where an error that no handler catches goes; a plain error box by default.
    std::function<void(const std::exception &)> ReportError;

    QString OfficerName() const { return FSession.User().name; }
    QString OfficerNumber() const { return FSession.User().officerNumber; }
    QString AccessLevel() const { return FSession.User().accessLevel; }
    QString JuvenileViewLevel() const { return FSession.User().juvenileLevel; }
    QString Agency() const { return FSession.User().agency; }
    QString FacilityCode() const { return FSession.CurrentFacility().id; }
    QString LastInmate() const { return FLastInmate; }

    MovelogCommentsEdit &CommentsEdit() { return FSession.Notes(); }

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
    // The controls (fmMovelogMainControls.cpp).
    void BuildControls();
    QWidget *BuildEntryRow();
    QGroupBox *BuildDetails();
    QGroupBox *BuildLocation();
    void BuildMenuAndTools();

    bool CheckRequiredFile(const QString &fileName);
    void EndProgram();
    bool ChooseFacilityAtShow();
    void FillStatusBar();
    void ReadJailIniFile();
    void SetUpSpellChecker();
    // The strip of overdue inmates, when the session follows late arrivals.
    void ShowLateArrivals();
    // Keeps scans while the database cannot be reached (unless the site says
    // not to), with the offline line above the station.
    void StartOfflineJournal();
    void ReviewOfflineScans();

    void SubmitBookNo(const QString &bookNo, ScanSource source);
    // Tells the user that the audit trail was found broken.
    void WarnOfChainBreak(const std::optional<QString> &finding);
    StationSelection Selection() const;
    // The booking as soon as it is found, the location panel empty.
    void ShowBooking(const std::optional<JailBooking> &booking);
    void ShowLocation(const std::optional<MovelogRecord> &displayed);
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

    // The scan button's two captions.
    static inline const QString StartScanning = QStringLiteral("Start Scanning");
    static inline const QString StopScanning = QStringLiteral("Stop Scanning");

    StationSession &FSession;
    StationServices FServices;
    std::function<void(const QString &)> FHistoryOpener;
    std::function<void()> FRollOpener;
    std::function<void()> FCountOpener;
    std::function<void()> FReportsOpener;

    QString FLastInmate;
    std::optional<JailBooking> FBooking; // on display
    std::optional<MovelogRecord> FDisplayed; // on display
    bool FEnded = false;
    bool FShowingComments = false; // the box is being filled, not typed in
    bool FScanKeyRefusalShown = false;
    QString FLateArrivalFailure; // in sbStatus until the monitor reads again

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
    QAction *miRoll = nullptr;
    QAction *miCount = nullptr;
    QAction *pbShowRoll = nullptr;
    QAction *miReports = nullptr;
    QAction *actRecordChanges = nullptr;
    QTimer *timerScan = nullptr;
    QTimer *timerPostComments = nullptr;
    QStatusBar *sbStatus = nullptr;
    QList<QLabel *> FStatusPanels;
    OfflineStatusStrip *pnlOffline = nullptr;
    TAddictSpell3 *FSpellChecker = nullptr;
    QVBoxLayout *FBody = nullptr;
    LateArrivalStrip *pnlLateArrivals = nullptr;
};
