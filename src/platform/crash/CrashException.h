#pragma once

#include "platform/crash/CrashOptions.h"
#include "platform/crash/StackTrace.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <typeinfo>

enum class CrashKind {
    Exception, // escaped an event handler or was handed to the reporter
    FatalSignal, // recorded by the signal handler, reported at the next start
    Freeze, // the event loop stopped answering
    Terminate, // std::terminate
};

// One error on its way through the reporter: what it is, where it came
// from and the options the notification handlers set for it.
struct CrashExceptionInfo {
    CrashKind Kind = CrashKind::Exception;
    // The very class of the exception object; null for signals and freezes.
    const std::type_info *ExceptionClass = nullptr;
    QString ClassName; // readable, demangled
    QString Message;
    QDateTime Time;
    // Where it was raised, innermost first; resolved to frames only when a
    // report is made, because reading debug information takes a while.
    QList<std::uintptr_t> StackAddresses;
    QList<StackFrame> Stack;
    QString CpuRegisters; // of a fatal signal: "rip=0x… rsp=0x… …"
    std::exception_ptr Exception;
    CrashOptions Options;
    // Errors raised by notification handlers while this one was processed.
    QStringList HandlerErrors;

    // Fills Stack from StackAddresses of this process.
    void ResolveStack();
    // The frame the error is put down to: the first one outside the
    // reporter and the language runtime.
    const StackFrame *Place() const;
};

// The message of an error: Exception's text, what() of a standard
// exception, or a note that the class is unknown.
QString ExceptionMessageOf(const std::exception_ptr &error);

// The error being handled inside a catch block, with its class, message and
// the stack of its throw when the throw was seen.
CrashExceptionInfo CurrentExceptionInfo();
