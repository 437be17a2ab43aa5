#pragma once

#include "offline/OfflineJournal.h"

#include "tracking/MovelogEngine.h"

#include <QSet>
#include <QString>

#include <optional>

class IClock;
class ISoundPlayer;
class IUserPrompts;

// How a kept scan runs again: as of its own time, its records in its
// officer's name, its audit rows in the name of whoever answers for it, its
// messages and sounds going where the replay says.
struct ReplayedAs {
    IUserPrompts &prompts;
    ISoundPlayer &sounds;
    const IClock &clock;
    QString officerNo;
    QString officerName;
    QString auditLogin;
};

// The station's engine, running a kept scan as a live scan would have run.
class IScanReplayer {
public:
    virtual ~IScanReplayer() = default;
    virtual SubmissionResult Replay(const Submission &submission, const ReplayedAs &as) = 0;
};

// Where a replayed scan's journal id is kept with what it wrote, inside the
// write's own transaction: a replay cut short anywhere (a kill, a lost
// server) writes each scan once, and the next replay finds it written.
class IReplayLedger {
public:
    virtual ~IReplayLedger() = default;

    // The location record the scan wrote, when a replay applied it.
    virtual std::optional<QString> recordWrittenBy(const QString &journalId) = 0;
    // The writes to come are the scan's: they carry its id and its officer,
    // with `reviewer` (a login name) as the one who answered for it, if
    // anyone. nullptr: the writes to come are no scan's.
    virtual void writeFor(const JournalEntry *entry, const QString &reviewer) = 0;
};

// What one pass over the waiting scans did.
struct ReplayRound {
    int applied = 0;
    int forReview = 0;
    int stillWaiting = 0;
    // The database stopped answering: the scan in hand and those after it
    // wait for the next pass.
    std::optional<QString> interruption;
};

// Replays the journal through the same engine and write protocol as a live
// scan, in the order of the scans, each with its own time as the check-in
// or check-out time and its own officer. It never guesses for a person: a
// scan that would need a confirmation, that the rules refuse, that is older
// than the site allows, or whose time the station clock may have got wrong
// goes to review, and the later scans of that booking wait behind it. It
// owns nothing; the journal, the engine and the ledger are the caller's.
class JournalReplay {
public:
    JournalReplay(OfflineJournal &journal, IScanReplayer &engine, IReplayLedger &ledger,
        const IClock &clock, int maxAgeHours);

    ReplayRound replayWaiting();

    // The waiting scans that replay only once an officer has reviewed an
    // earlier scan of their booking (the others wait for the database or a
    // record lock).
    int heldBehindReview() const;

    // An officer works through one scan under review: it runs as a live scan
    // would have run then, its warnings and questions put to the officer
    // through `prompts`. True when it was applied; otherwise it stays under
    // review with what the officer was shown. Database errors escape.
    bool resolve(
        const QString &id, IUserPrompts &prompts, ISoundPlayer &sounds, const QString &reviewer);

    // Drops a scan under review; the reason is required and kept.
    void discard(const QString &id, const QString &reason, const QString &by);

private:
    // Runs the scan through the station's engine as of the scan's time, its
    // messages through `prompts`.
    void submit(const JournalEntry &entry, IUserPrompts &prompts, ISoundPlayer &sounds,
        const QString &reviewer);
    // Why the scan must not be replayed without an officer, if it must not.
    std::optional<QString> needsAnOfficer(const JournalEntry &entry) const;
    JournalEntry openEntry(const QString &id) const;
    // The bookings with a scan waiting for review: their later scans wait.
    QSet<QString> bookingsUnderReview() const;
    bool markIfWritten(const JournalEntry &entry, const QString &by);

    OfflineJournal &m_journal;
    IScanReplayer &m_engine;
    IReplayLedger &m_ledger;
    const IClock &m_clock;
    int m_maxAgeHours;
};
