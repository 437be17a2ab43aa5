/*
 * Test double for ILoginDialogs. A test queues answers in logins and changes before the session
 * runs. Each dialog call then takes the front answer and appends what it was asked to captions,
 * changeRequests or timedMessages. An empty change queue answers Cancelled.
 */
#pragma once

#include "access/LoginDialogs.h"
#include "platform/Exception.h"

#include <QList>
#include <QStringList>

// Answers the login session's dialogs from a script and records what was
// shown. A login dialog with no scripted entry left is cancelled.
class ScriptedLoginDialogs final : public ILoginDialogs {
public:
    // UnknownUser makes the change call throw, with the message that tst_ChangePasswordDlg expects
    // from SetUserName for an unknown user.
    enum class Change { Cancelled, Stored, UnknownUser };

    struct ChangeRequest {
        QString userName;
        bool requireOldPassword;
        QString message;
    };
    struct TimedMessage {
        QString caption;
        QString text;
        int seconds;
    };

    QList<LoginDialogEntries> logins;
    QList<Change> changes;

    int loginDialogsShown = 0;
    QStringList captions;
    QList<ChangeRequest> changeRequests;
    QList<TimedMessage> timedMessages;

    LoginDialogEntries ExecuteLoginDialog(const QString &caption, bool allowChangePassword) override
    {
        ++loginDialogsShown;
        // The suffix records allowChangePassword in the same string, so a single comparison checks
        // both caption and flag.
        captions << caption + (allowChangePassword ? QStringLiteral(" +change") : QString());
        return logins.isEmpty() ? LoginDialogEntries {} : logins.takeFirst();
    }

    bool ExecuteChangePasswordDialog(
        const QString &userName, bool requireOldPassword, const QString &message) override
    {
        changeRequests << ChangeRequest { userName, requireOldPassword, message };
        const Change answer = changes.isEmpty() ? Change::Cancelled : changes.takeFirst();
        // The name is upper-cased in the message: jsmith is reported as JSMITH.
        if (answer == Change::UnknownUser)
            throw Exception(QStringLiteral("User '%1' does not exist.").arg(userName.toUpper()));
        return answer == Change::Stored;
    }

    void ShowTimedMessage(const QString &caption, const QString &text, int seconds) override
    {
        timedMessages << TimedMessage { caption, text, seconds };
    }
};
