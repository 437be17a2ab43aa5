#pragma once

#include "tracking/IMovelogStore.h"

#include <QString>

// An officer's note on the displayed location record. The edit begins at the
// first change of the text and takes the record's lock, which stays held
// until the note is saved. When the lock is refused the edit still begins
// (nothing typed is lost) and the lock is asked for again at the save.
//
// The save never drops text stored meanwhile: when the stored comments are no
// longer those the officer began from (a system note appended by another
// station while no lock was held), the officer's additions go after them.
class MovelogCommentsEdit {
public:
    explicit MovelogCommentsEdit(IMovelogStore &store);

    // Begins editing the record's comments as they were shown. Takes the
    // lock; a refusal raises EQxDBLockError and the edit is still pending.
    void Begin(const MovelogRecord &record);
    bool Pending() const { return m_pending; }
    // Whether this station holds the record's lock.
    bool Locked() const;
    const QString &BookNo() const { return m_record.BookNo; }

    // Saves the text, locking first when the lock is not held yet. Returns the
    // record as stored (its comments may hold notes stored meanwhile). A
    // database failure (EDatabaseError, a refused lock included) leaves the
    // edit pending. Nothing pending: nothing is written and the record as
    // shown comes back with the text.
    SavedRecord Save(const QString &edited);

    // Gives the edit up: the lock is dropped and nothing is written.
    void Cancel() noexcept;

    // The comments to store when `stored` is what the database holds, the
    // officer began from `shown` and the box now holds `edited`.
    static QString Merge(const QString &shown, const QString &edited, const QString &stored);

private:
    IMovelogStore &m_store;
    MovelogRecord m_record; // as shown when the edit began
    bool m_pending = false;
};
