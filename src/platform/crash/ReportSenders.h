#pragma once

#include "platform/crash/CrashOptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A packed report on its way out.
struct OutgoingReport {
    QString path; // the packed file
    QString fileName; // its name at the receiver
    QStringList webFields; // "name=value" lines for the web senders
};

// A mail exchanger of a domain.
struct MailHost {
    QString host;
    int port = 25;
};
// Who a domain's mail goes to; SystemMail::mailExchangers unless a test says.
using MxLookup = std::function<QList<MailHost>(const QString &domain)>;

namespace ReportSenders {

// Each sender raises Exception with the reason when the report did not
// reach its receiver; every network step gives up after timeoutSecs.
void sendByWeb(const WebDelivery &web, const OutgoingReport &report, int timeoutSecs);
void sendByEmail(const EmailDelivery &mail, const OutgoingReport &report, int timeoutSecs,
    const MxLookup &mx = {});

// "TELHTTPSender to https://host:443/path", for messages and tests.
QString describe(const CrashOptions &options);

// The address a web sender uses: the URL with the delivery's scheme and port.
QString webAddress(const WebDelivery &web);

} // namespace ReportSenders
