/*
 * Ties the offline journal to the station. It decides whether a scan goes to the journal, keeps
 * track of whether the station is offline and since when, and drives the replays. While there is
 * something to replay or the database is unreachable, a timer calls probeNow every
 * ProbeIntervalMs. A successful probe leads to replayNow, which runs JournalReplay and then
 * settle: settle either marks the station offline again after an interruption, or marks it online
 * and stops the timer once nothing waits. Changes that the status line shows emit changed().
 */
#include "OfflineScans.h"

#include "tracking/IMovelogStore.h"

#include "platform/clock/Clock.h"
#include "platform/locale/DateTimeText.h"
#include "platform/sql/EDatabaseError.h"

OfflineScans::OfflineScans(std::unique_ptr<OfflineJournal> journal, IScanReplayer &engine,
    IReplayLedger &ledger, std::unique_ptr<IDatabaseProbe> probe, const IClock &clock,
    int maxAgeHours, QObject *parent)
    : QObject(parent)
    , m_journal(std::move(journal))
    , m_replay(*m_journal, engine, ledger, clock, maxAgeHours)
    , m_probe(std::move(probe))
    , m_clock(clock)
{
    m_probeTimer.setInterval(ProbeIntervalMs);
    connect(&m_probeTimer, &QTimer::timeout, this, &OfflineScans::probeNow);
    // Waiting scans from an earlier run make the station start offline, dated from the oldest open
    // scan. The first probe runs from the event loop, after the constructor has returned.
    if (waiting() > 0) {
        m_offline = true;
        m_since = m_journal->oldestOpen();
        m_reason = QStringLiteral("Scans kept earlier wait to be replayed.");
        m_probeTimer.start();
        QTimer::singleShot(0, this, &OfflineScans::probeNow);
    }
}

OfflineScans::~OfflineScans()
{
    // A probe under way is waited for, and its answer dropped.
    m_probe.reset();
}

bool OfflineScans::keeps(const QString &bookNo) const
{
    if (m_offline)
        return true;
    // Both numbers go through ComparableBookNo, so spellings that it treats as the same booking
    // match. Only Waiting scans hold a booking back here.
    const QString booking = ComparableBookNo(bookNo);
    for (const JournalEntry &e : m_journal->entries(JournalEntry::State::Waiting)) {
        if (ComparableBookNo(e.bookNo) == booking)
            return true;
    }
    return false;
}

JournalEntry OfflineScans::keep(JournalEntry scan)
{
    const JournalEntry kept = m_journal->append(std::move(scan));
    if (!m_probeTimer.isActive())
        m_probeTimer.start();
    Q_EMIT changed();
    return kept;
}

void OfflineScans::unreachable(const QString &reason)
{
    // The start time is taken only on the first report; the reason is updated on every report.
    if (!m_offline) {
        m_offline = true;
        m_since = m_clock.now();
    }
    m_reason = reason;
    if (!m_probeTimer.isActive())
        m_probeTimer.start();
    Q_EMIT changed();
}

std::optional<QDateTime> OfflineScans::offlineSince() const
{
    return m_offline ? m_since : std::nullopt;
}

QString OfflineScans::statusText() const
{
    // Offline with 3 waiting and 1 for review gives "Offline since <short time> — 3 scans waiting,
    // 1 for review". Online with none waiting and 2 for review gives "2 scans waiting for review".
    const int kept = waiting();
    const int review = forReview();
    const auto scans = [](int n) {
        return n == 0 ? QStringLiteral("no scans")
            : n == 1  ? QStringLiteral("1 scan")
                      : QStringLiteral("%1 scans").arg(n);
    };
    QString counts = scans(kept) + QStringLiteral(" waiting");
    if (review > 0)
        counts += QStringLiteral(", %1 for review").arg(review);
    if (m_offline) {
        return QStringLiteral("Offline since %1 \u2014 %2")
            .arg(m_since ? DateTimeText::shortTime(m_since->time()) : QStringLiteral("?"), counts);
    }
    if (kept == 0 && review == 0)
        return {};
    if (kept == 0)
        return scans(review) + QStringLiteral(" waiting for review");
    return QStringLiteral("Online \u2014 ") + counts;
}

void OfflineScans::probeNow()
{
    // Timer ticks that come while a probe is still running are dropped, so probes do not pile up.
    if (m_probe->probing())
        return;
    m_probe->probe([this](const std::optional<QString> &failure) { answered(failure); });
}

void OfflineScans::answered(const std::optional<QString> &failure)
{
    // A failed probe leaves the station offline and only updates the reason.
    if (failure) {
        m_reason = *failure;
        Q_EMIT changed();
        return;
    }
    replayNow();
}

std::optional<ReplayRound> OfflineScans::replayNow()
{
    // While the station is busy, nothing is replayed and nothing is emitted; the next timer tick
    // tries again if the timer is running.
    if (m_replayAllowed && !m_replayAllowed())
        return std::nullopt;
    ReplayRound round;
    try {
        round = m_replay.replayWaiting();
    } catch (const EDatabaseError &e) {
        // The journal itself failed: the scans stay where they are.
        round.interruption = e.message();
    }
    settle(round);
    Q_EMIT replayed(round);
    return round;
}

void OfflineScans::settle(const ReplayRound &round)
{
    if (round.interruption) {
        unreachable(*round.interruption);
        return;
    }
    // A pass without interruption counts as being back online.
    m_offline = false;
    m_since.reset();
    m_reason.clear();
    // Scans left waiting behind a record lock are tried again; those behind
    // a review wait for the officer.
    if (waiting() == 0)
        m_probeTimer.stop();
    Q_EMIT changed();
}

QList<JournalEntry> OfflineScans::reviewList() const
{
    return m_journal->entries(JournalEntry::State::Review);
}

bool OfflineScans::resolve(
    const QString &id, IUserPrompts &prompts, ISoundPlayer &sounds, const QString &reviewer)
{
    bool applied = false;
    try {
        // If the database cannot be reached, the station goes offline before the error is rethrown
        // to the caller.
        applied = m_replay.resolve(id, prompts, sounds, reviewer);
    } catch (const EDatabaseUnreachable &e) {
        unreachable(e.message());
        throw;
    }
    // Replaying right away lets the scans held behind this one follow.
    replayNow();
    return applied;
}

void OfflineScans::discard(const QString &id, const QString &reason, const QString &by)
{
    m_replay.discard(id, reason, by);
    replayNow();
}
