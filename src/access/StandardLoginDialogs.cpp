/*
 * Forwards each ILoginDialogs call unchanged to the free functions of the login, change-password
 * and timed-message units. InstallStandardLoginDialogs registers one shared instance as the
 * default for the whole process.
 */
#include "access/StandardLoginDialogs.h"

#include "access/TimedMessage.h"
#include "access/fmChangePasswordDlg.h"
#include "access/fmLoginDialog.h"

LoginDialogEntries TStandardLoginDialogs::ExecuteLoginDialog(
    const QString &caption, bool allowChangePassword)
{
    return ::ExecuteLoginDialog(caption, allowChangePassword);
}

bool TStandardLoginDialogs::ExecuteChangePasswordDialog(
    const QString &userName, bool requireOldPassword, const QString &message)
{
    return ::ExecuteChangePasswordDialog(userName, requireOldPassword, message);
}

void TStandardLoginDialogs::ShowTimedMessage(
    const QString &caption, const QString &text, int seconds)
{
    ::ShowTimedMessage(caption, text, seconds);
}

void InstallStandardLoginDialogs()
{
    // A function-local static lives until program exit, so the registered pointer stays valid; a
    // repeated call registers the same object again.
    static TStandardLoginDialogs dialogs;
    SetDefaultLoginDialogs(&dialogs);
}
