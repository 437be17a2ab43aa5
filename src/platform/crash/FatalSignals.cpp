#include "FatalSignals.h"

#include "platform/crash/CrashException.h"
#include "platform/crash/CrashRecord.h"

#include <QByteArray>

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

namespace {

constexpr int kFatalSignals[] = { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL };
constexpr int kMaxFrames = 128;

// std::terminate's account of the error, picked up by the SIGABRT record
// that abort() raises next.
char g_terminateMessage[512];
std::atomic<bool> g_inFatal { false };

// Stack capture of another thread.
int stackCaptureSignal()
{
    return SIGRTMIN + 5;
}
std::atomic<bool> g_captureInstalled { false };
void *g_capturedFrames[kMaxFrames];
std::atomic<int> g_capturedDepth { -1 };

// The stack starts with this handler and the kernel's signal frame; the
// error is at the interrupted instruction.
int faultingFrame(void *const *frames, int depth, const void *context)
{
#if defined(__x86_64__)
    const auto *uc = static_cast<const ucontext_t *>(context);
    const auto rip = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    for (int i = 0; i < depth; ++i) {
        if (reinterpret_cast<std::uintptr_t>(frames[i]) == rip)
            return i;
    }
#else
    (void)frames;
    (void)context;
#endif
    // Unknown: skip only this handler.
    return depth > 0 ? 1 : 0;
}

void onFatalSignal(int signal, siginfo_t *info, void *context)
{
    // A second fault while recording goes straight to the default action.
    if (!g_inFatal.exchange(true)) {
        void *frames[kMaxFrames];
        int depth = backtrace(frames, kMaxFrames);
        const int first = faultingFrame(frames, depth, context);
        const bool terminating = signal == SIGABRT && g_terminateMessage[0];
        CrashRecordWriter::write(
            terminating ? CrashRecord::Kind::Terminate : CrashRecord::Kind::Signal, signal,
            info ? info->si_code : 0, info ? info->si_addr : nullptr,
            terminating ? g_terminateMessage : nullptr, frames + first, depth - first, context);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void onStackCapture(int, siginfo_t *, void *context)
{
    const int depth = backtrace(g_capturedFrames, kMaxFrames);
    const int first = faultingFrame(g_capturedFrames, depth, context);
    std::memmove(
        g_capturedFrames, g_capturedFrames + first, sizeof(void *) * std::size_t(depth - first));
    g_capturedDepth.store(depth - first, std::memory_order_release);
}

void onTerminate()
{
    // Not in a signal handler: allocation is still allowed here.
    QByteArray text = "std::terminate";
    if (const std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            const CrashExceptionInfo info = CurrentExceptionInfo();
            text += " after an uncaught " + info.ClassName.toUtf8() + ": " + info.Message.toUtf8();
        }
    } else {
        text += " called without an active exception";
    }
    std::strncpy(g_terminateMessage, text.constData(), sizeof g_terminateMessage - 1);
    std::abort();
}

} // namespace

namespace FatalSignals {

bool install(const QString &recordFolder)
{
    if (!CrashRecordWriter::setFolder(recordFolder))
        return false;
    // The first backtrace() loads the unwinder, which may allocate; do it
    // now rather than inside a handler.
    void *warmUp[2];
    backtrace(warmUp, 2);

    // A stack overflow leaves no stack for the handler: give it its own.
    static char alternateStack[64 * 1024];
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action { };
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        sigaction(signal, &action, nullptr);

    struct sigaction capture { };
    capture.sa_sigaction = onStackCapture;
    capture.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&capture.sa_mask);
    sigaction(stackCaptureSignal(), &capture, nullptr);
    g_captureInstalled.store(true);

    std::set_terminate(onTerminate);
    return true;
}

int captureThreadStack(unsigned long thread, void **frames, int capacity)
{
    // Without its handler the signal would end the process.
    if (!g_captureInstalled.load())
        return 0;
    g_capturedDepth.store(-1);
    if (pthread_kill(static_cast<pthread_t>(thread), stackCaptureSignal()) != 0)
        return 0;
    for (int waited = 0; waited < 100; ++waited) {
        const int depth = g_capturedDepth.load(std::memory_order_acquire);
        if (depth >= 0) {
            const int n = std::min(depth, capacity);
            std::memcpy(frames, g_capturedFrames, sizeof(void *) * std::size_t(n));
            return n;
        }
        timespec pause { 0, 10'000'000 };
        nanosleep(&pause, nullptr);
    }
    return 0;
}

} // namespace FatalSignals
