/*
 * Each test opens its own connections to the suite's JAIL database and works on one lock name.
 * create takes the lock and insertHolder records who holds it, so other sessions can readHolder
 * it. drop frees the lock for a new create. When TestDatabases gives a skip reason, for example
 * because no backend is available, every test is skipped in init.
 */
#include "TestDatabases.h"

#include "db/RecordLockTables.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "server/Schema.h"

#include <QTest>

#include <memory>

// Record locks between two sessions, on the embedded backend and on
// PostgreSQL when the suite runs there.
class tst_RecordLockTables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void secondSessionIsRefusedAndSeesHolder();
    void lockEndsWithItsSession();
    void droppedLockIsFreeAgain();

private:
    // Each call opens a separate connection, so two calls stand for two stations.
    std::unique_ptr<SqlConnection> session() const
    {
        auto connection = std::make_unique<SqlConnection>();
        connection->SetConnectString(m_jail);
        connection->Open();
        return connection;
    }

    // Every test uses this same lock name and holder row.
    const QString m_name = QStringLiteral("##LOCK-JAIL.MOVELOG.K1");
    const LockHolderRow m_row { QStringLiteral("JAIL"), QStringLiteral("Movelog"),
        QStringLiteral("K1"), QStringLiteral("STATION-1"), QStringLiteral("ANN"),
        QStringLiteral("Movelog"), QDateTime(QDate(2026, 12, 13), QTime(4, 30, 1, 250)) };
    std::unique_ptr<TestDatabases> m_databases;
    QString m_jail;
};

void tst_RecordLockTables::init()
{
    m_databases = std::make_unique<TestDatabases>();
    if (!m_databases->skipReason().isEmpty())
        QSKIP(qPrintable(m_databases->skipReason()));
    m_jail = m_databases->suiteDatabase(server::Db::Jail);
}

void tst_RecordLockTables::cleanup()
{
    m_databases.reset();
}

void tst_RecordLockTables::secondSessionIsRefusedAndSeesHolder()
{
    auto first = session();
    auto second = session();
    RecordLockTables::of(*first).create(m_name);
    RecordLockTables::of(*first).insertHolder(m_name, m_row);
    // While the first session holds the lock, create from a second one throws. The holder row is
    // still readable from that second session.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, RecordLockTables::of(*second).create(m_name));
    const std::optional<LockHolderRow> holder = RecordLockTables::of(*second).readHolder(m_name);
    QVERIFY(holder.has_value());
    QCOMPARE(holder->UserName, m_row.UserName);
    QCOMPARE(holder->ComputerName, m_row.ComputerName);
    QCOMPARE(holder->UniqueKey, m_row.UniqueKey);
    QCOMPARE(holder->TimeLocked, m_row.TimeLocked);
}

void tst_RecordLockTables::lockEndsWithItsSession()
{
    auto first = session();
    RecordLockTables::of(*first).create(m_name);
    RecordLockTables::of(*first).insertHolder(m_name, m_row);
    first->Close(); // as a station that dies
    auto second = session();
    // A server frees a gone session's locks once it notices the session end,
    // a moment after the client let go.
    bool taken = false;
    // Once create succeeds, taken stays true, so later polls return at once. Calling create again
    // would throw because this session now holds the lock.
    const auto take = [&] {
        try {
            if (!taken)
                RecordLockTables::of(*second).create(m_name);
            taken = true;
        } catch (const EDatabaseError &) {
            // still held: asked again
        }
        return taken;
    };
    // Polls take() until it returns true, for up to 10 seconds, failing if the dead session's lock
    // is never freed.
    QTRY_VERIFY_WITH_TIMEOUT(take(), 10000);
    // The new holder's row replaces the dead session's.
    LockHolderRow mine = m_row;
    mine.UserName = QStringLiteral("BOB");
    RecordLockTables::of(*second).insertHolder(m_name, mine);
    QCOMPARE(RecordLockTables::of(*second).readHolder(m_name)->UserName, QStringLiteral("BOB"));
}

void tst_RecordLockTables::droppedLockIsFreeAgain()
{
    auto first = session();
    auto second = session();
    RecordLockTables::of(*first).create(m_name);
    RecordLockTables::of(*first).insertHolder(m_name, m_row);
    RecordLockTables::of(*first).drop(m_name);
    // After drop, no holder row is left, and another session can take the same name.
    QVERIFY(!RecordLockTables::of(*second).readHolder(m_name).has_value());
    RecordLockTables::of(*second).create(m_name);
}

QTEST_GUILESS_MAIN(tst_RecordLockTables)
#include "tst_RecordLockTables.moc"
