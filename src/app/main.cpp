// Movelog: the scan station of the jail-management suite.
#include "ProgramStart.h"
#include "QxHtmlHelp.h"
#include "fmAbout.h"

#include "access/CrashReportLink.h"
#include "access/StandardLoginDialogs.h"
#include "access/dmAccess.h"
#include "config/dmMastCfg.h"
#include "crashreport/OrvikEurekaProcs7.h"
#include "db/AuditSession.h"
#include "platform/Application.h"
#include "platform/clock/Clock.h"
#include "platform/crash/CrashApplication.h"
#include "platform/files/ProgramFiles.h"
#include "platform/help/HelpProcessViewer.h"
#include "platform/keys/XTestKeySynthesiser.h"
#include "platform/sound/SoundEffectPlayer.h"
#include "platform/ui/MessageBoxPrompts.h"
#include "platform/version/VersionInfo.h"
#include "reports/ReportsWindow.h"
#include "roll/StationRollWindows.h"
#include "tracking/StationSession.h"
#include "tracking/SuiteStationSignIn.h"
#include "tracking/fmMovelogHistory.h"
#include "tracking/fmMovelogMain.h"

namespace {

// Hands the error being caught to the crash reporter's standard notification.
void reportCurrentError()
{
    // HandleCurrentException works on the exception in flight, which is why the start-up error
    // handler below rethrows its exception_ptr before calling this.
    CrashReporter::instance().HandleCurrentException();
}

} // namespace

// Sets up crash reporting, help, login dialogs, sound and key services, then hands the creation
// groups to TProgramStart and returns Run's result. The creation lambdas capture locals by
// reference, which holds because main's locals outlive Run.
int main(int argc, char *argv[])
{
    NameLocalTimeZone();
    CrashApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Movelog"));
    // The version the status bar and the login history show: the program's own.
    QCoreApplication::setApplicationVersion(
        TVersionInfo(QCoreApplication::applicationFilePath()).FileVersion());

    // What the program's units set up before its windows exist.
    MessageBoxPrompts prompts;
    const OrvikEurekaProcs7Unit crashReport(CrashReporter::instance());
    app.InstallCrashReporter(prompts);
    CrashReportLink::SetCaughtErrorNotification(
        [](CrashExceptionInfo &info) { CrashReporter::instance().Report(info); });
    // Help files open in a program of their own beside this one.
    HelpProcessViewer helpViewer(
        prompts, QCoreApplication::applicationDirPath() + QStringLiteral("/movelog-help"));
    const THtmlHelpInstallation help(prompts, helpViewer);
    // This runs before any creation item, so the Access object's creation can already use the
    // login dialogs.
    InstallStandardLoginDialogs();

    // The sounds the station checks for at start-up are the ones it plays.
    const ProgramFiles programFiles = ProgramFiles::installed();
    SoundEffectPlayer sounds(programFiles);
    XTestKeySynthesiser keys;
    // signIn and session are filled by createStation, but owned here so they outlive the windows
    // they are given to.
    std::unique_ptr<SuiteStationSignIn> signIn;
    // The station's data path; it outlives the windows that show it.
    std::unique_ptr<StationSession> session;
    TfrmMovelogMain *frmMovelogMain = nullptr;
    TfrmMovelogHistory *frmMovelogHistory = nullptr;

    // The factories run when their items are created, not here.
    const auto createAccess = [] { return new TdtmAccess(); };
    const auto createMastCfg = [&prompts] {
        TdtmMastCfg::Services services;
        // dtmAccess is read when this factory runs, so the Access item must be created first; the
        // order of the groups below gives that.
        services.user = dtmAccess;
        services.prompts = &prompts;
        services.handleCreateException = [](const std::exception &) { reportCurrentError(); };
        return new TdtmMastCfg(nullptr, std::move(services));
    };
    const auto createStation = [&] {
        signIn = std::make_unique<SuiteStationSignIn>(
            *dtmAccess, QCoreApplication::arguments().mid(1), &GetAgencyInfo);
        session = std::make_unique<StationSession>(
            StationSessionServices { .prompts = prompts, .sounds = sounds, .signIn = *signIn });
        auto *station = new TfrmMovelogMain(
            *session, { .prompts = prompts, .keys = keys, .programFiles = programFiles });
        // Message boxes raised after this have the station as their parent.
        prompts.setParentWindow(station);
        station->FreeSplash = &Application::FreeStartupWindow;
        station->ShowAboutBox = [] { ShowAboutBox(); };
        station->ShowHelp = [](const QString &helpFile) {
            Application::SetHelpFile(helpFile);
            Application::HelpCommand(Application::HELP_CONTENTS, 0);
        };
        station->ReportError = [](const std::exception &) { reportCurrentError(); };
        // The roll windows object is captured by pointer in both openers.
        auto *rollWindows = new StationRollWindows(*session, prompts, dtmMastCfg->dbCFG(), station);
        station->SetRollOpeners([rollWindows] { rollWindows->ShowRoll(); },
            [rollWindows] { rollWindows->StartCount(); });
        // A refusal during creation ends the program before its message loop.
        if (!station->FormCreate())
            Application::Terminate();
        return station;
    };
    const auto createHistory = [&] {
        auto *history = new TfrmMovelogHistory(prompts);
        // frmMovelogMain is set by the store of the item before this one in the same group. While
        // it is still null, the history window is made without openers.
        if (TfrmMovelogMain *station = frmMovelogMain) {
            station->SetHistoryOpener([history, station](const QString &lastInmate) {
                // The view level and officer are read at each opening, so the current sign-in
                // applies.
                history->SetJuvenileViewLevel(station->JuvenileViewLevel());
                history->SetExportActor(
                    ProgramActor(station->OfficerName(), station->OfficerNumber()));
                history->ShowHistory(lastInmate);
            });
            // Made when first asked for; lives beside the station, not in
            // front of it.
            station->SetReportsOpener([station, &session, &prompts] {
                // Reuses the one reports window made earlier as a child of the station. Qt::Window
                // makes that child a separate top-level window.
                auto *reports = station->findChild<reports::ReportsWindow *>();
                if (!reports) {
                    reports = new reports::ReportsWindow(*session, prompts, station);
                    reports->setWindowFlag(Qt::Window);
                }
                reports->show();
                reports->raise();
                reports->activateWindow();
            });
        }
        return history;
    };

    // The groups carry the steps' captions; within each group the items run in the order listed.
    TProgramStart start(QStringLiteral("Movelog"),
        {
            { QStringLiteral("Access"),
                { TQxCreationItem(
                    [](QObject *made) { dtmAccess = static_cast<TdtmAccess *>(made); },
                    createAccess, QStringLiteral("Access"), true) } },
            { QStringLiteral("Master Configuration"),
                { TQxCreationItem(
                    [](QObject *made) { dtmMastCfg = static_cast<TdtmMastCfg *>(made); },
                    createMastCfg, QStringLiteral("Master Configuration"), true) } },
            { QStringLiteral("Main Form"),
                { TQxCreationItem(
                      [&](QObject *made) { frmMovelogMain = static_cast<TfrmMovelogMain *>(made); },
                      createStation, QStringLiteral("Main Form"), true),
                    TQxCreationItem(
                        [&](QObject *made) {
                            frmMovelogHistory = static_cast<TfrmMovelogHistory *>(made);
                        },
                        createHistory, QStringLiteral("Main Form"), true) } },
        },
        [](std::exception_ptr error) {
            try {
                // Rethrowing makes the error current inside catch (...), which reportCurrentError
                // needs.
                std::rethrow_exception(error);
            } catch (...) {
                reportCurrentError();
            }
        });
    return start.Run();
}
