/*
 * Exercises TdtmAccess login sessions against a database site built by AccessTestSite.
 * ScriptedLoginDialogs answers the login and change-password dialogs from prepared lists and
 * records what was shown. Each case builds a fresh StationAccess through newAccess, which also
 * resets the script and the list of reported errors. The cases then query EMPMAST directly to
 * check LoginSessions and LoginHistory rows. initTestCase routes caught errors into m_reported and
 * adds two users and a primary agency that later cases rely on. The site is shared by every case,
 * so history rows accumulate.
 */
#include "AccessTestSite.h"
#include "ScriptedLoginDialogs.h"

#include "access/CrashReportLink.h"
#include "access/dmAccess.h"
#include "crashreport/OrvikEurekaProcs7.h"
#include "db/EQxDBLockError.h"
#include "db/QxUniqueID.h"
#include "platform/crash/CrashException.h"
#include "platform/sql/SqlConnection.h"
#include "server/EmbeddedSite.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Change = ScriptedLoginDialogs::Change;

Q_DECLARE_METATYPE(QList<LoginDialogEntries>)
Q_DECLARE_METATYPE(QList<ScriptedLoginDialogs::Change>)

namespace {

// Builds confirmed dialog entries in field order: confirmed, user name, password, and the
// request-change flag.
LoginDialogEntries typed(const QString &name, const QString &password, bool change = false)
{
    return { true, name, password, change };
}

// Exact texts of the timed message shown after a failed login and of the change request shown for
// an expired password; several rows compare against them.
const QString Invalid = u"Invalid user name or password."_s;
const QString Expired = u"Your password has expired and must be changed."_s;

// The station's account name is whatever the test says.
class StationAccess : public TdtmAccess {
public:
    using TdtmAccess::TdtmAccess;
    // Windows account name reported for this station; windowsAccount maps or does not map it to
    // JDOE.
    QString account = u"station7"_s;
    QString GetWindowsUserName() override { return account; }
};

} // namespace

class tst_LoginSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void login_data();
    void login();
    void nonPrimaryLoginKeepsTheIdentity();
    void windowsAccount_data();
    void windowsAccount();
    void setUserName_data();
    void setUserName();
    void setUserNameWithoutNameLeavesNobody();
    void logoutClosesTheServerSession();
    void customFieldsAfterLogin();
    void afterLoginHandlers();
    void juvenileRight();
    void noDialogMeansNoLogin();
    void lockConflictsAreNotReported();

private:
    // Opens a new EMPMAST connection on every call and returns the first column of the first row.
    // When no row comes back it returns an invalid QVariant, which reads as an empty string, 0 or
    // false.
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const;
    // The access object is given m_dialogs by address, so lists assigned to m_dialogs after this
    // call are what its dialogs replay.
    std::unique_ptr<StationAccess> newAccess();

    // Created once in initTestCase and shared by every case, so database changes made by one case
    // remain for the next.
    std::unique_ptr<AccessTestSite> m_site;
    ScriptedLoginDialogs m_dialogs;
    CrashHandlers m_reporter;
    std::unique_ptr<OrvikEurekaProcs7Unit> m_crashReport;
    // Filled by the caught-error notification set up in initTestCase and cleared by newAccess.
    QStringList m_reported; // messages handed to the standard notification
};

QVariant tst_LoginSession::scalar(const QString &sql, const QVariantList &values) const
{
    SqlConnection connection;
    connection.SetConnectString(
        server::embeddedConnectionString(m_site->dataFolder(), u"EMPMAST"_s));
    SqlRows query = connection.runStatement(sql, values);
    return query.next() ? query.value(0) : QVariant();
}

std::unique_ptr<StationAccess> tst_LoginSession::newAccess()
{
    m_dialogs = ScriptedLoginDialogs();
    m_reported.clear();
    auto access = std::make_unique<StationAccess>(nullptr, m_site->orvikIni());
    access->SetLoginDialogs(&m_dialogs);
    return access;
}

void tst_LoginSession::initTestCase()
{
    // The crash-report unit is created before the notification is set, and the notification
    // collects messages instead of showing them.
    m_crashReport = std::make_unique<OrvikEurekaProcs7Unit>(m_reporter);
    CrashReportLink::SetCaughtErrorNotification(
        [this](CrashExceptionInfo &info) { m_reported << info.Message; });
    m_site = std::make_unique<AccessTestSite>();
    // Each user's per number is the first six letters of its name, so LOCKME gets "LOCKME" and
    // LONGNAMEUSER123 gets "LONGNA".
    for (const char *name : { "LOCKME", "LONGNAMEUSER123" })
        m_site->addUser({ QString::fromLatin1(name), QString::fromLatin1(name).left(6), {}, {}, {},
            {}, AccessTestSite::Password, false });
    SqlConnection cfg;
    cfg.SetConnectString(server::embeddedConnectionString(m_site->dataFolder(), u"CFG"_s));
    // Marks Alpha Bureau as the primary agency, which customFieldsAfterLogin expects for a user
    // without an agency of their own.
    cfg.ExecSQL(u"INSERT INTO CFGAGNCY (ORG, ORG_ABBREV, ORG_STATEA, \"PRIMARY\", UNIQUEKEY) "
                "VALUES ('Alpha Bureau', 'AB', 'TX', 1, ?)"_s,
        { NewUniqueKey() });
}

// Columns, in order: the scripted login entries, the scripted change-dialog answers, the user name
// Login must return (empty for no login), the timed-message texts, the messages passed to the
// change dialog, and the reported errors. The "cancelled" row shows that an empty login list ends
// as a cancel. An empty change message appears where the user asked for a change rather than the
// password having expired.
void tst_LoginSession::login_data()
{
    QTest::addColumn<QList<LoginDialogEntries>>("logins");
    QTest::addColumn<QList<Change>>("changes");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("timedTexts");
    QTest::addColumn<QStringList>("changeMessages");
    QTest::addColumn<QStringList>("reported");

    const QString P = AccessTestSite::Password;
    const LoginDialogEntries wrong = typed(u"JDOE"_s, u"WRONG1234"_s);
    QTest::newRow("accepted") << QList { typed(u"JDOE"_s, P) } << QList<Change>() << u"JDOE"_s
                              << QStringList() << QStringList() << QStringList();
    QTest::newRow("rejected, then accepted")
        << QList { wrong, typed(u"JDOE"_s, P) } << QList<Change>() << u"JDOE"_s
        << QStringList { Invalid } << QStringList() << QStringList();
    QTest::newRow("cancelled") << QList<LoginDialogEntries>() << QList<Change>() << QString()
                               << QStringList() << QStringList() << QStringList();
    QTest::newRow("rejected, then cancelled")
        << QList { wrong } << QList<Change>() << QString() << QStringList { Invalid }
        << QStringList() << QStringList();
    QTest::newRow("expired, change cancelled")
        << QList { typed(u"EXPIRED"_s, P) } << QList { Change::Cancelled } << QString()
        << QStringList() << QStringList { Expired } << QStringList();
    QTest::newRow("expired, changed")
        << QList { typed(u"EXPIRED"_s, P) } << QList { Change::Stored } << u"EXPIRED"_s
        << QStringList() << QStringList { Expired } << QStringList();
    QTest::newRow("change asked for")
        << QList { typed(u"JDOE"_s, P, true) } << QList { Change::Stored } << u"JDOE"_s
        << QStringList() << QStringList { QString() } << QStringList();
    QTest::newRow("change asked for, cancelled")
        << QList { typed(u"JDOE"_s, P, true) } << QList { Change::Cancelled } << QString()
        << QStringList() << QStringList { QString() } << QStringList();
    QTest::newRow("change dialog fails")
        << QList { typed(u"JDOE"_s, P, true) } << QList { Change::UnknownUser } << QString()
        << QStringList() << QStringList { QString() }
        << QStringList { u"User 'JDOE' does not exist."_s };
    // The typed name is cut to 15 characters, the width of the user name column.
    QTest::newRow("name cut to the column width")
        << QList { typed(u"LONGNAMEUSER123AND MORE"_s, P) } << QList<Change>()
        << u"LONGNAMEUSER123"_s << QStringList() << QStringList() << QStringList();
    QTest::newRow("quote in the name")
        << QList { typed(u"O'BRIEN"_s, P) } << QList<Change>() << u"O'BRIEN"_s << QStringList()
        << QStringList() << QStringList();
    // A password over 15 characters is refused with its own message. No further entries are
    // scripted, so the login ends empty.
    QTest::newRow("300-character password")
        << QList { typed(u"JDOE"_s, QString(300, u'A')) } << QList<Change>() << QString()
        << QStringList { u"The password can be at most 15 characters long."_s } << QStringList()
        << QStringList();
    // Quotes, percent signs and control characters simply fail as an invalid login.
    QTest::newRow("percent and control characters")
        << QList { typed(u"J%\tDOE\u0001"_s, u"' OR 1=1 --"_s) } << QList<Change>() << QString()
        << QStringList { Invalid } << QStringList() << QStringList();
    QTest::newRow("non-Latin letters")
        << QList { typed(u"ЖДАНОВ"_s, u"ПАРОЛЬ123"_s) } << QList<Change>() << QString()
        << QStringList { Invalid } << QStringList() << QStringList();
    // Five wrong passwords followed by the right one. The sixth attempt is refused with the
    // lockout text even though its password is correct. LOCKME is used nowhere else in this file,
    // so its failure count starts clean.
    QList<LoginDialogEntries> lockout(5, typed(u"LOCKME"_s, u"WRONG1234"_s));
    lockout << typed(u"LOCKME"_s, P);
    QTest::newRow("locked after five failures")
        << lockout << QList<Change>() << QString()
        << (QStringList(5, Invalid)
               << u"Too many failed login attempts. Try again in 15 minutes."_s)
        << QStringList() << QStringList();
}

void tst_LoginSession::login()
{
    QFETCH(QList<LoginDialogEntries>, logins);
    QFETCH(QList<Change>, changes);
    QFETCH(QString, result);
    QFETCH(QStringList, timedTexts);
    QFETCH(QStringList, changeMessages);
    QFETCH(QStringList, reported);

    auto access = newAccess();
    m_dialogs.logins = logins;
    m_dialogs.changes = changes;
    QCOMPARE(access->Login(u"Movelog"_s, true), result);

    QStringList shown;
    // Every timed message must use the same caption and a five-second display.
    for (const auto &message : std::as_const(m_dialogs.timedMessages)) {
        QCOMPARE(message.caption, u"Invalid Login Attempt"_s);
        QCOMPARE(message.seconds, 5);
        shown << message.text;
    }
    QCOMPARE(shown, timedTexts);
    QStringList asked;
    for (const auto &request : std::as_const(m_dialogs.changeRequests)) {
        // When the login succeeded, each change request must carry the logged-in name; when it
        // failed, the name is not checked. The old password is never asked for.
        QCOMPARE(request.userName, result.isEmpty() ? request.userName : result);
        QCOMPARE(request.requireOldPassword, false);
        asked << request.message;
    }
    QCOMPARE(asked, changeMessages);
    QCOMPARE(m_reported, reported);
    QVERIFY(m_dialogs.captions.size() >= 1);
    // The first recorded caption is the program caption followed by "+change", since the change
    // option was allowed.
    QCOMPARE(m_dialogs.captions.first(), u"Movelog +change"_s);

    QCOMPARE(access->UserName(), result);
    if (result.isEmpty()) {
        QCOMPARE(access->LoginSessionKey(), QString());
        QCOMPARE(access->Password(), QString());
    } else {
        // A successful primary login opens a server session whose 22-character key finds a
        // LoginSessions row holding the same user name.
        QCOMPARE(access->LoginSessionKey().size(), 22);
        QCOMPARE(scalar(u"SELECT UserName FROM LoginSessions WHERE UNIQUEKEY = ?"_s,
                     { access->LoginSessionKey() })
                     .toString(),
            result);
    }
}

// A non-primary login returns the name typed, but the identity and session key set earlier by
// SetUserName stay in place. The history row for O'BRIEN is written with PrimaryLogin 0; the quote
// is doubled in the SQL literal.
void tst_LoginSession::nonPrimaryLoginKeepsTheIdentity()
{
    auto access = newAccess();
    access->SetUserName(u"JDOE"_s, true);
    const QString key = access->LoginSessionKey();
    m_dialogs.logins = { typed(u"O'BRIEN"_s, AccessTestSite::Password) };
    QCOMPARE(access->Login(u"Check"_s, false), u"O'BRIEN"_s);
    QCOMPARE(access->UserName(), u"JDOE"_s);
    QCOMPARE(access->LoginSessionKey(), key);
    QCOMPARE(scalar(u"SELECT PrimaryLogin FROM LoginHistory WHERE UserName = 'O''BRIEN' "
                    "ORDER BY rowid DESC LIMIT 1"_s)
                 .toInt(),
        0);
}

// Rows give the site switch, the account mapped to JDOE, JDOE's own switch, and whether the login
// dialog must appear. Only when all three conditions line up is the dialog skipped.
void tst_LoginSession::windowsAccount_data()
{
    QTest::addColumn<bool>("siteSwitch");
    QTest::addColumn<QString>("mapped"); // the account mapped to JDOE
    QTest::addColumn<bool>("userSwitch");
    QTest::addColumn<bool>("dialog");
    QTest::newRow("mapped and allowed") << true << u"station7"_s << true << false;
    QTest::newRow("site switch off") << false << u"station7"_s << true << true;
    QTest::newRow("user not allowed") << true << u"station7"_s << false << true;
    QTest::newRow("no row for the account") << true << u"elsewhere"_s << true << true;
}

void tst_LoginSession::windowsAccount()
{
    QFETCH(bool, siteSwitch);
    QFETCH(QString, mapped);
    QFETCH(bool, userSwitch);
    QFETCH(bool, dialog);
    // These site changes are undone straight after Login, before any check runs, so a failing
    // check cannot leave the mapping in place for later cases.
    m_site->admin().setWindowsAccount(u"JDOE"_s, mapped);
    m_site->setUserAccess("UseWindowsAuthentication", siteSwitch);
    SqlConnection empMast;
    empMast.SetConnectString(server::embeddedConnectionString(m_site->dataFolder(), u"EMPMAST"_s));
    empMast.ExecSQL(u"UPDATE Users SET UseWindowsAuthentication = ? WHERE UserName = 'JDOE'"_s,
        { int(userSwitch) });

    auto access = newAccess();
    int fired = 0;
    access->AddAfterLoginEvent([&](QObject *) { ++fired; });
    const QString result = access->Login(u"Movelog"_s, true);
    m_site->admin().setWindowsAccount(u"JDOE"_s, QString());
    m_site->setUserAccess("UseWindowsAuthentication", false);

    // Where the dialog is expected the script holds no logins, so the login ends empty after one
    // dialog.
    QCOMPARE(m_dialogs.loginDialogsShown, dialog ? 1 : 0);
    if (dialog) {
        QCOMPARE(result, QString());
        return;
    }
    QCOMPARE(result, u"JDOE"_s);
    QCOMPARE(access->UserName(), u"JDOE"_s);
    // A Windows-account login opens no server session and writes a non-primary history row.
    QCOMPARE(access->LoginSessionKey(), QString());
    QCOMPARE(fired, 2); // once for the name, once for the completed login
    QCOMPARE(scalar(u"SELECT PrimaryLogin FROM LoginHistory WHERE UserName = 'JDOE' "
                    "ORDER BY rowid DESC LIMIT 1"_s)
                 .toInt(),
        0);
}

void tst_LoginSession::setUserName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("primary");
    QTest::newRow("primary") << u"JDOE"_s << true;
    QTest::newRow("not primary") << u"JDOE"_s << false;
    // The name is kept exactly as passed, so "jdoe " comes back unchanged from UserName, while the
    // history query looks for upper('jdoe '), which is 'JDOE '.
    QTest::newRow("stored as passed") << u"jdoe "_s << true;
}

void tst_LoginSession::setUserName()
{
    QFETCH(QString, name);
    QFETCH(bool, primary);
    auto access = newAccess();
    access->SetUserName(name, primary);
    QCOMPARE(access->UserName(), name);
    QCOMPARE(access->Password(), QString());
    // Only a primary name opens a session key.
    QCOMPARE(access->LoginSessionKey().isEmpty(), !primary);
    // The server writes the name as its Users lookup folds it.
    QCOMPARE(scalar(u"SELECT PrimaryLogin FROM LoginHistory WHERE UserName = upper(?) "
                    "ORDER BY rowid DESC LIMIT 1"_s,
                 { name })
                 .toBool(),
        primary);
    QCOMPARE(m_dialogs.loginDialogsShown, 0);
}

// An empty name clears the user and the key and writes no history row, which the equal row counts
// before and after prove.
void tst_LoginSession::setUserNameWithoutNameLeavesNobody()
{
    auto access = newAccess();
    access->SetUserName(u"JDOE"_s, true);
    const int rows = scalar(u"SELECT count(*) FROM LoginHistory"_s).toInt();
    access->SetUserName(QString(), true);
    QCOMPARE(access->UserName(), QString());
    QCOMPARE(access->LoginSessionKey(), QString());
    QCOMPARE(scalar(u"SELECT count(*) FROM LoginHistory"_s).toInt(), rows);
}

// Logout sets LogoutTime on the first session. Destroying the access object closes the second
// session as well, without any explicit Logout.
void tst_LoginSession::logoutClosesTheServerSession()
{
    const QString open = u"SELECT LogoutTime IS NULL FROM LoginSessions WHERE UNIQUEKEY = ?"_s;
    auto access = newAccess();
    access->SetUserName(u"JDOE"_s, true);
    const QString first = access->LoginSessionKey();
    QVERIFY(scalar(open, { first }).toBool());
    access->Logout();
    QVERIFY(!scalar(open, { first }).toBool());
    QCOMPARE(access->UserName(), QString());

    access->SetUserName(u"JDOE"_s, true);
    const QString second = access->LoginSessionKey();
    access.reset();
    QVERIFY(!scalar(open, { second }).toBool());
}

// CustomFieldNames and CustomFieldValues reflect the most recent login, in the same order of six
// fields.
void tst_LoginSession::customFieldsAfterLogin()
{
    auto access = newAccess();
    m_dialogs.logins = { typed(u"JDOE"_s, AccessTestSite::Password) };
    QCOMPARE(access->Login(u"Movelog"_s, true), u"JDOE"_s);
    QCOMPARE(CustomFieldNames(),
        (QStringList { u"QXPerNo"_s, u"QXUserName"_s, u"QXFullName"_s, u"QXAgencyName"_s,
            u"QXAgencyAbbrev"_s, u"QXState"_s }));
    QCOMPARE(CustomFieldValues(),
        (QStringList { u"1001"_s, u"JDOE"_s, u"JOHN DOE"_s, u"Alpha Bureau"_s, u"AB"_s, u"TX"_s }));
    QCOMPARE(CurrentAgencyName(), u"Alpha Bureau"_s);

    // A user without an agency gets the site's primary agency.
    m_dialogs.logins = { typed(u"O'BRIEN"_s, AccessTestSite::Password) };
    QCOMPARE(access->Login(u"Movelog"_s, true), u"O'BRIEN"_s);
    QCOMPARE(access->AgencyAbbrev(), u"AB"_s);
}

// Handlers run in the order they were added and get the access object as sender. The empty
// TNotifyEvent between them is passed over without stopping the second handler.
void tst_LoginSession::afterLoginHandlers()
{
    auto access = newAccess();
    QList<int> calls;
    QObject *sender = nullptr;
    access->AddAfterLoginEvent([&](QObject *s) {
        calls << 1;
        sender = s;
    });
    access->AddAfterLoginEvent(TNotifyEvent());
    access->AddAfterLoginEvent([&](QObject *) { calls << 2; });
    m_dialogs.logins = { typed(u"JDOE"_s, AccessTestSite::Password) };
    QCOMPARE(access->Login(u"Movelog"_s, true), u"JDOE"_s);
    QCOMPARE(calls, (QList<int> { 1, 2 }));
    QCOMPARE(sender, access.get());
}

// The right follows whoever is logged in: granted while O'BRIEN is logged in, cleared by Logout,
// and not present for JDOE.
void tst_LoginSession::juvenileRight()
{
    m_site->admin().grant(u"O'BRIEN"_s, u"RMS"_s, u"ALL_APPS"_s, u"VIEWJUV"_s, u"FA"_s);
    auto access = newAccess();
    m_dialogs.logins = { typed(u"O'BRIEN"_s, AccessTestSite::Password) };
    QCOMPARE(access->Login(u"Movelog"_s, true), u"O'BRIEN"_s);
    QVERIFY(access->CanViewJuvenileInfo());
    access->Logout();
    QVERIFY(!access->CanViewJuvenileInfo());
    access->SetUserName(u"JDOE"_s, true);
    QVERIFY(!access->CanViewJuvenileInfo());
}

// A plain TdtmAccess with no dialogs set cannot log in, and the failure reaches the caught-error
// notification as a message.
void tst_LoginSession::noDialogMeansNoLogin()
{
    m_reported.clear();
    TdtmAccess access(nullptr, m_site->orvikIni());
    QCOMPARE(access.Login(u"Movelog"_s, true), QString());
    QCOMPARE(access.UserName(), QString());
    QCOMPARE(m_reported, QStringList { u"No login dialog is available to this program."_s });
}

// EQxDBLockError must be listed among the excluded exception classes exactly once, even after
// another access object is created.
void tst_LoginSession::lockConflictsAreNotReported()
{
    const auto lockError = std::type_index(typeid(EQxDBLockError));
    QVERIFY(ExcludedExceptionClasses().contains(lockError));
    auto access = newAccess(); // a second module adds no second entry
    QCOMPARE(ExcludedExceptionClasses().count(lockError), 1);
}

QTEST_GUILESS_MAIN(tst_LoginSession)
#include "tst_LoginSession.moc"
