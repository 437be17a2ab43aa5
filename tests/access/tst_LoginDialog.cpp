/*
 * Qt Test cases that drive TfrmLoginDialog and TTimedMessageWindow in the same process. Each case
 * builds a fresh dialog, finds its controls by object name, feeds it keys with QTest, and checks
 * captions, focus order, key handling, upper-casing, masking, layout size and what
 * ExecuteLoginDialog hands back. Data-driven cases pair a _data method that fills the rows with a
 * body that QFETCHes them. Cases that send keys first wait for the window to become active,
 * because key clicks only reach the focused widget. The screenshot case writes PNG files into
 * SCREENSHOT_DIR, a string macro set at build time.
 */
#include "access/TimedMessage.h"
#include "access/fmLoginDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class tst_LoginDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
    void tabOrder_data();
    void tabOrder();
    void keys_data();
    void keys();
    void typingTurnsToUpperCaseAndMasks();
    void withoutPasswordChange();
    void mainWindowDisabledWhileShown();
    void executeReturnsWhatWasTyped();
    void timedMessageFitsItsText_data();
    void timedMessageFitsItsText();
    void screenshot();
};

namespace {

// Looks up a descendant by object name and stops the whole run with qFatal when it is missing. A
// renamed control therefore fails loudly here instead of causing a null dereference later.
template <class T> T *child(QWidget &dialog, const char *name)
{
    T *found = dialog.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// Labels and buttons, the check box among them since it is a QAbstractButton, give their text. Any
// other widget gives its window title, which is how the caption row is compared.
QString textOf(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    return widget->windowTitle();
}

} // namespace

// Each row pairs a control's object name with its exact text, ampersands included, because '&'
// marks the mnemonic letter (for example Alt+U for User Name).
void tst_LoginDialog::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("caption") << u"frmLoginDialog"_s << u"Velmora Login"_s;
    QTest::newRow("user name") << u"lblUserName"_s << u"&User Name:"_s;
    QTest::newRow("password") << u"lblPassword"_s << u"&Password:"_s;
    QTest::newRow("tick box") << u"ckRequestChangePassword"_s << u"&Change password after login"_s;
    QTest::newRow("login") << u"btnLogin"_s << u"&Login"_s;
    QTest::newRow("cancel") << u"btnCancel"_s << u"Cancel"_s;
}

void tst_LoginDialog::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    TfrmLoginDialog dialog;
    // The caption row names the dialog itself, which findChild would not return because it only
    // searches descendants, so the dialog's own object name is checked first.
    QWidget *widget = name == dialog.objectName() ? &dialog : dialog.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(textOf(widget), text);
}

// Focus starts in the user name field and the list wraps back round to it. Without the tick box
// that control is skipped, so the cycle takes four Tab presses instead of five.
void tst_LoginDialog::tabOrder_data()
{
    QTest::addColumn<bool>("allowChange");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("with the tick box")
        << true
        << QStringList { u"edtPassword"_s, u"ckRequestChangePassword"_s, u"btnLogin"_s,
               u"btnCancel"_s, u"edtUserName"_s };
    QTest::newRow("without it") << false
                                << QStringList { u"edtPassword"_s, u"btnLogin"_s, u"btnCancel"_s,
                                       u"edtUserName"_s };
}

void tst_LoginDialog::tabOrder()
{
    QFETCH(bool, allowChange);
    QFETCH(QStringList, order);
    TfrmLoginDialog dialog;
    dialog.SetAllowChangePassword(allowChange);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget()->objectName(), u"edtUserName"_s);
    QStringList visited;
    // One Tab per expected entry, recording where focus lands after each press.
    for (qsizetype i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order);
}

// Each row gives the focused control, the key sent to it, whether the dialog closes, whether it
// counts as confirmed, and where focus must be afterwards. The last column is empty for rows that
// close the dialog.
void tst_LoginDialog::keys_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("focusAfter");
    QTest::newRow("Enter in the user name moves on")
        << u"edtUserName"_s << int(Qt::Key_Return) << false << false << u"edtPassword"_s;
    QTest::newRow("keypad Enter in the user name moves on")
        << u"edtUserName"_s << int(Qt::Key_Enter) << false << false << u"edtPassword"_s;
    QTest::newRow("Enter in the password logs in")
        << u"edtPassword"_s << int(Qt::Key_Return) << true << true << QString();
    QTest::newRow("Enter on the tick box logs in")
        << u"ckRequestChangePassword"_s << int(Qt::Key_Return) << true << true << QString();
    QTest::newRow("Enter on Login logs in")
        << u"btnLogin"_s << int(Qt::Key_Return) << true << true << QString();
    QTest::newRow("Enter on Cancel cancels")
        << u"btnCancel"_s << int(Qt::Key_Return) << true << false << QString();
    QTest::newRow("Escape in the password cancels")
        << u"edtPassword"_s << int(Qt::Key_Escape) << true << false << QString();
    QTest::newRow("Escape in the user name cancels")
        << u"edtUserName"_s << int(Qt::Key_Escape) << true << false << QString();
}

void tst_LoginDialog::keys()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(bool, closed);
    QFETCH(bool, confirmed);
    QFETCH(QString, focusAfter);
    TfrmLoginDialog dialog;
    // The tick box is enabled so the "Enter on the tick box" row has a control to focus.
    dialog.SetAllowChangePassword(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Both fields are filled before the key is sent, so a confirming key has entries to accept.
    QTest::keyClicks(child<QLineEdit>(dialog, "edtUserName"), u"jdoe"_s);
    QTest::keyClicks(child<QLineEdit>(dialog, "edtPassword"), u"secret"_s);
    QWidget *target = dialog.findChild<QWidget *>(control);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(dialog.isVisible(), !closed);
    QCOMPARE(dialog.Confirmed(), confirmed);
    // Focus is only checked for rows where the dialog stays open.
    if (!focusAfter.isEmpty())
        QCOMPARE(QApplication::focusWidget()->objectName(), focusAfter);
}

// Letters come back upper-cased through UserNameText and PasswordText, while digits and the
// apostrophe pass through unchanged. Only the password field hides what is typed.
void tst_LoginDialog::typingTurnsToUpperCaseAndMasks()
{
    TfrmLoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClicks(child<QLineEdit>(dialog, "edtUserName"), u"o'brien"_s);
    QTest::keyClicks(child<QLineEdit>(dialog, "edtPassword"), u"pa55word"_s);
    QCOMPARE(dialog.UserNameText(), u"O'BRIEN"_s);
    QCOMPARE(dialog.PasswordText(), u"PA55WORD"_s);
    QCOMPARE(child<QLineEdit>(dialog, "edtPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(dialog, "edtUserName")->echoMode(), QLineEdit::Normal);
}

// Turning the option off after the box was ticked hides its panel and shrinks the size hint by
// exactly 30 pixels. RequestChangePassword then reports false even though the box itself stays
// checked.
void tst_LoginDialog::withoutPasswordChange()
{
    TfrmLoginDialog dialog;
    dialog.SetAllowChangePassword(true);
    const int tall = dialog.sizeHint().height();
    child<QCheckBox>(dialog, "ckRequestChangePassword")->setChecked(true);
    QVERIFY(dialog.RequestChangePassword());
    dialog.SetAllowChangePassword(false);
    QCOMPARE(dialog.sizeHint().height(), tall - 30);
    QVERIFY(!dialog.RequestChangePassword());
    QVERIFY(child<QWidget>(dialog, "pnlRequestChangePassword")->isHidden());
}

// Return in the password field confirms and closes the dialog, which is what brings the disabled
// main window back.
void tst_LoginDialog::mainWindowDisabledWhileShown()
{
    TVelmoraMainThemeForm mainWindow;
    mainWindow.show();
    TfrmLoginDialog dialog;
    dialog.show();
    QVERIFY(!mainWindow.isEnabled());
    QTest::keyClick(child<QLineEdit>(dialog, "edtPassword"), Qt::Key_Return);
    QVERIFY(mainWindow.isEnabled());
}

void tst_LoginDialog::executeReturnsWhatWasTyped()
{
    QString caption;
    // ExecuteLoginDialog blocks in its own modal loop, so the typing is queued on a zero-delay
    // timer. The timer fires inside that loop and finds the dialog as the active modal widget.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<TfrmLoginDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        caption = dialog->windowTitle();
        QTest::keyClicks(child<QLineEdit>(*dialog, "edtUserName"), u" jdoe "_s);
        QTest::keyClicks(child<QLineEdit>(*dialog, "edtPassword"), u"pw1"_s);
        child<QCheckBox>(*dialog, "ckRequestChangePassword")->setChecked(true);
        QTest::keyClick(child<QLineEdit>(*dialog, "edtPassword"), Qt::Key_Return);
    });
    // "Movelog" is appended to the title after ": ". The blanks typed around the user name come
    // back untouched, so the entries are upper-cased but not trimmed.
    const LoginDialogEntries entries = ExecuteLoginDialog(u"Movelog"_s, true);
    QCOMPARE(caption, u"Velmora Login: Movelog"_s);
    QVERIFY(entries.confirmed);
    QCOMPARE(entries.userName, u" JDOE "_s);
    QCOMPARE(entries.password, u"PW1"_s);
    QVERIFY(entries.requestChangePassword);
}

// An extraLines of -1 tells the body to work out the expected count from the text's pixel width.
void tst_LoginDialog::timedMessageFitsItsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("extraLines");
    QTest::newRow("short") << u"Invalid user name or password."_s << 0;
    QTest::newRow("long") << QString(400, u'W') << -1;
}

// Worked example: with a font 15 pixels high and a text 1800 pixels wide, extraLines is 4, the
// text block is 7*15=105 pixels, and the window height is 4*15+105+22=187. The label sits at
// (10,10) and is 430 wide, leaving a 10-pixel margin on each side of the 450-pixel window.
void tst_LoginDialog::timedMessageFitsItsText()
{
    QFETCH(QString, text);
    QFETCH(int, extraLines);
    TTimedMessageWindow window(u"Invalid Login Attempt"_s, text);
    const QFontMetrics metrics = window.fontMetrics();
    const int h = metrics.height();
    // Integer division, so a text narrower than 450 pixels adds no line.
    if (extraLines < 0)
        extraLines = metrics.horizontalAdvance(text) / 450;
    QCOMPARE(window.windowTitle(), u"Invalid Login Attempt"_s);
    QCOMPARE(window.TextBlockHeight(), (extraLines + 3) * h);
    QCOMPARE(window.width(), 450);
    QCOMPARE(window.height(), 4 * h + window.TextBlockHeight() + 22);
    QCOMPARE(window.Label()->geometry(), QRect(10, 10, 430, window.TextBlockHeight()));
    QCOMPARE(window.Label()->text(), text);
    QVERIFY(window.Label()->wordWrap());
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(window.windowFlags() & Qt::WindowSystemMenuHint));
}

// Saves images for people to look at; the only checks are that the window was exposed and that
// each file was written. mkpath creates the folder when it is missing.
void tst_LoginDialog::screenshot()
{
    TfrmLoginDialog dialog;
    dialog.setWindowTitle(u"Velmora Login: Movelog"_s);
    dialog.SetAllowChangePassword(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(child<QLineEdit>(dialog, "edtUserName"), u"jdoe"_s);
    QTest::keyClicks(child<QLineEdit>(dialog, "edtPassword"), u"secret"_s);
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(dialog.grab().save(QStringLiteral(SCREENSHOT_DIR "/login-dialog.png")));
    TTimedMessageWindow message(
        u"Invalid Login Attempt"_s, u"Too many failed login attempts. Try again in 15 minutes."_s);
    message.show();
    QVERIFY(message.grab().save(QStringLiteral(SCREENSHOT_DIR "/timed-message.png")));
}

QTEST_MAIN(tst_LoginDialog)
#include "tst_LoginDialog.moc"
