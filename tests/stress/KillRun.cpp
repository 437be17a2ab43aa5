#include "KillRun.h"

#include "StressSite.h"
#include "StressStation.h"
#include "Tally.h"

#include "alerts/SitePolicy.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "tracking/MovelogHistoryQuery.h"
#include "tracking/MovelogTableStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<bool> stopRequested { false };
// Asked to stop moving but stay, connections and history open, while the
// controller looks at the site.
std::atomic<bool> idleRequested { false };

// The site's policy, telling the prompts which warnings are its own.
class TellingPolicy final : public IMovePolicy {
public:
    TellingPolicy(std::unique_ptr<IMovePolicy> policy, YesPrompts &prompts)
        : m_policy(std::move(policy))
        , m_prompts(prompts)
    {
    }
    QList<MoveWarning> warnings(const PlannedMove &move) override
    {
        const QList<MoveWarning> found = m_policy->warnings(move);
        for (const MoveWarning &warning : found)
            m_prompts.policyWarnings << warning.text;
        return found;
    }
    QList<MoveWarning> recheck(const PlannedMove &move) override { return m_policy->recheck(move); }

private:
    std::unique_ptr<IMovePolicy> m_policy;
    YesPrompts &m_prompts;
};

} // namespace

int runKillStation(quint32 seed)
{
    std::signal(SIGTERM, [](int) { stopRequested = true; });
    std::signal(SIGUSR1, [](int) { idleRequested = true; });
    QRandomGenerator random(seed);
    SqlConnection jail;
    jail.SetConnectString(qEnvironmentVariable("STRESS_CONNECT"));
    MovelogTableStore store(jail);
    JailBookQueryLookup bookings(jail);
    StressOfficer officer;
    MovelogEngine engine(store, bookings, officer.prompts, officer.sounds);
    engine.setOfficer(QStringLiteral("S%1").arg(seed % 1000), QStringLiteral("stress"));
    std::unique_ptr<IMovePolicy> policy;
    if (qEnvironmentVariableIntValue("STRESS_KEEP_SEPARATE") == 1) {
        policy = std::make_unique<TellingPolicy>(
            alerts::sitePolicy(jail, SystemClock::instance(), false), officer.prompts);
        engine.setMovePolicy(policy.get());
    }
    const int bookingCount = qEnvironmentVariableIntValue("STRESS_BOOKINGS");
    // Which server the session saving the moves is on, asked once per session.
    QString server = QStringLiteral("-");
    std::optional<quint64> serverSession;
    // The history shown once and left open, on its own connection as the
    // window has it: more rows wait than its first chunk read.
    SqlConnection historyJail;
    historyJail.SetConnectString(qEnvironmentVariable("STRESS_CONNECT"));
    MovelogHistoryQuery history(historyJail);
    try {
        history.Reload();
    } catch (const EDatabaseError &) {
        // Restarted while no server takes connections (the failover run):
        // it scans on without the open history.
    }

    QTextStream out(stdout);
    while (!stopRequested) {
        if (idleRequested) {
            out << "idle" << Qt::endl;
            while (!stopRequested)
                ::pause();
            break;
        }
        officer.scan([&] { return engine.Submit(randomScan(random, bookingCount)); });
        const qint64 savedAt = QDateTime::currentMSecsSinceEpoch();
        if (officer.moved() && jail.Dialect() == SqlDialect::PostgreSql
            && jail.SessionId() != serverSession) {
            try {
                SqlRows rows = jail.runStatement(
                    QStringLiteral("SELECT host(inet_server_addr()) || ':' || inet_server_port()"),
                    {});
                server = rows.next() ? rows.value(0).toString() : QStringLiteral("?");
                serverSession = jail.SessionId();
            } catch (const EDatabaseError &) {
                server = QStringLiteral("?");
            }
        }
        out << officer.outcome(savedAt, server) << Qt::endl;
    }
    return 0;
}

KillRun::KillRun(RunPlan plan, QString cutConnection, const StressSite &site)
    : m_plan(std::move(plan))
    , m_cutConnection(std::move(cutConnection))
    , m_site(site)
    , m_idle(std::size_t(m_plan.stations), false)
{
}

void KillRun::run(Tally &tally)
{
    StationFleet fleet({ m_plan.stations, m_plan.launchers, QStringLiteral("--station"), {}, true },
        [this, &tally](std::size_t i, const QString &line) {
            if (line == QStringLiteral("idle"))
                m_idle[i] = true;
            else
                tally.count(line);
        });
    fleet.startAll();
    QTimer kills;
    kills.setSingleShot(true);
    QObject::connect(&kills, &QTimer::timeout, &fleet, [&fleet, &kills, &tally] {
        if (fleet.killOne())
            ++tally.kills;
        kills.start(300 + int(QRandomGenerator::global()->bounded(1200)));
    });
    kills.start(500);
    QElapsedTimer clock;
    clock.start();
    bool halfwayDone = false;
    while (clock.elapsed() < m_plan.seconds * 1000LL) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!halfwayDone && clock.elapsed() >= m_plan.seconds * 500LL) {
            halfwayDone = true;
            if (!m_cutConnection.isEmpty() && cut())
                ++tally.cuts;
            halfway();
        }
    }
    scansEnded();
    kills.stop();
    fleet.stop();
    // Several stations writing at once keep a checkpoint from finishing now
    // and then, so the log may pass its mark for a while; with them all
    // idle, their histories open, every frame must go back.
    std::fill(m_idle.begin(), m_idle.end(), false);
    fleet.signalAll(SIGUSR1);
    QElapsedTimer waited;
    waited.start();
    while (!allIdle(fleet) && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    m_log = m_site.sharedLog();
    fleet.signalAll(SIGTERM);
    for (std::size_t i = 0; i < fleet.size(); ++i)
        fleet.reap(i, 30000);
    m_seconds = double(clock.elapsed()) / 1000.0;
}

bool KillRun::cut()
{
    QProcess cut;
    cut.setProcessChannelMode(QProcess::ForwardedChannels);
    cut.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), m_cutConnection });
    // The stations' output waits meanwhile; the cut is quick.
    if (cut.waitForFinished(10000) && cut.exitStatus() == QProcess::NormalExit
        && cut.exitCode() == 0)
        return true;
    QTextStream(stderr) << "station_stress: the connection cut failed: " << m_cutConnection << '\n';
    return false;
}

// Every station idle, or gone (a signal can come before a new one listens
// for it).
bool KillRun::allIdle(const StationFleet &fleet) const
{
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        if (!m_idle[i] && !fleet.ended(i))
            return false;
    }
    return true;
}

int KillRun::lostToExplain(const Tally &tally) const
{
    return tally.lostConnections;
}

bool KillRun::passed(const Tally &tally) const
{
    // A cut connection may fail the move it was in, and nothing else.
    return lostToExplain(tally) <= tally.cuts && tally.commits > 0 && tally.kills > 0;
}
