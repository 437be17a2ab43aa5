/*
 * Sends a packed crash report as an HTTP(S) form post, as an FTP upload or as mail over SMTP, all
 * through libcurl, or hands it to the desktop mail program. A Transfer owns one libcurl easy
 * handle together with its MIME body and string lists, and frees them when it goes out of scope.
 * Each sender builds a Transfer, sets its options and calls perform, which turns a curl failure
 * into an Exception. sendByWeb and sendByEmail are the entry points and pick a sender by the
 * delivery's Sender kind. Mail for the server sender is grouped by recipient domain and offered to
 * each domain's mail exchangers in turn.
 */
#include "ReportSenders.h"

#include "platform/Exception.h"
#include "platform/crash/SystemMail.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// One transfer: the easy handle, its error buffer and the lists it points at.
class Transfer {
public:
    // Sets the options every transfer shares. timeoutSecs bounds connecting and stalling, and the
    // whole transfer is bounded to ten times that: 30 gives 300 seconds overall. NOSIGNAL keeps
    // libcurl from using signals for its timeouts. Redirects are not followed, and the response
    // body goes to collect.
    explicit Transfer(int timeoutSecs)
    {
        // A function-local static, so curl_global_init runs once, before the first easy handle is
        // made.
        static CurlGlobal global;
        m_curl = curl_easy_init();
        if (!m_curl)
            throw Exception(QStringLiteral("libcurl could not start a transfer"));
        // Cleared so that perform can tell whether libcurl wrote its own message into the buffer.
        m_error[0] = 0;
        set(CURLOPT_ERRORBUFFER, m_error);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_CONNECTTIMEOUT, long(timeoutSecs));
        // A stalled transfer ends too: less than a byte a second for timeoutSecs.
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, long(timeoutSecs));
        set(CURLOPT_TIMEOUT, long(timeoutSecs) * 10);
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_WRITEFUNCTION, &Transfer::collect);
        set(CURLOPT_WRITEDATA, &m_response);
    }
    // The MIME body and both lists are freed before the handle they were set on.
    ~Transfer()
    {
        if (m_mime)
            curl_mime_free(m_mime);
        if (m_recipients)
            curl_slist_free_all(m_recipients);
        if (m_headers)
            curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }
    // Not copyable, because a copy would free the same handle and lists a second time.
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    template <typename T> void set(CURLoption option, T value)
    {
        curl_easy_setopt(m_curl, option, value);
    }
    // libcurl copies string options, so the temporary UTF-8 buffer may end with this call.
    void setText(CURLoption option, const QString &value)
    {
        curl_easy_setopt(m_curl, option, value.toUtf8().constData());
    }
    // Peer and host name checks are always on; an empty caFile leaves libcurl's default CA bundle
    // in place.
    void trust(const QString &caFile)
    {
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty())
            setText(CURLOPT_CAINFO, caFile);
    }
    // Without a user name no credentials are set at all, and a password given alone is ignored.
    void login(const QString &user, const QString &password)
    {
        if (user.isEmpty())
            return;
        setText(CURLOPT_USERNAME, user);
        setText(CURLOPT_PASSWORD, password);
    }
    // Created on first use and freed by the destructor.
    curl_mime *mime()
    {
        if (!m_mime)
            m_mime = curl_mime_init(m_curl);
        return m_mime;
    }
    // References, because curl_slist_append returns the new head of the list and the caller must
    // store it back here for the destructor to free.
    curl_slist *&recipients() { return m_recipients; }
    curl_slist *&headers() { return m_headers; }

    // Runs the transfer; raises Exception with curl's reason on failure.
    void perform(const QString &target)
    {
        const CURLcode code = curl_easy_perform(m_curl);
        if (code != CURLE_OK) {
            const QString reason = m_error[0] ? QString::fromUtf8(m_error)
                                              : QString::fromUtf8(curl_easy_strerror(code));
            throw Exception(QStringLiteral("%1: %2").arg(target, reason));
        }
    }
    long responseCode() const
    {
        // Starts at 0, so a transfer that received no response reports 0.
        long code = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    const QByteArray &response() const { return m_response; }

private:
    // Appends only while under 4096 bytes, so at most 4096 bytes plus one chunk are kept. It still
    // reports every byte as taken, because returning less would make libcurl abort the transfer.
    static size_t collect(char *data, size_t size, size_t count, void *target)
    {
        auto *response = static_cast<QByteArray *>(target);
        // Only the start is ever shown.
        if (response->size() < 4096)
            response->append(data, qsizetype(size * count));
        return size * count;
    }

    CURL *m_curl = nullptr;
    char m_error[CURL_ERROR_SIZE];
    QByteArray m_response;
    curl_mime *m_mime = nullptr;
    curl_slist *m_recipients = nullptr;
    curl_slist *m_headers = nullptr;
};

// Settings text never reaches a mail header with a line break in it.
QString headerSafe(QString text)
{
    // Each CR and LF becomes a space, so "a\r\nb" becomes "a  b" and cannot start a new header
    // line.
    return text.replace(u'\r', u' ').replace(u'\n', u' ');
}

// RFC 2047 for a subject beyond ASCII.
QString encodedHeaderText(const QString &text)
{
    // One character above 126 is enough to encode the whole text as a single base64 UTF-8
    // encoded-word; pure ASCII passes unchanged.
    for (QChar c : text) {
        if (c.unicode() > 126)
            return "=?UTF-8?B?"_L1 + QString::fromLatin1(text.toUtf8().toBase64()) + "?="_L1;
    }
    return text;
}

QStringList addressesOf(const QString &list)
{
    QStringList result;
    for (const QString &part : QString(list).replace(u',', u';').split(u';')) {
        if (!part.trimmed().isEmpty())
            result.append(headerSafe(part.trimmed()));
    }
    return result;
}

QString domainOf(const QString &address)
{
    // Everything after the last '@'. Without an '@', lastIndexOf gives -1, so the whole string is
    // returned.
    return address.mid(address.lastIndexOf(u'@') + 1);
}

bool isLoopback(const QString &host)
{
    const QByteArray text = host.toLatin1();
    in_addr v4 {};
    in6_addr v6 {};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

QString withScheme(QUrl url, const QString &scheme, int port)
{
    url.setScheme(scheme);
    url.setPort(port);
    // The user info is cleared, so the address that is used and shown carries no credentials;
    // those go through login instead.
    url.setUserInfo({});
    return url.toString(QUrl::FullyEncoded);
}

// Posts a multipart form with one part per webFields line, then the report file as the part
// "report" of type application/zip. CURLAUTH_ANY lets libcurl choose the authentication method the
// server offers.
void sendHttp(const WebDelivery &web, const OutgoingReport &report, int timeoutSecs)
{
    const QString address = ReportSenders::webAddress(web);
    Transfer transfer(timeoutSecs);
    transfer.setText(CURLOPT_URL, address);
    transfer.setText(CURLOPT_PROTOCOLS_STR, QStringLiteral("http,https"));
    transfer.trust(web.CAFile);
    transfer.login(web.User, web.Password);
    transfer.set(CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    curl_mime *mime = transfer.mime();
    for (const QString &field : report.webFields) {
        // Splits at the first '='. A line without one gives -1, and left and mid then both return
        // the whole line, used as both name and value.
        const qsizetype equals = field.indexOf(u'=');
        curl_mimepart *part = curl_mime_addpart(mime);
        curl_mime_name(part, field.left(equals).toUtf8().constData());
        const QByteArray value = field.mid(equals + 1).toUtf8();
        curl_mime_data(part, value.constData(), size_t(value.size()));
    }
    curl_mimepart *file = curl_mime_addpart(mime);
    curl_mime_name(file, "report");
    // filedata makes libcurl read the file while perform runs, not now.
    curl_mime_filedata(file, QFile::encodeName(report.path).constData());
    curl_mime_filename(file, report.fileName.toUtf8().constData());
    curl_mime_type(file, "application/zip");
    transfer.set(CURLOPT_MIMEPOST, mime);
    transfer.perform(address);
    // Redirects are not followed, so a 3xx status fails along with 4xx and 5xx. Up to 200 bytes of
    // the body, with whitespace collapsed, go into the message.
    if (const long status = transfer.responseCode(); status >= 300)
        throw Exception(QStringLiteral("%1: the server answered HTTP %2 %3")
                            .arg(address)
                            .arg(status)
                            .arg(QString::fromUtf8(transfer.response().left(200)).simplified()));
}

void uploadFtp(const QString &address, const WebDelivery &web, const QByteArray &content,
    const QString &fileName, int timeoutSecs)
{
    Transfer transfer(timeoutSecs);
    // The file name is percent-encoded onto the directory address. CREATE_DIR makes the server
    // create any directories of the path that are missing.
    const QString target = address + QString::fromUtf8(QUrl::toPercentEncoding(fileName));
    transfer.setText(CURLOPT_URL, target);
    transfer.setText(CURLOPT_PROTOCOLS_STR, QStringLiteral("ftp"));
    transfer.login(web.User, web.Password);
    transfer.set(CURLOPT_UPLOAD, 1L);
    transfer.set(CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    struct Reader {
        const QByteArray *data;
        qsizetype at = 0;
        // Hands out at most the room libcurl offers and returns 0 at the end, which ends the
        // upload. A 10000-byte buffer against 16384 bytes of room gives 10000, then 0.
        static size_t read(char *buffer, size_t size, size_t count, void *self)
        {
            auto *r = static_cast<Reader *>(self);
            const size_t n = std::min<size_t>(size * count, size_t(r->data->size() - r->at));
            memcpy(buffer, r->data->constData() + r->at, n);
            r->at += qsizetype(n);
            return n;
        }
    } reader { &content };
    transfer.set(CURLOPT_READFUNCTION, &Reader::read);
    transfer.set(CURLOPT_READDATA, &reader);
    // Giving the size up front lets libcurl announce the length of the upload.
    transfer.set(CURLOPT_INFILESIZE_LARGE, curl_off_t(content.size()));
    transfer.perform(target);
}

void sendFtp(const WebDelivery &web, const OutgoingReport &report, int timeoutSecs)
{
    // The whole packed file is read into memory for uploadFtp. If that upload throws, no fields
    // file is sent.
    QFile file(report.path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("The packed report \"%1\" could not be read: %2")
                            .arg(report.path, file.errorString()));
    QString address = ReportSenders::webAddress(web);
    if (!address.endsWith(u'/'))
        address += u'/';
    uploadFtp(address, web, file.readAll(), report.fileName, timeoutSecs);
    // FTP has no form fields: they travel beside the report.
    if (!report.webFields.isEmpty()) {
        QString fieldsName = report.fileName;
        // "crash.zip" becomes "crash.fields.txt"; a name without ".zip" is kept whole, so "crash"
        // also gives "crash.fields.txt". The lines are joined by CRLF, with one CRLF at the end.
        fieldsName.replace(QRegularExpression(QStringLiteral("\\.zip$")), QString());
        uploadFtp(address, web, (report.webFields.join(u"\r\n"_s) + u"\r\n"_s).toUtf8(),
            fieldsName + QStringLiteral(".fields.txt"), timeoutSecs);
    }
}

// One SMTP conversation with `host`; `login` only for the client sender.
void sendSmtp(const MailHost &host, const EmailDelivery &mail, const QStringList &to,
    const OutgoingReport &report, int timeoutSecs, bool withLogin)
{
    Transfer transfer(timeoutSecs);
    QUrl url;
    url.setScheme(QStringLiteral("smtp"));
    url.setHost(host.host);
    url.setPort(host.port);
    // The host's port goes into the URL. The same text is the prefix of any error message.
    const QString target = url.toString();
    transfer.setText(CURLOPT_URL, target);
    transfer.setText(CURLOPT_PROTOCOLS_STR, QStringLiteral("smtp"));
    transfer.trust(mail.CAFile);
    // STARTTLS when offered; a password is only ever sent encrypted, except
    // to a server on this machine.
    const bool login = withLogin && !mail.UserID.isEmpty();
    transfer.set(
        CURLOPT_USE_SSL, long(login && !isLoopback(host.host) ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (login)
        transfer.login(mail.UserID, mail.Password);
    const QString from = headerSafe(mail.From);
    transfer.setText(CURLOPT_MAIL_FROM, u'<' + from + u'>');
    // Each recipient is wrapped in angle brackets for its RCPT TO command.
    for (const QString &address : to)
        transfer.recipients() = curl_slist_append(
            transfer.recipients(), (u'<' + address + u'>').toUtf8().constData());
    transfer.set(CURLOPT_MAIL_RCPT, transfer.recipients());

    // The C locale keeps day and month names in English, as mail dates require, whatever the
    // user's locale.
    const QString date = QLocale::c().toString(
        QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss t"));
    // For SMTP, libcurl puts the HTTPHEADER list on top of the MIME message as its mail headers.
    for (const QString &header :
        { u"Date: "_s + date, u"From: <"_s + from + u'>', u"To: "_s + to.join(QStringLiteral(", ")),
            u"Subject: "_s + encodedHeaderText(headerSafe(mail.Subject)) })
        transfer.headers() = curl_slist_append(transfer.headers(), header.toUtf8().constData());
    transfer.set(CURLOPT_HTTPHEADER, transfer.headers());

    // The body comes first as quoted-printable UTF-8 text, then the report as a base64 attachment.
    curl_mime *mime = transfer.mime();
    curl_mimepart *body = curl_mime_addpart(mime);
    const QByteArray text = mail.Message.toUtf8();
    curl_mime_data(body, text.constData(), size_t(text.size()));
    curl_mime_type(body, "text/plain; charset=utf-8");
    curl_mime_encoder(body, "quoted-printable");
    curl_mimepart *attachment = curl_mime_addpart(mime);
    curl_mime_filedata(attachment, QFile::encodeName(report.path).constData());
    curl_mime_filename(attachment, report.fileName.toUtf8().constData());
    curl_mime_type(attachment, "application/zip");
    curl_mime_encoder(attachment, "base64");
    transfer.set(CURLOPT_MIMEPOST, mime);
    transfer.perform(target);
}

} // namespace

namespace ReportSenders {

QString webAddress(const WebDelivery &web)
{
    QUrl url = QUrl::fromUserInput(web.URL);
    if (web.Sender == WebSenderKind::TELFTPSender)
        return withScheme(url, QStringLiteral("ftp"), web.Port);
    return withScheme(url, web.SSL ? QStringLiteral("https") : QStringLiteral("http"), web.Port);
}

void sendByWeb(const WebDelivery &web, const OutgoingReport &report, int timeoutSecs)
{
    if (web.Sender == WebSenderKind::TELFTPSender)
        sendFtp(web, report, timeoutSecs);
    else
        sendHttp(web, report, timeoutSecs);
}

void sendByEmail(
    const EmailDelivery &mail, const OutgoingReport &report, int timeoutSecs, const MxLookup &mx)
{
    const QStringList to = addressesOf(mail.To);
    // The shell sender is exempt from the recipient check; every other sender needs at least one
    // address.
    if (to.isEmpty() && mail.Sender != EmailSenderKind::TELMailShellSender)
        throw Exception(QStringLiteral("no recipient address is set (EmailDestAddress)"));
    switch (mail.Sender) {
    case EmailSenderKind::TELMailShellSender:
        SystemMail::composeInMailProgram(
            addressesOf(mail.To), mail.Subject, mail.Message, report.path, timeoutSecs);
        return;
    case EmailSenderKind::TELMailSMTPClientSender:
        // The client sender makes one conversation with the configured host, logged in with the
        // configured account.
        sendSmtp({ mail.Host, mail.Port }, mail, to, report, timeoutSecs, true);
        return;
    case EmailSenderKind::TELMailSMTPServerSender:
        break;
    }
    // Delivered straight to each recipient domain's mail exchangers.
    QMap<QString, QStringList> byDomain;
    for (const QString &address : to)
        byDomain[domainOf(address).toLower()].append(address);
    for (auto it = byDomain.cbegin(); it != byDomain.cend(); ++it) {
        // A caller-supplied mx replaces the DNS lookup.
        const QList<MailHost> hosts = mx ? mx(it.key()) : SystemMail::mailExchangers(it.key());
        QStringList failures;
        bool delivered = false;
        for (const MailHost &host : hosts) {
            try {
                sendSmtp(host, mail, it.value(), report, timeoutSecs, false);
                delivered = true;
                break;
            } catch (const Exception &e) {
                failures.append(e.message());
            }
        }
        // An empty host list reports "none found". mailExchangers always returns at least the
        // domain itself, so this happens only through a custom mx.
        if (!delivered)
            throw Exception(QStringLiteral("no mail exchanger of %1 took the report: %2")
                                .arg(it.key(),
                                    failures.isEmpty() ? QStringLiteral("none found")
                                                       : failures.join(QStringLiteral("; "))));
    }
}

// Builds one phrase per active delivery, joined by ", ", and "no delivery" when none is active.
// The mail sender's name is taken from the table by the enum's numeric value.
QString describe(const CrashOptions &options)
{
    QStringList parts;
    if (options.Email.Active) {
        static const char *const names[]
            = { "TELMailShellSender", "TELMailSMTPServerSender", "TELMailSMTPClientSender" };
        QString text
            = QString::fromLatin1(names[int(options.Email.Sender)]) + u" to "_s + options.Email.To;
        if (options.Email.Sender == EmailSenderKind::TELMailSMTPClientSender)
            text
                += QStringLiteral(" through %1:%2").arg(options.Email.Host).arg(options.Email.Port);
        parts.append(text);
    }
    if (options.Web.Active) {
        parts.append((options.Web.Sender == WebSenderKind::TELFTPSender
                             ? QStringLiteral("TELFTPSender to ")
                             : QStringLiteral("TELHTTPSender to "))
            + webAddress(options.Web));
    }
    return parts.isEmpty() ? QStringLiteral("no delivery") : parts.join(QStringLiteral(", "));
}

} // namespace ReportSenders
