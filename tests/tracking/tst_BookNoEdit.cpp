/*
 * Checks how the booking-number box labels its entry as scanned, typed, pasted or unknown. Helpers
 * stamp each key with a chosen time, so gaps are exact, and Source is then asked with the time of
 * submission. A scan needs enough characters in a close burst, followed by a prompt Enter or a
 * mouse submission. Pastes, hand corrections, late Enters, clearing and text set by the program
 * each lead to another answer.
 */
#include "tracking/BookNoEdit.h"

#include "TimedKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>

using namespace Qt::StringLiterals;
using Source = ScanSource;

// The booking-number box told a scanner's burst from typing and pasting, by
// key events carrying the timestamps the windowing system would give them.
class tst_BookNoEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void keyedNumbers_data();
    void keyedNumbers();
    void pastedNumbers_data();
    void pastedNumbers();
    void clearingStartsAfresh();
    void noUndo();

private:
    void key(int code, const QString &text, quint64 time,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        SendTimedKey(m_edit.get(), code, text, time, modifiers);
    }
    quint64 keyText(const QString &text, quint64 start, quint64 gap)
    {
        return SendTimedText(m_edit.get(), text, start, gap);
    }

    std::unique_ptr<BookNoEdit> m_edit;
};

void tst_BookNoEdit::init()
{
    // A new box is made, shown and focused before each test function, so no earlier text or timing
    // carries over and key events reach it.
    m_edit = std::make_unique<BookNoEdit>();
    m_edit->show();
    m_edit->setFocus();
}

void tst_BookNoEdit::keyedNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<quint64>("gap"); // between the characters
    QTest::addColumn<quint64>("enterAfter"); // 0: submitted with the mouse
    QTest::addColumn<bool>("backspace"); // one wrong character taken back
    QTest::addColumn<int>("source");

    QTest::newRow("scanner burst")
        << u"26-01001"_s << quint64(8) << quint64(9) << false << int(Source::Scanned);
    // Fifty between keys and fifty before Enter still count as a scan. Fast typing, at fifty-one
    // between keys, is typed even with Enter forty after, so the limit lies between the two.
    QTest::newRow("slowest scanner")
        << u"26-01001"_s << quint64(50) << quint64(50) << false << int(Source::Scanned);
    QTest::newRow("burst submitted with the mouse")
        << u"26-01001"_s << quint64(8) << quint64(0) << false << int(Source::Scanned);
    // This is the same burst as the first row, but Enter coming 600 after the last key makes the
    // whole entry typed.
    QTest::newRow("burst, Enter typed later")
        << u"26-01001"_s << quint64(8) << quint64(600) << false << int(Source::Typed);
    QTest::newRow("typing") << u"26-01001"_s << quint64(140) << quint64(200) << false
                            << int(Source::Typed);
    QTest::newRow("fast typing") << u"26-01001"_s << quint64(51) << quint64(40) << false
                                 << int(Source::Typed);
    // Three characters five apart are closer than any scan row, yet they count as typed: a burst
    // also needs enough characters.
    QTest::newRow("too short for a scan")
        << u"B12"_s << quint64(5) << quint64(5) << false << int(Source::Typed);
    QTest::newRow("burst corrected by hand")
        << u"26-01001"_s << quint64(8) << quint64(9) << true << int(Source::Typed);
}

void tst_BookNoEdit::keyedNumbers()
{
    QFETCH(QString, number);
    QFETCH(quint64, gap);
    QFETCH(quint64, enterAfter);
    QFETCH(bool, backspace);
    QFETCH(int, source);

    quint64 last = keyText(number, 1'000'000, gap);
    if (backspace) {
        // The backspace and the retyped last character keep the burst's pace, and the text ends as
        // the number again, so only the correction itself can make this row typed.
        key(Qt::Key_Backspace, {}, last + gap);
        last = keyText(number.right(1), last + 2 * gap, gap);
    }
    QCOMPARE(m_edit->text(), number);
    QCOMPARE(int(m_edit->Source(enterAfter ? last + enterAfter : 0)), source);
}

void tst_BookNoEdit::pastedNumbers_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("shortcut") << u"ctrl+v"_s;
    QTest::newRow("shift+insert") << u"shift+insert"_s;
    QTest::newRow("context menu") << u"menu"_s;
    QTest::newRow("part typed, part pasted") << u"typed then menu"_s;
}

void tst_BookNoEdit::pastedNumbers()
{
    QFETCH(QString, how);
    QApplication::clipboard()->setText(u"26-01001"_s);
    if (how == u"ctrl+v"_s) {
        key(Qt::Key_V, {}, 5000, Qt::ControlModifier);
    } else if (how == u"shift+insert"_s) {
        key(Qt::Key_Insert, {}, 5000, Qt::ShiftModifier);
    } else {
        if (how.startsWith(u"typed"_s))
            keyText(u"26"_s, 4000, 150);
        m_edit->paste(); // what the box's context menu item calls
    }
    QVERIFY(m_edit->text().endsWith(u"26-01001"_s));
    QCOMPARE(m_edit->Source(6000), Source::Pasted);
}

void tst_BookNoEdit::clearingStartsAfresh()
{
    QApplication::clipboard()->setText(u"26-01001"_s);
    m_edit->paste();
    m_edit->clear(); // the station clears the box after each submission
    // Clearing forgets the earlier paste: the box reports Unknown, and the burst six apart that
    // follows is judged a scan on its own.
    QCOMPARE(m_edit->Source(0), Source::Unknown);
    const quint64 last = keyText(u"26-01002"_s, 9000, 6);
    QCOMPARE(m_edit->Source(last + 6), Source::Scanned);
    // Set by the program, not entered: nothing is known of it.
    m_edit->setText(u"26-01003"_s);
    m_edit->clear();
    m_edit->setText(u"26-01003"_s);
    QCOMPARE(m_edit->Source(0), Source::Unknown);
}

void tst_BookNoEdit::noUndo()
{
    QTest::keyClicks(m_edit.get(), u"26-01001"_s);
    // The test owns the returned menu. The part of an item's text before a tab is its label, and
    // the part after it is the shortcut.
    const std::unique_ptr<QMenu> menu(m_edit->CreateContextMenu());
    QStringList items;
    for (const QAction *action : menu->actions())
        items << action->text().section(u'\t', 0, 0);
    const QString shown = items.join(u", "_s);
    QVERIFY2(items.contains(u"&Paste"_s), qPrintable(shown));
    QVERIFY2(!items.contains(u"&Undo"_s) && !items.contains(u"&Redo"_s), qPrintable(shown));

    // Empty must clear the text without leaving anything to undo, so a cleared number cannot be
    // brought back.
    m_edit->Empty();
    QCOMPARE(m_edit->text(), QString());
    QVERIFY(!m_edit->isUndoAvailable());
}

QTEST_MAIN(tst_BookNoEdit)
#include "tst_BookNoEdit.moc"
