#pragma once

#include "db/EQxDBLockError.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/SqlStoredProc.h"
#include "platform/sql/SqlTable.h"

#include <QString>
#include <QStringList>

// The record lock of one dataset: at most one row at a time, named after the
// database, the table and the row's UniqueKey. Shared by every locking
// dataset class below.
class RecordLock {
public:
    bool make() const { return m_make; }
    void setMake(bool on) { m_make = on; }
    const QString &lockTableName() const { return m_lockTableName; }

    // Locks the current row of `dataSet`; a row held elsewhere raises
    // EQxDBLockError with the holder's details. Rows without a UniqueKey
    // field, and datasets without a connection, are edited without a lock.
    // The row this lock already holds stays held.
    void lock(SqlDataSet &dataSet);
    // Drops the held lock, if any; never fails.
    void unlock(SqlDataSet &dataSet) noexcept;
    // Whether the held lock was taken back from those kept by deferUnlock:
    // its row was written earlier in the open transaction.
    bool writtenEarlier() const { return m_retaken; }
    // Keeps the held lock until the connection's open transaction ends;
    // true when it is the first lock waiting so.
    bool deferUnlock();
    // Drops the locks kept by deferUnlock; never fails.
    void unlockDeferred(SqlDataSet &dataSet) noexcept;
    // The refusal of the lock named now, with the holder's details when they
    // can still be read.
    EQxDBLockError buildLockError(const SqlDataSet &dataSet) const;
    // Throws when the lock held for the row being written died with its
    // session (the server or the network ended it): the row may have been
    // changed since, so the write must not go ahead.
    void checkStillHeld(SqlDataSet &dataSet) const;

    // "[tempdb].[dbo].[##LOCK-<DATABASE>.<TABLE>.<KEY>]", upper-cased as the
    // server's case-blind names compare, so JAIL and jail, Movelog and
    // movelog name one lock; the bracketed part quoted so that a "]" from
    // data cannot end it.
    static QString lockTableNameFor(
        const QString &database, const QString &table, const QString &uniqueKey);

private:
    // Forgets the locks of a session that has ended: they ended with it.
    void forgetEndedSession(const SqlConnection &connection);

    bool m_make = true;
    quint64 m_session = 0;
    QString m_lockTableName;
    bool m_retaken = false;
    QStringList m_deferred;
};

// A platform dataset with a pessimistic, cross-workstation lock on the row
// being edited or deleted: taken when the edit or delete begins, dropped on
// post, cancel, the end of the delete and close. A row written inside a
// transaction stays locked until the transaction ends: another station must
// not edit it while the write can still be undone or is not yet seen.
template <class PlatformDataSet> class TQxLockingDataSet : public PlatformDataSet {
public:
    explicit TQxLockingDataSet(QObject *parent = nullptr)
        : PlatformDataSet(parent)
    {
        this->SetRefreshing({ .beforeEdit = true });
    }

    ~TQxLockingDataSet() override
    {
        try {
            this->Close();
        } catch (...) {
            // Closing on the way out; the lock is dropped regardless.
        }
        m_lock.unlockDeferred(*this);
    }

    static QString QxVersion() { return QStringLiteral("2.1"); }

    bool RecordLocksMake() const { return m_lock.make(); }
    virtual void SetRecordLocksMake(bool on) { m_lock.setMake(on); }
    // The same setting under its second name.
    bool RecordLocksCheck() const { return RecordLocksMake(); }
    void SetRecordLocksCheck(bool on) { SetRecordLocksMake(on); }

    QString LockTableName() const { return m_lock.lockTableName(); }

    void LockRecord() { m_lock.lock(*this); }
    void UnlockRecord() { m_lock.unlock(*this); }
    EQxDBLockError BuildLockError() const { return m_lock.buildLockError(*this); }

    // Whether the current row is locked, by this dataset or elsewhere. Probes
    // by beginning an edit and cancelling it, so the dataset stays in browse
    // state.
    bool IsLocked()
    {
        if (!RecordLocksMake() || !this->Active() || this->RecNo() < 0)
            return false;
        if (this->State() == DataSetState::Edit || this->State() == DataSetState::Insert)
            return true;
        bool locked = false;
        try {
            this->Edit();
        } catch (...) {
            locked = true;
        }
        if (this->State() == DataSetState::Edit)
            this->Cancel();
        return locked;
    }

protected:
    void InternalEdit() override
    {
        LockRecord();
        try {
            PlatformDataSet::InternalEdit();
        } catch (...) {
            UnlockRecord();
            throw;
        }
    }

    void InternalPost() override
    {
        if (this->State() == DataSetState::Edit)
            m_lock.checkStillHeld(*this);
        // A failed post keeps the lock along with the edit state.
        PlatformDataSet::InternalPost();
        if (this->State() == DataSetState::Edit)
            releaseLock(true);
    }

    void InternalCancel() override
    {
        PlatformDataSet::InternalCancel();
        if (this->State() == DataSetState::Edit)
            releaseLock(false);
    }

    void InternalDelete() override
    {
        LockRecord();
        try {
            PlatformDataSet::InternalDelete();
        } catch (...) {
            releaseLock(true);
            throw;
        }
        releaseLock(true);
    }

    void InternalClose() override
    {
        PlatformDataSet::InternalClose();
        UnlockRecord();
    }

private:
    // Unlocks now, or, for a row written inside the connection's open
    // transaction, when the transaction ends.
    void releaseLock(bool wrote)
    {
        SqlConnection *connection = this->Connection();
        if (!connection || !connection->InTransaction() || !(wrote || m_lock.writtenEarlier())) {
            UnlockRecord();
            return;
        }
        if (m_lock.deferUnlock()) {
            QObject::connect(
                connection, &SqlConnection::transactionEnded, this,
                [this] { m_lock.unlockDeferred(*this); }, Qt::SingleShotConnection);
        }
    }

    RecordLock m_lock;
};

using TQxCustomMSQuery = TQxLockingDataSet<SqlQuery>;

// The locking query. The index properties exist only so that older
// definitions still load; a query that uses them must become a search query.
class TQxMSQuery : public TQxCustomMSQuery {
public:
    explicit TQxMSQuery(QObject *parent = nullptr)
        : TQxCustomMSQuery(parent)
    {
    }

    QString IndexName;
    QStringList IndexDefs;
    QString TableName;
    bool AutoLoadIndexDefs = true;

    // Run once the query's settings are complete; throws Exception when a
    // legacy index property is in use.
    void Loaded() const;
};

using TQxMSTable = TQxLockingDataSet<SqlTable>;
using TQxMSStoredProc = TQxLockingDataSet<SqlStoredProc>;
