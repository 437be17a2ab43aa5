/*
 * Exercises TdtmAccess against an AccessTestSite. initTestCase fills in one employee's EmpMast
 * row, adds two users, grants level FA on RMS/REPORTS/EDIT to four logins and inserts two
 * agencies. Each slot then builds its own TdtmAccess from the site's ini and checks lookups,
 * passwords, access levels, and the grant and catalogue rows it writes. The exec and scalar
 * helpers open a short-lived SqlConnection on one of the site's embedded databases, either to add
 * rows or to read back what TdtmAccess wrote. Slots that flip a site switch build the access
 * object first and restore the switch right after, relying on the value being read at
 * construction. All slots share one site, so rows one slot adds stay for those after it.
 */
#include "AccessTestSite.h"
#include "TestDatabases.h"

#include "access/AccessStatements.h"
#include "access/dmAccess.h"
#include "config/QxConfigInfo.h"
#include "db/QxSQLDatabase.h"
#include "db/QxUniqueID.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"
#include "server/EmbeddedSite.h"

#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using Lookup = std::function<QString(TdtmAccess &, const QString &)>;
// Registers the lookup function type so QTest data columns and QFETCH can carry it;
// employeeLookups_data stores one lambda per row.
Q_DECLARE_METATYPE(Lookup)

class tst_dmAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyStatementRuns();
    void switchesOfTheSiteIni_data();
    void switchesOfTheSiteIni();
    void configFileLogin_data();
    void configFileLogin();
    void overlayGivenToTheModule();
    void employeeLookups_data();
    void employeeLookups();
    void loginNameKeepsItsBlanks();
    void agencies();
    void telephoneOfTheUser();
    void passwords_data();
    void passwords();
    void updatePassword();
    void accessLevels_data();
    void accessLevels();
    void permissionCaching_data();
    void permissionCaching();
    void accessLevelByReportNumber_data();
    void accessLevelByReportNumber();
    void globalFunctions();
    void addUserAccessWritesTheGivenLevel();
    void accessLevelCatalogue();

private:
    // Runs one statement on the named embedded database of the site, binding values to its
    // placeholders in order; no result is read.
    void exec(const QString &database, const QString &sql, const QVariantList &values = {}) const;
    // Gives the first column of the first row, or a null QVariant when the statement returns no
    // rows.
    QVariant scalar(
        const QString &database, const QString &sql, const QVariantList &values = {}) const;

    // Created once in initTestCase and shared by every slot; its data folder holds the embedded
    // databases the helpers connect to.
    std::unique_ptr<AccessTestSite> m_site;
};

void tst_dmAccess::exec(
    const QString &database, const QString &sql, const QVariantList &values) const
{
    // The connection exists only for this call, so nothing opened here stays open between checks.
    SqlConnection connection;
    connection.SetConnectString(server::embeddedConnectionString(m_site->dataFolder(), database));
    connection.ExecSQL(sql, values);
}

QVariant tst_dmAccess::scalar(
    const QString &database, const QString &sql, const QVariantList &values) const
{
    SqlConnection connection;
    connection.SetConnectString(server::embeddedConnectionString(m_site->dataFolder(), database));
    SqlRows query = connection.runStatement(sql, values);
    // next() is false on an empty result, so a missing row reads as null; toInt on that gives 0
    // and toString an empty string.
    return query.next() ? query.value(0) : QVariant();
}

void tst_dmAccess::initTestCase()
{
    m_site = std::make_unique<AccessTestSite>();
    // Sets the fields the employee lookups read for personnel number 1001, the row that JDOE
    // resolves to in the personnel-number case.
    exec(u"EMPMAST"_s,
        u"UPDATE EmpMast SET MNAME = 'Q', RANK = 'SGT', SSN = '123-45-6789', UNIT = 'B2', "
        "EMPID = 'E7', BADGE_NUMBER = '4411', NAME = 'DOE, JOHN Q', Office_No = '555-0100' "
        "WHERE PERNO = '1001'"_s);
    // CDUSER's agency is CD, so report numbers prefixed AB belong to another agency for it in
    // accessLevelByReportNumber.
    m_site->addUser({ u"CDUSER"_s, u"2001"_s, u"CARL"_s, u"DEAN"_s, u"CD"_s, {},
        AccessTestSite::Password, false });
    // LOWER's agency is stored as lower-case ab, which the report-number check must still treat as
    // its own AB.
    m_site->addUser({ u"LOWER"_s, u"2002"_s, u"LUKE"_s, u"OWER"_s, u"ab"_s, {},
        AccessTestSite::Password, false });
    // Gives each of the four logins level FA on section EDIT of RMS REPORTS; the level slots read
    // this grant back.
    for (const char *user : { "JDOE", "CDUSER", "LOWER", "O'BRIEN" })
        m_site->admin().grant(
            QString::fromLatin1(user), u"RMS"_s, u"REPORTS"_s, u"EDIT"_s, u"FA"_s);
    // Two agencies with fresh unique keys: AB is flagged primary, which GetPrimaryAgency returns,
    // and CD is not. PRIMARY is quoted because it is an SQL keyword.
    exec(u"CFG"_s,
        u"INSERT INTO CFGAGNCY (ORG, ORG_ABBREV, ORG_STATEA, \"PRIMARY\", UNIQUEKEY) VALUES "
        "('Alpha Bureau', 'AB', 'TX', 1, ?), ('Central District', 'CD', 'NM', 0, ?)"_s,
        { NewUniqueKey(), NewUniqueKey() });
}

void tst_dmAccess::everyStatementRuns()
{
    // On the embedded site, or on PostgreSQL when the suite runs there.
    TestDatabases databases;
    // A non-empty reason skips this slot instead of failing it.
    if (!databases.skipReason().isEmpty())
        QSKIP(qPrintable(databases.skipReason()));
    // One connect string per database name, filled before the run loop so each is worked out once.
    QHash<QString, QString> connectStrings;
    for (const AccessStatement *statement : AccessSql::all()) {
        // operator[] inserts an empty string for a name not seen yet, which the isEmpty check then
        // fills.
        QString &cs = connectStrings[statement->database];
        if (cs.isEmpty()) {
            // On PostgreSQL the suite's database of that name is used; otherwise the site's
            // embedded file.
            cs = databases.postgreSql()
                ? databases.suiteDatabase(statement->database)
                : server::embeddedConnectionString(m_site->dataFolder(), statement->database);
        }
    }
    // Nothing matches null values, so every statement runs without changing data.
    for (const AccessStatement *statement : AccessSql::all()) {
        SqlConnection connection;
        connection.SetConnectString(connectStrings.value(statement->database));
        // Asks for the text in the active dialect, so the same statement list is checked on both
        // backends.
        const QString text = statement->text(databases.dialect());
        // Parsing gives the SQL to run and its placeholder occurrences. One null is bound per
        // occurrence, so a placeholder used twice gets two values.
        const ParsedStatement parsed = ParsedStatement::parse(text);
        QVariantList nulls;
        for (qsizetype i = 0; i < parsed.occurrences.size(); ++i)
            nulls << QVariant();
        try {
            connection.runStatement(parsed.sql, nulls);
        } catch (const Exception &error) {
            // A statement that throws fails the slot, with its text and the error message showing
            // which one broke.
            QFAIL(qPrintable(text + u": "_s + error.message()));
        }
    }
}

void tst_dmAccess::switchesOfTheSiteIni_data()
{
    QTest::addColumn<bool>("allowAll");
    QTest::addColumn<bool>("windows");
    // The first row matches the ini the site starts with; the second flips both switches.
    QTest::newRow("site defaults written by the tool") << true << false;
    QTest::newRow("restricted, by account") << false << true;
}

void tst_dmAccess::switchesOfTheSiteIni()
{
    QFETCH(bool, allowAll);
    QFETCH(bool, windows);
    // Both switches are written before construction and reset right after, so the checks see what
    // TdtmAccess read when it was built.
    m_site->setUserAccess("AllowAllAgencyAccess", allowAll);
    m_site->setUserAccess("UseWindowsAuthentication", windows);
    TdtmAccess access(nullptr, m_site->orvikIni());
    m_site->setUserAccess("AllowAllAgencyAccess", true);
    m_site->setUserAccess("UseWindowsAuthentication", false);
    QCOMPARE(access.AllowAllAgencyAccess(), allowAll);
    QCOMPARE(access.UseWindowsAuthentication(), windows);
    // No user is logged in on a fresh object, so the name is empty and the juvenile permission is
    // false.
    QCOMPARE(access.UserName(), QString());
    QCOMPARE(access.CanViewJuvenileInfo(), false);
    // Each of the three connections carries its own program name.
    QCOMPARE(access.EmpMastConnection().ProgramName(), u"EmpMast"_s);
    QCOMPARE(access.UserAccessConnection().ProgramName(), u"UserAccess"_s);
    QCOMPARE(access.CfgConnection().ProgramName(), u"Cfg"_s);
}

void tst_dmAccess::configFileLogin_data()
{
    QTest::addColumn<QString>("configFile");
    QTest::addColumn<QString>("siteLines");
    QTest::addColumn<QString>("overlay");
    // configFile is the separate ini the object is pointed at, siteLines are appended to a copy of
    // the site ini, and overlay is the connection-string fragment expected.
    QTest::newRow("pair from the file")
        << u"[SQL]\nUsername=relay\nPassword=s3cret\n"_s << QString()
        << u"Integrated Security=;User ID=relay;Password=s3cret"_s;
    // With only a user name in the file, the pair is not taken from it and a built-in default pair
    // is used instead.
    QTest::newRow("half a pair: the default pair")
        << u"[SQL]\nUsername=relay\n"_s << QString()
        << u"Integrated Security=;User ID=hubrelayer;Password=pl4ntrow"_s;
    // With an empty config file, the [ConfigFileLogin] section of the site ini supplies the pair.
    QTest::newRow("the site's own pair")
        << QString() << u"[ConfigFileLogin]\nUsername=siteuser\nPassword=sitepass\n"_s
        << u"Integrated Security=;User ID=siteuser;Password=sitepass"_s;
    // Values that would end their item early or add settings are quoted.
    QTest::newRow("password with ;") << u"[SQL]\nUsername=relay\nPassword=pa;ss\n"_s << QString()
                                     << u"Integrated Security=;User ID=relay;Password=\"pa;ss\""_s;
    // A value holding a double quote is wrapped in single quotes rather than double ones.
    QTest::newRow("password with a double quote")
        << u"[SQL]\nUsername=relay\nPassword=a\"b\n"_s << QString()
        << u"Integrated Security=;User ID=relay;Password='a\"b'"_s;
    QTest::newRow("password in braces") << u"[SQL]\nUsername=relay\nPassword={x}\n"_s << QString()
                                        << u"Integrated Security=;User ID=relay;Password=\"{x}\""_s;
    QTest::newRow("password =") << u"[SQL]\nUsername=relay\nPassword==\n"_s << QString()
                                << u"Integrated Security=;User ID=relay;Password=\"=\""_s;
    // Quoting applies to the user name as well as the password.
    QTest::newRow("site's name with ;")
        << QString() << u"[ConfigFileLogin]\nUsername=site;user\nPassword=sitepass\n"_s
        << u"Integrated Security=;User ID=\"site;user\";Password=sitepass"_s;
}

void tst_dmAccess::configFileLogin()
{
    QFETCH(QString, configFile);
    QFETCH(QString, siteLines);
    QFETCH(QString, overlay);
    // Both files live in a temporary directory removed at the end of the slot, so the shared site
    // ini is never edited.
    QTemporaryDir dir;
    const QString configPath = dir.filePath(u"relay.ini"_s);
    QFile config(configPath);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(configFile.toUtf8());
    config.close();
    const QString siteIni = dir.filePath(u"Orvik.ini"_s);
    // The copy keeps all of the site's settings and only gains the extra lines.
    QVERIFY(QFile::copy(m_site->orvikIni(), siteIni));
    QFile site(siteIni);
    QVERIFY(site.open(QIODevice::Append));
    // The leading newline keeps the appended section from joining the copy's last line.
    site.write(u"\n"_s.toUtf8() + siteLines.toUtf8());
    site.close();

    // The ConfigFile wrapper selects the constructor that reads the login pair from configPath.
    TdtmAccess access(nullptr, TdtmAccess::ConfigFile { configPath }, siteIni);
    QCOMPARE(access.QxConfigInfo().ConnectionStringOverlay(), overlay);
}

void tst_dmAccess::overlayGivenToTheModule()
{
    // This constructor takes the overlay text and an override flag directly; the flag reads back
    // through OverrideSettings.
    TdtmAccess access(nullptr, u"Application Name=Movelog"_s, true, m_site->orvikIni());
    QVERIFY(access.QxConfigInfo().OverrideSettings());
    QCOMPARE(access.QxConfigInfo().ConnectionStringOverlay(), u"Application Name=Movelog"_s);
    // The overlay reaches every connection, which still opens.
    QCOMPARE(access.GetUserPrimaryAgency(u"JDOE"_s), u"AB"_s);
}

void tst_dmAccess::employeeLookups_data()
{
    QTest::addColumn<Lookup>("lookup");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("expected");
    // Each case gives the row name, the lookup, JDOE's answer and O'BRIEN's answer. O'BRIEN has no
    // rank, SSN, unit or agency, so those read empty, and its badge is a lone slash joining two
    // empty fields.
    const QList<std::tuple<const char *, Lookup, QString, QString>> cases {
        { "name", [](TdtmAccess &a, const QString &n) { return a.GetLoginOFFNAME(n); },
            u"DOE, JOHN Q"_s, u"PAT O'BRIEN"_s },
        { "rank", [](TdtmAccess &a, const QString &n) { return a.GetLoginOFFRANK(n); }, u"SGT"_s,
            QString() },
        { "rank again", [](TdtmAccess &a, const QString &n) { return a.GetLoginRank(n); }, u"SGT"_s,
            QString() },
        { "ssn", [](TdtmAccess &a, const QString &n) { return a.GetLoginSSN(n); }, u"123-45-6789"_s,
            QString() },
        { "unit", [](TdtmAccess &a, const QString &n) { return a.GetUserUnit(n); }, u"B2"_s,
            QString() },
        { "badge", [](TdtmAccess &a, const QString &n) { return a.GetLoginOFFBADGE(n); },
            u"E7/4411"_s, u"/"_s },
        { "last name first",
            [](TdtmAccess &a, const QString &n) { return a.GetUserLongName(n, true); },
            u"DOE, JOHN Q"_s, u"O'BRIEN, PAT"_s },
        { "first name first",
            [](TdtmAccess &a, const QString &n) { return a.GetUserLongName(n, false); },
            u"JOHN Q DOE"_s, u"PAT O'BRIEN"_s },
        { "exists",
            [](TdtmAccess &a, const QString &n) {
                // Turns the bool into text so it fits the string-valued Lookup column.
                return a.CheckUserExists(n) ? u"yes"_s : u"no"_s;
            },
            u"yes"_s, u"yes"_s },
        { "personnel number", [](TdtmAccess &a, const QString &n) { return a.GetLoginPERNO(n); },
            u"1001"_s, u"1002"_s },
        { "primary agency",
            [](TdtmAccess &a, const QString &n) { return a.GetUserPrimaryAgency(n); }, u"AB"_s,
            QString() },
    };
    // Four rows per case: JDOE, a login containing a quote, a login shaped like an OR clause, and
    // 300 % signs (the LIKE wildcard). The last two must match nobody.
    for (const auto &[what, lookup, jdoe, obrien] : cases) {
        QTest::addRow("%s", what) << lookup << u"JDOE"_s << jdoe;
        QTest::addRow("%s, quote in the name", what) << lookup << u"O'BRIEN"_s << obrien;
        // Only the exists case gives a non-empty answer for a login nobody has, namely no.
        QTest::addRow("%s, no such user", what)
            << lookup << u"X' OR '1'='1"_s << (QByteArray(what) == "exists" ? u"no"_s : QString());
        QTest::addRow("%s, 300 characters", what)
            << lookup << QString(300, u'%') << (QByteArray(what) == "exists" ? u"no"_s : QString());
    }
}

void tst_dmAccess::employeeLookups()
{
    QFETCH(Lookup, lookup);
    QFETCH(QString, login);
    QFETCH(QString, expected);
    // A new object per row, so no row can see what an earlier one loaded.
    TdtmAccess access(nullptr, m_site->orvikIni());
    QCOMPARE(lookup(access, login), expected);
}

void tst_dmAccess::loginNameKeepsItsBlanks()
{
    // A Users row whose name ends in two blanks, plus a matching EmpMast row for personnel number
    // 1005.
    exec(u"EMPMAST"_s,
        u"INSERT INTO Users (UserName, PerNo, UNIQUEKEY) VALUES ('BLANKS  ', '1005', ?)"_s,
        { NewUniqueKey() });
    exec(u"EMPMAST"_s,
        u"INSERT INTO EmpMast (PERNO, NAME, UNIQUEKEY) VALUES ('1005', 'BLANK, BOB', ?)"_s,
        { NewUniqueKey() });
    TdtmAccess access(nullptr, m_site->orvikIni());
    // GetLoginName maps a personnel number back to the login without trimming it.
    QCOMPARE(access.GetLoginName(u"1005"_s), u"BLANKS  "_s);
    QCOMPARE(access.GetLoginName(u"1002"_s), u"O'BRIEN"_s);
    // Unknown personnel numbers give an empty string rather than throwing.
    QCOMPARE(access.GetLoginName(u"none"_s), QString());
    QCOMPARE(access.GetEmployeeNameByPerNo(u"1005"_s), u"BLANK, BOB"_s);
    QCOMPARE(access.GetEmployeeNameByPerNo(u"none"_s), QString());
}

void tst_dmAccess::agencies()
{
    TdtmAccess access(nullptr, m_site->orvikIni());
    QCOMPARE(access.GetPrimaryAgency(), u"AB"_s);
    QCOMPARE(access.GetAgencyNameFromAbrev(u"CD"_s), u"Central District"_s);
    // A quote inside the abbreviation matches no agency and gives an empty name.
    QCOMPARE(access.GetAgencyNameFromAbrev(u"C'D"_s), QString());
    QCOMPARE(access.GetPrimaryAgencyState(u"AB"_s), u"TX"_s);
    // Blank arguments give empty results for both the state and the user's agency.
    QCOMPARE(access.GetPrimaryAgencyState(u"  "_s), QString());
    QCOMPARE(access.GetUserPrimaryAgency(u"  "_s), QString());
}

void tst_dmAccess::telephoneOfTheUser()
{
    TdtmAccess access(nullptr, m_site->orvikIni());
    // Before SetUserName there is no current user, so no telephone.
    QCOMPARE(access.Telephone(), QString());
    access.SetUserName(u"JDOE"_s, false);
    // The number comes from the Office_No set for JDOE's employee row in initTestCase.
    QCOMPARE(access.Telephone(), u"555-0100"_s);
    // Logout comes between users, so the second answer belongs to O'BRIEN alone, whose office
    // number is empty.
    access.Logout();
    access.SetUserName(u"O'BRIEN"_s, false);
    QCOMPARE(access.Telephone(), QString());
}

void tst_dmAccess::passwords_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("strong");
    QTest::addColumn<QString>("message");
    // The current password is valid but fails the strength check, because a new password must
    // differ from the current one.
    QTest::newRow("right password")
        << u"JDOE"_s << AccessTestSite::Password << true << false
        << u"The new password must be different from the current password."_s;
    QTest::newRow("quote in the name")
        << u"O'BRIEN"_s << AccessTestSite::Password << true << false
        << u"The new password must be different from the current password."_s;
    // A wrong password is invalid yet strong: it has enough characters, differs from the current
    // one, and leaves the message empty.
    QTest::newRow("wrong password") << u"JDOE"_s << u"NEWPASS77"_s << false << true << QString();
    // The length limits are 8 and 15 characters, each refused with its own message.
    QTest::newRow("too short") << u"JDOE"_s << u"AB1"_s << false << false
                               << u"The password must be at least 8 characters long."_s;
    QTest::newRow("300 characters") << u"JDOE"_s << QString(300, u'A') << false << false
                                    << u"The password can be at most 15 characters long."_s;
}

void tst_dmAccess::passwords()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, valid);
    QFETCH(bool, strong);
    QFETCH(QString, message);
    TdtmAccess access(nullptr, m_site->orvikIni());
    QCOMPARE(access.CheckUserPassWord(user, password), valid);
    // Filled with text so the empty-message rows prove CheckPasswordStrength clears it, not just
    // leaves it.
    QString error = u"left over"_s;
    QCOMPARE(access.CheckPasswordStrength(user, password, error), strong);
    QCOMPARE(error, message);
}

void tst_dmAccess::updatePassword()
{
    // A fresh user whose last field is true, so the PwdChangeNow check below shows the update
    // resets it.
    m_site->addUser({ u"CHANGER"_s, u"3001"_s, {}, {}, {}, {}, AccessTestSite::Password, true });
    TdtmAccess access(nullptr, m_site->orvikIni());
    QString error;
    // Too short, so it is refused with the length message.
    QVERIFY(!access.UpdateUserPassword(u"CHANGER"_s, u"SHORT1"_s, error));
    QCOMPARE(error, u"The password must be at least 8 characters long."_s);
    QVERIFY(access.UpdateUserPassword(u"CHANGER"_s, u"BRANDNEW42"_s, error));
    QCOMPARE(error, QString());
    QVERIFY(access.CheckUserPassWord(u"CHANGER"_s, u"BRANDNEW42"_s));
    QVERIFY(!access.CheckUserPassWord(u"CHANGER"_s, AccessTestSite::Password));
    // A successful update sets PwdChangeNow to 0 in the Users table.
    QCOMPARE(scalar(u"EMPMAST"_s, u"SELECT PwdChangeNow FROM Users WHERE UserName = 'CHANGER'"_s)
                 .toInt(),
        0);
    // An unknown user gets a generic message, not a length one.
    QVERIFY(!access.UpdateUserPassword(u"NOSUCHUSER"_s, u"BRANDNEW42"_s, error));
    QCOMPARE(error, u"Unable to update password."_s);
}

void tst_dmAccess::accessLevels_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("level");
    // XX is the level given whenever no grant applies.
    QTest::newRow("granted") << u"JDOE"_s << u"EDIT"_s << u"FA"_s;
    // Login and section still match with surrounding blanks and in lower case.
    QTest::newRow("lower case, blanks around the name") << u"  jdoe "_s << u" edit"_s << u"FA"_s;
    QTest::newRow("no row") << u"JDOE"_s << u"DELETE"_s << u"XX"_s;
    QTest::newRow("empty login") << QString() << u"EDIT"_s << u"XX"_s;
    QTest::newRow("unknown user") << u"NOBODY"_s << u"EDIT"_s << u"XX"_s;
}

void tst_dmAccess::accessLevels()
{
    QFETCH(QString, login);
    QFETCH(QString, section);
    QFETCH(QString, level);
    TdtmAccess access(nullptr, m_site->orvikIni());
    QCOMPARE(access.GetAccessLevel(login, u"rms"_s, u"Reports"_s, section), level);
}

void tst_dmAccess::permissionCaching_data()
{
    QTest::addColumn<bool>("caching");
    QTest::addColumn<QString>("seenAfterChange");
    QTest::newRow("cached: the level of the program's start") << true << u"FA"_s;
    QTest::newRow("not cached: the server's level") << false << u"RO"_s;
}

void tst_dmAccess::permissionCaching()
{
    QFETCH(bool, caching);
    QFETCH(QString, seenAfterChange);
    // A grant on its own section, CACHE, so the EDIT rows of initTestCase are untouched.
    m_site->admin().grant(u"JDOE"_s, u"RMS"_s, u"REPORTS"_s, u"CACHE"_s, u"FA"_s);
    m_site->setUserAccess("PermissionCaching", caching);
    TdtmAccess access(nullptr, m_site->orvikIni());
    // The switch is read at construction, so resetting it here leaves this object's setting as
    // fetched.
    m_site->setUserAccess("PermissionCaching", true);
    QCOMPARE(access.GetAccessLevel(u"JDOE"_s, u"RMS"_s, u"REPORTS"_s, u"CACHE"_s), u"FA"_s);
    // The level changes on the server after the first read. With caching the object still answers
    // FA from what it held; without caching it answers RO.
    m_site->admin().grant(u"JDOE"_s, u"RMS"_s, u"REPORTS"_s, u"CACHE"_s, u"RO"_s);
    // Lower-case arguments reach the same cached entry as the upper-case first read.
    QCOMPARE(access.GetAccessLevel(u"jdoe"_s, u"rms"_s, u"reports"_s, u"cache"_s), seenAfterChange);
}

void tst_dmAccess::accessLevelByReportNumber_data()
{
    QTest::addColumn<bool>("allowAll");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("reportNumber");
    QTest::addColumn<QString>("level");
    // A report number prefixed with another agency's abbreviation gives LA instead of the granted
    // FA.
    QTest::newRow("other agency") << false << u"CDUSER"_s << u"EDIT"_s << u"AB12-345"_s << u"LA"_s;
    // Without a grant for the section, the result is XX even for another agency's report.
    QTest::newRow("other agency, no level")
        << false << u"CDUSER"_s << u"DELETE"_s << u"AB12-345"_s << u"XX"_s;
    QTest::newRow("own agency") << false << u"JDOE"_s << u"EDIT"_s << u"AB12-345"_s << u"FA"_s;
    QTest::newRow("own agency stored in lower case")
        << false << u"LOWER"_s << u"EDIT"_s << u"AB12-345"_s << u"FA"_s;
    // A number with no letter prefix, a five-letter prefix, or only blanks falls back to the plain
    // granted level.
    QTest::newRow("no prefix") << false << u"CDUSER"_s << u"EDIT"_s << u"12-345"_s << u"FA"_s;
    QTest::newRow("prefix too long")
        << false << u"CDUSER"_s << u"EDIT"_s << u"ABCDE12"_s << u"FA"_s;
    QTest::newRow("blank number") << false << u"CDUSER"_s << u"EDIT"_s << u"   "_s << u"FA"_s;
    // With AllowAllAgencyAccess on, the agency prefix no longer lowers the level.
    QTest::newRow("all agencies allowed")
        << true << u"CDUSER"_s << u"EDIT"_s << u"AB12-345"_s << u"FA"_s;
}

void tst_dmAccess::accessLevelByReportNumber()
{
    QFETCH(bool, allowAll);
    QFETCH(QString, login);
    QFETCH(QString, section);
    QFETCH(QString, reportNumber);
    QFETCH(QString, level);
    m_site->setUserAccess("AllowAllAgencyAccess", allowAll);
    TdtmAccess access(nullptr, m_site->orvikIni());
    m_site->setUserAccess("AllowAllAgencyAccess", true);
    QCOMPARE(
        access.GetAccessLevelByReportNumber(login, u"RMS"_s, u"REPORTS"_s, section, reportNumber),
        level);
}

void tst_dmAccess::globalFunctions()
{
    // Before dtmAccess is set, the global helper throws.
    QVERIFY_THROWS_EXCEPTION(Exception, GlobalGetLoginPERNO(u"JDOE"_s));
    TdtmAccess access(nullptr, m_site->orvikIni());
    // The global functions work through dtmAccess, set here to this slot's object.
    dtmAccess = &access;
    // A leading blank and lower case still resolve to personnel number 1001.
    QCOMPARE(GlobalGetLoginPERNO(u" jdoe"_s), u"1001"_s);
    QCOMPARE(GlobalGetAccessLevel(u"JDOE"_s, u"RMS"_s, u"REPORTS"_s, u"EDIT"_s), u"FA"_s);
    QCOMPARE(GlobalGetAccessLevel(u"JDOE"_s, u"RMS"_s, u"REPORTS"_s, u"NONE"_s), u"XX"_s);

    // What the master configuration module sees of it.
    ICurrentUser &user = access;
    // Seen through the ICurrentUser interface, no user is logged in yet.
    QCOMPARE(user.UserName(), QString());
    QCOMPARE(user.GetUserPrimaryAgency(u"JDOE"_s), u"AB"_s);
    QCOMPARE(user.GetLoginPERNO(u"JDOE"_s), u"1001"_s);
}

void tst_dmAccess::addUserAccessWritesTheGivenLevel()
{
    TdtmAccess access(nullptr, m_site->orvikIni());
    // Reused for each check, with the personnel number and section bound in order.
    const QString grant = u"SELECT LEVEL FROM ACCESSv4 WHERE PERNO = ? AND SUITE = 'RMS' "
                          "AND MODULE = 'REPORTS' AND SECTION = ?"_s;
    access.AddUserAccess(u"RMS"_s, u"REPORTS"_s, u"EDIT"_s, u"RO"_s, u"1001"_s);
    QCOMPARE(scalar(u"USERACCESS"_s, grant, { u"1001"_s, u"EDIT"_s }).toString(), u"RO"_s);
    access.AddUserAccess(u"RMS"_s, u"REPORTS"_s, u"PRINT"_s, u"PR"_s, u"1001"_s);
    QCOMPARE(scalar(u"USERACCESS"_s, grant, { u"1001"_s, u"PRINT"_s }).toString(), u"PR"_s);
    // Exactly one ACCESSv4 row for that personnel number and section.
    QCOMPARE(scalar(u"USERACCESS"_s,
                 u"SELECT count(*) FROM ACCESSv4 WHERE PERNO = '1001' AND SECTION = 'PRINT'"_s)
                 .toInt(),
        1);
    // A second call for EDIT leaves the query finding FA, the newly given level.
    access.AddUserAccess(u"RMS"_s, u"REPORTS"_s, u"EDIT"_s, u"FA"_s, u"1001"_s);
    QCOMPARE(scalar(u"USERACCESS"_s, grant, { u"1001"_s, u"EDIT"_s }).toString(), u"FA"_s);
}

void tst_dmAccess::accessLevelCatalogue()
{
    TdtmAccess access(nullptr, m_site->orvikIni());
    const QString count = u"SELECT count(*) FROM UAMODULES WHERE SUITE = 'RMS' AND MODULE = "
                          "'REPORTS' AND SECTION = 'AUDIT' AND LEVEL = 'RO'"_s;
    // Adding the same catalogue level twice leaves one UAMODULES row.
    for (int i = 0; i < 2; ++i)
        access.AddAccessLevel(u"RMS"_s, u"REPORTS"_s, u"AUDIT"_s, u"RO"_s, u"Reports"_s,
            u"Audit trail"_s, u"Read only"_s);
    QCOMPARE(scalar(u"USERACCESS"_s, count).toInt(), 1);
    // A user grant on the AUDIT level, so deleting the level has a grant to remove.
    access.AddUserAccess(u"RMS"_s, u"REPORTS"_s, u"AUDIT"_s, u"RO"_s, u"2001"_s);
    // Removes the catalogue row and the ACCESSv4 grant on that section, as the two counts show.
    access.DeleteAccessLevel(u"RMS"_s, u"REPORTS"_s, u"AUDIT"_s, u"RO"_s);
    QCOMPARE(scalar(u"USERACCESS"_s, count).toInt(), 0);
    QCOMPARE(
        scalar(u"USERACCESS"_s, u"SELECT count(*) FROM ACCESSv4 WHERE SECTION = 'AUDIT'"_s).toInt(),
        0);
    // The grant's removal left its audit row, after the one of its grant.
    QCOMPARE(scalar(u"USERACCESS"_s,
                 u"SELECT group_concat(Action, ' ') FROM (SELECT Action FROM AuditLog WHERE "
                 "RecordKey = (SELECT RecordKey FROM AuditLog ORDER BY SeqNo DESC LIMIT 1) "
                 "ORDER BY SeqNo)"_s)
                 .toString(),
        u"INSERT DELETE"_s);
}

// Runs the slots with a core application and no GUI.
QTEST_GUILESS_MAIN(tst_dmAccess)
#include "tst_dmAccess.moc"
