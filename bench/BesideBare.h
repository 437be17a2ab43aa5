#pragma once

#include <functional>

// The program's side and the bare statements' side of a benchmark, each
// timed `turns` times in turns (each side first every other turn) so that
// both meet the same cache and the same load; gives each side's median in
// milliseconds.
struct BesideBare {
    double project = 0;
    double bare = 0;

    double ratio() const { return project / bare; }
};

BesideBare inTurns(
    int turns, const std::function<void()> &project, const std::function<void()> &bare);
