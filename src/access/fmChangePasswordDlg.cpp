/*
 * Builds and runs a fixed-size dialog that sets a new password for one user through the access
 * module. The constructor stacks five fixed-width panels in a vertical layout whose size
 * constraint is fixed, so hiding the message or old-password panel and calling adjustSize shrinks
 * the window to fit. The caller sets the message, the old-password rule and then the user name
 * before exec. OK checks the old password and the match of the two new entries locally, then has
 * the server judge and store the new one; failures keep the dialog open with the fields cleared.
 */
#include "access/fmChangePasswordDlg.h"

#include "access/AccessWidgets.h"
#include "access/CrashReportLink.h"
#include "access/dmAccess.h"
#include "platform/Exception.h"
#include "platform/ui/MessageBoxPrompts.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace AccessWidgets;

namespace {

// Margin around the dialog and inside the message panel; also subtracted from the edit and button
// positions so controls stay inside the panels (an edit at x 136 with width 200 - 16 = 184 ends at
// 320 of 330).
constexpr int BorderWidth = 8;
// Fixed width of every panel, and the width the message text wraps to.
constexpr int PanelWidth = 330;

} // namespace

TfrmChangePasswordDlg::TfrmChangePasswordDlg(
    TdtmAccess &access, IUserPrompts &prompts, QWidget *parent)
    : TVelmoraThemeForm(parent)
    , FAccess(access)
    , FPrompts(prompts)
{
    setObjectName(QStringLiteral("frmChangePasswordDlg"));
    setWindowTitle(QStringLiteral("Change Password"));
    setWindowFlags(
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    // The message panel grows with its text.
    pnlMessage = new QFrame(this);
    pnlMessage->setObjectName(QStringLiteral("pnlMessage"));
    pnlMessage->setFixedWidth(PanelWidth);
    lblMessage = new QLabel(
        QStringLiteral("Your password has expired. Please enter a new one."), pnlMessage);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    lblMessage->setTextFormat(Qt::PlainText);
    auto *messageLayout = new QVBoxLayout(pnlMessage);
    messageLayout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
    messageLayout->addWidget(lblMessage);
    pnlMessage->hide();

    pnlUserName = NewPanel(this, "pnlUserName", PanelWidth, 32);
    edtUserName = NewUpperCaseEdit(pnlUserName, "edtUserName", 136, 8, 200 - BorderWidth * 2);
    edtUserName->setReadOnly(true);
    // Kept out of the tab chain, which is why the tab order below starts at the old password.
    edtUserName->setFocusPolicy(Qt::NoFocus);
    // Gives the read-only box the window colour so it reads as a label rather than an input.
    edtUserName->setStyleSheet(QStringLiteral("QLineEdit { background: palette(window); }"));
    lblUserName
        = NewLabel(pnlUserName, "lblUserName", QStringLiteral("User Name"), 8, 12, 124, nullptr);

    pnlOldPassword = NewPanel(this, "pnlOldPassword", PanelWidth, 32);
    edtOldPassword
        = NewPasswordEdit(pnlOldPassword, "edtOldPassword", 136, 8, 200 - BorderWidth * 2);
    lblOldPassword = NewLabel(pnlOldPassword, "lblOldPassword", QStringLiteral("&Old Password"), 8,
        10, 124, edtOldPassword);

    pnlNewPassword = NewPanel(this, "pnlNewPassword", PanelWidth, 70);
    edtNewPassword
        = NewPasswordEdit(pnlNewPassword, "edtNewPassword", 136, 8, 200 - BorderWidth * 2);
    lblNewPassword = NewLabel(pnlNewPassword, "lblNewPassword", QStringLiteral("&New Password"), 8,
        10, 124, edtNewPassword);
    edtConfirmNewPassword
        = NewPasswordEdit(pnlNewPassword, "edtConfirmNewPassword", 136, 40, 200 - BorderWidth * 2);
    lblConfirmNewPassword = NewLabel(pnlNewPassword, "lblConfirmNewPassword",
        QStringLiteral("&Confirm New Password"), 8, 42, 124, edtConfirmNewPassword);

    pnlButtons = NewPanel(this, "pnlButtons", PanelWidth, 38);
    btnOK = new QPushButton(QStringLiteral("OK"), pnlButtons);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // OK spans x 152 to 233 and Cancel x 248 to 321, both inside the 330-wide panel.
    btnOK->setGeometry(160 - BorderWidth, 8, 81, 25);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(256 - BorderWidth, 8, 81 - BorderWidth, 25);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
    layout->setSpacing(0);
    for (QFrame *panel : { pnlMessage, pnlUserName, pnlOldPassword, pnlNewPassword, pnlButtons })
        layout->addWidget(panel);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(edtOldPassword, edtNewPassword);
    setTabOrder(edtNewPassword, edtConfirmNewPassword);
    setTabOrder(edtConfirmNewPassword, btnOK);
    setTabOrder(btnOK, btnCancel);

    connect(btnOK, &QPushButton::clicked, this, &TfrmChangePasswordDlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The filter lets Enter move through the three password boxes; see eventFilter.
    for (QLineEdit *edit : { edtOldPassword, edtNewPassword, edtConfirmNewPassword })
        edit->installEventFilter(this);

    // Empty text hides the message panel until a caller sets one.
    SetPasswordMessage(QString());
    SetRequireOldPassword(true);
    AfterConstruction();
}

void TfrmChangePasswordDlg::UpdateFormFont()
{
    TVelmoraThemeForm::UpdateFormFont();
    AlignLabelColumn({ lblOldPassword, lblNewPassword, lblConfirmNewPassword }, 8, 132);
    // The user name lines up with the password boxes.
    lblUserName->resize(edtNewPassword->x() - 12, lblUserName->height());
    edtUserName->setGeometry(QRect(QPoint(edtNewPassword->x(), 8), edtNewPassword->size()));
}

void TfrmChangePasswordDlg::SetUserName(const QString &value)
{
    // Checks the name as given; nothing is stored when the user is unknown, so the previous name
    // stays.
    if (!FAccess.CheckUserExists(value))
        throw Exception(QStringLiteral("User '%1' does not exist.").arg(value.toUpper()));
    FUserName = value.toUpper();
    edtUserName->setText(FUserName);
}

void TfrmChangePasswordDlg::SetRequireOldPassword(bool value)
{
    FRequireOldPassword = value;
    pnlOldPassword->setVisible(value);
    adjustSize();
}

void TfrmChangePasswordDlg::SetPasswordMessage(const QString &value)
{
    FPasswordMessage = value;
    lblMessage->setText(value);
    // The panel takes the height the wrapped text needs at its width.
    pnlMessage->setFixedHeight(
        lblMessage->heightForWidth(PanelWidth - 2 * BorderWidth) + 2 * BorderWidth);
    pnlMessage->setVisible(!value.isEmpty());
    adjustSize();
}

void TfrmChangePasswordDlg::FormShow()
{
    ClearPasswordFields();
}

void TfrmChangePasswordDlg::ClearPasswordFields()
{
    edtOldPassword->clear();
    edtNewPassword->clear();
    edtConfirmNewPassword->clear();
    (FRequireOldPassword ? edtOldPassword : edtNewPassword)->setFocus();
}

void TfrmChangePasswordDlg::ClearNewPasswordFields()
{
    edtNewPassword->clear();
    edtConfirmNewPassword->clear();
    edtNewPassword->setFocus();
}

void TfrmChangePasswordDlg::btnOKClick()
{
    try {
        // The old password is checked even when it is not required.
        const bool oldPasswordRight = FAccess.CheckUserPassWord(FUserName, edtOldPassword->text());
        if (!oldPasswordRight && FRequireOldPassword) {
            FPrompts.warning(QStringLiteral("The old password is incorrect."));
            // A wrong old password clears all three boxes, while a mismatch or a rejection below
            // clears only the two new ones.
            ClearPasswordFields();
            return;
        }
        if (edtNewPassword->text() != edtConfirmNewPassword->text()) {
            FPrompts.warning(QStringLiteral("The passwords you typed do not match. Type the same "
                                            "\r\npassword in both text boxes."));
            ClearNewPasswordFields();
            return;
        }
        QString error;
        if (FAccess.UpdateUserPassword(FUserName, edtNewPassword->text(), error)) {
            accept();
            return;
        }
        // The text of the rejection is whatever the server returned through UpdateUserPassword.
        FPrompts.warning(error);
        ClearNewPasswordFields();
    } catch (...) {
        // A database failure is reported; the dialog stays open.
        CrashReportLink::ReportCaughtError();
    }
}

bool TfrmChangePasswordDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Only Enter presses on the three password boxes are consumed; every other event goes to the
    // base form.
    if (event->type() == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent *>(event)->key())) {
        if (watched == edtOldPassword) {
            edtNewPassword->setFocus();
            return true;
        }
        if (watched == edtNewPassword) {
            edtConfirmNewPassword->setFocus();
            return true;
        }
        if (watched == edtConfirmNewPassword) {
            // Clicking rather than calling btnOKClick directly runs the same path as a mouse
            // press.
            btnOK->click();
            return true;
        }
    }
    return TVelmoraThemeForm::eventFilter(watched, event);
}

bool ExecuteChangePasswordDialog(
    const QString &userName, bool requireOldPassword, const QString &message)
{
    // Without the program's module, one made for this call (no session); it
    // clears the global again when it goes.
    std::unique_ptr<TdtmAccess> temporary;
    if (!dtmAccess) {
        temporary = std::make_unique<TdtmAccess>();
        dtmAccess = temporary.get();
    }
    MessageBoxPrompts prompts;
    TfrmChangePasswordDlg dialog(*dtmAccess, prompts);
    // Warnings from the dialog are shown over it, so this follows the dialog's construction.
    prompts.setParentWindow(&dialog);
    dialog.SetPasswordMessage(message);
    dialog.SetRequireOldPassword(requireOldPassword);
    // Runs last so a bad name raises before exec; the dialog and any temporary module are then
    // destroyed by unwinding.
    dialog.SetUserName(userName);
    return dialog.exec() == QDialog::Accepted;
}
