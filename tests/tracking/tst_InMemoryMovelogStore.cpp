/*
 * Tests the in-memory Movelog store that stands for the database store in the engine's tests. It
 * covers how book-number searches match, how inserts get keys, what a refused lock does, and that
 * a move scope discards its changes unless committed. Rows come from a helper as active check-ins
 * or history rows at INTAKE, each with a given key; no application object is needed.
 */
#include "InMemoryMovelogStore.h"

#include "db/EQxDBLockError.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Active rows get CheckedIn and the rest History, so status and Active flag always agree in these
// rows.
MovelogRecord row(const QString &bookNo, bool active, const QString &key)
{
    MovelogRecord r;
    r.BookNo = bookNo;
    r.Status = active ? MovelogStatus::CheckedIn : MovelogStatus::History;
    r.Active = active;
    r.Location = u"INTAKE"_s;
    r.UNIQUEKEY = key;
    return r;
}

} // namespace

// The engine's tests lean on this fake behaving like the database store.
class tst_InMemoryMovelogStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void searchesCompareWholeValues();
    void insertSetsAFreshKeyBeforeTheWriterRuns();
    void refusedLockLeavesTheRowAsStored();
    void moveIsKeptOnlyWhenCommitted();
};

void tst_InMemoryMovelogStore::searchesCompareWholeValues()
{
    InMemoryMovelogStore store({ row(u"B1000"_s, true, u"K1"_s), row(u"b100"_s, true, u"K2"_s),
        row(u"B100"_s, false, u"K3"_s), row(u"B100"_s, true, u"K4"_s),
        row(u"B200"_s, false, u"K5"_s) });

    // FindActive must return K4, the active B100, rather than the longer B1000 or the closed K3,
    // and leave K4 as the current record.
    QCOMPARE(store.FindActive(u"B100"_s)->UNIQUEKEY, u"K4"_s);
    QCOMPARE(store.CurrentRecord()->UNIQUEKEY, u"K4"_s);

    // B200 exists only as history: FindActive finds nothing and clears the current record, while
    // ExistsAny still sees the row.
    QVERIFY(!store.FindActive(u"B200"_s));
    QVERIFY(!store.CurrentRecord());
    QVERIFY(store.ExistsAny(u"B200"_s));
    QVERIFY(!store.ExistsAny(u"B20"_s));
    QVERIFY(!store.ExistsAny(u" B200"_s));
    // Trailing blanks do not count, as on SQL Server.
    QVERIFY(store.ExistsAny(u"B200 "_s));
    QCOMPARE(store.FindActive(u"B100  "_s)->UNIQUEKEY, u"K4"_s);
}

void tst_InMemoryMovelogStore::insertSetsAFreshKeyBeforeTheWriterRuns()
{
    InMemoryMovelogStore store;
    QString keySeen;
    const MovelogRecord saved = store
                                    .Insert(
                                        [&keySeen](MovelogRecord &r) {
                                            keySeen = r.UNIQUEKEY;
                                            r.BookNo = u"B100"_s;
                                        },
                                        ScanSource::Unknown)
                                    .record;
    // The writer already sees a 22-character key, and the stored row keeps it; a second insert
    // must draw a different key.
    QCOMPARE(keySeen.size(), 22);
    QCOMPARE(saved.UNIQUEKEY, keySeen);
    QCOMPARE(store.storedRows(), QList { saved });
    QVERIFY(store.Insert([](MovelogRecord &) {}, ScanSource::Unknown).record.UNIQUEKEY != keySeen);
}

void tst_InMemoryMovelogStore::refusedLockLeavesTheRowAsStored()
{
    const MovelogRecord active = row(u"B100"_s, true, u"K1"_s);
    InMemoryMovelogStore store({ active });
    store.holdLockElsewhere(u"K1"_s);

    bool writerRan = false;
    // The lock is refused before the writer is called, so the writer never runs and the stored row
    // stays as built.
    QVERIFY_THROWS_EXCEPTION(EQxDBLockError,
        store.Edit(
            active, [&writerRan](MovelogRecord &) { writerRan = true; }, ScanSource::Unknown));
    QVERIFY(!writerRan);
    QCOMPARE(store.storedRows(), QList { active });
}

void tst_InMemoryMovelogStore::moveIsKeptOnlyWhenCommitted()
{
    const MovelogRecord active = row(u"B100"_s, true, u"K1"_s);
    const auto close = [](MovelogRecord &r) {
        r.Status = MovelogStatus::History;
        r.Active = false;
    };

    InMemoryMovelogStore store({ active });
    {
        MovelogMoveScope move(store);
        store.Edit(active, close, ScanSource::Unknown);
        store.Insert([](MovelogRecord &r) { r.BookNo = u"B100"_s; }, ScanSource::Unknown);
    }
    // The first scope ends without commit, so both the closing edit and the inserted row are
    // undone and the booking is active again.
    QCOMPARE(store.storedRows(), QList { active });
    QCOMPARE(store.FindActive(u"B100"_s), std::optional(active));

    {
        MovelogMoveScope move(store);
        store.Edit(active, close, ScanSource::Unknown);
        move.commit();
    }
    QCOMPARE(store.storedRows().size(), 1);
    QVERIFY(!store.storedRows().first().Active);
}

QTEST_APPLESS_MAIN(tst_InMemoryMovelogStore)
#include "tst_InMemoryMovelogStore.moc"
