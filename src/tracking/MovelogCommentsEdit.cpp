#include "MovelogCommentsEdit.h"

#include "tracking/MovelogTableStore.h"

#include "platform/sql/EDatabaseError.h"

namespace {

const QString uniqueKeyField = QStringLiteral("UNIQUEKEY");
const QString commentsField = QStringLiteral("Comments");

} // namespace

MovelogCommentsEdit::MovelogCommentsEdit(MovelogTableStore &store)
    : m_store(store)
{
}

bool MovelogCommentsEdit::Locked() const
{
    const TQxMSTable &table = m_store.table();
    return m_pending && table.State() == DataSetState::Edit;
}

void MovelogCommentsEdit::Begin(const MovelogRecord &record)
{
    Cancel();
    m_record = record;
    m_pending = true;
    Lock();
}

void MovelogCommentsEdit::Lock()
{
    TQxMSTable &table = m_store.table();
    if (!table.Active() || !table.Locate(uniqueKeyField, m_record.UNIQUEKEY)) {
        // The loaded rows are another booking's; read this one's again.
        m_store.Reload(m_record.BookNo);
        if (!table.Locate(uniqueKeyField, m_record.UNIQUEKEY)) {
            throw EDatabaseError(
                QStringLiteral("Location record %1 of booking %2 is no longer in table Movelog.")
                    .arg(m_record.UNIQUEKEY, m_record.BookNo));
        }
    }
    table.Edit(); // takes the lock and re-reads the row
}

QString MovelogCommentsEdit::Save(const QString &edited)
{
    if (!m_pending)
        return edited;
    if (!Locked())
        Lock();
    TQxMSTable &table = m_store.table();
    const QString stored = table.FieldByName(commentsField).AsString();
    const QString merged = Merge(m_record.Comments, edited, stored);
    table.FieldByName(commentsField).SetValue(merged);
    table.Post();
    m_pending = false;
    return merged;
}

void MovelogCommentsEdit::Cancel() noexcept
{
    if (Locked()) {
        try {
            m_store.table().Cancel();
        } catch (...) {
            // Cancelling drops the lock whatever else fails.
        }
    }
    m_pending = false;
}

QString MovelogCommentsEdit::Merge(
    const QString &shown, const QString &edited, const QString &stored)
{
    if (stored == shown)
        return edited;
    if (edited.startsWith(shown))
        return stored + edited.mid(shown.size());
    return AppendNote(stored, edited);
}
