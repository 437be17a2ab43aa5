/*
 * Keeps the program-wide values in one function-local static State, which every accessor reads or
 * writes. Terminate both records the request and asks the Qt event loop to exit, while
 * ClearTerminated resets only the flag. HelpCommand is the only place that calls the installed
 * help handler.
 */
#include "Application.h"

#include <QCoreApplication>

namespace Application {

namespace {

    struct State {
        QString title;
        bool terminated = false;
        std::function<void()> freeStartupWindow;
        QString helpFile;
        HelpHandler onHelp;
    };

    State &state()
    {
        // A function-local static is built on its first call, so the accessors work regardless of
        // static initialization order.
        static State s;
        return s;
    }

} // namespace

QString Title()
{
    return state().title;
}

void SetTitle(const QString &title)
{
    state().title = title;
}

void Terminate()
{
    state().terminated = true;
    QCoreApplication::exit(0);
}

bool Terminated()
{
    return state().terminated;
}

void ClearTerminated()
{
    state().terminated = false;
}

void FreeStartupWindow()
{
    if (state().freeStartupWindow)
        state().freeStartupWindow();
}

void InstallStartupWindowFree(std::function<void()> free)
{
    state().freeStartupWindow = std::move(free);
}

QString HelpFile()
{
    return state().helpFile;
}

void SetHelpFile(const QString &fileName)
{
    state().helpFile = fileName;
}

void SetOnHelp(HelpHandler handler)
{
    state().onHelp = std::move(handler);
}

bool HelpCommand(quint16 command, quintptr data)
{
    if (!state().onHelp)
        return false;
    // If a handler returns true but sets callHelp, the request counts as not handled, and the
    // answer is false.
    bool callHelp = false;
    // A request the handler passes on has no platform help system to go to.
    return state().onHelp(command, data, callHelp) && !callHelp;
}

} // namespace Application
