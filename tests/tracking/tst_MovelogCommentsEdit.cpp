/*
 * Tests MovelogCommentsEdit, which saves an officer's comment note on a Movelog record while other
 * stations may have written to the same comments. Merge decides the saved text from three inputs:
 * the comments as shown, the officer's edit, and what is stored now. Begin takes the store's lock
 * on the shown record. Save merges the edit against the stored comments, writes the result and
 * releases the lock. A refused lock or a failing write leaves the note pending, so Save can be
 * called again.
 */
#include "tracking/MovelogCommentsEdit.h"

#include "InMemoryMovelogStore.h"

#include "db/EQxDBLockError.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What a note's save stores when others wrote to the comments meanwhile.
class tst_MovelogCommentsEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void merge_data();
    void merge();
    void savesOverWhatWasStoredMeanwhile();
    void refusedLockKeepsTheNotePending();
    void failedSaveKeepsTheNotePending();
};

namespace {

// The record as the officer saw it. Its key K1 is the one the refused-lock case holds elsewhere.
MovelogRecord shownRecord()
{
    MovelogRecord record;
    record.BookNo = u"26-01001"_s;
    record.UNIQUEKEY = u"K1"_s;
    record.Active = true;
    record.Comments = u"A"_s;
    return record;
}

} // namespace

void tst_MovelogCommentsEdit::merge_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("saved");

    // Stored still equals shown, so the edit is saved as typed.
    QTest::newRow("nobody else wrote") << u"A"_s << u"A, B"_s << u"A"_s << u"A, B"_s;
    // A cleared edit is stored cleared, as a null string.
    QTest::newRow("officer cleared it") << u"A"_s << QString() << u"A"_s << QString();
    // The edit starts with the shown text, so only its tail " seen" is added after the stored
    // text.
    QTest::newRow("a note appended elsewhere, officer appended")
        << u"A"_s << u"A seen"_s << u"A\r\nNOTE.  X"_s << u"A\r\nNOTE.  X seen"_s;
    // The edit no longer starts with the shown "A", so it goes on a new line (CRLF) after the
    // stored text.
    QTest::newRow("a note appended elsewhere, officer rewrote")
        << u"A"_s << u"B"_s << u"A\r\nNOTE.  X"_s << u"A\r\nNOTE.  X\r\nB"_s;
}

void tst_MovelogCommentsEdit::merge()
{
    QFETCH(QString, shown);
    QFETCH(QString, edited);
    QFETCH(QString, stored);
    QFETCH(QString, saved);
    QCOMPARE(MovelogCommentsEdit::Merge(shown, edited, stored), saved);
}

void tst_MovelogCommentsEdit::savesOverWhatWasStoredMeanwhile()
{
    InMemoryMovelogStore store { { shownRecord() } };
    MovelogRecord appended = shownRecord();
    appended.Comments = u"A\r\nNOTE.  X"_s;
    // The stored comments now differ from what Begin will be shown.
    store.storeElsewhere(appended);
    MovelogCommentsEdit edit(store);

    edit.Begin(shownRecord());
    QVERIFY(edit.Locked());
    // Save merges against "A\r\nNOTE.  X" as stored now, not against the shown "A".
    QCOMPARE(edit.Save(u"A seen"_s).record.Comments, u"A\r\nNOTE.  X seen"_s);

    QCOMPARE(store.storedRows().at(0).Comments, u"A\r\nNOTE.  X seen"_s);
    QVERIFY(!edit.Pending());
    // A successful save also gives the lock back.
    QVERIFY(!store.Holding());
}

void tst_MovelogCommentsEdit::refusedLockKeepsTheNotePending()
{
    InMemoryMovelogStore store { { shownRecord() } };
    store.holdLockElsewhere(u"K1"_s);
    MovelogCommentsEdit edit(store);

    QVERIFY_THROWS_EXCEPTION(EQxDBLockError, edit.Begin(shownRecord()));
    QVERIFY(edit.Pending());
    QVERIFY(!edit.Locked());
    // Without a lock, Save throws the same lock error and still writes nothing.
    QVERIFY_THROWS_EXCEPTION(EQxDBLockError, edit.Save(u"A seen"_s));
    QVERIFY(edit.Pending());
    QCOMPARE(store.storedRows().at(0).Comments, u"A"_s);
}

void tst_MovelogCommentsEdit::failedSaveKeepsTheNotePending()
{
    InMemoryMovelogStore store { { shownRecord() } };
    MovelogCommentsEdit edit(store);
    edit.Begin(shownRecord());
    // Only the next edit fails. The retry below goes through, and because the stored text is still
    // "A" the edit is saved as typed.
    store.failNextEdit(std::make_exception_ptr(EDatabaseError(u"disk full"_s)));

    QVERIFY_THROWS_EXCEPTION(EDatabaseError, edit.Save(u"A seen"_s));
    QVERIFY(edit.Pending());
    QCOMPARE(edit.Save(u"A seen"_s).record.Comments, u"A seen"_s);
    QVERIFY(!edit.Pending());
}

QTEST_MAIN(tst_MovelogCommentsEdit)
#include "tst_MovelogCommentsEdit.moc"
