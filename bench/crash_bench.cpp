// What the crash reporter costs the program: every throw passes its
// __cxa_throw hook, which records the stack. Compared in one run with the
// same exception raised again by std::rethrow_exception, which unwinds
// without the hook, and with resolving a stack for a report.
#include "platform/Exception.h"
#include "platform/crash/StackTrace.h"

#include <benchmark/benchmark.h>

namespace {

[[gnu::noinline]] void raise()
{
    throw Exception(QStringLiteral("bench"));
}

void ThrowThroughTheHook(benchmark::State &state)
{
    for (auto _ : state) {
        try {
            raise();
        } catch (const Exception &e) {
            benchmark::DoNotOptimize(&e);
        }
    }
}
BENCHMARK(ThrowThroughTheHook);

void RethrowWithoutTheHook(benchmark::State &state)
{
    std::exception_ptr error;
    try {
        raise();
    } catch (...) {
        error = std::current_exception();
    }
    for (auto _ : state) {
        try {
            std::rethrow_exception(error);
        } catch (const Exception &e) {
            benchmark::DoNotOptimize(&e);
        }
    }
}
BENCHMARK(RethrowWithoutTheHook);

void ResolveAStackForAReport(benchmark::State &state)
{
    const QList<std::uintptr_t> stack = StackTrace::captureAddresses();
    for (auto _ : state)
        benchmark::DoNotOptimize(StackTrace::resolve(stack));
}
BENCHMARK(ResolveAStackForAReport)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
