/*
 * Does the Linux side of mailing a report: it looks up a domain's MX records through the resolver
 * with per-call state (res_ninit, res_nquery), and it starts xdg-email with the report attached.
 * mailExchangers never throws and falls back to the domain itself. composeInMailProgram raises
 * Exception when the program cannot start, overruns the timeout or exits badly.
 */
#include "SystemMail.h"

#include "platform/Exception.h"

#include <QProcess>
#include <QUrl>

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>

namespace SystemMail {

QList<MailHost> mailExchangers(const QString &domain)
{
    // toAce turns an internationalised domain into the ASCII form that DNS queries use.
    const QByteArray name = QUrl::toAce(domain);
    unsigned char answer[NS_PACKETSZ * 4];
    struct __res_state state { };
    QList<std::pair<int, QString>> found;
    if (res_ninit(&state) == 0) {
        const int length
            = res_nquery(&state, name.constData(), ns_c_in, ns_t_mx, answer, sizeof answer);
        ns_msg message;
        if (length > 0 && ns_initparse(answer, length, &message) == 0) {
            const int count = ns_msg_count(message, ns_s_an);
            for (int i = 0; i < count; ++i) {
                ns_rr record;
                // MX data is a 2-byte preference followed by a compressed host name; fewer than 3
                // bytes cannot hold both.
                if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_mx
                    || ns_rr_rdlen(record) < 3)
                    continue;
                const int preference = ns_get16(ns_rr_rdata(record));
                char host[NS_MAXDNAME];
                // dn_expand gets the whole message so it can follow compression pointers into
                // earlier parts of the answer.
                if (dn_expand(ns_msg_base(message), ns_msg_end(message), ns_rr_rdata(record) + 2,
                        host, sizeof host)
                    >= 0)
                    found.append({ preference, QString::fromLatin1(host) });
            }
        }
        res_nclose(&state);
    }
    // Lower preference first; the stable sort keeps answer order for ties, so (20,a), (10,b),
    // (10,c) become b, c, a.
    std::stable_sort(
        found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<MailHost> hosts;
    for (const auto &[preference, host] : found)
        hosts.append({ host, 25 });
    // With no usable answer, including when res_ninit fails, the domain itself is tried on port
    // 25.
    if (hosts.isEmpty())
        hosts.append({ domain, 25 });
    return hosts;
}

void composeInMailProgram(const QStringList &to, const QString &subject, const QString &body,
    const QString &attachment, int timeoutSecs)
{
    QStringList arguments { QStringLiteral("--utf8"), QStringLiteral("--subject"), subject,
        QStringLiteral("--body"), body, QStringLiteral("--attach"), attachment };
    arguments += to;
    QProcess process;
    process.start(QStringLiteral("xdg-email"), arguments);
    if (!process.waitForStarted(timeoutSecs * 1000))
        throw Exception(
            QStringLiteral("xdg-email could not be started: %1").arg(process.errorString()));
    if (!process.waitForFinished(timeoutSecs * 1000)) {
        // The process is killed and given up to a second to end before the exception is raised.
        process.kill();
        process.waitForFinished(1000);
        throw Exception(
            QStringLiteral("xdg-email did not finish within %1 seconds").arg(timeoutSecs));
    }
    // A crash and a nonzero exit code both count as failure, and the trimmed standard error goes
    // into the message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw Exception(QStringLiteral("xdg-email ended with code %1: %2")
                            .arg(process.exitCode())
                            .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
}

} // namespace SystemMail
