#pragma once

#include "offline/JournalReplay.h"

#include "audit/AuditTrail.h"

class IClock;
class MovelogTableStore;
class SqlConnection;

// The ledger in the JAIL database: a row of OfflineReplays per replayed
// scan (its journal id, the location record it wrote, who and when), written
// with its audit row by the store's write transaction just before it
// commits, its audit row naming the scan's officer (or the reviewer who
// answered for it) and the scan source "offline". It owns nothing; it sets
// and clears the store's hook.
class JailReplayLedger final : public IReplayLedger {
public:
    JailReplayLedger(SqlConnection &jail, MovelogTableStore &store, const IClock &clock);

    std::optional<QString> recordWrittenBy(const QString &journalId) override;
    void writeFor(const JournalEntry *entry, const QString &reviewer) override;

private:
    void recordReplay(const JournalEntry &entry, const QString &reviewer, const QString &recordKey);

    SqlConnection &m_jail;
    MovelogTableStore &m_store;
    const IClock &m_clock;
    audit::Session m_auditSession;
};
