/*
 * Qt Test suite for the change-password dialog. It runs against one temporary site from
 * AccessTestSite and one TdtmAccess, both made in initTestCase and shared by every test. newDialog
 * clears the recorded prompts and builds a dialog for jdoe. Most tests keep their dialog in
 * m_dialog, so each test replaces the previous one's. The later tests drive modal dialogs from
 * timers, setting the global dtmAccess only around the call.
 */
#include "AccessTestSite.h"
#include "RecordingPrompts.h"

#include "access/StandardLoginDialogs.h"
#include "access/dmAccess.h"
#include "access/fmChangePasswordDlg.h"
#include "platform/Exception.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class tst_ChangePasswordDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void texts_data();
    void texts();
    void unknownUser();
    void firstFocusAndTabOrder_data();
    void firstFocusAndTabOrder();
    void okButton_data();
    void okButton();
    void enterMovesOnThenPressesOk();
    void escapeCancels();
    void longMessageGrowsTheDialog();
    void executeStoresThePassword();
    void expiredLoginThroughTheRealDialogs();
    void screenshot();

private:
    std::unique_ptr<TfrmChangePasswordDlg> newDialog(bool requireOld, const QString &message = {});
    QLineEdit *edit(const char *name) const
    {
        return m_dialog->findChild<QLineEdit *>(QString::fromLatin1(name));
    }

    std::unique_ptr<AccessTestSite> m_site;
    std::unique_ptr<TdtmAccess> m_access;
    RecordingPrompts m_prompts;
    // Declared last so it is destroyed first, before the access module and the prompts it was
    // built with.
    std::unique_ptr<TfrmChangePasswordDlg> m_dialog;
};

void tst_ChangePasswordDlg::initTestCase()
{
    m_site = std::make_unique<AccessTestSite>();
    m_access = std::make_unique<TdtmAccess>(nullptr, m_site->orvikIni());
}

void tst_ChangePasswordDlg::cleanupTestCase()
{
    // The dialog goes before the access module it holds a reference to. m_site is left to the
    // destructor, whose temporary folder removes the site files.
    m_dialog.reset();
    m_access.reset();
}

std::unique_ptr<TfrmChangePasswordDlg> tst_ChangePasswordDlg::newDialog(
    bool requireOld, const QString &message)
{
    // Fresh prompts for each dialog, so a test sees only its own warnings.
    m_prompts = RecordingPrompts();
    auto dialog = std::make_unique<TfrmChangePasswordDlg>(*m_access, m_prompts);
    // Message and mode are set before the user name because SetUserName can throw for an unknown
    // user.
    dialog->SetPasswordMessage(message);
    dialog->SetRequireOldPassword(requireOld);
    dialog->SetUserName(u"jdoe"_s);
    return dialog;
}

void tst_ChangePasswordDlg::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("user name") << u"lblUserName"_s << u"User Name"_s;
    QTest::newRow("old") << u"lblOldPassword"_s << u"&Old Password"_s;
    QTest::newRow("new") << u"lblNewPassword"_s << u"&New Password"_s;
    QTest::newRow("confirm") << u"lblConfirmNewPassword"_s << u"&Confirm New Password"_s;
    QTest::newRow("ok") << u"btnOK"_s << u"OK"_s;
    QTest::newRow("cancel") << u"btnCancel"_s << u"Cancel"_s;
}

void tst_ChangePasswordDlg::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    m_dialog = newDialog(true);
    QCOMPARE(m_dialog->windowTitle(), u"Change Password"_s);
    QWidget *widget = m_dialog->findChild<QWidget *>(name);
    QVERIFY(widget);
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else
        QCOMPARE(qobject_cast<QPushButton *>(widget)->text(), text);
    // Given jdoe, the dialog both shows and returns JDOE.
    QCOMPARE(edit("edtUserName")->text(), u"JDOE"_s);
    QCOMPARE(m_dialog->UserName(), u"JDOE"_s);
}

void tst_ChangePasswordDlg::unknownUser()
{
    m_prompts = RecordingPrompts();
    // A local dialog, so a failure here leaves m_dialog untouched.
    TfrmChangePasswordDlg dialog(*m_access, m_prompts);
    try {
        dialog.SetUserName(u"jsmith"_s);
        // Reached only if SetUserName returns; QFAIL ends the test there.
        QFAIL("an unknown user was accepted");
    } catch (const Exception &error) {
        QCOMPARE(error.message(), u"User 'JSMITH' does not exist."_s);
    }
}

void tst_ChangePasswordDlg::firstFocusAndTabOrder_data()
{
    QTest::addColumn<bool>("requireOld");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("old password required")
        << true
        << QStringList { u"edtOldPassword"_s, u"edtNewPassword"_s, u"edtConfirmNewPassword"_s,
               u"btnOK"_s, u"btnCancel"_s, u"edtOldPassword"_s };
    QTest::newRow("not required") << false
                                  << QStringList { u"edtNewPassword"_s, u"edtConfirmNewPassword"_s,
                                         u"btnOK"_s, u"btnCancel"_s, u"edtNewPassword"_s };
}

void tst_ChangePasswordDlg::firstFocusAndTabOrder()
{
    QFETCH(bool, requireOld);
    QFETCH(QStringList, order);
    m_dialog = newDialog(requireOld);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QCOMPARE(m_dialog->findChild<QWidget *>(u"pnlOldPassword"_s)->isVisible(), requireOld);
    // Starts from whichever widget has the first focus and presses Tab one time fewer than the
    // list has entries. The repeated first name at the end of each list checks that Tab wraps
    // around. The read-only user-name box never takes focus.
    QStringList visited { QApplication::focusWidget()->objectName() };
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order);
    QVERIFY(edit("edtUserName")->isReadOnly());
    QCOMPARE(edit("edtUserName")->focusPolicy(), Qt::NoFocus);
    for (const char *name : { "edtOldPassword", "edtNewPassword", "edtConfirmNewPassword" })
        QCOMPARE(edit(name)->echoMode(), QLineEdit::Password);
}

void tst_ChangePasswordDlg::okButton_data()
{
    QTest::addColumn<bool>("requireOld");
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("oldCleared");
    // Lower case of the stored password. The rows below expect it to pass the old-password check
    // and fail only on the new one.
    const QString right = AccessTestSite::Password.toLower();
    QTest::newRow("wrong old password")
        << true << u"nope1234"_s << u"brandnew42"_s << u"brandnew42"_s
        << u"The old password is incorrect."_s << true;
    QTest::newRow("no match")
        << true << right << u"brandnew42"_s << u"brandnew43"_s
        << u"The passwords you typed do not match. Type the same \r\npassword in both text boxes."_s
        << false;
    QTest::newRow("weak, the server's own words")
        << true << right << u"short1"_s << u"short1"_s
        << u"The password must be at least 8 characters long."_s << false;
    QTest::newRow("too long") << true << right << QString(40, u'a') << QString(40, u'a')
                              << u"The password can be at most 15 characters long."_s << false;
    // With no old password required, two empty boxes match, so the length rule is what refuses
    // them.
    QTest::newRow("two empty boxes match; the server refuses")
        << false << QString() << QString() << QString()
        << u"The password must be at least 8 characters long."_s << false;
}

void tst_ChangePasswordDlg::okButton()
{
    QFETCH(bool, requireOld);
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirm);
    QFETCH(QString, warning);
    QFETCH(bool, oldCleared);
    m_dialog = newDialog(requireOld);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QTest::keyClicks(edit("edtOldPassword"), oldPassword);
    QTest::keyClicks(edit("edtNewPassword"), newPassword);
    QTest::keyClicks(edit("edtConfirmNewPassword"), confirm);
    QTest::mouseClick(m_dialog->findChild<QPushButton *>(u"btnOK"_s), Qt::LeftButton);
    // Exactly one warning per row, and the dialog stays open after it.
    QCOMPARE(
        m_prompts.shown(), (QList<RecordingPrompts::Prompt> { { PromptKind::Warning, warning } }));
    QVERIFY(m_dialog->isVisible());
    // Only a wrong old password clears the old box; in the last row it was empty from the start.
    QCOMPARE(edit("edtOldPassword")->text().isEmpty(), oldCleared || oldPassword.isEmpty());
    QCOMPARE(edit("edtNewPassword")->text(), QString());
    QCOMPARE(edit("edtConfirmNewPassword")->text(), QString());
    // Focus returns to the old-password box when it was required and wrong, otherwise to the
    // new-password box.
    QCOMPARE(QApplication::focusWidget(),
        edit(oldCleared && requireOld ? "edtOldPassword" : "edtNewPassword"));
}

void tst_ChangePasswordDlg::enterMovesOnThenPressesOk()
{
    m_dialog = newDialog(true);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    // Return and the keypad Enter both move to the next box. On the last box Return presses OK,
    // and the wrong (empty) old password raises the single warning.
    QTest::keyClick(edit("edtOldPassword"), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), edit("edtNewPassword"));
    QTest::keyClick(edit("edtNewPassword"), Qt::Key_Enter);
    QCOMPARE(QApplication::focusWidget(), edit("edtConfirmNewPassword"));
    QTest::keyClick(edit("edtConfirmNewPassword"), Qt::Key_Return);
    QCOMPARE(m_prompts.shown().size(), 1); // OK was pressed: the old password is wrong
    QVERIFY(m_dialog->isVisible());
}

void tst_ChangePasswordDlg::escapeCancels()
{
    m_dialog = newDialog(false);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QTest::keyClicks(edit("edtNewPassword"), u"brandnew42"_s);
    QTest::keyClick(edit("edtNewPassword"), Qt::Key_Escape);
    QVERIFY(!m_dialog->isVisible());
    // Escape rejects the dialog even with text typed in it.
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
}

void tst_ChangePasswordDlg::longMessageGrowsTheDialog()
{
    m_dialog = newDialog(false);
    const int plain = m_dialog->sizeHint().height();
    m_dialog->SetPasswordMessage(u"Your password has expired and must be changed."_s);
    const int oneLine = m_dialog->sizeHint().height();
    // Twenty copies of a sentence with an '&' make a message long enough to wrap. The check below
    // shows the label keeps the '&' in its text.
    m_dialog->SetPasswordMessage(QString(20, u' ').replace(u' ', u"Rules & more words. "_s));
    const int longText = m_dialog->sizeHint().height();
    QVERIFY(plain < oneLine);
    QVERIFY(oneLine < longText);
    QVERIFY(m_dialog->findChild<QLabel *>(u"lblMessage"_s)->text().contains(u'&'));
    m_dialog->SetPasswordMessage(QString());
    // An empty message hides the whole message panel.
    QVERIFY(m_dialog->findChild<QWidget *>(u"pnlMessage"_s)->isHidden());
}

void tst_ChangePasswordDlg::executeStoresThePassword()
{
    // A separate user who must change the password, so the shared JDOE and EXPIRED users stay as
    // they were.
    m_site->addUser({ u"CHANGER"_s, u"3001"_s, {}, {}, {}, {}, AccessTestSite::Password, true });
    dtmAccess = m_access.get();
    QString message;
    // A zero-delay timer fires once the modal dialog's event loop runs. It reads the message,
    // types the new password twice and presses Return to submit.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<TfrmChangePasswordDlg *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        message = dialog->findChild<QLabel *>(u"lblMessage"_s)->text();
        for (const char *name : { "edtNewPassword", "edtConfirmNewPassword" })
            QTest::keyClicks(
                dialog->findChild<QLineEdit *>(QString::fromLatin1(name)), u"brandnew42"_s);
        QTest::keyClick(dialog->findChild<QLineEdit *>(u"edtConfirmNewPassword"_s), Qt::Key_Return);
    });
    // Lower-case name and password go in. The check below uses upper case for both and still
    // expects a match.
    const bool stored = ExecuteChangePasswordDialog(
        u"changer"_s, false, u"Your password has expired and must be changed."_s);
    dtmAccess = nullptr;
    QVERIFY(stored);
    QCOMPARE(message, u"Your password has expired and must be changed."_s);
    QVERIFY(m_access->CheckUserPassWord(u"CHANGER"_s, u"BRANDNEW42"_s));
}

void tst_ChangePasswordDlg::expiredLoginThroughTheRealDialogs()
{
    // Installs the real dialogs for GlobalLogin; SetDefaultLoginDialogs(nullptr) at the end
    // removes them again.
    InstallStandardLoginDialogs();
    dtmAccess = m_access.get();
    QStringList captions;
    // Each modal window in turn: the login dialog, then the change dialog.
    std::function<void()> answer = [&] {
        QWidget *window = QApplication::activeModalWidget();
        // No modal window is up yet, so it looks again after 10 ms.
        if (!window) {
            QTimer::singleShot(10, this, answer);
            return;
        }
        captions << window->windowTitle();
        const auto type = [window](const char *name, const QString &text) {
            QTest::keyClicks(window->findChild<QLineEdit *>(QString::fromLatin1(name)), text);
        };
        // The first window is the login, where the expired user signs in. The handler then polls
        // for the change dialog that the login opens next.
        if (captions.size() == 1) {
            type("edtUserName", u"expired"_s);
            type("edtPassword", AccessTestSite::Password);
            QTest::keyClick(window->findChild<QLineEdit *>(u"edtPassword"_s), Qt::Key_Return);
            QTimer::singleShot(10, this, answer);
            return;
        }
        // The second window is the change dialog; Return on the confirm box submits the new
        // password.
        type("edtNewPassword", u"renewed77"_s);
        type("edtConfirmNewPassword", u"renewed77"_s);
        QTest::keyClick(window->findChild<QLineEdit *>(u"edtConfirmNewPassword"_s), Qt::Key_Return);
    };
    QTimer::singleShot(0, this, answer);
    // Returns only after both dialogs close, with the name of the user now logged in.
    const QString name = GlobalLogin(u"Movelog"_s);
    dtmAccess = nullptr;
    SetDefaultLoginDialogs(nullptr);
    QCOMPARE(name, u"EXPIRED"_s);
    QCOMPARE(captions, (QStringList { u"Velmora Login: Movelog"_s, u"Change Password"_s }));
    QVERIFY(m_access->CheckUserPassWord(u"EXPIRED"_s, u"RENEWED77"_s));
    QCOMPARE(m_access->UserName(), u"EXPIRED"_s);
    // Logs out so the shared access module carries no session into the tests that follow.
    m_access->Logout();
}

void tst_ChangePasswordDlg::screenshot()
{
    m_dialog = newDialog(true, u"Your password has expired and must be changed."_s);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QTest::keyClicks(edit("edtOldPassword"), u"old"_s);
    // Creates the folder if it is missing, then saves the dialog with the message shown and an old
    // password partly typed.
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(m_dialog->grab().save(QStringLiteral(SCREENSHOT_DIR "/change-password.png")));
}

QTEST_MAIN(tst_ChangePasswordDlg)
#include "tst_ChangePasswordDlg.moc"
