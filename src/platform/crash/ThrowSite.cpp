#include "ThrowSite.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

namespace {

constexpr int kMaxFrames = 64;

struct LastThrow {
    const std::type_info *thrownClass = nullptr;
    void *frames[kMaxFrames];
    int count = 0;
};

thread_local LastThrow t_lastThrow;

using ThrowFunction = void (*)(void *, std::type_info *, void (*)(void *));

ThrowFunction realThrow()
{
    static const auto function = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return function;
}

} // namespace

// Every throw of this program passes here first; the language runtime's own
// __cxa_throw does the rest.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void *thrown, std::type_info *thrownClass, void (*destructor)(void *))
{
    LastThrow &last = t_lastThrow;
    last.thrownClass = thrownClass;
    last.count = backtrace(last.frames, kMaxFrames);
    realThrow()(thrown, thrownClass, destructor);
    __builtin_unreachable();
}
} // namespace __cxxabiv1

namespace ThrowSite {

QList<std::uintptr_t> lastThrowStack(const std::type_info &thrownClass)
{
    const LastThrow &last = t_lastThrow;
    QList<std::uintptr_t> stack;
    if (!last.thrownClass || *last.thrownClass != thrownClass)
        return stack;
    // Frame 0 is the hook itself.
    for (int i = 1; i < last.count; ++i)
        stack.append(reinterpret_cast<std::uintptr_t>(last.frames[i]));
    return stack;
}

} // namespace ThrowSite
