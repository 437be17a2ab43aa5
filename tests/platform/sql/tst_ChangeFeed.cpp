#include "platform/sql/ChangeFeed.h"

#include "TestDatabases.h"

#include "db/QxUniqueID.h"
#include "platform/sql/EDatabaseError.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A second station's write: its own connection, a write transaction.
void commitAMove(const QString &connectString, bool commit = true)
{
    SqlConnection station;
    station.SetConnectString(connectString);
    SqlTransaction transaction(station);
    station.ExecSQL(
        u"INSERT INTO CFGMOVE (MOVEMENT, UNIQUEKEY) VALUES ('GYM', ?)"_s, { NewUniqueKey() });
    if (commit)
        transaction.commit();
}

// Long enough for a loaded machine; the feed itself answers within a second.
constexpr int Patience = 10000;

} // namespace

class tst_ChangeFeed : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestDatabases> m_databases;
    QString m_jail;

private Q_SLOTS:
    void init()
    {
        m_databases = std::make_unique<TestDatabases>();
        if (!m_databases->skipReason().isEmpty())
            QSKIP(qPrintable(m_databases->skipReason()));
        m_jail = m_databases->suiteDatabase(u"JAIL"_s);
    }

    void cleanup() { m_databases.reset(); }

    // Each commit of another session is heard; a transaction rolled back
    // before it says nothing of its own, and the feed writes nothing.
    void commitsOfOtherSessionsAreHeard()
    {
        ChangeFeed feed(m_jail);
        QSignalSpy changed(&feed, &ChangeFeed::changed);
        QSignalSpy failed(&feed, &ChangeFeed::failed);
        commitAMove(m_jail, false);
        commitAMove(m_jail);
        QVERIFY(changed.wait(Patience));
        const qsizetype afterFirst = changed.size();
        commitAMove(m_jail);
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() > afterFirst, Patience);
        QCOMPARE(failed.size(), 0);

        SqlConnection reader;
        reader.SetConnectString(m_jail);
        SqlRows rows = reader.runStatement(u"SELECT count(*) FROM CFGMOVE"_s, {});
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0).toInt(), 2);
    }

    // A session the server ended: the feed opens another, says that
    // commits may have passed unheard, and hears the next ones.
    void lostSessionIsReplacedAndSaidToHaveMissedCommits()
    {
        if (!m_databases->postgreSql())
            QSKIP("an embedded session cannot be lost");
        ChangeFeed feed(m_jail);
        QSignalSpy changed(&feed, &ChangeFeed::changed);
        SqlConnection admin;
        admin.SetConnectString(m_jail);
        SqlRows killed = admin.runStatement(
            u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
            "current_database() AND pid <> pg_backend_pid()"_s,
            {});
        QVERIFY(killed.next() && killed.value(0).toBool());
        QVERIFY(changed.wait(Patience));
        const qsizetype afterReconnect = changed.size();
        commitAMove(m_jail);
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() > afterReconnect, Patience);
    }

    void databaseOutOfReachIsSaid()
    {
        ChangeFeed feed(m_databases->postgreSql() ? m_databases->serverString(u"nosuchdb"_s)
                                                  : m_databases->connectString(u"NOSUCHDB"_s));
        QSignalSpy failed(&feed, &ChangeFeed::failed);
        QVERIFY(failed.wait(Patience));
        QVERIFY2(failed.first().first().toString().contains(u"NOSUCHDB"_s, Qt::CaseInsensitive),
            qPrintable(failed.first().first().toString()));
    }
};

QTEST_GUILESS_MAIN(tst_ChangeFeed)
#include "tst_ChangeFeed.moc"
