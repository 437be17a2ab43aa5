#pragma once

#include "offline/DatabaseProbe.h"
#include "offline/JournalReplay.h"
#include "offline/OfflineJournal.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class IClock;

// What a station does while its database cannot be reached: it keeps the
// scans in its offline journal, asks now and then (off the user's thread)
// whether the database answers again, and then replays them. It says how
// things stand in one line for the window, and lets an officer work
// through the scans waiting for review.
//
// It owns the journal, its replay and the probe; the engine and the ledger
// are the station's. It decides nothing for a scan
// itself (JournalReplay does), never shows a window, and never replays
// while the station has a record in hand (a note being typed).
class OfflineScans : public QObject {
    Q_OBJECT
public:
    // How often the database is asked while the station is offline.
    static constexpr int ProbeIntervalMs = 5000;

    // Scans kept earlier and still waiting make the station start offline,
    // with a probe at once.
    OfflineScans(std::unique_ptr<OfflineJournal> journal, IScanReplayer &engine,
        IReplayLedger &ledger, std::unique_ptr<IDatabaseProbe> probe, const IClock &clock,
        int maxAgeHours, QObject *parent = nullptr);
    ~OfflineScans() override;

    // The journal file found damaged and set aside at start, if any.
    const std::optional<JournalSetAside> &setAside() const { return m_journal->setAside(); }

    // Whether a scan of `bookNo` goes to the journal now: the database
    // cannot be reached, or an earlier scan of the booking still waits
    // (a live scan must not overtake it).
    bool keeps(const QString &bookNo) const;
    // Keeps a scan; gives it back as stored.
    JournalEntry keep(JournalEntry scan);
    // The station met a database it cannot reach: offline from now on, and
    // the probing starts.
    void unreachable(const QString &reason);

    bool offline() const { return m_offline; }
    // Why, in the database's words.
    const QString &reason() const { return m_reason; }
    std::optional<QDateTime> offlineSince() const;
    int waiting() const { return m_journal->count(JournalEntry::State::Waiting); }
    int forReview() const { return m_journal->count(JournalEntry::State::Review); }
    // Of the waiting scans, those that wait for an officer's review of an
    // earlier scan of their booking.
    int heldBehindReview() const { return m_replay.heldBehindReview(); }
    // "Offline since 14:02 — 3 scans waiting", or what is left once the
    // database answers; empty when nothing is.
    QString statusText() const;

    // The station says when it may replay (not while a note is typed).
    void setReplayAllowed(std::function<bool()> allowed) { m_replayAllowed = std::move(allowed); }
    // Replays the waiting scans now, unless the station is busy; what the
    // pass did, if it ran. Database errors end the pass, not the station.
    std::optional<ReplayRound> replayNow();

    // Asks the database now whether it answers (the timer does every
    // ProbeIntervalMs while offline); a Yes replays.
    void probeNow();

    QList<JournalEntry> reviewList() const;
    // See JournalReplay; the scans held behind the one resolved follow.
    bool resolve(
        const QString &id, IUserPrompts &prompts, ISoundPlayer &sounds, const QString &reviewer);
    void discard(const QString &id, const QString &reason, const QString &by);

Q_SIGNALS:
    // Something the status line or the review list shows has changed.
    void changed();
    // A replay pass ran.
    void replayed(const ReplayRound &round);

private:
    void answered(const std::optional<QString> &failure);
    // Offline or not after a pass, and the probing to go on or not.
    void settle(const ReplayRound &round);

    std::unique_ptr<OfflineJournal> m_journal;
    JournalReplay m_replay;
    std::unique_ptr<IDatabaseProbe> m_probe; // ended first when destroyed
    const IClock &m_clock;
    std::function<bool()> m_replayAllowed;
    QTimer m_probeTimer;
    bool m_offline = false;
    std::optional<QDateTime> m_since;
    QString m_reason;
};
