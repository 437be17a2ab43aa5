#pragma once

#include "tracking/IMovelogStore.h"

#include "audit/AuditTrail.h"
#include "db/QxMSAccess.h"

#include <optional>

class SqlConnection;

// The location records over the Movelog table (tblMovelog) of the jail
// connection. Only the rows of the booking number at hand are read, through
// the (BookNo, Active) index, so a scan costs the same whatever the size of
// the table.
//
// Every write follows one protocol: take the record lock (outside any
// transaction), begin a write transaction, re-read the row by key, check it
// is still the row decided on, UPDATE, INSERT for a move, COMMIT, release
// the lock. Each row written leaves its audit row in the same transaction,
// made from the row re-read under the lock and the values written (read
// back only where the server may store a value otherwise than written).
class MovelogTableStore final : public IMovelogStore {
public:
    // What a reload reads: the booking number's rows, or the whole table as
    // the older stations did (kept to measure the difference against).
    enum class ReloadScope { Booking, WholeTable };
    // Whether writes leave their audit rows. Every station writes them; the
    // other setting exists only to measure what they cost.
    enum class AuditRows { Written, Omitted };

    explicit MovelogTableStore(SqlConnection &jail, ReloadScope scope = ReloadScope::Booking,
        AuditRows auditRows = AuditRows::Written);

    // Runs inside each write transaction of a scan, just before its commit,
    // with the record written last: what it writes commits or rolls back
    // with the scan's own writes. None by default.
    using BeforeCommit = std::function<void(const MovelogRecord &written)>;
    void SetBeforeCommit(BeforeCommit beforeCommit) { m_beforeCommit = std::move(beforeCommit); }

    // The dataset the station's location panel shows.
    TQxMSTable &table() { return m_table; }

    void Reload(const QString &bookNo) override;
    std::optional<MovelogRecord> FindActive(const QString &bookNo) override;
    bool ExistsAny(const QString &bookNo) override;
    SavedRecord Insert(const MovelogWriter &write, ScanSource source) override;
    SavedRecord Edit(
        const MovelogRecord &record, const MovelogWriter &write, ScanSource source) override;
    // The audit rows name the login on this computer and this program; with
    // none set, the account, with no officer number.
    void SetOfficer(const QString &login, const QString &officerNo) override;
    std::optional<MovelogRecord> CurrentRecord() const override;
    MovelogRecord Hold(const MovelogRecord &record) override;
    bool Holding() const override;
    SavedRecord SaveHeld(const MovelogWriter &write) override;
    void ReleaseHeld() noexcept override;
    void BeginMove() override;
    void CommitMove() override;
    void RollbackMove() noexcept override;

private:
    // Reads the booking's rows unless they are the ones loaded.
    void ensureLoaded(const QString &bookNo);
    MovelogRecord readRow() const;
    // Sets the columns of the row being edited that differ from `before`;
    // every column of a row being inserted (no `before`).
    void writeColumns(const MovelogRecord *before, const MovelogRecord &after);
    bool activeRecordExists(const QString &bookNo);
    void rollbackQuietly() noexcept;
    // Posts the row being edited or inserted with its audit row; the chain
    // break the audit row met, if any.
    std::optional<QString> postAudited(ScanSource source);
    // The loaded rows may carry undone writes; read them again next time.
    void forgetLoadedRows() noexcept;
    // Commits the scan's write transaction, BeforeCommit first.
    void commitWrites();

    SqlConnection &m_jail;
    ReloadScope m_scope;
    mutable TQxMSTable m_table;
    std::optional<QString> m_loadedBookNo; // empty text: the whole table
    std::optional<QString> m_currentKey;
    bool m_moveOpen = false;
    bool m_holding = false;
    audit::Session m_auditSession;
    audit::Writer m_audit;
    AuditRows m_auditRows;
    BeforeCommit m_beforeCommit;
    std::optional<MovelogRecord> m_lastWritten;
};

// Bookings by number over qryJailBook_SelectByBookNo.
class JailBookQueryLookup final : public IBookingLookup {
public:
    explicit JailBookQueryLookup(SqlConnection &jail);

    TQxMSQuery &query() { return m_query; }

    std::optional<JailBooking> FindBooking(const QString &bookNo) override;

private:
    TQxMSQuery m_query;
};
