/*
 * Tests SuiteStationSignIn over an access module backed by a test site whose users, account
 * mappings and grants are seeded once for all rows. Each row supplies command-line parameters, an
 * optional user for the scripted login dialog and the operating-system account the access module
 * reports. From these the test checks whether an officer comes back, how many dialogs appeared,
 * the name, level and juvenile level, and whether the access module's login name was set. A
 * separate test covers officer-number lookup and the agency question.
 */
#include "tracking/SuiteStationSignIn.h"

#include "AccessTestSite.h"
#include "ScriptedLoginDialogs.h"
#include "access/dmAccess.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The access module as it runs under a given operating-system account.
class AccountAccess : public TdtmAccess {
public:
    using TdtmAccess::TdtmAccess;
    QString account;
    // Lets each row choose the account name the sign-in compares against the users' mapped
    // accounts.
    QString GetWindowsUserName() override { return account; }
};

// A default value means sign-in returns no officer.
struct Expected {
    bool signedIn = false; // false: the program ends without a message
    QString name;
    QString level;
    QString juvenileLevel;
};

} // namespace

// Registers Expected so it can be a QTest data column.
Q_DECLARE_METATYPE(Expected)

class tst_SuiteStationSignIn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signIn_data();
    void signIn();
    void officerNumberAndAgency();

private:
    std::unique_ptr<AccessTestSite> m_site;
};

void tst_SuiteStationSignIn::initTestCase()
{
    m_site = std::make_unique<AccessTestSite>();
    const QString password = AccessTestSite::Password;
    // The sixth field ties STATION to account station7 and MAPRO to station8; READER is tied to no
    // account.
    m_site->addUser({ u"STATION"_s, u"3001"_s, {}, {}, {}, u"station7"_s, password, false });
    m_site->addUser({ u"MAPRO"_s, u"3002"_s, {}, {}, {}, u"station8"_s, password, false });
    m_site->addUser({ u"READER"_s, u"3003"_s, {}, {}, {}, {}, password, false });
    SiteAdmin &admin = m_site->admin();
    // STATION alone also holds VIEWJUV at FA, which is what gives it an FA juvenile level; JDOE
    // lacks it and gets XX instead.
    admin.grant(u"JDOE"_s, u"JAIL"_s, u"TRACKING"_s, u"RUN"_s, u"FA"_s);
    admin.grant(u"STATION"_s, u"JAIL"_s, u"TRACKING"_s, u"RUN"_s, u"FA"_s);
    admin.grant(u"STATION"_s, u"JAIL"_s, u"ALL_APPS"_s, u"VIEWJUV"_s, u"FA"_s);
    admin.grant(u"MAPRO"_s, u"JAIL"_s, u"TRACKING"_s, u"RUN"_s, u"RO"_s);
    admin.grant(u"READER"_s, u"JAIL"_s, u"TRACKING"_s, u"RUN"_s, u"RO"_s);
}

void tst_SuiteStationSignIn::signIn_data()
{
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QString>("dialogUser"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("account");
    QTest::addColumn<Expected>("expected");
    QTest::addColumn<int>("dialogs");

    const QString none;
    const QStringList noParameters;
    // Through the login dialog.
    QTest::newRow("dialog: FA, no juvenile grant masks")
        << noParameters << u"JDOE"_s << none << Expected { true, u"JDOE"_s, u"FA"_s, u"XX"_s } << 1;
    // An RO user without VIEWJUV gets an empty juvenile level, unlike the FA user in the row
    // above.
    QTest::newRow("dialog: RO") << noParameters << u"READER"_s << none
                                << Expected { true, u"READER"_s, u"RO"_s, none } << 1;
    // O'BRIEN holds no grant, so the level is XX; the apostrophe must survive the lookup.
    QTest::newRow("dialog: no level") << noParameters << u"O'BRIEN"_s << none
                                      << Expected { true, u"O'BRIEN"_s, u"XX"_s, none } << 1;
    // A cancelled dialog still counts as shown, but no officer results.
    QTest::newRow("dialog cancelled") << noParameters << none << none << Expected {} << 1;
    // From the command line: only the account's own user, at the server's level.
    QTest::newRow("mapped account, FA on the server")
        << QStringList { u"STATION"_s, u"FA"_s } << none << u"station7"_s
        << Expected { true, u"STATION"_s, u"FA"_s, u"FA"_s } << 0;
    // Blanks are trimmed from both parameters and the name is upper-cased before it is matched to
    // the account.
    QTest::newRow("mapped account, name in lower case, blanks around")
        << QStringList { u"  station "_s, u" FA "_s } << none << u"station7"_s
        << Expected { true, u"STATION"_s, u"FA"_s, u"FA"_s } << 0;
    // A name the account does not map to still signs in, with no dialog, but with empty levels.
    QTest::newRow("a name not mapped to this account")
        << QStringList { u"JDOE"_s, u"FA"_s } << none << u"station7"_s
        << Expected { true, u"JDOE"_s, none, none } << 0;
    QTest::newRow("an account mapped to nobody")
        << QStringList { u"STATION"_s, u"FA"_s } << none << u"kiosk"_s
        << Expected { true, u"STATION"_s, none, none } << 0;
    // A claimed level above the one held on the server gives empty levels.
    QTest::newRow("FA claimed, RO on the server")
        << QStringList { u"MAPRO"_s, u"FA"_s } << none << u"station8"_s
        << Expected { true, u"MAPRO"_s, none, none } << 0;
    QTest::newRow("RO claimed and held: no rights")
        << QStringList { u"MAPRO"_s, u"RO"_s } << none << u"station8"_s
        << Expected { true, u"MAPRO"_s, u"RO"_s, none } << 0;
    // Unlike the name, the level is not case-folded, so "fa" does not match.
    QTest::newRow("level in lower case")
        << QStringList { u"STATION"_s, u"fa"_s } << none << u"station7"_s
        << Expected { true, u"STATION"_s, none, none } << 0;
    QTest::newRow("name only") << QStringList { u"STATION"_s } << none << u"station7"_s
                               << Expected { true, u"STATION"_s, none, none } << 0;
    // A name of blanks only gives no officer and shows no dialog.
    QTest::newRow("blanks only") << QStringList { u"   "_s, u"FA"_s } << none << u"station7"_s
                                 << Expected {} << 0;
    // A very long name is kept whole but gets empty levels.
    QTest::newRow("10 000 characters")
        << QStringList { QString(10000, u'A'), u"FA"_s } << none << u"station7"_s
        << Expected { true, QString(10000, u'A'), none, none } << 0;
}

void tst_SuiteStationSignIn::signIn()
{
    QFETCH(QStringList, parameters);
    QFETCH(QString, dialogUser);
    QFETCH(QString, account);
    QFETCH(Expected, expected);
    QFETCH(int, dialogs);

    ScriptedLoginDialogs scripted;
    // With no scripted login queued, the dialog is taken as cancelled.
    if (!dialogUser.isEmpty())
        scripted.logins << LoginDialogEntries { true, dialogUser, AccessTestSite::Password, false };
    AccountAccess access(nullptr, m_site->orvikIni());
    access.account = account;
    access.SetLoginDialogs(&scripted);
    // The question callback answers every question with an empty string.
    SuiteStationSignIn signIn(access, parameters, [](const QString &) { return QString(); });

    const std::optional<StationOfficer> officer = signIn.SignIn();
    QCOMPARE(officer.has_value(), expected.signedIn);
    QCOMPARE(scripted.loginDialogsShown, dialogs);
    // The caption can only be checked when a dialog was shown.
    if (dialogs > 0)
        QCOMPARE(scripted.captions.first(), u"Movelog +change"_s);
    if (!officer)
        return;
    QCOMPARE(officer->name, expected.name);
    QCOMPARE(officer->accessLevel, expected.level);
    QCOMPARE(officer->juvenileLevel, expected.juvenileLevel);
    // Only a sign-in that holds becomes the session's login.
    const bool session = dialogs > 0 || expected.level == u"FA"_s || expected.level == u"RO"_s;
    QCOMPARE(access.UserName(), session ? expected.name : QString());
}

// JDOE's number comes from the test site and an unknown user gives an empty string; Agency asks
// the callback for NAME and trims the blanks around its answer.
void tst_SuiteStationSignIn::officerNumberAndAgency()
{
    AccountAccess access(nullptr, m_site->orvikIni());
    QString asked;
    SuiteStationSignIn signIn(access, {}, [&asked](const QString &what) {
        asked = what;
        return u"  Alpha Bureau  "_s;
    });
    QCOMPARE(signIn.OfficerNumber(u"JDOE"_s), u"1001"_s);
    QCOMPARE(signIn.OfficerNumber(u"NOBODY"_s), QString());
    QCOMPARE(signIn.Agency(), u"Alpha Bureau"_s);
    QCOMPARE(asked, u"NAME"_s);
}

QTEST_GUILESS_MAIN(tst_SuiteStationSignIn)
#include "tst_SuiteStationSignIn.moc"
