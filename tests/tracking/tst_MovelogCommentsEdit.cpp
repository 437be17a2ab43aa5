#include "tracking/MovelogCommentsEdit.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What a note's save stores when others wrote to the comments meanwhile.
class tst_MovelogCommentsEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void merge_data();
    void merge();
};

void tst_MovelogCommentsEdit::merge_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("saved");

    QTest::newRow("nobody else wrote") << u"A"_s << u"A, B"_s << u"A"_s << u"A, B"_s;
    QTest::newRow("officer cleared it") << u"A"_s << QString() << u"A"_s << QString();
    QTest::newRow("a note appended elsewhere, officer appended")
        << u"A"_s << u"A seen"_s << u"A\r\nNOTE.  X"_s << u"A\r\nNOTE.  X seen"_s;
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

QTEST_MAIN(tst_MovelogCommentsEdit)
#include "tst_MovelogCommentsEdit.moc"
