// What one scan costs on the embedded backend as Movelog grows: Scan Only,
// a normal check-in and a forced check-in, with the store reading only the
// booking's rows beside the same submission over a whole-table reload.
#include "BenchSite.h"

#include "tracking/MovelogEngine.h"
#include "tracking/MovelogTableStore.h"

#include "platform/clock/Clock.h"
#include "platform/sql/SqlConnection.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

const QString Here = BenchSite::Here;

// Bookings kept ready for one kind of submission, each used once.
constexpr int PoolSize = 150;

BenchSite &siteOf(int rows)
{
    static std::map<int, std::unique_ptr<BenchSite>> sites;
    auto &site = sites[rows];
    if (!site)
        site = std::make_unique<BenchSite>(rows, PoolSize);
    return *site;
}

enum Kind { ScanOnly, NormalCheckIn, ForcedCheckIn };

void submission(benchmark::State &state, Kind kind, MovelogTableStore::ReloadScope scope)
{
    BenchSite &site = siteOf(int(state.range(0)));
    SqlConnection jail;
    jail.SetConnectString(site.connectString());
    jail.Open();
    MovelogTableStore store(jail, scope);
    JailBookQueryLookup bookings(jail);
    AlwaysYes prompts;
    Silent sounds;
    MovelogEngine engine(store, bookings, prompts, sounds);
    engine.setOfficer(QStringLiteral("1"), QStringLiteral("bench"));

    for (auto _ : state) {
        state.PauseTiming();
        QString bookNo = QStringLiteral("SCAN");
        StationSelection selection { ScanAction::ScanOnly, Here, QString() };
        if (kind == NormalCheckIn) {
            bookNo = site.nextArriving();
            selection.action = ScanAction::CheckIn;
        } else if (kind == ForcedCheckIn) {
            bookNo = site.nextForced();
            selection.action = ScanAction::CheckIn;
        }
        state.ResumeTiming();
        const SubmissionResult result = engine.Submit({ bookNo, selection });
        if (!result.displayed || result.displayed->Location != Here)
            state.SkipWithError("the submission did not end at the station's location");
    }
}

void registerAll()
{
    const struct {
        const char *name;
        Kind kind;
    } kinds[] = { { "ScanOnly", ScanOnly }, { "NormalCheckIn", NormalCheckIn },
        { "ForcedCheckIn", ForcedCheckIn } };
    for (const auto &k : kinds) {
        for (const int rows : { 1000, 100000, 1000000 }) {
            benchmark::RegisterBenchmark((std::string(k.name) + "/BookingReload").c_str(),
                submission, k.kind, MovelogTableStore::ReloadScope::Booking)
                ->Arg(rows)
                ->Iterations(20)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
            // Loading a million rows per scan is the point being made; a few
            // runs show it.
            benchmark::RegisterBenchmark((std::string(k.name) + "/WholeTableReload").c_str(),
                submission, k.kind, MovelogTableStore::ReloadScope::WholeTable)
                ->Arg(rows)
                ->Iterations(rows >= 1000000 ? 1 : 5)
                ->Repetitions(rows >= 1000000 ? 1 : 3)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    NameLocalTimeZone(); // as the programs run
    QCoreApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
