#include "audit/AuditTrail.h"
#include "audit/AuditVerify.h"

#include "TemporaryEmbeddedSite.h"

#include "server/EmbeddedSite.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The trail over a real JAIL database: records written through the writer,
// then changed behind its back with a bare SQLite connection.
class tst_AuditTrail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void changesReplayToTheTable();
    void tamperingIsReported_data();
    void tamperingIsReported();
    void brokenTailStartsANewSegment();
    void secretsKeepOnlyTheirDigest();
    void rowsOfOneLockedTransactionChainOn();

private:
    // Inserts a location record through the writer.
    void insertRecord(const QString &key, const QString &bookNo, const QString &location);
    void bare(const QString &sql);
    QStringList findings() const { return audit::verify(session(), u"JAIL"_s); }
    audit::Session session() const { return audit::sessionOn(m_jail->db()); }

    std::unique_ptr<TemporaryEmbeddedSite> m_site;
    std::unique_ptr<server::EmbeddedConnection> m_jail;
    std::unique_ptr<audit::Writer> m_writer;
};

void tst_AuditTrail::init()
{
    m_site = std::make_unique<TemporaryEmbeddedSite>();
    m_jail = std::make_unique<server::EmbeddedConnection>(
        server::databaseFilePath(m_site->dataFolder(), u"JAIL"_s));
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
    m_site.reset();
}

void tst_AuditTrail::insertRecord(
    const QString &key, const QString &bookNo, const QString &location)
{
    m_writer->recordChange(audit::auditedTable(u"Movelog"_s), key, [&] {
        session().run(u"INSERT INTO Movelog (BookNo, Location, Active, UNIQUEKEY) "
                      "VALUES (?, ?, 1, ?)"_s,
            { bookNo, location, key });
    });
}

void tst_AuditTrail::bare(const QString &sql)
{
    // No server functions, no writer: what any SQLite client can do.
    const QString name = u"bare"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(server::databaseFilePath(m_site->dataFolder(), u"JAIL"_s));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(sql), qPrintable(sql));
    }
    QSqlDatabase::removeDatabase(name);
}

void tst_AuditTrail::changesReplayToTheTable()
{
    m_writer->recordChange(audit::auditedTable(u"Movelog"_s), u"K2"_s, [&] {
        session().run(
            u"UPDATE Movelog SET Location = 'COURT', Active = 0 WHERE UNIQUEKEY = 'K2'"_s, {});
    });
    m_writer->recordChange(audit::auditedTable(u"Movelog"_s), u"K3"_s,
        [&] { session().run(u"DELETE FROM Movelog WHERE UNIQUEKEY = 'K3'"_s, {}); });
    QCOMPARE(findings(), QStringList());

    const QList<audit::Entry> entries = audit::readEntries(session(), u"Movelog"_s, { u"K2"_s });
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(1).action, u"UPDATE"_s);
    QCOMPARE(entries.at(1).changes, uR"({"Active":["1","0"],"Location":["MEDICAL","COURT"]})"_s);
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
    QVERIFY(!audit::takeChainBreakWarning());

    // The change still goes through, after a row that records the break.
    m_writer->recordChange(audit::auditedTable(u"Movelog"_s), u"K1"_s, [&] {
        session().run(u"UPDATE Movelog SET Location = 'COURT' WHERE UNIQUEKEY = 'K1'"_s, {});
    });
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

    // The user hears of it once per run.
    const std::optional<QString> warning = audit::takeChainBreakWarning();
    QVERIFY(warning && warning->startsWith(u"audit row 3"_s));
    bare(u"UPDATE AuditLog SET LoginName = 'SOMEONE' WHERE SeqNo = 5"_s);
    insertRecord(u"K4"_s, u"B4"_s, u"INTAKE"_s);
    QVERIFY(!audit::takeChainBreakWarning());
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
    QVERIFY(QSqlQuery(m_jail->db()).exec(u"BEGIN IMMEDIATE"_s));
    for (const QString &key : { u"K4"_s, u"K5"_s }) {
        writer.recordChange(audit::auditedTable(u"Movelog"_s), key, [&] {
            session().run(
                u"INSERT INTO Movelog (BookNo, Location, Active, UNIQUEKEY) VALUES (?, ?, 1, ?)"_s,
                { key, u"INTAKE"_s, key });
        });
    }
    QVERIFY(QSqlQuery(m_jail->db()).exec(u"COMMIT"_s));

    QCOMPARE(tailReads, 1);
    QCOMPARE(findings(), QStringList());
    const QList<audit::Entry> entries = audit::readEntries(session(), u"Movelog"_s);
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries.at(4).prevHash, entries.at(3).rowHash);
    QCOMPARE(entries.at(3).prevHash, entries.at(2).rowHash);
}

QTEST_GUILESS_MAIN(tst_AuditTrail)
#include "tst_AuditTrail.moc"
