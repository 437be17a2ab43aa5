/*
 * Builds one demo site for the whole class with movelog-admin: create-site first, then seed-demo
 * with an officer password and a station user. The tests then open that site the way the program
 * does. The INI search is started from a path in the program folder, a TQxConfigInfo is pointed at
 * the Orvik.ini it finds, and each program name, or each data module's own name, has to reach its
 * own database at the current schema version. Further tests log the demo officer in through
 * qxsp_Login, read the seeded JailBook heights, and query the configuration module's services
 * against the seeded data.
 */
#include "FakeCurrentUser.h"
#include "RecordingPrompts.h"
#include "SiteAdmin.h"

#include "config/OrvikCfg.h"
#include "config/QxConfigInfo.h"
#include "config/dmMastCfg.h"
#include "db/QxSQLDatabase.h"
#include "platform/sql/SqlQuery.h"
#include "server/EmbeddedSite.h"
#include "server/Schema.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// A site made by the admin tool is what the program finds and opens: the
// INI search finds its Orvik.ini from the program folder, and every
// connection library row opens its database through the connection component.
class tst_DemoSite : public QObject {
    Q_OBJECT

private:
    // One folder serves every test of the class and is removed when the test object is destroyed.
    QTemporaryDir m_dir;

    static int admin(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral(MOVELOG_ADMIN), arguments);
        // Only the exit code is kept. A run that has not finished within 120 seconds counts as -1.
        return process.waitForFinished(120000) ? process.exitCode() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(admin({ QStringLiteral("create-site"), m_dir.path() }), 0);
        // The officer password given here is the one demoOfficerLogsInThroughTheConnection logs in
        // with.
        QCOMPARE(admin({ QStringLiteral("seed-demo"), m_dir.path(),
                     QStringLiteral("--officer-password"), QStringLiteral("DEMOPASS1"),
                     QStringLiteral("--windows-user"), QStringLiteral("station7") }),
            0);
    }

    void iniFoundFromTheProgramFolder()
    {
        const SiteLayout layout(m_dir.path());
        // The search starts from a path inside the program folder. Canonical paths are compared,
        // so symlinks and relative parts cannot cause a mismatch.
        const QString found = LocateOrvikIni(layout.programFolder + QStringLiteral("/movelog"));
        QCOMPARE(
            QFileInfo(found).canonicalFilePath(), QFileInfo(layout.orvikIni).canonicalFilePath());
    }

    void everyProgramNameOpensItsDatabase_data()
    {
        QTest::addColumn<QString>("programName");
        QTest::addColumn<QString>("database");
        // One row for each entry of programDatabases, plus the two names the data modules use in
        // their own letter case, which must reach the same databases.
        for (const ProgramDatabase &program : programDatabases())
            QTest::newRow(qPrintable(program.programId)) << program.programId << program.database;
        // The names the data modules use, in their own letter case.
        QTest::newRow("Cfg") << "Cfg" << server::Db::Cfg;
        QTest::newRow("EmpMast") << "EmpMast" << server::Db::EmpMast;
    }

    void everyProgramNameOpensItsDatabase()
    {
        QFETCH(QString, programName);
        QFETCH(QString, database);
        const SiteLayout layout(m_dir.path());
        // With loading deferred and the INI file name overridden, the configuration reads the
        // Orvik.ini that the search found, not a default location.
        TQxConfigInfo config(nullptr, TOrvikIni::LoadMode::Deferred);
        config.setOverrideIniFileName(true);
        config.setOrvikIni(LocateOrvikIni(layout.programFolder + QStringLiteral("/movelog")));

        TQxSQLDatabase db;
        db.SetQxConfigInfo(&config);
        db.SetProgramName(programName);
        db.Open();
        // Checks both the database the program name maps to and that the schema there is at
        // server::SchemaVersion.
        QCOMPARE(db.Database(), database);
        std::unique_ptr<SqlQuery> query(db.CreateDataSet());
        query->SetSQL(QStringLiteral("SELECT Version FROM SchemaVersion"));
        query->Open();
        QCOMPARE(query->Fields(0).AsInteger(), server::SchemaVersion);
    }

    void demoOfficerLogsInThroughTheConnection()
    {
        const SiteLayout layout(m_dir.path());
        TQxConfigInfo config(nullptr, TOrvikIni::LoadMode::Deferred);
        config.setOverrideIniFileName(true);
        // Here the site's Orvik.ini is set directly instead of being searched for. The EmpMast
        // program name then selects the database the login procedure runs on.
        config.setOrvikIni(layout.orvikIni);
        TQxSQLDatabase db;
        db.SetQxConfigInfo(&config);
        db.SetProgramName(QStringLiteral("EmpMast"));

        // The parameters are declared in the procedure's order, with their directions. The in-out
        // ones carry the results back, which are read below with ParamByName.
        SqlParams params;
        params.Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
        params.Add(QStringLiteral("UserName"), QMetaType::QString, ParamDirection::Input, 15)
            .SetValue(QStringLiteral("OFFICER"));
        params.Add(QStringLiteral("Password"), QMetaType::QString, ParamDirection::Input, 15)
            .SetValue(QStringLiteral("DEMOPASS1"));
        params.Add(QStringLiteral("PasswordExpired"), QMetaType::Bool, ParamDirection::InputOutput);
        params.Add(
            QStringLiteral("ErrorMessage"), QMetaType::QString, ParamDirection::InputOutput, 300);
        params.Add(QStringLiteral("PrimaryLogin"), QMetaType::Bool, ParamDirection::Input)
            .SetValue(true);
        params.Add(QStringLiteral("ModuleName"), QMetaType::QString, ParamDirection::Input, 128)
            .SetValue(QStringLiteral("movelog"));
        params.Add(QStringLiteral("ModuleVersion"), QMetaType::QString, ParamDirection::Input, 128)
            .SetValue(QStringLiteral("2.1"));
        params.Add(
            QStringLiteral("LoginSessionKey"), QMetaType::QString, ParamDirection::InputOutput, 22);
        db.ExecProc(QStringLiteral("qxsp_Login"), params);
        // The test expects a return value of 1, a password that has not expired and a session key
        // of exactly 22 characters.
        QCOMPARE(params.ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger(), 1);
        QCOMPARE(params.ParamByName(QStringLiteral("PasswordExpired")).AsBoolean(), false);
        QCOMPARE(params.ParamByName(QStringLiteral("LoginSessionKey")).AsString().size(), 22);
    }

    // Heights read as the booking screens write them: feet and inches.
    void demoHeightsAreFeetAndInches()
    {
        const SiteLayout layout(m_dir.path());
        SqlConnection jail;
        jail.SetConnectString(
            server::embeddedConnectionString(layout.dataFolder, server::Db::Jail));
        SqlQuery heights;
        heights.SetConnection(&jail);
        heights.SetSQL(QStringLiteral("SELECT BookNo, Height FROM JailBook"));
        heights.Open();
        // Matches 4 to 6 feet and 0 to 11 inches. For example, 5'11" passes, and 5'12" and 7'0"
        // fail.
        const QRegularExpression feetAndInches(QStringLiteral("^[4-6]'([0-9]|1[01])\"$"));
        int seen = 0;
        // The counter goes up with each row read, so a height that does not match names its book
        // number, and the total must be the 200 seeded rows.
        for (heights.First(); !heights.Eof(); heights.Next(), ++seen) {
            const QString height = heights.FieldByName(QStringLiteral("Height")).AsString();
            QVERIFY2(feetAndInches.match(height).hasMatch(),
                qPrintable(
                    heights.FieldByName(QStringLiteral("BookNo")).AsString() + u' ' + height));
        }
        QCOMPARE(seen, 200);
    }

    // Every service of the configuration module answers real values.
    void configurationModuleAnswers()
    {
        const SiteLayout layout(m_dir.path());
        // The officer's primary agency is HCSO. The test below compares the server key for HCSO
        // with the configuration's own key.
        FakeCurrentUser officer;
        officer.name = QStringLiteral("OFFICER");
        officer.primaryAgencies.insert(officer.name, QStringLiteral("HCSO"));
        RecordingPrompts prompts;
        TdtmMastCfg::Services services;
        services.user = &officer;
        services.prompts = &prompts;
        // The probe starts from the same program path the INI search uses, so the module finds
        // this site's configuration.
        services.probe = std::make_shared<LocalFileSystemProbe>(
            layout.programFolder + QStringLiteral("/movelog"));
        TdtmMastCfg module(nullptr, services);

        QCOMPARE(module.GetAgencyName(), QStringLiteral("Harrow County Sheriff's Office"));
        QCOMPARE(module.AgencyInfo(QStringLiteral("POPULATION")), QStringLiteral("84000"));
        // The next booking and case numbers come from the seeded counters, each in its own format.
        QCOMPARE(
            module.GetNextNumber(QStringLiteral("BKN"), QString()), QStringLiteral("26-02000"));
        QCOMPARE(
            module.GetNextNumber(QStringLiteral("CAS"), QString()), QStringLiteral("C26-000001"));
        QCOMPARE(module.GetServerKey(QString()).size(), 22);
        QCOMPARE(module.GetServerKey(QStringLiteral("HCSO")), module.QxConfigInfo().ServerKey());
        QCOMPARE(module.SharedIniReadInteger(
                     QStringLiteral("PasswordPolicy"), QStringLiteral("MinimumLength"), 0),
            8);
        QCOMPARE(module.JuvenileAge(), 18);
        QCOMPARE(module.GetEmployeeDivision(QStringLiteral("1001")), QStringLiteral("Detention"));
        const TJPEGImage *logo = module.GetLogoAsJpeg();
        QVERIFY(logo);
        QCOMPARE(logo->Width(), 200);
        QCOMPARE(MastCfgTexts::AreaCode, QStringLiteral("555"));
        QCOMPARE(MastCfgTexts::ZoneLabel, QStringLiteral("ZONE"));
        QCOMPARE(MastCfgTexts::GEO_FIRE_SUB1_NAME, QStringLiteral("FIRE DIST"));
        // None of these calls may show a prompt to the user.
        QVERIFY(prompts.shown().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_DemoSite)
#include "tst_DemoSite.moc"
