#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

struct StackFrame {
    std::uintptr_t Address = 0;
    QString Module; // file of the executable or library
    std::uintptr_t ModuleOffset = 0; // address relative to the module's load base
    QString Function; // demangled; empty when unknown
    QString File;
    int Line = 0;

    // "#3 0x... in Function at File:Line (Module+0x...)"
    QString toText(int index) const;
};

namespace StackTrace {

// The return addresses of the calling thread, innermost first, leaving out
// the first `skip` frames.
QList<std::uintptr_t> captureAddresses(int skip = 0);

// Module, function and source line of addresses of this process.
QList<StackFrame> resolve(const QList<std::uintptr_t> &addresses);

// Addresses recorded by another run: each is located through that run's
// module map (lines of /proc/<pid>/maps) and resolved from the module files.
QList<StackFrame> resolveOffline(const QList<std::uintptr_t> &addresses, const QByteArray &maps);

QString toText(const QList<StackFrame> &frames);

} // namespace StackTrace
