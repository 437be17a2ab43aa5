#pragma once

#include <QString>

// What the login dialog hands back: the texts as typed (the boxes turn them
// to upper case), whether a password change was asked for, and whether the
// user pressed Login at all.
struct LoginDialogEntries {
    bool confirmed = false;
    QString userName;
    QString password;
    bool requestChangePassword = false;
};

// The windows the login session opens. The session talks to this interface
// only, so it runs in tests with scripted answers; the GUI library supplies
// the real dialogs.
class ILoginDialogs {
public:
    virtual ~ILoginDialogs() = default;

    virtual LoginDialogEntries ExecuteLoginDialog(const QString &caption, bool allowChangePassword)
        = 0;
    // True when a new password was stored. Throws when the user does not exist.
    virtual bool ExecuteChangePasswordDialog(
        const QString &userName, bool requireOldPassword, const QString &message)
        = 0;
    // Shows the text and blocks the calling thread for `seconds`.
    virtual void ShowTimedMessage(const QString &caption, const QString &text, int seconds) = 0;
};

// The dialogs every access module uses unless it is given its own; the GUI
// library installs the real ones at start-up. Not owned.
void SetDefaultLoginDialogs(ILoginDialogs *dialogs);
ILoginDialogs *DefaultLoginDialogs();
