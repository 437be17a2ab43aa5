// The journal run (the outage run): stations scan on a schedule through a
// real station session that keeps scans in an offline journal of its own
// while the database cannot be reached, and are not killed; --outage takes
// the first station's link down and back meanwhile, and each station then
// waits for its journal to drain. It proves that every kept scan was
// applied exactly once (OfflineReplays), or is listed for review, or waits
// behind one that is, and that nothing was written for a scan no journal
// holds; it measures how long the cut-off station's journal took to drain
// once its link came back.
#pragma once

#include "StationFleet.h"
#include "StressMode.h"

#include <QHash>

// A journal station: runs as station_stress --journal-station <seed>
// <folder> <index> <stations>, its journal in `folder` (see JournalRun.cpp).
int runJournalStation(quint32 seed, const QString &folder, int index, int stations);

// What became of one journal station's scans.
struct JournalTally {
    int scans = 0;
    int kept = 0;
    QHash<QString, QString> applied; // journal id -> the record written
    QStringList review; // journal ids
    QStringList waiting; // journal ids
    QStringList discarded; // journal ids
    qint64 longestMs = 0;
    qint64 drainedAt = 0; // milliseconds since the epoch; 0: not drained
    int heldBehindReview = 0; // of the waiting scans, once drained
    int undrained = 0;

    // False for the lines Tally counts (a scan that went to the database).
    bool count(const QString &line);
    int journaled() const;
};

class JournalRun final : public StressMode {
public:
    struct Plan {
        // Each station's journal is in a folder of its own in this one.
        QString folder;
        // The site file the stations' sessions read.
        QString siteIni;
        // Each station scans `scans` times over the run's seconds after
        // `leadMs`, then drains its journal within `drainMs`.
        int scans = 0;
        int leadMs = 3000;
        int drainMs = 90000;
        // Run through the shell half a second before the first scan, while
        // the stations carry on; it prints "down at <ms>" and "up at <ms>"
        // (since the epoch) as it takes the first station's link down and back.
        QString outage;
    };

    JournalRun(RunPlan plan, Plan journal);

    // A few scans may leave a booking unmoved: each has its one active
    // record from the start.
    void prepare(SqlConnection &jail) override;
    void run(Tally &tally) override;
    void check(SqlConnection &jail, const Tally &tally) override;
    void print(QTextStream &out, const Tally &tally) const override;
    bool passed(const Tally &tally) const override;

private:
    bool outageDone() const { return m_outageDone && m_downAt > 0 && m_upAt > 0; }

    RunPlan m_plan;
    Plan m_journal;
    BackgroundCommand m_outage;
    bool m_outageDone = false;
    // When the outage took the first station's link down and brought it
    // back (milliseconds since the epoch).
    qint64 m_downAt = 0;
    qint64 m_upAt = 0;
    std::vector<JournalTally> m_journals; // one per station
    QStringList m_findings; // kept scans not accounted for
};
