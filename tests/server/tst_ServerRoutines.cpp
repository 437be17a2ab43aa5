#include "TestDatabases.h"

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlParams.h"
#include "server/Schema.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>

// The server routines as the program calls them, through the SQL layer:
// on the embedded server, and on PostgreSQL when the suite runs there.
class tst_ServerRoutines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void drawsNextNumber_data();
    void drawsNextNumber();
    void countsPropertyTypesWithoutUcr();
    void makesRowKeys();
    void checksOffenseAccess_data();
    void checksOffenseAccess();
    void hashesAndChecksPasswords();
    void opensAndClosesSessions();

private:
    std::unique_ptr<TestDatabases> m_databases;
    std::unique_ptr<SqlConnection> m_cfg;
};

void tst_ServerRoutines::init()
{
    m_databases = std::make_unique<TestDatabases>();
    if (!m_databases->skipReason().isEmpty())
        QSKIP(qPrintable(m_databases->skipReason()));
    m_cfg = std::make_unique<SqlConnection>();
    m_cfg->SetConnectString(m_databases->suiteDatabase(server::Db::Cfg));
}

void tst_ServerRoutines::cleanup()
{
    m_cfg.reset();
    m_databases.reset();
}

void tst_ServerRoutines::drawsNextNumber_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("agency");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("agency's own series") << QStringLiteral("BK") << QStringLiteral("PD") << 0
                                         << QStringLiteral("PD0041") << QStringLiteral("PD0042");
    QTest::newRow("site-wide series for another agency")
        << QStringLiteral("BK") << QStringLiteral("SO") << 0 << QStringLiteral("B7")
        << QStringLiteral("B8");
    QTest::newRow("type compared case-blind")
        << QStringLiteral("bk") << QStringLiteral("pd") << 0 << QStringLiteral("PD0041")
        << QStringLiteral("PD0042");
    QTest::newRow("unknown series")
        << QStringLiteral("ZZ") << QStringLiteral("PD") << 1 << QStringLiteral("Unknown series")
        << QStringLiteral("Unknown series");
    QTest::newRow("series full") << QStringLiteral("CS") << QStringLiteral("PD") << 2
                                 << QStringLiteral("Series full") << QStringLiteral("Series full");
}

void tst_ServerRoutines::drawsNextNumber()
{
    QFETCH(QString, type);
    QFETCH(QString, agency);
    QFETCH(int, code);
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QString insert = QStringLiteral(
        "INSERT INTO CfgNextNumber (TYPE, AGENCY, PREFIX, NEXTNUMBER, WIDTH, UNIQUEKEY) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    m_cfg->ExecSQL(insert,
        { QStringLiteral("BK"), QStringLiteral("PD"), QStringLiteral("PD"), 41, 4,
            QStringLiteral("k1") });
    m_cfg->ExecSQL(insert,
        { QStringLiteral("BK"), QStringLiteral(""), QStringLiteral("B"), 7, 0,
            QStringLiteral("k2") });
    m_cfg->ExecSQL(insert,
        { QStringLiteral("CS"), QStringLiteral("PD"), QStringLiteral("CASE-NUMBER-"), 1, 4,
            QStringLiteral("k3") });

    for (const QString &expected : { first, second }) {
        SqlParams params;
        params.Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
        params.Add(QStringLiteral("NumberType"), QMetaType::QString, ParamDirection::Input, 3)
            .SetValue(type);
        params.Add(QStringLiteral("Agency"), QMetaType::QString, ParamDirection::Input, 4)
            .SetValue(agency);
        params.Add(QStringLiteral("ServerKey"), QMetaType::QString, ParamDirection::Input, 22)
            .SetValue(QString());
        params.Add(
            QStringLiteral("NextNumber"), QMetaType::QString, ParamDirection::InputOutput, 15);
        m_cfg->ExecProc(QStringLiteral("qxsp_GetNextNumber;1"), params);
        QCOMPARE(params.ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger(), code);
        QCOMPARE(params.ParamByName(QStringLiteral("NextNumber")).AsString(), expected);
    }
}

void tst_ServerRoutines::countsPropertyTypesWithoutUcr()
{
    const QString insert = QStringLiteral(
        "INSERT INTO CfgPropertyType (PropertyType, UCRCode, UNIQUEKEY) VALUES (?, ?, ?)");
    m_cfg->ExecSQL(insert, { QStringLiteral("GUN"), QStringLiteral("13"), QStringLiteral("p1") });
    m_cfg->ExecSQL(insert, { QStringLiteral("CAR"), QStringLiteral("  "), QStringLiteral("p2") });
    m_cfg->ExecSQL(insert, { QStringLiteral("BIKE"), QVariant(), QStringLiteral("p3") });
    SqlParams params;
    params.Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
    m_cfg->ExecProc(QStringLiteral("qxsp_GetPropertyItemUCRConfiguration;1"), params);
    QCOMPARE(params.ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger(), 2);
}

void tst_ServerRoutines::makesRowKeys()
{
    QSqlQuery keys = m_cfg->runStatement(
        QStringLiteral("SELECT fnqx_GetUniqueID(newid()), fnqx_GetUniqueID(newid())"), {});
    QVERIFY(keys.next());
    QCOMPARE(keys.value(0).toString().size(), 22);
    QVERIFY(keys.value(0).toString() != keys.value(1).toString());
}

void tst_ServerRoutines::checksOffenseAccess_data()
{
    QTest::addColumn<QString>("offense");
    QTest::addColumn<QString>("person");
    QTest::addColumn<int>("access");
    QTest::newRow("unrestricted offense") << QStringLiteral("O-2") << QStringLiteral("P9") << 1;
    QTest::newRow("person on the list") << QStringLiteral("O-1") << QStringLiteral("P1") << 1;
    QTest::newRow("blanks around the values")
        << QStringLiteral(" O-1 ") << QStringLiteral("P1  ") << 1;
    QTest::newRow("person not on the list") << QStringLiteral("O-1") << QStringLiteral("P9") << 0;
}

void tst_ServerRoutines::checksOffenseAccess()
{
    QFETCH(QString, offense);
    QFETCH(QString, person);
    QFETCH(int, access);
    SqlConnection db;
    db.SetConnectString(m_databases->suiteDatabase(server::Db::Offense));
    db.ExecSQL(QStringLiteral("INSERT INTO OffenseRestrictedAccess (OffenseNo, PerNo, UNIQUEKEY) "
                              "VALUES (?, ?, ?)"),
        { QStringLiteral("O-1"), QStringLiteral("P1"), QStringLiteral("r1") });
    QSqlQuery answer = db.runStatement(
        QStringLiteral("SELECT fnqx_PersonHasOffenseAccess(?, ?)"), { offense, person });
    QVERIFY(answer.next());
    QCOMPARE(answer.value(0).toInt(), access);
}

void tst_ServerRoutines::hashesAndChecksPasswords()
{
    SqlConnection db;
    db.SetConnectString(m_databases->suiteDatabase(server::Db::EmpMast));
    db.ExecSQL(QStringLiteral("INSERT INTO Users (UserName, PerNo, EncryptedPassword, UNIQUEKEY) "
                              "VALUES (?, ?, fnqx_EncryptPassword(?), ?)"),
        { QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("SECRET12"),
            QStringLiteral("u1") });
    QSqlQuery stored = db.runStatement(QStringLiteral("SELECT EncryptedPassword FROM Users"), {});
    QVERIFY(stored.next());
    QVERIFY(!stored.value(0).toString().contains(QStringLiteral("SECRET12")));
    // The user's name is found without regard to letter case.
    QSqlQuery checks = db.runStatement(
        QStringLiteral("SELECT fnqx_CheckPassword(?, ?), fnqx_CheckPassword(?, ?), "
                       "fnqx_CheckPassword(?, ?)"),
        { QStringLiteral("ANN"), QStringLiteral("SECRET12"), QStringLiteral("Ann"),
            QStringLiteral("SECRET13"), QStringLiteral("Bob"), QStringLiteral("SECRET12") });
    QVERIFY(checks.next());
    QCOMPARE(checks.value(0).toInt(), 1);
    QCOMPARE(checks.value(1).toInt(), 0);
    QCOMPARE(checks.value(2).toInt(), 0);
}

void tst_ServerRoutines::opensAndClosesSessions()
{
    SqlConnection db;
    db.SetConnectString(m_databases->suiteDatabase(server::Db::EmpMast));
    SqlParams history;
    history.Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
    history.Add(QStringLiteral("UserName"), QMetaType::QString).SetValue(QStringLiteral("ann"));
    history.Add(QStringLiteral("Success"), QMetaType::Bool).SetValue(true);
    history.Add(QStringLiteral("PrimaryLogin"), QMetaType::Bool).SetValue(true);
    history.Add(QStringLiteral("ModuleName"), QMetaType::QString)
        .SetValue(QStringLiteral("Movelog"));
    history.Add(QStringLiteral("ModuleVersion"), QMetaType::QString)
        .SetValue(QStringLiteral("1.0"));
    history.Add(
        QStringLiteral("LoginSessionKey"), QMetaType::QString, ParamDirection::InputOutput, 22);
    db.ExecProc(QStringLiteral("qxsp_WriteLoginHistory"), history);
    const QString key = history.ParamByName(QStringLiteral("LoginSessionKey")).AsString();
    QCOMPARE(key.size(), 22);

    for (const int expected : { 0, 1 }) { // the second logout finds no open session
        SqlParams logout;
        logout.Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
        logout.Add(QStringLiteral("LoginSessionKey"), QMetaType::QString).SetValue(key);
        db.ExecProc(QStringLiteral("qxsp_Logout"), logout);
        QCOMPARE(logout.ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger(), expected);
    }
}

QTEST_GUILESS_MAIN(tst_ServerRoutines)
#include "tst_ServerRoutines.moc"
