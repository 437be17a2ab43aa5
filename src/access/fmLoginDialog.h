#pragma once

#include "access/LoginDialogs.h"
#include "platform/ui/utThemeSupport.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for user name and password, optionally with a tick box to change the
// password after the login. Knows nothing of the database: it hands back
// what was typed and whether Login was pressed.
class TfrmLoginDialog : public TVelmoraStartupForm {
    Q_OBJECT

public:
    explicit TfrmLoginDialog(QWidget *parent = nullptr);

    bool AllowChangePassword() const { return FAllowChangePassword; }
    // Shows or hides the tick box and resizes the dialog to match.
    void SetAllowChangePassword(bool value);
    bool RequestChangePassword() const;

    // True only when the dialog was closed through Login or Enter.
    bool Confirmed() const { return xbModalResult; }
    QString UserNameText() const;
    QString PasswordText() const;

protected:
    void FormShow() override;
    void UpdateFormFont() override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void btnLoginClick();
    void EnableMainWindow(bool enabled);

    bool xbModalResult = false;
    bool FAllowChangePassword = false;

    QFrame *pnlLogin;
    QFrame *pnlNameAndPassword;
    QLabel *lblUserName;
    QLineEdit *edtUserName;
    QLabel *lblPassword;
    QLineEdit *edtPassword;
    QFrame *pnlImage;
    QLabel *imgOrvik;
    QFrame *pnlRequestChangePassword;
    QCheckBox *ckRequestChangePassword;
    QFrame *pnlButtons;
    QPushButton *btnLogin;
    QPushButton *btnCancel;
};

// Shows a fresh login dialog modally with the caption "Velmora Login: "
// followed by `caption` and returns what was typed.
LoginDialogEntries ExecuteLoginDialog(const QString &caption, bool allowChangePassword);
