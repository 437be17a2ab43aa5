#pragma once

#include <QString>

#include <functional>

// The program-wide application state that windows and data modules below the
// program's entry reach for: ending the program, the help file and its
// handler, the start-up window. QtCore only; the program's entry installs
// the GUI parts.
namespace Application {

// The title the program's windows and messages carry.
QString Title();
void SetTitle(const QString &title);

// Asks the program to end: a running message loop stops, and one that has
// not started yet is never entered.
void Terminate();
bool Terminated();
// Called when a start-up begins.
void ClearTerminated();

// The start-up window (the splash) is freed by whoever runs the sign-in, so
// the login dialog is shown without it. Does nothing without a splash.
void FreeStartupWindow();
void InstallStartupWindowFree(std::function<void()> free);

// The application's help file and the handler of every help request.
// Commands are the WinHelp numbers the suite's windows send.
constexpr quint16 HELP_CONTEXT = 1;
constexpr quint16 HELP_CONTENTS = 3;
// Answers whether it handled the request; sets callHelp when the platform's
// own help system should take it instead.
using HelpHandler = std::function<bool(quint16 command, quintptr data, bool &callHelp)>;

QString HelpFile();
void SetHelpFile(const QString &fileName);
void SetOnHelp(HelpHandler handler);
// Hands a request to the handler; false when there is none or it declined.
bool HelpCommand(quint16 command, quintptr data);

} // namespace Application
