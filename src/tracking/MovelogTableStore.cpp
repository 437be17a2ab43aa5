#include "MovelogTableStore.h"

#include "tracking/CurrentMovelogRecord.h"

#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"

namespace {

const QString bookNoField = QStringLiteral("BOOKNO");
const QString activeField = QStringLiteral("ACTIVE");
const QString uniqueKeyField = QStringLiteral("UNIQUEKEY");

const audit::AuditedTable &movelogTable()
{
    return audit::auditedTable(QStringLiteral("Movelog"));
}

// A row of the dataset's table as a read would give it back, column by
// column from `value`; none where the connection cannot tell without
// reading.
std::optional<audit::Row> rowAsStored(
    const SqlConnection &connection, const SqlDataSet &dataSet, const auto &value)
{
    audit::Row row;
    const QList<SqlFieldDef> &fields = dataSet.FieldDefs();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).calculated)
            continue;
        std::optional<QVariant> stored = connection.ReadBack(value(i));
        if (!stored)
            return std::nullopt;
        row.insert(fields.at(i).name, std::move(*stored));
    }
    return row;
}

} // namespace

MovelogTableStore::MovelogTableStore(SqlConnection &jail, ReloadScope scope, AuditRows auditRows)
    : m_jail(jail)
    , m_scope(scope)
    , m_auditSession(AuditSessionOn(jail))
    , m_audit(m_auditSession, ProgramActor())
    , m_auditRows(auditRows)
{
    m_table.setObjectName(QStringLiteral("tblMovelog"));
    m_table.SetConnection(&jail);
    m_table.SetTableName(QStringLiteral("Movelog"));
    m_table.SetKeyFields(uniqueKeyField);
    m_table.SetAfterInsert(
        [](SqlDataSet &dataSet) { dataSet.FieldByName(uniqueKeyField).SetValue(NewUniqueKey()); });
}

void MovelogTableStore::Reload(const QString &bookNo)
{
    m_currentKey.reset();
    m_loadedBookNo.reset();
    m_table.Close();
    if (m_scope == ReloadScope::Booking)
        m_table.SetWhereEquals({ { QStringLiteral("BookNo"), bookNo } });
    m_table.Open();
    m_loadedBookNo = m_scope == ReloadScope::Booking ? bookNo : QString();
}

void MovelogTableStore::ensureLoaded(const QString &bookNo)
{
    const QString wanted = m_scope == ReloadScope::Booking ? bookNo : QString();
    if (m_loadedBookNo != wanted || !m_table.Active())
        Reload(bookNo);
}

std::optional<MovelogRecord> MovelogTableStore::FindActive(const QString &bookNo)
{
    ensureLoaded(bookNo);
    m_currentKey.reset();
    // Rows are read without trailing blanks; the searched number loses them too.
    if (!m_table.Locate(QStringList { bookNoField, activeField },
            QVariantList { ComparableBookNo(bookNo), true }))
        return std::nullopt;
    const MovelogRecord record = readRow();
    m_currentKey = record.UNIQUEKEY;
    return record;
}

bool MovelogTableStore::ExistsAny(const QString &bookNo)
{
    ensureLoaded(bookNo);
    return m_table.Locate(bookNoField, ComparableBookNo(bookNo));
}

SavedRecord MovelogTableStore::Insert(const MovelogWriter &write, ScanSource source)
{
    const bool ownTransaction = !m_jail.InTransaction();
    if (ownTransaction)
        m_jail.StartTransaction();
    MovelogRecord record;
    std::optional<QString> chainBreak;
    try {
        m_table.Append(); // the after-insert handler sets UNIQUEKEY
        record = readRow();
        write(record);
        // Outside a move the decision was "no active record"; another
        // station may have opened one since.
        if (!m_moveOpen && record.Active && activeRecordExists(record.BookNo))
            throw ERecordChangedError(record.BookNo);
        writeColumns(nullptr, record);
        chainBreak = postAudited(source);
        if (ownTransaction)
            commitWrites();
    } catch (const EDatabaseError &) {
        m_table.Cancel();
        if (!ownTransaction)
            throw;
        rollbackQuietly();
        forgetLoadedRows();
        // A server that checks uniqueness without waiting for the writer
        // slot (PostgreSQL) refuses the second active record of two stations
        // that both found none: the other station's record came first.
        if (!m_moveOpen && record.Active && activeRecordExists(record.BookNo))
            throw ERecordChangedError(record.BookNo);
        throw;
    } catch (...) {
        m_table.Cancel();
        if (ownTransaction) {
            rollbackQuietly();
            forgetLoadedRows();
        }
        throw;
    }
    return { readRow(), chainBreak };
}

SavedRecord MovelogTableStore::Edit(
    const MovelogRecord &record, const MovelogWriter &write, ScanSource source)
{
    if (!m_table.Active() || !m_table.Locate(uniqueKeyField, record.UNIQUEKEY)) {
        throw EDatabaseError(QStringLiteral("Location record %1 of booking %2 is not loaded.")
                                 .arg(record.UNIQUEKEY, record.BookNo));
    }
    // The lock comes before the transaction: on SQL Server a lock table made
    // inside one keeps its name reserved until the commit, so the next
    // station would wait instead of being refused.
    m_table.LockRecord();
    const bool ownTransaction = !m_jail.InTransaction();
    std::optional<QString> chainBreak;
    try {
        if (ownTransaction)
            m_jail.StartTransaction();
        m_table.Edit(); // re-reads the row inside the transaction
        const MovelogRecord stored = readRow();
        if (!SameDecisionColumns(stored, record))
            throw ERecordChangedError(record.BookNo);
        MovelogRecord changed = stored;
        write(changed);
        writeColumns(&stored, changed);
        chainBreak = postAudited(source); // the lock stays until the transaction ends
        if (ownTransaction && !m_moveOpen)
            commitWrites();
    } catch (...) {
        m_table.Cancel();
        const bool undone = ownTransaction && !m_moveOpen;
        if (undone)
            rollbackQuietly();
        m_table.UnlockRecord(); // still held when no transaction began
        if (undone)
            forgetLoadedRows();
        throw;
    }
    return { readRow(), chainBreak };
}

void MovelogTableStore::SetOfficer(const QString &login, const QString &officerNo)
{
    audit::Actor actor = ProgramActor(login);
    actor.officerNo = officerNo;
    m_audit.setActor(actor);
}

bool MovelogTableStore::activeRecordExists(const QString &bookNo)
{
    const QString sql
        = QStringLiteral("SELECT COUNT(*) FROM Movelog WHERE BookNo = ? AND Active = 1");
    SqlRows query = m_jail.runStatement(sql, { bookNo });
    const bool exists = query.next() && query.value(0).toInt() > 0;
    m_jail.recycle(sql, std::move(query));
    return exists;
}

MovelogRecord MovelogTableStore::Hold(const MovelogRecord &record)
{
    ReleaseHeld();
    if (!m_table.Active() || !m_table.Locate(uniqueKeyField, record.UNIQUEKEY)) {
        // The loaded rows are another booking's; read this one's again.
        Reload(record.BookNo);
        if (!m_table.Locate(uniqueKeyField, record.UNIQUEKEY)) {
            throw EDatabaseError(
                QStringLiteral("Location record %1 of booking %2 is no longer in table Movelog.")
                    .arg(record.UNIQUEKEY, record.BookNo));
        }
    }
    m_table.Edit(); // takes the lock and re-reads the row
    m_holding = true;
    return readRow();
}

bool MovelogTableStore::Holding() const
{
    return m_holding && m_table.State() == DataSetState::Edit;
}

SavedRecord MovelogTableStore::SaveHeld(const MovelogWriter &write)
{
    if (!Holding())
        throw EDatabaseError(QStringLiteral("No location record is held to save."));
    const MovelogRecord stored = readRow();
    MovelogRecord changed = stored;
    write(changed);
    writeColumns(&stored, changed);
    std::optional<QString> chainBreak;
    try {
        SqlTransaction transaction(m_jail);
        // A note is no booking number entered.
        chainBreak = postAudited(ScanSource::Unknown);
        transaction.commit();
    } catch (...) {
        forgetLoadedRows();
        throw;
    }
    m_holding = false;
    return { readRow(), chainBreak };
}

void MovelogTableStore::ReleaseHeld() noexcept
{
    if (!Holding()) {
        m_holding = false;
        return;
    }
    m_holding = false;
    try {
        m_table.Cancel();
    } catch (...) {
        // Cancelling drops the lock whatever else fails.
    }
}

std::optional<QString> MovelogTableStore::postAudited(ScanSource source)
{
    m_lastWritten.reset();
    if (m_auditRows == AuditRows::Omitted) {
        m_table.Post();
        m_lastWritten = readRow();
        return std::nullopt;
    }
    const QString key = m_table.FieldByName(uniqueKeyField).Value().toString();
    const bool inserting = m_table.State() == DataSetState::Insert;
    // The row before is the one re-read under the lock when the edit began
    // (a new GUID had none), the row after is what is written: every
    // column, as the writes set them all. Neither is read again where the
    // backend tells what a read would give back.
    const std::optional<audit::Row> before
        = inserting ? audit::Row() : rowAsStored(m_jail, m_table, [this](int i) {
              return m_table.ValueAt(m_table.RecNo(), i);
          });
    const std::optional<audit::Row> after
        = rowAsStored(m_jail, m_table, [this](int i) { return m_table.Fields(i).Value(); });
    const auto post = [this] { m_table.Post(); };
    std::optional<QString> chainBreak;
    if (before && after)
        chainBreak = m_audit.recordKnownChange(movelogTable(), key, *before, *after, post, source);
    else if (inserting) // the key is a new GUID: no row had it before the insert
        chainBreak = m_audit.recordInsert(movelogTable(), key, post, source);
    else
        chainBreak = m_audit.recordChange(movelogTable(), key, post, source);
    m_lastWritten = readRow();
    return chainBreak;
}

void MovelogTableStore::rollbackQuietly() noexcept
{
    try {
        m_jail.Rollback();
    } catch (...) {
        // The transaction ends with the session at the latest.
    }
}

std::optional<MovelogRecord> MovelogTableStore::CurrentRecord() const
{
    if (!m_currentKey || !m_table.Active() || !m_table.Locate(uniqueKeyField, *m_currentKey))
        return std::nullopt;
    return readRow();
}

void MovelogTableStore::BeginMove()
{
    if (m_moveOpen || m_jail.InTransaction())
        throw EDatabaseError(
            QStringLiteral("A move is already open on database %1.").arg(m_jail.Database()));
    // The transaction begins with the first write, once its record is locked.
    m_moveOpen = true;
}

void MovelogTableStore::CommitMove()
{
    if (m_jail.InTransaction())
        commitWrites(); // releases the closed record's lock
    m_moveOpen = false;
}

void MovelogTableStore::commitWrites()
{
    if (m_beforeCommit && m_lastWritten)
        m_beforeCommit(*m_lastWritten);
    m_jail.Commit();
}

void MovelogTableStore::RollbackMove() noexcept
{
    m_moveOpen = false;
    try {
        m_table.Cancel();
    } catch (...) {
    }
    rollbackQuietly();
    forgetLoadedRows();
}

void MovelogTableStore::forgetLoadedRows() noexcept
{
    m_loadedBookNo.reset();
    m_currentKey.reset();
    try {
        m_table.Close();
    } catch (...) {
    }
}

MovelogRecord MovelogTableStore::readRow() const
{
    return CurrentMovelogRecord(m_table);
}

void MovelogTableStore::writeColumns(const MovelogRecord *before, const MovelogRecord &after)
{
    // Unchanged columns stay out of the UPDATE (and out of the indexes).
    for (const MovelogColumn column : MovelogColumns()) {
        const QVariant value = MovelogValue(after, column);
        if (!before || value != MovelogValue(*before, column))
            m_table.FieldByName(MovelogColumnName(column)).SetValue(value);
    }
}

JailBookQueryLookup::JailBookQueryLookup(SqlConnection &jail)
{
    QStringList columns;
    for (const JailBookColumn column : JailBookColumns())
        columns << JailBookColumnName(column);
    m_query.setObjectName(QStringLiteral("qryJailBook_SelectByBookNo"));
    m_query.SetConnection(&jail);
    m_query.SetReadOnly(true);
    m_query.SetSQL(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
        + QStringLiteral(" FROM jailbook WHERE BookNo = :BookNo"));
}

std::optional<JailBooking> JailBookQueryLookup::FindBooking(const QString &bookNo)
{
    m_query.Close();
    m_query.ParamByName(QStringLiteral("BookNo")).SetValue(bookNo);
    m_query.Open();
    if (m_query.IsEmpty())
        return std::nullopt;
    JailBooking booking;
    for (const JailBookColumn column : JailBookColumns())
        SetJailBookValue(booking, column, m_query.FieldByName(JailBookColumnName(column)).Value());
    return booking;
}
