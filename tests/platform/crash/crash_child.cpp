// A program that dies on purpose after installing the reporter's fatal
// handlers. usage: crash_child STATE_FOLDER null|terminate
#include "platform/Exception.h"
#include "platform/crash/CrashReporter.h"

#include <cstring>

// The sanitizer build must let the store fault too instead of reporting it.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void crashByNullPointer()
{
    // Both volatile: the optimiser may neither know the pointer is null nor
    // drop the store as unused.
    volatile int *volatile target = nullptr;
    *target = 42;
}

[[gnu::noinline]] void throwUncaught()
{
    throw Exception(QStringLiteral("uncaught in the child"));
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    CrashReporter reporter(QString::fromLocal8Bit(argv[1]));
    if (!reporter.InstallFatalHandlers())
        return 3;
    if (std::strcmp(argv[2], "null") == 0)
        crashByNullPointer();
    else
        throwUncaught();
    return 0;
}
