// The kill run: station processes check bookings in and out at random
// while the controller SIGKILLs one every so often and starts it again,
// and (--cut-connection) cuts one station's connection halfway through.
// It proves that no kill, at any point of a write, leaves a booking with
// other than one active record, a saved move missing, a record lock held
// or the audit trail broken; that a cut fails at most the move it was in;
// and, on the embedded site, that the shared log is written back once the
// stations idle with their histories open.
#pragma once

#include "StationFleet.h"
#include "StressMode.h"

// A kill station: runs as station_stress --station <seed>, reading the
// connection string from STRESS_CONNECT; prints one outcome line per scan
// (StressOfficer::outcome, the server that took a move as address:port on
// PostgreSQL, "-" elsewhere) until SIGTERM, and "idle" once it stopped
// moving on SIGUSR1.
int runKillStation(quint32 seed);

class StressSite;

class KillRun : public StressMode {
public:
    // `cutConnection`: a shell command run once halfway through (none: no cut).
    KillRun(RunPlan plan, QString cutConnection, const StressSite &site);

    void run(Tally &tally) override;
    std::optional<SharedLogCheck> sharedLog() const override { return m_log; }
    bool passed(const Tally &tally) const override;

protected:
    // Halfway through, after the cut, while the stations carry on.
    virtual void halfway() { }
    // When the run's time is up, before the stations are told to idle.
    virtual void scansEnded() { }
    // The connections lost that a cut must explain.
    virtual int lostToExplain(const Tally &tally) const;

private:
    bool cut();
    bool allIdle(const StationFleet &fleet) const;

    RunPlan m_plan;
    QString m_cutConnection;
    const StressSite &m_site;
    std::vector<bool> m_idle;
    std::optional<SharedLogCheck> m_log;
};
