/*
 * Records replayed offline scans. writeFor installs a hook on the store that runs inside the
 * store's write transaction just before commit and inserts an OfflineReplays row through an audit
 * writer. recordWrittenBy looks up which location record a journal id already wrote.
 */
#include "JailReplayLedger.h"

#include "tracking/MovelogTableStore.h"

#include "db/AuditSession.h"
#include "platform/clock/Clock.h"
#include "platform/sql/SqlConnection.h"

namespace {

const audit::AuditedTable &replaysTable()
{
    return audit::auditedTable(QStringLiteral("OfflineReplays"));
}

} // namespace

JailReplayLedger::JailReplayLedger(
    SqlConnection &jail, MovelogTableStore &store, const IClock &clock)
    : m_jail(jail)
    , m_store(store)
    , m_clock(clock)
    , m_auditSession(AuditSessionOn(jail))
{
}

std::optional<QString> JailReplayLedger::recordWrittenBy(const QString &journalId)
{
    // Only the first row's key is taken; no row means the scan has not been replayed yet. The rows
    // are handed back to the connection for reuse.
    const QString sql = QStringLiteral("SELECT RecordKey FROM OfflineReplays WHERE JournalId = ?");
    SqlRows rows = m_jail.runStatement(sql, { journalId });
    std::optional<QString> key;
    if (rows.next())
        key = rows.value(0).toString();
    m_jail.recycle(sql, std::move(rows));
    return key;
}

void JailReplayLedger::writeFor(const JournalEntry *entry, const QString &reviewer)
{
    // A null entry clears the hook, so later writes that are not replays add no ledger row.
    if (!entry) {
        m_store.SetBeforeCommit({});
        return;
    }
    // The hook keeps its own copy of the entry and reviewer, so it does not depend on the pointer
    // after this call.
    const JournalEntry scan = *entry;
    m_store.SetBeforeCommit([this, scan, reviewer](const MovelogRecord &written) {
        recordReplay(scan, reviewer, written.UNIQUEKEY);
    });
}

void JailReplayLedger::recordReplay(
    const JournalEntry &entry, const QString &reviewer, const QString &recordKey)
{
    // The audit row names the reviewer when one answered for the scan, and otherwise the scan's
    // own login. In both cases it carries the scan's officer number.
    audit::Actor actor = ProgramActor(reviewer.isEmpty() ? entry.loginName : reviewer);
    actor.officerNo = entry.officerNo;
    audit::Writer writer(m_auditSession, actor);
    writer.recordInsert(
        replaysTable(), entry.id,
        [&] {
            // A second replay of the scan fails here on the key and takes
            // its writes back with it.
            m_jail.ExecSQL(
                QStringLiteral("INSERT INTO OfflineReplays (JournalId, RecordKey, BookNo, "
                               "ScannedAt, OfficerNo, LoginName, ComputerName, ReviewedBy, "
                               "ReplayedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                { entry.id, recordKey, entry.bookNo, entry.scannedAt, entry.officerNo,
                    entry.loginName, entry.computerName, reviewer, m_clock.now() });
        },
        ScanSource::Offline);
}
