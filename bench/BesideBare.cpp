/*
 * Times two callables alternately and reports each side's median in milliseconds. inTurns calls
 * both sides once per turn and swaps which one runs first on odd turns. Every call is timed with
 * the steady clock, and the median of each side's list is taken at the end.
 */
#include "BesideBare.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

double milliseconds(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double median(std::vector<double> values)
{
    // The element at size / 2 after sorting is returned. For four values that is the third
    // smallest. With turns ≤ 0 the list is empty and at() throws std::out_of_range.
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

BesideBare inTurns(
    int turns, const std::function<void()> &project, const std::function<void()> &bare)
{
    std::vector<double> projectTimes;
    std::vector<double> bareTimes;
    for (int turn = 0; turn < turns; ++turn) {
        if (turn % 2 == 0) {
            projectTimes.push_back(milliseconds(project));
            bareTimes.push_back(milliseconds(bare));
        } else {
            bareTimes.push_back(milliseconds(bare));
            projectTimes.push_back(milliseconds(project));
        }
    }
    return { median(projectTimes), median(bareTimes) };
}
