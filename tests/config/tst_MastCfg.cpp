/*
 * Tests TdtmMastCfg against a fresh MastCfgSite built in init for every test. Each site is seeded
 * with three agencies: HCSO, which is primary and has a server key, CPD, whose name, population
 * and server key are NULL, and O'B, whose abbreviation holds a quote. makeModule builds the module
 * from the site's services, the fake user, the recording prompts and m_connections. That hash lets
 * tests make the CFG connection fail, count its statements or check which connections stayed
 * unconnected. The cases cover agency lookups, number series, shared INI settings, creation-time
 * reads, the override login, the logo cache and dataset rules. Some cases read the site back
 * through a separate SqlConnection.
 */
#include "ManualClock.h"
#include "MastCfgSite.h"
#include "RecordingPrompts.h"
#include "TestDatabases.h"

#include "platform/sql/SqlDateTime.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// Name of the configuration database, as MastCfgSite::exec and connectString accept it.
const QString Cfg = QStringLiteral("CFG");
// UNIQUEKEY of the HCSO row. The logo case links its CFGLOGO row through this key, and the
// UNIQUEKEY keyword row expects it.
const QString HcsoKey = QStringLiteral("HCSOAGENCYKEY000000001");

// Builds a solid-colour JPEG of the given size in memory, so the logo tests can check the decoded
// width and height.
QByteArray jpegOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

} // namespace

class tst_MastCfg : public QObject {
    Q_OBJECT

private:
    // The site is rebuilt in init and dropped in cleanup, so each test starts from the same three
    // agencies.
    std::unique_ptr<MastCfgSite> m_site;
    FakeCurrentUser m_user;
    RecordingPrompts m_prompts;
    // Filled through the pointer handed to services, keyed by connection names such as dbCFG and
    // dbCAD.
    QHash<QString, RecordingDatabase *> m_connections;

    // Every agency gets state Westland/WL. primary is stored as 0 or 1 in the quoted PRIMARY
    // column, and a QVariant() argument stores NULL.
    void addAgency(const QString &abbrev, const QVariant &org, bool primary,
        const QVariant &population, const QVariant &serverKey, const QString &key = NewUniqueKey())
    {
        m_site->exec(Cfg,
            QStringLiteral("INSERT INTO CFGAGNCY (ORG, ORG_ABBREV, ORG_STATE, ORG_STATEA, "
                           "Pop_Served, \"PRIMARY\", ServerKey, UNIQUEKEY) "
                           "VALUES (?, ?, 'Westland', 'WL', ?, ?, ?, ?)"),
            { org, abbrev, population, int(primary), serverKey, key });
    }

    void addSetting(const QString &group, const QString &id, const QVariant &value)
    {
        m_site->exec(Cfg,
            QStringLiteral("INSERT INTO SHAREDINI (VariableGroup, VariableId, VariableValue, "
                           "UniqueKey) VALUES (?, ?, ?, ?)"),
            { group, id, value, NewUniqueKey() });
    }

    // Adds a CfgNextNumber row. GetNextNumber appears to combine the prefix with the next number
    // padded to width digits, as the nextNumber rows show.
    void addSeries(
        const QString &type, const QString &agency, const QString &prefix, int next, int width)
    {
        m_site->exec(Cfg,
            QStringLiteral("INSERT INTO CfgNextNumber (TYPE, AGENCY, PREFIX, NEXTNUMBER, WIDTH, "
                           "UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?)"),
            { type, agency, prefix, next, width, NewUniqueKey() });
    }

    // The hash is cleared first, so after construction it holds only this module's connections.
    std::unique_ptr<TdtmMastCfg> makeModule()
    {
        m_connections.clear();
        return std::make_unique<TdtmMastCfg>(
            nullptr, m_site->services(m_user, m_prompts, &m_connections));
    }

    // Counts the statements recorded on the CFG connection. The logo test uses it to tell whether
    // a call reached the server.
    int cfgStatements() const
    {
        return int(m_connections.value(QStringLiteral("dbCFG"))->statements.size());
    }

private Q_SLOTS:
    // The application name Movelog shows up in the Orvik.App/Movelog folder of the mobile case and
    // in the next-number error text.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Movelog")); }

    void init()
    {
        m_site = std::make_unique<MastCfgSite>();
        m_user = FakeCurrentUser();
        m_prompts = RecordingPrompts();
        addAgency(QStringLiteral("HCSO"), QStringLiteral("Harrow County Sheriff's Office"), true,
            84000, QStringLiteral("HCSOSERVERKEY000000001"), HcsoKey);
        addAgency(QStringLiteral("CPD"), QVariant(), false, QVariant(), QVariant());
        addAgency(QStringLiteral("O'B"), QStringLiteral("O'Brien Township Police"), false, 1200,
            QStringLiteral("OBRIENSERVERKEY0000001"));
    }

    // A test may point the global dtmMastCfg at its module, so it is cleared before the site goes
    // away.
    void cleanup()
    {
        dtmMastCfg = nullptr;
        m_site.reset();
    }

    void agencyInfo_data()
    {
        QTest::addColumn<QString>("userAgency"); // "-": nobody signed in
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("expected");
        QTest::newRow("NAME") << "-"
                              << "NAME"
                              << "Harrow County Sheriff's Office";
        QTest::newRow("name in lower case") << "-"
                                            << "name"
                                            << "Harrow County Sheriff's Office";
        QTest::newRow("Name mixed case") << "-"
                                         << "Name"
                                         << "Harrow County Sheriff's Office";
        // An unknown keyword, or an agency that cannot be found, answers "XXXX" rather than an
        // empty string.
        QTest::newRow("unknown keyword") << "-"
                                         << "COUNTY"
                                         << "XXXX";
        QTest::newRow("ORGSTATE") << "-"
                                  << "ORGSTATE"
                                  << "Westland";
        QTest::newRow("STATE") << "-"
                               << "STATE"
                               << "WL";
        QTest::newRow("ORG_STATEA") << "-"
                                    << "org_statea"
                                    << "WL";
        // ZIP is a known keyword whose column is NULL, which gives an empty string. Contrast the
        // NULL population below, which gives "0".
        QTest::newRow("NULL column") << "-"
                                     << "ZIP"
                                     << "";
        QTest::newRow("UNIQUEKEY") << "-"
                                   << "UNIQUEKEY" << HcsoKey;
        QTest::newRow("POPULATION") << "-"
                                    << "POPULATION"
                                    << "84000";
        QTest::newRow("user's agency") << "CPD"
                                       << "ABBREV"
                                       << "CPD";
        QTest::newRow("user's agency in other case") << "cpd"
                                                     << "ABBREV"
                                                     << "CPD";
        QTest::newRow("NULL ORG") << "CPD"
                                  << "NAME"
                                  << "";
        QTest::newRow("NULL population") << "CPD"
                                         << "POPULATION"
                                         << "0";
        // A signed-in user without a primary agency falls back to the primary agency, HCSO.
        QTest::newRow("user without agency") << ""
                                             << "ABBREV"
                                             << "HCSO";
        QTest::newRow("user's agency unknown") << "ZZZ"
                                               << "NAME"
                                               << "XXXX";
        QTest::newRow("quote in abbreviation") << "O'B"
                                               << "NAME"
                                               << "O'Brien Township Police";
        // The abbreviation "'OR'" matches no row, so the answer is the marker and not some other
        // agency.
        QTest::newRow("quote selects nothing else") << "'OR'"
                                                    << "NAME"
                                                    << "XXXX";
    }

    void agencyInfo()
    {
        QFETCH(QString, userAgency);
        QFETCH(QString, keyword);
        QFETCH(QString, expected);
        // "-" leaves the user signed out; otherwise OFFICER gets the row's agency as primary, and
        // the lookup asks for it.
        if (userAgency != QLatin1String("-")) {
            m_user.name = QStringLiteral("OFFICER");
            m_user.primaryAgencies.insert(m_user.name, userAgency);
        }
        auto module = makeModule();
        QCOMPARE(module->AgencyInfo(keyword), expected);
        // Asked again, the table is refreshed and still answers the same.
        QCOMPARE(module->AgencyInfo(keyword), expected);
        // After AgencyInfo, the agency table must be left unfiltered for other users of the
        // dataset.
        QVERIFY(!module->DataSet(QStringLiteral("tblCFGAGNCY"))->Filtered());
        // Two AgencyInfo calls mean two questions about the user's agency; none are asked when
        // nobody is signed in.
        QCOMPARE(m_user.agencyQuestions, userAgency == QLatin1String("-") ? 0 : 2);
    }

    // ABC sorts before HCSO, so when two rows are both primary, the name comes from ABC's row,
    // Alpha.
    void twoPrimaryAgenciesGiveTheSmallerAbbreviation()
    {
        addAgency(QStringLiteral("ABC"), QStringLiteral("Alpha"), true, 1, QVariant());
        auto module = makeModule();
        QCOMPARE(module->GetAgencyName(), QStringLiteral("Alpha"));
    }

    // GetAgencyInfo goes through the global dtmMastCfg. Without an instance it answers "XXXX", and
    // destroying the module sets the global back to nullptr.
    void agencyInfoOnTheGlobalInstance()
    {
        QCOMPARE(GetAgencyInfo(QStringLiteral("ABBREV")), QStringLiteral("XXXX"));
        auto module = makeModule();
        dtmMastCfg = module.get();
        QCOMPARE(GetAgencyInfo(QStringLiteral("ABBREV")), QStringLiteral("HCSO"));
        module.reset();
        QVERIFY(dtmMastCfg == nullptr);
    }

    // Failing the CFG connection after creation makes AgencyInfo answer "XXXX", and no prompt is
    // shown.
    void agencyInfoFailureGivesMarker()
    {
        auto module = makeModule();
        m_connections.value(QStringLiteral("dbCFG"))->failing = true;
        QCOMPARE(module->AgencyInfo(QStringLiteral("NAME")), QStringLiteral("XXXX"));
        QVERIFY(m_prompts.shown().isEmpty());
    }

    // A mobile unit reads its agency from its own Fieldnet.ini, never from
    // the user's record.
    void mobileUnitAgency_data()
    {
        QTest::addColumn<QString>("unitAgency");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unit's agency") << "CPD"
                                       << "CPD";
        QTest::newRow("empty key") << ""
                                   << "HCSO";
        QTest::newRow("unknown agency") << "NONE"
                                        << "XXXX";
    }

    // The Fieldnet.ini placed in the Orvik.App/Movelog folder makes the module a mobile unit. Its
    // USER_DATA Agency decides the agency: an empty value falls back to HCSO and an unknown one
    // gives "XXXX".
    void mobileUnitAgency()
    {
        QFETCH(QString, unitAgency);
        QFETCH(QString, expected);
        // The site's INI is copied so that the unit file still has everything else the module
        // reads, and only USER_DATA is appended.
        QFile::copy(
            m_site->iniPath(), m_site->root() + QStringLiteral("/Orvik.App/Movelog/Fieldnet.ini"));
        QFile ini(m_site->root() + QStringLiteral("/Orvik.App/Movelog/Fieldnet.ini"));
        QVERIFY(ini.open(QIODevice::Append | QIODevice::Text));
        ini.write("[USER_DATA]\nAgency=" + unitAgency.toUtf8() + '\n');
        ini.close();
        // The user's own agency, O'B, is set so the test can show that it is ignored and never
        // asked for.
        m_user.name = QStringLiteral("OFFICER");
        m_user.primaryAgencies.insert(m_user.name, QStringLiteral("O'B"));

        auto module = makeModule();
        QVERIFY(module->QxConfigInfo().IsMobile());
        QCOMPARE(module->AgencyInfo(QStringLiteral("ABBREV")), expected);
        QCOMPARE(m_user.agencyQuestions, 0);
        // Neither the area code nor the area-level names are read there.
        QVERIFY(!m_connections.value(QStringLiteral("dbCAD"))->Connected());
        // The labels keep "ZONE" and "GRID" because on a mobile unit the CFG_CAD names are not
        // loaded.
        QCOMPARE(MastCfgTexts::ZoneLabel, QStringLiteral("ZONE"));
        QCOMPARE(MastCfgTexts::GridLabel, QStringLiteral("GRID"));
    }

    void nextNumber_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("agency");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("message");
        // The CAS series from nextNumber starts at 41 with width 5, so three draws give 26-00041,
        // 26-00042 and 26-00043.
        QTest::newRow("consecutive numbers")
            << "CAS"
            << "HCSO" << QStringLiteral("26-00041,26-00042,26-00043").split(u',') << "";
        QTest::newRow("empty agency: the user's")
            << "CAS"
            << "" << QStringLiteral("26-00041,26-00042").split(u',') << "";
        // The BLK prefix " N" with next 7 and width 0 yields "N7": the blank is dropped and no
        // padding is added.
        QTest::newRow("blanks around the number")
            << "BLK"
            << "HCSO" << QStringLiteral("N7").split(u',') << "";
        // An unknown series yields "ERRORERRORERROR" and one error prompt. The prompt names the
        // type, the agency and the site's server key, SITESERVERKEY000000001, not HCSO's own key.
        QTest::newRow("unknown series")
            << "ZZZ"
            << "HCSO" << QStringLiteral("ERRORERRORERROR").split(u',')
            << "Could not obtain next number for Movelog.  \r\n"
               "Please contact your administrator with the following information:  \r\n"
               "Error returned by qxsp_GetNextNumber.  \r\n"
               "Code: 1\r\n"
               "Description: Unknown series\r\n"
               "Number Type: ZZZ\r\n"
               "Agency: HCSO\r\n"
               "Server Key: SITESERVERKEY000000001";
        // FUL starts at 99999 with width 5. The first draw still succeeds, and the second exceeds
        // the series and fails with code 2.
        QTest::newRow("exhausted series")
            << "FUL"
            << "HCSO" << QStringLiteral("LONGPREFIX99999,ERRORERRORERROR").split(u',')
            << "Could not obtain next number for Movelog.  \r\n"
               "Please contact your administrator with the following information:  \r\n"
               "Error returned by qxsp_GetNextNumber.  \r\n"
               "Code: 2\r\n"
               "Description: Series full\r\n"
               "Number Type: FUL\r\n"
               "Agency: HCSO\r\n"
               "Server Key: SITESERVERKEY000000001";
    }

    // Each row draws as many numbers as it expects, in order, from a module created after all
    // three series exist.
    void nextNumber()
    {
        QFETCH(QString, type);
        QFETCH(QString, agency);
        QFETCH(QStringList, expected);
        QFETCH(QString, message);
        addSeries(QStringLiteral("CAS"), QStringLiteral("HCSO"), QStringLiteral("26-"), 41, 5);
        addSeries(QStringLiteral("BLK"), QStringLiteral("HCSO"), QStringLiteral(" N"), 7, 0);
        addSeries(
            QStringLiteral("FUL"), QStringLiteral("HCSO"), QStringLiteral("LONGPREFIX"), 99999, 5);
        auto module = makeModule();
        for (const QString &number : expected)
            QCOMPARE(module->GetNextNumber(type, agency), number);
        // Failures show exactly one error prompt, even when an earlier draw in the same row
        // succeeded.
        const QList<RecordingPrompts::Prompt> shown = m_prompts.shown();
        if (message.isEmpty()) {
            QVERIFY(shown.isEmpty());
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.first().kind, PromptKind::Error);
            QCOMPARE(shown.first().text, message);
        }
    }

    // A broken CFG connection yields the marker with no prompt, unlike a failure that the stored
    // procedure reports.
    void nextNumberWithoutConnectionGivesMarkerSilently()
    {
        addSeries(QStringLiteral("CAS"), QStringLiteral("HCSO"), QStringLiteral("26-"), 41, 5);
        auto module = makeModule();
        m_connections.value(QStringLiteral("dbCFG"))->failing = true;
        QCOMPARE(module->GetNextNumber(QStringLiteral("CAS"), QStringLiteral("HCSO")),
            QStringLiteral("ERRORERRORERROR"));
        QVERIFY(m_prompts.shown().isEmpty());
    }

    // With no agency rows, an empty agency is sent as "XXXX", and the series with an empty AGENCY
    // answers it.
    void nextNumberWithoutAgencyRowSendsMarkerAgency()
    {
        m_site->exec(Cfg, QStringLiteral("DELETE FROM CFGAGNCY"));
        // The empty-agency series S- starting at 1 with width 3 gives "S-001".
        addSeries(QStringLiteral("CAS"), QStringLiteral(""), QStringLiteral("S-"), 1, 3);
        auto module = makeModule();
        // The site-wide series serves the agency nobody knows.
        QCOMPARE(module->GetNextNumber(QStringLiteral("CAS"), QString()), QStringLiteral("S-001"));
        QCOMPARE(module->GetNextNumber(QStringLiteral("ZZZ"), QString()),
            QStringLiteral("ERRORERRORERROR"));
        QCOMPARE(m_prompts.shown().size(), 1);
        QVERIFY(m_prompts.shown().first().text.contains(QStringLiteral("\r\nAgency: XXXX\r\n")));
    }

    // Two separate processes draw 60 numbers each from the same site at the same time. All 120
    // lines must be distinct and free of the marker. The width-6 series has room for them.
    void twoProcessesDrawNoDuplicate()
    {
        addSeries(QStringLiteral("CAS"), QStringLiteral("HCSO"), QStringLiteral("26-"), 1, 6);
        constexpr int perProcess = 60;
        QProcess first;
        QProcess second;
        const QStringList arguments { m_site->root(), QString::number(perProcess) };
        // MASTCFG_NUMBER_DRAWER is a helper program; it gets the site root and a count and prints
        // one number per line.
        first.start(QStringLiteral(MASTCFG_NUMBER_DRAWER), arguments);
        second.start(QStringLiteral(MASTCFG_NUMBER_DRAWER), arguments);
        QVERIFY(first.waitForFinished(120000));
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        const QStringList drawn
            = QString::fromLatin1(first.readAllStandardOutput() + second.readAllStandardOutput())
                  .split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(drawn.size(), 2 * perProcess);
        QVERIFY(!drawn.contains(QStringLiteral("ERRORERRORERROR")));
        // Duplicates collapse in the set, so a size of 120 means no number was handed out twice.
        QCOMPARE(QSet<QString>(drawn.begin(), drawn.end()).size(), 2 * perProcess);
    }

    void serverKey_data()
    {
        QTest::addColumn<QString>("before"); // a statement run on CFG first
        QTest::addColumn<QString>("abbreviation");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("named agency") << ""
                                      << "O'B"
                                      << "OBRIENSERVERKEY0000001"
                                      << "";
        QTest::newRow("primary agency") << ""
                                        << ""
                                        << "HCSOSERVERKEY000000001"
                                        << "";
        // Clearing every PRIMARY flag makes an empty abbreviation return an empty key without
        // raising anything.
        QTest::newRow("no primary agency") << "UPDATE CFGAGNCY SET \"PRIMARY\" = 0"
                                           << ""
                                           << ""
                                           << "";
        QTest::newRow("unknown agency") << ""
                                        << "NONE"
                                        << ""
                                        << "Agency 'NONE' does not exist in table CfgAgncy.";
        // An agency whose ServerKey is NULL raises the same "does not exist" message as a missing
        // agency.
        QTest::newRow("agency without key") << ""
                                            << "CPD"
                                            << ""
                                            << "Agency 'CPD' does not exist in table CfgAgncy.";
    }

    // A row either returns the expected key with no error text, or raises an Exception whose
    // message is compared. The catch branch runs only when GetServerKey throws.
    void serverKey()
    {
        QFETCH(QString, before);
        QFETCH(QString, abbreviation);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        if (!before.isEmpty())
            m_site->exec(Cfg, before);
        auto module = makeModule();
        try {
            QCOMPARE(module->GetServerKey(abbreviation), expected);
            QVERIFY(error.isEmpty());
        } catch (const Exception &e) {
            QCOMPARE(e.message(), error);
        }
    }

    // An invalid stored value means no row is inserted. A QString-typed null QVariant stores a
    // NULL VariableValue.
    void sharedIniRead_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no row
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("fallback");
        QTest::addColumn<QVariant>("expected");
        const QVariant none;
        const QVariant null = QVariant(QMetaType(QMetaType::QString));
        QTest::newRow("text") << QVariant(QStringLiteral("abc")) << "string"
                              << QVariant(QStringLiteral("def")) << QVariant(QStringLiteral("abc"));
        QTest::newRow("no row: default") << none << "string" << QVariant(QStringLiteral("def"))
                                         << QVariant(QStringLiteral("def"));
        // A NULL value reads as an empty string, not as the fallback, because the row exists.
        QTest::newRow("NULL value: empty despite a default")
            << null << "string" << QVariant(QStringLiteral("def")) << QVariant(QStringLiteral(""));
        QTest::newRow("integer") << QVariant(QStringLiteral("21")) << "integer" << QVariant(18)
                                 << QVariant(21);
        QTest::newRow("integer with blanks")
            << QVariant(QStringLiteral(" 16 ")) << "integer" << QVariant(18) << QVariant(16);
        // Integer reads trim blanks, and anything that is not a whole number, "17.5" included, or
        // a NULL value gives the fallback.
        QTest::newRow("not a whole number")
            << QVariant(QStringLiteral("17.5")) << "integer" << QVariant(18) << QVariant(18);
        QTest::newRow("integer no row") << none << "integer" << QVariant(18) << QVariant(18);
        QTest::newRow("integer NULL") << null << "integer" << QVariant(18) << QVariant(18);
        // A bool read takes "0" as false and any other integer as true, so "-1" and "2" are both
        // true. The words true and false match in any letter case.
        QTest::newRow("bool -1") << QVariant(QStringLiteral("-1")) << "bool" << QVariant(false)
                                 << QVariant(true);
        QTest::newRow("bool 0") << QVariant(QStringLiteral("0")) << "bool" << QVariant(true)
                                << QVariant(false);
        QTest::newRow("bool 2") << QVariant(QStringLiteral("2")) << "bool" << QVariant(false)
                                << QVariant(true);
        QTest::newRow("bool true")
            << QVariant(QStringLiteral("true")) << "bool" << QVariant(false) << QVariant(true);
        QTest::newRow("bool FALSE")
            << QVariant(QStringLiteral("FALSE")) << "bool" << QVariant(true) << QVariant(false);
        QTest::newRow("bool no row: default true")
            << none << "bool" << QVariant(true) << QVariant(true);
        QTest::newRow("bool no row: default false")
            << none << "bool" << QVariant(false) << QVariant(false);
        // "Yes" is not accepted. The expected column then holds the EConvertError message instead
        // of a bool, and sharedIniRead picks its branch by that type.
        QTest::newRow("bool neither")
            << QVariant(QStringLiteral("Yes")) << "bool" << QVariant(true)
            << QVariant(QStringLiteral("'Yes' is not a valid boolean value"));
        QTest::newRow("bool NULL") << null << "bool" << QVariant(true)
                                   << QVariant(QStringLiteral("'' is not a valid boolean value"));
    }

    // After the typed read, SharedIniCheckIfExist reports whether a row exists, including a row
    // whose value is NULL.
    void sharedIniRead()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, kind);
        QFETCH(QVariant, fallback);
        QFETCH(QVariant, expected);
        const QString group = QStringLiteral("Group");
        const QString id = QStringLiteral("Id");
        if (stored.isValid())
            addSetting(group, id, stored);
        auto module = makeModule();
        if (kind == QLatin1String("string")) {
            QCOMPARE(
                module->SharedIniReadString(group, id, fallback.toString()), expected.toString());
        } else if (kind == QLatin1String("integer")) {
            QCOMPARE(module->SharedIniReadInteger(group, id, fallback.toInt()), expected.toInt());
        } else if (expected.typeId() == QMetaType::Bool) {
            QCOMPARE(module->SharedIniReadBool(group, id, fallback.toBool()), expected.toBool());
        } else {
            try {
                module->SharedIniReadBool(group, id, fallback.toBool());
                QFAIL("no conversion error");
            } catch (const EConvertError &error) {
                QCOMPARE(error.message(), expected.toString());
            }
        }
        QCOMPARE(module->SharedIniCheckIfExist(group, id), stored.isValid());
    }

    // A second write to the same group and id updates the row in place. The separate connection
    // checks that one row remains and that its key is 22 characters long.
    void sharedIniWriteTwiceKeepsOneRow()
    {
        auto module = makeModule();
        const QString group = QStringLiteral("Station");
        const QString id = QStringLiteral("Sound");
        module->SharedIniWriteString(group, id, QStringLiteral("first"));
        QVERIFY(module->SharedIniCheckIfExist(group, id));
        module->SharedIniWriteString(group, id, QStringLiteral("second"));
        QCOMPARE(module->SharedIniReadString(group, id, QString()), QStringLiteral("second"));
        SqlConnection cfg;
        cfg.SetConnectString(m_site->connectString(Cfg));
        std::unique_ptr<SqlQuery> rows(cfg.CreateDataSet());
        rows->SetSQL(QStringLiteral("SELECT count(*), min(length(UniqueKey)) FROM SHAREDINI WHERE "
                                    "VariableGroup = 'Station'"));
        rows->Open();
        QCOMPARE(rows->Fields(0).AsInteger(), 1);
        QCOMPARE(rows->Fields(1).AsInteger(), 22);
        QVERIFY(m_prompts.shown().isEmpty());
    }

    // A failing write shows one error prompt. The prompt holds the database error and ends with
    // the name of the procedure that failed.
    void sharedIniWriteFailureIsShown()
    {
        auto module = makeModule();
        m_connections.value(QStringLiteral("dbCFG"))->failing = true;
        module->SharedIniWriteString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"));
        QCOMPARE(m_prompts.shown().size(), 1);
        QCOMPARE(m_prompts.shown().first().kind, PromptKind::Error);
        QVERIFY(m_prompts.shown().first().text.startsWith(QStringLiteral("Injected failure of: ")));
        QVERIFY(m_prompts.shown().first().text.endsWith(
            QStringLiteral(" / Procedure : TdtmMastCfg.SharedIniWriteString")));
    }

    // At creation the module reads the juvenile ages from SHAREDINI, the area code from CFG and
    // the area-level names from CAD.
    void creationReadsJuvenileAgesAndAreaNames()
    {
        addSetting(QStringLiteral("JuvenileAges"), QStringLiteral("S"), QStringLiteral("16"));
        // V holds "young", which is not a number, so the victim age keeps 18. JuvenileAge has no
        // row and is 18 as well, while S reads 16.
        addSetting(QStringLiteral("JuvenileAges"), QStringLiteral("V"), QStringLiteral("young"));
        m_site->exec(Cfg,
            QStringLiteral("INSERT INTO AREACODE (AREACODE, UNIQUEKEY) VALUES ('555', ?)"),
            { NewUniqueKey() });
        m_site->exec(QStringLiteral("CAD"),
            QStringLiteral("INSERT INTO CFG_CAD (GEO_PRIMARY_NAME, GEO_LAW_SUB1_NAME, "
                           "GEO_LAW_SUB2_NAME, GEO_EMS_SUB3_NAME, UNIQUEKEY) "
                           "VALUES ('Sector', 'Beat', 'Square', 'Ambulance', ?)"),
            { NewUniqueKey() });
        auto module = makeModule();
        QCOMPARE(module->JuvenileSuspectAge(), 16);
        QCOMPARE(module->JuvenileVictimAge(), 18);
        QCOMPARE(module->JuvenileAge(), 18);
        QCOMPARE(module->tblEMPMAST_TableName, QStringLiteral("EMPMAST"));
        QCOMPARE(MastCfgTexts::AreaCode, QStringLiteral("555"));
        QCOMPARE(MastCfgTexts::ZoneLabel, QStringLiteral("Sector"));
        QCOMPARE(MastCfgTexts::DistrictLabel, QStringLiteral("Beat"));
        QCOMPARE(MastCfgTexts::GridLabel, QStringLiteral("Square"));
        QCOMPARE(MastCfgTexts::GEO_EMS_SUB3_NAME, QStringLiteral("Ambulance"));
        // GEO_FIRE_SUB1_NAME was left NULL in the CFG_CAD row, so its text stays empty.
        QCOMPARE(MastCfgTexts::GEO_FIRE_SUB1_NAME, QString());
        // Only CFG and CAD were reached.
        for (const char *idle : { "dbCADMain", "dbEmpMast", "dbMCT_WEB", "dbOffense" })
            QVERIFY2(!m_connections.value(QString::fromLatin1(idle))->Connected(), idle);
    }

    // The override file's SQL login reaches the connections through the
    // overlay only; a failing connection's message does not carry it.
    void overrideLoginStaysOutOfMessages()
    {
        // Writes an override INI with an SQL login and points CAD at a missing data source, so one
        // step of module creation fails.
        const QString overrideIni = m_site->root() + QStringLiteral("/override.ini");
        QFile file(overrideIni);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        file.write("[SQL]\nUsername=scott\nPassword=s3cr3t\n");
        file.close();
        m_site->setConnectLib(QStringLiteral("CAD"),
            QStringLiteral("Provider=Embedded;Data Source=") + m_site->root()
                + QStringLiteral("/missing;Initial Catalog=CAD"));
        // ZoneLabel is cleared so the test can tell whether the CAD label step ran after the
        // failure.
        MastCfgTexts::ZoneLabel.clear();

        QStringList errors;
        TdtmMastCfg::Services services = m_site->services(m_user, m_prompts);
        // With handleCreateException set, the creation error is handed to the handler instead of
        // escaping the constructor.
        services.handleCreateException
            = [&errors](const std::exception &error) { errors << QString::fromUtf8(error.what()); };
        // This constructor takes the override INI path as its second argument.
        TdtmMastCfg module(nullptr, overrideIni, services);
        QCOMPARE(module.QxConfigInfo().ConnectionStringOverlay(),
            QStringLiteral("Integrated Security=;User ID=scott;Password=s3cr3t"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("missing")), qPrintable(errors.first()));
        QVERIFY2(!errors.first().contains(QStringLiteral("s3cr3t")), qPrintable(errors.first()));
        // The steps after the failure were not done; the module still works.
        QCOMPARE(MastCfgTexts::ZoneLabel, QString());
        QCOMPARE(module.GetAgencyName(), QStringLiteral("Harrow County Sheriff's Office"));
    }

    // Punctuation in the override file's login stays part of its value.
    void overrideLoginIsQuoted_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("overlay");
        // Values containing a semicolon, braces or an equals sign are wrapped in double quotes. A
        // value containing a double quote is wrapped in single quotes.
        QTest::newRow("semicolon") << QStringLiteral(
            "pa;ss") << QStringLiteral("Integrated Security=;User ID=scott;Password=\"pa;ss\"");
        QTest::newRow("double quote") << QStringLiteral(
            "a\"b") << QStringLiteral("Integrated Security=;User ID=scott;Password='a\"b'");
        QTest::newRow("braces") << QStringLiteral(
            "{x}") << QStringLiteral("Integrated Security=;User ID=scott;Password=\"{x}\"");
        QTest::newRow("equals sign") << QStringLiteral(
            "=") << QStringLiteral("Integrated Security=;User ID=scott;Password=\"=\"");
    }

    void overrideLoginIsQuoted()
    {
        QFETCH(QString, password);
        QFETCH(QString, overlay);
        const QString overrideIni = m_site->root() + QStringLiteral("/override.ini");
        QFile file(overrideIni);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        file.write("[SQL]\nUsername=scott\nPassword=" + password.toUtf8() + '\n');
        file.close();
        TdtmMastCfg::Services services = m_site->services(m_user, m_prompts);
        // The handler swallows creation errors, so only the overlay string is checked here.
        services.handleCreateException = [](const std::exception &) {};
        TdtmMastCfg module(nullptr, overrideIni, services);
        QCOMPARE(module.QxConfigInfo().ConnectionStringOverlay(), overlay);
    }

    // With an empty CFG connection string and the handler left unset by makeModule, EDatabaseError
    // escapes the constructor.
    void creationErrorPropagatesWithoutHandler()
    {
        m_site->setConnectLib(QStringLiteral("CFG"), QString());
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, makeModule());
    }

    void logo_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no logo row
        QTest::addColumn<bool>("found");
        // The logo row is keyed by HCSO's UNIQUEKEY. Only a complete JPEG counts as found; a NULL,
        // empty, PNG or truncated value does not.
        QTest::newRow("JPEG") << QVariant(jpegOf(40, 30)) << true;
        QTest::newRow("no logo row") << QVariant() << false;
        QTest::newRow("NULL logo") << QVariant(QMetaType(QMetaType::QByteArray)) << false;
        QTest::newRow("empty logo") << QVariant(QByteArray("")) << false;
        QTest::newRow("PNG, not a JPEG") << QVariant(QByteArray("\x89PNG\r\n\x1a\n....")) << false;
        QTest::newRow("cut-off JPEG") << QVariant(jpegOf(40, 30).left(20)) << false;
    }

    // Once found, the logo is cached: a second call reaches no server.
    // Without one, every call asks again.
    void logo()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, found);
        if (stored.isValid()) {
            m_site->exec(Cfg,
                QStringLiteral(
                    "INSERT INTO CFGLOGO (AGENCY, AgencyLogo, UNIQUEKEY) VALUES (?, ?, ?)"),
                { HcsoKey, stored, NewUniqueKey() });
        }
        auto module = makeModule();
        // GetLogoAsJpeg is called through the IPrimaryAgencyInfoProvider interface that the module
        // implements.
        IPrimaryAgencyInfoProvider &provider = *module;
        const TJPEGImage *first = provider.GetLogoAsJpeg();
        QCOMPARE(first != nullptr, found);
        if (found) {
            QCOMPARE(first->Width(), 40);
            QCOMPARE(first->Height(), 30);
        }
        // After the first call, the second returns the same pointer. It sends new statements to
        // CFG only when no logo was found.
        const int before = cfgStatements();
        QCOMPARE(provider.GetLogoAsJpeg(), first);
        QCOMPARE(cfgStatements() > before, !found);
        // The logo table dataset is left closed after the lookup.
        QVERIFY(!module->DataSet(QStringLiteral("tblCFGLOGO"))->Active());
    }

    void employeeDivision_data()
    {
        QTest::addColumn<QString>("perNo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("division") << "1001"
                                  << "Detention";
        QTest::newRow("no division") << "1002"
                                     << "";
        QTest::newRow("division row missing") << "1003"
                                              << "";
        QTest::newRow("no employee") << "9999"
                                     << "";
    }

    // EMPMAST.DIVISION holds a CFGDIVISIONS UNIQUEKEY. A NULL key, a key matching no division or
    // an unknown PERNO all give an empty string.
    void employeeDivision()
    {
        QFETCH(QString, perNo);
        QFETCH(QString, expected);
        const QString division = NewUniqueKey();
        m_site->exec(Cfg,
            QStringLiteral(
                "INSERT INTO CFGDIVISIONS (DIVISION, UNIQUEKEY) VALUES ('Detention', ?)"),
            { division });
        const QString insert
            = QStringLiteral("INSERT INTO EMPMAST (PERNO, DIVISION, UNIQUEKEY) VALUES (?, ?, ?)");
        const QString empMast = QStringLiteral("EMPMAST");
        m_site->exec(empMast, insert, { QStringLiteral("1001"), division, NewUniqueKey() });
        m_site->exec(empMast, insert, { QStringLiteral("1002"), QVariant(), NewUniqueKey() });
        // Employee 1003 points to a fresh key that no division has.
        m_site->exec(empMast, insert, { QStringLiteral("1003"), NewUniqueKey(), NewUniqueKey() });
        auto module = makeModule();
        QCOMPARE(module->GetEmployeeDivision(perNo), expected);
    }

    void courtTypeCheck_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message"); // empty: posted
        // Codes and names are checked after trimming. Depending on which of the two are blank, one
        // of three messages is shown.
        QTest::newRow("both blank") << ""
                                    << "  "
                                    << "Court Code and Court Name cannot be blank";
        QTest::newRow("code of blanks") << "   "
                                        << "District Court"
                                        << "Court Code cannot be blank";
        QTest::newRow("name blank") << "DC"
                                    << ""
                                    << "Court Name cannot be blank";
        QTest::newRow("complete") << "DC"
                                  << "District Court"
                                  << "";
    }

    // A rejected post raises EAbort, shows exactly one information prompt and leaves the dataset
    // in Insert state. A complete row posts silently.
    void courtTypeCheck()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        auto module = makeModule();
        SqlDataSet &courts = *module->DataSet(QStringLiteral("qryCfgCourt"));
        courts.Open();
        courts.Append();
        courts.FieldByName(QStringLiteral("CourtCode")).SetValue(code);
        courts.FieldByName(QStringLiteral("CourtDesc")).SetValue(name);
        courts.FieldByName(QStringLiteral("UNIQUEKEY")).SetValue(NewUniqueKey());
        if (message.isEmpty()) {
            courts.Post();
            QVERIFY(m_prompts.shown().isEmpty());
            QCOMPARE(courts.RecordCount(), 1);
            return;
        }
        QVERIFY_THROWS_EXCEPTION(EAbort, courts.Post());
        QCOMPARE(m_prompts.shown(),
            (QList<RecordingPrompts::Prompt> { { PromptKind::Information, message } }));
        QCOMPARE(courts.State(), DataSetState::Insert);
    }

    // Posting a property type stamps ModifiedBy with the user's PERNO rather than the name, and
    // LastModified with the injected clock's time. It also gives the row a 22-character UniqueKey.
    void propertyTypeRecordsWhoAndWhen()
    {
        m_user.name = QStringLiteral("CLERK");
        m_user.perNo = QStringLiteral("1002");
        // The fixed ManualClock makes LastModified comparable to a known value.
        ManualClock clock(QDateTime(QDate(2026, 12, 13), QTime(4, 5, 6)));
        TdtmMastCfg::Services services = m_site->services(m_user, m_prompts);
        services.clock = &clock;
        // Built directly from services because the clock must be set first; m_connections is not
        // filled here.
        TdtmMastCfg module(nullptr, services);
        SqlDataSet &property = *module.DataSet(QStringLiteral("qryProperty"));
        property.Open();
        property.Append();
        property.FieldByName(QStringLiteral("PropertyType")).SetValue(QStringLiteral("BIKE"));
        property.Post();

        SqlConnection cfg;
        cfg.SetConnectString(m_site->connectString(Cfg));
        std::unique_ptr<SqlQuery> row(cfg.CreateDataSet());
        row->SetSQL(
            QStringLiteral("SELECT ModifiedBy, LastModified, UniqueKey FROM CfgPropertyType"));
        row->Open();
        QCOMPARE(row->Fields(0).AsString(), QStringLiteral("1002"));
        QCOMPARE(row->Fields(1).AsDateTime(), clock.now());
        QCOMPARE(row->Fields(2).AsString().size(), 22);
    }

    // Rows inserted through most datasets get a fresh key at once.
    void uniqueKeyAfterInsert_data()
    {
        QTest::addColumn<QString>("dataSet");
        QTest::addColumn<bool>("keyed");
        QTest::newRow("table") << "tblCFGRANK" << true;
        QTest::newRow("table on another database") << "tblPAGE_GTW" << true;
        QTest::newRow("IBRS cross reference") << "tblIBRSXRef" << false;
        QTest::newRow("FBI gender codes") << "tblCFGGEND_FBI" << false;
        QTest::newRow("logo list") << "qryCFGLOGOList" << true;
        QTest::newRow("units") << "qryCFGUnits" << true;
        QTest::newRow("court types") << "qryCfgCourt" << false;
    }

    // Append alone fills UniqueKey with 22 characters on keyed datasets. On the others it stays
    // empty, and Cancel discards the row either way.
    void uniqueKeyAfterInsert()
    {
        QFETCH(QString, dataSet);
        QFETCH(bool, keyed);
        auto module = makeModule();
        SqlDataSet &data = *module->DataSet(dataSet);
        data.Open();
        data.Append();
        const QString key = data.FieldByName(QStringLiteral("UniqueKey")).AsString();
        QCOMPARE(key.size(), keyed ? 22 : 0);
        data.Cancel();
    }

    // Every statement and table name of the module holds on a fresh site; on
    // PostgreSQL when the suite runs there (the connection library sends the
    // module's connections to the cluster).
    void everyDataSetOpens()
    {
        // The case is skipped when TestDatabases gives a reason. On PostgreSQL the five databases
        // are redirected to the suite's cluster before the module is created.
        TestDatabases databases;
        if (!databases.skipReason().isEmpty())
            QSKIP(qPrintable(databases.skipReason()));
        if (databases.postgreSql()) {
            for (const char *database : { "CFG", "CAD", "EMPMAST", "MCT_WEB", "OFFENSE" }) {
                const QString name = QString::fromLatin1(database);
                m_site->setConnectLib(name, databases.suiteDatabase(name));
            }
        }
        auto module = makeModule();
        const QList<SqlDataSet *> dataSets = module->DataSets();
        // The module exposes 68 datasets. A change to that count must be reflected here.
        QCOMPARE(dataSets.size(), 68);
        for (SqlDataSet *dataSet : dataSets) {
            // Procedures and the two writing statements do not open.
            const QString name = dataSet->objectName();
            if (qobject_cast<SqlStoredProc *>(dataSet)
                || name == QLatin1String("qryInsertSharedIni")
                || name == QLatin1String("qryUpdateSharedIni"))
                continue;
            // A dataset that fails to open ends the test with its object name and the database
            // message.
            try {
                dataSet->Open();
                dataSet->Close();
            } catch (const Exception &error) {
                QFAIL(qPrintable(dataSet->objectName() + QStringLiteral(": ") + error.message()));
            }
        }
    }

    // An employee with HIDE 1 does not mark a unit as in use, so OLD stays blank while K9 reads
    // "In Use". SWAT has no employee at all.
    void unitsInUseByEmployees()
    {
        const QString insertUnit = QStringLiteral(
            "INSERT INTO CFGUNIT (ORG_ABBREV, ORG_UNIT, UNIQUEKEY) VALUES ('HCSO', ?, ?)");
        for (const char *unit : { "K9", "SWAT", "OLD" })
            m_site->exec(Cfg, insertUnit, { QString::fromLatin1(unit), NewUniqueKey() });
        const QString insertEmployee = QStringLiteral(
            "INSERT INTO EMPMAST (PERNO, PrimaryAgency, UNIT, HIDE, CALLNO, UNIQUEKEY) "
            "VALUES (?, 'HCSO', ?, ?, ' 12', ?)");
        const QString empMast = QStringLiteral("EMPMAST");
        m_site->exec(empMast, insertEmployee,
            { QStringLiteral("1"), QStringLiteral("K9"), 0, NewUniqueKey() });
        m_site->exec(empMast, insertEmployee,
            { QStringLiteral("2"), QStringLiteral("OLD"), 1, NewUniqueKey() });
        auto module = makeModule();
        SqlDataSet &units = *module->DataSet(QStringLiteral("qryCFGUnits"));
        units.Open();
        QStringList inUse;
        for (units.First(); !units.Eof(); units.Next())
            inUse << units.FieldByName(QStringLiteral("ORG_UNIT")).AsString() + u'='
                    + units.FieldByName(QStringLiteral("InUseByEmployee")).AsString();
        // The rows are sorted before the compare, so the order in which the dataset returns them
        // does not matter.
        inUse.sort();
        QCOMPARE(inUse, QStringLiteral("K9=In Use,OLD=,SWAT=").split(u','));

        SqlDataSet &employees = *module->DataSet(QStringLiteral("tblEmpMast"));
        employees.Open();
        // The CALLNO stored as " 12" reads back through CALLNOTRIM as "12".
        QCOMPARE(
            employees.FieldByName(QStringLiteral("CALLNOTRIM")).AsString(), QStringLiteral("12"));
    }
};

QTEST_GUILESS_MAIN(tst_MastCfg)
#include "tst_MastCfg.moc"
