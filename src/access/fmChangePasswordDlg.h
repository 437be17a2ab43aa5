#pragma once

#include "platform/ui/utThemeSupport.h"

class IUserPrompts;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TdtmAccess;

// Sets a new password for a user: optionally asks for the old one, shows a
// message above the fields, checks that the two new entries match and has
// the access module store the password, whose strength the server judges.
class TfrmChangePasswordDlg : public TVelmoraThemeForm {
    Q_OBJECT

public:
    TfrmChangePasswordDlg(TdtmAccess &access, IUserPrompts &prompts, QWidget *parent = nullptr);

    QString UserName() const { return FUserName; }
    // Throws Exception "User '<NAME>' does not exist." for an unknown user.
    void SetUserName(const QString &value);
    bool RequireOldPassword() const { return FRequireOldPassword; }
    void SetRequireOldPassword(bool value);
    QString PasswordMessage() const { return FPasswordMessage; }
    void SetPasswordMessage(const QString &value);

protected:
    void FormShow() override;
    void UpdateFormFont() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void btnOKClick();
    void ClearPasswordFields();
    void ClearNewPasswordFields();

    TdtmAccess &FAccess;
    IUserPrompts &FPrompts;
    QString FUserName;
    bool FRequireOldPassword = true;
    QString FPasswordMessage;

    QFrame *pnlMessage;
    QLabel *lblMessage;
    QFrame *pnlUserName;
    QLabel *lblUserName;
    QLineEdit *edtUserName;
    QFrame *pnlOldPassword;
    QLabel *lblOldPassword;
    QLineEdit *edtOldPassword;
    QFrame *pnlNewPassword;
    QLabel *lblNewPassword;
    QLineEdit *edtNewPassword;
    QLabel *lblConfirmNewPassword;
    QLineEdit *edtConfirmNewPassword;
    QFrame *pnlButtons;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};

// Shows the dialog for `userName` on the global access module (made for the
// call when there is none) and returns true when a new password was stored.
// An unknown user raises before the dialog shows.
bool ExecuteChangePasswordDialog(
    const QString &userName, bool requireOldPassword, const QString &message);
