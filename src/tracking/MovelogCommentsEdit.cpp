/*
 * Keeps one pending comments edit on a record: Begin holds the store's lock, Save writes a merge
 * of the shown, edited and stored text under it, and Cancel releases it.
 */
#include "MovelogCommentsEdit.h"

MovelogCommentsEdit::MovelogCommentsEdit(IMovelogStore &store)
    : m_store(store)
{
}

bool MovelogCommentsEdit::Locked() const
{
    return m_pending && m_store.Holding();
}

void MovelogCommentsEdit::Begin(const MovelogRecord &record)
{
    Cancel();
    m_record = record;
    // Set before Hold, so a refused lock still leaves the edit pending.
    m_pending = true;
    m_store.Hold(m_record);
}

SavedRecord MovelogCommentsEdit::Save(const QString &edited)
{
    if (!m_pending) {
        SavedRecord shown { m_record, std::nullopt };
        shown.record.Comments = edited;
        return shown;
    }
    if (!Locked())
        m_store.Hold(m_record);
    SavedRecord saved = m_store.SaveHeld([&](MovelogRecord &stored) {
        stored.Comments = Merge(m_record.Comments, edited, stored.Comments);
    });
    // Reached only when SaveHeld returns; a throw leaves the edit pending.
    m_pending = false;
    return saved;
}

void MovelogCommentsEdit::Cancel() noexcept
{
    if (m_pending)
        m_store.ReleaseHeld();
    m_pending = false;
}

QString MovelogCommentsEdit::Merge(
    const QString &shown, const QString &edited, const QString &stored)
{
    if (stored == shown)
        return edited;
    // Shown "ab", edited "abc", stored "abX": the typed tail "c" goes after the stored text,
    // giving "abXc".
    if (edited.startsWith(shown))
        return stored + edited.mid(shown.size());
    return AppendNote(stored, edited);
}
