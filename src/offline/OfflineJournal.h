#pragma once

#include "platform/sql/EDatabaseError.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class SqliteStatements;
struct sqlite3;

// What an officer meant by one scan the station could not send to its
// database: the intent, never an outcome. Replay decides the outcome later,
// through the engine, as if the scan came in then with its own time.
struct JournalEntry {
    enum class Action { CheckIn = 1, CheckOut = 2 };
    enum class State {
        Waiting = 0, // not replayed yet, or to be tried again
        Applied = 1, // written through the engine; recordKey names the record
        Review = 2, // an officer decides: a confirmation, a refusal, an old scan
        Discarded = 3, // an officer dropped it, with a reason
    };

    qint64 seq = 0; // the order of the scans
    QString id; // unique; stored in the database with what the replay wrote
    QString bookNo;
    Action action = Action::CheckIn;
    QString currentLocation;
    QString destination;
    QDateTime scannedAt; // the station clock's local time
    QString officerNo;
    QString officerName;
    QString loginName;
    QString computerName;
    QString scanSource; // as the audit trail words it: typed, scanned, pasted or empty

    State state = State::Waiting;
    // What the last replay found: the texts an officer would have seen, or
    // how it was applied.
    QString outcome;
    QString recordKey; // the location record written, once applied
    // How far the station clock had gone back before this scan (0: it had
    // not): its time may be wrong.
    qint64 clockBackSeconds = 0;
    QDateTime resolvedAt; // applied or discarded
    QString resolvedBy; // login name of the officer who discarded or confirmed it
    QString reason; // why it was discarded
};

// A journal file that could not be used and was kept aside untouched.
struct JournalSetAside {
    QString path; // where it was
    QString keptAs; // where it is now
    QString reason;

    // The warning an officer reads.
    QString message() const;
};

// A journal that cannot be read or written: the scan in hand is not kept.
class EOfflineJournalError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// The station's offline journal: a SQLite file of its own in the user's
// state folder, one per site, private to the account (0600 in a 0700
// folder), every write synced (synchronous=FULL). It owns the file and
// nothing else; it never talks to the site's database.
//
// A file that is not a journal of this program, is of a newer format or
// fails its integrity check is renamed aside at open (with its WAL) and a
// fresh journal made: none of its scans is replayed, and setAside() says so.
class OfflineJournal {
public:
    // The per-user folder journals live in: $XDG_STATE_HOME/movelog, or
    // ~/.local/state/movelog.
    static QString defaultFolder();
    // The file of the site whose INI file is `siteIni`, in `folder`.
    static QString pathFor(const QString &folder, const QString &siteIni);

    // Throws EOfflineJournalError when no journal can be made at `path`.
    explicit OfflineJournal(QString path);
    virtual ~OfflineJournal();
    OfflineJournal(const OfflineJournal &) = delete;
    OfflineJournal &operator=(const OfflineJournal &) = delete;

    const QString &path() const { return m_path; }
    const std::optional<JournalSetAside> &setAside() const { return m_setAside; }

    // Keeps a scan: gives it its id and place in order, and notes when the
    // station clock has gone back since the latest scan kept. Returns it as
    // stored.
    JournalEntry append(JournalEntry entry);

    QList<JournalEntry> entries(JournalEntry::State state) const;
    std::optional<JournalEntry> entry(const QString &id) const;
    int count(JournalEntry::State state) const;
    // The time of the oldest scan still waiting or to be reviewed.
    std::optional<QDateTime> oldestOpen() const;

    virtual void markApplied(const QString &id, const QString &recordKey, const QString &outcome,
        const QDateTime &at, const QString &by);
    void markForReview(const QString &id, const QString &outcome);
    // Back to the queue (a transient failure left it undecided).
    void markWaiting(const QString &id, const QString &outcome);
    void markDiscarded(
        const QString &id, const QString &reason, const QDateTime &at, const QString &by);

private:
    bool openExisting(QString &reason);
    void create();
    void close();
    void keepAside(const QString &reason);
    void exec(const QString &sql, const QVariantList &values = {}) const;
    // Sets the state and `columns` ("Name = ?, ...") to `values`.
    void setState(const QString &id, JournalEntry::State state, const QString &columns,
        const QVariantList &values);
    QList<JournalEntry> select(const QString &where, const QVariantList &values) const;

    QString m_path;
    sqlite3 *m_db = nullptr;
    std::shared_ptr<SqliteStatements> m_statements;
    std::optional<JournalSetAside> m_setAside;
};
