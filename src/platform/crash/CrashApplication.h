#pragma once

#include "platform/crash/CrashReporter.h"
#include "platform/crash/ICrashUi.h"

#include <QApplication>

#include <memory>

class FreezeWatchdog;
class IUserPrompts;

// The reporter's GUI side: TEurekaLogDialog, the active window and control,
// screenshots. Calls from another thread are carried to the GUI thread.
class QtCrashUi : public ICrashUi {
public:
    Result showDialog(const DialogRequest &request) override;
    ActiveControls activeControls() override;
    QByteArray screenshotPng(bool activeWindowOnly) override;
};

// The application object of a program with crash reporting: an exception
// that escapes an event handler goes to the reporter instead of ending
// the program.
class CrashApplication : public QApplication {
    Q_OBJECT

public:
    CrashApplication(int &argc, char **argv, CrashReporter &reporter = CrashReporter::instance());
    ~CrashApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // One call after the program's reporter configuration is registered:
    // the dialog, plain messages through `prompts`, the fatal-signal and
    // terminate handlers, the freeze watchdog when the configuration asks
    // for it, and, once the event loop runs, the reports kept from earlier
    // runs. `prompts` must outlive the application object.
    void InstallCrashReporter(IUserPrompts &prompts);

    CrashReporter &reporter() const { return m_reporter; }

private:
    CrashReporter &m_reporter;
    QtCrashUi m_ui;
    std::unique_ptr<FreezeWatchdog> m_watchdog;
};
