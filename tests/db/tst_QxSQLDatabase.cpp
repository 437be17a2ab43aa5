/*
 * Tests TQxSQLDatabase against a fresh temporary embedded site per test, with a config object that
 * reads that site's INI and a ConnectLib row for JAIL that init seeds. The tests trace how the
 * connection string is found: from the row's ConnString, or from the site with an overlay when
 * UseInitial is set. They check when it is loaded: on linking a config, on setting a program name,
 * and again at each Open. They also cover what is left after the config is gone, the help and log
 * paths from the same row, the lock timeout option, and reading and writing provider text.
 */
#include "TemporaryEmbeddedSite.h"

#include "config/QxConfigInfo.h"
#include "db/QxMSAccess.h"
#include "db/QxSQLDatabase.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlQuery.h"

#include <QSqlQuery>
#include <QTest>

#include <limits>
#include <memory>

class tst_QxSQLDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void opensDatabaseOfItsConnectLibRow();
    void useInitialRowGivesSiteStringWithOverlay();
    void nullConnStringFailsClearly();
    void rowChangeCountsAtNextOpen();
    void programNameWrites();
    void linkWrites();
    void destroyedConfigLeavesLastString();
    void unlinkedConnectionUsesItsOwnString();
    void helpAndLogFolders();
    void lockTimeoutFromOptions();
    void providerText_data();
    void providerText();

private:
    void setRow(const QString &program, const QVariant &connString, const QVariant &useInitial);

    std::unique_ptr<TemporaryEmbeddedSite> m_site;
    std::unique_ptr<TQxConfigInfo> m_config;
};

void tst_QxSQLDatabase::init()
{
    m_site = std::make_unique<TemporaryEmbeddedSite>();
    // The config is built unloaded and then given the site's INI path, so its lookups go to this
    // test's site rather than to any other INI.
    m_config = std::make_unique<TQxConfigInfo>(nullptr, TOrvikIni::LoadMode::Deferred);
    m_config->setOverrideIniFileName(true);
    m_config->setOrvikIni(m_site->iniPath());
    setRow(QStringLiteral("JAIL"), m_site->connectString(QStringLiteral("JAIL")), 0);
}

void tst_QxSQLDatabase::cleanup()
{
    // The config goes before the site whose INI and databases it was set up against.
    m_config.reset();
    m_site.reset();
}

// Deleting first keeps exactly one row per program, so a test can call this again to replace
// init's row. Help and log come from the program name, so "JAIL" gives "/help/JAIL" and
// "/log/JAIL", as helpAndLogFolders expects.
void tst_QxSQLDatabase::setRow(
    const QString &program, const QVariant &connString, const QVariant &useInitial)
{
    const QString cfg = QStringLiteral("CFG");
    m_site->exec(cfg, QStringLiteral("DELETE FROM ConnectLib WHERE ProgramID = ?"), { program });
    m_site->exec(cfg,
        QStringLiteral(
            "INSERT INTO ConnectLib (ProgramID, ConnString, UseInitial, HelpFile, LogFile) "
            "VALUES (?, ?, ?, ?, ?)"),
        { program, connString, useInitial, QStringLiteral("/help/") + program,
            QStringLiteral("/log/") + program });
}

void tst_QxSQLDatabase::opensDatabaseOfItsConnectLibRow()
{
    // Linking the config and then naming the program is enough to fill ConnectString before any
    // Open. After Open, Database names the catalog that the JAIL string points at.
    TQxSQLDatabase db;
    db.SetQxConfigInfo(m_config.get());
    db.SetProgramName(QStringLiteral("JAIL"));
    QCOMPARE(db.ConnectString(), m_site->connectString(QStringLiteral("JAIL")));
    db.Open();
    QCOMPARE(db.Database(), QStringLiteral("JAIL"));
    std::unique_ptr<SqlQuery> q(db.CreateDataSet());
    // Data sets from this connection come back as TQxMSQuery, and the fresh site's Movelog table
    // is empty.
    QVERIFY(dynamic_cast<TQxMSQuery *>(q.get()));
    q->SetSQL(QStringLiteral("SELECT COUNT(*) FROM Movelog"));
    q->Open();
    QCOMPARE(q->Fields(0).AsInteger(), 0);
    QCOMPARE(TQxSQLDatabase::QxVersion(), QStringLiteral("2.1"));
}

// With UseInitial set, the row's own ConnString is ignored, which is why its catalog IGNORED never
// appears. The string is the site's CFG string followed by ";" and the overlay, for example "<CFG
// string>;Application Name=Movelog". Here the program is named before the config is linked, the
// reverse of the other tests.
void tst_QxSQLDatabase::useInitialRowGivesSiteStringWithOverlay()
{
    setRow(QStringLiteral("JAIL"), QStringLiteral("Provider=Embedded;Initial Catalog=IGNORED"), 1);
    m_config->setConnectionStringOverlay(QStringLiteral("Application Name=Movelog"));
    TQxSQLDatabase db;
    db.SetProgramName(QStringLiteral("JAIL"));
    db.SetQxConfigInfo(m_config.get());
    db.Open();
    QCOMPARE(db.ConnectString(),
        m_site->connectString(QStringLiteral("CFG")) + QStringLiteral(";Application Name=Movelog"));
    QCOMPARE(db.Database(), QStringLiteral("CFG"));
}

// A NULL ConnString loads as an empty string. Open then throws EDatabaseError naming the program,
// and the connection stays closed.
void tst_QxSQLDatabase::nullConnStringFailsClearly()
{
    setRow(QStringLiteral("JAIL"), QVariant(), 0);
    TQxSQLDatabase db;
    db.SetQxConfigInfo(m_config.get());
    db.SetProgramName(QStringLiteral("JAIL"));
    QCOMPARE(db.ConnectString(), QString());
    try {
        db.Open();
        QFAIL("opened");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.message(),
            QStringLiteral("Cannot connect: the connection string for program \"JAIL\" is empty"));
    }
    QVERIFY(!db.Connected());
}

// The row and the overlay are read again at every Open. The same object moves from JAIL to CFG
// after the row changes, and it picks up an overlay that was set while it was closed.
void tst_QxSQLDatabase::rowChangeCountsAtNextOpen()
{
    TQxSQLDatabase db;
    db.SetQxConfigInfo(m_config.get());
    db.SetProgramName(QStringLiteral("JAIL"));
    db.Open();
    QCOMPARE(db.Database(), QStringLiteral("JAIL"));
    db.Close();
    setRow(QStringLiteral("JAIL"), m_site->connectString(QStringLiteral("CFG")), 0);
    db.Open();
    QCOMPARE(db.Database(), QStringLiteral("CFG"));
    db.Close();
    m_config->setConnectionStringOverlay(QStringLiteral("Application Name=Movelog"));
    db.Open();
    QVERIFY2(db.ConnectString().endsWith(QStringLiteral(";Application Name=Movelog")),
        qPrintable(db.ConnectString()));
}

// A hand-set string survives an empty-to-empty program name. With a config linked, naming JAIL
// loads its row, and clearing the name afterwards clears the string.
void tst_QxSQLDatabase::programNameWrites()
{
    TQxSQLDatabase db;
    db.SetConnectString(QStringLiteral("Provider=Embedded;Data Source=x;Initial Catalog=OWN"));
    db.SetProgramName(QString()); // empty to empty: nothing happens
    QCOMPARE(
        db.ConnectString(), QStringLiteral("Provider=Embedded;Data Source=x;Initial Catalog=OWN"));
    db.SetQxConfigInfo(m_config.get());
    db.SetProgramName(QStringLiteral("JAIL"));
    QCOMPARE(db.ConnectString(), m_site->connectString(QStringLiteral("JAIL")));
    db.SetProgramName(QString());
    QCOMPARE(db.ConnectString(), QString());
}

// Naming a program with no config loads nothing. Linking the config then loads the row, and
// unlinking it with nullptr clears the string again.
void tst_QxSQLDatabase::linkWrites()
{
    TQxSQLDatabase db;
    db.SetProgramName(QStringLiteral("JAIL")); // no link yet: nothing to load
    QCOMPARE(db.ConnectString(), QString());
    db.SetQxConfigInfo(m_config.get());
    QCOMPARE(db.ConnectString(), m_site->connectString(QStringLiteral("JAIL")));
    db.SetQxConfigInfo(nullptr);
    QCOMPARE(db.ConnectString(), QString());
}

// Destroying the config leaves QxConfigInfo null, so the link does not dangle. The string already
// loaded is kept and still opens JAIL, but the help path, which needs the config, is empty.
void tst_QxSQLDatabase::destroyedConfigLeavesLastString()
{
    TQxSQLDatabase db;
    db.SetQxConfigInfo(m_config.get());
    db.SetProgramName(QStringLiteral("JAIL"));
    m_config.reset();
    QVERIFY(!db.QxConfigInfo());
    QCOMPARE(db.ConnectString(), m_site->connectString(QStringLiteral("JAIL")));
    QCOMPARE(db.HelpFilePath(), QString());
    db.Open();
    QCOMPARE(db.Database(), QStringLiteral("JAIL"));
}

// With no config and no program name, Open uses the string given by SetConnectString as it stands.
void tst_QxSQLDatabase::unlinkedConnectionUsesItsOwnString()
{
    TQxSQLDatabase db;
    db.SetConnectString(m_site->connectString(QStringLiteral("CFG")));
    db.Open();
    QCOMPARE(db.Database(), QStringLiteral("CFG"));
}

// The paths come from the ConnectLib row, so they stay empty until a config is linked, even with
// the program already named.
void tst_QxSQLDatabase::helpAndLogFolders()
{
    TQxSQLDatabase db;
    db.SetProgramName(QStringLiteral("JAIL"));
    QCOMPARE(db.HelpFilePath(), QString());
    db.SetQxConfigInfo(m_config.get());
    QCOMPARE(db.HelpFilePath(), QStringLiteral("/help/JAIL"));
    QCOMPARE(db.LogFilePath(), QStringLiteral("/log/JAIL"));
}

void tst_QxSQLDatabase::lockTimeoutFromOptions()
{
    TQxSQLDatabase db;
    // The defaults are -1 for the lock timeout and false for keeping design connected.
    QCOMPARE(db.Options().DefaultLockTimeout, -1);
    QCOMPARE(db.Options().KeepDesignConnected, false);
    TQxSQLDatabaseOptions options;
    options.DefaultLockTimeout = 3000;
    db.SetOptions(options);
    db.SetQxConfigInfo(m_config.get());
    db.SetProgramName(QStringLiteral("JAIL"));
    // The statement runs with no explicit Open. busy_timeout reports 3000, so the option reached
    // the live connection.
    SqlRows q = db.runStatement(QStringLiteral("PRAGMA busy_timeout"), {});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 3000);
    QCOMPARE(db.Options().DefaultLockTimeout, 3000);
}

// Each row gives the stored text, the provider it must parse to as an int, and the text written
// back. A provider of -1 marks text that must be rejected. Names are matched without regard to
// case and written back in upper case; enumeration names such as "prSQL" are kept as they are.
void tst_QxSQLDatabase::providerText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("written");

    QTest::newRow("OLE DB provider")
        << QStringLiteral("SQLOLEDB.1") << int(TQxProvider::prSQL) << QStringLiteral("SQLOLEDB.1");
    QTest::newRow("native client 10, lower case")
        << QStringLiteral("sqlncli10.1") << int(TQxProvider::prNativeClient)
        << QStringLiteral("SQLNCLI10.1");
    QTest::newRow("native client")
        << QStringLiteral("SQLNCLI.1") << int(TQxProvider::prNativeClient)
        << QStringLiteral("SQLNCLI.1");
    QTest::newRow("compact 3.5") << QStringLiteral("Microsoft.SQLSERVER.MOBILE.OLEDB.3.5")
                                 << int(TQxProvider::prCompact)
                                 << QStringLiteral("MICROSOFT.SQLSERVER.MOBILE.OLEDB.3.5");
    QTest::newRow("enumeration name")
        << QStringLiteral("prSQL") << int(TQxProvider::prSQL) << QStringLiteral("prSQL");
    QTest::newRow("auto") << QStringLiteral("prAuto") << int(TQxProvider::prAuto)
                          << QStringLiteral("prAuto");
    QTest::newRow("unknown") << QStringLiteral("SQLOLEDB.2") << -1 << QString();
}

void tst_QxSQLDatabase::providerText()
{
    QFETCH(QString, stored);
    QFETCH(int, provider);
    QFETCH(QString, written);
    TQxSQLDatabaseOptions options;
    if (provider < 0) {
        // Unknown text throws from SetProviderText, and ProviderFromText gives no value for it.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, options.SetProviderText(stored));
        QVERIFY(!ProviderFromText(stored));
        return;
    }
    options.SetProviderText(stored);
    QCOMPARE(int(options.Provider()), provider);
    QCOMPARE(options.ProviderText(), written);
    // A value read as an identifier is written as the identifier of the
    // current setting; one read as a name stays a name.
    options.SetProvider(TQxProvider::prSQL);
    // The "compact 3.5" row does not start with "pr", so after switching to prSQL it writes
    // "SQLOLEDB.1". The "auto" row starts with "pr", so it writes "prSQL".
    QCOMPARE(options.ProviderText(),
        stored.startsWith(QStringLiteral("pr")) ? QStringLiteral("prSQL")
                                                : QStringLiteral("SQLOLEDB.1"));
}

QTEST_GUILESS_MAIN(tst_QxSQLDatabase)
#include "tst_QxSQLDatabase.moc"
