/*
 * Builds the CrashExceptionInfo for the exception currently being handled and finds the frame the
 * error is put down to. CurrentExceptionInfo takes the type, message and stack of the current
 * exception. It prefers the stack ThrowSite recorded for that type and falls back to a fresh
 * capture. Place only has frames to search once ResolveStack has filled Stack.
 */
#include "CrashException.h"

#include "platform/Exception.h"
#include "platform/crash/ThrowSite.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace {

QString demangled(const char *name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    // If demangling fails, the raw mangled name is used instead.
    return QString::fromLatin1(status == 0 && readable ? readable.get() : name);
}

// Frames that raise or end: the error is put down to their caller.
bool isThrowMachinery(const StackFrame &frame)
{
    return frame.Function.startsWith(QLatin1String("__cxa_"))
        || frame.Function.startsWith(QLatin1String("std::terminate"))
        || frame.Function == QLatin1String("abort");
}

// Frames of the reporter itself say nothing about the error.
bool isReporter(const StackFrame &frame)
{
    return frame.Function.startsWith(QLatin1String("ThrowSite::"))
        || frame.Function.startsWith(QLatin1String("StackTrace::"))
        || frame.Function.startsWith(QLatin1String("CurrentExceptionInfo"))
        || frame.Function.startsWith(QLatin1String("CrashReporter::"));
}

} // namespace

QString ExceptionMessageOf(const std::exception_ptr &error)
{
    try {
        // Rethrowing sorts the error by class. Exception is caught before std::exception, which it
        // derives from, so its QString message is kept as it is.
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("an error of unknown class");
    }
}

void CrashExceptionInfo::ResolveStack()
{
    Stack = StackTrace::resolve(StackAddresses);
}

const StackFrame *CrashExceptionInfo::Place() const
{
    // first ends just past the last throw-machinery frame. For example, the innermost-first stack
    // [__cxa_throw, CrashReporter::report, g] gives first = 1, the reporter frame is skipped, and
    // g is returned.
    qsizetype first = 0;
    for (qsizetype i = 0; i < Stack.size(); ++i) {
        if (isThrowMachinery(Stack[i]))
            first = i + 1;
    }
    for (qsizetype i = first; i < Stack.size(); ++i) {
        if (!isReporter(Stack[i]) && !isThrowMachinery(Stack[i]))
            return &Stack[i];
    }
    // If every frame is machinery or reporter, the innermost frame is returned; an empty stack
    // gives null.
    return Stack.isEmpty() ? nullptr : &Stack.front();
}

CrashExceptionInfo CurrentExceptionInfo()
{
    CrashExceptionInfo info;
    info.Kind = CrashKind::Exception;
    info.Time = QDateTime::currentDateTime();
    info.Exception = std::current_exception();
    // A null type leaves the class name and stack empty.
    info.ExceptionClass = abi::__cxa_current_exception_type();
    if (info.ExceptionClass) {
        info.ClassName = demangled(info.ExceptionClass->name());
        info.StackAddresses = ThrowSite::lastThrowStack(*info.ExceptionClass);
        if (info.StackAddresses.isEmpty())
            info.StackAddresses = StackTrace::captureAddresses(1);
    }
    if (info.Exception)
        info.Message = ExceptionMessageOf(info.Exception);
    return info;
}
