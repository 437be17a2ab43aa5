// What an access-level question costs on the embedded backend with the
// module's permission cache on (the default) and off, and their ratio.
#include "access/dmAccess.h"

#include "SiteAdmin.h"
#include "SiteIni.h"
#include "platform/clock/Clock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// Builds a site in a temporary folder with one user, JDOE, granted one right, and keeps the path
// of its INI file.
struct Site {
    Site()
    {
        SiteAdmin::createSite(dir.path(), false);
        SiteAdmin admin(dir.path(), SystemClock::instance());
        admin.addUser({ QStringLiteral("JDOE"), QStringLiteral("1001"), {}, {}, {}, {},
            QStringLiteral("SECRET123A"), false });
        admin.grant(QStringLiteral("JDOE"), QStringLiteral("JAIL"), QStringLiteral("TRACKING"),
            QStringLiteral("RUN"), QStringLiteral("FA"));
        orvikIni = admin.layout().orvikIni;
    }
    QTemporaryDir dir;
    QString orvikIni;
};

Site &site()
{
    // One Site serves the whole process and is built on the first call, so both benchmarks
    // question the same user and INI.
    static Site s;
    return s;
}

void accessLevel(benchmark::State &state, bool caching)
{
    // The setting is written before this benchmark builds its own TdtmAccess, so the two
    // registrations differ only in PermissionCaching.
    SiteIni::setValue(site().orvikIni, QStringLiteral("UserAccess"),
        QStringLiteral("PermissionCaching"), caching ? QStringLiteral("1") : QStringLiteral("0"));
    TdtmAccess access(nullptr, site().orvikIni);
    for (auto _ : state) {
        const QString level = access.GetAccessLevel(QStringLiteral("JDOE"), QStringLiteral("JAIL"),
            QStringLiteral("TRACKING"), QStringLiteral("RUN"));
        benchmark::DoNotOptimize(level);
    }
}

// Keeps the mean time per question of each run for the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Only runs with iterations are kept, keyed by name. A later run of the same name
            // overwrites an earlier one.
            if (run.iterations > 0)
                perCall[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> perCall;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Both runs report in microseconds, so the two values share a unit and their quotient has
    // none.
    benchmark::RegisterBenchmark("AccessLevel/Uncached", accessLevel, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AccessLevel/Cached", accessLevel, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double uncached = reporter.perCall["AccessLevel/Uncached"];
    const double cached = reporter.perCall["AccessLevel/Cached"];
    // A benchmark filtered out at the command line leaves operator[] inserting 0, and then the
    // ratio is skipped.
    if (uncached > 0 && cached > 0)
        std::printf(
            "A cached access level answers %.0f times faster than one asked of the server.\n",
            uncached / cached);
    benchmark::Shutdown();
    return 0;
}
