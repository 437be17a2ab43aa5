#include "tracking/MovelogHistoryModel.h"
#include "tracking/MovelogHistoryQuery.h"

#include "HistorySite.h"
#include "TestDatabases.h"

#include "platform/locale/DateTimeText.h"
#include "platform/sql/DataSetModel.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace Qt::StringLiterals;

// qryMovelogJoinJailBook and the grid model over it, on an embedded site.
class tst_MovelogHistoryQuery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // On PostgreSQL when the suite runs there, JAIL lives on the cluster.
        m_databases = std::make_unique<TestDatabases>();
        if (!m_databases->skipReason().isEmpty())
            QSKIP(qPrintable(m_databases->skipReason()));
        m_site = std::make_unique<HistorySite>(
            m_databases->postgreSql() ? m_databases->suiteDatabase(u"JAIL"_s) : QString());
        m_jail = std::make_unique<SqlConnection>();
        m_jail->SetConnectString(m_site->jailString());
        m_history = std::make_unique<MovelogHistoryQuery>(*m_jail);
    }
    void cleanup()
    {
        m_history.reset();
        m_jail.reset();
        m_site.reset();
        m_databases.reset();
    }

    void joinsRecordsToBookingsInNameAndArrivalOrder()
    {
        m_history->Reload();
        TQxMSQuery &query = m_history->query();
        QStringList fields;
        // PostgreSQL gives the unquoted names in lower case.
        for (const SqlFieldDef &def : query.FieldDefs())
            fields << def.name.toLower();
        QCOMPARE(fields,
            u"FName LName BookNo Juvenile MNINo BookNo_1 CheckInDate CheckInTime CheckOutDate "
            u"CheckOutTime Location NextLocation Status Exception CheckInOfficerNo "
            u"CheckInOfficerName CheckOutOfficerNo CheckOutOfficerName Comments Active UNIQUEKEY"_s
                .toLower()
                .split(u' '));

        QStringList seen;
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

    // The embedded backend walks the bookings' name index and sorts only
    // within one name, so the first rows come without sorting the join.
    void planReadsInIndexOrder_data()
    {
        QTest::addColumn<bool>("oneBooking");
        QTest::addColumn<QStringList>("wanted");
        QTest::newRow("all bookings")
            << false
            << QStringList { u"SCAN J USING INDEX IX_JailBook_LName_FName"_s,
                   u"SEARCH I USING INDEX IX_Movelog_BookNo_Active (BookNo=?)"_s,
                   u"USE TEMP B-TREE FOR RIGHT PART OF ORDER BY"_s };
        QTest::newRow("one booking")
            << true
            << QStringList { u"SEARCH J USING INDEX IX_JailBook_BookNo (BookNo=?)"_s,
                   u"SEARCH I USING INDEX IX_Movelog_BookNo_Active (BookNo=?)"_s,
                   u"USE TEMP B-TREE FOR ORDER BY"_s };
    }
    void planReadsInIndexOrder()
    {
        QFETCH(bool, oneBooking);
        QFETCH(QStringList, wanted);
        SqlQuery plan;
        plan.SetConnection(m_jail.get());
        plan.SetSQL(u"EXPLAIN QUERY PLAN "_s
            + MovelogHistoryQuery::SelectStatement(SqlDialect::Sqlite, oneBooking) + u" ORDER BY "_s
            + MovelogHistoryQuery::OrderBy(SqlDialect::Sqlite));
        if (oneBooking)
            plan.ParamByName(u"BookNo"_s).SetValue(u"B1"_s);
        plan.Open();
        QStringList steps;
        for (plan.First(); !plan.Eof(); plan.Next())
            steps << plan.FieldByName(u"detail"_s).AsString();
        QCOMPARE(steps, wanted);
    }

    void rowsArriveInChunks()
    {
        const int added = MovelogHistoryQuery::ChunkRows * 2 + 10;
        m_jail->ExecSQL(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < ?) INSERT INTO Movelog (BookNo, CheckInDate, UNIQUEKEY) "
                        "SELECT 'B1', '2025-06-01 00:00:00', printf('K%021d', i) FROM n"_s,
            { added });
        m_history->Reload();
        DataSetModel rows(&m_history->query());
        MovelogHistoryModel grid(&rows);
        QCOMPARE(grid.rowCount(), MovelogHistoryQuery::ChunkRows);
        QVERIFY(grid.canFetchMore());
        grid.fetchMore();
        QCOMPARE(grid.rowCount(), MovelogHistoryQuery::ChunkRows * 2);
        m_history->Reload();
        QCOMPARE(grid.rowCount(), MovelogHistoryQuery::ChunkRows);
        while (grid.canFetchMore())
            grid.fetchMore();
        QCOMPARE(grid.rowCount(), added + int(HistorySite::expectedRows().size()));
    }

    void gridColumnsTitlesAndValues()
    {
        DataSetModel rows(&m_history->query());
        MovelogHistoryModel grid(&rows);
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
        QCOMPARE(widths, QList<int>({ 15, 15, 12, 12, 12, 12, 12, 13, 30, 30, 5 }));

        const auto rowTexts = [&grid](int row) {
            QStringList texts;
            for (int column = 0; column < grid.columnCount(); ++column)
                texts << grid.index(row, column).data().toString();
            return texts;
        };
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
        QCOMPARE(grid.index(0, juvenile).data(Qt::CheckStateRole), QVariant(Qt::Checked));
        QCOMPARE(grid.index(1, juvenile).data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
        QVERIFY(!grid.index(0, 0).data(Qt::CheckStateRole).isValid());
        QCOMPARE(grid.index(0, 3).data(MovelogHistoryModel::JuvenileRole), QVariant(true));
        QCOMPARE(grid.index(1, 3).data(MovelogHistoryModel::JuvenileRole), QVariant(false));
        QVERIFY(!(grid.flags(grid.index(0, juvenile)) & Qt::ItemIsUserCheckable));
        QVERIFY(!(grid.flags(grid.index(0, 0)) & Qt::ItemIsEditable));
    }

private:
    std::unique_ptr<TestDatabases> m_databases;
    std::unique_ptr<HistorySite> m_site;
    std::unique_ptr<SqlConnection> m_jail;
    std::unique_ptr<MovelogHistoryQuery> m_history;
};

QTEST_GUILESS_MAIN(tst_MovelogHistoryQuery)
#include "tst_MovelogHistoryQuery.moc"
