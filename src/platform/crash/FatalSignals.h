#pragma once

#include <QString>

// Catching what ends the process: SIGSEGV, SIGABRT, SIGBUS, SIGFPE and
// SIGILL, and std::terminate. Each leaves a crash record in `recordFolder`
// and then lets the process die as it would have.
namespace FatalSignals {

// Returns false when the folder cannot be made (nothing is installed then).
bool install(const QString &recordFolder);

// The stack of the main thread, taken by interrupting it with a signal;
// for the freeze watchdog. Returns the number of frames stored, 0 when the
// thread did not answer within a second.
int captureThreadStack(unsigned long thread, void **frames, int capacity);

} // namespace FatalSignals
