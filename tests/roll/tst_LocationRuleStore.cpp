/*
 * Exercises the store that keeps per-location rules in the JAIL database and the site's default
 * transit time in the CFG shared settings. Each test gets fresh databases seeded with three
 * CFGMOVE locations and the MAIN facility. Every change is checked against the LocationRules audit
 * trail, so a refused change must leave neither a table row nor an audit entry.
 */
#include "roll/LocationRuleStore.h"

#include "TestDatabases.h"

#include "audit/AuditVerify.h"
#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"

#include <QTest>

using namespace Qt::StringLiterals;
using roll::LocationKind;
using roll::LocationRule;

namespace {

const audit::Actor Admin { u"admin"_s, {}, u"desk"_s, u"test"_s };

// Returns -1 when the query yields no row, so a failed query cannot pass for a real count.
int scalar(SqlConnection &connection, const QString &sql)
{
    SqlRows rows = connection.runStatement(sql, {});
    return rows.next() ? rows.value(0).toInt() : -1;
}

QStringList auditActions(SqlConnection &jail)
{
    QStringList actions;
    // Keeps only the action names, so a test can compare the sequence of INSERT, UPDATE and DELETE
    // entries.
    for (const audit::Entry &entry : audit::readEntries(AuditSessionOn(jail), u"LocationRules"_s))
        actions << entry.action;
    return actions;
}

} // namespace

class tst_LocationRuleStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestDatabases> m_databases;
    SqlConnection m_jail;
    SqlConnection m_cfg;

private Q_SLOTS:
    void init()
    {
        // Databases are made per test in init rather than once per case, so rules and audit rows
        // from one test never reach the next; the rows seeded below are the only locations and
        // facility a rule can name.
        m_databases = std::make_unique<TestDatabases>();
        if (!m_databases->skipReason().isEmpty())
            QSKIP(qPrintable(m_databases->skipReason()));
        m_jail.SetConnectString(m_databases->suiteDatabase(u"JAIL"_s));
        m_cfg.SetConnectString(m_databases->suiteDatabase(u"CFG"_s));
        for (const QString &location : { u"BLOCK B"_s, u"B POD 1"_s, u"COURT"_s })
            m_jail.ExecSQL(
                u"INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, UNIQUEKEY) VALUES (?, ?, ?)"_s,
                { location, location.toLower(), NewUniqueKey() });
        m_jail.ExecSQL(u"INSERT INTO CFGFACI (FACILITYID, FACILITYDESC, UNIQUEKEY) VALUES "
                       "('MAIN', 'Main jail', ?)"_s,
            { NewUniqueKey() });
    }

    void cleanup()
    {
        m_jail.Close();
        m_cfg.Close();
        m_databases.reset();
    }

    // What `set` is not told stays as it was; every change leaves its audit
    // row, and the trail matches the table afterwards.
    void setKeepsWhatIsNotGivenAndAuditsEachChange()
    {
        roll::LocationRuleStore store(m_jail);
        // set hands the stored rule to the lambda to change; the second call on B POD 1 sets only
        // the facility, and the read below shows the kind, capacity and parent from the first call
        // survive.
        store.set(
            u"B POD 1"_s,
            [](LocationRule &rule) {
                rule.kind = LocationKind::Housing;
                rule.capacity = 48;
                rule.parent = u"BLOCK B"_s;
            },
            Admin);
        store.set(
            u"B POD 1"_s, [](LocationRule &rule) { rule.facility = u"MAIN"_s; }, Admin);
        store.set(
            u"COURT"_s, [](LocationRule &rule) { rule.transitMinutes = 45; }, Admin);

        // The argument 7 comes back as the default transit minutes; the names come back sorted and
        // include BLOCK B, which has no rule of its own.
        const roll::SiteLocations site = store.read(7);
        QCOMPARE(site.defaultTransitMinutes, 7);
        QCOMPARE(site.locationNames(), QStringList({ u"B POD 1"_s, u"BLOCK B"_s, u"COURT"_s }));
        QCOMPARE(site.facilityDescription(u"MAIN"_s), u"Main jail"_s);
        QCOMPARE(site.rules.all().size(), 2);
        QCOMPARE(*site.rules.find(u"B POD 1"_s),
            (LocationRule {
                u"B POD 1"_s, LocationKind::Housing, 48, {}, u"MAIN"_s, u"BLOCK B"_s }));
        QCOMPARE(*site.rules.find(u"COURT"_s),
            (LocationRule { u"COURT"_s, LocationKind::Unclassified, {}, 45, {}, {} }));

        // The first clear removes COURT and returns true; the second finds nothing, returns false
        // and writes no audit row, which is why the trail holds exactly four actions.
        QVERIFY(store.clear(u"COURT"_s, Admin));
        QVERIFY(!store.clear(u"COURT"_s, Admin));
        QCOMPARE(store.read().rules.all().size(), 1);
        QCOMPARE(auditActions(m_jail),
            QStringList({ u"INSERT"_s, u"UPDATE"_s, u"INSERT"_s, u"DELETE"_s }));
        QCOMPARE(audit::verify(AuditSessionOn(m_jail), u"JAIL"_s), QStringList());
    }

    // The check runs on the rules as stored: a cycle through a stored rule
    // is refused, and nothing of the refused change is written.
    void refusedChangeWritesNothing()
    {
        roll::LocationRuleStore store(m_jail);
        store.set(
            u"B POD 1"_s, [](LocationRule &rule) { rule.parent = u"BLOCK B"_s; }, Admin);
        try {
            store.set(
                u"BLOCK B"_s,
                [](LocationRule &rule) {
                    rule.capacity = 96;
                    rule.parent = u"B POD 1"_s;
                },
                Admin);
            QFAIL("a cycle was stored");
        } catch (const Exception &error) {
            QCOMPARE(error.message(),
                u"Parent 'B POD 1' of 'BLOCK B' would make a cycle: BLOCK B -> B POD 1 -> BLOCK B"_s);
        }
        // The cycle only shows against the stored B POD 1 rule, and neither BLOCK B's capacity nor
        // an audit entry for it may have been written.
        QCOMPARE(scalar(m_jail, u"SELECT count(*) FROM LocationRules"_s), 1);
        QCOMPARE(auditActions(m_jail), QStringList({ u"INSERT"_s }));
    }

    void siteDefaultTransitLivesInTheSharedSettings()
    {
        // Before anything is stored the built-in default comes back. Two writes then leave one
        // Roll row in SHAREDINI, so the value is updated in place, and a negative value throws
        // without touching the stored 8.
        QCOMPARE(roll::siteDefaultTransitMinutes(m_cfg), roll::DefaultTransitMinutes);
        roll::setSiteDefaultTransitMinutes(m_cfg, 7);
        roll::setSiteDefaultTransitMinutes(m_cfg, 8);
        QCOMPARE(roll::siteDefaultTransitMinutes(m_cfg), 8);
        QCOMPARE(
            scalar(m_cfg, u"SELECT count(*) FROM SHAREDINI WHERE VariableGroup = 'Roll'"_s), 1);
        QVERIFY_THROWS_EXCEPTION(Exception, roll::setSiteDefaultTransitMinutes(m_cfg, -1));
        QCOMPARE(roll::siteDefaultTransitMinutes(m_cfg), 8);
    }
};

QTEST_GUILESS_MAIN(tst_LocationRuleStore)
#include "tst_LocationRuleStore.moc"
