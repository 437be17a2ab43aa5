/*
 * Exercises the suite's stored routines and functions through SqlConnection, the same path the
 * program uses, against the databases TestDatabases provides. The routines covered are number
 * series, property UCR counts, row keys, offense access, password hashing, login and logout,
 * lockout, password strength, a cross-database unit lookup and booking-number comparison. init
 * builds a fresh TestDatabases before every test function and every data row, and cleanup drops
 * it, so rows seeded by one case do not reach the next. Most cases seed rows with ExecSQL, then
 * either call a routine with ExecProc and an SqlParams list or call a function in a SELECT through
 * runStatement, and compare the return value and output parameters. The login cases share
 * empMastWithAnn, setPolicy and logIn, which seed the user, write password rules into CFG and call
 * qxsp_Login with its full argument list.
 */
#include "TestDatabases.h"

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlParams.h"
#include "server/Schema.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <thread>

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
    void logsIn_data();
    void logsIn();
    void locksOutEverySpellingAfterTheThreshold();
    void parallelGuessesStopAtTheThreshold();
    void checksPasswordStrength_data();
    void checksPasswordStrength();
    void findsUnitsInUseByEmployees();
    void bookingNumbersCompareWithoutTrailingBlanks();

private:
    // EMPMAST with the user Ann (password SECRET12), her password last
    // changed `daysAgo` days ago (none when negative); the site's password
    // rules in CFG.
    std::unique_ptr<SqlConnection> empMastWithAnn(int daysAgo, bool changeNow = false);
    // Writes one PasswordPolicy row into CFG's SHAREDINI. The value is stored as text, and the
    // rule's first 22 characters serve as the row's UNIQUEKEY, so rule names that differ within
    // those characters get distinct keys.
    void setPolicy(const QString &rule, int value);
    // Recreated for each case by init; it supplies the connect strings of every database the case
    // opens.
    std::unique_ptr<TestDatabases> m_databases;
    std::unique_ptr<SqlConnection> m_cfg;
};

void tst_ServerRoutines::init()
{
    // A new TestDatabases per case gives each case empty tables. When the suite cannot reach a
    // database the reason is non-empty, and the case is skipped rather than failed.
    m_databases = std::make_unique<TestDatabases>();
    if (!m_databases->skipReason().isEmpty())
        QSKIP(qPrintable(m_databases->skipReason()));
    // Several cases work in CFG, so one connection to it is opened here; the cases that need other
    // databases open their own connections.
    m_cfg = std::make_unique<SqlConnection>();
    m_cfg->SetConnectString(m_databases->suiteDatabase(server::Db::Cfg));
}

void tst_ServerRoutines::cleanup()
{
    // The CFG connection is released before the object that supplied its connect string.
    m_cfg.reset();
    m_databases.reset();
}

// Each row gives the series type and agency asked for, the expected return code, and the
// NextNumber text of two draws in a row. When the draw fails, both draws carry the same message.
void tst_ServerRoutines::drawsNextNumber_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("agency");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // From row k1: prefix PD and next number 41 padded to width 4 give PD0041. The second draw's
    // PD0042 shows the first draw advanced the counter.
    QTest::newRow("agency's own series") << QStringLiteral("BK") << QStringLiteral("PD") << 0
                                         << QStringLiteral("PD0041") << QStringLiteral("PD0042");
    // SO has no BK row of its own, so the expected numbers come from the blank-agency row k2:
    // prefix B, next 7 and width 0 give B7, then B8, with no padding.
    QTest::newRow("site-wide series for another agency")
        << QStringLiteral("BK") << QStringLiteral("SO") << 0 << QStringLiteral("B7")
        << QStringLiteral("B8");
    // Lower-case bk and pd must still reach row k1.
    QTest::newRow("type compared case-blind")
        << QStringLiteral("bk") << QStringLiteral("pd") << 0 << QStringLiteral("PD0041")
        << QStringLiteral("PD0042");
    // No row has type ZZ, so the expected answer is code 1, with the message returned in
    // NextNumber.
    QTest::newRow("unknown series")
        << QStringLiteral("ZZ") << QStringLiteral("PD") << 1 << QStringLiteral("Unknown series")
        << QStringLiteral("Unknown series");
    // Row k3's prefix CASE-NUMBER- is 12 characters, and four digits would make 16, one more than
    // the 15 the NextNumber parameter holds. The expected answer is code 2.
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
    // Three series are seeded: BK for agency PD, BK with a blank agency, and CS for PD, whose
    // prefix leaves no room for its number.
    m_cfg->ExecSQL(insert,
        { QStringLiteral("BK"), QStringLiteral("PD"), QStringLiteral("PD"), 41, 4,
            QStringLiteral("k1") });
    m_cfg->ExecSQL(insert,
        { QStringLiteral("BK"), QStringLiteral(""), QStringLiteral("B"), 7, 0,
            QStringLiteral("k2") });
    m_cfg->ExecSQL(insert,
        { QStringLiteral("CS"), QStringLiteral("PD"), QStringLiteral("CASE-NUMBER-"), 1, 4,
            QStringLiteral("k3") });

    // Two draws on the same connection show whether the first draw moved the counter.
    for (const QString &expected : { first, second }) {
        // A new SqlParams is built for each draw, so no output of the first draw is sent into the
        // second.
        SqlParams params;
        params.Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
        params.Add(QStringLiteral("NumberType"), QMetaType::QString, ParamDirection::Input, 3)
            .SetValue(type);
        params.Add(QStringLiteral("Agency"), QMetaType::QString, ParamDirection::Input, 4)
            .SetValue(agency);
        params.Add(QStringLiteral("ServerKey"), QMetaType::QString, ParamDirection::Input, 22)
            .SetValue(QString());
        // InputOutput with width 15: the routine writes either the new number or its error text
        // here.
        params.Add(
            QStringLiteral("NextNumber"), QMetaType::QString, ParamDirection::InputOutput, 15);
        m_cfg->ExecProc(QStringLiteral("qxsp_GetNextNumber;1"), params);
        QCOMPARE(params.ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger(), code);
        QCOMPARE(params.ParamByName(QStringLiteral("NextNumber")).AsString(), expected);
    }
}

// GUN has a UCR code, CAR's code is only blanks and BIKE's is NULL. The expected count of 2 shows
// that blanks and NULL are both taken as a missing code.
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
    // Each call to newid() gives the function its own input, so the two keys in the row must
    // differ. 22 characters is also the length of the session keys checked below.
    SqlRows keys = m_cfg->runStatement(
        QStringLiteral("SELECT fnqx_GetUniqueID(newid()), fnqx_GetUniqueID(newid())"), {});
    // One row is expected; next() positions the query on it before value() is read.
    QVERIFY(keys.next());
    QCOMPARE(keys.value(0).toString().size(), 22);
    QVERIFY(keys.value(0).toString() != keys.value(1).toString());
}

// Only O-1 is restricted, and only to P1; access is expected as 1 or 0.
void tst_ServerRoutines::checksOffenseAccess_data()
{
    QTest::addColumn<QString>("offense");
    QTest::addColumn<QString>("person");
    QTest::addColumn<int>("access");
    // O-2 has no row in OffenseRestrictedAccess, so any person is expected to have access.
    QTest::newRow("unrestricted offense") << QStringLiteral("O-2") << QStringLiteral("P9") << 1;
    QTest::newRow("person on the list") << QStringLiteral("O-1") << QStringLiteral("P1") << 1;
    // Blanks around either argument must not prevent the match with the stored O-1 and P1.
    QTest::newRow("blanks around the values")
        << QStringLiteral(" O-1 ") << QStringLiteral("P1  ") << 1;
    QTest::newRow("person not on the list") << QStringLiteral("O-1") << QStringLiteral("P9") << 0;
}

void tst_ServerRoutines::checksOffenseAccess()
{
    QFETCH(QString, offense);
    QFETCH(QString, person);
    QFETCH(int, access);
    // OffenseRestrictedAccess lives in the Offense database, so this case opens its own connection
    // instead of using m_cfg.
    SqlConnection db;
    db.SetConnectString(m_databases->suiteDatabase(server::Db::Offense));
    db.ExecSQL(QStringLiteral("INSERT INTO OffenseRestrictedAccess (OffenseNo, PerNo, UNIQUEKEY) "
                              "VALUES (?, ?, ?)"),
        { QStringLiteral("O-1"), QStringLiteral("P1"), QStringLiteral("r1") });
    SqlRows answer = db.runStatement(
        QStringLiteral("SELECT fnqx_PersonHasOffenseAccess(?, ?)"), { offense, person });
    QVERIFY(answer.next());
    QCOMPARE(answer.value(0).toInt(), access);
}

void tst_ServerRoutines::hashesAndChecksPasswords()
{
    SqlConnection db;
    db.SetConnectString(m_databases->suiteDatabase(server::Db::EmpMast));
    // fnqx_EncryptPassword runs inside the INSERT, so only its result is stored in
    // EncryptedPassword.
    db.ExecSQL(QStringLiteral("INSERT INTO Users (UserName, PerNo, EncryptedPassword, UNIQUEKEY) "
                              "VALUES (?, ?, fnqx_EncryptPassword(?), ?)"),
        { QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("SECRET12"),
            QStringLiteral("u1") });
    SqlRows stored = db.runStatement(QStringLiteral("SELECT EncryptedPassword FROM Users"), {});
    QVERIFY(stored.next());
    QVERIFY(!stored.value(0).toString().contains(QStringLiteral("SECRET12")));
    // The user's name is found without regard to letter case.
    SqlRows checks = db.runStatement(
        QStringLiteral("SELECT fnqx_CheckPassword(?, ?), fnqx_CheckPassword(?, ?), "
                       "fnqx_CheckPassword(?, ?)"),
        { QStringLiteral("ANN"), QStringLiteral("SECRET12"), QStringLiteral("Ann"),
            QStringLiteral("SECRET13"), QStringLiteral("Bob"), QStringLiteral("SECRET12") });
    // The columns are checked in order: the right password with the name in another case (1), the
    // right name with a wrong password (0), and an unknown user (0).
    QVERIFY(checks.next());
    QCOMPARE(checks.value(0).toInt(), 1);
    QCOMPARE(checks.value(1).toInt(), 0);
    QCOMPARE(checks.value(2).toInt(), 0);
}

void tst_ServerRoutines::opensAndClosesSessions()
{
    SqlConnection db;
    db.SetConnectString(m_databases->suiteDatabase(server::Db::EmpMast));
    // qxsp_WriteLoginHistory opens a session for ann without any password check. The session key
    // comes back through the 22-wide InputOutput parameter and is then used to log out.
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
        // The same key is sent on both passes, so only the first call can find the session still
        // open.
        SqlParams logout;
        logout.Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
        logout.Add(QStringLiteral("LoginSessionKey"), QMetaType::QString).SetValue(key);
        db.ExecProc(QStringLiteral("qxsp_Logout"), logout);
        QCOMPARE(logout.ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger(), expected);
    }
}

std::unique_ptr<SqlConnection> tst_ServerRoutines::empMastWithAnn(int daysAgo, bool changeNow)
{
    auto db = std::make_unique<SqlConnection>();
    db->SetConnectString(m_databases->suiteDatabase(server::Db::EmpMast));
    // Ann's name, PerNo and key u1 are fixed; only the date of the last change and the change-now
    // flag vary between callers.
    db->ExecSQL(QStringLiteral("INSERT INTO Users (UserName, PerNo, EncryptedPassword, "
                               "PwdLastChanged, PwdChangeNow, UNIQUEKEY) "
                               "VALUES ('Ann', '1', fnqx_EncryptPassword(?), ?, ?, 'u1')"),
        { QStringLiteral("SECRET12"),
            daysAgo < 0 ? QVariant(QMetaType(QMetaType::QDateTime))
                        : QVariant(QDateTime::currentDateTime().addDays(-daysAgo)),
            changeNow ? 1 : 0 });
    // The caller keeps this connection and calls the login routines on it, so history rows are
    // read back through the same database.
    return db;
}

void tst_ServerRoutines::setPolicy(const QString &rule, int value)
{
    m_cfg->ExecSQL(QStringLiteral("INSERT INTO SHAREDINI (VariableGroup, VariableId, "
                                  "VariableValue, UNIQUEKEY) VALUES ('PasswordPolicy', ?, ?, ?)"),
        { rule, QString::number(value), rule.left(22) });
}

namespace {

// Holds what qxsp_Login returns. result starts at -1, which differs from the 0 and 1 the routine
// is expected to give.
struct LoginAnswer {
    int result = -1;
    bool expired = false;
    QString message;
    QString sessionKey;
};

// Calls qxsp_Login with the full argument list: name and password as 15-wide inputs,
// PasswordExpired and ErrorMessage as outputs, the module name and version, and the session key.
// The four outputs are copied into a LoginAnswer.
LoginAnswer logIn(SqlConnection &db, const QString &userName, const QString &password)
{
    SqlParams params;
    params.Add(QStringLiteral("RETURN_VALUE"), QMetaType::Int, ParamDirection::ReturnValue);
    params.Add(QStringLiteral("UserName"), QMetaType::QString, ParamDirection::Input, 15)
        .SetValue(userName);
    params.Add(QStringLiteral("Password"), QMetaType::QString, ParamDirection::Input, 15)
        .SetValue(password);
    params.Add(QStringLiteral("PasswordExpired"), QMetaType::Bool, ParamDirection::InputOutput);
    params.Add(
        QStringLiteral("ErrorMessage"), QMetaType::QString, ParamDirection::InputOutput, 300);
    params.Add(QStringLiteral("PrimaryLogin"), QMetaType::Bool).SetValue(true);
    params.Add(QStringLiteral("ModuleName"), QMetaType::QString, ParamDirection::Input, 128)
        .SetValue(QStringLiteral("Movelog"));
    params.Add(QStringLiteral("ModuleVersion"), QMetaType::QString, ParamDirection::Input, 128)
        .SetValue(QStringLiteral("1.0"));
    params.Add(
        QStringLiteral("LoginSessionKey"), QMetaType::QString, ParamDirection::InputOutput, 22);
    db.ExecProc(QStringLiteral("qxsp_Login;1"), params);
    return { params.ParamByName(QStringLiteral("RETURN_VALUE")).AsInteger(),
        params.ParamByName(QStringLiteral("PasswordExpired")).AsBoolean(),
        params.ParamByName(QStringLiteral("ErrorMessage")).AsString(),
        params.ParamByName(QStringLiteral("LoginSessionKey")).AsString() };
}

// The same text is expected for a wrong password and for an unknown name, so the answer does not
// say which one failed.
const QString InvalidLogin = QStringLiteral("Invalid user name or password.");

} // namespace

// Each row gives the name and password typed, how many days ago Ann's password was changed (-1 for
// never), her change-now flag, and the expected result, PasswordExpired flag and message.
void tst_ServerRoutines::logsIn_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("changedDaysAgo");
    QTest::addColumn<bool>("changeNow");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<QString>("message");
    QTest::newRow("right password") << "Ann"
                                    << "SECRET12" << 1 << false << 1 << false << "";
    QTest::newRow("name in another case") << "aNN"
                                          << "SECRET12" << 1 << false << 1 << false << "";
    QTest::newRow("wrong password") << "Ann"
                                    << "SECRET13" << 1 << false << 0 << false << InvalidLogin;
    QTest::newRow("nobody of that name") << "Bob"
                                         << "SECRET12" << 1 << false << 0 << false << InvalidLogin;
    // 91 days is past the MaximumAgeDays of 90 set in logsIn: the login succeeds, but the password
    // is reported expired.
    QTest::newRow("older than the site allows") << "Ann"
                                                << "SECRET12" << 91 << false << 1 << true << "";
    QTest::newRow("to be changed at login") << "Ann"
                                            << "SECRET12" << 1 << true << 1 << true << "";
    // A NULL PwdLastChanged is also expected to count as expired, while the login still succeeds.
    QTest::newRow("never changed") << "Ann"
                                   << "SECRET12" << -1 << false << 1 << true << "";
}

void tst_ServerRoutines::logsIn()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(int, changedDaysAgo);
    QFETCH(bool, changeNow);
    QFETCH(int, result);
    QFETCH(bool, expired);
    QFETCH(QString, message);
    // The 90-day limit is written for every row; rows whose password changed 1 day ago stay under
    // it.
    setPolicy(QStringLiteral("MaximumAgeDays"), 90);
    const auto db = empMastWithAnn(changedDaysAgo, changeNow);
    const LoginAnswer answer = logIn(*db, userName, password);
    QCOMPARE(answer.result, result);
    QCOMPARE(answer.expired, expired);
    QCOMPARE(answer.message, message);
    // A 22-character session key is expected only on success; a failed login leaves the key empty.
    QCOMPARE(answer.sessionKey.size(), result == 1 ? 22 : 0);
    // Every attempt leaves its history row, under the stored name when there is one.
    SqlRows history = db->runStatement(
        QStringLiteral("SELECT UserName, Success, LoginSessionKey FROM LoginHistory"), {});
    QVERIFY(history.next());
    // For any spelling of Ann, the name is logged as stored. For the unknown name Bob, the
    // expected text is the name upper-cased, BOB.
    QCOMPARE(history.value(0).toString(),
        userName == QLatin1String("Bob") ? QStringLiteral("BOB") : QStringLiteral("Ann"));
    QCOMPARE(history.value(1).toInt(), result);
    QCOMPARE(history.value(2).toString(), answer.sessionKey);
    // Exactly one history row is expected per attempt.
    QVERIFY(!history.next());
}

// Attempts count under the stored name whatever its spelling; the lockout
// ends LockoutMinutes after the last failure.
void tst_ServerRoutines::locksOutEverySpellingAfterTheThreshold()
{
    // Three failures are allowed, followed by a 10-minute lockout.
    setPolicy(QStringLiteral("LockoutThreshold"), 3);
    setPolicy(QStringLiteral("LockoutMinutes"), 10);
    const auto db = empMastWithAnn(1);
    // Each spelling fails once. Together the three reach the threshold of 3 only if they are
    // counted under the one stored name.
    for (const char *spelling : { "ann", "ANN", "Ann" })
        QCOMPARE(logIn(*db, QString::fromLatin1(spelling), QStringLiteral("WRONG123")).message,
            InvalidLogin);
    // A fourth spelling with the right password is still refused: the lockout text names the 10
    // minutes set above, and no session key is given.
    const LoginAnswer locked = logIn(*db, QStringLiteral("aNn"), QStringLiteral("SECRET12"));
    QCOMPARE(locked.result, 0);
    QCOMPARE(
        locked.message, QStringLiteral("Too many failed login attempts. Try again in 10 minutes."));
    QCOMPARE(locked.sessionKey, QString());

    // Eleven minutes later the name is free again.
    db->ExecSQL(QStringLiteral("UPDATE LoginHistory SET LoginTime = ?"),
        { QDateTime::currentDateTime().addSecs(-11 * 60) });
    QCOMPARE(logIn(*db, QStringLiteral("Ann"), QStringLiteral("SECRET12")).result, 1);
}

// Guesses sent at once, each on its own session, queue on the name: each
// sees the ones before it, so no more than the threshold are ever checked.
void tst_ServerRoutines::parallelGuessesStopAtTheThreshold()
{
    // No LockoutMinutes row is written here, so the expected lockout text below names 15 minutes.
    setPolicy(QStringLiteral("LockoutThreshold"), 3);
    const auto db = empMastWithAnn(1);
    // Each thread opens its own connection from this connect string, so the eight guesses run on
    // separate sessions.
    const QString cs = m_databases->suiteDatabase(server::Db::EmpMast);
    constexpr int Guesses = 8;
    // The list starts as eight empty strings. Each thread writes only its own index, so no two
    // threads write the same element.
    QStringList messages(Guesses);
    std::vector<std::thread> guessers;
    for (int i = 0; i < Guesses; ++i) {
        // cs and messages are captured by reference; both outlive the threads, because every
        // thread is joined below before the function returns.
        guessers.emplace_back([&cs, &messages, i] {
            // An exception leaving a std::thread ends the program, so it is caught here and its
            // message recorded, which then shows up in the counts below.
            try {
                SqlConnection guesser;
                guesser.SetConnectString(cs);
                // Odd-numbered threads use ann and even-numbered ones ANN, so the two spellings
                // are interleaved.
                messages[i] = logIn(guesser, i % 2 ? QStringLiteral("ann") : QStringLiteral("ANN"),
                    QStringLiteral("WRONG123"))
                                  .message;
            } catch (const Exception &error) {
                messages[i] = error.message();
            }
        });
    }
    for (std::thread &guesser : guessers)
        guesser.join();
    // Of the 8 wrong guesses, exactly 3 are expected to get the invalid-login text and the other 5
    // the lockout text.
    QCOMPARE(messages.count(InvalidLogin), 3);
    QCOMPARE(
        messages.count(QStringLiteral("Too many failed login attempts. Try again in 15 minutes.")),
        Guesses - 3);
}

// The rows run against a MinimumLength of 9, a user renamed ann4567890 and the current password
// SECRET12A. Both of those are at least 9 characters, so the last two rows can fail only on their
// own rule.
void tst_ServerRoutines::checksPasswordStrength_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::newRow("good") << "NEWPASS99" << true << "";
    QTest::newRow("shorter than the site's minimum")
        << "AB12" << false << "The password must be at least 9 characters long.";
    QTest::newRow("letters only") << "ABCDEFGHIJ" << false
                                  << "The password must contain both letters and digits.";
    QTest::newRow("digits only") << "1234567890" << false
                                 << "The password must contain both letters and digits.";
    // This password equals the stored name, and differs from the ANN4567890 passed in only by
    // letter case.
    QTest::newRow("the user's name")
        << "ann4567890" << false << "The password must not be the same as the user name.";
    QTest::newRow("the current password")
        << "SECRET12A" << false << "The new password must be different from the current password.";
}

void tst_ServerRoutines::checksPasswordStrength()
{
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    setPolicy(QStringLiteral("MinimumLength"), 9);
    const auto db = empMastWithAnn(1);
    // Ann's name and password are replaced so that each rejected row breaks exactly one rule.
    db->ExecSQL(QStringLiteral("UPDATE Users SET UserName = 'ann4567890', "
                               "EncryptedPassword = fnqx_EncryptPassword('SECRET12A')"));
    SqlParams params;
    // The return value is read as a Boolean: true means the password is accepted, in which case
    // ErrorMessage is expected to be empty.
    params.Add(QStringLiteral("RETURN_VALUE"), QMetaType::Bool, ParamDirection::ReturnValue);
    params.Add(QStringLiteral("UserName"), QMetaType::QString, ParamDirection::Input, 15)
        .SetValue(QStringLiteral("ANN4567890"));
    params.Add(QStringLiteral("Password"), QMetaType::QString, ParamDirection::Input, 15)
        .SetValue(password);
    params.Add(
        QStringLiteral("ErrorMessage"), QMetaType::QString, ParamDirection::InputOutput, 300);
    db->ExecProc(QStringLiteral("qxsp_CheckPasswordStrength;1"), params);
    QCOMPARE(params.ParamByName(QStringLiteral("RETURN_VALUE")).AsBoolean(), accepted);
    QCOMPARE(params.ParamByName(QStringLiteral("ErrorMessage")).AsString(), message);
}

// CFG asks EMPMAST: the embedded server reads its file, PostgreSQL its link.
void tst_ServerRoutines::findsUnitsInUseByEmployees()
{
    // The employees are written in EMPMAST, while the function is called through m_cfg on CFG.
    SqlConnection empMast;
    empMast.SetConnectString(m_databases->suiteDatabase(server::Db::EmpMast));
    empMast.ExecSQL(
        QStringLiteral("INSERT INTO EMPMAST (PERNO, PrimaryAgency, UNIT, HIDE, UNIQUEKEY) "
                       "VALUES ('1', 'SO', 'K9', 0, 'e1'), ('2', 'SO', 'OLD', 1, 'e2')"));
    // Three pairs are checked: SO/K9, held by a visible employee (1); SO/OLD, held only by a
    // hidden one; and PD/K9, whose unit appears only under SO (0).
    SqlRows answer = m_cfg->runStatement(
        QStringLiteral("SELECT fnqx_UnitInUseByEmployee(?, ?), fnqx_UnitInUseByEmployee(?, ?), "
                       "fnqx_UnitInUseByEmployee(?, ?)"),
        { QStringLiteral("SO"), QStringLiteral("K9"), QStringLiteral("SO"), QStringLiteral("OLD"),
            QStringLiteral("PD"), QStringLiteral("K9") });
    QVERIFY(answer.next());
    QCOMPARE(answer.value(0).toInt(), 1);
    QCOMPARE(answer.value(1).toInt(), 0); // hidden employees do not count
    QCOMPARE(answer.value(2).toInt(), 0);
}

// As on SQL Server, trailing blanks of a booking number do not count: a
// search finds the stored number, and the database refuses a second active
// record of a booking typed with a blank.
void tst_ServerRoutines::bookingNumbersCompareWithoutTrailingBlanks()
{
    SqlConnection jail;
    jail.SetConnectString(m_databases->suiteDatabase(server::Db::Jail));
    const QString insert
        = QStringLiteral("INSERT INTO Movelog (BookNo, Active, UNIQUEKEY) VALUES (?, ?, ?)");
    // An active B1 and an inactive B1 followed by two blanks are stored. The second row is
    // accepted because it is not active.
    jail.ExecSQL(insert, { QStringLiteral("B1"), 1, QStringLiteral("m1") });
    jail.ExecSQL(insert, { QStringLiteral("B1  "), 0, QStringLiteral("m2") });
    // The search uses B1 with one trailing blank. The count of 1 covers the active row only, since
    // the other B1 is inactive.
    SqlRows found = jail.runStatement(
        QStringLiteral("SELECT COUNT(*) FROM Movelog WHERE BookNo = ? AND Active = 1"),
        { QStringLiteral("B1 ") });
    QVERIFY(found.next());
    QCOMPARE(found.value(0).toInt(), 1);
    // An active B1 with a trailing blank is refused with EDatabaseError, because it matches the
    // stored active B1.
    QVERIFY_THROWS_EXCEPTION(
        EDatabaseError, jail.ExecSQL(insert, { QStringLiteral("B1 "), 1, QStringLiteral("m3") }));
}

// Runs the suite with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_ServerRoutines)
#include "tst_ServerRoutines.moc"
