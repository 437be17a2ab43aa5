#pragma once

#include "access/LoginDialogs.h"

// The real login windows for the login session.
class TStandardLoginDialogs final : public ILoginDialogs {
public:
    LoginDialogEntries ExecuteLoginDialog(
        const QString &caption, bool allowChangePassword) override;
    bool ExecuteChangePasswordDialog(
        const QString &userName, bool requireOldPassword, const QString &message) override;
    void ShowTimedMessage(const QString &caption, const QString &text, int seconds) override;
};

// Makes the real windows the default of every access module; start-up calls
// it once, before the first login.
void InstallStandardLoginDialogs();
