/*
 * Keeps two lists of location records, the stored table and the loaded copy, and works the store's
 * calls against them. Searches read only the loaded copy. Insert, Edit and Hold check the stored
 * table, so they see rows written elsewhere before any Reload. save writes both lists, and
 * BeginMove snapshots both for RollbackMove. An injected save failure or chain break fires once; a
 * lock held elsewhere stays.
 */
#include "InMemoryMovelogStore.h"

#include "db/EQxDBLockError.h"
#include "db/QxUniqueID.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

qsizetype indexOfKey(const QList<MovelogRecord> &rows, const QString &key)
{
    const auto it = std::find_if(
        rows.cbegin(), rows.cend(), [&key](const MovelogRecord &r) { return r.UNIQUEKEY == key; });
    // -1 when no row has the key.
    return it == rows.cend() ? -1 : it - rows.cbegin();
}

void raise(std::exception_ptr &error)
{
    // The error is cleared before it is rethrown, so an injected failure fires only once.
    if (error)
        std::rethrow_exception(std::exchange(error, nullptr));
}

} // namespace

// m_stored is declared first, so rows is copied there before it is moved into m_loaded.
InMemoryMovelogStore::InMemoryMovelogStore(QList<MovelogRecord> rows)
    : m_stored(rows)
    , m_loaded(std::move(rows))
{
}

void InMemoryMovelogStore::storeElsewhere(const MovelogRecord &record)
{
    // Replaces the row by key, or appends it, in the stored table only. The loaded copy stays as
    // it was until Reload.
    const qsizetype at = indexOfKey(m_stored, record.UNIQUEKEY);
    if (at < 0)
        m_stored.append(record);
    else
        m_stored[at] = record;
}

void InMemoryMovelogStore::holdLockElsewhere(const QString &uniqueKey)
{
    m_lockedElsewhere.insert(uniqueKey, true);
}

void InMemoryMovelogStore::Reload(const QString &)
{
    ++m_reloads;
    // The whole copy is replaced whatever booking is named. The current record is forgotten.
    m_loaded = m_stored;
    m_currentKey.reset();
}

std::optional<MovelogRecord> InMemoryMovelogStore::FindActive(const QString &bookNo)
{
    // Reset first, so a failed search leaves no current record.
    m_currentKey.reset();
    for (const MovelogRecord &r : std::as_const(m_loaded)) {
        // Only an active record counts, and the first one in load order wins.
        if (ComparableBookNo(r.BookNo) == ComparableBookNo(bookNo) && r.Active) {
            m_currentKey = r.UNIQUEKEY;
            return r;
        }
    }
    return std::nullopt;
}

bool InMemoryMovelogStore::ExistsAny(const QString &bookNo)
{
    return std::any_of(m_loaded.cbegin(), m_loaded.cend(), [&bookNo](const MovelogRecord &r) {
        return ComparableBookNo(r.BookNo) == ComparableBookNo(bookNo);
    });
}

SavedRecord InMemoryMovelogStore::Insert(const MovelogWriter &write, ScanSource source)
{
    MovelogRecord record;
    record.UNIQUEKEY = NewUniqueKey();
    write(record);
    // The writer runs first, so an injected failure comes after the writer has run and nothing is
    // saved.
    raise(m_failInsert);
    // Checked against the stored table, so an active record another station stored since the last
    // Reload counts.
    const bool activeExists
        = std::any_of(m_stored.cbegin(), m_stored.cend(), [&record](const MovelogRecord &r) {
              return r.Active && ComparableBookNo(r.BookNo) == ComparableBookNo(record.BookNo);
          });
    // Inside a move the check is skipped. Outside one, a second active record for the same booking
    // is refused as changed.
    if (!m_move && record.Active && activeExists)
        throw ERecordChangedError(record.BookNo);
    m_sources.append(source);
    return save(record);
}

void InMemoryMovelogStore::checkLock(const QString &uniqueKey) const
{
    if (!m_lockedElsewhere.contains(uniqueKey))
        return;
    // Fixed holder details, so the refusal text is the same on every run.
    EQxDBLockError error(EQxDBLockError::refusalText(), QStringLiteral("JAIL"),
        QStringLiteral("Movelog"), uniqueKey, QStringLiteral("STATION2"), QStringLiteral("jdoe"),
        QStringLiteral("movelog"), QDateTime(QDate(2026, 12, 13), QTime(8, 15, 30)));
    error.appendHolderDetails();
    throw error;
}

SavedRecord InMemoryMovelogStore::Edit(
    const MovelogRecord &record, const MovelogWriter &write, ScanSource source)
{
    checkLock(record.UNIQUEKEY);
    const qsizetype at = indexOfKey(m_stored, record.UNIQUEKEY);
    // The record must be in both lists; if either lacks it, this is a database error rather than a
    // change refusal.
    if (indexOfKey(m_loaded, record.UNIQUEKEY) < 0 || at < 0)
        throw EDatabaseError(QStringLiteral("Location record %1 no longer exists in Movelog.")
                                 .arg(record.UNIQUEKEY));
    // Re-read as stored: another station may have moved the inmate.
    MovelogRecord edited = m_stored.at(at);
    // The stored row's decision columns must match the ones the caller read; otherwise another
    // write came in between.
    if (!SameDecisionColumns(edited, record))
        throw ERecordChangedError(record.BookNo);
    write(edited);
    raise(m_failEdit);
    m_sources.append(source);
    return save(edited);
}

std::optional<MovelogRecord> InMemoryMovelogStore::CurrentRecord() const
{
    if (!m_currentKey)
        return std::nullopt;
    // Looked up again, so a save since FindActive shows the latest state.
    const qsizetype at = indexOfKey(m_loaded, *m_currentKey);
    return at < 0 ? std::nullopt : std::optional<MovelogRecord>(m_loaded.at(at));
}

MovelogRecord InMemoryMovelogStore::Hold(const MovelogRecord &record)
{
    // Dropped before the lock check, so a refused Hold leaves nothing held.
    m_held.reset();
    checkLock(record.UNIQUEKEY);
    const qsizetype at = indexOfKey(m_stored, record.UNIQUEKEY);
    if (at < 0)
        throw EDatabaseError(QStringLiteral("Location record %1 of booking %2 is no longer in "
                                            "table Movelog.")
                                 .arg(record.UNIQUEKEY, record.BookNo));
    m_held = record.UNIQUEKEY;
    // The row as stored now, which may differ from the one passed in.
    return m_stored.at(at);
}

SavedRecord InMemoryMovelogStore::SaveHeld(const MovelogWriter &write)
{
    if (!m_held)
        throw EDatabaseError(QStringLiteral("No location record is held to save."));
    MovelogRecord edited = m_stored.at(indexOfKey(m_stored, *m_held));
    write(edited);
    raise(m_failEdit);
    // Reset only after success, so after an injected failure the record stays held until
    // ReleaseHeld.
    m_held.reset();
    return save(edited);
}

void InMemoryMovelogStore::BeginMove()
{
    if (m_move)
        throw std::logic_error("a move is already under way");
    // Both lists are snapshotted. CommitMove drops the snapshot and RollbackMove restores it.
    m_move = Snapshot { m_stored, m_loaded };
}

void InMemoryMovelogStore::CommitMove()
{
    m_move.reset();
}

void InMemoryMovelogStore::RollbackMove() noexcept
{
    // Outside a move this does nothing. m_sources, m_held and the reload count are never restored.
    if (!m_move)
        return;
    m_stored = std::move(m_move->stored);
    m_loaded = std::move(m_move->loaded);
    m_move.reset();
}

SavedRecord InMemoryMovelogStore::save(const MovelogRecord &record)
{
    for (QList<MovelogRecord> *rows : { &m_stored, &m_loaded }) {
        const qsizetype at = indexOfKey(*rows, record.UNIQUEKEY);
        if (at < 0)
            rows->append(record);
        else
            (*rows)[at] = record;
    }
    // The chain break goes out once and is cleared, so only this save reports it.
    return { record, std::exchange(m_chainBreak, std::nullopt) };
}
