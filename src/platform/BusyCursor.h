#pragma once

#include <functional>

// Shows the hourglass while a scope runs and restores the cursor it found,
// also when the scope ends by an error. The GUI installs the two actions at
// start-up; without them (tools, tests) the scope does nothing.
class BusyCursorScope {
public:
    BusyCursorScope();
    ~BusyCursorScope();
    BusyCursorScope(const BusyCursorScope &) = delete;
    BusyCursorScope &operator=(const BusyCursorScope &) = delete;

    static void install(std::function<void()> show, std::function<void()> restore);
};
