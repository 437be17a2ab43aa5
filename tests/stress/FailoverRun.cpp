/*
 * Measures a failover on top of KillRun. halfway() starts the failover command and takes the
 * current time as the kill time; the command's "killed at" line, caught by the callback, then
 * replaces it with the reported times. check() turns the tally of saved moves and lost connections
 * into figures around the kill, which print(), lostToExplain() and passed() read.
 */
#include "FailoverRun.h"

#include "Tally.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

namespace {

FailoverFigures failoverFigures(const Tally &t, qint64 killStartedAt, qint64 killedAt)
{
    FailoverFigures f;
    QList<SavedMove> saved = t.saved;
    std::sort(saved.begin(), saved.end(),
        [](const SavedMove &a, const SavedMove &b) { return a.at < b.at; });
    // Example: killedAt 1000, moves at 900 on A, 1200 on A, 1500 on B give commitsBefore 1,
    // oldServer A, commitsAfter 2, commitsOnOldAfter 1, firstCommitAfter 500, newServer B.
    for (const SavedMove &move : std::as_const(saved)) {
        // With killedAt 0 every move counts as before the kill, and the last one sets oldServer.
        if (killedAt == 0 || move.at < killedAt) {
            ++f.commitsBefore;
            f.oldServer = move.server;
            continue;
        }
        ++f.commitsAfter;
        if (move.server == f.oldServer) {
            ++f.commitsOnOldAfter;
        } else if (f.firstCommitAfter < 0) {
            f.firstCommitAfter = move.at - killedAt;
            f.newServer = move.server;
        }
    }
    for (const qint64 at : t.lostAt) {
        // A loss counts as before only if it precedes the start of the kill, not its end.
        if (killedAt == 0 || at < killStartedAt)
            ++f.lostBefore;
    }
    return f;
}

} // namespace

FailoverRun::FailoverRun(
    RunPlan plan, QString cutConnection, const StressSite &site, QString failover)
    : KillRun(std::move(plan), std::move(cutConnection), site)
    , m_failover(std::move(failover))
    , m_command([this](const QString &line) {
        static const QRegularExpression killed(QStringLiteral("^killed at (\\d+)(?: (\\d+))?$"));
        const QRegularExpressionMatch match = killed.match(line);
        if (!match.hasMatch())
            return false;
        m_killStartedAt = match.captured(1).toLongLong();
        // If the line gives only one number, the empty capture converts to 0, so killedAt becomes
        // 0 and every move counts as before the kill.
        m_killedAt = match.captured(2).toLongLong();
        return true;
    })
{
}

void FailoverRun::halfway()
{
    m_killedAt = QDateTime::currentMSecsSinceEpoch(); // until it says when
    m_command.start(m_failover);
}

void FailoverRun::scansEnded()
{
    m_done = m_command.finish();
}

void FailoverRun::check(SqlConnection &, const Tally &tally)
{
    m_figures = failoverFigures(tally, m_killStartedAt, m_killedAt);
}

void FailoverRun::print(QTextStream &out, const Tally &tally) const
{
    // Scans failed meanwhile are all lost connections minus those lost before the kill started.
    out << "failover: " << (m_done ? "done" : "FAILED") << ", commits before "
        << m_figures.commitsBefore << " (on " << m_figures.oldServer << "), after "
        << m_figures.commitsAfter << " (on " << m_figures.newServer << "), first commit "
        << (m_figures.firstCommitAfter < 0
                   ? QStringLiteral("never")
                   : QStringLiteral("%1 ms").arg(m_figures.firstCommitAfter))
        << " after the primary was killed; scans failed meanwhile "
        << tally.lostConnections - m_figures.lostBefore << ", commits on the killed primary "
        << m_figures.commitsOnOldAfter << '\n';
}

int FailoverRun::lostToExplain(const Tally &) const
{
    // Only losses before the kill started are left to explain; later ones are allowed by passed().
    return m_figures.lostBefore;
}

bool FailoverRun::passed(const Tally &tally) const
{
    // After the kill every scan may fail until the standby takes writes.
    return KillRun::passed(tally) && m_done && m_figures.firstCommitAfter >= 0;
}
