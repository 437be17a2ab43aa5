/*
 * Tests the query that joins movelog records to bookings and the grid model that shows it, on a
 * test site that uses the embedded database or, when the suite runs there, PostgreSQL. init builds
 * a fresh site, a connection to its JAIL database and a history query over that connection for
 * each test, and cleanup drops them in reverse order. The tests check the field list and row
 * order, that a booking filter is bound as a value, the embedded planner's choice for each drive,
 * how the drive follows the table sizes, that chunked reads list every row once in order, that the
 * grid fetches chunk by chunk, that an open history does not hold up the shared log, and the
 * grid's titles, widths, texts and roles.
 */
#include "tracking/MovelogHistoryModel.h"
#include "tracking/MovelogHistoryQuery.h"

#include "tracking/MovelogEngine.h"
#include "tracking/MovelogTableStore.h"

#include "HistorySite.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"
#include "SharedLogCheck.h"
#include "TestDatabases.h"

#include "platform/locale/DateTimeText.h"
#include "platform/sql/DataSetModel.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlDataSetStatements.h"
#include "platform/sql/SqlQuery.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace Qt::StringLiterals;

// Registered so that the drive can be a QTest data column.
Q_DECLARE_METATYPE(MovelogHistoryQuery::Drive)

// qryMovelogJoinJailBook and the grid model over it, on an embedded site.
class tst_MovelogHistoryQuery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test starts from new databases and a new site, so rows one test adds never reach the
    // next.
    void init()
    {
        // On PostgreSQL when the suite runs there, JAIL lives on the cluster.
        m_databases = std::make_unique<TestDatabases>();
        if (!m_databases->skipReason().isEmpty())
            QSKIP(qPrintable(m_databases->skipReason()));
        // An empty name gives the embedded site; on PostgreSQL the suite's JAIL database is used.
        m_site = std::make_unique<HistorySite>(
            m_databases->postgreSql() ? m_databases->suiteDatabase(u"JAIL"_s) : QString());
        m_jail = std::make_unique<SqlConnection>();
        m_jail->SetConnectString(m_site->jailString());
        m_history = std::make_unique<MovelogHistoryQuery>(*m_jail);
    }
    // The history was built over *m_jail, so it goes before the connection, and the connection
    // before the site it connects to.
    void cleanup()
    {
        m_history.reset();
        m_jail.reset();
        m_site.reset();
        m_databases.reset();
    }

    // Reload with no filter lists every joined row; the record's own BookNo comes back as BookNo_1
    // after the booking's fields.
    void joinsRecordsToBookingsInNameAndArrivalOrder()
    {
        m_history->Reload();
        TQxMSQuery &query = m_history->query();
        QStringList fields;
        // PostgreSQL gives the unquoted names in lower case.
        for (const SqlFieldDef &def : query.FieldDefs())
            fields << def.name.toLower();
        // The expected names are lower-cased as well, so one list fits both backends.
        QCOMPARE(fields,
            u"FName LName BookNo Juvenile MNINo BookNo_1 CheckInDate CheckInTime CheckOutDate "
            u"CheckOutTime Location NextLocation Status Exception CheckInOfficerNo "
            u"CheckInOfficerName CheckOutOfficerNo CheckOutOfficerName Comments Active UNIQUEKEY"_s
                .toLower()
                .split(u' '));

        QStringList seen;
        // Each row is reduced to last name, first name, record booking number and comment, then
        // compared in order with the site's expected rows.
        for (query.First(); !query.Eof(); query.Next()) {
            seen << QStringList { query.FieldByName(u"LName"_s).AsString(),
                query.FieldByName(u"FName"_s).AsString(),
                query.FieldByName(u"BookNo_1"_s).AsString(),
                query.FieldByName(u"Comments"_s).AsString() }
                        .join(u'|');
        }
        QStringList expected;
        for (const HistorySite::Row &row : HistorySite::expectedRows())
            expected << QStringList { row.lName, row.firstName, row.bookNo, row.comments }.join(
                u'|');
        // The record of "ORPHAN" has no booking; booking B5 has no record.
        QCOMPARE(seen, expected);
    }

    // The booking number is matched as a bound value: quotes, LIKE wildcards, blanks, case changes
    // and a very long string are taken literally, so only the exact numbers find rows.
    void oneBookingIsABoundValue_data()
    {
        QTest::addColumn<QString>("bookNo");
        QTest::addColumn<int>("rows");
        QTest::newRow("a booking") << u"B1"_s << 2;
        QTest::newRow("a quote in it") << u"B'4"_s << 1;
        QTest::newRow("a lone quote") << u"'"_s << 0;
        QTest::newRow("quote and OR") << u"' OR '1'='1"_s << 0;
        QTest::newRow("percent") << u"B%"_s << 0;
        QTest::newRow("underscore") << u"B_"_s << 0;
        QTest::newRow("blanks around") << u" B1 "_s << 0;
        QTest::newRow("lower case") << u"b1"_s << 0;
        QTest::newRow("10 000 characters") << QString(10000, u'B') << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("booking without records") << u"B5"_s << 0;
        QTest::newRow("record without booking") << u"ORPHAN"_s << 0;
    }
    // Every row listed must carry exactly the filter value; an empty string filters to nothing,
    // while nullopt lifts the filter and brings back all the site's rows.
    void oneBookingIsABoundValue()
    {
        QFETCH(QString, bookNo);
        QFETCH(int, rows);
        m_history->SetBookNoFilter(bookNo);
        m_history->Reload();
        TQxMSQuery &query = m_history->query();
        QCOMPARE(query.RecordCount(), rows);
        for (query.First(); !query.Eof(); query.Next())
            QCOMPARE(query.FieldByName(u"BookNo"_s).AsString(), bookNo);

        m_history->SetBookNoFilter(std::nullopt);
        m_history->Reload();
        QCOMPARE(query.RecordCount(), HistorySite::expectedRows().size());
    }

    // The embedded backend either walks the bookings' name index and sorts
    // only within one name, so the first rows come without sorting the join
    // (a later chunk starts at its name), or reads the few records whole.
    void planFollowsTheDrive_data()
    {
        using Drive = MovelogHistoryQuery::Drive;
        QTest::addColumn<Drive>("drive");
        QTest::addColumn<bool>("oneBooking");
        QTest::addColumn<bool>("laterChunk");
        QTest::addColumn<QStringList>("wanted");
        // Each booking's records are looked up through the record index on booking number and the
        // active flag.
        const QString byBookNo = u"SEARCH I USING INDEX IX_Movelog_BookNo_Active (BookNo=?)"_s;
        QTest::newRow("bookings walked")
            << Drive::Bookings << false << false
            << QStringList { u"SCAN J USING INDEX IX_JailBook_LName_FName"_s, byBookNo,
                   u"USE TEMP B-TREE FOR RIGHT PART OF ORDER BY"_s };
        QTest::newRow("bookings walked, a later chunk")
            << Drive::Bookings << false << true
            << QStringList { u"SEARCH J USING INDEX IX_JailBook_LName_FName (LName>?)"_s, byBookNo,
                   u"USE TEMP B-TREE FOR RIGHT PART OF ORDER BY"_s };
        QTest::newRow("records read whole")
            << Drive::Records << false << true
            << QStringList { u"SCAN I"_s, u"SEARCH J USING INDEX IX_JailBook_BookNo (BookNo=?)"_s,
                   u"USE TEMP B-TREE FOR ORDER BY"_s };
        QTest::newRow("one booking")
            << Drive::Bookings << true << false
            << QStringList { u"SEARCH J USING INDEX IX_JailBook_BookNo (BookNo=?)"_s, byBookNo,
                   u"USE TEMP B-TREE FOR ORDER BY"_s };
    }
    // Builds the statement the query uses for the SQLite dialect, wraps it in the chunk statement
    // over the order keys plus UNIQUEKEY, and compares the steps of its plan.
    void planFollowsTheDrive()
    {
        QFETCH(MovelogHistoryQuery::Drive, drive);
        QFETCH(bool, oneBooking);
        QFETCH(bool, laterChunk);
        QFETCH(QStringList, wanted);
        if (m_databases->postgreSql())
            QSKIP("the server plans the join itself");
        m_jail->Open();
        const ParsedStatement select = ParsedStatement::parse(
            MovelogHistoryQuery::SelectStatement(SqlDialect::Sqlite, oneBooking, drive));
        QStringList keys = MovelogHistoryQuery::OrderFields();
        keys << u"UNIQUEKEY"_s;
        // A later chunk resumes after the last row of the previous one: one value per key, in the
        // order of the keys.
        const std::optional<QVariantList> last = laterChunk
            ? std::optional<QVariantList>({ u"SMITH"_s, u"ANNA"_s, u"2026-01-03 00:00:00"_s,
                u"1899-12-30 08:30:00"_s, u"K"_s })
            : std::nullopt;
        const SqlDataSetStatements::Chunk chunk = SqlDataSetStatements::chunk(
            m_jail->backend(), select.sql, keys, last, MovelogHistoryQuery::ChunkRows + 1);
        QVariantList values = chunk.values;
        // The booking filter is the first parameter, ahead of the chunk's key values.
        if (oneBooking)
            values.prepend(u"B1"_s);
        const QString sql = u"EXPLAIN QUERY PLAN "_s + chunk.sql;
        SqlRows plan = m_jail->runStatement(sql, values);
        QStringList steps;
        // Column 3 of an EXPLAIN QUERY PLAN row holds the text of the step.
        while (plan.next())
            steps << plan.value(3).toString();
        m_jail->recycle(sql, std::move(plan));
        QCOMPARE(steps, wanted);
    }

    // Records read whole where walking the bookings for a chunk would look
    // up more of them than there are records.
    void driveFollowsTheSizes_data()
    {
        using Drive = MovelogHistoryQuery::Drive;
        QTest::addColumn<qint64>("records");
        QTest::addColumn<qint64>("bookings");
        QTest::addColumn<Drive>("drive");
        QTest::newRow("10^3 records over 10^5 bookings") << 1000LL << 100000LL << Drive::Records;
        QTest::newRow("3000 over 10^5") << 3000LL << 100000LL << Drive::Records;
        QTest::newRow("10^4 over 10^5") << 10000LL << 100000LL << Drive::Bookings;
        QTest::newRow("10^5 over 10^5") << 100000LL << 100000LL << Drive::Bookings;
        QTest::newRow("10^6 over 10^5") << 1000000LL << 100000LL << Drive::Bookings;
        QTest::newRow("empty") << 0LL << 0LL << Drive::Bookings;
    }
    void driveFollowsTheSizes()
    {
        QFETCH(qint64, records);
        QFETCH(qint64, bookings);
        QFETCH(MovelogHistoryQuery::Drive, drive);
        // From the rows: 3000 records over 100000 bookings read records whole, while 10000 or more
        // walk the bookings, and empty tables walk the bookings.
        QCOMPARE(MovelogHistoryQuery::DriveFor(records, bookings), drive);
    }

    // Read in chunks of any size, by either drive, the list is the one
    // statement's list: every row once, in order, names and dates missing
    // or equal, blanks after a name, quotes.
    void chunksListEveryRowOnceInOrder_data()
    {
        QTest::addColumn<int>("emptyBookings");
        QTest::newRow("bookings walked") << 0;
        QTest::newRow("records read whole") << 3000;
    }
    void chunksListEveryRowOnceInOrder()
    {
        QFETCH(int, emptyBookings);
        // The added bookings make ties and edge cases for the keys: a second equal name, a name
        // with a trailing blank, no last name and no first name.
        m_site->addBooking(u"B6"_s, u"SMITH"_s, u"JOHN"_s, false); // a second John Smith
        m_site->addBooking(u"B7"_s, u"SMITH "_s, u"JOHN"_s, false);
        m_site->addBooking(u"B8"_s, QString(), u"NONAME"_s, false);
        m_site->addBooking(u"B9"_s, u"ZED"_s, QString(), false);
        for (const QString &bookNo : { u"B6"_s, u"B7"_s, u"B8"_s, u"B9"_s }) {
            // Twelve records per booking: days 5 and 10 have no date, the rest cycle over three
            // dates, so many keys are equal up to UNIQUEKEY; four bookings give the 48 extra rows
            // checked below.
            for (int day = 1; day <= 12; ++day) {
                const QString date = day % 5 == 0
                    ? QString()
                    : u"2026-01-%1"_s.arg(day % 3 + 1, 2, 10, QLatin1Char('0'));
                m_site->addRecord(bookNo, date, bookNo + u' ' + QString::number(day));
            }
        }
        {
            // In the second row the 3000 bookings without records make records few against
            // bookings, so the query reads the records whole.
            SqlTransaction bookings(*m_jail);
            for (int i = 0; i < emptyBookings; ++i) {
                m_jail->ExecSQL(
                    u"INSERT INTO JailBook (BookNo, LName, UNIQUEKEY) VALUES (?, 'EMPTY', ?)"_s,
                    { u"E%1"_s.arg(i), NewUniqueKey() });
            }
            bookings.commit();
        }

        // Reloads with the given chunk size and lists each row as key and comment, so any missing,
        // repeated or reordered row shows.
        const auto listed = [this](int chunkRows) {
            m_history->query().SetFetchRows(chunkRows);
            m_history->Reload();
            QStringList rows;
            TQxMSQuery &query = m_history->query();
            for (query.First(); !query.Eof(); query.Next())
                rows << query.FieldByName(u"UNIQUEKEY"_s).AsString() + u' '
                        + query.FieldByName(u"Comments"_s).AsString();
            return rows;
        };
        const QStringList whole = listed(1000);
        QCOMPARE(whole.size(), HistorySite::expectedRows().size() + 48);
        // Chunks of 1, 2, 7 and 47 rows must give the same list as one read of 1000 rows.
        for (const int chunkRows : { 1, 2, 7, 47 })
            QCOMPARE(listed(chunkRows), whole);
    }

    void rowsArriveInChunks()
    {
        const int added = MovelogHistoryQuery::ChunkRows * 2 + 10;
        // A recursive CTE inserts two chunks and ten rows more for booking B1, with keys of K
        // followed by the number padded with zeros to 21 digits.
        m_jail->ExecSQL(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < ?) INSERT INTO Movelog (BookNo, CheckInDate, UNIQUEKEY) "
                        "SELECT 'B1', '2025-06-01 00:00:00', printf('K%021d', i) FROM n"_s,
            { added });
        m_history->Reload();
        DataSetModel rows(&m_history->query());
        MovelogHistoryModel grid(&rows);
        // Only the first chunk is loaded after a reload.
        QCOMPARE(grid.rowCount(), MovelogHistoryQuery::ChunkRows);
        QVERIFY(grid.canFetchMore());
        grid.fetchMore();
        QCOMPARE(grid.rowCount(), MovelogHistoryQuery::ChunkRows * 2);
        // A reload drops the fetched chunks and starts again from the first.
        m_history->Reload();
        QCOMPARE(grid.rowCount(), MovelogHistoryQuery::ChunkRows);
        while (grid.canFetchMore())
            grid.fetchMore();
        // Fetching to the end lists every added record plus the site's own rows.
        QCOMPARE(grid.rowCount(), added + int(HistorySite::expectedRows().size()));
    }

    // A history left open while another station works: no read of it may
    // pin the site's shared log, or the log grows with every move and no
    // checkpoint can write it back into the database file.
    void openHistoryLetsTheSharedLogBeWrittenBack()
    {
        if (m_databases->postgreSql())
            QSKIP("the embedded site's write-ahead log");
        // Three chunks of records leave the history partly read after one more fetch.
        m_jail->ExecSQL(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < ?) INSERT INTO Movelog (BookNo, CheckInDate, UNIQUEKEY) "
                        "SELECT 'B1', '2025-06-01 00:00:00', printf('K%021d', i) FROM n"_s,
            { MovelogHistoryQuery::ChunkRows * 3 });
        m_site->addBooking(u"B6"_s, u"MOVER"_s, u"MAX"_s, false);
        m_history->Reload();
        DataSetModel rows(&m_history->query());
        MovelogHistoryModel grid(&rows);
        // After this fetch two chunks are loaded and more remain, so the read stops between
        // chunks.
        grid.fetchMore();
        QVERIFY(grid.canFetchMore());

        // A second connection stands for another station writing to the same site.
        SqlConnection station;
        station.SetConnectString(m_site->jailString());
        MovelogTableStore store(station);
        JailBookQueryLookup bookings(station);
        RecordingPrompts prompts;
        RecordingSoundPlayer sounds;
        MovelogEngine engine(store, bookings, prompts, sounds);
        engine.setOfficer(u"1"_s, u"mover"_s);
        // The first check-in needs no answer; each later one moves a checked-in inmate without a
        // check-out, so a Yes is queued for the question that raises.
        engine.Submit({ u"B6"_s, { ScanAction::CheckIn, u"INTAKE"_s, {} } });
        for (int move = 1; move < 500; ++move) {
            prompts.answer({ true });
            engine.Submit(
                { u"B6"_s, { ScanAction::CheckIn, move % 2 ? u"MEDICAL"_s : u"INTAKE"_s, {} } });
        }
        QCOMPARE(sounds.played().count(u"CheckIn.Wav"_s), 500);

        // The site's shared log is checked while the history is still open.
        const SharedLogCheck log = SharedLogCheck::of(m_site->dataFolder(), u"JAIL"_s);
        QVERIFY2(log.passed(), qPrintable(log.describe()));
        // The history goes on where it was.
        grid.fetchMore();
        // The third chunk follows on from the second even after 500 writes by the other station.
        QCOMPARE(grid.rowCount(), 3 * MovelogHistoryQuery::ChunkRows);
    }

    void gridColumnsTitlesAndValues()
    {
        DataSetModel rows(&m_history->query());
        MovelogHistoryModel grid(&rows);
        // The tester checks the model's consistency through the reload below.
        QAbstractItemModelTester tester(
            &grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_history->Reload();
        QStringList titles;
        for (int column = 0; column < grid.columnCount(); ++column)
            titles << grid.headerData(column, Qt::Horizontal).toString();
        QCOMPARE(titles,
            QStringList({ u"Last Name"_s, u"First Name"_s, u"Check In Date"_s, u"Time"_s,
                u"Location"_s, u"Check Out Date"_s, u"Time"_s, u"Checked Out To"_s,
                u"Check In Officer"_s, u"Check Out Officer"_s, u"Juvenile"_s }));
        QList<int> widths;
        for (const HistoryColumnDef &column : HistoryColumns())
            widths << column.widthChars;
        // Column widths in characters, in the same order as the titles.
        QCOMPARE(widths, QList<int>({ 15, 15, 12, 12, 12, 12, 12, 13, 30, 30, 5 }));

        const auto rowTexts = [&grid](int row) {
            QStringList texts;
            for (int column = 0; column < grid.columnCount(); ++column)
                texts << grid.index(row, column).data().toString();
            return texts;
        };
        // Dates and times are formatted by the locale helper, so the expected texts follow the
        // locale the tests run under.
        const QString day = DateTimeText::shortDate(QDate(2026, 1, 5));
        QCOMPARE(rowTexts(0),
            QStringList({ u"ADAMS"_s, u"ZOE"_s, day, DateTimeText::shortTime(QTime(8, 30)),
                u"GYM"_s, day, DateTimeText::shortTime(QTime(9, 45)), u"CELL"_s, u"OFFICER1"_s,
                u"OFFICER2"_s, QString() }));
        // No date, time or officer: empty cells.
        QCOMPARE(rowTexts(2),
            QStringList({ u"SMITH"_s, u"ANNA"_s, QString(), QString(), u"GYM"_s, QString(),
                QString(), u"CELL"_s, QString(), QString(), QString() }));

        const int juvenile = int(HistoryColumn::Juvenile);
        // The juvenile flag shows as a check state only in its own column, and JuvenileRole gives
        // it on any column; neither the check box nor any cell can be edited.
        QCOMPARE(grid.index(0, juvenile).data(Qt::CheckStateRole), QVariant(Qt::Checked));
        QCOMPARE(grid.index(1, juvenile).data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
        QVERIFY(!grid.index(0, 0).data(Qt::CheckStateRole).isValid());
        QCOMPARE(grid.index(0, 3).data(MovelogHistoryModel::JuvenileRole), QVariant(true));
        QCOMPARE(grid.index(1, 3).data(MovelogHistoryModel::JuvenileRole), QVariant(false));
        QVERIFY(!(grid.flags(grid.index(0, juvenile)) & Qt::ItemIsUserCheckable));
        QVERIFY(!(grid.flags(grid.index(0, 0)) & Qt::ItemIsEditable));
    }

private:
    // Owns the test databases; released last in cleanup.
    std::unique_ptr<TestDatabases> m_databases;
    std::unique_ptr<HistorySite> m_site;
    std::unique_ptr<SqlConnection> m_jail;
    std::unique_ptr<MovelogHistoryQuery> m_history;
};

QTEST_GUILESS_MAIN(tst_MovelogHistoryQuery)
#include "tst_MovelogHistoryQuery.moc"
