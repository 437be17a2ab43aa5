/*
 * Tests TUserAccessHelper and its caching subclass against AccessTestSite. The lookup goes from
 * login name to per number in EMPMAST, then from per number, suite, module and section to an
 * access level in USERACCESS. Both helpers use the two FailingConnection members, which record
 * every statement sent; the caching cases count those to show that repeated questions never reach
 * the server. ReportNumberAgency is checked on its own. initTestCase grants JDOE two rights and
 * then rewrites one stored level directly.
 */
#include "AccessTestSite.h"
#include "FailingConnection.h"

#include "access/UserAccessHelper.h"
#include "server/EmbeddedSite.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_UserAccessHelper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reportNumberAgency_data();
    void reportNumberAgency();
    void lookup_data();
    void lookup();
    void cachingAsksTheServerOnce();
    void cachingAsksAgainForANameWithoutNumber();

private:
    std::unique_ptr<AccessTestSite> m_site;
    // Created once and shared by every case, so statement counts are only compared as differences.
    FailingConnection m_empMast;
    FailingConnection m_userAccess;
};

void tst_UserAccessHelper::initTestCase()
{
    m_site = std::make_unique<AccessTestSite>();
    m_site->admin().grant(u"JDOE"_s, u"JAIL"_s, u"TRACKING"_s, u"RUN"_s, u"FA"_s);
    // A level stored in lower case with blanks, as older tools wrote them.
    m_site->admin().grant(u"JDOE"_s, u"RMS"_s, u"ALL_APPS"_s, u"VIEWJUV"_s, u"RO"_s);
    SqlConnection raw;
    raw.SetConnectString(server::embeddedConnectionString(m_site->dataFolder(), u"USERACCESS"_s));
    // Bypasses the admin calls to store ' ro ', which the lookups must still return as "RO".
    raw.ExecSQL(u"UPDATE ACCESSv4 SET LEVEL = ' ro ' WHERE SECTION = 'VIEWJUV'"_s);
    m_empMast.SetConnectString(
        server::embeddedConnectionString(m_site->dataFolder(), u"EMPMAST"_s));
    m_userAccess.SetConnectString(
        server::embeddedConnectionString(m_site->dataFolder(), u"USERACCESS"_s));
}

// The expected agency is everything before the first digit when that is one to four characters
// long, blanks included, so " A1" gives " A". Five letters, a leading digit, no digit at all, or
// empty input give an empty result.
void tst_UserAccessHelper::reportNumberAgency_data()
{
    QTest::addColumn<QString>("reportNumber");
    QTest::addColumn<QString>("agency");
    QTest::newRow("two letters") << u"AB12-345"_s << u"AB"_s;
    QTest::newRow("four letters") << u"ABCD1"_s << u"ABCD"_s;
    QTest::newRow("five letters") << u"ABCDE1"_s << QString();
    QTest::newRow("digit first") << u"12345"_s << QString();
    QTest::newRow("no digit") << u"ABC"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blank before digit") << u" A1"_s << u" A"_s;
}

void tst_UserAccessHelper::reportNumberAgency()
{
    QFETCH(QString, reportNumber);
    QFETCH(QString, agency);
    QCOMPARE(ReportNumberAgency(reportNumber), agency);
}

// Every row runs twice, once with the plain helper and once with the caching one. A missing grant
// or an unknown name answers "XX". An unknown user has an empty per number, and the level lookup
// with that empty number still answers "XX".
void tst_UserAccessHelper::lookup_data()
{
    QTest::addColumn<bool>("caching");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("suite");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("perNo");
    QTest::addColumn<QString>("level");
    for (const bool caching : { false, true }) {
        const char *kind = caching ? "caching" : "plain";
        QTest::addRow("%s: granted", kind) << caching << u"JDOE"_s << u"JAIL"_s << u"TRACKING"_s
                                           << u"RUN"_s << u"1001"_s << u"FA"_s;
        QTest::addRow("%s: stored lower case", kind)
            << caching << u"JDOE"_s << u"RMS"_s << u"ALL_APPS"_s << u"VIEWJUV"_s << u"1001"_s
            << u"RO"_s;
        QTest::addRow("%s: no row", kind) << caching << u"JDOE"_s << u"JAIL"_s << u"TRACKING"_s
                                          << u"ADMIN"_s << u"1001"_s << u"XX"_s;
        QTest::addRow("%s: quote in the name", kind)
            << caching << u"O'BRIEN"_s << u"JAIL"_s << u"TRACKING"_s << u"RUN"_s << u"1002"_s
            << u"XX"_s;
        QTest::addRow("%s: unknown user", kind)
            << caching << u"NOBODY"_s << u"JAIL"_s << u"TRACKING"_s << u"RUN"_s << QString()
            << u"XX"_s;
    }
}

void tst_UserAccessHelper::lookup()
{
    QFETCH(bool, caching);
    QFETCH(QString, login);
    QFETCH(QString, suite);
    QFETCH(QString, module);
    QFETCH(QString, section);
    QFETCH(QString, perNo);
    QFETCH(QString, level);
    std::unique_ptr<TUserAccessHelper> helper = caching
        ? std::make_unique<TUserAccessCachingHelper>(m_empMast, m_userAccess)
        : std::make_unique<TUserAccessHelper>(m_empMast, m_userAccess);
    QCOMPARE(helper->GetLoginPerNo(login), perNo);
    QCOMPARE(helper->GetAccessLevelByPerNo(perNo, suite, module, section), level);
}

void tst_UserAccessHelper::cachingAsksTheServerOnce()
{
    TUserAccessCachingHelper helper(m_empMast, m_userAccess);
    // The first round must send at least three statements; the second must send none, because all
    // three answers, the "XX" included, come from the cache.
    for (int round = 0; round < 2; ++round) {
        const qsizetype before = m_empMast.statements().size() + m_userAccess.statements().size();
        QCOMPARE(helper.GetLoginPerNo(u"JDOE"_s), u"1001"_s);
        QCOMPARE(
            helper.GetAccessLevelByPerNo(u"1001"_s, u"JAIL"_s, u"TRACKING"_s, u"RUN"_s), u"FA"_s);
        // "XX" answers are kept too.
        QCOMPARE(
            helper.GetAccessLevelByPerNo(u"1001"_s, u"JAIL"_s, u"TRACKING"_s, u"NONE"_s), u"XX"_s);
        const qsizetype sent
            = m_empMast.statements().size() + m_userAccess.statements().size() - before;
        if (round == 0)
            QVERIFY(sent >= 3);
        else
            QCOMPARE(sent, 0);
    }
    // The cache key joins per number, suite, module and section in that order, separated by
    // U+001C.
    QCOMPARE(TUserAccessCachingHelper::AccessLevelKey(u"1"_s, u"S"_s, u"M"_s, u"X"_s),
        u"1\u001CS\u001CM\u001CX"_s);
}

// An empty per number is not cached, so after LATER is added the same helper asks again and finds
// 1009.
void tst_UserAccessHelper::cachingAsksAgainForANameWithoutNumber()
{
    TUserAccessCachingHelper helper(m_empMast, m_userAccess);
    QCOMPARE(helper.GetLoginPerNo(u"LATER"_s), QString());
    m_site->addUser({ u"LATER"_s, u"1009"_s, {}, {}, {}, {}, AccessTestSite::Password, false });
    QCOMPARE(helper.GetLoginPerNo(u"LATER"_s), u"1009"_s);
}

QTEST_GUILESS_MAIN(tst_UserAccessHelper)
#include "tst_UserAccessHelper.moc"
