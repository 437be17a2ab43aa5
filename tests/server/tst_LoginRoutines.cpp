/*
 * Exercises the server's login routines and SQL helper functions against a temporary site, driving
 * time with a ManualClock so that lockout windows and password ages move only when a test advances
 * them. Each test gets a fresh TemporarySite and EmpMast connection from init, holding one user
 * OFFICER with password SECRET12, and cleanup drops both. Logins go through loginOn, which builds
 * the whole qxsp_Login parameter list and reads the outputs back from that same list. Results are
 * then checked in the returned parameters and, through count and the sql helpers, in LoginHistory,
 * LoginSessions and Users.
 */
#include "ServerFixture.h"

#include "ManualClock.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlDateTime.h"
#include "server/Passwords.h"

#include <QSqlQuery>

#include <thread>

using namespace server;

namespace {

// Expected for an unknown name and for a wrong password alike, so a refusal never reveals which of
// the two failed.
const QString Invalid = QStringLiteral("Invalid user name or password.");

bool isLockedMessage(const QString &message)
{
    // Matched by prefix because the full lockout text goes on to name the remaining wait, e.g.
    // "Try again in 15 minutes."
    return message.startsWith(QStringLiteral("Too many failed login attempts."));
}

} // namespace

class tst_LoginRoutines : public QObject {
    Q_OBJECT

private:
    // Owns the temporary site; cleanup resets the connection opened from it first, then the site.
    std::unique_ptr<TemporarySite> m_site;
    std::unique_ptr<EmbeddedConnection> m_empMast;
    // Passed to every callRoutine so the routines read the test's time instead of the wall clock.
    ManualClock m_clock;

    QSqlDatabase &db() { return m_empMast->db(); }

    // Logs in on the shared EmpMast connection; primary defaults to true, the case that opens a
    // session.
    RoutineParameters login(const QString &user, const QString &password, bool primary = true)
    {
        return loginOn(db(), user, password, primary);
    }

    // Takes the connection as an argument so worker threads can log in on connections of their
    // own. Entries given {} are outputs that callRoutine fills in place, which is why the list
    // itself is returned.
    RoutineParameters loginOn(
        QSqlDatabase &empMast, const QString &user, const QString &password, bool primary = true)
    {
        RoutineParameters params = parameters({ { "RETURN_VALUE", {} }, { "UserName", user },
            { "Password", password }, { "PasswordExpired", {} }, { "ErrorMessage", {} },
            { "PrimaryLogin", primary }, { "ModuleName", QStringLiteral("movelog") },
            { "ModuleVersion", QStringLiteral("2.1.0") }, { "LoginSessionKey", {} } });
        callRoutine(empMast, QStringLiteral("qxsp_Login"), params, m_clock);
        return params;
    }

    // A null RETURN_VALUE converts to 0 and so counts as a refusal.
    bool accepted(const RoutineParameters &result)
    {
        return valueOf(result, "RETURN_VALUE").toInt() != 0;
    }

    // The values bind to the statement's ? placeholders in order.
    int count(const QString &statement, std::initializer_list<QVariant> values = {})
    {
        return sql::scalar(db(), statement, values).toInt();
    }

private Q_SLOTS:
    void init()
    {
        // Set before addUser so OFFICER's password date is ten days before the clock, well inside
        // the default 90-day limit.
        m_clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
        m_site = std::make_unique<TemporarySite>();
        m_empMast = m_site->open(Db::EmpMast);
        addUser(db(), QStringLiteral("OFFICER"), QStringLiteral("SECRET12"),
            m_clock.now().addDays(-10));
    }

    void cleanup()
    {
        // Resets the connection before the site it came from.
        m_empMast.reset();
        m_site.reset();
    }

    // First in the suite: before the fix, only the first unknown name of a
    // process paid for making the check's stand-in hash.
    void loginCostsOneArgon2RunWhetherOrNotTheNameIsKnown_data()
    {
        // Each row, whether a name is unknown, known, or stored without a password, must cost
        // exactly one Argon2 run.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("unknown name, first in the process") << "NOBODY"
                                                            << "SECRET12";
        QTest::newRow("known name, wrong password") << "OFFICER"
                                                    << "SECRET13";
        QTest::newRow("known name, right password") << "OFFICER"
                                                    << "SECRET12";
        QTest::newRow("unknown name again") << "SOMEBODY"
                                            << "SECRET12";
        QTest::newRow("name without a password") << "NOPASS"
                                                 << "SECRET12";
    }

    void loginCostsOneArgon2RunWhetherOrNotTheNameIsKnown()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        // Added in every row so the last row finds NOPASS; in the other rows it is just an extra
        // user.
        addUser(db(), QStringLiteral("NOPASS"), QString(), m_clock.now());
        // The counter keeps growing across rows, so only the difference around a single login is
        // compared.
        const quint64 before = passwords::argon2Runs();
        login(user, password);
        QCOMPARE(passwords::argon2Runs() - before, quint64(1));
    }

    // The stand-in costs what a stored password costs, and matches nothing.
    void unknownUserHashHasTheStoredCost()
    {
        // The stored text starts with '$', so section 0 is empty and sections 1 to 3 hold
        // algorithm, version and parameters, leaving salt and hash out of the comparison.
        const auto costOf = [](const QString &stored) { return stored.section(u'$', 1, 3); };
        QCOMPARE(
            costOf(passwords::unknownUserHash()), costOf(passwords::hash(QStringLiteral("x"))));
        // Ensures costOf really extracted a cost; two empty sections would otherwise compare
        // equal.
        QVERIFY(
            costOf(passwords::unknownUserHash()).startsWith(QStringLiteral("argon2id$v=19$m=")));
        QVERIFY(!passwords::verify(passwords::unknownUserHash(), QString()));
        QVERIFY(!passwords::verify(passwords::unknownUserHash(), QStringLiteral("no such user")));
    }

    // recordedAs is the name expected in LoginHistory: the upper-cased input, for unknown names
    // too.
    void loginOutcome_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("recordedAs");
        QTest::newRow("right password") << "OFFICER"
                                        << "SECRET12" << true << "OFFICER";
        QTest::newRow("name in another case") << "officer"
                                              << "SECRET12" << true << "OFFICER";
        QTest::newRow("wrong password") << "OFFICER"
                                        << "SECRET13" << false << "OFFICER";
        QTest::newRow("password in another case") << "OFFICER"
                                                  << "secret12" << false << "OFFICER";
        QTest::newRow("empty password") << "OFFICER"
                                        << "" << false << "OFFICER";
        QTest::newRow("unknown user") << "Nobody"
                                      << "SECRET12" << false << "NOBODY";
        // Fifteen characters with ß; the expected record keeps ß unchanged, so the upper-cased
        // name stays at 15, the UserName limit that callIsRefused checks.
        QTest::newRow("unknown name of full width beyond ASCII") << QStringLiteral(
            "straßestraßestr") << "SECRET12" << false << QStringLiteral("STRAßESTRAßESTR");
        QTest::newRow("empty user") << ""
                                    << "" << false << "";
    }

    void loginOutcome()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QFETCH(QString, recordedAs);
        const RoutineParameters result = login(user, password);
        // this-> is needed because the fetched bool accepted hides the member function.
        QCOMPARE(this->accepted(result), accepted);
        // One message for an unknown user and a wrong password alike.
        QCOMPARE(valueOf(result, "ErrorMessage").toString(), accepted ? QString() : Invalid);
        // A session key of full length on success, an empty one on refusal.
        QCOMPARE(
            valueOf(result, "LoginSessionKey").toString().size(), accepted ? UniqueKeyLength : 0);
        // Every attempt leaves exactly one history row, with Success stored as 0 or 1.
        QCOMPARE(count(QStringLiteral(
                           "SELECT count(*) FROM LoginHistory WHERE UserName = ? AND Success = ?"),
                     { recordedAs, int(accepted) }),
            1);
    }

    void userWithoutPasswordCannotLogIn()
    {
        addUser(db(), QStringLiteral("NOPASS"), QString(), m_clock.now());
        // An empty password against a user stored with no password is still refused, with the
        // usual message.
        const RoutineParameters result = login(QStringLiteral("NOPASS"), QString());
        QVERIFY(!accepted(result));
        QCOMPARE(valueOf(result, "ErrorMessage").toString(), Invalid);
    }

    // A password whose age equals the limit counts as expired (89 days not, 90 days yes); a limit
    // of 0 never expires, and unreadable text keeps the default of 90, so 91 days expires.
    void expiry_data()
    {
        QTest::addColumn<int>("ageDays"); // -1: never changed
        QTest::addColumn<bool>("changeNow");
        QTest::addColumn<QString>("maximumAgeDays"); // SHAREDINI value, empty: default 90
        QTest::addColumn<bool>("expired");
        QTest::newRow("fresh") << 10 << false << "" << false;
        QTest::newRow("one day short of the default") << 89 << false << "" << false;
        QTest::newRow("at the default age") << 90 << false << "" << true;
        QTest::newRow("change demanded") << 1 << true << "" << true;
        QTest::newRow("never changed") << -1 << false << "" << true;
        QTest::newRow("site policy of 30 days") << 31 << false << "30" << true;
        QTest::newRow("site policy: never expire") << 1000 << false << "0" << false;
        QTest::newRow("unreadable policy keeps default") << 91 << false << "soon" << true;
    }

    void expiry()
    {
        QFETCH(int, ageDays);
        QFETCH(bool, changeNow);
        QFETCH(QString, maximumAgeDays);
        QFETCH(bool, expired);
        // Written only when the row gives a value, so rows with an empty value run under the
        // routine's default.
        if (!maximumAgeDays.isEmpty())
            setSharedSetting(*m_site, QStringLiteral("PasswordPolicy"),
                QStringLiteral("MaximumAgeDays"), maximumAgeDays);
        // ageDays of -1 becomes a null QDateTime, i.e. no change date; changeNow demands a change
        // whatever the age.
        addUser(db(), QStringLiteral("AGED"), QStringLiteral("AGED1234"),
            ageDays < 0 ? QDateTime() : m_clock.now().addDays(-ageDays), changeNow);
        const RoutineParameters result = login(QStringLiteral("AGED"), QStringLiteral("AGED1234"));
        // Expired passwords still log in; expiry is reported through PasswordExpired, not through
        // refusal.
        QVERIFY(accepted(result));
        QCOMPARE(valueOf(result, "PasswordExpired").toBool(), expired);
    }

    void lockoutAfterThresholdAndFreeAfterDuration()
    {
        // Five failures, 10 seconds apart at 0 to 40 s, reach the default threshold of 5; the
        // clock stands at 50 s afterwards.
        for (int i = 0; i < 5; ++i) {
            QVERIFY(!accepted(login(QStringLiteral("OFFICER"), QStringLiteral("WRONG123"))));
            m_clock.advanceSeconds(10);
        }
        // The right password no longer helps while the lock lasts.
        RoutineParameters locked = login(QStringLiteral("OFFICER"), QStringLiteral("SECRET12"));
        QVERIFY(!accepted(locked));
        QCOMPARE(valueOf(locked, "ErrorMessage").toString(),
            QStringLiteral("Too many failed login attempts. Try again in 15 minutes."));

        // At 14 min 50 s the lock still holds.
        m_clock.advanceSeconds(14 * 60);
        locked = login(QStringLiteral("OFFICER"), QStringLiteral("SECRET12"));
        QVERIFY(!accepted(locked));

        // Now at 29 min 50 s, more than 15 minutes after every earlier attempt, the right password
        // is accepted.
        m_clock.advanceSeconds(15 * 60);
        QVERIFY(accepted(login(QStringLiteral("OFFICER"), QStringLiteral("SECRET12"))));
    }

    // Cases: an empty threshold keeps the default of 5, so 4 failures do not lock; 6 failures
    // split by a success leave 3 on each side; a threshold of 3 locks after 3; 0 turns lockout off
    // even after 20.
    void lockoutPolicy_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("threshold"); // SHAREDINI value
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("successInBetween");
        QTest::addColumn<bool>("locked");
        QTest::newRow("below the default") << "OFFICER"
                                           << "" << 4 << false << false;
        QTest::newRow("a success resets the count") << "OFFICER"
                                                    << "" << 6 << true << false;
        QTest::newRow("site threshold of 3") << "OFFICER"
                                             << "3" << 3 << false << true;
        QTest::newRow("lockout switched off") << "OFFICER"
                                              << "0" << 20 << false << false;
        // A name that does not exist answers like one that does.
        QTest::newRow("unknown name") << "NOBODY"
                                      << "" << 5 << false << true;
    }

    void lockoutPolicy()
    {
        QFETCH(QString, user);
        QFETCH(QString, threshold);
        QFETCH(int, failures);
        QFETCH(bool, successInBetween);
        QFETCH(bool, locked);
        if (!threshold.isEmpty())
            setSharedSetting(*m_site, QStringLiteral("PasswordPolicy"),
                QStringLiteral("LockoutThreshold"), threshold);
        for (int i = 0; i < failures; ++i) {
            // The success comes after failures / 2 failures, e.g. after 3 of 6, and restarts the
            // count.
            if (successInBetween && i == failures / 2)
                QVERIFY(accepted(login(user, QStringLiteral("SECRET12"))));
            // The answer is ignored; only the final attempt's message decides the row.
            login(user, QStringLiteral("WRONG123"));
        }
        // NOBODY is refused whatever happens, so the check looks only at whether the refusal is a
        // lockout.
        const RoutineParameters result = login(user, QStringLiteral("SECRET12"));
        QCOMPARE(valueOf(result, "ErrorMessage").toString().startsWith(QStringLiteral("Too many")),
            locked);
    }

    // Users are found whatever the case of their name, so the lockout of
    // one spelling holds for all of them.
    void lockoutHoldsForEverySpelling_data()
    {
        QTest::addColumn<QString>("lockedAs");
        QTest::addColumn<QString>("triedAs");
        QTest::addColumn<bool>("exists");
        QTest::newRow("as stored, then lower case") << "OFFICER"
                                                    << "officer" << true;
        QTest::newRow("lower case, then mixed") << "officer"
                                                << "Officer" << true;
        QTest::newRow("mixed, then as stored") << "Officer"
                                               << "OFFICER" << true;
        QTest::newRow("unknown name, other case") << "nobody"
                                                  << "NoBody" << false;
    }

    void lockoutHoldsForEverySpelling()
    {
        QFETCH(QString, lockedAs);
        QFETCH(QString, triedAs);
        QFETCH(bool, exists);
        // All five failures answer with the plain refusal; the lockout begins only after the
        // fifth.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(valueOf(login(lockedAs, QStringLiteral("WRONG123")), "ErrorMessage"), Invalid);
        const RoutineParameters locked = login(triedAs, QStringLiteral("SECRET12"));
        QVERIFY(!accepted(locked));
        QVERIFY(isLockedMessage(valueOf(locked, "ErrorMessage").toString()));

        m_clock.advanceSeconds(15 * 60);
        // After 15 minutes a known name logs in in any spelling, while an unknown one is still
        // refused.
        QCOMPARE(accepted(login(triedAs, QStringLiteral("SECRET12"))), exists);
    }

    // Guesses sent at once each see the ones before them: no more than the
    // threshold are ever checked.
    void parallelGuessesStopAtTheThreshold()
    {
        // Twelve guesses on separate threads and connections, alternating the case of the name,
        // all with a wrong password.
        constexpr int Guesses = 12;
        QStringList messages(Guesses);
        std::vector<std::thread> guessers;
        for (int i = 0; i < Guesses; ++i) {
            guessers.emplace_back([this, &messages, i] {
                try {
                    // A Qt database connection may be used only in the thread that made it, so
                    // every thread opens its own on the same file.
                    EmbeddedConnection empMast(m_site->file(Db::EmpMast));
                    const QString spelling
                        = i % 2 ? QStringLiteral("officer") : QStringLiteral("OFFICER");
                    // Thread i writes only messages[i], preallocated to Guesses entries, so the
                    // list needs no lock.
                    messages[i] = valueOf(
                        loginOn(empMast.db(), spelling, QStringLiteral("WRONG123")), "ErrorMessage")
                                      .toString();
                } catch (const Exception &error) {
                    // Keeps an exception inside the thread; its text is neither message counted
                    // below, so the counts fail instead.
                    messages[i] = error.message();
                }
            });
        }
        for (std::thread &guesser : guessers)
            guesser.join();
        // Exactly 5 guesses are checked and refused plainly, and the other 7 are locked out.
        QCOMPARE(messages.count(Invalid), 5);
        QCOMPARE(std::count_if(messages.cbegin(), messages.cend(), isLockedMessage), Guesses - 5);
        // All 12 attempts are recorded as failures under the upper-cased name, locked ones
        // included.
        QCOMPARE(
            count(QStringLiteral(
                "SELECT count(*) FROM LoginHistory WHERE UserName = 'OFFICER' AND Success = 0")),
            Guesses);

        m_clock.advanceSeconds(15 * 60);
        QVERIFY(accepted(login(QStringLiteral("officer"), QStringLiteral("SECRET12"))));
    }

    void sessionOpenedAndClosed()
    {
        const QString key = valueOf(
            login(QStringLiteral("OFFICER"), QStringLiteral("SECRET12")), "LoginSessionKey")
                                .toString();
        QCOMPARE(key.size(), UniqueKeyLength);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM LoginSessions WHERE UNIQUEKEY = ? AND "
                                      "UserName = 'OFFICER' AND LogoutTime IS NULL"),
                     { key }),
            1);
        QCOMPARE(
            count(QStringLiteral("SELECT count(*) FROM LoginHistory WHERE LoginSessionKey = ?"),
                { key }),
            1);

        // The same list serves both logout calls: the first closes the session and returns 0, the
        // second finds it closed and returns 1.
        RoutineParameters logout
            = parameters({ { "RETURN_VALUE", {} }, { "LoginSessionKey", key } });
        callRoutine(db(), QStringLiteral("qxsp_Logout"), logout, m_clock);
        QCOMPARE(valueOf(logout, "RETURN_VALUE").toInt(), 0);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM LoginSessions WHERE UNIQUEKEY = ? AND "
                                      "LogoutTime IS NOT NULL"),
                     { key }),
            1);
        callRoutine(db(), QStringLiteral("qxsp_Logout"), logout, m_clock);
        QCOMPARE(valueOf(logout, "RETURN_VALUE").toInt(), 1);
    }

    void nonPrimaryLoginOpensNoSession()
    {
        // A non-primary login is accepted but opens no session; its history row is marked
        // PrimaryLogin = 0.
        const RoutineParameters result
            = login(QStringLiteral("OFFICER"), QStringLiteral("SECRET12"), false);
        QVERIFY(accepted(result));
        QVERIFY(valueOf(result, "LoginSessionKey").toString().isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM LoginSessions")), 0);
        QCOMPARE(
            count(QStringLiteral("SELECT count(*) FROM LoginHistory WHERE PrimaryLogin = 0")), 1);
    }

    // Only a successful primary login opens a session.
    void writeLoginHistory_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("session");
        QTest::newRow("primary") << true << true << true;
        QTest::newRow("not primary") << true << false << false;
        QTest::newRow("failed primary") << false << true << false;
    }

    void writeLoginHistory()
    {
        QFETCH(bool, success);
        QFETCH(bool, primary);
        QFETCH(bool, session);
        // LoginSessionKey starts as "stale" so the check shows the routine replaces it, with a new
        // key or with nothing.
        RoutineParameters params = parameters({ { "RETURN_VALUE", {} },
            { "UserName", QStringLiteral("CMDLINE") }, { "Success", success },
            { "PrimaryLogin", primary }, { "ModuleName", QStringLiteral("movelog") },
            { "ModuleVersion", QStringLiteral("2.1.0") },
            { "LoginSessionKey", QStringLiteral("stale") } });
        callRoutine(db(), QStringLiteral("qxsp_WriteLoginHistory"), params, m_clock);
        QCOMPARE(
            valueOf(params, "LoginSessionKey").toString().size(), session ? UniqueKeyLength : 0);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM LoginSessions")), session ? 1 : 0);
        QSqlQuery row = sql::run(db(),
            QStringLiteral("SELECT Success, PrimaryLogin, ModuleName, LoginTime "
                           "FROM LoginHistory WHERE UserName = 'CMDLINE'"));
        QVERIFY(row.next());
        QCOMPARE(row.value(0).toBool(), success);
        QCOMPARE(row.value(1).toBool(), primary);
        QCOMPARE(row.value(2).toString(), QStringLiteral("movelog"));
        // LoginTime is stored as text; parsed back, it equals the manual clock.
        QCOMPARE(SqlDateTime::fromText(row.value(3).toString()), m_clock.now());
    }

    // Length is judged first, so an empty password gets the length message; 15 characters pass;
    // the current-password row is run as OFFICER, whose password is SECRET12.
    void passwordStrength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("acceptable") << "NEWPASS99"
                                    << "";
        QTest::newRow("longest the dialog sends") << "ABCDEFGHIJKLMN1"
                                                  << "";
        QTest::newRow("too short") << "AB12CD3"
                                   << "The password must be at least 8 characters long.";
        QTest::newRow("empty") << ""
                               << "The password must be at least 8 characters long.";
        QTest::newRow("letters only") << "ABCDEFGHIJ"
                                      << "The password must contain both letters and digits.";
        QTest::newRow("digits only") << "1234567890"
                                     << "The password must contain both letters and digits.";
        QTest::newRow("the user name") << "OFFICER7"
                                       << "The password must not be the same as the user name.";
        QTest::newRow("the current password")
            << "SECRET12"
            << "The new password must be different from the current password.";
    }

    void passwordStrength()
    {
        QFETCH(QString, password);
        QFETCH(QString, message);
        // OFFICER7 exists so a password equal to the user name can be tried; its own password
        // differs from every row.
        addUser(db(), QStringLiteral("OFFICER7"), QStringLiteral("OTHER999"), m_clock.now());
        const QString user = password == QLatin1String("SECRET12") ? QStringLiteral("OFFICER")
                                                                   : QStringLiteral("OFFICER7");
        RoutineParameters params = parameters({ { "RETURN_VALUE", {} }, { "UserName", user },
            { "Password", password }, { "ErrorMessage", {} } });
        callRoutine(db(), QStringLiteral("qxsp_CheckPasswordStrength"), params, m_clock);
        // RETURN_VALUE is true exactly when no message comes back.
        QCOMPARE(valueOf(params, "RETURN_VALUE").toBool(), message.isEmpty());
        QCOMPARE(valueOf(params, "ErrorMessage").toString(), message);
    }

    // Each row breaks one thing in an otherwise complete login call; an empty parameter means
    // UserName is left out.
    void callIsRefused_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("user name over 15")
            << "qxsp_Login"
            << "UserName" << QVariant(QStringLiteral("ABCDEFGHIJKLMNOP"))
            << "Parameter @UserName of qxsp_Login is 16 characters long; at most 15 are allowed";
        QTest::newRow("module name over 128") << "qxsp_Login"
                                              << "ModuleName" << QVariant(QString(129, u'm'))
                                              << "Parameter @ModuleName of qxsp_Login is 129 "
                                                 "characters long; at most 128 are allowed";
        QTest::newRow("unknown parameter")
            << "qxsp_Login"
            << "Colour" << QVariant(1) << "qxsp_Login has no parameter named @Colour";
        QTest::newRow("missing parameter")
            << "qxsp_Login"
            << "" << QVariant() << "qxsp_Login expects parameter @UserName, which was not supplied";
        QTest::newRow("unknown routine")
            << "qxsp_Nothing"
            << "UserName" << QVariant() << "Could not find stored procedure 'qxsp_Nothing'";
    }

    void callIsRefused()
    {
        QFETCH(QString, routine);
        QFETCH(QString, parameter);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        RoutineParameters params = parameters({ { "RETURN_VALUE", {} },
            { "UserName", QStringLiteral("OFFICER") }, { "Password", QStringLiteral("SECRET12") },
            { "PasswordExpired", {} }, { "ErrorMessage", {} }, { "PrimaryLogin", true },
            { "ModuleName", QStringLiteral("movelog") },
            { "ModuleVersion", QStringLiteral("2.1.0") }, { "LoginSessionKey", {} } });
        if (parameter.isEmpty()) {
            // Index 1 is UserName, since RETURN_VALUE comes first in the list above.
            params.removeAt(1);
        } else {
            // A named parameter that is not in the list, in this table just Colour, is appended
            // under that name.
            const auto it = std::find_if(params.begin(), params.end(),
                [&](const RoutineParameter &p) { return p.name == parameter; });
            if (it == params.end())
                params << parameters({ { "Colour", value } });
            else
                it->value = value;
        }
        try {
            callRoutine(db(), routine, params, m_clock);
            QFAIL("the call was accepted");
        } catch (const EDatabaseError &error) {
            QCOMPARE(error.message(), message);
        }
        // A refused call writes no history row.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM LoginHistory")), 0);
    }

    void routineNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        // Names are matched with an owner prefix or a ;1 group number, in any case, and for a
        // routine that is declared only.
        QTest::newRow("plain") << "qxsp_Login" << true;
        QTest::newRow("owner and group number") << "dbo.qxsp_GetNextNumber;1" << true;
        QTest::newRow("other case") << "QXSP_LOGOUT" << true;
        QTest::newRow("declared only") << "qxsp_GetPropertyItemUCRConfiguration;1" << true;
        QTest::newRow("unknown") << "qxsp_DropEverything" << false;
    }

    void routineNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        QCOMPARE(hasRoutine(name), known);
    }

    void passwordFunctions()
    {
        // How the client stores a new password, then checks it.
        sql::run(db(),
            QStringLiteral("UPDATE Users SET EncryptedPassword = fnqx_EncryptPassword(?) "
                           "WHERE UserName = ?"),
            { QStringLiteral("CHANGED99"), QStringLiteral("OFFICER") });
        const QString stored
            = sql::scalar(db(), QStringLiteral("SELECT EncryptedPassword FROM Users")).toString();
        QVERIFY(stored.startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(!stored.contains(QStringLiteral("CHANGED99")));
        const QString check = QStringLiteral("SELECT fnqx_CheckPassword(?, ?) AS Valid");
        QCOMPARE(
            sql::scalar(db(), check, { QStringLiteral("OFFICER"), QStringLiteral("CHANGED99") })
                .toInt(),
            1);
        QCOMPARE(sql::scalar(db(), check, { QStringLiteral("OFFICER"), QStringLiteral("SECRET12") })
                     .toInt(),
            0);
        QCOMPARE(sql::scalar(db(), check, { QStringLiteral("NOBODY"), QStringLiteral("CHANGED99") })
                     .toInt(),
            0);
        // A null user name gives 0, not an error.
        QCOMPARE(sql::scalar(db(), check, { QVariant(), QStringLiteral("CHANGED99") }).toInt(), 0);
        // qxsp_Login accepts the hash written by fnqx_EncryptPassword, so both paths read the same
        // format.
        QVERIFY(accepted(login(QStringLiteral("OFFICER"), QStringLiteral("CHANGED99"))));
    }

    void uniqueIdFunction()
    {
        const QString key
            = sql::scalar(db(), QStringLiteral("SELECT fnqx_GetUniqueID(newid())")).toString();
        QCOMPARE(key.size(), UniqueKeyLength);
        // Braced GUID text gives the same key as UniqueKeyFromGuidText on its 32 digits without
        // braces or dashes.
        QCOMPARE(sql::scalar(db(), QStringLiteral("SELECT fnqx_GetUniqueID(?)"),
                     { QStringLiteral("{00000000-0000-0000-0000-000000000041}") })
                     .toString(),
            UniqueKeyFromGuidText(u"00000000000000000000000000000041"));
        try {
            sql::scalar(db(), QStringLiteral("SELECT fnqx_GetUniqueID('not a guid')"));
            QFAIL("a text that is no GUID gave a key");
        } catch (const EDatabaseError &error) {
            QVERIFY(error.message().contains(QStringLiteral("'not a guid' is not a GUID")));
        }
    }

    // Table and column names match in any case; non-text columns, missing columns and tables of
    // other databases give NULL.
    void columnLength_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("length");
        QTest::newRow("user name") << "USERS"
                                   << "USERNAME" << QVariant(15);
        QTest::newRow("password") << "Users"
                                  << "EncryptedPassword" << QVariant(255);
        QTest::newRow("not text") << "Users"
                                  << "PwdChangeNow" << QVariant();
        QTest::newRow("no such column") << "Users"
                                        << "Colour" << QVariant();
        QTest::newRow("another database's table") << "Movelog"
                                                  << "BookNo" << QVariant();
    }

    void columnLength()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QVariant, length);
        const QVariant answer = sql::scalar(
            db(), QStringLiteral("SELECT fnqx_ColumnLength(?, ?) AS LENGTH"), { table, column });
        // Nullness is compared first because a NULL converts to 0 with toInt.
        QCOMPARE(answer.isNull(), length.isNull());
        if (!length.isNull())
            QCOMPARE(answer.toInt(), length.toInt());
    }

    void offenseAccess_data()
    {
        QTest::addColumn<QString>("offense");
        QTest::addColumn<QString>("perNo");
        QTest::addColumn<int>("access");
        QTest::newRow("unrestricted") << "OF-1"
                                      << "P1" << 1;
        QTest::newRow("restricted, listed") << "OF-2"
                                            << "P1" << 1;
        QTest::newRow("restricted, not listed") << "OF-2"
                                                << "P2" << 0;
    }

    // OF-2 is made restricted to P1; OF-1 has no restriction and is open to anyone.
    void offenseAccess()
    {
        QFETCH(QString, offense);
        QFETCH(QString, perNo);
        QFETCH(int, access);
        {
            // Opened in an inner scope so the Offense connection is closed before UserAccess reads
            // the restriction.
            auto offenses = m_site->open(Db::Offense);
            sql::run(offenses->db(),
                QStringLiteral("INSERT INTO OffenseRestrictedAccess (OffenseNo, PerNo, UNIQUEKEY) "
                               "VALUES ('OF-2', 'P1', ?)"),
                { NewUniqueKey() });
        }
        auto userAccess = m_site->open(Db::UserAccess);
        QCOMPARE(sql::scalar(userAccess->db(),
                     QStringLiteral("SELECT fnqx_PersonHasOffenseAccess(?, ?) AS HasAccess"),
                     { offense, perNo })
                     .toInt(),
            access);
    }
};

// Builds a test main that needs no GUI application; the .moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(tst_LoginRoutines)
#include "tst_LoginRoutines.moc"
