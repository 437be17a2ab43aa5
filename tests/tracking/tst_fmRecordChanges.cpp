/*
 * Builds TfrmRecordChanges windows offscreen from one Movelog record, a list of audit entries, a
 * JuvenileView and a prompt recorder, then reads back what each window shows. The checks cover
 * grid cells through the window's model, the heading label and window title, the empty-trail
 * label, header sorting, painted cell texts and cell size hints. Each data-driven case pairs a
 * _data function with the test of the same name, which fetches its columns. The helpers at the top
 * fix one booking and a two-entry trail, so the expected texts are built from the same values the
 * window receives.
 */
#include "tracking/fmRecordChanges.h"

#include "RecordingPrompts.h"
#include "TextRecorder.h"

#include "platform/locale/DateTimeText.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;
using Column = TfrmRecordChanges::Column;

// Both types travel through QTest data rows, and QTest::addColumn and QFETCH accept only types
// registered with the meta-type system.
Q_DECLARE_METATYPE(MovelogRecord)
Q_DECLARE_METATYPE(JuvenileView)

namespace {

// The booking day used by every record and audit timestamp below. Expected texts are built from it
// through DateTimeText, so they follow the test machine's locale.
const QDate Day(2026, 12, 13);
// The base day of time-only columns. A time column holds its time of day on this date, so
// Base.addSecs(9 * 3600 + 30 * 60) stands for 09:30.
const QDateTime Base(QDate(1899, 12, 30), QTime(0, 0));

// Builds one audit entry in which only the sequence number, timestamp text, action, JSON changes
// and scan source vary. The user, officer, computer, program, table and key are fixed, so their
// grid cells can be compared to constants.
audit::Entry entry(qint64 seqNo, const QString &changedAt, const QString &action,
    const QString &changes, const QString &scanSource = {})
{
    audit::Entry e;
    e.seqNo = seqNo;
    e.changedAt = changedAt;
    e.loginName = u"JDOE"_s;
    e.officerNo = u"1042"_s;
    e.computerName = u"STATION1"_s;
    e.programName = u"/usr/bin/movelog"_s;
    e.tableName = u"Movelog"_s;
    e.recordKey = u"K1"_s;
    e.action = action;
    e.changes = changes;
    e.scanSource = scanSource;
    return e;
}

// Two entries in chain order. The first is an INSERT that sets two fields from null and carries a
// scan source; the second is an UPDATE that fills Comments from an empty string and has no scan
// source.
const QList<audit::Entry> history {
    entry(1, u"2026-12-13 09:30:01.000"_s, u"INSERT"_s,
        uR"({"BookNo":[null,"B1"],"Location":[null,"INTAKE"]})"_s, u"scanned"_s),
    entry(2, u"2026-12-13 09:30:02.000"_s, u"UPDATE"_s,
        uR"({"Comments":["","Bruised left hand"]})"_s),
};

// A checked-in stay (Status 1) at INTAKE for booking B1, checked in at 09:30 on Day. The heading
// tests derive their checked-out and forced variants from it.
MovelogRecord stay()
{
    MovelogRecord r;
    r.Status = 1;
    r.BookNo = u"B1"_s;
    r.Location = u"INTAKE"_s;
    r.CheckInDate = QDateTime(Day, QTime(0, 0));
    r.CheckInTime = Base.addSecs(9 * 3600 + 30 * 60);
    r.UNIQUEKEY = u"K1"_s;
    return r;
}

// The check-in part of the expected heading: the short date and short time joined by one space,
// which is how the window is expected to print CheckInDate with CheckInTime.
const QString CheckedIn
    = DateTimeText::shortDate(Day) + u' ' + DateTimeText::shortTime(QTime(9, 30));

} // namespace

// The record-changes window over given audit rows, offscreen.
class tst_fmRecordChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsEveryRowOldestFirst();
    void headingNamesTheRecord_data();
    void headingNamesTheRecord();
    void timeAndChangesAsTheStationShowsThem_data();
    void timeAndChangesAsTheStationShowsThem();
    void sortsByTimeThenChainOrder();
    void juvenileRowsMasked_data();
    void juvenileRowsMasked();
    void noChangesSaysSo();
    void menuItemCaption();

private:
    // Passed to every window. One instance lives for the whole test object, so the emptiness check
    // in juvenileRowsMasked also covers any prompts from earlier tests.
    RecordingPrompts m_prompts;
};

void tst_fmRecordChanges::listsEveryRowOldestFirst()
{
    // Level FA with an adult record, so nothing is masked and every cell shows its value.
    TfrmRecordChanges window(stay(), history, JuvenileView { u"FA"_s, false }, m_prompts);
    QAbstractItemModel *model = window.Grid()->model();
    QCOMPARE(model->rowCount(), 2);
    // Reads a cell's display text; Column values serve directly as model column numbers.
    auto cell = [&](int row, Column column) { return model->index(row, column).data().toString(); };
    QCOMPARE(cell(0, Column::Time), DateTimeText::dateTime(QDateTime(Day, QTime(9, 30, 1))));
    QCOMPARE(cell(0, Column::Change), u"Created"_s);
    QCOMPARE(cell(0, Column::User), u"JDOE"_s);
    QCOMPARE(cell(0, Column::Officer), u"1042"_s);
    QCOMPARE(cell(0, Column::Computer), u"STATION1"_s);
    QCOMPARE(cell(0, Column::Program), u"/usr/bin/movelog"_s);
    QCOMPARE(cell(0, Column::ScanSource), u"scanned"_s);
    // Each changed field takes one line, in the order the JSON lists the fields, with a null old
    // value shown as (empty) and text values quoted.
    QCOMPARE(
        cell(0, Column::Changes), u"BookNo: (empty) -> \"B1\"\nLocation: (empty) -> \"INTAKE\""_s);
    QCOMPARE(cell(1, Column::Time), DateTimeText::dateTime(QDateTime(Day, QTime(9, 30, 2))));
    QCOMPARE(cell(1, Column::Change), u"Changed"_s);
    // The UPDATE entry carries no scan source, so its cell is an empty string rather than a
    // placeholder.
    QCOMPARE(cell(1, Column::ScanSource), QString());
    QCOMPARE(cell(1, Column::Changes), u"Comments: \"\" -> \"Bruised left hand\""_s);
    // The empty-trail label stays hidden whenever the trail has at least one row.
    QVERIFY(window.findChild<QLabel *>(u"lblEmpty"_s)->isHidden());
}

void tst_fmRecordChanges::headingNamesTheRecord_data()
{
    QTest::addColumn<MovelogRecord>("record");
    QTest::addColumn<JuvenileView>("view");
    QTest::addColumn<QString>("heading");

    // The heading for any unmasked view: booking, location and check-in moment.
    const QString adult = u"Booking B1 at INTAKE, checked in "_s + CheckedIn;
    QTest::newRow("adult, level FA") << stay() << JuvenileView { u"FA"_s, false } << adult;
    QTest::newRow("adult, level XX") << stay() << JuvenileView { u"XX"_s, false } << adult;
    // Only a juvenile record viewed at level XX is masked, and then the whole heading becomes
    // [JUVENILE]. The neighbouring rows show that level FA, an adult, or lower-case xx all keep
    // the full heading, so the level comparison is case-sensitive.
    QTest::newRow("juvenile, level XX")
        << stay() << JuvenileView { u"XX"_s, true } << u"[JUVENILE]"_s;
    QTest::newRow("juvenile, level FA") << stay() << JuvenileView { u"FA"_s, true } << adult;
    QTest::newRow("juvenile, level xx") << stay() << JuvenileView { u"xx"_s, true } << adult;

    // A stay that has left: Status 2, with a check-out a day later at 07:05 towards COURT. The
    // heading appends this after the check-in part.
    MovelogRecord left = stay();
    left.Status = 2;
    left.CheckOutDate = QDateTime(Day.addDays(1), QTime(0, 0));
    left.CheckOutTime = Base.addSecs(7 * 3600 + 5 * 60);
    left.NextLocation = u"COURT"_s;
    QTest::newRow("checked out to the next location")
        << left << JuvenileView { u"FA"_s, false }
        << adult + u", checked out "_s + DateTimeText::shortDate(Day.addDays(1)) + u' '
            + DateTimeText::shortTime(QTime(7, 5)) + u" to COURT"_s;
    QTest::newRow("checked out, juvenile, level XX")
        << left << JuvenileView { u"XX"_s, true } << u"[JUVENILE]"_s;

    // With no check-in date or time, the heading drops the checked-in part and goes straight from
    // the location to the check-out.
    MovelogRecord forced = left;
    forced.CheckInDate = {};
    forced.CheckInTime = {};
    QTest::newRow("checked out by force, never checked in")
        << forced << JuvenileView { u"FA"_s, false }
        << u"Booking B1 at INTAKE, checked out "_s + DateTimeText::shortDate(Day.addDays(1)) + u' '
            + DateTimeText::shortTime(QTime(7, 5)) + u" to COURT"_s;
}

void tst_fmRecordChanges::headingNamesTheRecord()
{
    QFETCH(MovelogRecord, record);
    QFETCH(JuvenileView, view);
    QFETCH(QString, heading);

    TfrmRecordChanges window(record, history, view, m_prompts);
    QCOMPARE(window.findChild<QLabel *>(u"lblRecord"_s)->text(), heading);
    // The title repeats the heading after a fixed prefix, so a masked record's title reads Record
    // changes - [JUVENILE].
    QCOMPARE(window.windowTitle(), u"Record changes - "_s + heading);
    // For a masked view, also checks that neither the book number nor the location appears in the
    // title.
    if (view.masked()) {
        for (const QString &identity : { record.BookNo, record.Location })
            QVERIFY(!window.windowTitle().contains(identity));
    }
}

void tst_fmRecordChanges::timeAndChangesAsTheStationShowsThem_data()
{
    QTest::addColumn<QString>("changedAt");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QString>("changesText");

    // The timestamp has milliseconds, and the expected time text keeps them, because 07:42:50.123
    // is formatted with DateTimeText::dateTime.
    const QString at = u"2026-12-13 07:42:50.123"_s;
    const QString atText = DateTimeText::dateTime(QDateTime(Day, QTime(7, 42, 50, 123)));
    // Date columns show as a short date and time columns as a short time of day. The stored
    // 07:42:50.120 is expected as the short time of 07:42:50, without the milliseconds.
    QTest::newRow("check-in date and time")
        << at
        << uR"({"CheckInDate":[null,"2026-12-13 00:00:00.000"],)"_s
           uR"("CheckInTime":[null,"1899-12-30 07:42:50.120"]})"_s
        << atText
        << u"CheckInDate: (empty) -> \"%1\"\nCheckInTime: (empty) -> \"%2\""_s.arg(
               DateTimeText::shortDate(Day), DateTimeText::shortTime(QTime(7, 42, 50)));
    // Flag values 1 and 0 read Yes and No, and status codes 1 and 3 read CHECKED IN and HISTORY.
    QTest::newRow("status and flag")
        << at << uR"({"Active":["1","0"],"Status":["1","3"]})"_s << atText
        << u"Active: \"Yes\" -> \"No\"\nStatus: \"CHECKED IN\" -> \"HISTORY\""_s;
    QTest::newRow("text columns as stored")
        << at << uR"({"Comments":["","Seen."],"NextLocation":["COURT",null]})"_s << atText
        << u"Comments: \"\" -> \"Seen.\"\nNextLocation: \"COURT\" -> (empty)"_s;
    // A column the window has no rule for keeps its stored text, even when that text looks like a
    // date.
    QTest::newRow("a column the station does not know")
        << at << uR"({"Extra":["2026-12-13 00:00:00.000","x"]})"_s << atText
        << u"Extra: \"2026-12-13 00:00:00.000\" -> \"x\""_s;
    // A date column whose text does not parse is shown as stored rather than dropped.
    QTest::newRow("a date that is no date") << at << uR"({"CheckOutDate":[null,"soon"]})"_s
                                            << atText << u"CheckOutDate: (empty) -> \"soon\""_s;
    // A timestamp without milliseconds still parses, and an empty JSON object yields an empty
    // changes cell.
    QTest::newRow("a time without milliseconds")
        << u"2026-12-13 07:42:50"_s << u"{}"_s
        << DateTimeText::dateTime(QDateTime(Day, QTime(7, 42, 50))) << QString();
    // An unparseable timestamp is shown verbatim in the Time column.
    QTest::newRow("a time that is no time, as stored")
        << u"yesterday"_s << u"{}"_s << u"yesterday"_s << QString();
}

void tst_fmRecordChanges::timeAndChangesAsTheStationShowsThem()
{
    QFETCH(QString, changedAt);
    QFETCH(QString, changes);
    QFETCH(QString, timeText);
    QFETCH(QString, changesText);

    // One UPDATE entry with a default JuvenileView, which must leave the cells unmasked for the
    // text comparisons to hold.
    TfrmRecordChanges window(
        stay(), { entry(1, changedAt, u"UPDATE"_s, changes) }, JuvenileView {}, m_prompts);
    const QAbstractItemModel *model = window.Grid()->model();
    QCOMPARE(model->index(0, Column::Time).data().toString(), timeText);
    QCOMPARE(model->index(0, Column::Changes).data().toString(), changesText);
}

void tst_fmRecordChanges::sortsByTimeThenChainOrder()
{
    // As text the later day may sort first ("02 Jan 2027" < "13 Dec 2026");
    // rows 2 and 3 were written in one transaction, at one time.
    const QList<audit::Entry> rows {
        entry(1, u"2026-12-13 23:59:59.999"_s, u"INSERT"_s, u"{}"_s),
        entry(2, u"2027-01-02 08:00:00.000"_s, u"UPDATE"_s, u"{}"_s),
        entry(3, u"2027-01-02 08:00:00.000"_s, u"DELETE"_s, u"{}"_s),
    };
    TfrmRecordChanges window(stay(), rows, JuvenileView { u"FA"_s, false }, m_prompts);
    QTableView *grid = window.Grid();
    auto changes = [&] {
        QStringList column;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            column << grid->model()->index(row, Column::Change).data().toString();
        return column;
    };
    QVERIFY(grid->isSortingEnabled());
    // Before any header click, the rows keep the trail's order.
    QCOMPARE(changes(), (QStringList { u"Created"_s, u"Changed"_s, u"Deleted"_s }));
    grid->horizontalHeader()->setSortIndicator(Column::Time, Qt::DescendingOrder);
    // Sorting by Time descending reverses all three rows, including rows 2 and 3 whose times are
    // equal, so ties follow the sequence in the sort's direction.
    QCOMPARE(changes(), (QStringList { u"Deleted"_s, u"Changed"_s, u"Created"_s }));
    grid->horizontalHeader()->setSortIndicator(Column::Time, Qt::AscendingOrder);
    QCOMPARE(changes(), (QStringList { u"Created"_s, u"Changed"_s, u"Deleted"_s }));

    // A masked grid keeps the trail's order: sorting would tell hidden values apart.
    TfrmRecordChanges masked(stay(), rows, JuvenileView { u"XX"_s, true }, m_prompts);
    QVERIFY(!masked.Grid()->isSortingEnabled());
}

void tst_fmRecordChanges::juvenileRowsMasked_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("juvenile");
    QTest::addColumn<bool>("masked");

    QTest::newRow("juvenile, level XX") << u"XX"_s << true << true;
    QTest::newRow("juvenile, level FA") << u"FA"_s << true << false;
    QTest::newRow("adult, level XX") << u"XX"_s << false << false;
}

void tst_fmRecordChanges::juvenileRowsMasked()
{
    QFETCH(QString, level);
    QFETCH(bool, juvenile);
    QFETCH(bool, masked);

    TfrmRecordChanges window(stay(), history, JuvenileView { level, juvenile }, m_prompts);
    QTableView *grid = window.Grid();
    // Three columns of different kinds: the timestamp, a plain text field and the multi-line
    // changes.
    for (const Column column : { Column::Time, Column::User, Column::Changes }) {
        const QModelIndex index = grid->model()->index(0, column);
        // The texts RenderedCellTexts reports as drawn for the cell, which the test compares
        // against the model's data.
        const QStringList drawn = RenderedCellTexts(grid, index);
        // A masked cell must draw only [JUVENILE]. Otherwise the drawn text must contain the first
        // line of the cell's data, because the changes cell holds two lines; the failure message
        // lists every drawn piece.
        if (masked)
            QCOMPARE(drawn, QStringList { u"[JUVENILE]"_s });
        else
            QVERIFY2(drawn.join(u' ').contains(index.data().toString().section(u'\n', 0, 0)),
                qPrintable(drawn.join(u'|')));
    }
    // Two lines of changes take two lines' room only where they show.
    const QSize changes = grid->sizeHintForIndex(grid->model()->index(0, Column::Changes));
    const QSize officer = grid->sizeHintForIndex(grid->model()->index(0, Column::Officer));
    // A masked changes cell is sized like the one-line Officer cell, so the hidden text does not
    // shape the row.
    if (masked)
        QCOMPARE(changes, officer);
    else
        QVERIFY(changes.height() > officer.height());
    // Masking draws placeholders without raising any prompt.
    QVERIFY(m_prompts.shown().isEmpty());
}

void tst_fmRecordChanges::noChangesSaysSo()
{
    // An empty trail and a default view.
    TfrmRecordChanges window(stay(), {}, JuvenileView {}, m_prompts);
    QCOMPARE(window.Grid()->model()->rowCount(), 0);
    // With no rows, the empty-trail label is shown.
    QVERIFY(!window.findChild<QLabel *>(u"lblEmpty"_s)->isHidden());
}

void tst_fmRecordChanges::menuItemCaption()
{
    QObject owner;
    // The caption ends in the single ellipsis character U+2026, not in three dots.
    QCOMPARE(TfrmRecordChanges::NewMenuAction(&owner)->text(), u"Record changes\u2026"_s);
}

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT test class is
// declared in this source file.
QTEST_MAIN(tst_fmRecordChanges)
#include "tst_fmRecordChanges.moc"
