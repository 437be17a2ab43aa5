/*
 * Drives TfrmRoll and TfrmCount on a seeded JAIL database while acting as another station. exec
 * writes each change through a connection of its own in a committed transaction, so the windows
 * learn of it only through the ChangeFeed; the QTRY waits give the feed time to report. init seeds
 * facility MAIN, three locations, four bookings and their check-ins, and makes B POD 1 a housing
 * location of capacity 1 under BLOCK B. The window's connection and feed are created after that
 * seeding. A ManualClock fixed at 09:30 lets the tests move time by hand and read exact minutes.
 */
#include "roll/CountStore.h"
#include "roll/LocationRuleStore.h"
#include "roll/RollModels.h"
#include "roll/fmCount.h"
#include "roll/fmRoll.h"

#include "ManualClock.h"
#include "RecordingPrompts.h"
#include "TestDatabases.h"

#include "db/QxUniqueID.h"
#include "platform/sql/ChangeFeed.h"
#include "tracking/JuvenileMaskDelegate.h"
#include "tracking/MovelogHistoryModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Long enough for a loaded machine; the feed itself answers within a second.
constexpr int Patience = 10000;

const audit::Actor Officer { u"OFFICER"_s, u"1001"_s, u"station1"_s, u"test"_s };

// Returns the display text of one column for every row, top to bottom.
QStringList column(const QAbstractItemModel &model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

} // namespace

// The roll and count windows on a site's JAIL database, embedded or on
// PostgreSQL, following another station's moves through the change feed.
class tst_RollWindows : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestDatabases> m_databases;
    QString m_connectString;
    std::unique_ptr<SqlConnection> m_jail;
    std::unique_ptr<ChangeFeed> m_feed;
    RecordingPrompts m_prompts;
    ManualClock m_clock { QDateTime(QDate(2026, 12, 13), QTime(9, 30)) };

    // The window works for facility MAIN at the given juvenile viewing level. The 10 is the number
    // of en-route minutes after which rollFollowsAnotherStation sees a move become overdue.
    RollContext context(const QString &juvenileLevel = u"FA"_s)
    {
        return { *m_jail, *m_feed, m_prompts, m_clock, u"MAIN"_s, juvenileLevel, 10, Officer };
    }

    // A fresh connection and committed transaction on each call make the write come from outside
    // the window's own connection.
    void exec(const QString &sql, const QVariantList &values = {})
    {
        SqlConnection station;
        station.SetConnectString(m_connectString);
        SqlTransaction transaction(station);
        station.ExecSQL(sql, values);
        transaction.commit();
    }

    // Every booking is at MAIN. A released one gets a release date a day before the clock.
    void booking(const QString &bookNo, bool juvenile = false, bool released = false)
    {
        exec(u"INSERT INTO JailBook (BookNo, LName, FName, CellNo, Bed, Juvenile, FacilityID, "
             "ReleaseDate, UNIQUEKEY) VALUES (?, 'DOE', ?, 'B-1', '2', ?, 'MAIN', ?, ?)"_s,
            { bookNo, bookNo.right(2), int(juvenile),
                released ? QVariant(m_clock.now().addDays(-1)) : QVariant(), NewUniqueKey() });
    }

    void checkedIn(const QString &bookNo, const QString &location)
    {
        // Each check-in is an active status 1 record made an hour before the clock, at 08:30.
        const QDateTime in = m_clock.now().addSecs(-3600);
        exec(u"INSERT INTO Movelog (Status, BookNo, CheckInDate, CheckInTime, Location, Active, "
             "UNIQUEKEY) VALUES (1, ?, ?, ?, ?, 1, ?)"_s,
            { bookNo, in.date().startOfDay(), QDateTime(QDate(1899, 12, 30), in.time()), location,
                NewUniqueKey() });
    }

    // Another station checks an inmate out, as its store does: one write
    // transaction.
    void checkOut(const QString &bookNo, const QString &to, const QDateTime &at)
    {
        // Turns the active record into status 2, en route to `to`, with its check-out time at
        // `at`.
        exec(u"UPDATE Movelog SET Status = 2, NextLocation = ?, CheckOutDate = ?, "
             "CheckOutTime = ? WHERE BookNo = ? AND Active = 1"_s,
            { to, at.date().startOfDay(), QDateTime(QDate(1899, 12, 30), at.time()), bookNo });
    }

private Q_SLOTS:
    void init()
    {
        m_databases = std::make_unique<TestDatabases>();
        if (!m_databases->skipReason().isEmpty())
            QSKIP(qPrintable(m_databases->skipReason()));
        m_connectString = m_databases->suiteDatabase(u"JAIL"_s);
        // FACILITYDESC "Main jail" is the name the totals label begins with.
        exec(u"INSERT INTO CFGFACI (FACILITYID, FACILITYDESC, UNIQUEKEY) VALUES ('MAIN', "
             "'Main jail', ?)"_s,
            { NewUniqueKey() });
        for (const QString &location : { u"BLOCK B"_s, u"B POD 1"_s, u"MEDICAL"_s })
            exec(u"INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, UNIQUEKEY) VALUES (?, ?, ?)"_s,
                { location, location.toLower(), NewUniqueKey() });
        booking(u"26-00001"_s);
        // 26-00002 is the juvenile; 26-00009 is released and never checked in.
        booking(u"26-00002"_s, true);
        booking(u"26-00003"_s);
        booking(u"26-00009"_s, false, true);
        checkedIn(u"26-00001"_s, u"B POD 1"_s);
        checkedIn(u"26-00002"_s, u"B POD 1"_s);
        checkedIn(u"26-00003"_s, u"MEDICAL"_s);
        m_jail = std::make_unique<SqlConnection>();
        m_jail->SetConnectString(m_connectString);
        roll::LocationRuleStore rules(*m_jail);
        // Capacity 1, with two inmates checked in, puts B POD 1 over capacity. The parent places
        // it under BLOCK B in the locations grid.
        rules.set(
            u"B POD 1"_s,
            [](roll::LocationRule &rule) {
                rule.kind = roll::LocationKind::Housing;
                rule.capacity = 1;
                rule.parent = u"BLOCK B"_s;
            },
            Officer);
        // The feed starts only after all seeding, so the seeded rows are already in place when the
        // window first reads.
        m_feed = std::make_unique<ChangeFeed>(m_connectString);
    }

    void cleanup()
    {
        // The feed goes first, before the connection and the databases it watches.
        m_feed.reset();
        m_jail.reset();
        m_databases.reset();
    }

    // The roll as the window shows it, and again by itself within moments
    // of another station's check-out; the minutes move on with the clock.
    void rollFollowsAnotherStation()
    {
        TfrmRoll window(context());
        window.show();
        auto *totals = window.findChild<QLabel *>(u"lblTotals"_s);
        // In custody 3 means 26-00001, 26-00002 and 26-00003; the released 26-00009 is not
        // counted.
        QCOMPARE(totals->text(),
            u"Main jail at 09:30: in custody 3 = in 3 + en route 0 + unaccounted for 0"_s);
        auto *locations = window.findChild<QTableView *>(u"grdLocations"_s);
        // The child location is indented four spaces under its parent. BLOCK B's 2 is rolled up
        // from B POD 1, and "2 / 1" shows the count over the capacity; that over-capacity cell
        // carries a foreground color.
        QCOMPARE(column(*locations->model(), RollLocationsModel::Location),
            QStringList({ u"BLOCK B"_s, u"    B POD 1"_s, u"MEDICAL"_s }));
        QCOMPARE(column(*locations->model(), RollLocationsModel::In),
            QStringList({ u"2"_s, u"2 / 1"_s, u"1"_s }));
        const QModelIndex over = locations->model()->index(1, RollLocationsModel::In);
        QVERIFY(over.data(Qt::ForegroundRole).isValid());

        window.SelectLocation(u"BLOCK B"_s);
        // A selection and a current column are set so the test can check that both survive the
        // refresh the feed triggers.
        locations->setCurrentIndex(locations->model()->index(0, RollLocationsModel::EnRoute));
        auto *present = window.findChild<QTableView *>(u"grdPresent"_s);
        QCOMPARE(column(*present->model(), 0), QStringList({ u"26-00001"_s, u"26-00002"_s }));

        // The check-out happens at 09:29, one minute before the clock.
        checkOut(u"26-00001"_s, u"MEDICAL"_s, m_clock.now().addSecs(-60));
        auto *enRoute = window.findChild<QTableView *>(u"grdEnRoute"_s);
        QTRY_COMPARE_WITH_TIMEOUT(enRoute->model()->rowCount(), 1, Patience);
        // The en-route minutes are 09:30 minus 09:29, which is 1.
        QCOMPARE(column(*enRoute->model(), 4), QStringList({ u"1"_s }));
        QCOMPARE(totals->text(),
            u"Main jail at 09:30: in custody 3 = in 2 + en route 1 + unaccounted for 0"_s);
        // After the refresh the selection and current column are kept, and 26-00001 has left the
        // present list.
        QCOMPARE(window.SelectedLocation(), u"BLOCK B"_s);
        QCOMPARE(locations->currentIndex().column(), int(RollLocationsModel::EnRoute));
        QCOMPARE(column(*present->model(), 0), QStringList({ u"26-00002"_s }));

        // Ten minutes later, with no move anywhere: overdue.
        m_clock.advanceSeconds(10 * 60);
        // At 09:40, 11 minutes have passed since the 09:29 check-out, which is past the 10 transit
        // minutes. The overdue move is counted on the MEDICAL row, its destination.
        window.Reload();
        QCOMPARE(column(*enRoute->model(), 4), QStringList({ u"11 overdue"_s }));
        QCOMPARE(column(*locations->model(), RollLocationsModel::Overdue),
            QStringList({ u"0"_s, u"0"_s, u"1"_s }));
    }

    // A viewer of level "XX" sees juveniles masked as the history masks them.
    void juvenilesMaskedForLevelXX()
    {
        TfrmRoll window(context(u"XX"_s));
        window.SelectLocation(u"B POD 1"_s);
        auto *present = window.findChild<QTableView *>(u"grdPresent"_s);
        // The present grid uses the history's mask delegate, which carries the viewer level it
        // masks for.
        auto *mask = qobject_cast<JuvenileMaskDelegate *>(present->itemDelegate());
        QVERIFY(mask);
        QCOMPARE(mask->ViewerLevel(), u"XX"_s);
        // Row 1 is the juvenile 26-00002 and row 0 is not. The model only marks the row; masking
        // is the delegate's job.
        QCOMPARE(
            present->model()->index(1, 0).data(MovelogHistoryModel::JuvenileRole).toBool(), true);
        QCOMPARE(
            present->model()->index(0, 0).data(MovelogHistoryModel::JuvenileRole).toBool(), false);
        // A copy takes what the grid shows, never what the mask hides.
        present->setCurrentIndex(present->model()->index(1, 0));
        QTest::keyClick(present, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"[JUVENILE]"_s);
        present->setCurrentIndex(present->model()->index(0, 0));
        QTest::keyClick(present, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"26-00001"_s);
    }

    // A count with every kind of line, a move of an expected inmate during
    // it, and the record it leaves.
    void countRecordsWhatWasSeen()
    {
        // Queues a Yes for the confirmation that CloseCount asks for.
        m_prompts.answer({ true });
        TfrmCount window(context(), u"BLOCK B"_s);
        // A count of BLOCK B takes in its child B POD 1.
        QCOMPARE(
            window.CurrentCount().scope().locations, QStringList({ u"BLOCK B"_s, u"B POD 1"_s }));
        // A repeat scan gives Again. 26-00003, checked in at MEDICAL outside the scope, is
        // CountedElsewhere. The released 26-00009 is listed but not counted.
        QCOMPARE(window.Scan(u"26-00001"_s, u"scanned"_s), roll::ScanTaken::Counted);
        QCOMPARE(window.Scan(u"26-00001"_s, u"scanned"_s), roll::ScanTaken::Again);
        QCOMPARE(window.Scan(u"26-00003"_s, u"scanned"_s), roll::ScanTaken::CountedElsewhere);
        QCOMPARE(window.Scan(u"NOSUCH"_s, u"typed"_s), roll::ScanTaken::Unknown);
        QCOMPARE(window.Scan(u"26-00009"_s, u"scanned"_s), roll::ScanTaken::Released);
        auto *lastScan = window.findChild<QLabel *>(u"lblLastScan"_s);
        QCOMPARE(
            lastScan->text(), u"26-00009 DOE, 09 is a released booking: listed, not counted."_s);

        // The juvenile leaves before being counted: still expected, missing,
        // and the list says where the log places them now.
        checkOut(u"26-00002"_s, u"MEDICAL"_s, m_clock.now());
        auto *discrepancies = window.findChild<QTableView *>(u"grdDiscrepancies"_s);
        // Waits until the feed has moved the missing juvenile's logged location to the check-out.
        QTRY_VERIFY_WITH_TIMEOUT(column(*discrepancies->model(), CountLinesModel::DLogged)
                                     .contains(u"en route from B POD 1 to MEDICAL"_s),
            Patience);
        window.Explain(u"26-00002"_s, u"sent to the nurse"_s);
        QCOMPARE(column(*discrepancies->model(), CountLinesModel::DBookNo),
            QStringList({ u"26-00002"_s, u"26-00003"_s, u"NOSUCH"_s, u"26-00009"_s }));
        QCOMPARE(column(*discrepancies->model(), CountLinesModel::Outcome),
            QStringList(
                { u"Not counted"_s, u"Expected elsewhere"_s, u"Unknown number"_s, u"Released"_s }));
        auto *totals = window.findChild<QLabel *>(u"lblTotals"_s);
        // Expected 2 is 26-00001 and 26-00002. Counted 2 is 26-00001 plus 26-00003, counted
        // elsewhere. The repeat scan becomes a note, not a second count.
        QCOMPARE(totals->text(),
            u"Expected 2, counted 2, discrepancies 4. 26-00001 was scanned 2 times; counted once"_s);

        // CloseCount records only after the queued Yes, and then exposes the new record's key.
        QVERIFY(window.CloseCount());
        QVERIFY(!window.RecordedKey().isEmpty());
        const roll::RecordedCount recorded = roll::CountStore(*m_jail).show(window.RecordedKey());
        QCOMPARE(recorded.scope.location, u"BLOCK B"_s);
        QCOMPARE((QList<int> { recorded.expected, recorded.counted, recorded.discrepancies }),
            (QList<int> { 2, 2, 4 }));
        QCOMPARE(recorded.officerNo, u"1001"_s);
        const auto nurse = std::find_if(recorded.lines.cbegin(), recorded.lines.cend(),
            [](const roll::CountLine &line) { return line.bookNo == u"26-00002"_s; });
        QVERIFY(nurse != recorded.lines.cend());
        QCOMPARE(nurse->explanation, u"sent to the nurse"_s);
        // The last prompt shown is the confirmation, naming the scope and the three totals.
        QCOMPARE(m_prompts.shown().last().text,
            u"Record the count of BLOCK B (MAIN): expected 2, counted 2, discrepancies 4?"_s);
    }

    // A headcount instead of scans, a mark by hand, and an officer who
    // says No: nothing is recorded until the count closes.
    void headcountAndMarksByHand()
    {
        TfrmCount window(context(), u"B POD 1"_s);
        auto *expected = window.findChild<QTableView *>(u"grdExpected"_s);
        // Ticking the Counted box on the expected grid marks that inmate by hand, which is
        // recorded as source "marked".
        QVERIFY(expected->model()->setData(expected->model()->index(0, CountLinesModel::Counted),
            Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(window.CurrentCount().result().lines.at(0).source, u"marked"_s);
        // A headcount of 3 against 2 expected sets counted to 3 and adds an over note.
        window.SetHeadcount(3);
        const roll::CountResult result = window.CurrentCount().result();
        QCOMPARE(result.counted, 3);
        QCOMPARE(result.notes.last(), u"Headcount 3 of 2 expected: 1 over"_s);
        // Answering No makes CloseCount return false and leaves the store empty.
        m_prompts.answer({ false });
        QVERIFY(!window.CloseCount());
        QCOMPARE(roll::CountStore(*m_jail).list().size(), 0);
    }

    // The sheet is painted on a thread of its own while the window goes on.
    void sheetIsWrittenAside()
    {
        QTemporaryDir dir;
        TfrmCount window(context(), u"B POD 1"_s);
        QSignalSpy written(&window, &TfrmCount::sheetWritten);
        const QString path = dir.filePath(u"sheet.pdf"_s);
        // WriteSheet returns before painting is done, so the scan on the next line runs meanwhile.
        window.WriteSheet(path);
        QCOMPARE(window.Scan(u"26-00001"_s, u"scanned"_s), roll::ScanTaken::Counted);
        QVERIFY(written.wait(Patience));
        // The signal carries the path and an empty second string.
        QCOMPARE(written.first(), (QVariantList { path, QString() }));
        QVERIFY(QFileInfo(path).size() > 1000);
        // The sheet expects the two inmates checked in at B POD 1.
        QCOMPARE(window.Sheet().expected.size(), 2);
    }
};

QTEST_MAIN(tst_RollWindows)
#include "tst_RollWindows.moc"
