/*
 * Exercises the movelog history window against a HistorySite fixture, with a fresh site, prompt
 * recorder and window for each test. Each test shows the window, finds its controls by object name
 * and checks what the grid's model lists, which row is current, and what the book-number box and
 * the comments box then hold. The filter radio buttons, the Return key in the box, reopening
 * through ShowHistory and closing all reload or empty the model. The tests check that the box and
 * the selection stay in step with those reloads. Juvenile masking is checked on rendered cell
 * text, on the clipboard and in the record-changes view, and one test paints through
 * JuvenileMaskDelegate directly with a model that fails.
 */
#include "tracking/JuvenileMaskDelegate.h"
#include "tracking/MovelogHistoryModel.h"
#include "tracking/fmMovelogHistory.h"
#include "tracking/fmRecordChanges.h"

#include "HistorySite.h"
#include "RecordChangesSeen.h"
#include "RecordingPrompts.h"
#include "TextRecorder.h"

#include "audit/AuditTrail.h"
#include "platform/Exception.h"
#include "platform/locale/DateTimeText.h"
#include "server/EmbeddedSite.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// A model whose rows cannot say whether they are juvenile.
class BrokenModel final : public QStandardItemModel {
public:
    // One row and one column, so index(0, 0) is a valid cell for the delegate to paint.
    BrokenModel()
        : QStandardItemModel(1, 1)
    {
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only the juvenile query throws; every other role falls through to the base model, so the
        // failure comes from the delegate's juvenile check and not from ordinary display data.
        if (role == MovelogHistoryModel::JuvenileRole)
            throw Exception(u"Field 'Juvenile' not found"_s);
        return QStandardItemModel::data(index, role);
    }
};

} // namespace

// The history window over an embedded site, offscreen.
class tst_fmMovelogHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The form is built last because it needs the prompt recorder and this test's site ini path;
    // the recorder is reset so prompts from an earlier test never show up in this one.
    void init()
    {
        m_site = std::make_unique<HistorySite>();
        m_prompts = RecordingPrompts();
        m_form = std::make_unique<TfrmMovelogHistory>(m_prompts, m_site->iniPath());
    }
    // The form goes before the site, so it is destroyed while the site it was built over still
    // exists.
    void cleanup()
    {
        m_form.reset();
        m_site.reset();
    }

    // Checked before any showing: these defaults come from construction alone.
    void controlsAtCreation()
    {
        QCOMPARE(m_form->windowTitle(), u"Inmate Location History"_s);
        QCOMPARE(m_form->size(), QSize(1024, 768));
        QCOMPARE(m_form->minimumSize(), QSize(800, 554));
        QVERIFY(radio(u"rbAllInmates"_s)->isChecked());
        QCOMPARE(radio(u"rbOneInmate"_s)->text(), u"Select Inmate By Book No:"_s);
        QVERIFY(!bookNo()->isEnabled());
        QVERIFY(comments()->isReadOnly());
        QCOMPARE(comments()->height(), 89);
        QCOMPARE(m_form->findChild<QPushButton *>(u"pbClose"_s)->text(), u"&Close"_s);
        QCOMPARE(grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid()->selectionBehavior(), QAbstractItemView::SelectRows);
        // Eleven columns; the width check below compares column 8 with column 4.
        QCOMPARE(grid()->model()->columnCount(), 11);
        // Widths in characters: 30 for an officer, 12 for a location.
        QVERIFY(grid()->columnWidth(8) > 2 * grid()->columnWidth(4));
    }

    // Frame margins are only known once the window is on screen, so the test shows it first and
    // fails outright when the platform reports no frame.
    void outerSizeOnceFramed()
    {
        show();
        const QMargins frame = m_form->windowHandle()->frameMargins();
        QVERIFY2(!frame.isNull(), "the platform draws no frame: nothing to tell outer from inner");
        // Total frame thickness: left plus right across, top plus bottom down.
        const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
        // Sizes of the whole window, frame included.
        QCOMPARE(m_form->frameGeometry().size(), QSize(1024, 768));
        // The minimum inner size plus the frame gives 800 by 554, so the minimum is meant as an
        // outer size.
        QCOMPARE(m_form->minimumSize() + extra, QSize(800, 554));
        const QRect screen = m_form->screen()->availableGeometry();
        // The frame's centre may sit up to 2 pixels, by Manhattan distance, off the centre of the
        // available screen area, which allows for halving odd differences.
        QVERIFY((m_form->frameGeometry().center() - screen.center()).manhattanLength() <= 2);

        // A size the user gives it stays, also across showings.
        m_form->resize(900, 600);
        // Hiding and showing again proves the 1024 by 768 default is applied once, not at every
        // showing.
        m_form->hide();
        show();
        QCOMPARE(m_form->size(), QSize(900, 600));
    }

    // Showing loads every fixture row and makes row 0 current, and the box and comments take that
    // row's booking number and comments.
    void showingSelectsTheFirstRow()
    {
        show();
        QCOMPARE(grid()->model()->rowCount(), HistorySite::expectedRows().size());
        QCOMPARE(grid()->currentIndex().row(), 0);
        QCOMPARE(bookNo()->text(), u"B2"_s);
        QCOMPARE(comments()->toPlainText(), u"Zoe"_s);
    }

    // Row 4 belongs to booking B1; the current row's booking goes into the box and its comments
    // into the memo.
    void boxAndCommentsFollowTheSelectedRow()
    {
        show();
        grid()->setCurrentIndex(grid()->model()->index(4, 2));
        QCOMPARE(bookNo()->text(), u"B1"_s);
        QCOMPARE(comments()->toPlainText(), u"John 1"_s);
        // The inmate of the selected row, alone.
        radio(u"rbOneInmate"_s)->click();
        QVERIFY(bookNo()->isEnabled());
        // QTRY because the focus reaches the grid through the event loop, not during click().
        QTRY_COMPARE(QApplication::focusWidget(), grid());
        // Filtering to one inmate leaves only B1's two rows, with the first of them current and
        // its comments unchanged.
        QCOMPARE(listedNames(), QStringList({ u"SMITH JOHN"_s, u"SMITH JOHN"_s }));
        QCOMPARE(grid()->currentIndex().row(), 0);
        QCOMPARE(comments()->toPlainText(), u"John 1"_s);
        radio(u"rbAllInmates"_s)->click();
        QVERIFY(!bookNo()->isEnabled());
        // Back to all inmates, the full list returns and the box shows the first row's booking
        // again.
        QCOMPARE(grid()->model()->rowCount(), HistorySite::expectedRows().size());
        QCOMPARE(bookNo()->text(), u"B2"_s);
    }

    void enterFiltersAndEmptiesTheBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("listed");
        // Lower-case input matches as upper case because the box upper-cases as it is typed.
        QTest::newRow("upper case as typed")
            << u"b1"_s << QStringList { u"SMITH JOHN"_s, u"SMITH JOHN"_s };
        // The quote is part of the booking number and must match literally.
        QTest::newRow("a quote") << u"b'4"_s << QStringList { u"O'NEIL PAT"_s };
        QTest::newRow("no records") << u"B5"_s << QStringList();
        // A number the fixture gives no booking lists nothing either.
        QTest::newRow("no booking") << u"ORPHAN"_s << QStringList();
        // Percent and underscore list nothing, so they are not taken as pattern characters.
        QTest::newRow("wildcards") << u"B%_"_s << QStringList();
    }
    void enterFiltersAndEmptiesTheBox()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, listed);
        show();
        // Switched to one inmate first, since the box is disabled while all inmates are listed.
        radio(u"rbOneInmate"_s)->click();
        // Cleared because switching filled the box with the selected row's booking.
        bookNo()->clear();
        bookNo()->setFocus();
        QTest::keyClicks(bookNo(), typed);
        QCOMPARE(bookNo()->text(), typed.toUpper());
        QTest::keyClick(bookNo(), Qt::Key_Return);
        QVERIFY(m_form->isVisible()); // the key went to the box, not the dialog
        // Return empties the box once the filter is applied.
        QCOMPARE(bookNo()->text(), QString());
        QCOMPARE(listedNames(), listed);
        // With no row listed there is no current row, so the comments box must be empty rather
        // than keep the last row's text.
        if (listed.isEmpty())
            QCOMPARE(comments()->toPlainText(), QString());
        QTRY_COMPARE(QApplication::focusWidget(), grid());
    }

    void selectionHoldsWhileRowsArrive()
    {
        // Ahead of every other row: ADAMS ZOE (juvenile), one record a day.
        m_site->exec(u"JAIL"_s,
            u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
            "INSERT INTO Movelog (BookNo, CheckInDate, Comments, UNIQUEKEY) SELECT 'B2', "
            "date('2020-01-01', '+' || i || ' days') || ' 00:00:00', 'N' || i, "
            "printf('K%021d', i) FROM n"_s);
        // Level XX masks juvenile rows, so rows that arrive later can be checked for masking as
        // well.
        m_form->SetJuvenileViewLevel(u"XX"_s);
        show();
        QAbstractItemModel *model = grid()->model();
        // Fewer than the 250 inserted rows arrive at first, so the model fetches in chunks.
        const int firstChunk = model->rowCount();
        QVERIFY(firstChunk < 250);
        grid()->setCurrentIndex(model->index(10, 0));
        // Row 10 holds the inserted record with i = 11, so its comments read N11.
        QCOMPARE(comments()->toPlainText(), u"N11"_s);
        QVERIFY(model->canFetchMore(QModelIndex()));
        model->fetchMore(QModelIndex()); // as the grid does when scrolled to the end
        QVERIFY(model->rowCount() > firstChunk);
        // Fetching more must neither move the current row nor change the comments shown.
        QCOMPARE(grid()->currentIndex().row(), 10);
        QCOMPARE(comments()->toPlainText(), u"N11"_s);

        // Five rows into the second chunk: with a first chunk of, say, 100 rows this is row 105,
        // and its comments read N106.
        const QModelIndex arrived = model->index(firstChunk + 5, 3);
        grid()->setCurrentIndex(arrived);
        QCOMPARE(comments()->toPlainText(), u"N%1"_s.arg(firstChunk + 6));
        QCOMPARE(bookNo()->text(), u"B2"_s);
        // Rows that arrive later are masked like the first ones.
        QCOMPARE(renderCell(arrived), QStringList { u"[JUVENILE]"_s });
    }

    void everyShowingReloadsKeepingTheFilter()
    {
        show();
        // The filter set here must survive closing and reopening.
        radio(u"rbOneInmate"_s)->click();
        bookNo()->setText(u"B3"_s);
        // Keypad Enter filters like Return.
        QTest::keyClick(bookNo(), Qt::Key_Enter);
        QCOMPARE(listedNames().size(), 2);
        m_form->close();

        // Added while the window is closed; the reload on showing must pick up the new B3 row and
        // leave out the B1 one.
        m_site->addRecord(u"B3"_s, u"2026-02-01"_s, u"Anna again"_s);
        m_site->addRecord(u"B1"_s, u"2026-02-01"_s, u"John again"_s);
        show();
        QVERIFY(radio(u"rbOneInmate"_s)->isChecked());
        // Three B3 rows: the two from the fixture plus the one just added.
        QCOMPARE(listedNames(), QStringList(3, u"SMITH ANNA"_s));
        // The reload puts the kept filter's booking back in the box, although Enter had emptied
        // it.
        QCOMPARE(bookNo()->text(), u"B3"_s);
    }

    // Closed, the window keeps no rows (nor anything of the query) until it
    // is shown again.
    void closingLetsTheRowsGo()
    {
        show();
        QVERIFY(grid()->model()->rowCount() > 0);
        m_form->close();
        // Closing empties the model at once, not at the next showing.
        QCOMPARE(grid()->model()->rowCount(), 0);
        show();
        QCOMPARE(listedNames().size(), HistorySite::expectedRows().size());
    }

    void stationHandsItsLastBookingOver_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("box");
        // The reload puts the first listed row's booking number in the box.
        QTest::newRow("records listed") << QString() << u"B2"_s;
        // NONE leaves the one-inmate filter on a booking with no rows when ShowHistory is called.
        QTest::newRow("nothing listed") << u"NONE"_s << u"B1"_s;
    }
    void stationHandsItsLastBookingOver()
    {
        QFETCH(QString, filter);
        QFETCH(QString, box);
        // Only the "nothing listed" row sets up a filter first, then closes so ShowHistory opens
        // the window again.
        if (!filter.isEmpty()) {
            show();
            radio(u"rbOneInmate"_s)->click();
            bookNo()->setText(filter);
            QTest::keyClick(bookNo(), Qt::Key_Return);
            m_form->close();
        }
        QString seen;
        // A zero-delay timer runs only when an event loop turns, which the comparison below
        // expects to happen inside ShowHistory; the lambda reads the box after the reload and then
        // closes the form.
        QTimer::singleShot(0, m_form.get(), [&] {
            seen = bookNo()->text();
            m_form->close();
        });
        m_form->ShowHistory(u"B1"_s);
        // With rows listed, the first row's booking replaces the one handed in; with none listed,
        // the handed-in B1 stays.
        QCOMPARE(seen, box);
    }

    void juvenileRowsAreMasked_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("masked");
        // Row 0 is juvenile and row 1 is not; only level XX masks, and an empty level masks
        // nothing.
        QTest::newRow("XX, juvenile") << u"XX"_s << 0 << true;
        QTest::newRow("XX, not juvenile") << u"XX"_s << 1 << false;
        QTest::newRow("FA, juvenile") << u"FA"_s << 0 << false;
        QTest::newRow("no level, juvenile") << QString() << 0 << false;
    }
    void juvenileRowsAreMasked()
    {
        QFETCH(QString, level);
        QFETCH(int, row);
        QFETCH(bool, masked);
        m_form->SetJuvenileViewLevel(level);
        show();
        grid()->setCurrentIndex(grid()->model()->index(row, 0));
        // Every column of the row is painted: a masked cell draws only the marker, and an unmasked
        // one draws its model text, or nothing when that text is empty.
        for (int column = 0; column < grid()->model()->columnCount(); ++column) {
            const QModelIndex index = grid()->model()->index(row, column);
            const QStringList drawn = renderCell(index);
            const QString value = index.data().toString();
            if (masked)
                QCOMPARE(drawn, QStringList { u"[JUVENILE]"_s });
            else
                QCOMPARE(drawn, value.isEmpty() ? QStringList() : QStringList { value });
        }
        // A copy takes what the grid shows, never what the mask hides.
        const QModelIndex name = grid()->model()->index(row, 0);
        grid()->setCurrentIndex(name);
        // Ctrl+C on the grid copies the current cell, here the first column.
        QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
            masked ? u"[JUVENILE]"_s : name.data().toString());
        // The comments stay readable.
        QCOMPARE(comments()->toPlainText(), HistorySite::expectedRows().at(row).comments);
    }

    void recordChangesOfTheSelectedRow_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("masked");
        // The same masking cases as in the grid, applied to the record-changes view.
        QTest::newRow("XX, juvenile") << u"XX"_s << 0 << true;
        QTest::newRow("XX, not juvenile") << u"XX"_s << 1 << false;
        QTest::newRow("FA, juvenile") << u"FA"_s << 0 << false;
    }
    void recordChangesOfTheSelectedRow()
    {
        QFETCH(QString, level);
        QFETCH(int, row);
        QFETCH(bool, masked);
        {
            // The records the site was given become the trail's baseline.
            server::EmbeddedConnection jail(
                server::databaseFilePath(m_site->dataFolder(), u"JAIL"_s));
            // The braces close this connection again before the form opens the site.
            audit::Writer(audit::sessionOn(jail.db()), { u"ADMIN"_s, {}, u"HOST"_s, u"setup"_s })
                .adoptUnrecorded(audit::auditedTable(u"Movelog"_s));
        }
        m_form->SetJuvenileViewLevel(level);
        show();
        grid()->setCurrentIndex(grid()->model()->index(row, 0));
        // The action must sit on the grid, where it serves as a context-menu entry, and be enabled
        // once a row is current.
        auto *action = m_form->findChild<QAction *>(u"actRecordChanges"_s);
        QVERIFY(grid()->actions().contains(action));
        QVERIFY(action->isEnabled());
        // Only the Change column is read back from the view.
        const RecordChangesSeen seen = TriggerRecordChanges(action, { TfrmRecordChanges::Change });
        QCOMPARE(seen.rows, QStringList { u"Found at audit start"_s });
        // Row 0 was checked in on 5 January 2026 and row 1 on 4 January, both from 08:30 to 09:45,
        // written with the locale's short date and time.
        const QString day = DateTimeText::shortDate(QDate(2026, 1, row == 0 ? 5 : 4));
        QCOMPARE(seen.heading,
            masked
                ? u"[JUVENILE]"_s
                : u"Booking %1 at GYM, checked in %2 %3, checked out %2 %4 to CELL"_s.arg(
                    HistorySite::expectedRows().at(row).bookNo, day,
                    DateTimeText::shortTime(QTime(8, 30)), DateTimeText::shortTime(QTime(9, 45))));
        // Masked, the drawn changes are replaced as a whole by the marker; unmasked, they mention
        // the Active field.
        if (masked)
            QCOMPARE(seen.drawnChanges, QStringList { u"[JUVENILE]"_s });
        else
            QVERIFY2(seen.drawnChanges.join(u' ').contains(u"Active"_s),
                qPrintable(seen.drawnChanges.join(u'|')));
    }

    void drawingFailureIsReportedOnce()
    {
        // No form is involved here: only the delegate, the prompt recorder and a paint device that
        // records drawn text.
        BrokenModel model;
        QTableView view;
        view.setModel(&model);
        JuvenileMaskDelegate delegate(m_prompts);
        view.setItemDelegate(&delegate);
        TextRecorder device;
        QPainter painter(&device);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 200, 20);
        option.widget = &view;
        // Painted twice, so the test can check that repeated failures lead to a single report.
        delegate.paint(&painter, option, model.index(0, 0));
        delegate.paint(&painter, option, model.index(0, 0));
        // The report is not shown from inside paint but posted, so no box opens in the middle of
        // painting.
        QVERIFY(m_prompts.shown().isEmpty()); // not from inside the paint
        // QTRY lets the posted report run; it must come exactly once, with the exception's text
        // followed by the place it was raised.
        QTRY_COMPARE(m_prompts.shown().size(), 1);
        QCOMPARE(m_prompts.shown().first().text,
            u"Field 'Juvenile' not found / TfrmMovelogHistory.dgbMovelogDrawDataCell"_s);
        // Nothing is drawn for a cell whose juvenile flag cannot be read.
        QCOMPARE(device.texts(), QStringList());
    }

private:
    // Waiting for exposure makes geometry, frame margins and focus real before a test checks them.
    void show()
    {
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    // Controls are looked up by object name; a missing name gives a null pointer.
    QTableView *grid() const { return m_form->findChild<QTableView *>(u"dgbMovelog"_s); }
    QLineEdit *bookNo() const { return m_form->findChild<QLineEdit *>(u"edBookNo"_s); }
    QPlainTextEdit *comments() const
    {
        return m_form->findChild<QPlainTextEdit *>(u"memComments"_s);
    }
    QRadioButton *radio(const QString &name) const
    {
        return m_form->findChild<QRadioButton *>(name);
    }

    // The inmate of each listed row.
    QStringList listedNames() const
    {
        // Columns 0 and 1 are joined with one space: a row with X in column 0 and Y in column 1
        // gives "X Y".
        QAbstractItemModel *model = grid()->model();
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString() + u' '
                    + model->index(row, 1).data().toString();
        return names;
    }

    QStringList renderCell(const QModelIndex &index) const
    {
        // The texts drawn for the cell when the grid's own delegate paints it.
        return RenderedCellTexts(grid(), index);
    }

    // The form is declared last, so it is also destroyed first if cleanup does not run.
    std::unique_ptr<HistorySite> m_site;
    RecordingPrompts m_prompts;
    std::unique_ptr<TfrmMovelogHistory> m_form;
};

QTEST_MAIN(tst_fmMovelogHistory)
#include "tst_fmMovelogHistory.moc"
