/*
 * Tests a configuration reader that looks up per-program rows in a ConnectLib table and returns
 * connection strings, help folders and log folders. Each test gets a fresh temporary embedded site
 * from init, seeded with five ConnectLib rows in its CFG database, and cleanup destroys it, so no
 * state carries from one test to the next. makeConfig points a deferred-loading config at that
 * site's ini file and sets a credential overlay, which lookups merge into the connection strings
 * they return. Other tests check the SQL text for each dialect, that empty inputs never reach the
 * database, that database errors escape as EDatabaseError without touching the output list, and
 * that program names are listed.
 */
#include "TemporaryEmbeddedSite.h"

#include "config/QxConfigInfo.h"
#include "platform/sql/EDatabaseError.h"

#include <QTest>

#include <memory>

class tst_QxConfigInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void statementsPerDialect();
    void looksUpRows_data();
    void looksUpRows();
    void noLookupWithoutSiteStringOrProgram_data();
    void noLookupWithoutSiteStringOrProgram();
    void failuresPropagate_data();
    void failuresPropagate();
    void listsPrograms();

private:
    // Builds a new config for each call and reads m_site, so it needs init to have run first.
    std::unique_ptr<TQxConfigInfo> makeConfig() const;

    // Owned by the test and replaced in every init, so each test row sees only the rows seeded
    // there.
    std::unique_ptr<TemporaryEmbeddedSite> m_site;
};

// The expected results carry only User ID and Password after the merge, so the empty-valued
// Integrated Security key never shows up in a returned string.
static const QString Overlay = QStringLiteral("Integrated Security=;User ID=officer;Password=pw");

std::unique_ptr<TQxConfigInfo> tst_QxConfigInfo::makeConfig() const
{
    // With deferred loading and an explicit ini path, the config reads the temporary site's ini
    // instead of a default one.
    auto config = std::make_unique<TQxConfigInfo>(nullptr, TOrvikIni::LoadMode::Deferred);
    config->setOverrideIniFileName(true);
    config->setOrvikIni(m_site->iniPath());
    config->setConnectionStringOverlay(Overlay);
    return config;
}

void tst_QxConfigInfo::init()
{
    m_site = std::make_unique<TemporaryEmbeddedSite>();
    // Positional parameters let NULLs and the quote in O'Brien go in unescaped.
    const QString insert = QStringLiteral("INSERT INTO ConnectLib (ProgramID, ConnString, "
                                          "UseInitial, HelpFile, LogFile) VALUES (?, ?, ?, ?, ?)");
    const QString cfg = QStringLiteral("CFG");
    // JAIL has its own connection string, which points at the site's JAIL database, and UseInitial
    // 0.
    m_site->exec(cfg, insert,
        { QStringLiteral("JAIL"), m_site->connectString(QStringLiteral("JAIL")), 0,
            QStringLiteral("/help/jail"), QStringLiteral("/log/jail") });
    // UseInitial is 1, so this row's own string is ignored and lookups return the site's CFG
    // string along with the site's Help and Log folders.
    m_site->exec(cfg, insert,
        { QStringLiteral("INITIAL"), QStringLiteral("Provider=Embedded;Ignored=1"), 1,
            QStringLiteral("/help/own"), QStringLiteral("/log/own") });
    // Every column but the key is NULL, so lookups must turn NULL into an empty string.
    m_site->exec(cfg, insert, { QStringLiteral("NULLS"), QVariant(), 0, QVariant(), QVariant() });
    // UseInitial is NULL here, which the lookups must treat as 0.
    m_site->exec(cfg, insert,
        { QStringLiteral("NOFLAG"), QStringLiteral("Provider=Embedded;A=1"), QVariant(), QVariant(),
            QVariant() });
    m_site->exec(cfg, insert,
        { QStringLiteral("O'Brien"), QStringLiteral("Provider=Embedded;B=2"), 0, QVariant(),
            QVariant() });
}

void tst_QxConfigInfo::cleanup()
{
    m_site.reset();
}

void tst_QxConfigInfo::statementsPerDialect()
{
    // The readuncommitted hint appears only when the flag is true, and the column name is spliced
    // into an otherwise fixed statement, with ProgramID bound as a named parameter.
    QCOMPARE(TQxConfigInfo::LookupStatement(QStringLiteral("ConnString"), true),
        QStringLiteral("SELECT ConnString, UseInitial FROM ConnectLib (readuncommitted) "
                       "WHERE ProgramID = :ProgramID"));
    QCOMPARE(TQxConfigInfo::LookupStatement(QStringLiteral("HelpFile"), false),
        QStringLiteral("SELECT HelpFile, UseInitial FROM ConnectLib WHERE ProgramID = :ProgramID"));
    QCOMPARE(TQxConfigInfo::ProgramListStatement(true),
        QStringLiteral("SELECT ProgramID FROM ConnectLib (readuncommitted) ORDER BY ProgramID"));
    QCOMPARE(TQxConfigInfo::QxVersion(), QStringLiteral("2.1"));
}

void tst_QxConfigInfo::looksUpRows_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected"); // %site, %jail, %root stand for the site's values

    QTest::newRow("own string, overlay merged") << QStringLiteral(
        "JAIL") << QStringLiteral("conn") << QStringLiteral("%jail;User ID=officer;Password=pw");
    QTest::newRow("program name in any case") << QStringLiteral(
        "jail") << QStringLiteral("conn") << QStringLiteral("%jail;User ID=officer;Password=pw");
    // UseInitial swaps in the site's own string, and the overlay is still appended to it.
    QTest::newRow("UseInitial gives the site string") << QStringLiteral(
        "INITIAL") << QStringLiteral("conn") << QStringLiteral("%site;User ID=officer;Password=pw");
    // A NULL string yields an empty result with no overlay, so the overlay is added only to a
    // non-empty string.
    QTest::newRow("NULL string is empty, no overlay")
        << QStringLiteral("NULLS") << QStringLiteral("conn") << QString();
    QTest::newRow("NULL UseInitial counts as false")
        << QStringLiteral("NOFLAG") << QStringLiteral("conn")
        << QStringLiteral("Provider=Embedded;A=1;User ID=officer;Password=pw");
    QTest::newRow("quote in the program name")
        << QStringLiteral("O'Brien") << QStringLiteral("conn")
        << QStringLiteral("Provider=Embedded;B=2;User ID=officer;Password=pw");
    // A missing row gives an empty string, not an error.
    QTest::newRow("no row") << QStringLiteral("NOBODY") << QStringLiteral("conn") << QString();
    QTest::newRow("help folder") << QStringLiteral("JAIL") << QStringLiteral("help")
                                 << QStringLiteral("/help/jail");
    QTest::newRow("help folder from the site")
        << QStringLiteral("INITIAL") << QStringLiteral("help") << QStringLiteral("%root/Help");
    QTest::newRow("log folder") << QStringLiteral("JAIL") << QStringLiteral("log")
                                << QStringLiteral("/log/jail");
    QTest::newRow("log folder from the site")
        << QStringLiteral("INITIAL") << QStringLiteral("log") << QStringLiteral("%root/Log");
    QTest::newRow("NULL log folder")
        << QStringLiteral("NULLS") << QStringLiteral("log") << QString();
}

void tst_QxConfigInfo::looksUpRows()
{
    QFETCH(QString, program);
    QFETCH(QString, what);
    QFETCH(QString, expected);
    // The site's paths differ on every run, so the placeholders are replaced at run time; none of
    // the three is a prefix of another, so the order of replacement does not matter.
    expected.replace(QStringLiteral("%site"), m_site->connectString(QStringLiteral("CFG")));
    expected.replace(QStringLiteral("%jail"), m_site->connectString(QStringLiteral("JAIL")));
    expected.replace(QStringLiteral("%root"), m_site->root());
    const auto config = makeConfig();
    const QString got = what == QStringLiteral("conn") ? config->GetConnectString(program)
        : what == QStringLiteral("help")               ? config->GetHelpPath(program)
                                                       : config->GetLogPath(program);
    QCOMPARE(got, expected);
}

void tst_QxConfigInfo::noLookupWithoutSiteStringOrProgram_data()
{
    QTest::addColumn<bool>("emptySiteString");
    QTest::addColumn<QString>("program");
    QTest::newRow("empty program name") << false << QString();
    QTest::newRow("empty site string") << true << QStringLiteral("JAIL");
}

void tst_QxConfigInfo::noLookupWithoutSiteStringOrProgram()
{
    QFETCH(bool, emptySiteString);
    QFETCH(QString, program);
    const auto config = makeConfig();
    // Override mode makes the next call's connection string count instead of the one from the
    // site's ini.
    config->setOverrideSettings(true);
    // A lookup would fail loudly against this database.
    config->setConnectionString(emptySiteString
            ? QString()
            : QStringLiteral("Provider=Embedded;Data Source=/nonexistent;Initial Catalog=X"));
    // With the overlay cleared, a non-empty result could only come from a lookup.
    config->setConnectionStringOverlay(QString());
    QCOMPARE(config->GetConnectString(program), QString());
    QCOMPARE(config->GetHelpPath(program), QString());
    QCOMPARE(config->GetLogPath(program), QString());
}

void tst_QxConfigInfo::failuresPropagate_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("message");
    // NOPE has no database on the site, while JAIL exists but has no ConnectLib table, so the
    // first row fails on open and the second fails on the query.
    QTest::newRow("database missing")
        << QStringLiteral("NOPE") << QStringLiteral("Cannot open database \"NOPE\"");
    QTest::newRow("no ConnectLib table")
        << QStringLiteral("JAIL") << QStringLiteral("no such table: ConnectLib");
}

void tst_QxConfigInfo::failuresPropagate()
{
    QFETCH(QString, database);
    QFETCH(QString, message);
    const auto config = makeConfig();
    config->setOverrideSettings(true);
    config->setConnectionString(m_site->connectString(database));
    // Pre-filled so the test can show that a failing GetProgramList leaves the list untouched.
    QStringList programs { QStringLiteral("kept") };
    // Both calls must throw; reaching QFAIL means one of them returned normally.
    for (int call = 0; call < 2; ++call) {
        try {
            if (call == 0)
                config->GetConnectString(QStringLiteral("JAIL"));
            else
                config->GetProgramList(programs);
            QFAIL("no error");
        } catch (const EDatabaseError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }
    QCOMPARE(programs, QStringList { QStringLiteral("kept") });
}

void tst_QxConfigInfo::listsPrograms()
{
    const auto config = makeConfig();
    // The stale entry must vanish, so the list is replaced rather than appended to, and ORDER BY
    // ProgramID fixes the order.
    QStringList programs { QStringLiteral("old entry") };
    config->GetProgramList(programs);
    QCOMPARE(programs,
        (QStringList { QStringLiteral("INITIAL"), QStringLiteral("JAIL"), QStringLiteral("NOFLAG"),
            QStringLiteral("NULLS"), QStringLiteral("O'Brien") }));
}

QTEST_GUILESS_MAIN(tst_QxConfigInfo)
#include "tst_QxConfigInfo.moc"
