#pragma once

#include "fmSplash.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>

// One step of the program's start-up: its caption on the splash and what it
// creates.
struct TStartupStep {
    QString Caption;
    QList<TQxCreationItem> Items;
};

// The program's start: the splash with the hourglass, the steps in order
// (each one a step of the progress bar), the splash gone at the latest when
// the steps are done, then the message loop with the main window shown.
// Whatever escapes goes to the crash reporter's notification.
class TProgramStart {
public:
    using CrashNotification = std::function<void(std::exception_ptr)>;
    // Runs the message loop until the program ends; answers its exit code.
    using MessageLoop = std::function<int()>;

    TProgramStart(QString title, QList<TStartupStep> steps, CrashNotification catchAll,
        MessageLoop messageLoop = {});

    // Exit code of the program: the message loop's, 0 when the program
    // ended during start-up, 1 after an error reached the catch-all. The
    // created windows and data modules are freed before it returns.
    int Run();

private:
    QString FTitle;
    QList<TStartupStep> FSteps;
    CrashNotification FCatchAll;
    MessageLoop FMessageLoop;
};
