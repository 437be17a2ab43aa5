/*
 * Tests the audit trail end to end on a JAIL test database, embedded or on the test PostgreSQL
 * cluster. Before each test, init builds fresh databases, a connection and a writer, and inserts
 * K1, K2 and K3 through the writer, so every test starts from three chained audit rows. Tests then
 * change records through `audited` (with the writer) or `bare`/`other` (without it). They check
 * what audit::verify reports through findings(), or read the rows back with readEntries and
 * replay. On PostgreSQL the server's triggers write the trail, so expected findings switch to the
 * server's wording; tests that need the server skip on the embedded backend, and the reverse.
 */
#include "audit/AuditStatements.h"
#include "audit/AuditTrail.h"
#include "audit/AuditVerify.h"

#include "TestDatabases.h"

#include "db/AuditSession.h"
#include "platform/sql/ConnectionString.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "server/EmbeddedSite.h"

#include <QProcess>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Skip reason shared by the tests that run only where the server's triggers write the trail.
const char serverWritten[]
    = "the server writes the trail on PostgreSQL only (tst_AuditTrail_postgresql)";

} // namespace

// The trail over a real JAIL database (embedded, or on the test PostgreSQL
// cluster, where the server's triggers write it): records written through
// the writer, each in its own write transaction, then changed behind its
// back on another connection.
class tst_AuditTrail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // QTest calls init before, and cleanup after, each test function and each of its data rows, so
    // every row gets fresh databases and a fresh trail.
    void init();
    void cleanup();

    void changesReplayToTheTable();
    void tamperingIsReported_data();
    void tamperingIsReported();
    void brokenTailStartsANewSegment();
    void secretsKeepOnlyTheirDigest();
    void rowsOfOneLockedTransactionChainOn();
    void changeLinesShowEachValueAsTheReaderDoes();
    void valuesReplayAsWritten();
    void valuesCompareExactly_data();
    void valuesCompareExactly();
    void rewrittenRecordReplaysToItsLastState_data();
    void rewrittenRecordReplaysToItsLastState();
    void rowsOfTheFirstHashVersionStayVerifiable();
    void recordsReplayFromAnIndexAlone();
    void serverHashesAsTheProgramDoes();
    void stationRoleCannotTouchTheTrail_data();
    void stationRoleCannotTouchTheTrail();
    void psqlChangeIsAuditedAsOutsideTheProgram();
    void triggersAuditWhatTheProgramAudits();

private:
    // Inserts a location record through the writer.
    audit::Writer::ChainBreak insertRecord(
        const QString &key, const QString &bookNo, const QString &location);
    // Runs `change` through the writer in a write transaction of its own.
    audit::Writer::ChainBreak audited(const QString &key, const std::function<void()> &change);
    // Runs `sql` on a connection of its own, with no writer and no transaction of the test's.
    void bare(const QString &sql);
    // Runs `sql` with psql as a role with only a station's rights; gives
    // psql's messages, and whether it succeeded.
    std::pair<bool, QString> psqlAsStation(const QString &sql);
    // Each line is one finding of verify over the JAIL database; the tests treat an empty list,
    // joined to an empty string, as a trail that agrees with its tables.
    QStringList findings() const { return audit::verify(session(), u"JAIL"_s); }
    // A new session over m_jail on each call; the writer, readEntries and verify all go through
    // the same connection.
    audit::Session session() const { return AuditSessionOn(*m_jail); }
    // A column as the backend names it: PostgreSQL gives names in lower case.
    QString column(const QString &name) const
    {
        // For example, "Active" becomes "active" on PostgreSQL and stays "Active" on the embedded
        // backend.
        return m_databases->postgreSql() ? name.toLower() : name;
    }

    // Owns the per-test databases; other members are built from its suite and station connection
    // strings.
    std::unique_ptr<TestDatabases> m_databases;
    // Kept so that other connections (`bare`, `other`) can open the same database as m_jail.
    QString m_jailString;
    // The connection the writer's session and the tests' own statements use.
    std::unique_ptr<SqlConnection> m_jail;
    // Writes the audit row for each change made through `audited`, always with the actor given in
    // init.
    std::unique_ptr<audit::Writer> m_writer;
};

void tst_AuditTrail::initTestCase()
{
    // A throwaway TestDatabases is built only to ask whether the databases are available; a
    // non-empty reason skips the whole suite.
    const QString reason = TestDatabases().skipReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void tst_AuditTrail::init()
{
    // Fresh databases per test, so no test sees rows another one left behind.
    m_databases = std::make_unique<TestDatabases>();
    m_jailString = m_databases->suiteDatabase(u"JAIL"_s);
    m_jail = std::make_unique<SqlConnection>();
    m_jail->SetConnectString(m_jailString);
    // Every row this writer writes carries this actor; tests check the login name and computer
    // name against these values.
    m_writer = std::make_unique<audit::Writer>(
        session(), audit::Actor { u"JDOE"_s, u"1042"_s, u"STATION1"_s, u"movelog"_s });
    // These three writes become audit rows 1, 2 and 3 in this order, which is why data rows refer
    // to K2's insert as audit row 2 and to K3's as audit row 3.
    insertRecord(u"K1"_s, u"B1"_s, u"INTAKE"_s);
    insertRecord(u"K2"_s, u"B2"_s, u"MEDICAL"_s);
    insertRecord(u"K3"_s, u"B3"_s, u"COURT"_s);
}

void tst_AuditTrail::cleanup()
{
    // Torn down in reverse order of building: the writer before the connection its session uses,
    // the connection before the databases it points at.
    m_writer.reset();
    m_jail.reset();
    m_databases.reset();
}

audit::Writer::ChainBreak tst_AuditTrail::audited(
    const QString &key, const std::function<void()> &change)
{
    // The change and its audit row are committed together; the returned ChainBreak is std::nullopt
    // when the writer met an intact chain, otherwise the finding text.
    SqlTransaction transaction(*m_jail);
    audit::Writer::ChainBreak broken
        = m_writer->recordChange(audit::auditedTable(u"Movelog"_s), key, change);
    transaction.commit();
    return broken;
}

audit::Writer::ChainBreak tst_AuditTrail::insertRecord(
    const QString &key, const QString &bookNo, const QString &location)
{
    // `key` serves both as the record's UNIQUEKEY and as the record key the writer records the
    // change under.
    return audited(key, [&] {
        m_jail->ExecSQL(u"INSERT INTO Movelog (BookNo, Location, Active, UNIQUEKEY) "
                        "VALUES (?, ?, 1, ?)"_s,
            { bookNo, location, key });
    });
}

void tst_AuditTrail::bare(const QString &sql)
{
    // No writer: what any client of the database can do.
    SqlConnection other;
    other.SetConnectString(m_jailString);
    other.ExecSQL(sql);
}

// K2 is updated and K3 deleted through the writer; verify must then find nothing, and K2's rows
// must show the update chained onto the newest row before it.
void tst_AuditTrail::changesReplayToTheTable()
{
    audited(u"K2"_s, [&] {
        m_jail->ExecSQL(
            u"UPDATE Movelog SET Location = 'COURT', Active = 0 WHERE UNIQUEKEY = 'K2'"_s);
    });
    audited(u"K3"_s, [&] { m_jail->ExecSQL(u"DELETE FROM Movelog WHERE UNIQUEKEY = 'K3'"_s); });
    QCOMPARE(findings().join(u'\n'), QString());

    const QList<audit::Entry> entries = audit::readEntries(session(), u"Movelog"_s, u"K2"_s);
    // K2 has two rows: its insert (audit row 2) and this update.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(1).action, u"UPDATE"_s);
    // Changes list each changed column in key order with its old and new value as text: Active
    // went from "1" to "0", Location from "MEDICAL" to "COURT".
    QCOMPARE(entries.at(1).changes,
        uR"({"%1":["1","0"],"%2":["MEDICAL","COURT"]})"_s.arg(
            column(u"Active"_s), column(u"Location"_s)));
    // The update is audit row 4, written straight after the three inserts, so its prevHash is the
    // hash of audit row 3, K3's insert, at index 2 of the whole trail.
    QCOMPARE(entries.at(1).prevHash, audit::readEntries(session()).at(2).rowHash);
    QCOMPARE(entries.at(1).loginName, u"JDOE"_s);
}

void tst_AuditTrail::tamperingIsReported_data()
{
    // The statement runs with no writer, through `bare`; the finding is the embedded backend's
    // line to look for.
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("finding");
    // On PostgreSQL the server's trigger records a change to a record that
    // no program announced.
    QTest::addColumn<QString>("serverFinding");

    // The expected finding stops after "(audit row 2, " because the rest of the line does not stay
    // the same from run to run; the test matches it as a substring.
    QTest::newRow("record updated")
        << u"UPDATE Movelog SET Location = 'ROOF' WHERE UNIQUEKEY = 'K2'"_s
        << uR"(Movelog row K2 (BookNo B2): Location is "ROOF" but was last audited as "MEDICAL" (audit row 2, )"_s
        << uR"(: UPDATE of Movelog row K2 was made outside the program, by the database login movelog@local with no program's context: location: "MEDICAL" -> "ROOF")"_s;
    QTest::newRow("record inserted")
        << u"INSERT INTO Movelog (BookNo, Active, UNIQUEKEY) VALUES ('B9', 1, 'K9')"_s
        << u"Movelog row K9 (BookNo B9) has no audit row: it was written outside the program"_s
        << u": INSERT of Movelog row K9 was made outside the program, by the database login "
           "movelog@local"_s;
    QTest::newRow("record deleted")
        << u"DELETE FROM Movelog WHERE UNIQUEKEY = 'K1'"_s
        << u"Movelog row K1 (BookNo B1) was deleted outside the program"_s
        << u": DELETE of Movelog row K1 was made outside the program, by the database login "
           "movelog@local"_s;
    // Rows with an empty serverFinding expect the same finding on both backends.
    QTest::newRow("audit row altered")
        << u"UPDATE AuditLog SET Changes = replace(Changes, 'MEDICAL', 'INTAKE') WHERE SeqNo = 2"_s
        << u"audit row 2 (INSERT Movelog K2, "_s << QString();
    QTest::newRow("audit row deleted") << u"DELETE FROM AuditLog WHERE SeqNo = 2"_s
                                       << u"audit row 2 was removed (after "_s << QString();
    // Rows 1 and 2 go, so the trail starts at row 3 and the gap is reported as one range.
    QTest::newRow("audit rows cut off at the start")
        << u"DELETE FROM AuditLog WHERE SeqNo < 3"_s << u"audit rows 1 to 2 were removed"_s
        << QString();
}

void tst_AuditTrail::tamperingIsReported()
{
    QFETCH(QString, statement);
    QFETCH(QString, finding);
    QFETCH(QString, serverFinding);
    // On PostgreSQL the server's trigger has recorded the change, so its line about the change
    // replaces the table comparison.
    if (m_databases->postgreSql() && !serverFinding.isEmpty())
        finding = serverFinding;
    // Only affects findings that name Location: on PostgreSQL ": Location is" becomes ": location
    // is".
    finding.replace(u": Location is"_s, u": "_s + column(u"Location"_s) + u" is"_s);
    // The trail is clean before the statement, so any finding afterwards comes from it.
    QCOMPARE(findings().join(u'\n'), QString());
    bare(statement);
    const QStringList found = findings();
    QVERIFY2(std::any_of(found.cbegin(), found.cend(),
                 [&](const QString &line) { return line.contains(finding); }),
        qPrintable(found.join(u'\n')));
}

// Alters audit row 3, the tail, so the next write meets a row that no longer matches its hash.
void tst_AuditTrail::brokenTailStartsANewSegment()
{
    bare(u"UPDATE AuditLog SET LoginName = 'SOMEONE' WHERE SeqNo = 3"_s);

    // The change still goes through, after a row that records the break, and
    // the write hands the finding back.
    const audit::Writer::ChainBreak broken = audited(u"K1"_s, [&] {
        m_jail->ExecSQL(u"UPDATE Movelog SET Location = 'COURT' WHERE UNIQUEKEY = 'K1'"_s);
    });
    QVERIFY2(
        broken && broken->startsWith(u"audit row 3 ("_s), qPrintable(broken.value_or(u"none"_s)));
    const QList<audit::Entry> entries = audit::readEntries(session());
    // Five rows: the three inserts, the BREAK row (row 4) and K1's update (row 5).
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries.at(3).action, u"BREAK"_s);
    QCOMPARE(entries.at(3).computerName, u"STATION1"_s);
    // The BREAK row's empty prevHash starts a new segment instead of chaining onto the altered
    // row.
    QCOMPARE(entries.at(3).prevHash, QString());
    // The update chains onto the BREAK row, so the new segment verifies as a whole.
    QCOMPARE(entries.at(4).prevHash, entries.at(3).rowHash);

    const QStringList found = findings();
    QCOMPARE(found.size(), 2);
    QVERIFY2(
        found.at(0).startsWith(u"audit row 3 (INSERT Movelog K3, "_s), qPrintable(found.at(0)));
    QVERIFY2(found.at(1).startsWith(u"audit row 4: chain break recorded at "_s),
        qPrintable(found.at(1)));
    // The break row names the station and program of the writer that found the break, and the
    // finding with row 3's changedAt.
    QVERIFY(found.at(1).endsWith(u"by STATION1 (movelog): audit row 3 ("_s + entries.at(2).changedAt
        + u") does not match its hash"_s));

    // The trail goes on whole from the new segment; a later break is found by
    // the write that meets it.
    QCOMPARE(insertRecord(u"K4"_s, u"B4"_s, u"INTAKE"_s), std::nullopt);
    // Alters row 6, now the tail, so the next insert must report the new break.
    bare(u"UPDATE AuditLog SET LoginName = 'SOMEONE' WHERE SeqNo = 6"_s);
    const audit::Writer::ChainBreak later = insertRecord(u"K5"_s, u"B5"_s, u"INTAKE"_s);
    QVERIFY2(later && later->startsWith(u"audit row 6 ("_s), qPrintable(later.value_or(u"none"_s)));
}

// Builds the change text of a Users insert without any database and replays it, checking which
// values the trail keeps.
void tst_AuditTrail::secretsKeepOnlyTheirDigest()
{
    const audit::AuditedTable &users = audit::auditedTable(u"Users"_s);
    audit::Entry insert;
    insert.tableName = users.name;
    insert.recordKey = u"U1"_s;
    insert.action = u"INSERT"_s;
    insert.changes = audit::changedColumns(users, {},
        { { u"UserName"_s, u"JDOE"_s }, { u"EncryptedPassword"_s, u"$argon2id$secret"_s },
            { u"FailedLogins"_s, 3 } });
    // The password text never appears in the change text, not even in part.
    QVERIFY(!insert.changes.contains(u"argon2"_s));
    // replay maps record keys to their last state; value() of a key it lacks gives an empty state,
    // and the checks below would fail.
    const audit::AuditedValues state = audit::replay({ insert }, users.name).value(u"U1"_s).values;
    QCOMPARE(state.value(u"UserName"_s), u"JDOE"_s);
    // The password is kept only as a digest with a "sha256:" prefix.
    QVERIFY(state.value(u"EncryptedPassword"_s).startsWith(u"sha256:"_s));
    // FailedLogins was written, but it leaves no value in the replayed state.
    QVERIFY(!state.contains(u"FailedLogins"_s));
}

// A transaction that holds the writer slot from its start: the second row
// chains on the first without reading the tail again, and the chain holds.
void tst_AuditTrail::rowsOfOneLockedTransactionChainOn()
{
    // On PostgreSQL the program writes no rows itself, so there is no tail read to count.
    if (m_databases->postgreSql())
        QSKIP("the server writes the trail on PostgreSQL: the program reads no tail");
    int tailReads = 0;
    audit::Session counting = session();
    // Counts each statement beginning "SELECT SeqNo", taken as a tail read, and runs it through a
    // plain session.
    counting.run = [this, &tailReads](const QString &sql, const QVariantList &values) {
        if (sql.startsWith(u"SELECT SeqNo"_s))
            ++tailReads;
        return session().run(sql, values);
    };
    // Every call reports the same locked transaction, 1, for both writes below.
    counting.lockedTransaction = [] { return quint64(1); };
    audit::Writer writer(counting, audit::Actor { u"JDOE"_s, {}, u"STATION2"_s, u"movelog"_s });
    // One transaction holds both writes, so the writer can keep the hash of its first row for the
    // second.
    SqlTransaction transaction(*m_jail);
    for (const QString &key : { u"K4"_s, u"K5"_s }) {
        writer.recordChange(audit::auditedTable(u"Movelog"_s), key, [&] {
            m_jail->ExecSQL(u"INSERT INTO Movelog (BookNo, Location, Active, UNIQUEKEY) "
                            "VALUES (?, ?, 1, ?)"_s,
                { key, u"INTAKE"_s, key });
        });
    }
    transaction.commit();

    // Only the first write read the tail; the second chained onto the hash it already had.
    QCOMPARE(tailReads, 1);
    QCOMPARE(findings().join(u'\n'), QString());
    const QList<audit::Entry> entries = audit::readEntries(session(), u"Movelog"_s);
    // Three rows from init plus the two inserts, K4 as row 4 and K5 as row 5, each chaining onto
    // the one before.
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries.at(4).prevHash, entries.at(3).rowHash);
    QCOMPARE(entries.at(3).prevHash, entries.at(2).rowHash);
}

void tst_AuditTrail::changeLinesShowEachValueAsTheReaderDoes()
{
    // A bare Entry with only changes set is enough for changeLines.
    audit::Entry entry;
    entry.changes = uR"({"Location":["INTAKE",null],"Status":["1","2"]})"_s;
    // A null value shows as "(empty)" unquoted; other values show in double quotes.
    QCOMPARE(audit::changeLines(entry),
        (QStringList { u"Location: \"INTAKE\" -> (empty)"_s, u"Status: \"1\" -> \"2\""_s }));
    // With a ValueText the shown text is whatever it returns for the column and stored value; the
    // null on Location still shows as "(empty)".
    const audit::ValueText named
        = [](const QString &column, const QString &stored) { return column + u'=' + stored; };
    QCOMPARE(audit::changeLines(entry, named),
        (QStringList { u"Location: \"Location=INTAKE\" -> (empty)"_s,
            u"Status: \"Status=1\" -> \"Status=2\""_s }));
}

// A comment pasted with a byte-order mark in front, and the other
// characters JSON escapes, replay as they were written: no edit is reported
// that nobody made.
void tst_AuditTrail::valuesReplayAsWritten()
{
    // PostgreSQL's text holds no NUL and no lone surrogate.
    QString comment = u"\uFEFF\"quoted\" \\ /\u2028\U0001F600\u007f"_s;
    // Adds control characters 0x01 to 0x1F; 0x00 is left out because PostgreSQL's text holds no
    // NUL.
    for (char16_t unit = 1; unit < 0x20; ++unit)
        comment += QChar(unit);
    audited(u"K2"_s, [&] {
        m_jail->ExecSQL(u"UPDATE Movelog SET Comments = ? WHERE UNIQUEKEY = 'K2'"_s, { comment });
    });
    QCOMPARE(findings().join(u'\n'), QString());
    // SQLite drops a byte-order mark at the start of a value it is given;
    // PostgreSQL keeps it, and so must the trail (its driver would drop it
    // on reading, so the bytes are read).
    SqlRows row = m_jail->runStatement(m_databases->postgreSql()
            ? u"SELECT convert_to(comments, 'UTF8') FROM movelog WHERE uniquekey = 'K2'"_s
            : u"SELECT Comments FROM Movelog WHERE UNIQUEKEY = 'K2'"_s,
        {});
    QVERIFY(row.next());
    // On PostgreSQL the value read is the bytes convert_to gave, so the byte-order mark survives
    // the read.
    const QString stored = audit::textOf(row.value(0));
    // Only PostgreSQL keeps the text as sent; on SQLite `stored` lacks the leading mark, and the
    // trail must replay to that.
    if (m_databases->postgreSql())
        QCOMPARE(stored, comment);
    const QList<audit::Entry> entries = audit::readEntries(session(), u"Movelog"_s, u"K2"_s);
    // Replay of K2's rows must give exactly what the table holds, or verify would report an edit.
    QCOMPARE(
        audit::replay(entries, u"Movelog"_s).value(u"K2"_s).values.value(column(u"Comments"_s)),
        stored);
}

// A value the program wrote verifies, and a change behind its back to any
// one character of it (or from an empty text to none) is reported, with
// both values as they read.
void tst_AuditTrail::valuesCompareExactly_data()
{
    QTest::addColumn<QVariant>("written");
    // An invalid `behind` leaves the value untouched after it is written, so the row checks only
    // that verify stays clean.
    QTest::addColumn<QVariant>("behind"); // invalid: left as written
    QTest::addColumn<QString>("finding"); // "is ... but was last audited as ..."
    // Rows with a NUL are skipped on PostgreSQL.
    QTest::addColumn<bool>("holdsNul");

    const QString text = u"Zo\u00eb \u5317\u4eac \U0001F600"_s;
    const QString null = u"(empty)"_s;
    QTest::newRow("beyond ASCII") << QVariant(text) << QVariant() << QString() << false;
    QTest::newRow("beyond ASCII, last character changed")
        << QVariant(text) << QVariant(u"Zo\u00eb \u5317\u4eac \U0001F601"_s)
        << u"\"Zo\u00eb \u5317\u4eac \U0001F601\" but was last audited as \"%1\""_s.arg(text)
        << false;
    QTest::newRow("escaped characters")
        << QVariant(u"\"q\" \\ \t/"_s) << QVariant() << QString() << false;
    QTest::newRow("escaped characters, one changed")
        << QVariant(u"\"q\" \\ \t/"_s) << QVariant(u"\"q\" \\ \n/"_s)
        << u"\"\"q\" \\ \n/\" but was last audited as \"\"q\" \\ \t/\""_s << false;
    QTest::newRow("NUL inside") << QVariant(u"a\0b"_s) << QVariant() << QString() << true;
    QTest::newRow("NUL inside, character after it changed")
        << QVariant(u"a\0b"_s) << QVariant(u"a\0c"_s)
        << u"\"a\0c\" but was last audited as \"a\0b\""_s << true;
    // `written` is invalid, so K2 keeps the Comments its insert left, which replays as none; the
    // empty text written behind the program must be reported.
    QTest::newRow("none set to an empty text")
        << QVariant() << QVariant(u""_s) << u"\"\" but was last audited as %1"_s.arg(null) << false;
    // A null variant of type QString is valid, unlike QVariant(), so the test goes on to write it,
    // and Comments becomes none.
    QTest::newRow("empty text set to none")
        << QVariant(u""_s) << QVariant(QMetaType::fromType<QString>())
        << u"%1 but was last audited as \"\""_s.arg(null) << false;
}

void tst_AuditTrail::valuesCompareExactly()
{
    QFETCH(QVariant, written);
    QFETCH(QVariant, behind);
    QFETCH(QString, finding);
    QFETCH(bool, holdsNul);
    if (holdsNul && m_databases->postgreSql())
        QSKIP("PostgreSQL's text holds no NUL");
    // An invalid `written` skips the program's write, so the record keeps the Comments its insert
    // gave.
    if (written.isValid()) {
        audited(u"K2"_s, [&] {
            m_jail->ExecSQL(
                u"UPDATE Movelog SET Comments = ? WHERE UNIQUEKEY = 'K2'"_s, { written });
        });
    }
    QCOMPARE(findings().join(u'\n'), QString());
    if (!behind.isValid())
        return;
    // A connection of the test's own, as in `bare`, but with a bound value.
    SqlConnection other;
    other.SetConnectString(m_jailString);
    other.ExecSQL(u"UPDATE Movelog SET Comments = ? WHERE UNIQUEKEY = 'K2'"_s, { behind });
    const QStringList found = findings();
    // The server's trigger records the change as made outside the program.
    const QString expected = m_databases->postgreSql()
        ? u"UPDATE of Movelog row K2 was made outside the program"_s
        : u"Movelog row K2 (BookNo B2): Comments is "_s + finding;
    QVERIFY2(std::any_of(found.cbegin(), found.cend(),
                 [&](const QString &line) { return line.contains(expected); }),
        qPrintable(found.join(u'\n') + u"\nexpected: "_s + expected));
}

// A record moved, closed, deleted and inserted again under its key, all
// among the same few audit rows: the trail's last state of it is what the
// table must hold.
void tst_AuditTrail::rewrittenRecordReplaysToItsLastState_data()
{
    QTest::addColumn<QString>("statement"); // run behind the program's back
    QTest::addColumn<QString>("finding");
    // On PostgreSQL the server's trigger records the change as made outside
    // the program.
    QTest::addColumn<QString>("serverFinding");

    // An empty statement only checks that the rewritten record verifies.
    QTest::newRow("untouched") << QString() << QString() << QString();
    QTest::newRow("changed after its rewrite")
        << u"UPDATE Movelog SET Location = 'ROOF' WHERE UNIQUEKEY = 'K2'"_s
        << u"Movelog row K2 (BookNo B7): Location is \"ROOF\" but was last audited as "
           "\"COURT\" (audit row 7, "_s
        << u"UPDATE of Movelog row K2 was made outside the program"_s;
    QTest::newRow("deleted after its rewrite")
        << u"DELETE FROM Movelog WHERE UNIQUEKEY = 'K2'"_s
        << u"Movelog row K2 (BookNo B7) was deleted outside the program (last audited in audit "
           "row 7, "_s
        << u"DELETE of Movelog row K2 was made outside the program"_s;
    QTest::newRow("a deleted record back")
        << u"INSERT INTO Movelog (BookNo, Active, UNIQUEKEY) VALUES ('B3', 1, 'K3')"_s
        << u"Movelog row K3 (BookNo B3) has no audit row: it was written outside the program"_s
        << u"INSERT of Movelog row K3 was made outside the program"_s;
}

void tst_AuditTrail::rewrittenRecordReplaysToItsLastState()
{
    QFETCH(QString, statement);
    QFETCH(QString, finding);
    QFETCH(QString, serverFinding);
    // Every row that runs a statement has a serverFinding, so the embedded finding is always
    // replaced on PostgreSQL.
    if (m_databases->postgreSql())
        finding = serverFinding;
    // K2's rows: update to COURT (row 4), closed (row 5), deleted (row 6) and inserted again as B7
    // at COURT (row 7); K3's delete is row 8, so row 7 is K2's last state.
    audited(u"K2"_s, [&] {
        m_jail->ExecSQL(u"UPDATE Movelog SET Location = 'COURT' WHERE UNIQUEKEY = 'K2'"_s);
    });
    audited(u"K2"_s, [&] {
        m_jail->ExecSQL(
            u"UPDATE Movelog SET Active = 0, Comments = 'closed' WHERE UNIQUEKEY = 'K2'"_s);
    });
    audited(u"K2"_s, [&] { m_jail->ExecSQL(u"DELETE FROM Movelog WHERE UNIQUEKEY = 'K2'"_s); });
    insertRecord(u"K2"_s, u"B7"_s, u"COURT"_s);
    audited(u"K3"_s, [&] { m_jail->ExecSQL(u"DELETE FROM Movelog WHERE UNIQUEKEY = 'K3'"_s); });
    QCOMPARE(findings().join(u'\n'), QString());
    if (statement.isEmpty())
        return;
    bare(statement);
    finding.replace(u": Location is"_s, u": "_s + column(u"Location"_s) + u" is"_s);
    const QStringList found = findings();
    QVERIFY2(std::any_of(found.cbegin(), found.cend(),
                 [&](const QString &line) { return line.contains(finding); }),
        qPrintable(found.join(u'\n')));
}

// Verify reads every record's rows in key order; read from the table, each
// row would be a page read at random, which makes a trail of millions of
// rows several times slower to verify.
void tst_AuditTrail::recordsReplayFromAnIndexAlone()
{
    if (m_databases->postgreSql())
        QSKIP("plans of the embedded backend");
    QStringList steps;
    // SQLite's EXPLAIN QUERY PLAN gives one row per step, with the step's text in column 3; the
    // bound table name and empty key fill the statement's two parameters.
    SqlRows plan = m_jail->runStatement(u"EXPLAIN QUERY PLAN "_s
            + audit::AuditSql::RecordOrderedChanges(100).text(SqlDialect::Sqlite),
        { u"Movelog"_s, u""_s });
    while (plan.next())
        steps << plan.value(3).toString();
    // Passes only if the plan reads the rows through IX_AuditLog_Replay alone, without going to
    // the table.
    QVERIFY2(steps.join(u"; "_s).contains(u"USING COVERING INDEX IX_AuditLog_Replay"_s),
        qPrintable(steps.join(u"; "_s)));
}

// A trail begun before rows named their hash version: after the upgrade
// its rows still verify, and new rows chain on from them.
void tst_AuditTrail::rowsOfTheFirstHashVersionStayVerifiable()
{
    if (m_databases->postgreSql())
        QSKIP("the embedded upgrade; PostgreSQL adds the columns in AuditLog.sql");
    // The three rows as the earlier release wrote them.
    QList<audit::Entry> entries = audit::readEntries(session());
    QString previous;
    for (audit::Entry &entry : entries) {
        entry.hashVersion = 1;
        entry.prevHash = previous;
        entry.rowHash = audit::chainHash(entry);
        previous = entry.rowHash;
        m_jail->ExecSQL(u"UPDATE AuditLog SET PrevHash = ?, RowHash = ? WHERE SeqNo = ?"_s,
            { entry.prevHash.isEmpty() ? QVariant() : QVariant(entry.prevHash), entry.rowHash,
                entry.seqNo });
    }
    // Drops the two columns and sets the stored schema version, so installSchema has an older
    // database to bring up to date.
    for (const QString &statement : { u"ALTER TABLE AuditLog DROP COLUMN HashVersion"_s,
             u"ALTER TABLE AuditLog DROP COLUMN DatabaseLogin"_s,
             u"UPDATE SchemaVersion SET Version = 4"_s })
        m_jail->ExecSQL(statement);
    m_jail->Close();
    // The embedded connection string's Data Source is the folder installSchema works on.
    const QString folder = ConnectionString::parse(m_jailString).value(u"Data Source"_s);
    server::installSchema(folder);
    QCOMPARE(findings().join(u'\n'), QString());
    // Upgraded rows keep hash version 1, and verify must still check them by it.
    QCOMPARE(audit::readEntries(session()).first().hashVersion, 1);

    audited(u"K1"_s, [&] {
        m_jail->ExecSQL(u"UPDATE Movelog SET Location = 'COURT' WHERE UNIQUEKEY = 'K1'"_s);
    });
    const QList<audit::Entry> after = audit::readEntries(session());
    // The new row is written with the current version and chains onto the last version-1 hash.
    QCOMPARE(after.last().hashVersion, audit::CurrentHashVersion);
    QCOMPARE(after.last().prevHash, previous);
    QCOMPARE(findings().join(u'\n'), QString());
}

// The rows the server's trigger writes hash as the program hashes them,
// whatever the text, and name the login they came from.
void tst_AuditTrail::serverHashesAsTheProgramDoes()
{
    if (!m_databases->postgreSql())
        QSKIP(serverWritten);
    // One text with a byte-order mark, multi-byte characters, escaped characters and a line
    // separator, used for every actor field.
    const QString text = u"\uFEFF\u00e9\u20ac\U0001F600 \"\\\t\x1b\u2028"_s;
    // The officer number gets only the first 15 code units of the text.
    audit::Writer writer(session(), audit::Actor { text, text.left(15), text, text });
    SqlTransaction transaction(*m_jail);
    writer.recordChange(
        audit::auditedTable(u"Movelog"_s), u"K7"_s,
        [&] {
            m_jail->ExecSQL(u"INSERT INTO Movelog (BookNo, Comments, Active, UNIQUEKEY) "
                            "VALUES ('B7', ?, 1, 'K7')"_s,
                { text });
        },
        audit::ScanSource::Pasted);
    transaction.commit();
    QCOMPARE(findings().join(u'\n'), QString());
    const audit::Entry last = audit::readEntries(session()).last();
    QCOMPARE(last.hashVersion, audit::CurrentHashVersion);
    QCOMPARE(last.loginName, text);
    QCOMPARE(last.scanSource, u"pasted"_s);
    QCOMPARE(last.databaseLogin, u"movelog@local"_s);
    // The hash the server stored must equal the one the program computes for the same row.
    QCOMPARE(last.rowHash, audit::chainHash(last));
}

std::pair<bool, QString> tst_AuditTrail::psqlAsStation(const QString &sql)
{
    // The station's connection string gives the server as "host:port", its role and its database.
    const ConnectionString station = ConnectionString::parse(m_databases->stationString(u"JAIL"_s));
    const QString server = station.value(u"Data Source"_s);
    QProcess psql;
    // Merged channels put psql's error messages into the text readAll returns.
    psql.setProcessChannelMode(QProcess::MergedChannels);
    // -X skips the user's psqlrc, -q keeps psql quiet, ON_ERROR_STOP=1 makes an error fail the run
    // with a non-zero exit, and -c runs `sql` alone.
    psql.start(u"psql"_s,
        { u"-X"_s, u"-q"_s, u"-v"_s, u"ON_ERROR_STOP=1"_s, u"-h"_s, server.section(u':', 0, 0),
            u"-p"_s, server.section(u':', 1), u"-U"_s, station.value(u"User ID"_s), u"-d"_s,
            station.value(u"Initial Catalog"_s), u"-c"_s, sql });
    // A run still going after 60000 ms counts as a failure.
    if (!psql.waitForFinished(60000))
        return { false, u"psql did not finish"_s };
    // Success only for a normal exit with code 0.
    return { psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0,
        QString::fromUtf8(psql.readAll()) };
}

void tst_AuditTrail::stationRoleCannotTouchTheTrail_data()
{
    QTest::addColumn<QString>("statement");
    // A substring of the refusal psql must print.
    QTest::addColumn<QString>("refusal");
    QTest::newRow("rewrite a row (f)")
        << u"UPDATE auditlog SET changes = '{}' WHERE seqno = 2"_s << u"permission denied"_s;
    QTest::newRow("remove rows (g, d)")
        << u"DELETE FROM auditlog WHERE seqno > 1"_s << u"permission denied"_s;
    QTest::newRow("forge a row")
        << u"INSERT INTO auditlog (seqno, changedat, tablename, action, rowhash) "
           "VALUES (99, 'x', 'Movelog', 'INSERT', 'x')"_s
        << u"permission denied"_s;
    QTest::newRow("empty the trail") << u"TRUNCATE auditlog"_s << u"permission denied"_s;
    QTest::newRow("switch the trigger off")
        << u"ALTER TABLE movelog DISABLE TRIGGER auditlog_record"_s << u"must be owner"_s;
    QTest::newRow("drop the trigger")
        << u"DROP TRIGGER auditlog_record ON movelog"_s << u"must be owner"_s;
    QTest::newRow("skip every trigger")
        << u"SET session_replication_role = replica"_s << u"permission denied"_s;
    QTest::newRow("call the trigger's function")
        << u"SELECT auditlog_record()"_s << u"permission denied"_s;
}

void tst_AuditTrail::stationRoleCannotTouchTheTrail()
{
    if (!m_databases->postgreSql())
        QSKIP(serverWritten);
    QFETCH(QString, statement);
    QFETCH(QString, refusal);
    // The trail before the attempt, to show the refused statement left every row as it was.
    const QList<audit::Entry> before = audit::readEntries(session());
    const auto [done, messages] = psqlAsStation(statement);
    QVERIFY2(!done, qPrintable(messages));
    QVERIFY2(messages.contains(refusal), qPrintable(messages));
    // Needs Entry's equality: each row, hash included, must be unchanged.
    QCOMPARE(audit::readEntries(session()), before);
    QCOMPARE(findings().join(u'\n'), QString());
}

// What a station's credentials can still do from psql, the server audits:
// the newest move undone by hand (g) shows as changes made outside the
// program.
void tst_AuditTrail::psqlChangeIsAuditedAsOutsideTheProgram()
{
    if (!m_databases->postgreSql())
        QSKIP(serverWritten);
    const QString role
        = ConnectionString::parse(m_databases->stationString(u"JAIL"_s)).value(u"User ID"_s);
    // The move: K2 closed, K8 opened.
    SqlTransaction transaction(*m_jail);
    // A move through the writer in one transaction: K2 closed and K8 inserted, so the trail is
    // clean before psql runs.
    m_writer->recordChange(audit::auditedTable(u"Movelog"_s), u"K2"_s,
        [&] { m_jail->ExecSQL(u"UPDATE Movelog SET Active = 0 WHERE UNIQUEKEY = 'K2'"_s); });
    m_writer->recordInsert(audit::auditedTable(u"Movelog"_s), u"K8"_s, [&] {
        m_jail->ExecSQL(u"INSERT INTO Movelog (BookNo, Location, Active, UNIQUEKEY) "
                        "VALUES ('B2', 'COURT', 1, 'K8')"_s);
    });
    transaction.commit();
    QCOMPARE(findings().join(u'\n'), QString());

    // The station's role undoes the move in one transaction outside the program: K8 deleted, K2
    // opened again.
    const auto [done, messages]
        = psqlAsStation(u"BEGIN; DELETE FROM movelog WHERE uniquekey = 'K8'; "
                        "UPDATE movelog SET active = 1 WHERE uniquekey = 'K2'; COMMIT"_s);
    QVERIFY2(done, qPrintable(messages));
    const QStringList found = findings();
    // One finding for each row the server's trigger wrote, in the order the statements ran.
    QCOMPARE(found.size(), 2);
    QVERIFY2(
        found.at(0).contains(u": DELETE of Movelog row K8 was made outside the program, by "
                             "the database login %1@local with no program's context"_s.arg(role)),
        qPrintable(found.join(u'\n')));
    QVERIFY2(found.at(1).contains(u": UPDATE of Movelog row K2 was made outside the program, by "
                                  "the database login %1@local with no program's context: "
                                  "active: \"0\" -> \"1\""_s.arg(role)),
        qPrintable(found.join(u'\n')));
}

// The triggers leave out and digest the columns the program's own list
// names, table by table.
void tst_AuditTrail::triggersAuditWhatTheProgramAudits()
{
    if (!m_databases->postgreSql())
        QSKIP(serverWritten);
    // For example { "FailedLogins", "Active" } gives "{failedlogins,active}".
    const auto lowered
        = [](const QStringList &columns) { return u'{' + columns.join(u',').toLower() + u'}'; };
    for (const audit::AuditedTable &table : audit::auditedTables()) {
        SqlConnection database;
        database.SetConnectString(m_databases->suiteDatabase(table.database));
        // tgargs holds the trigger's arguments, each ended by a NUL byte; encode with 'escape'
        // shows each NUL as \000.
        SqlRows trigger = database.runStatement(
            u"SELECT encode(tgargs, 'escape') FROM pg_trigger "
            "WHERE tgname = 'auditlog_record' AND tgrelid = to_regclass(?)"_s,
            { table.name.toLower() });
        QVERIFY2(trigger.next(), qPrintable(table.name));
        // Splitting on "\000" and skipping empty parts drops the empty part after the last NUL;
        // the table name is compared as written, the columns in lower case.
        QCOMPARE(trigger.value(0).toString().split(u"\\000"_s, Qt::SkipEmptyParts),
            (QStringList { table.name, table.keyColumn.toLower(), lowered(table.ignoredColumns),
                lowered(table.digestColumns) }));
    }
}

// A main that needs no GUI application; the .moc include builds the meta-object code of a class
// declared in this file.
QTEST_GUILESS_MAIN(tst_AuditTrail)
#include "tst_AuditTrail.moc"
