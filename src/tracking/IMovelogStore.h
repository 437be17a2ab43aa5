#pragma once

#include "tracking/JailBooking.h"
#include "tracking/MovelogRecord.h"

#include "platform/ScanSource.h"
#include "platform/sql/EDatabaseError.h"

#include <QString>

#include <functional>
#include <optional>

// Sets the columns of a record being written. The store hands it the row
// being inserted (with UNIQUEKEY already set) or the row being edited (once
// its lock is taken), then saves.
using MovelogWriter = std::function<void(MovelogRecord &)>;

// A record as saved, and the finding of a broken audit trail when the write
// met one (the write went through; the trail goes on after a row noting it).
struct SavedRecord {
    MovelogRecord record;
    std::optional<QString> chainBreak;
};

// A write refused because the record is no longer what the decision was
// made on: another station moved the inmate since this one read the rows.
// Nothing was written.
class ERecordChangedError : public EDatabaseError {
public:
    explicit ERecordChangedError(const QString &bookNo);
};

// The location records the engine reads and writes. Searches run over the
// records as loaded by the last Reload plus this store's own writes; moves
// made at other stations appear at the next Reload. A store that loads only
// some bookings reads a booking number's records on its first search for it.
//
// Failures raise EDatabaseError; a refused record lock raises its kind
// EQxDBLockError, a record changed since it was read ERecordChangedError.
// On failure the stored record is as it was.
//
// Booking numbers compare as on SQL Server: trailing blanks do not count.
class IMovelogStore {
public:
    virtual ~IMovelogStore() = default;

    // Re-reads the records; at least all of the given booking number's.
    // The current record is dropped.
    virtual void Reload(const QString &bookNo) = 0;

    // The first record, in store order, whose BookNo equals the text and
    // which is active; it becomes the current record. With none found there
    // is no current record.
    virtual std::optional<MovelogRecord> FindActive(const QString &bookNo) = 0;

    // Whether any record, active or not, has this BookNo.
    virtual bool ExistsAny(const QString &bookNo) = 0;

    // Appends a record: the store sets UNIQUEKEY to a fresh key, the writer
    // sets the rest, then the record is saved. An active record is refused
    // with ERecordChangedError while its booking has another one. `source`
    // says how the booking number behind the write reached the station.
    virtual SavedRecord Insert(const MovelogWriter &write, ScanSource source) = 0;

    // Takes the record's lock, re-reads it, lets the writer change it, saves
    // it and releases the lock. The record is named by its UNIQUEKEY; when
    // the stored one no longer has the Active, Status, Location and
    // NextLocation of `record` (what the caller decided on), nothing is
    // written and ERecordChangedError is raised.
    virtual SavedRecord Edit(
        const MovelogRecord &record, const MovelogWriter &write, ScanSource source)
        = 0;

    // Who this station's writes are made by, for their audit rows: the
    // signed-in login and the officer's personnel number.
    virtual void SetOfficer(const QString &login, const QString &officerNo) = 0;

    // The record last found by FindActive, as stored now.
    virtual std::optional<MovelogRecord> CurrentRecord() const = 0;

    // A lock held across turns of the event loop, for an officer's note:
    // Hold takes the record's lock (the record named by its UNIQUEKEY, its
    // booking's rows read again when they are not loaded) and returns it as
    // stored; it stays locked until SaveHeld or ReleaseHeld. A refusal raises
    // EQxDBLockError and nothing is held. One record at a time.
    virtual MovelogRecord Hold(const MovelogRecord &record) = 0;
    virtual bool Holding() const = 0;
    // Lets the writer change the held record as stored, saves it and
    // releases the lock. On failure nothing is saved; Holding tells whether
    // the lock is still held.
    virtual SavedRecord SaveHeld(const MovelogWriter &write) = 0;
    // Never throws: it runs while an error is on its way out.
    virtual void ReleaseHeld() noexcept = 0;

    // A move closes one record and opens the next; it is kept or undone as a
    // whole, and the closed record stays locked until then. Use
    // MovelogMoveScope rather than calling these directly.
    virtual void BeginMove() = 0;
    virtual void CommitMove() = 0;
    // Undoes every write since BeginMove. Must not throw: it runs while an
    // error is on its way out.
    virtual void RollbackMove() noexcept = 0;
};

// Keeps a move's writes only when commit() is reached; leaving the scope any
// other way, an error included, undoes them.
class MovelogMoveScope {
public:
    explicit MovelogMoveScope(IMovelogStore &store)
        : m_store(store)
    {
        m_store.BeginMove();
    }
    ~MovelogMoveScope()
    {
        if (!m_finished)
            m_store.RollbackMove();
    }
    MovelogMoveScope(const MovelogMoveScope &) = delete;
    MovelogMoveScope &operator=(const MovelogMoveScope &) = delete;

    void commit()
    {
        m_store.CommitMove();
        m_finished = true;
    }

private:
    IMovelogStore &m_store;
    bool m_finished = false;
};

// The booking number as SQL Server compares it: without trailing blanks.
QString ComparableBookNo(const QString &bookNo);

// Whether `stored` is still the record a decision was made on: the columns
// the engine's rules read are unchanged.
bool SameDecisionColumns(const MovelogRecord &stored, const MovelogRecord &decided);

// Bookings by number, from JailBook.
class IBookingLookup {
public:
    virtual ~IBookingLookup() = default;

    // The first booking whose BookNo equals the text exactly (as typed, not
    // trimmed), or none.
    virtual std::optional<JailBooking> FindBooking(const QString &bookNo) = 0;
};
