#pragma once

#include "tracking/IMovelogStore.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <exception>

// Location records in memory, modelled on the database store: a stored
// table, a loaded copy that searches run over (refreshed by Reload), record
// locks other stations may hold, saves that can be made to fail, and moves
// that commit or roll back.
class InMemoryMovelogStore final : public IMovelogStore {
public:
    // The rows as stored and loaded when the table is first opened.
    explicit InMemoryMovelogStore(QList<MovelogRecord> rows = {});

    // Another station writes a row; this store sees it after the next Reload.
    void storeElsewhere(const MovelogRecord &record);

    // Another station holds the lock of the row with this key.
    void holdLockElsewhere(const QString &uniqueKey);

    // The next save of that kind raises this error instead of saving.
    void failNextInsert(std::exception_ptr error) { m_failInsert = std::move(error); }
    void failNextEdit(std::exception_ptr error) { m_failEdit = std::move(error); }

    // The next save hands back this chain break, as an audit trail found
    // broken under it would.
    void breakChainAtNextSave(const QString &finding) { m_chainBreak = finding; }

    const QList<MovelogRecord> &storedRows() const { return m_stored; }
    // How the booking number of each Insert and Edit reached the station, in order.
    const QList<ScanSource> &writeSources() const { return m_sources; }
    // The login and officer number SetOfficer named last.
    const QStringList &officer() const { return m_officer; }
    int reloadCount() const { return m_reloads; }

    void Reload(const QString &bookNo) override;
    std::optional<MovelogRecord> FindActive(const QString &bookNo) override;
    bool ExistsAny(const QString &bookNo) override;
    SavedRecord Insert(const MovelogWriter &write, ScanSource source) override;
    SavedRecord Edit(
        const MovelogRecord &record, const MovelogWriter &write, ScanSource source) override;
    void SetOfficer(const QString &login, const QString &officerNo) override
    {
        m_officer = { login, officerNo };
    }
    std::optional<MovelogRecord> CurrentRecord() const override;
    MovelogRecord Hold(const MovelogRecord &record) override;
    bool Holding() const override { return m_held.has_value(); }
    SavedRecord SaveHeld(const MovelogWriter &write) override;
    void ReleaseHeld() noexcept override { m_held.reset(); }
    void BeginMove() override;
    void CommitMove() override;
    void RollbackMove() noexcept override;

private:
    // Puts the row in both the stored table and the loaded copy.
    SavedRecord save(const MovelogRecord &record);
    // Refuses a record whose lock another station holds.
    void checkLock(const QString &uniqueKey) const;

    QList<MovelogRecord> m_stored;
    QList<MovelogRecord> m_loaded;
    std::optional<QString> m_currentKey;
    std::optional<QString> m_held; // the key of the record held for a note
    QHash<QString, bool> m_lockedElsewhere;
    std::exception_ptr m_failInsert;
    std::exception_ptr m_failEdit;
    std::optional<QString> m_chainBreak;
    QList<ScanSource> m_sources;
    QStringList m_officer;
    struct Snapshot {
        QList<MovelogRecord> stored;
        QList<MovelogRecord> loaded;
    };
    std::optional<Snapshot> m_move;
    int m_reloads = 0;
};
