/*
 * Checks postgreSqlServers, which reads a Data Source into a list of servers, and the two helpers
 * that join that list into comma-separated host and port strings. The readable forms are host,
 * host:port, host,port, socket folders, several servers and stray blanks. Bad items must raise
 * EDatabaseError quoting the whole Data Source.
 */
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/PostgreSqlServers.h"

#include <QTest>

// How a site's Data Source becomes the servers libpq tries in turn.
class tst_PostgreSqlServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsServerLists_data();
    void readsServerLists();
    void refusesBadItems_data();
    void refusesBadItems();
};

void tst_PostgreSqlServers::readsServerLists_data()
{
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("hosts");
    QTest::addColumn<QString>("ports");

    // A host with no port gives an empty port list.
    QTest::newRow("one host") << QStringLiteral("db1") << QStringLiteral("db1") << QString();
    QTest::newRow("host and port")
        << QStringLiteral("db1:5433") << QStringLiteral("db1") << QStringLiteral("5433");
    // With one host, a comma followed by a number is read as that host's port, while "db1,db2"
    // below gives two hosts.
    QTest::newRow("SQL Server's host,port")
        << QStringLiteral("db1,5433") << QStringLiteral("db1") << QStringLiteral("5433");
    // The space inside the folder name is kept; only blanks around items are trimmed.
    QTest::newRow("socket folder and port")
        << QStringLiteral("/run/pg dir:5432") << QStringLiteral("/run/pg dir")
        << QStringLiteral("5432");
    QTest::newRow("primary and standby")
        << QStringLiteral("10.0.0.1:5432,10.0.0.2:5433") << QStringLiteral("10.0.0.1,10.0.0.2")
        << QStringLiteral("5432,5433");
    QTest::newRow("blanks around items")
        << QStringLiteral(" db1 : 5432 , db2:5432 ") << QStringLiteral("db1,db2")
        << QStringLiteral("5432,5432");
    // The port list keeps one entry per host, empty where none was given, so "db1,db2" pairs with
    // "5433," by position.
    QTest::newRow("standby on the default port")
        << QStringLiteral("db1:5433,db2") << QStringLiteral("db1,db2") << QStringLiteral("5433,");
    QTest::newRow("two hosts, no ports")
        << QStringLiteral("db1,db2") << QStringLiteral("db1,db2") << QStringLiteral(",");
    QTest::newRow("three servers")
        << QStringLiteral("a:1,b:2,c:3") << QStringLiteral("a,b,c") << QStringLiteral("1,2,3");
}

void tst_PostgreSqlServers::readsServerLists()
{
    QFETCH(QString, dataSource);
    QFETCH(QString, hosts);
    QFETCH(QString, ports);
    const QList<PostgreSqlServer> servers = postgreSqlServers(dataSource);
    QCOMPARE(postgreSqlHostList(servers), hosts);
    QCOMPARE(postgreSqlPortList(servers), ports);
}

void tst_PostgreSqlServers::refusesBadItems_data()
{
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("reason");

    QTest::newRow("port not a number")
        << QStringLiteral("db1:abc") << QStringLiteral("is not a number from 1 to 65535");
    // One bad item fails the whole Data Source even though the other item is valid.
    QTest::newRow("port out of range") << QStringLiteral("db1:5432,db2:70000")
                                       << QStringLiteral("is not a number from 1 to 65535");
    // An empty item between commas is not skipped; it counts as a server without a host.
    QTest::newRow("empty item") << QStringLiteral("db1:5432,,db2:5432")
                                << QStringLiteral("names a server without a host");
    QTest::newRow("port without host")
        << QStringLiteral("db1:5432,:5432") << QStringLiteral("names a server without a host");
}

// The whole Data Source is named, so the site's setting can be found.
void tst_PostgreSqlServers::refusesBadItems()
{
    QFETCH(QString, dataSource);
    QFETCH(QString, reason);
    try {
        // The returned list is discarded; only whether the call throws matters.
        postgreSqlServers(dataSource);
        QFAIL("accepted");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        // The Data Source must appear in double quotes exactly as given, blanks and all.
        QVERIFY2(e.message().contains(u'"' + dataSource + u'"'), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(tst_PostgreSqlServers)
#include "tst_PostgreSqlServers.moc"
