/*
 * Checks the embedded server's schema on real SQLite files made by TemporarySite. Each suite
 * database must be created, versioned, in WAL mode and holding its tables and indexes; installing
 * again keeps rows; and each step up from an older SchemaVersion adds its objects while keeping
 * data. Further cases cover column limits, case-blind keys, trailing-blank booking numbers, and
 * the refusal of files that are not this suite's, which must be left byte for byte as they were.
 * Most upgrade cases follow one pattern: drop a version's objects, lower SchemaVersion, run
 * installSchema on the folder, then confirm the result with checkDatabaseFile and the index column
 * lists. Other cases prepare every server statement and view, and compare the generated SQL Server
 * and PostgreSQL scripts with the copies committed under MOVELOG_SOURCE_DIR.
 */
#include "ServerFixture.h"

#include "platform/sql/EDatabaseError.h"
#include "server/ServerStatements.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

using namespace server;
using namespace Qt::StringLiterals;

namespace {

// Returns the SHA-256 of the whole file, used to show that a refused install left the bytes as
// they were. A file that cannot be opened gives an empty array, so before and after also compare
// equal when the file is missing both times.
QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// QVERIFY in a void helper returns only from the helper on failure; the test is marked failed and
// the caller carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Lists each index on the table as its column names, upper-cased and comma-joined in key order.
// For example, an index on (BookNo, Active) gives BOOKNO,ACTIVE. Upper-casing lets the checks
// ignore how the schema spells the columns.
QStringList indexedColumnLists(QSqlDatabase &db, const QString &table)
{
    QStringList lists;
    QSqlQuery indexes
        = sql::run(db, QStringLiteral("SELECT name FROM pragma_index_list(?)"), { table });
    while (indexes.next()) {
        QStringList columns;
        QSqlQuery info
            = sql::run(db, QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"),
                { indexes.value(0) });
        // The columns of an expression index have no name, which would give empty entries in the
        // list.
        while (info.next())
            columns << info.value(0).toString().toUpper();
        lists << columns.join(u',');
    }
    return lists;
}

} // namespace

// Each case makes its own TemporarySite, so no case sees files left by another.
class tst_ServerSchema : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // For each suite database, the case checks four things: the SchemaVersion row names the
    // database and holds SchemaVersion, journal_mode reads wal, each defined table appears once in
    // sqlite_master, and checkDatabaseFile accepts the file. The lock folder must also exist.
    void everyDatabaseIsCreatedAndVersioned()
    {
        TemporarySite site;
        QVERIFY(QFileInfo(lockFolderPath(site.folder())).isDir());
        for (const DatabaseDef &def : suiteDatabases()) {
            auto connection = site.open(def.name);
            QSqlQuery row = sql::run(connection->db(),
                QStringLiteral("SELECT DatabaseName, Version FROM SchemaVersion"));
            // The database name is the failure message, so a missing row says which file lacks it.
            QVERIFY2(row.next(), qPrintable(def.name));
            QCOMPARE(row.value(0).toString(), def.name);
            QCOMPARE(row.value(1).toInt(), SchemaVersion);
            QCOMPARE(
                sql::scalar(connection->db(), QStringLiteral("PRAGMA journal_mode")).toString(),
                QStringLiteral("wal"));
            for (const TableDef &table : def.tables) {
                QVERIFY2(
                    sql::scalar(connection->db(),
                        QStringLiteral(
                            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                        { table.name })
                            .toInt()
                        == 1,
                    qPrintable(def.name + u'.' + table.name));
            }
            checkDatabaseFile(site.file(def.name), def.name);
        }
    }

    // A row written before a second installSchema must still be there, and SchemaVersion must
    // still hold one row after the reinstall.
    void installingAgainKeepsData()
    {
        TemporarySite site;
        {
            auto jail = site.open(Db::Jail);
            sql::run(jail->db(),
                QStringLiteral(
                    "INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, UNIQUEKEY) VALUES ('GYM', 'Gym', ?)"),
                { NewUniqueKey() });
        }
        installSchema(site.folder());
        auto jail = site.open(Db::Jail);
        QCOMPARE(
            sql::scalar(jail->db(), QStringLiteral("SELECT count(*) FROM CFGMOVE")).toInt(), 1);
        QCOMPARE(
            sql::scalar(jail->db(), QStringLiteral("SELECT count(*) FROM SchemaVersion")).toInt(),
            1);
    }

    // Lowering the version by one makes the file older than the build. checkDatabaseFile must
    // refuse it with a message naming upgrade-site; installSchema must then upgrade it, so that
    // the check passes and CFGFACI's row survives.
    void olderSchemaIsUpgradedKeepingData()
    {
        TemporarySite site;
        {
            auto jail = site.open(Db::Jail);
            sql::run(jail->db(),
                QStringLiteral("INSERT INTO CFGFACI (FACILITYID, UNIQUEKEY) VALUES ('MAIN', ?)"),
                { NewUniqueKey() });
            sql::run(jail->db(), QStringLiteral("UPDATE SchemaVersion SET Version = Version - 1"));
        }
        try {
            checkDatabaseFile(site.file(Db::Jail), Db::Jail);
            QFAIL("an older schema passed the check");
        } catch (const EDatabaseError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("upgrade-site")),
                qPrintable(error.message()));
        }
        installSchema(site.folder());
        checkDatabaseFile(site.file(Db::Jail), Db::Jail);
        auto jail = site.open(Db::Jail);
        QCOMPARE(
            sql::scalar(jail->db(), QStringLiteral("SELECT FACILITYID FROM CFGFACI")).toString(),
            QStringLiteral("MAIN"));
    }

    // A JAIL of the release before the offline journal gets its table of
    // replayed scans.
    void upgradeAddsTheTableOfReplayedScans()
    {
        // Dropping OfflineReplays and setting version 6 recreates the earlier state. After the
        // upgrade, a row must be insertable into the table again.
        TemporarySite site;
        {
            auto jail = site.open(Db::Jail);
            sql::run(jail->db(), QStringLiteral("DROP TABLE OfflineReplays"));
            sql::run(jail->db(), QStringLiteral("UPDATE SchemaVersion SET Version = 6"));
        }
        installSchema(site.folder());
        checkDatabaseFile(site.file(Db::Jail), Db::Jail);
        auto jail = site.open(Db::Jail);
        sql::run(jail->db(),
            QStringLiteral("INSERT INTO OfflineReplays (JournalId, RecordKey) VALUES (?, ?)"),
            { NewUniqueKey(), NewUniqueKey() });
        QCOMPARE(
            sql::scalar(jail->db(), QStringLiteral("SELECT count(*) FROM OfflineReplays")).toInt(),
            1);
    }

    // A version 1 JAIL: booking numbers compared byte for byte, no guard
    // against a second active record.
    static void makeVersionOneJail(TemporarySite &site, const QStringList &activeBookNos)
    {
        // CREATE TABLE AS SELECT copies Movelog's columns and rows but none of its constraints or
        // column collations, so BookNo compares byte for byte in the rebuilt table. The two
        // indexes are then made again, the BookNo one without UNIQUE.
        auto jail = site.open(Db::Jail);
        for (const QString &statement :
            { QStringLiteral("CREATE TABLE Old AS SELECT * FROM Movelog"),
                QStringLiteral("DROP TABLE Movelog"),
                QStringLiteral("ALTER TABLE Old RENAME TO Movelog"),
                QStringLiteral("CREATE INDEX IX_Movelog_BookNo_Active ON Movelog (BookNo, Active)"),
                QStringLiteral("CREATE UNIQUE INDEX UX_Movelog_UNIQUEKEY ON Movelog (UNIQUEKEY)"),
                QStringLiteral("UPDATE SchemaVersion SET Version = 1") })
            sql::run(jail->db(), statement);
        // Each listed number gets its own active INTAKE row, duplicates included, which the
        // version 1 table accepts.
        for (const QString &bookNo : activeBookNos) {
            sql::run(jail->db(),
                QStringLiteral("INSERT INTO Movelog (Status, BookNo, Location, Active, UNIQUEKEY) "
                               "VALUES (1, ?, 'INTAKE', 1, ?)"),
                { bookNo, NewUniqueKey() });
        }
    }

    // B1 twice, and B2 with and without a trailing blank, each make two active records for one
    // booking; B3 has only one. The upgrade must fail naming B1 and B2, and the digest shows the
    // file was not changed.
    void upgradeRefusesBookingsWithTwoActiveRecords()
    {
        TemporarySite site;
        makeVersionOneJail(site,
            { QStringLiteral("B1"), QStringLiteral("B1"), QStringLiteral("B2 "),
                QStringLiteral("B2"), QStringLiteral("B3") });
        const QByteArray before = digestOf(site.file(Db::Jail));
        try {
            installSchema(site.folder());
            QFAIL("a file with two active records per booking was upgraded");
        } catch (const EDatabaseError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("for the bookings B1, B2")),
                qPrintable(error.message()));
        }
        QCOMPARE(digestOf(site.file(Db::Jail)), before);
    }

    // One active record each is stored for TB1 with a trailing blank and for B2. After the
    // upgrade, TB1 without the blank must find the stored row, the BookNo,Active index must exist,
    // and a second active record must be refused both with a blank removed and with blanks added.
    void upgradeComparesBookingNumbersAsSqlServerDoes()
    {
        TemporarySite site;
        makeVersionOneJail(site, { QStringLiteral("TB1 "), QStringLiteral("B2") });
        installSchema(site.folder());
        checkDatabaseFile(site.file(Db::Jail), Db::Jail);
        auto jail = site.open(Db::Jail);
        QCOMPARE(sql::scalar(jail->db(),
                     QStringLiteral("SELECT COUNT(*) FROM Movelog WHERE BookNo = 'TB1'"))
                     .toInt(),
            1);
        QVERIFY(indexedColumnLists(jail->db(), QStringLiteral("Movelog"))
                    .contains(QStringLiteral("BOOKNO,ACTIVE")));
        // TB1 drops the stored blank and B2 gains two; both inserts must fail on a UNIQUE
        // constraint.
        for (const QString &bookNo : { QStringLiteral("TB1"), QStringLiteral("B2  ") }) {
            // A raw QSqlQuery is used so the failure is read from lastError instead of arriving as
            // an exception from sql::run.
            QSqlQuery second(jail->db());
            second.prepare(
                QStringLiteral("INSERT INTO Movelog (Status, BookNo, Active, UNIQUEKEY) VALUES "
                               "(1, ?, 1, ?)"));
            second.addBindValue(bookNo);
            second.addBindValue(NewUniqueKey());
            QVERIFY2(!second.exec(), qPrintable(bookNo));
            QVERIFY(second.lastError().text().contains(QStringLiteral("UNIQUE")));
        }
    }

    // Every table defined with a UNIQUEKEY column must have an index on that column alone, and
    // Movelog one on BookNo, then Active.
    void uniqueKeysAndBookingsAreIndexed()
    {
        TemporarySite site;
        for (const DatabaseDef &def : suiteDatabases()) {
            auto connection = site.open(def.name);
            for (const TableDef &table : def.tables) {
                if (table.column(QStringLiteral("UNIQUEKEY")))
                    QVERIFY2(indexedColumnLists(connection->db(), table.name)
                                 .contains(QStringLiteral("UNIQUEKEY")),
                        qPrintable(table.name));
            }
        }
        auto jail = site.open(Db::Jail);
        QVERIFY(indexedColumnLists(jail->db(), QStringLiteral("Movelog"))
                    .contains(QStringLiteral("BOOKNO,ACTIVE")));
    }

    // The LName, FName index is dropped and the version set to 2; the upgrade must make the index
    // again, found as LNAME,FNAME.
    void upgradeAddsTheNameOrderOfBookings()
    {
        TemporarySite site;
        {
            auto jail = site.open(Db::Jail);
            sql::run(jail->db(), QStringLiteral("DROP INDEX IX_JailBook_LName_FName"));
            sql::run(jail->db(), QStringLiteral("UPDATE SchemaVersion SET Version = 2"));
        }
        installSchema(site.folder());
        auto jail = site.open(Db::Jail);
        QVERIFY(indexedColumnLists(jail->db(), QStringLiteral("JailBook"))
                    .contains(QStringLiteral("LNAME,FNAME")));
    }

    // Version 6 adds the location rules, the counts and the change counter
    // beside the suite's tables, and the partial indexes the roll and the
    // counts read by; rows already there stay, and CFGMOVE keeps its columns.
    void upgradeAddsTheRollsTablesAndIndexes()
    {
        TemporarySite site;
        const QStringList added { u"LocationRules"_s, u"Counts"_s, u"CountLines"_s,
            u"ChangeCounter"_s };
        {
            auto jail = site.open(Db::Jail);
            // A CFGMOVE row written before the downgrade must still be there after the upgrade.
            sql::run(jail->db(),
                QStringLiteral(
                    "INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, UNIQUEKEY) VALUES ('GYM', 'Gym', ?)"),
                { NewUniqueKey() });
            for (const QString &table : added)
                sql::run(jail->db(), QStringLiteral("DROP TABLE %1").arg(table));
            sql::run(jail->db(), QStringLiteral("DROP INDEX IX_Movelog_ActiveLocation"));
            sql::run(jail->db(), QStringLiteral("DROP INDEX IX_JailBook_InCustody"));
            // Version 4 lies below the step that adds these tables, so that step runs again on
            // installSchema.
            sql::run(jail->db(), QStringLiteral("UPDATE SchemaVersion SET Version = 4"));
        }
        installSchema(site.folder());
        checkDatabaseFile(site.file(Db::Jail), Db::Jail);
        auto jail = site.open(Db::Jail);
        for (const QString &table : added)
            QCOMPARE(
                sql::scalar(jail->db(),
                    QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"), { table })
                    .toInt(),
                1);
        // IX_Movelog_ActiveLocation must come back, found as an index on LOCATION alone.
        QVERIFY(indexedColumnLists(jail->db(), QStringLiteral("Movelog"))
                    .contains(QStringLiteral("LOCATION")));
        // Starting from version 4, the result is the eight-column in-custody index, the same form
        // the version 10 step leaves.
        QVERIFY(indexedColumnLists(jail->db(), QStringLiteral("JailBook"))
                    .contains(QStringLiteral(
                        "FACILITYID,BOOKNO,LNAME,FNAME,CELLNO,BED,JUVENILE,RELEASEDATE")));
        // sqlite_master keeps the text the index was created with, quoting included. The WHERE
        // clause shows the index covers only bookings with no ReleaseDate.
        QCOMPARE(sql::scalar(jail->db(),
                     QStringLiteral("SELECT sql FROM sqlite_master WHERE name = "
                                    "'IX_JailBook_InCustody'"))
                     .toString(),
            QStringLiteral("CREATE INDEX \"IX_JailBook_InCustody\" ON \"JailBook\" "
                           "(\"FacilityID\", \"BookNo\", \"LName\", \"FName\", \"CellNo\", "
                           "\"Bed\", \"Juvenile\", \"ReleaseDate\") WHERE ReleaseDate IS NULL"));
        QCOMPARE(sql::scalar(jail->db(), QStringLiteral("SELECT MOVEMENT FROM CFGMOVE")).toString(),
            QStringLiteral("GYM"));
        // CFGMOVE must keep exactly these three columns in this order, so the upgrade added none
        // to it.
        QStringList columns;
        QSqlQuery info
            = sql::run(jail->db(), QStringLiteral("SELECT name FROM pragma_table_info('CFGMOVE')"));
        while (info.next())
            columns << info.value(0).toString();
        QCOMPARE(columns, QStringList({ u"MOVEMENT"_s, u"DESCRIPT"_s, u"UNIQUEKEY"_s }));
    }

    // Version 8 adds the keep-separate pairs and the acknowledgements of
    // late arrivals, and the indexes the alerts read by; rows stay.
    void upgradeAddsTheAlertsTablesAndIndexes()
    {
        TemporarySite site;
        {
            auto jail = site.open(Db::Jail);
            // A JailBook row with a KIVID value, which must survive the upgrade from 7.
            sql::run(jail->db(),
                QStringLiteral("INSERT INTO JailBook (BookNo, KIVID, UNIQUEKEY) VALUES ('B1', "
                               "'K1', ?)"),
                { NewUniqueKey() });
            for (const char *table : { "KeepSeparate", "OverdueAcknowledgements" })
                sql::run(jail->db(), QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
            sql::run(jail->db(), QStringLiteral("DROP INDEX IX_Movelog_EnRouteTo"));
            sql::run(jail->db(), QStringLiteral("DROP INDEX IX_JailBook_KIVID"));
            sql::run(jail->db(), QStringLiteral("UPDATE SchemaVersion SET Version = 7"));
        }
        installSchema(site.folder());
        checkDatabaseFile(site.file(Db::Jail), Db::Jail);
        auto jail = site.open(Db::Jail);
        for (const char *table : { "KeepSeparate", "OverdueAcknowledgements" })
            QCOMPARE(sql::scalar(jail->db(),
                         QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"),
                         { QString::fromLatin1(table) })
                         .toInt(),
                1);
        // The stored text shows IX_Movelog_EnRouteTo covers active records only.
        QCOMPARE(sql::scalar(jail->db(),
                     QStringLiteral("SELECT sql FROM sqlite_master WHERE name = "
                                    "'IX_Movelog_EnRouteTo'"))
                     .toString(),
            QStringLiteral("CREATE INDEX \"IX_Movelog_EnRouteTo\" ON \"Movelog\" "
                           "(\"NextLocation\") WHERE Active = 1"));
        QVERIFY(indexedColumnLists(jail->db(), QStringLiteral("JailBook"))
                    .contains(QStringLiteral("KIVID")));
        QCOMPARE(sql::scalar(jail->db(), QStringLiteral("SELECT KIVID FROM JailBook")).toString(),
            QStringLiteral("K1"));
    }

    // Version 9 adds the record of exported reports and the indexes the
    // reports read a range of days by.
    void upgradeAddsTheReportsTableAndIndexes()
    {
        TemporarySite site;
        {
            auto jail = site.open(Db::Jail);
            sql::run(jail->db(), QStringLiteral("DROP TABLE ReportExports"));
            sql::run(jail->db(), QStringLiteral("DROP INDEX IX_Movelog_BookNo_CheckInDate"));
            sql::run(jail->db(), QStringLiteral("DROP INDEX IX_JailBook_ReleaseDate"));
            // Setting version 8 makes the step to 9 run again on installSchema.
            sql::run(jail->db(), QStringLiteral("UPDATE SchemaVersion SET Version = 8"));
        }
        installSchema(site.folder());
        checkDatabaseFile(site.file(Db::Jail), Db::Jail);
        auto jail = site.open(Db::Jail);
        QCOMPARE(sql::scalar(jail->db(),
                     QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = "
                                    "'ReportExports'"))
                     .toInt(),
            1);
        QVERIFY(indexedColumnLists(jail->db(), QStringLiteral("Movelog"))
                    .contains(QStringLiteral("BOOKNO,CHECKINDATE")));
        QVERIFY(indexedColumnLists(jail->db(), QStringLiteral("JailBook"))
                    .contains(QStringLiteral("RELEASEDATE")));
    }

    // Version 10 widens the index of the bookings in custody, as version 6
    // made it, and adds the one of the active records by booking, so that
    // the roll reads from the two alone; rows stay.
    void upgradeWidensTheRollsIndexes()
    {
        TemporarySite site;
        {
            auto jail = site.open(Db::Jail);
            sql::run(jail->db(),
                QStringLiteral("INSERT INTO JailBook (BookNo, LName, FacilityID, UNIQUEKEY) "
                               "VALUES ('B1', 'DOE', 'MAIN', ?)"),
                { NewUniqueKey() });
            sql::run(jail->db(), QStringLiteral("DROP INDEX IX_Movelog_ActiveBooking"));
            sql::run(jail->db(), QStringLiteral("DROP INDEX IX_JailBook_InCustody"));
            // The two-column form of the in-custody index is made by hand, so the upgrade from 9
            // must replace it, not merely add another index.
            sql::run(jail->db(),
                QStringLiteral("CREATE INDEX \"IX_JailBook_InCustody\" ON \"JailBook\" "
                               "(\"FacilityID\", \"BookNo\") WHERE ReleaseDate IS NULL"));
            sql::run(jail->db(), QStringLiteral("UPDATE SchemaVersion SET Version = 9"));
        }
        installSchema(site.folder());
        checkDatabaseFile(site.file(Db::Jail), Db::Jail);
        auto jail = site.open(Db::Jail);
        // The full list is printed on failure, so an unexpected index shape can be seen.
        const QStringList books = indexedColumnLists(jail->db(), QStringLiteral("JailBook"));
        QVERIFY2(books.contains(QStringLiteral(
                     "FACILITYID,BOOKNO,LNAME,FNAME,CELLNO,BED,JUVENILE,RELEASEDATE")),
            qPrintable(books.join(u' ')));
        // The two-column form must be gone, which shows the index was dropped before being made
        // again.
        QVERIFY2(
            !books.contains(QStringLiteral("FACILITYID,BOOKNO")), qPrintable(books.join(u' ')));
        // The new active-booking index must carry these nine columns in this order.
        QVERIFY(indexedColumnLists(jail->db(), QStringLiteral("Movelog"))
                    .contains(QStringLiteral("BOOKNO,ACTIVE,STATUS,LOCATION,NEXTLOCATION,"
                                             "CHECKINDATE,CHECKINTIME,CHECKOUTDATE,CHECKOUTTIME")));
        QCOMPARE(sql::scalar(jail->db(), QStringLiteral("SELECT LName FROM JailBook")).toString(),
            QStringLiteral("DOE"));
    }

    // Version 11 adds the index audit verify replays the records from to
    // every database with a trail; the server scripts leave it out (a
    // PostgreSQL index entry cannot hold every length of the changes).
    void upgradeAddsTheIndexVerifyReplaysFrom()
    {
        // The three audited databases lose their replay index and drop to version 10. After the
        // upgrade, each must have the index with these six columns, while neither server script
        // generator includes it.
        TemporarySite site;
        const QStringList audited { Db::Jail, Db::EmpMast, Db::UserAccess };
        for (const QString &database : audited) {
            auto connection = site.open(database);
            sql::run(connection->db(), QStringLiteral("DROP INDEX IX_AuditLog_Replay"));
            sql::run(connection->db(), QStringLiteral("UPDATE SchemaVersion SET Version = 10"));
        }
        installSchema(site.folder());
        for (const QString &database : audited) {
            checkDatabaseFile(site.file(database), database);
            auto connection = site.open(database);
            const QStringList lists
                = indexedColumnLists(connection->db(), QStringLiteral("AuditLog"));
            QVERIFY2(lists.contains(
                         QStringLiteral("TABLENAME,RECORDKEY,SEQNO,CHANGEDAT,ACTION,CHANGES")),
                qPrintable(database + QStringLiteral(": ") + lists.join(u' ')));
            const DatabaseDef &def = *findDatabase(database);
            QVERIFY(!sqlServerTableScript(def).contains(QStringLiteral("IX_AuditLog_Replay")));
            QVERIFY(!postgreSqlTableScript(def).contains(QStringLiteral("IX_AuditLog_Replay")));
        }
    }

    // Each row inserts one value into a fresh site's database and states whether the column's
    // limits should accept it.
    void columnLimitsAreEnforced_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        const QString movelog
            = QStringLiteral("INSERT INTO Movelog (BookNo, UNIQUEKEY) VALUES (?, 'K')");
        // 15 characters fit BookNo; the next row's 16 are refused.
        QTest::newRow("booking number of 15")
            << Db::Jail << movelog << QVariant(QString(15, u'B')) << true;
        QTest::newRow("booking number of 16")
            << Db::Jail << movelog << QVariant(QString(16, u'B')) << false;
        QTest::newRow("location of 31")
            << Db::Jail << "INSERT INTO Movelog (Location, UNIQUEKEY) VALUES (?, 'K')"
            << QVariant(QString(31, u'L')) << false;
        // Active refuses the value 2.
        QTest::newRow("active of 2")
            << Db::Jail << "INSERT INTO Movelog (Active, UNIQUEKEY) VALUES (?, 'K')" << QVariant(2)
            << false;
        // 23 characters, one more than the 22-character keys the suite makes, are refused; the
        // next row shows a NULL key is refused too.
        QTest::newRow("unique key of 23")
            << Db::Jail << "INSERT INTO CFGMOVE (MOVEMENT, UNIQUEKEY) VALUES ('A', ?)"
            << QVariant(QString(23, u'K')) << false;
        QTest::newRow("missing unique key")
            << Db::Jail << "INSERT INTO CFGMOVE (MOVEMENT, UNIQUEKEY) VALUES ('A', ?)" << QVariant()
            << false;
        QTest::newRow("user name of 16")
            << Db::EmpMast << "INSERT INTO Users (UserName, UNIQUEKEY) VALUES (?, 'K')"
            << QVariant(QString(16, u'U')) << false;
        // AGENCY is blank and NEXTNUMBER is 1, so only the four-character TYPE can cause the
        // refusal.
        QTest::newRow("number type of 4") << Db::Cfg
                                          << "INSERT INTO CfgNextNumber (TYPE, AGENCY, NEXTNUMBER, "
                                             "UNIQUEKEY) VALUES (?, '', 1, 'K')"
                                          << QVariant(QStringLiteral("ABCD")) << false;
        // Fifteen É characters are 30 bytes in UTF-8 but 15 characters, and they are accepted, so
        // the limit counts characters.
        QTest::newRow("non-ASCII counted in characters")
            << Db::Jail << movelog << QVariant(QString(15, u'\u00c9')) << true;
    }

    // Each row gets its own site, so reusing K as the key cannot collide with an earlier insert.
    void columnLimitsAreEnforced()
    {
        QFETCH(QString, database);
        QFETCH(QString, insert);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        TemporarySite site;
        auto connection = site.open(database);
        bool ok = true;
        try {
            // sql::run raises EDatabaseError when the statement is refused; any other exception is
            // not caught here.
            sql::run(connection->db(), insert, { value });
        } catch (const EDatabaseError &) {
            ok = false;
        }
        QCOMPARE(ok, accepted);
    }

    // ProgramID CFG must match a search for Cfg, and a second row for cfg must be refused as a
    // duplicate, so the key compares without regard to letter case.
    void keyLookupsIgnoreLetterCase()
    {
        TemporarySite site;
        auto cfg = site.open(Db::Cfg);
        sql::run(cfg->db(),
            QStringLiteral("INSERT INTO ConnectLib (ProgramID, ConnString) VALUES ('CFG', 'x')"));
        QCOMPARE(sql::scalar(cfg->db(),
                     QStringLiteral("SELECT count(*) FROM ConnectLib WHERE ProgramID = 'Cfg'"))
                     .toInt(),
            1);
        try {
            sql::run(cfg->db(),
                QStringLiteral(
                    "INSERT INTO ConnectLib (ProgramID, ConnString) VALUES ('cfg', 'y')"));
            // Reached only if the duplicate insert was accepted.
            QFAIL("a second row for the same program name was accepted");
        } catch (const EDatabaseError &) {
        }
    }

    // Each kind puts a different file where the JAIL database should be.
    void foreignFilesAreLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text file") << "text";
        QTest::newRow("another program's database") << "foreign";
        QTest::newRow("another suite database") << "swapped";
        QTest::newRow("newer release") << "newer";
        QTest::newRow("damaged file") << "damaged";
    }

    // Puts a file in JAIL's place that is not a usable JAIL of this release. installSchema must
    // then refuse the site naming that file, leave the file's bytes as they were, and create no
    // other database.
    void foreignFilesAreLeftAlone()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString jail = databaseFilePath(dir.path(), Db::Jail);
        if (kind == QLatin1String("text")) {
            // Plain text, so not an SQLite file at all.
            writeFile(jail, "booking numbers, one a line\n");
        } else if (kind == QLatin1String("foreign")) {
            {
                // A valid SQLite database that holds only another program's table.
                QSqlDatabase db = QSqlDatabase::addDatabase(
                    QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
                db.setDatabaseName(jail);
                QVERIFY(db.open());
                sql::run(db, QStringLiteral("CREATE TABLE notes (body TEXT)"));
                // The inner block lets db go out of scope before removeDatabase; Qt needs every
                // QSqlDatabase copy released before a connection can be removed.
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        } else {
            TemporarySite other;
            if (kind == QLatin1String("swapped")) {
                // A real CFG file stored under the JAIL name.
                QVERIFY(QFile::copy(other.file(Db::Cfg), jail));
            } else {
                {
                    auto connection = other.open(Db::Jail);
                    // Leaving WAL mode writes all content into the main file, so copying that one
                    // file takes the whole database.
                    sql::run(connection->db(), QStringLiteral("PRAGMA journal_mode = DELETE"));
                    if (kind == QLatin1String("newer"))
                        sql::run(connection->db(),
                            QStringLiteral("UPDATE SchemaVersion SET Version = Version + 1"));
                }
                QFile source(other.file(Db::Jail));
                QVERIFY(source.open(QIODevice::ReadOnly));
                QByteArray bytes = source.readAll();
                if (kind == QLatin1String("damaged"))
                    bytes = bytes.left(100) + QByteArray(bytes.size() - 100, '\x5a');
                writeFile(jail, bytes);
            }
        }
        const QByteArray before = digestOf(jail);

        try {
            installSchema(dir.path());
            QFAIL("the site was installed over a foreign file");
        } catch (const EDatabaseError &error) {
            // A damaged file is said as such, the file named in the sentence.
            const QString named = kind == QLatin1String("damaged")
                ? QStringLiteral("The database file %1 is damaged (")
                      .arg(QDir::toNativeSeparators(jail))
                : QDir::toNativeSeparators(jail);
            // For the other kinds, the message must start with the file's native path.
            QVERIFY2(error.message().startsWith(named), qPrintable(error.message()));
        }
        QCOMPARE(digestOf(jail), before);
        // Checked before anything is written: no other database was made.
        QVERIFY(!QFile::exists(databaseFilePath(dir.path(), Db::Cfg)));
    }

    // Each statement the server runs must prepare against a fresh site's copy of its database,
    // which fails on a missing table or column. Each view is then selected from once, and sql::run
    // raises EDatabaseError if the view cannot be read.
    void everyServerStatementPrepares()
    {
        TemporarySite site;
        for (const ServerStatement &statement : serverStatements()) {
            auto connection = site.open(statement.database);
            QSqlQuery query(connection->db());
            // The failure message holds both the statement and SQLite's error text.
            QVERIFY2(query.prepare(statement.text),
                qPrintable(statement.text + u' ' + query.lastError().text()));
        }
        for (const DatabaseDef &def : suiteDatabases()) {
            auto connection = site.open(def.name);
            for (const ViewDef &view : def.views)
                sql::run(connection->db(), QStringLiteral("SELECT * FROM %1").arg(view.name));
        }
    }

    // Adds one row for each script folder and suite database.
    void scriptsMatchTheDefinitions_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("database");
        for (const char *folder : { "sqlserver", "postgresql" }) {
            for (const DatabaseDef &def : suiteDatabases()) {
                QTest::addRow("%s %s", folder, qPrintable(def.name))
                    << QString::fromLatin1(folder) << def.name;
            }
        }
    }

    // The committed table script must equal, character for character, what the generator makes
    // now. If the file cannot be opened, the message gives the movelog-admin command that writes
    // it.
    void scriptsMatchTheDefinitions()
    {
        QFETCH(QString, folder);
        QFETCH(QString, database);
        QFile committed(
            QStringLiteral(MOVELOG_SOURCE_DIR "/sql/%1/tables/%2.sql").arg(folder, database));
        QVERIFY2(committed.open(QIODevice::ReadOnly),
            qPrintable(QStringLiteral("run movelog-admin write-%1-scripts sql/%1 to regenerate")
                           .arg(folder)));
        const DatabaseDef &def = *findDatabase(database);
        QCOMPARE(QString::fromUtf8(committed.readAll()),
            folder == QLatin1String("sqlserver") ? sqlServerTableScript(def)
                                                 : postgreSqlTableScript(def));
    }

    // The committed AuditLog upgrade must equal the generated one, with one USE and one CREATE
    // TABLE for each of the three audited databases, and no SchemaVersion change or replay index.
    void auditUpgradeScriptMatchesTheDefinitions()
    {
        QFile committed(QStringLiteral(MOVELOG_SOURCE_DIR "/sql/sqlserver/upgrade/AuditLog.sql"));
        QVERIFY2(committed.open(QIODevice::ReadOnly),
            "run movelog-admin write-sqlserver-scripts sql/sqlserver to regenerate");
        const QString script = QString::fromUtf8(committed.readAll());
        QCOMPARE(script, sqlServerUpgradeScript(QStringLiteral("AuditLog")));
        // The three audited databases, the table's own statements only.
        QCOMPARE(script.count(QStringLiteral("USE ")), 3);
        for (const char *database : { "USE [JAIL];", "USE [EMPMAST];", "USE [USERACCESS];" })
            QVERIFY(script.contains(QLatin1String(database)));
        QCOMPARE(script.count(QStringLiteral("CREATE TABLE")), 3);
        QVERIFY(!script.contains(QStringLiteral("SchemaVersion")));
        QVERIFY(!script.contains(QStringLiteral("IX_AuditLog_Replay")));
    }

    void alertsUpgradeScriptMatchesTheDefinitions()
    {
        QFile committed(QStringLiteral(MOVELOG_SOURCE_DIR "/sql/sqlserver/upgrade/Alerts.sql"));
        QVERIFY2(committed.open(QIODevice::ReadOnly),
            "run movelog-admin write-sqlserver-scripts sql/sqlserver to regenerate");
        const QString script = QString::fromUtf8(committed.readAll());
        QCOMPARE(script, alertsUpgradeScript());
        // JAIL only: two tables, and the two indexes on tables a site has.
        QCOMPARE(script.count(QStringLiteral("USE ")), 1);
        QCOMPARE(script.count(QStringLiteral("CREATE TABLE")), 2);
        // The Movelog index is filtered on active records, and the JailBook one is a plain
        // single-column index.
        QVERIFY(
            script.contains(QStringLiteral("CREATE INDEX [IX_Movelog_EnRouteTo] ON "
                                           "[dbo].[Movelog] ([NextLocation]) WHERE Active = 1;")));
        QVERIFY(script.contains(
            QStringLiteral("CREATE INDEX [IX_JailBook_KIVID] ON [dbo].[JailBook] ([KIVID]);")));
    }

    // The roll upgrade makes four JAIL tables and the filtered Location index, without recreating
    // Movelog itself.
    void rollUpgradeScriptMatchesTheDefinitions()
    {
        QFile committed(
            QStringLiteral(MOVELOG_SOURCE_DIR "/sql/sqlserver/upgrade/RollAndCounts.sql"));
        QVERIFY2(committed.open(QIODevice::ReadOnly),
            "run movelog-admin write-sqlserver-scripts sql/sqlserver to regenerate");
        const QString script = QString::fromUtf8(committed.readAll());
        QCOMPARE(script, rollUpgradeScript());
        // JAIL only: four tables, and the two indexes on tables a site has.
        QCOMPARE(script.count(QStringLiteral("USE ")), 1);
        QCOMPARE(script.count(QStringLiteral("CREATE TABLE")), 4);
        QVERIFY(script.contains(QStringLiteral("CREATE INDEX [IX_Movelog_ActiveLocation] ON "
                                               "[dbo].[Movelog] ([Location]) WHERE Active = 1;")));
        // SQL Server requires QUOTED_IDENTIFIER on to create a filtered index such as the WHERE
        // Active = 1 one.
        QVERIFY(script.contains(QStringLiteral("SET QUOTED_IDENTIFIER ON;")));
        QVERIFY(!script.contains(QStringLiteral("CREATE TABLE [dbo].[Movelog]")));
    }

    void rollIndexesUpgradeScriptMatchesTheDefinitions()
    {
        QFile committed(
            QStringLiteral(MOVELOG_SOURCE_DIR "/sql/sqlserver/upgrade/RollIndexes.sql"));
        QVERIFY2(committed.open(QIODevice::ReadOnly),
            "run movelog-admin write-sqlserver-scripts sql/sqlserver to regenerate");
        const QString script = QString::fromUtf8(committed.readAll());
        QCOMPARE(script, rollIndexesUpgradeScript());
        // JAIL only, no table; the narrower index of a site dropped before
        // it is made again.
        QCOMPARE(script.count(QStringLiteral("USE ")), 1);
        QCOMPARE(script.count(QStringLiteral("CREATE TABLE")), 0);
        const qsizetype drop = script.indexOf(
            QStringLiteral("DROP INDEX [IX_JailBook_InCustody] ON [dbo].[JailBook]"));
        // indexOf gives -1 when the text is absent; greater than zero means the DROP is present
        // and not at the very start.
        QVERIFY(drop > 0);
        // The CREATE must come after the DROP, so a site holding the narrower index gets the wider
        // one.
        QVERIFY(script.indexOf(QStringLiteral("CREATE INDEX [IX_JailBook_InCustody]")) > drop);
        QVERIFY(script.contains(QStringLiteral("CREATE INDEX [IX_Movelog_ActiveBooking]")));
    }

    // The reports upgrade must equal the generated script: JAIL only, one new table, and the two
    // indexes named here.
    void reportsUpgradeScriptMatchesTheDefinitions()
    {
        QFile committed(QStringLiteral(MOVELOG_SOURCE_DIR "/sql/sqlserver/upgrade/Reports.sql"));
        QVERIFY2(committed.open(QIODevice::ReadOnly),
            "run movelog-admin write-sqlserver-scripts sql/sqlserver to regenerate");
        const QString script = QString::fromUtf8(committed.readAll());
        QCOMPARE(script, reportsUpgradeScript());
        // JAIL only: the one table, and the two indexes on tables a site has.
        QCOMPARE(script.count(QStringLiteral("USE ")), 1);
        QCOMPARE(script.count(QStringLiteral("CREATE TABLE")), 1);
        QVERIFY(script.contains(QStringLiteral("[IX_Movelog_BookNo_CheckInDate]")));
        QVERIFY(script.contains(QStringLiteral("[IX_JailBook_ReleaseDate]")));
    }
};

// Runs the suite with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_ServerSchema)
#include "tst_ServerSchema.moc"
