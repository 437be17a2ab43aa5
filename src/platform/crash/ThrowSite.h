#pragma once

#include <QList>

#include <cstdint>
#include <typeinfo>

namespace ThrowSite {

// The stack of the last exception this thread threw, when its class is
// `thrownClass`; empty otherwise. Filled by the reporter's hook on the
// language runtime's throw, so a report shows where an error was raised and
// not only where it was caught.
QList<std::uintptr_t> lastThrowStack(const std::type_info &thrownClass);

} // namespace ThrowSite
