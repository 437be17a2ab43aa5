// What reading a help file's contents costs as the file grows: the sitemap
// parser must stay linear in its input, however the input is shaped. Each
// shape runs at 1 000 to 100 000 entries; the fitted complexity and the
// times side by side show the ratio in one run.
#include "platform/Exception.h"
#include "platform/help/ChmFile.h"

#include <benchmark/benchmark.h>

namespace {

const QByteArray kTopic
    = R"(<li><object type="text/sitemap"><param name="Name" value="Topic"><param name="Local" value="page.html"></object>)";

// Topics side by side in one list, as a large index has them.
void FlatTopics(benchmark::State &state)
{
    const QByteArray sitemap = "<ul>" + kTopic.repeated(state.range(0)) + "</ul>";
    for (auto _ : state)
        benchmark::DoNotOptimize(ChmFile::parseSitemap(sitemap));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(FlatTopics)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// Lists opened and never closed: refused at the depth limit, whatever
// follows.
void NestedLists(benchmark::State &state)
{
    const QByteArray sitemap = ("<ul>" + kTopic).repeated(state.range(0));
    for (auto _ : state) {
        try {
            ChmFile::parseSitemap(sitemap);
        } catch (const Exception &e) {
            benchmark::DoNotOptimize(&e);
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(NestedLists)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// Tags and quotes left open until one ">" at the very end: the shapes that
// make a scan for each tag's end, or a backtracking pattern, quadratic.
void UnendedTags(benchmark::State &state)
{
    const QByteArray sitemap = "<object>"
        + QByteArray(R"(<ul <object <param name="Name" value=")").repeated(state.range(0)) + ">";
    for (auto _ : state)
        benchmark::DoNotOptimize(ChmFile::parseSitemap(sitemap));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(UnendedTags)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
