#include "audit/AuditTrail.h"
#include "audit/AuditVerify.h"

#include "TestDatabases.h"

#include "db/AuditSession.h"
#include "platform/sql/SqlConnection.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The trail over a real JAIL database (embedded, or on the test PostgreSQL
// cluster): records written through the writer, each in its own write
// transaction, then changed behind its back on another connection.
class tst_AuditTrail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void changesReplayToTheTable();
    void tamperingIsReported_data();
    void tamperingIsReported();
    void brokenTailStartsANewSegment();
    void secretsKeepOnlyTheirDigest();
    void rowsOfOneLockedTransactionChainOn();
    void changeLinesShowEachValueAsTheReaderDoes();

private:
    // Inserts a location record through the writer.
    audit::Writer::ChainBreak insertRecord(
        const QString &key, const QString &bookNo, const QString &location);
    // Runs `change` through the writer in a write transaction of its own.
    audit::Writer::ChainBreak audited(const QString &key, const std::function<void()> &change);
    void bare(const QString &sql);
    QStringList findings() const { return audit::verify(session(), u"JAIL"_s); }
    audit::Session session() const { return AuditSessionOn(*m_jail); }
    // A column as the backend names it: PostgreSQL gives names in lower case.
    QString column(const QString &name) const
    {
        return m_databases->postgreSql() ? name.toLower() : name;
    }

    std::unique_ptr<TestDatabases> m_databases;
    QString m_jailString;
    std::unique_ptr<SqlConnection> m_jail;
    std::unique_ptr<audit::Writer> m_writer;
};

void tst_AuditTrail::initTestCase()
{
    const QString reason = TestDatabases().skipReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void tst_AuditTrail::init()
{
    m_databases = std::make_unique<TestDatabases>();
    m_jailString = m_databases->suiteDatabase(u"JAIL"_s);
    m_jail = std::make_unique<SqlConnection>();
    m_jail->SetConnectString(m_jailString);
    m_writer = std::make_unique<audit::Writer>(
        session(), audit::Actor { u"JDOE"_s, u"1042"_s, u"STATION1"_s, u"movelog"_s });
    insertRecord(u"K1"_s, u"B1"_s, u"INTAKE"_s);
    insertRecord(u"K2"_s, u"B2"_s, u"MEDICAL"_s);
    insertRecord(u"K3"_s, u"B3"_s, u"COURT"_s);
}

void tst_AuditTrail::cleanup()
{
    m_writer.reset();
    m_jail.reset();
    m_databases.reset();
}

audit::Writer::ChainBreak tst_AuditTrail::audited(
    const QString &key, const std::function<void()> &change)
{
    SqlTransaction transaction(*m_jail);
    audit::Writer::ChainBreak broken
        = m_writer->recordChange(audit::auditedTable(u"Movelog"_s), key, change);
    transaction.commit();
    return broken;
}

audit::Writer::ChainBreak tst_AuditTrail::insertRecord(
    const QString &key, const QString &bookNo, const QString &location)
{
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

void tst_AuditTrail::changesReplayToTheTable()
{
    audited(u"K2"_s, [&] {
        m_jail->ExecSQL(
            u"UPDATE Movelog SET Location = 'COURT', Active = 0 WHERE UNIQUEKEY = 'K2'"_s);
    });
    audited(u"K3"_s, [&] { m_jail->ExecSQL(u"DELETE FROM Movelog WHERE UNIQUEKEY = 'K3'"_s); });
    QCOMPARE(findings(), QStringList());

    const QList<audit::Entry> entries = audit::readEntries(session(), u"Movelog"_s, u"K2"_s);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(1).action, u"UPDATE"_s);
    QCOMPARE(entries.at(1).changes,
        uR"({"%1":["1","0"],"%2":["MEDICAL","COURT"]})"_s.arg(
            column(u"Active"_s), column(u"Location"_s)));
    QCOMPARE(entries.at(1).prevHash, audit::readEntries(session()).at(2).rowHash);
    QCOMPARE(entries.at(1).loginName, u"JDOE"_s);
}

void tst_AuditTrail::tamperingIsReported_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("finding");

    QTest::newRow("record updated")
        << u"UPDATE Movelog SET Location = 'ROOF' WHERE UNIQUEKEY = 'K2'"_s
        << uR"(Movelog row K2 (BookNo B2): Location is "ROOF" but was last audited as "MEDICAL" (audit row 2, )"_s;
    QTest::newRow("record inserted")
        << u"INSERT INTO Movelog (BookNo, Active, UNIQUEKEY) VALUES ('B9', 1, 'K9')"_s
        << u"Movelog row K9 (BookNo B9) has no audit row: it was written outside the program"_s;
    QTest::newRow("record deleted")
        << u"DELETE FROM Movelog WHERE UNIQUEKEY = 'K1'"_s
        << u"Movelog row K1 (BookNo B1) was deleted outside the program"_s;
    QTest::newRow("audit row altered")
        << u"UPDATE AuditLog SET Changes = replace(Changes, 'MEDICAL', 'INTAKE') WHERE SeqNo = 2"_s
        << u"audit row 2 (INSERT Movelog K2, "_s;
    QTest::newRow("audit row deleted")
        << u"DELETE FROM AuditLog WHERE SeqNo = 2"_s << u"audit row 2 was removed (after "_s;
    QTest::newRow("audit rows cut off at the start")
        << u"DELETE FROM AuditLog WHERE SeqNo < 3"_s << u"audit rows 1 to 2 were removed"_s;
}

void tst_AuditTrail::tamperingIsReported()
{
    QFETCH(QString, statement);
    QFETCH(QString, finding);
    finding.replace(u": Location is"_s, u": "_s + column(u"Location"_s) + u" is"_s);
    QCOMPARE(findings(), QStringList());
    bare(statement);
    const QStringList found = findings();
    QVERIFY2(std::any_of(found.cbegin(), found.cend(),
                 [&](const QString &line) { return line.startsWith(finding); }),
        qPrintable(found.join(u'\n')));
}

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
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries.at(3).action, u"BREAK"_s);
    QCOMPARE(entries.at(3).computerName, u"STATION1"_s);
    QCOMPARE(entries.at(3).prevHash, QString());
    QCOMPARE(entries.at(4).prevHash, entries.at(3).rowHash);

    const QStringList found = findings();
    QCOMPARE(found.size(), 2);
    QVERIFY2(
        found.at(0).startsWith(u"audit row 3 (INSERT Movelog K3, "_s), qPrintable(found.at(0)));
    QVERIFY2(found.at(1).startsWith(u"audit row 4: chain break recorded at "_s),
        qPrintable(found.at(1)));
    QVERIFY(found.at(1).endsWith(u"by STATION1 (movelog): audit row 3 ("_s + entries.at(2).changedAt
        + u") does not match its hash"_s));

    // The trail goes on whole from the new segment; a later break is found by
    // the write that meets it.
    QCOMPARE(insertRecord(u"K4"_s, u"B4"_s, u"INTAKE"_s), std::nullopt);
    bare(u"UPDATE AuditLog SET LoginName = 'SOMEONE' WHERE SeqNo = 6"_s);
    const audit::Writer::ChainBreak later = insertRecord(u"K5"_s, u"B5"_s, u"INTAKE"_s);
    QVERIFY2(later && later->startsWith(u"audit row 6 ("_s), qPrintable(later.value_or(u"none"_s)));
}

void tst_AuditTrail::secretsKeepOnlyTheirDigest()
{
    const audit::AuditedTable &users = audit::auditedTable(u"Users"_s);
    const QJsonObject state = audit::auditedState(users,
        { { u"UserName"_s, u"JDOE"_s }, { u"EncryptedPassword"_s, u"$argon2id$secret"_s },
            { u"FailedLogins"_s, 3 } });
    QCOMPARE(state.value(u"UserName"_s).toString(), u"JDOE"_s);
    QVERIFY(state.value(u"EncryptedPassword"_s).toString().startsWith(u"sha256:"_s));
    QVERIFY(!state.value(u"EncryptedPassword"_s).toString().contains(u"argon2"_s));
    QVERIFY(!state.contains(u"FailedLogins"_s));
}

// A transaction that holds the writer slot from its start: the second row
// chains on the first without reading the tail again, and the chain holds.
void tst_AuditTrail::rowsOfOneLockedTransactionChainOn()
{
    int tailReads = 0;
    audit::Session counting = session();
    counting.run = [this, &tailReads](const QString &sql, const QVariantList &values) {
        if (sql.startsWith(u"SELECT SeqNo"_s))
            ++tailReads;
        return session().run(sql, values);
    };
    counting.lockedTransaction = [] { return quint64(1); };
    audit::Writer writer(counting, audit::Actor { u"JDOE"_s, {}, u"STATION2"_s, u"movelog"_s });
    SqlTransaction transaction(*m_jail);
    for (const QString &key : { u"K4"_s, u"K5"_s }) {
        writer.recordChange(audit::auditedTable(u"Movelog"_s), key, [&] {
            m_jail->ExecSQL(u"INSERT INTO Movelog (BookNo, Location, Active, UNIQUEKEY) "
                            "VALUES (?, ?, 1, ?)"_s,
                { key, u"INTAKE"_s, key });
        });
    }
    transaction.commit();

    QCOMPARE(tailReads, 1);
    QCOMPARE(findings(), QStringList());
    const QList<audit::Entry> entries = audit::readEntries(session(), u"Movelog"_s);
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries.at(4).prevHash, entries.at(3).rowHash);
    QCOMPARE(entries.at(3).prevHash, entries.at(2).rowHash);
}

void tst_AuditTrail::changeLinesShowEachValueAsTheReaderDoes()
{
    audit::Entry entry;
    entry.changes = uR"({"Location":["INTAKE",null],"Status":["1","2"]})"_s;
    QCOMPARE(audit::changeLines(entry),
        (QStringList { u"Location: \"INTAKE\" -> (empty)"_s, u"Status: \"1\" -> \"2\""_s }));
    const audit::ValueText named
        = [](const QString &column, const QString &stored) { return column + u'=' + stored; };
    QCOMPARE(audit::changeLines(entry, named),
        (QStringList { u"Location: \"Location=INTAKE\" -> (empty)"_s,
            u"Status: \"Status=1\" -> \"Status=2\""_s }));
}

QTEST_GUILESS_MAIN(tst_AuditTrail)
#include "tst_AuditTrail.moc"
