/*
 * Implements RecordLock, which locks a dataset's current row by creating a table named after it
 * through RecordLockTables and writing a holder row into it, and drops that table to unlock. Its
 * state is shared across calls: m_lockTableName is the lock held now, m_session is the session it
 * was taken in, m_retaken marks a lock taken back from the deferred list, and m_deferred holds
 * locks kept until the open transaction ends. Each entry point except checkStillHeld first runs
 * forgetEndedSession, so nothing from an ended session is taken as still held. The file also holds
 * TQxMSQuery's check for legacy index properties.
 */
#include "QxMSAccess.h"

#include "db/RecordLockTables.h"
#include "platform/clock/Clock.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sysinfo/SystemInfo.h"

#include <utility>

namespace {

const QString uniqueKeyField = QStringLiteral("UniqueKey");

// Besides the cut fields, the row names this station's computer, user and program and the clock's
// current time, which buildLockError later shows to a refused session.
LockHolderRow holderRow(const QString &database, const QString &table, const QString &uniqueKey)
{
    // Cut to the lock table's column widths; the lock's name keeps them whole.
    return LockHolderRow { database.left(30), table.left(100), uniqueKey.left(22),
        SystemInfo::computerName().left(30), SystemInfo::userName().left(30),
        SystemInfo::programFileName().left(30), SystemClock::instance().now() };
}

} // namespace

// For example, database "Jail", table "Movelog" and key "a]1" give "##LOCK-JAIL.MOVELOG.A]1", then
// "##LOCK-JAIL.MOVELOG.A]]1", wrapped as "[tempdb].[dbo].[##LOCK-JAIL.MOVELOG.A]]1]".
QString RecordLock::lockTableNameFor(
    const QString &database, const QString &table, const QString &uniqueKey)
{
    QString name = QStringLiteral("##LOCK-")
        + (database + QLatin1Char('.') + table + QLatin1Char('.') + uniqueKey).toUpper();
    name.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QStringLiteral("[tempdb].[dbo].[") + name + QLatin1Char(']');
}

void RecordLock::lock(SqlDataSet &dataSet)
{
    if (!m_make)
        return;
    SqlConnection *connection = dataSet.Connection();
    const std::optional<SqlField> key = dataSet.FindField(uniqueKeyField);
    // Clearing the name means a later unlock has nothing to drop, and the edit goes ahead without
    // a lock.
    if (!connection || !key) {
        m_lockTableName.clear();
        return;
    }

    // This must come before the comparison below, so that a name left from an ended session is not
    // mistaken for a lock still held.
    forgetEndedSession(*connection);
    const QString database = connection->Database();
    const QString table = dataSet.UpdatingTable();
    const QString uniqueKey = key->AsString();
    const QString name = lockTableNameFor(database, table, uniqueKey);
    // The same row is already locked here, so the lock tables are not touched again.
    if (!m_lockTableName.isEmpty() && m_lockTableName == name)
        return;
    // The name is set before create because buildLockError reads the holder of m_lockTableName.
    m_lockTableName = name;
    // Written earlier in the transaction still open: held already.
    m_retaken = m_deferred.removeOne(name);
    // A lock taken back from the deferred list keeps m_retaken set, so its unlock defers again
    // instead of dropping it.
    if (m_retaken)
        return;

    RecordLockTables &tables = RecordLockTables::of(*connection);
    try {
        tables.create(m_lockTableName);
        // Recorded only after create succeeds; checkStillHeld and forgetEndedSession compare
        // against it.
        m_session = connection->SessionId();
    } catch (...) {
        // The usual cause is another session holding the row; its own
        // error says less than the holder's details do.
        EQxDBLockError refusal = buildLockError(dataSet);
        // Cleared only after the error is built, so that a later unlock does not drop a lock that
        // belongs to another session.
        m_lockTableName.clear();
        throw refusal;
    }
    try {
        tables.insertHolder(m_lockTableName, holderRow(database, table, uniqueKey));
    } catch (...) {
        // m_retaken is false on this path, so unlock drops the table that was just created instead
        // of deferring it.
        unlock(dataSet);
        throw;
    }
}

void RecordLock::unlock(SqlDataSet &dataSet) noexcept
{
    if (!m_make || !dataSet.Connection() || m_lockTableName.isEmpty())
        return;
    forgetEndedSession(*dataSet.Connection());
    // Checked again because forgetEndedSession may just have cleared the name.
    if (m_lockTableName.isEmpty())
        return;
    if (m_retaken) {
        // Its row was written in the open transaction: kept until it ends.
        deferUnlock();
        return;
    }
    try {
        RecordLockTables::of(*dataSet.Connection()).drop(m_lockTableName);
    } catch (...) {
        // The lock goes with the session at the latest.
    }
    // The name is cleared even when the drop failed.
    m_lockTableName.clear();
}

bool RecordLock::deferUnlock()
{
    if (m_lockTableName.isEmpty())
        return false;
    m_deferred << m_lockTableName;
    m_lockTableName.clear();
    m_retaken = false;
    // True only when the list grows from empty to one entry. If two rows are written in one
    // transaction, the first call returns true and the second returns false, so the caller
    // subscribes to the end of the transaction only once.
    return m_deferred.size() == 1;
}

void RecordLock::unlockDeferred(SqlDataSet &dataSet) noexcept
{
    if (!dataSet.Connection())
        return;
    forgetEndedSession(*dataSet.Connection());
    // The list is emptied before the drops, so each name is dropped at most once.
    const QStringList names = std::exchange(m_deferred, {});
    for (const QString &name : names) {
        try {
            RecordLockTables::of(*dataSet.Connection()).drop(name);
        } catch (...) {
            // The lock goes with the session at the latest.
        }
    }
}

void RecordLock::forgetEndedSession(const SqlConnection &connection)
{
    // m_session starts at 0, so locks are kept only while the connection reports the session in
    // which create succeeded.
    if (connection.SessionId() == m_session)
        return;
    m_lockTableName.clear();
    m_deferred.clear();
    m_retaken = false;
}

void RecordLock::checkStillHeld(SqlDataSet &dataSet) const
{
    SqlConnection *connection = dataSet.Connection();
    if (!m_make || !connection || m_lockTableName.isEmpty())
        return;
    // A use finds a lost session: without this, a new one would open quietly.
    connection->Open();
    // The session differs when Open had to reconnect, and the lock died with the old session.
    if (connection->SessionId() != m_session) {
        throw EDatabaseError(
            QStringLiteral("The record lock %1 ended with the connection to database %2; the "
                           "change was not saved. Edit the record again.")
                .arg(m_lockTableName, connection->Database()));
    }
}

EQxDBLockError RecordLock::buildLockError(const SqlDataSet &dataSet) const
{
    // The error starts with the refusal line alone and with empty holder fields.
    EQxDBLockError error(EQxDBLockError::refusalText(), {}, {}, {}, {}, {}, {}, {});
    try {
        const std::optional<LockHolderRow> holder
            = RecordLockTables::of(*dataSet.Connection()).readHolder(m_lockTableName);
        // When no holder row can be read, the error keeps only its first line.
        if (holder) {
            error.setDatabaseName(holder->DatabaseName);
            error.setTableName(holder->TableName);
            error.setUniqueKey(holder->UniqueKey);
            error.setComputerName(holder->ComputerName);
            error.setUserName(holder->UserName);
            error.setProgramName(holder->ProgramName);
            error.setTimeLocked(holder->TimeLocked);
            error.appendHolderDetails();
        }
    } catch (...) {
        // The holder let go in between: the first line is all there is to say.
    }
    return error;
}

void TQxMSQuery::Loaded() const
{
    // This throws when any legacy property differs from its default: non-empty IndexDefs,
    // AutoLoadIndexDefs switched off, or a non-empty IndexName or TableName.
    if (!IndexDefs.isEmpty() || !AutoLoadIndexDefs || !IndexName.isEmpty()
        || !TableName.isEmpty()) {
        throw Exception(QStringLiteral("TQxMSQuery '%1' must be converted to TQxMSSearchQuery")
                            .arg(objectName()));
    }
}
