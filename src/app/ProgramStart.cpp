#include "ProgramStart.h"

#include "ApplicationForms.h"

#include "platform/Application.h"
#include "platform/BusyCursor.h"
#include "platform/ui/GuiBusyCursor.h"

#include <QApplication>
#include <QWidget>

namespace {

void freeSplash()
{
    delete frmSplash.data();
}

// Frees the splash when the steps are done or one of them fails.
struct SplashScope {
    SplashScope()
    {
        frmSplash = new TfrmSplash();
        Application::InstallStartupWindowFree(&freeSplash);
    }
    ~SplashScope()
    {
        freeSplash();
        Application::InstallStartupWindowFree({});
    }
    SplashScope(const SplashScope &) = delete;
    SplashScope &operator=(const SplashScope &) = delete;
};

// Frees the windows and data modules when the program ends, however it ends;
// after the crash reporter has seen them.
struct FormsScope {
    ~FormsScope() { TApplicationForms::instance().FreeAll(); }
};

} // namespace

TProgramStart::TProgramStart(
    QString title, QList<TStartupStep> steps, CrashNotification catchAll, MessageLoop messageLoop)
    : FTitle(std::move(title))
    , FSteps(std::move(steps))
    , FCatchAll(std::move(catchAll))
    , FMessageLoop(messageLoop ? std::move(messageLoop) : MessageLoop(&QApplication::exec))
{
}

int TProgramStart::Run()
{
    const FormsScope forms;
    try {
        Application::ClearTerminated();
        // The title is not made the display name: Qt would append a display
        // name to every window's caption.
        Application::SetTitle(FTitle);
        InstallGuiBusyCursor();
        {
            const SplashScope splash;
            frmSplash->ShowWithProgress();
            const BusyCursorScope busy;
            const int maxSteps = int(FSteps.size()) + 1;
            for (const TStartupStep &step : std::as_const(FSteps)) {
                if (frmSplash)
                    frmSplash->PrimaryStepIt(maxSteps, step.Caption);
                for (const TQxCreationItem &item : step.Items)
                    item.Create();
            }
        }
        QWidget *mainForm = TApplicationForms::instance().MainForm();
        if (Application::Terminated() || !mainForm)
            return 0;
        mainForm->show();
        return FMessageLoop();
    } catch (...) {
        FCatchAll(std::current_exception());
        return 1;
    }
}
