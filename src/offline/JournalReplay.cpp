/*
 * Replays scans kept in the offline journal through the station's engine, one waiting scan after
 * another, and files each one as applied, waiting or under review. Each submission runs with a
 * clock fixed at the scan's time, with prompts that are kept rather than shown, and with the
 * ledger told whose writes follow. The ledger's record of a written scan is checked before and
 * after each submission, so a scan found written is never submitted. Bookings with a scan under
 * review hold back their later scans, both during a pass and when an officer opens scans one at a
 * time.
 */
#include "JournalReplay.h"

#include "platform/clock/Clock.h"
#include "platform/sound/ISoundPlayer.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/ui/IUserPrompts.h"

#include <QStringList>

#include <algorithm>

namespace {

// The engine writes the scan's own time.
class ScanClock final : public IClock {
public:
    // Gives the engine a fixed now: the scan's own time.
    explicit ScanClock(QDateTime at)
        : m_at(std::move(at))
    {
    }
    QDateTime now() const override { return m_at; }

private:
    QDateTime m_at;
};

// What the engine would have shown, kept instead of shown, and passed on to
// `next` when there is one. Without one a confirmation is answered No:
// nothing is forced without a person.
class KeptPrompts final : public IUserPrompts {
public:
    // Without a next, messages are only kept and every confirmation is answered false.
    explicit KeptPrompts(IUserPrompts *next = nullptr)
        : m_next(next)
    {
    }

    void information(const QString &text) override
    {
        m_texts << text;
        if (m_next)
            m_next->information(text);
    }
    void warning(const QString &text) override
    {
        m_texts << text;
        if (m_next)
            m_next->warning(text);
    }
    void error(const QString &text) override
    {
        m_texts << text;
        // An error marks the run as failed; replayWaiting combines this with asked to tell a
        // retryable refusal from one that needs a person.
        m_failed = true;
        if (m_next)
            m_next->error(text);
    }
    bool confirmation(const QString &text) override
    {
        m_texts << text;
        m_asked = true;
        // The confirmation is recorded as asked even when next answers yes.
        return m_next && m_next->confirmation(text);
    }

    QString shown() const { return m_texts.join(u'\n'); }
    bool asked() const { return m_asked; }
    bool failed() const { return m_failed; }

private:
    IUserPrompts *m_next;
    QStringList m_texts;
    bool m_asked = false;
    bool m_failed = false;
};

class Silence final : public ISoundPlayer {
public:
    void play(const QString &) override { }
};

StationSelection selectionOf(const JournalEntry &entry)
{
    // The destination is passed only for a check-out; a check-in gets an empty one.
    return { entry.action == JournalEntry::Action::CheckOut ? ScanAction::CheckOut
                                                            : ScanAction::CheckIn,
        entry.currentLocation,
        entry.action == JournalEntry::Action::CheckOut ? entry.destination : QString() };
}

// The scans of one booking replay in order: one left undecided holds back
// those after it.
QString bookingOf(const JournalEntry &entry)
{
    // Bookings are compared in ComparableBookNo's form rather than as entered.
    return ComparableBookNo(entry.bookNo);
}

// Ends the scan's writes however the submission ends.
class WritingFor {
public:
    WritingFor(IReplayLedger &ledger, const JournalEntry &entry, const QString &reviewer)
        : m_ledger(ledger)
    {
        m_ledger.writeFor(&entry, reviewer);
    }
    // Runs on every exit from submit, exceptions included, so the writes that follow belong to no
    // scan.
    ~WritingFor() { m_ledger.writeFor(nullptr, {}); }
    WritingFor(const WritingFor &) = delete;
    WritingFor &operator=(const WritingFor &) = delete;

private:
    IReplayLedger &m_ledger;
};

} // namespace

JournalReplay::JournalReplay(OfflineJournal &journal, IScanReplayer &engine, IReplayLedger &ledger,
    const IClock &clock, int maxAgeHours)
    : m_journal(journal)
    , m_engine(engine)
    , m_ledger(ledger)
    , m_clock(clock)
    , m_maxAgeHours(maxAgeHours)
{
}

void JournalReplay::submit(
    const JournalEntry &entry, IUserPrompts &prompts, ISoundPlayer &sounds, const QString &reviewer)
{
    const ScanClock at(entry.scannedAt);
    const WritingFor writing(m_ledger, entry, reviewer);
    // Audit rows go to the reviewer when there is one, otherwise to the login that made the scan.
    // The ReplayedAs object refers to the local clock `at`, which lives until submit returns.
    const ReplayedAs as { prompts, sounds, at, entry.officerNo, entry.officerName,
        reviewer.isEmpty() ? entry.loginName : reviewer };
    // The engine says nothing of a number it does not find; the review must.
    if (!m_engine.Replay({ entry.bookNo, selectionOf(entry), ScanSource::Offline }, as).booking)
        prompts.information(
            QStringLiteral("Booking number %1 was not found in JailBook.").arg(entry.bookNo));
}

std::optional<QString> JournalReplay::needsAnOfficer(const JournalEntry &entry) const
{
    // A set-back clock is checked first, so its message takes precedence over the age check.
    if (entry.clockBackSeconds > 0) {
        return QStringLiteral("The station clock had been set back %1 s before this scan: its "
                              "time (%2) may be wrong.")
            .arg(entry.clockBackSeconds)
            .arg(entry.scannedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    // Whole hours, truncated. With maxAgeHours 48, a scan 47 h 59 min old passes and one 48 h old
    // needs an officer; a scan dated after now gives a negative age and passes.
    const qint64 ageHours = entry.scannedAt.secsTo(m_clock.now()) / 3600;
    if (ageHours >= m_maxAgeHours) {
        return QStringLiteral("The scan is %1 hours old; scans older than %2 hours are not "
                              "replayed without an officer.")
            .arg(ageHours)
            .arg(m_maxAgeHours);
    }
    return std::nullopt;
}

bool JournalReplay::markIfWritten(const JournalEntry &entry, const QString &by)
{
    const std::optional<QString> written = m_ledger.recordWrittenBy(entry.id);
    if (!written)
        return false;
    m_journal.markApplied(entry.id, *written,
        QStringLiteral("Applied as location record %1.").arg(*written), m_clock.now(), by);
    return true;
}

QSet<QString> JournalReplay::bookingsUnderReview() const
{
    QSet<QString> bookings;
    for (const JournalEntry &e : m_journal.entries(JournalEntry::State::Review))
        bookings << bookingOf(e);
    return bookings;
}

int JournalReplay::heldBehindReview() const
{
    const QSet<QString> underReview = bookingsUnderReview();
    const QList<JournalEntry> waiting = m_journal.entries(JournalEntry::State::Waiting);
    return int(std::count_if(waiting.cbegin(), waiting.cend(),
        [&underReview](const JournalEntry &e) { return underReview.contains(bookingOf(e)); }));
}

ReplayRound JournalReplay::replayWaiting()
{
    ReplayRound round;
    // Seeded with the bookings already under review and grown as scans are held, so later scans of
    // the same booking wait within this pass too.
    QSet<QString> heldBack = bookingsUnderReview();
    for (const JournalEntry &e : m_journal.entries(JournalEntry::State::Waiting)) {
        // Once the database has stopped answering, the remaining scans are only counted; the
        // journal is not touched for them.
        if (round.interruption) {
            ++round.stillWaiting;
            continue;
        }
        try {
            // Checked first so that a scan written by an earlier replay that was cut short is
            // marked applied rather than submitted again.
            if (markIfWritten(e, e.loginName)) {
                ++round.applied;
                continue;
            }
            if (heldBack.contains(bookingOf(e))) {
                m_journal.markWaiting(
                    e.id, QStringLiteral("Waits for an earlier scan of booking %1.").arg(e.bookNo));
                ++round.stillWaiting;
                continue;
            }
            if (const std::optional<QString> why = needsAnOfficer(e)) {
                m_journal.markForReview(e.id, *why);
                heldBack << bookingOf(e);
                ++round.forReview;
                continue;
            }
            KeptPrompts kept;
            Silence silence;
            submit(e, kept, silence, {});
            // Checked against the ledger rather than the prompts, since only a written record
            // proves the scan was applied.
            if (markIfWritten(e, e.loginName)) {
                ++round.applied;
            } else if (kept.failed() && !kept.asked()) {
                // A record lock held elsewhere, a record changed meanwhile:
                // the next pass decides again.
                m_journal.markWaiting(e.id, kept.shown());
                heldBack << bookingOf(e);
                ++round.stillWaiting;
            } else {
                // A confirmation that was asked, or a scan not written without any error, needs a
                // person.
                m_journal.markForReview(e.id, kept.shown());
                heldBack << bookingOf(e);
                ++round.forReview;
            }
        } catch (const EDatabaseUnreachable &unreachable) {
            round.interruption = unreachable.message();
            ++round.stillWaiting;
        } catch (const EOfflineJournalError &) {
            throw;
        } catch (const EDatabaseError &failed) {
            // Nothing of the scan was kept: it is tried again next time.
            m_journal.markWaiting(e.id, failed.message());
            heldBack << bookingOf(e);
            ++round.stillWaiting;
        }
    }
    return round;
}

JournalEntry JournalReplay::openEntry(const QString &id) const
{
    const std::optional<JournalEntry> found = m_journal.entry(id);
    if (!found || found->state != JournalEntry::State::Review)
        throw EOfflineJournalError(
            QStringLiteral("Scan %1 of the offline journal is not waiting for review.").arg(id));
    // Relies on entries returning scans in ascending seq order; the loop stops at the first scan
    // that does not come before this one.
    for (const JournalEntry &earlier : m_journal.entries(JournalEntry::State::Review)) {
        if (earlier.seq >= found->seq)
            break;
        if (bookingOf(earlier) == bookingOf(*found))
            throw EOfflineJournalError(
                QStringLiteral(
                    "The scan of booking %1 at %2 comes first: review it before this one.")
                    .arg(earlier.bookNo,
                        earlier.scannedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    }
    return *found;
}

bool JournalReplay::resolve(
    const QString &id, IUserPrompts &prompts, ISoundPlayer &sounds, const QString &reviewer)
{
    const JournalEntry entry = openEntry(id);
    // A scan that is already written, for instance by a replay cut short, is only marked applied.
    if (markIfWritten(entry, reviewer))
        return true;
    // The kept prompts pass every message and question on to the officer while keeping the text
    // for the review note.
    KeptPrompts kept(&prompts);
    submit(entry, kept, sounds, reviewer);
    if (markIfWritten(entry, reviewer))
        return true;
    // If nothing was shown, the earlier outcome is kept as the note.
    m_journal.markForReview(entry.id,
        kept.shown().isEmpty()
            ? entry.outcome
            : QStringLiteral("Reviewed by %1, not applied:\n%2").arg(reviewer, kept.shown()));
    return false;
}

void JournalReplay::discard(const QString &id, const QString &reason, const QString &by)
{
    const JournalEntry entry = openEntry(id);
    // openEntry runs first, so a scan that is out of order or not under review fails before the
    // reason is checked.
    if (reason.trimmed().isEmpty())
        throw EOfflineJournalError(QStringLiteral("A scan is discarded only with a reason."));
    m_journal.markDiscarded(entry.id, reason.trimmed(), m_clock.now(), by);
}
