#include "SiteAdmin.h"

#include "config/OrvikCfg.h"
#include "config/QxConfigInfo.h"
#include "db/QxSQLDatabase.h"
#include "platform/sql/SqlQuery.h"
#include "server/Schema.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// A site made by the admin tool is what the program finds and opens: the
// INI search finds its Orvik.ini from the program folder, and every
// connection library row opens its database through the connection component.
class tst_DemoSite : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static int admin(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral(MOVELOG_ADMIN), arguments);
        return process.waitForFinished(120000) ? process.exitCode() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(admin({ QStringLiteral("create-site"), m_dir.path() }), 0);
        QCOMPARE(admin({ QStringLiteral("seed-demo"), m_dir.path(),
                     QStringLiteral("--officer-password"), QStringLiteral("DEMOPASS1"),
                     QStringLiteral("--windows-user"), QStringLiteral("station7") }),
            0);
    }

    void iniFoundFromTheProgramFolder()
    {
        const SiteLayout layout(m_dir.path());
        const QString found = LocateOrvikIni(layout.programFolder + QStringLiteral("/movelog"));
        QCOMPARE(
            QFileInfo(found).canonicalFilePath(), QFileInfo(layout.orvikIni).canonicalFilePath());
    }

    void everyProgramNameOpensItsDatabase_data()
    {
        QTest::addColumn<QString>("programName");
        QTest::addColumn<QString>("database");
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
        TQxConfigInfo config(nullptr, TOrvikIni::LoadMode::Deferred);
        config.setOverrideIniFileName(true);
        config.setOrvikIni(LocateOrvikIni(layout.programFolder + QStringLiteral("/movelog")));

        TQxSQLDatabase db;
        db.SetQxConfigInfo(&config);
        db.SetProgramName(programName);
        db.Open();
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
        config.setOrvikIni(layout.orvikIni);
        TQxSQLDatabase db;
        db.SetQxConfigInfo(&config);
        db.SetProgramName(QStringLiteral("EmpMast"));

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
        QCOMPARE(params.ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger(), 1);
        QCOMPARE(params.ParamByName(QStringLiteral("PasswordExpired")).AsBoolean(), false);
        QCOMPARE(params.ParamByName(QStringLiteral("LoginSessionKey")).AsString().size(), 22);
    }
};

QTEST_GUILESS_MAIN(tst_DemoSite)
#include "tst_DemoSite.moc"
