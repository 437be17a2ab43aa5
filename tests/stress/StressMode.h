// One way of running the stations against the seeded site (the kill run,
// the failover run, the journal stations), behind what every run shares:
// the plan it was given, the tally of the stations' scans, and the site's
// invariants checked afterwards (SiteInvariants). A mode adds its own
// figures and its own verdict; it never seeds the bookings nor checks the
// invariants itself.
#pragma once

#include "SharedLogCheck.h"

#include <QStringList>

#include <optional>

class QTextStream;
class SqlConnection;
struct Tally;

// What a run was asked for, whatever its mode.
struct RunPlan {
    int stations = 4;
    int seconds = 15;
    int bookings = 10;
    bool keepSeparate = false;
    // Each station starts through the next of these (none: directly).
    QStringList launchers;
};

class StressMode {
public:
    virtual ~StressMode() = default;
    // Readies the seeded site before the first station starts.
    virtual void prepare(SqlConnection &) { }
    // Runs the stations to their end, counting their scans into `tally`.
    virtual void run(Tally &tally) = 0;
    // How long the stations ran.
    double seconds() const { return m_seconds; }
    // The shared log as it was with every station idle; none where the run
    // did not look.
    virtual std::optional<SharedLogCheck> sharedLog() const { return std::nullopt; }
    // What only this mode must find on the site, once the stations ended.
    virtual void check(SqlConnection &, const Tally &) { }
    // Its lines of the summary, after the site's.
    virtual void print(QTextStream &, const Tally &) const { }
    // Its own verdict; the site's invariants are checked besides.
    virtual bool passed(const Tally &tally) const = 0;

protected:
    double m_seconds = 0;
};
