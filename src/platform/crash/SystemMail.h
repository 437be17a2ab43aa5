#pragma once

#include "platform/crash/ReportSenders.h"

#include <QList>
#include <QString>
#include <QStringList>

// The two ways of mailing a report that depend on the operating system:
// asking DNS for a domain's mail exchangers (on Linux res_query) and handing
// the message to the desktop's mail program (on Linux xdg-email).
namespace SystemMail {

// The mail exchangers of a domain by preference; the domain itself when it
// has no MX record.
QList<MailHost> mailExchangers(const QString &domain);

// Opens the user's mail program with the message and its attachment. Raises
// Exception with the reason when the program cannot be started, fails or
// does not return within timeoutSecs.
void composeInMailProgram(const QStringList &to, const QString &subject, const QString &body,
    const QString &attachment, int timeoutSecs);

} // namespace SystemMail
