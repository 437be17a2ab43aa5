// The failover run: the kill run against a server with a hot standby,
// whose primary is killed halfway through (--failover, a shell command that
// prints "killed at <ms> <ms>", just before and after the kill) and the
// standby promoted. It proves that every move a station saw saved is on
// the new primary, that scans fail only from the kill until the standby
// takes writes, and measures the time from the kill to the first move
// saved on another server.
#pragma once

#include "KillRun.h"

// The run split at the moment the server was killed.
struct FailoverFigures {
    int commitsBefore = 0;
    int commitsAfter = 0;
    int lostBefore = 0;
    QString oldServer = QStringLiteral("-");
    QString newServer = QStringLiteral("-");
    // From the kill to the first move saved on another server; -1: none.
    qint64 firstCommitAfter = -1;
    // Saves the killed server acknowledged after it was killed: a backend
    // may finish the commit it was in once its postmaster is gone. Synchronous
    // replication has each on the standby too, which the missing-moves check
    // proves; counted to be seen, not a fault.
    int commitsOnOldAfter = 0;
};

class FailoverRun final : public KillRun {
public:
    FailoverRun(RunPlan plan, QString cutConnection, const StressSite &site, QString failover);

    void check(SqlConnection &jail, const Tally &tally) override;
    void print(QTextStream &out, const Tally &tally) const override;
    bool passed(const Tally &tally) const override;

protected:
    void halfway() override;
    void scansEnded() override;
    int lostToExplain(const Tally &tally) const override;

private:
    QString m_failover;
    BackgroundCommand m_command;
    bool m_done = false;
    qint64 m_killedAt = 0; // milliseconds since the epoch
    qint64 m_killStartedAt = 0; // read just before the kill
    FailoverFigures m_figures;
};
