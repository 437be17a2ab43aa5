#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

// A minimal account of an error the program could not report while it
// happened (a fatal signal, std::terminate, a freeze), written to the
// state folder without allocating and turned into a report at the next
// start.
struct CrashRecord {
    enum class Kind { Signal, Terminate, Freeze };

    Kind kind = Kind::Signal;
    int signal = 0;
    int signalCode = 0;
    std::uintptr_t faultAddress = 0;
    QDateTime time;
    qint64 pid = 0;
    QString message;
    QString registers; // "rip=0x… rsp=0x… …", when known
    QList<std::uintptr_t> stack;
    QByteArray maps; // the process's module map, to resolve the stack

    // Raises Exception when the text is not a record.
    static CrashRecord parse(const QByteArray &text);
};

namespace CrashRecordWriter {

// Where records go; made before any handler can run. Returns false when
// the folder cannot be made.
bool setFolder(const QString &folder);

// Writes a record file and answers whether it was written. Only
// async-signal-safe calls: usable from a signal handler and from a thread
// while the main thread hangs. `context` is a ucontext_t * or null.
bool write(CrashRecord::Kind kind, int signal, int signalCode, const void *faultAddress,
    const char *message, void *const *stack, int depth, const void *context);

} // namespace CrashRecordWriter
