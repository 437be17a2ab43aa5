/*
 * Tests qxsp_GetNextNumber;1, which hands out numbers from series in CfgNextNumber of the Cfg
 * database, together with the UCR configuration check. init seeds three series, and next calls the
 * routine and returns its code with the number text: 0 with a number, 1 "Unknown series", 2
 * "Series full". Further tests check that a full series stays put, that the caller's transaction
 * governs the draw, and that two processes drawing at once never share a number.
 */
#include "ServerFixture.h"

#include <QProcess>
#include <QSet>

using namespace server;

class tst_NextNumber : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporarySite> m_site;
    std::unique_ptr<EmbeddedConnection> m_cfg;

    // A number is the prefix followed by the next value zero-padded to width; a width of 0 adds no
    // padding, giving X1.
    void addSeries(const QString &type, const QString &agency, const QString &prefix,
        qlonglong next, int width)
    {
        sql::run(m_cfg->db(),
            QStringLiteral("INSERT INTO CfgNextNumber (TYPE, AGENCY, DESCRIPT, PREFIX, NEXTNUMBER, "
                           "WIDTH, UNIQUEKEY) VALUES (?, ?, 'test', ?, ?, ?, ?)"),
            { type, agency, prefix, next, width, NewUniqueKey() });
    }

    std::pair<int, QString> next(const QString &type, const QString &agency)
    {
        // NextNumber starts as "left over" so the checks show the routine always overwrites it.
        RoutineParameters params
            = parameters({ { "RETURN_VALUE", {} }, { "NumberType", type }, { "Agency", agency },
                { "ServerKey", QString() }, { "NextNumber", QStringLiteral("left over") } });
        callRoutine(m_cfg->db(), QStringLiteral("qxsp_GetNextNumber;1"), params);
        return { valueOf(params, "RETURN_VALUE").toInt(),
            valueOf(params, "NextNumber").toString() };
    }

private Q_SLOTS:
    void init()
    {
        m_site = std::make_unique<TemporarySite>();
        m_cfg = m_site->open(Db::Cfg);
        addSeries(QStringLiteral("CAS"), QStringLiteral("DEMO"), QStringLiteral("26-"), 41, 6);
        // An empty agency is the site-wide series, used when an agency has none of its own.
        addSeries(QStringLiteral("CAS"), QStringLiteral(""), QStringLiteral("X"), 1, 0);
        addSeries(
            QStringLiteral("BIG"), QStringLiteral("DEMO"), QStringLiteral("LONGPREFIX"), 99998, 5);
    }

    void cleanup()
    {
        m_cfg.reset();
        m_site.reset();
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("agency");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("agency series in sequence")
            << "CAS"
            << "DEMO" << 0 << QStringLiteral("26-000041,26-000042").split(u',');
        QTest::newRow("agency matched in any case")
            << "cas"
            << "demo" << 0 << QStringLiteral("26-000041").split(u',');
        QTest::newRow("site-wide series") << "CAS"
                                          << "OTHR" << 0 << QStringLiteral("X1,X2").split(u',');
        QTest::newRow("no agency found upstream")
            << "CAS"
            << "XXXX" << 0 << QStringLiteral("X1").split(u',');
        QTest::newRow("unknown series")
            << "ZZZ"
            << "DEMO" << 1 << QStringLiteral("Unknown series,Unknown series").split(u',');
        // The last number that fits is handed out, then the series stops.
        QTest::newRow("series full")
            << "BIG"
            << "DEMO" << 0 << QStringLiteral("LONGPREFIX99998,LONGPREFIX99999").split(u',');
    }

    void numbers()
    {
        QFETCH(QString, type);
        QFETCH(QString, agency);
        QFETCH(int, code);
        QFETCH(QStringList, numbers);
        for (const QString &expected : numbers) {
            const auto [result, number] = next(type, agency);
            QCOMPARE(result, code);
            QCOMPARE(number, expected);
        }
    }

    void fullSeriesConsumesNothing()
    {
        // These two calls use up the BIG series.
        next(QStringLiteral("BIG"), QStringLiteral("DEMO"));
        next(QStringLiteral("BIG"), QStringLiteral("DEMO"));
        for (int i = 0; i < 2; ++i) {
            const auto [result, number] = next(QStringLiteral("BIG"), QStringLiteral("DEMO"));
            QCOMPARE(result, 2);
            QCOMPARE(number, QStringLiteral("Series full"));
        }
        // NEXTNUMBER rests at 100000 however often a full series is asked again.
        QCOMPARE(sql::scalar(m_cfg->db(),
                     QStringLiteral("SELECT NEXTNUMBER FROM CfgNextNumber WHERE TYPE = 'BIG'"))
                     .toInt(),
            100000);
    }

    void insideCallersTransaction()
    {
        // The routine works inside the caller's transaction: rolling back returns 26-000041 to the
        // series.
        sql::run(m_cfg->db(), QStringLiteral("BEGIN"));
        QCOMPARE(next(QStringLiteral("CAS"), QStringLiteral("DEMO")).second,
            QStringLiteral("26-000041"));
        sql::run(m_cfg->db(), QStringLiteral("ROLLBACK"));
        QCOMPARE(next(QStringLiteral("CAS"), QStringLiteral("DEMO")).second,
            QStringLiteral("26-000041"));
    }

    void twoProcessesNeverShareANumber()
    {
        constexpr int perProcess = 150;
        QProcess first;
        QProcess second;
        // Two helper processes each draw 150 numbers from the same site folder, one number per
        // output line.
        const QStringList arguments { m_site->folder(), QString::number(perProcess) };
        first.start(QStringLiteral(NEXTNUMBER_HELPER), arguments);
        second.start(QStringLiteral(NEXTNUMBER_HELPER), arguments);
        QVERIFY(first.waitForFinished(120000));
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);

        const QStringList drawn
            = QString::fromLatin1(first.readAllStandardOutput() + second.readAllStandardOutput())
                  .split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(drawn.size(), 2 * perProcess);
        // All 300 numbers are distinct, and the next draw is 41 + 300 = 341, shown as 26-000341.
        QCOMPARE(QSet<QString>(drawn.begin(), drawn.end()).size(), 2 * perProcess);
        QCOMPARE(next(QStringLiteral("CAS"), QStringLiteral("DEMO")).second,
            QStringLiteral("26-%1").arg(41 + 2 * perProcess, 6, 10, QLatin1Char('0')));
    }

    void propertyUcrConfiguration()
    {
        RoutineParameters params = parameters({ { "RETURN_VALUE", {} } });
        callRoutine(m_cfg->db(), QStringLiteral("qxsp_GetPropertyItemUCRConfiguration;1"), params);
        // With no configuration rows the routine returns 0; after adding rows it returns 1, with
        // or without the ;1 suffix.
        QCOMPARE(valueOf(params, "RETURN_VALUE").toInt(), 0);
        sql::run(m_cfg->db(),
            QStringLiteral("INSERT INTO CfgPropertyType (PropertyType, UCRCode, UNIQUEKEY) "
                           "VALUES ('BIKE', NULL, ?), ('GUN', 'G', ?)"),
            { NewUniqueKey(), NewUniqueKey() });
        callRoutine(m_cfg->db(), QStringLiteral("qxsp_GetPropertyItemUCRConfiguration"), params);
        QCOMPARE(valueOf(params, "RETURN_VALUE").toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_NextNumber)
#include "tst_NextNumber.moc"
