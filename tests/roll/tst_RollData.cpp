/*
 * Seeds a JAIL database with five bookings and their movement records, then checks what RollReader
 * returns for custody, location and booking lookups. It also checks that the embedded backend's
 * query plans use the expected indexes, and that CountStore records, lists, shows and audits a
 * count. init runs before each test on fresh databases from TestDatabases and skips the test when
 * they give a skip reason. Every time is derived from the fixed Morning, so the expected strings
 * can name exact clock times.
 */
#include "roll/CountStore.h"
#include "roll/LocationRuleStore.h"
#include "roll/RollReader.h"

#include "TestDatabases.h"

#include "audit/AuditVerify.h"
#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// record() checks in an hour before this, at 07:15:30, and checks out at Morning itself, 08:15:30;
// these are the two "since" times the expected texts show.
const QDateTime Morning(QDate(2026, 12, 13), QTime(8, 15, 30));
const audit::Actor Officer { u"OFFICER"_s, u"1001"_s, u"station1"_s, u"test"_s };

// Flattens a row into one comparable line: book number, name, facility, then the released and
// juvenile flags, then the active record's text and its time. For example, 26-00003 has no record
// and gives "26-00003 DOE, 03 MAIN".
QString inmateText(const roll::CustodyRow &row)
{
    QString text
        = QStringLiteral("%1 %2 %3").arg(row.inmate.bookNo, row.inmate.name(), row.inmate.facility);
    if (row.inmate.released)
        text += u" released"_s;
    if (row.inmate.juvenile)
        text += u" juvenile"_s;
    if (row.record)
        text += QStringLiteral(" %1 since %2")
                    .arg(row.record->text(), row.record->since.toString(u"HH:mm:ss"_s));
    return text;
}

// Sorting makes the comparisons independent of the order in which the reader returns rows.
QStringList texts(QList<roll::CustodyRow> rows)
{
    QStringList lines;
    for (const roll::CustodyRow &row : rows)
        lines << inmateText(row);
    lines.sort();
    return lines;
}

} // namespace

// What the roll and the count read, and the counts they record, on the
// embedded backend and on PostgreSQL.
class tst_RollData : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestDatabases> m_databases;
    SqlConnection m_jail;

    // The first name is the book number's last two characters, so 26-00004 reads "DOE, 04". A
    // released booking gets a release date one day before Morning; the others keep it NULL.
    void booking(const QString &bookNo, const QString &facility, bool released = false,
        bool juvenile = false)
    {
        m_jail.ExecSQL(u"INSERT INTO JailBook (BookNo, LName, FName, CellNo, Bed, Juvenile, "
                       "FacilityID, ReleaseDate, UNIQUEKEY) VALUES (?, 'DOE', ?, 'A-1', '2', ?, ?, "
                       "?, ?)"_s,
            { bookNo, bookNo.right(2), int(juvenile), facility,
                released ? QVariant(Morning.addDays(-1)) : QVariant(), NewUniqueKey() });
    }

    // An active record; `to` empty: checked in at `at`.
    void record(
        const QString &bookNo, const QString &at, const QString &to = {}, bool active = true)
    {
        // Status is 1 for active and checked in, 2 for active with a destination (checked out at
        // Morning, en route), and 3 for inactive. Each time is stored on 1899-12-30, with its date
        // in a column of its own.
        const QDateTime in = Morning.addSecs(-3600);
        m_jail.ExecSQL(u"INSERT INTO Movelog (Status, BookNo, CheckInDate, CheckInTime, "
                       "CheckOutDate, CheckOutTime, Location, NextLocation, Active, UNIQUEKEY) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            { active ? (to.isEmpty() ? 1 : 2) : 3, bookNo, in.date().startOfDay(),
                QDateTime(QDate(1899, 12, 30), in.time()),
                to.isEmpty() ? QVariant() : QVariant(Morning.date().startOfDay()),
                to.isEmpty() ? QVariant()
                             : QVariant(QDateTime(QDate(1899, 12, 30), Morning.time())),
                at, to.isEmpty() ? QVariant() : QVariant(to), int(active), NewUniqueKey() });
    }

private Q_SLOTS:
    void init()
    {
        m_databases = std::make_unique<TestDatabases>();
        if (!m_databases->skipReason().isEmpty())
            QSKIP(qPrintable(m_databases->skipReason()));
        m_jail.SetConnectString(m_databases->suiteDatabase(u"JAIL"_s));
        // 26-00002 is juvenile, 26-00004 belongs to ANNEX, 26-00005 is released, and 26-00003 gets
        // no record at all.
        booking(u"26-00001"_s, u"MAIN"_s);
        booking(u"26-00002"_s, u"MAIN"_s, false, true);
        booking(u"26-00003"_s, u"MAIN"_s);
        booking(u"26-00004"_s, u"ANNEX"_s);
        booking(u"26-00005"_s, u"MAIN"_s, true);
        // 26-00001 also has an inactive MEDICAL record, so the readers must take only its active B
        // POD 1 record.
        record(u"26-00001"_s, u"MEDICAL"_s, {}, false);
        record(u"26-00001"_s, u"B POD 1"_s);
        record(u"26-00002"_s, u"B POD 1"_s, u"COURT"_s);
        record(u"26-00004"_s, u"B POD 1"_s);
        record(u"26-00005"_s, u"B POD 1"_s);
    }

    // The connection is closed before the databases it points at are dropped.
    void cleanup()
    {
        m_jail.Close();
        m_databases.reset();
    }

    void custodyOfAFacilityWithActiveRecords()
    {
        roll::RollReader reader(m_jail);
        // MAIN's custody leaves out the released 26-00005 and ANNEX's 26-00004. 26-00003 appears
        // without any location text.
        QCOMPARE(texts(reader.custody(u"MAIN"_s)),
            QStringList({ u"26-00001 DOE, 01 MAIN at B POD 1 since 07:15:30"_s,
                u"26-00002 DOE, 02 MAIN juvenile en route from B POD 1 to COURT since 08:15:30"_s,
                u"26-00003 DOE, 03 MAIN"_s }));
        // With no facility given, all four unreleased bookings across facilities are returned; an
        // unknown facility gives an empty list.
        QCOMPARE(reader.custody().size(), 4);
        QCOMPARE(reader.custody(u"WEST"_s).size(), 0);
    }

    void locationAndBookingLookups()
    {
        roll::RollReader reader(m_jail);
        // This lookup goes by active record, not by booking. It takes ANNEX's and the released
        // inmate at B POD 1, and leaves out 26-00002, whose record is en route (status 2).
        QCOMPARE(texts(reader.checkedInAt(u"B POD 1"_s)),
            QStringList({ u"26-00001 DOE, 01 MAIN at B POD 1 since 07:15:30"_s,
                u"26-00004 DOE, 04 ANNEX at B POD 1 since 07:15:30"_s,
                u"26-00005 DOE, 05 MAIN released at B POD 1 since 07:15:30"_s }));
        // Trailing spaces in the book number still find the booking.
        QCOMPARE(inmateText(*reader.booking(u"26-00005  "_s)),
            u"26-00005 DOE, 05 MAIN released at B POD 1 since 07:15:30"_s);
        QCOMPARE(inmateText(*reader.booking(u"26-00003"_s)), u"26-00003 DOE, 03 MAIN"_s);
        // An unknown number gives an empty result, which the negation tests.
        QVERIFY(!reader.booking(u"26-09999"_s));
    }

    // The roll walks the bookings in custody by their partial index, the
    // count a location's active records by theirs.
    void readsGoThroughTheirIndexes()
    {
        if (m_databases->postgreSql())
            QSKIP("plans of the embedded backend");
        // Runs SQLite's EXPLAIN QUERY PLAN with "X" bound to the statement's one placeholder. It
        // joins column 3, the detail text of each plan step.
        const auto plan = [&](const QString &statement) {
            QStringList steps;
            SqlRows rows = m_jail.runStatement(u"EXPLAIN QUERY PLAN "_s + statement, { u"X"_s });
            while (rows.next())
                steps << rows.value(3).toString();
            return steps.join(u"; "_s);
        };
        const QString custody = plan(u"SELECT J.BookNo, M.Status FROM JailBook J LEFT JOIN Movelog "
                                     "M ON M.BookNo = J.BookNo AND M.Active = 1 WHERE "
                                     "J.ReleaseDate IS NULL AND J.FacilityID = ?"_s);
        QVERIFY2(custody.contains(u"IX_JailBook_InCustody"_s), qPrintable(custody));
        // "SCAN M" in the plan would mean the join reads all of Movelog instead of seeking the
        // booking's records.
        QVERIFY2(!custody.contains(u"SCAN M"_s), qPrintable(custody));
        const QString location = plan(u"SELECT M.BookNo FROM Movelog M LEFT JOIN JailBook J ON "
                                      "J.BookNo = M.BookNo WHERE M.Active = 1 AND M.Location = ? "
                                      "AND M.Status = 1"_s);
        QVERIFY2(location.contains(u"IX_Movelog_ActiveLocation"_s), qPrintable(location));
    }

    // A closed count goes in whole, with an audit row for each row, and
    // comes back the same; a recount is a record of its own.
    void countsAreRecordedAndReadBack()
    {
        roll::RollReader reader(m_jail);
        // The scope names facility MAIN, the counted location B POD 1, and the list of locations
        // the count covers.
        roll::Count count({ u"MAIN"_s, u"B POD 1"_s, { u"B POD 1"_s } }, Morning);
        // checkedInAt gives three rows, yet the count expects two. The released 26-00005 leaves no
        // line in what is recorded below.
        count.expect(reader.checkedInAt(u"B POD 1"_s));
        // Scans land at 08:16:30 and 08:16:40. The lookup for NOSUCH is empty, which makes it an
        // unknown line.
        count.scan(u"26-00002"_s, Morning.addSecs(60), u"scanned"_s, reader.booking(u"26-00002"_s));
        count.scan(u"NOSUCH"_s, Morning.addSecs(70), u"typed"_s, reader.booking(u"NOSUCH"_s));
        count.explain(u"26-00001"_s, u"seen at the nurse's"_s);
        const roll::CountResult result = count.result();
        QCOMPARE(result.discrepancies, 4); // 26-00001 and 26-00004 missing, two extras

        roll::CountStore store(m_jail);
        // Both records come from the same result and differ only in their times and comments, yet
        // each gets a key of its own.
        const QString first = store.record(
            count.scope(), result, Morning, Morning.addSecs(300), Officer, u"Evening count"_s);
        const QString recount = store.record(
            count.scope(), result, Morning.addSecs(400), Morning.addSecs(600), Officer);
        QVERIFY(first != recount);

        const QList<roll::RecordedCount> listed = store.list(u"MAIN"_s, u"B POD 1"_s);
        QCOMPARE(listed.size(), 2);
        // The list is newest first, so the later recount comes at index 0.
        QCOMPARE(listed.at(0).key, recount);
        // An empty location matches no count rather than all of them. Passing nullopt drops a
        // filter, and the third argument limits the rows.
        QCOMPARE(store.list(u"MAIN"_s, QString()).size(), 0);
        QCOMPARE(store.list(std::nullopt, std::nullopt, 1).size(), 1);

        // The first ten characters of the key are enough to find the count.
        const roll::RecordedCount shown = store.show(first.left(10));
        QCOMPARE(shown.key, first);
        QCOMPARE(shown.scope.facility, u"MAIN"_s);
        QCOMPARE(shown.scope.location, u"B POD 1"_s);
        QCOMPARE(shown.started, Morning);
        QCOMPARE(shown.closed, Morning.addSecs(300));
        QCOMPARE(shown.officerName, u"OFFICER"_s);
        QCOMPARE(shown.officerNo, u"1001"_s);
        // Expected 2 (26-00001 and 26-00004), counted 1 (26-00002 was scanned although en route
        // elsewhere), and 4 discrepancies.
        QCOMPARE((QList<int> { shown.expected, shown.counted, shown.discrepancies }),
            (QList<int> { 2, 1, 4 }));
        QVERIFY(!shown.headcount);
        QCOMPARE(shown.comments, u"Evening count"_s);
        QStringList lines;
        // Missing lines have no scan time or source, which produces the runs of spaces in the
        // expected strings.
        for (const roll::CountLine &line : shown.lines)
            lines << QStringLiteral("%1 %2 %3 %4 %5 %6")
                         .arg(line.bookNo, roll::outcomeName(line.outcome), line.loggedText(),
                             line.scannedAt.toString(u"HH:mm:ss"_s), line.source, line.explanation);
        QCOMPARE(lines,
            QStringList({ u"26-00001 missing at B POD 1   seen at the nurse's"_s,
                u"26-00004 missing at B POD 1   "_s,
                u"NOSUCH unknown no such booking 08:16:40 typed "_s,
                u"26-00002 elsewhere en route from B POD 1 to COURT 08:16:30 scanned "_s }));

        QVERIFY_THROWS_EXCEPTION(Exception, store.show(u"zzzz"_s));
        // Two counts of four lines each leave 8 CountLines audit entries.
        QCOMPARE(audit::readEntries(AuditSessionOn(m_jail), u"Counts"_s).size(), 2);
        QCOMPARE(audit::readEntries(AuditSessionOn(m_jail), u"CountLines"_s).size(), 8);
        // The records made above without the program are the trail's only
        // findings.
        for (const QString &finding : audit::verify(AuditSessionOn(m_jail), u"JAIL"_s))
            QVERIFY2(finding.contains(u"Movelog"_s), qPrintable(finding));
    }
};

QTEST_GUILESS_MAIN(tst_RollData)
#include "tst_RollData.moc"
