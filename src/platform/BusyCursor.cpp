/*
 * Keeps the installed show and restore actions in two function-local statics. Each scope calls
 * show when it is built and restore when it is destroyed, so restore also runs during stack
 * unwinding.
 */
#include "BusyCursor.h"

namespace {

std::function<void()> &showAction()
{
    static std::function<void()> action;
    return action;
}

std::function<void()> &restoreAction()
{
    static std::function<void()> action;
    return action;
}

} // namespace

BusyCursorScope::BusyCursorScope()
{
    if (showAction())
        showAction()();
}

BusyCursorScope::~BusyCursorScope()
{
    if (restoreAction())
        restoreAction()();
}

void BusyCursorScope::install(std::function<void()> show, std::function<void()> restore)
{
    showAction() = std::move(show);
    restoreAction() = std::move(restore);
}
