#include "FakeCrashUi.h"
#include "LoopbackServer.h"
#include "RecordingPrompts.h"

#include "crashreport/OrvikEurekaProcs7.h"
#include "db/EQxDBLockError.h"
#include "platform/EDBEditError.h"
#include "platform/crash/CrashRecord.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crash/ReportArchive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// unpackedReport reads every received archive with this; if it does not match the one the reports
// are written with, ReportArchive::read throws.
const QString kZipPassword = u"{7A21C0D3-5E9F-4B68-A1C7-03F2E6D94B5A}"_s;
// Carries a connection-string password, so every report also checks that the error text is
// redacted.
const QString kErrorText = u"Movelog row could not be read: Password=conn-secret-1;User ID=sa"_s;

// Inherits the constructors; raised to show that a subclass of an excluded class is still
// reported.
class EMaskRefused : public EDBEditError {
public:
    using EDBEditError::EDBEditError;
};

// Raised from a function of its own, so the report's stack can be checked for it.
[[gnu::noinline]] void failInsideTheStation(const QString &text)
{
    throw Exception(text);
}

// Gives an empty array when the file cannot be opened, so a missing file fails a comparison
// instead of throwing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sorted by name, so index 0 is the same file on each run.
QStringList filesIn(const QString &folder, const QString &pattern = u"*"_s)
{
    return QDir(folder).entryList({ pattern }, QDir::Files, QDir::Name);
}

// A site (program folder, configuration folder with Orvik.ini and, when
// written, ErrorReporting.ini), the reporter with its state folder and
// the program's configuration of it.
struct Station {
    // Declared first: members are built in declaration order, and the reporter's state path is
    // taken from this folder.
    QTemporaryDir root;
    CrashReporter reporter { root.filePath(u"state"_s) };
    FakeCrashUi ui;
    RecordingPrompts prompts;
    std::unique_ptr<OrvikEurekaProcs7Unit> unit;

    Station()
    {
        // The folders and Orvik.ini are made before the unit is built over them.
        QDir(root.path()).mkpath(u"Orvik.App/Movelog"_s);
        QDir(root.path()).mkpath(u"Orvik.Cfg"_s);
        QDir(root.path()).mkpath(u"received"_s);
        write(u"Orvik.Cfg/Orvik.ini"_s, "[Database]\n");
        unit = std::make_unique<OrvikEurekaProcs7Unit>(reporter,
            std::make_shared<LocalFileSystemProbe>(root.filePath(u"Orvik.App/Movelog/movelog"_s)));
        reporter.setUi(&ui);
        reporter.setPrompts(&prompts);
        reporter.BuiltInOptions().NetworkTimeoutSecs = 10;
        ui.controls.FormClass = u"TfrmMovelogMain"_s;
        ui.controls.ControlClass = u"QLineEdit"_s;
        // The focused control's text holds a second connection password, which verifyReport must
        // also find removed.
        ui.controls.ControlText = u"DRIVER={FreeTDS};PWD=conn-secret-2;UID=sa"_s;
    }
    // Truncates any earlier content; a failing QVERIFY here returns only from this helper.
    void write(const QString &name, const QByteArray &content) const
    {
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Adds the section header, so callers write only the keys.
    void settings(const QByteArray &content) const
    {
        write(u"Orvik.Cfg/ErrorReporting.ini"_s, "[ErrorReporting]\n" + content);
    }
    QString received() const { return root.filePath(u"received"_s); }

    // The outcome comes from the catch; the final return is reached only if nothing was thrown.
    CrashReporter::Outcome fail(const QString &text = kErrorText)
    {
        try {
            failInsideTheStation(text);
        } catch (...) {
            return reporter.HandleCurrentException();
        }
        return {};
    }
    // Throws a copy of E, so catch (...) holds an exception of exactly that type.
    template <typename E> CrashReporter::Outcome raise(E error)
    {
        try {
            throw error;
        } catch (...) {
            return reporter.HandleCurrentException();
        }
    }
    // The values show trimming and length limits in kFieldsAfterLogin: " 1042 " becomes "1042", 60
    // F's become 50, "CSOXY" becomes "CSOX", and the trailing blank of "County Sheriff " is
    // dropped.
    void loggedIn()
    {
        // As the login session refills them: six names, values with blanks and overlong.
        CustomFieldNames() = QStringList { u"QXPerNo"_s, u"QXUserName"_s, u"QXFullName"_s,
            u"QXAgencyName"_s, u"QXAgencyAbbrev"_s, u"QXState"_s };
        CustomFieldValues() = QStringList { u" 1042 "_s, u"JDOE"_s, QString(60, u'F'),
            u"County Sheriff "_s, u"CSOXY"_s, QString() };
    }
};

// Before login only two fields are sent, each as UNKNOWN.
const QString kFieldsBeforeLogin = u"QXUserName=UNKNOWN\nQXAgencyName=UNKNOWN\n"_s;
const QString kFieldsAfterLogin = u"QXPerNo=1042\nQXUserName=JDOE\nQXFullName="_s
    + QString(50, u'F') + u"\nQXAgencyName=County Sheriff\nQXAgencyAbbrev=CSOX\nQXState=\n"_s;

// The report of a received file: its text, checked for the error and the stack.
QString unpackedReport(const QString &path)
{
    const QList<ReportArchive::Entry> entries = ReportArchive::read(path, kZipPassword);
    if (entries.isEmpty() || entries[0].name != u"report.txt"_s)
        return {};
    return QString::fromUtf8(entries[0].content);
}

void verifyReport(const QString &report)
{
    QVERIFY2(report.contains(u"Movelog row could not be read"_s), qPrintable(report.left(400)));
    QVERIFY2(report.contains(QRegularExpression(u"\\nPlace +: .*failInsideTheStation"_s)),
        qPrintable(report));
    QVERIFY(report.contains(u"Type                : Exception"_s));
    QVERIFY(report.contains(u"TfrmMovelogMain"_s));
    // None of the three secret families may appear anywhere in the report.
    for (const char *secret : { "conn-secret", "smtp-secret", "web-secret" })
        QVERIFY2(!report.contains(QLatin1String(secret)), secret);
}

QString makeCertificate(const QTemporaryDir &dir)
{
    QProcess openssl;
    openssl.start(QStringLiteral(MOVELOG_OPENSSL),
        { u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"1"_s,
            u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
            u"-keyout"_s, dir.filePath(u"key.pem"_s), u"-out"_s, dir.filePath(u"cert.pem"_s) });
    openssl.waitForFinished(60000);
    return openssl.exitCode() == 0 ? dir.filePath(u"cert.pem"_s) : QString();
}

} // namespace

// Reports end to end: an error raised in the program, the settings file,
// the reporter, and a receiver on 127.0.0.1 that the test starts itself.
class tst_ReportDelivery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void web_data();
    void web();
    void smtpClientWithLogin();
    void smtpServerSenderDeliversToTheMx();
    void shellSenderHandsTheReportToXdgEmail();
    void methodZeroSendsNothing();
    void otherMethodsKeepTheBuiltInDelivery();
    void failures_data();
    void failures();
    void keptReportIsOfferedAtNextStart();
    void excludedClassesArePlainMessages_data();
    void excludedClassesArePlainMessages();
    void duplicatesAreReportedOnce();
    void terminateFromTheSecondError();
    void crashFilesArePrivate();

private:
    // Lives as long as the test object, so cert.pem and key.pem stay for every test.
    QTemporaryDir m_tls;
    QString m_certificate;
};

void tst_ReportDelivery::initTestCase()
{
    m_certificate = makeCertificate(m_tls);
    QVERIFY2(!m_certificate.isEmpty(), "openssl could not make a certificate");
}

void tst_ReportDelivery::web_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("afterLogin");
    // 4, 5 and 6 are HTTP, HTTPS and FTP; each runs once before and once after login.
    for (int method : { 4, 5, 6 }) {
        const char *name = method == 4 ? "HTTP" : method == 5 ? "HTTPS" : "FTP";
        QTest::addRow("%s before login", name) << method << false;
        QTest::addRow("%s after login", name) << method << true;
    }
}

void tst_ReportDelivery::web()
{
    QFETCH(int, method);
    QFETCH(bool, afterLogin);
    Station station;
    const QString folder = station.received();
    std::unique_ptr<LoopbackServer> server;
    QByteArray settings = "Method=" + QByteArray::number(method)
        + "\nWebUser=reporter\nWebPassword=web-secret-88\nSMTPPassword=smtp-secret-77\n";
    // The FTP receiver checks the same login, and reports go under /incoming/.
    if (method == 6) {
        server = std::make_unique<LoopbackServer>(
            u"ftp_receiver.py"_s, QStringList { folder, u"reporter"_s, u"web-secret-88"_s });
        settings += "URL=ftp://127.0.0.1/incoming/\n";
    } else {
        // The HTTP receiver demands that login; for HTTPS it is also given the certificate and
        // key, and CAFile lets the client trust that certificate.
        QStringList arguments { folder, u"--login"_s, u"reporter:web-secret-88"_s };
        if (method == 5)
            arguments << m_certificate << m_tls.filePath(u"key.pem"_s);
        server = std::make_unique<LoopbackServer>(u"http_receiver.py"_s, arguments);
        settings += "URL=http://127.0.0.1/Scripts/EurekaDispatcher.exe\nCAFile="
            + m_certificate.toUtf8() + '\n';
    }
    QVERIFY2(server->port() > 0, qPrintable(server->error()));
    // WebPort is the port the receiver reports, since it is not known in advance.
    station.settings(settings + "WebPort=" + QByteArray::number(server->port()) + '\n');
    if (afterLogin)
        station.loggedIn();

    // The delivery's own password, should an error text ever carry it.
    QCOMPARE(
        station.fail(kErrorText + u" (login web-secret-88)"_s), CrashReporter::Outcome::Reported);
    QCOMPARE(station.ui.shown.size(), 1);
    QCOMPARE(station.ui.shown[0].sendFailure, QString());
    QVERIFY(!station.ui.shown[0].errorText.contains(u"secret"_s));

    // Over FTP the files land in the incoming folder.
    const QString zipFolder = method == 6 ? folder + u"/incoming"_s : folder;
    const QStringList zips = filesIn(zipFolder, u"*.zip"_s);
    QCOMPARE(zips.size(), 1);
    // The program's name and the error's time.
    QVERIFY2(QRegularExpression(u"^tst_ReportDelivery-\\d{8}-\\d{6}-\\d{3}\\.zip$"_s)
                 .match(zips[0])
                 .hasMatch(),
        qPrintable(zips[0]));
    verifyReport(unpackedReport(zipFolder + u'/' + zips[0]));
    // FTP leaves a fields file named after each zip, HTTP one fields.txt; carriage returns are
    // removed so lines compare alike.
    const QString fields = QString::fromUtf8(
        readFile(method == 6 ? zipFolder + u'/' + zips[0].chopped(4) + u".fields.txt"_s
                             : folder + u"/fields.txt"_s))
                               .remove(u'\r');
    QCOMPARE(fields, afterLogin ? kFieldsAfterLogin : kFieldsBeforeLogin);
    // The HTTP receiver records the request path and a Basic login, which is the Base64 of
    // "reporter:web-secret-88".
    if (method != 6) {
        const QString request = QString::fromUtf8(readFile(folder + u"/request.txt"_s));
        QVERIFY(request.startsWith(u"/Scripts/EurekaDispatcher.exe\n"_s));
        QVERIFY2(request.contains(QString::fromLatin1(
                     "Basic " + QByteArray("reporter:web-secret-88").toBase64())),
            qPrintable(request));
    }
    // Sent: nothing stays on the workstation.
    QVERIFY(filesIn(station.reporter.unsentFolder()).isEmpty());
    // The outgoing folder must also be empty once sending succeeds.
    QVERIFY(filesIn(station.reporter.stateFolder() + u"/outgoing"_s).isEmpty());
}

void tst_ReportDelivery::smtpClientWithLogin()
{
    Station station;
    LoopbackServer server(
        u"smtp_receiver.py"_s, { station.received(), u"mailer"_s, u"smtp-secret-77"_s });
    QVERIFY2(server.port() > 0, qPrintable(server.error()));
    // Method 3: two addresses split by ';', the reporter's subject and message, and a login to the
    // SMTP host.
    station.settings("Method=3\nEmailDestAddress=it@site.test;desk@site.test\nSubject=Crash at "
                     "the gate\nMessage=See the attached report.\nSMTPFrom=movelog@site.test\n"
                     "SMTPHost=127.0.0.1\nSMTPUserID=mailer\nSMTPPassword=smtp-secret-77\n"
                     "SMTPPort="
        + QByteArray::number(server.port()) + "\nWebPassword=web-secret-88\n");
    station.loggedIn();
    station.fail(kErrorText + u" (login smtp-secret-77)"_s);
    QCOMPARE(station.ui.shown.value(0).sendFailure, QString());

    const QString envelope = QString::fromUtf8(readFile(station.received() + u"/envelope1.txt"_s));
    // The envelope file holds the sender, the recipients joined by commas, and the login user.
    QCOMPARE(envelope, u"movelog@site.test\nit@site.test,desk@site.test\nmailer\n"_s);
    const QByteArray mail = readFile(station.received() + u"/message1.eml"_s);
    QVERIFY(mail.contains("Subject: Crash at the gate"));
    QVERIFY(mail.contains("See the attached report."));
    QVERIFY(!mail.contains("QXUserName")); // e-mail carries no extra fields
    // The attachment, decoded and unpacked.
    const qsizetype start = mail.indexOf("\r\n\r\n", mail.indexOf("application/zip")) + 4;
    // The attachment is the Base64 text after the blank line that follows the zip part's headers,
    // up to the next boundary.
    const QByteArray zip
        = QByteArray::fromBase64(mail.mid(start, mail.indexOf("\r\n--", start) - start));
    QTemporaryDir dir;
    QFile file(dir.filePath(u"r.zip"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(zip);
    file.close();
    verifyReport(unpackedReport(file.fileName()));
}

void tst_ReportDelivery::smtpServerSenderDeliversToTheMx()
{
    Station station;
    LoopbackServer server(u"smtp_receiver.py"_s, { station.received() });
    QVERIFY2(server.port() > 0, qPrintable(server.error()));
    QStringList asked;
    // The lookup is replaced and records each domain asked.
    station.reporter.setMxLookup([&](const QString &domain) {
        asked << domain;
        return QList<MailHost> { { u"127.0.0.1"_s, 1 }, { u"127.0.0.1"_s, server.port() } };
    });
    station.settings("Method=2\nEmailDestAddress=it@Site.Test\nSMTPFrom=movelog@site.test\n");
    station.fail();
    QCOMPARE(station.ui.shown.value(0).sendFailure, QString());
    // The domain is asked once and in lower case, while the envelope keeps the recipient as
    // written and has no login line.
    QCOMPARE(asked, QStringList { u"site.test"_s });
    QCOMPARE(QString::fromUtf8(readFile(station.received() + u"/envelope1.txt"_s)),
        u"movelog@site.test\nit@Site.Test\n\n"_s);
}

void tst_ReportDelivery::shellSenderHandsTheReportToXdgEmail()
{
    Station station;
    // A stand-in mail program that notes its arguments and keeps the attachment.
    const QString bin = station.root.filePath(u"bin"_s);
    QDir().mkpath(bin);
    // The script writes one argument per line to args.txt and copies the file that follows
    // --attach.
    station.write(u"bin/xdg-email"_s,
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + station.received().toUtf8()
            + "/args.txt\"\nwhile [ $# -gt 1 ]; do [ \"$1\" = --attach ] && cp \"$2\" \""
            + station.received().toUtf8() + "/mailed.zip\"; shift; done\n");
    QFile::setPermissions(bin + u"/xdg-email"_s, QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The script's folder goes first in PATH only while fail runs, then PATH is restored.
    qputenv("PATH", bin.toUtf8() + ':' + path);
    station.settings("Method=1\nEmailDestAddress=it@site.test\n");
    station.fail();
    qputenv("PATH", path);

    QCOMPARE(station.ui.shown.value(0).sendFailure, QString());
    const QStringList args
        = QString::fromUtf8(readFile(station.received() + u"/args.txt"_s)).split(u'\n');
    // Arguments 0 to 4 are fixed; the recipient is at index 7.
    QCOMPARE(args.mid(0, 5),
        (QStringList { u"--utf8"_s, u"--subject"_s, u"Technical support from: movelog"_s,
            u"--body"_s,
            u"An untrapped exception occured, see attached log and screenshot for more details."_s }));
    QCOMPARE(args.value(7), u"it@site.test"_s);
    verifyReport(unpackedReport(station.received() + u"/mailed.zip"_s));
}

void tst_ReportDelivery::methodZeroSendsNothing()
{
    Station station;
    LoopbackServer server(u"http_receiver.py"_s, { station.received() });
    // The built-in web delivery is active, yet Method=0 still sends nothing.
    station.reporter.BuiltInOptions().Web = { true, WebSenderKind::TELHTTPSender,
        u"http://127.0.0.1/"_s, server.port(), {}, {}, false, {} };
    station.settings("Method=0\n");
    QCOMPARE(station.fail(), CrashReporter::Outcome::Reported);
    QCOMPARE(station.ui.shown.size(), 1); // the dialog still shows
    // The dialog shows, but with nothing to send.
    QVERIFY(!station.ui.shown[0].canSend);
    QVERIFY(filesIn(station.received()).isEmpty());
    QVERIFY(filesIn(station.reporter.unsentFolder()).isEmpty());
}

void tst_ReportDelivery::otherMethodsKeepTheBuiltInDelivery()
{
    Station station;
    LoopbackServer server(u"http_receiver.py"_s, { station.received() });
    QVERIFY2(server.port() > 0, qPrintable(server.error()));
    station.reporter.BuiltInOptions().Web = { true, WebSenderKind::TELHTTPSender,
        u"http://127.0.0.1/builtin"_s, server.port(), {}, {}, false, {} };
    // Method 9: the built-in delivery is used and the settings' URL and port are ignored, so the
    // request path is /builtin.
    station.settings("Method=9\nURL=http://127.0.0.1/from-settings\nWebPort=1\n");
    station.fail();
    QCOMPARE(station.ui.shown.value(0).sendFailure, QString());
    QVERIFY(readFile(station.received() + u"/request.txt"_s).startsWith("/builtin\n"));
}

void tst_ReportDelivery::failures_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("reason");
    // Port 1 gives a refused connection; the .invalid domain cannot resolve; HTTPS without a CA
    // file must reject the certificate; the wrong SMTP password is refused.
    QTest::newRow("refused connection")
        << QByteArray("Method=4\nURL=http://127.0.0.1/up\nWebPort=1\n") << u"127.0.0.1"_s;
    QTest::newRow("unknown host") << QByteArray("Method=4\nURL=http://no-such-host.invalid/up\n")
                                  << u"resolve"_s;
    QTest::newRow("certificate not trusted without a CA file")
        << QByteArray("Method=5\nURL=https://127.0.0.1/up\nWebPort=%PORT%\n") << u"certificate"_s;
    QTest::newRow("SMTP login refused")
        << QByteArray("Method=3\nEmailDestAddress=it@site.test\nSMTPHost=127.0.0.1\n"
                      "SMTPUserID=mailer\nSMTPPassword=smtp-secret-wrong\nSMTPPort=%SMTP%\n")
        << u"smtp://127.0.0.1"_s;
}

void tst_ReportDelivery::failures()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, reason);
    Station station;
    // Both receivers start in every row so that the placeholders can be replaced by real ports.
    LoopbackServer https(
        u"http_receiver.py"_s, { station.received(), m_certificate, m_tls.filePath(u"key.pem"_s) });
    LoopbackServer smtp(
        u"smtp_receiver.py"_s, { station.received(), u"mailer"_s, u"smtp-secret-77"_s });
    settings.replace("%PORT%", QByteArray::number(https.port()));
    settings.replace("%SMTP%", QByteArray::number(smtp.port()));
    station.settings(settings);
    QCOMPARE(station.fail(), CrashReporter::Outcome::Reported);
    const QString failure = station.ui.shown.value(0).sendFailure;
    QVERIFY2(failure.startsWith(u"The report could not be sent: "_s), qPrintable(failure));
    QVERIFY2(failure.contains(reason, Qt::CaseInsensitive), qPrintable(failure));
    QVERIFY(!failure.contains(u"smtp-secret"_s));
    // A failed report is kept exactly once in the unsent folder and nothing arrives.
    QCOMPARE(filesIn(station.reporter.unsentFolder()).size(), 1);
    QVERIFY(filesIn(station.received()).isEmpty());
}

void tst_ReportDelivery::keptReportIsOfferedAtNextStart()
{
    Station station;
    // Port 1 makes the first send fail, so the report is kept.
    station.settings("Method=4\nURL=http://127.0.0.1/up\nWebPort=1\n");
    station.fail();
    QCOMPARE(filesIn(station.reporter.unsentFolder()).size(), 1);

    LoopbackServer server(u"http_receiver.py"_s, { station.received() });
    station.settings(
        "Method=4\nURL=http://127.0.0.1/up\nWebPort=" + QByteArray::number(server.port()) + '\n');
    // The answer is queued before the offer asks.
    station.prompts.answer({ true });
    station.reporter.OfferKeptReports();
    QCOMPARE(station.prompts.shown().value(0).text,
        u"An error report could not be sent earlier. Send it now?"_s);
    QVERIFY(filesIn(station.reporter.unsentFolder()).isEmpty());
    const QStringList zips = filesIn(station.received(), u"*.zip"_s);
    QCOMPARE(zips.size(), 1);
    verifyReport(unpackedReport(station.received() + u'/' + zips[0]));
}

void tst_ReportDelivery::excludedClassesArePlainMessages_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("reported");
    // Only EDBEditError itself is excluded, not its subclass; EQxDBLockError is excluded by the
    // call below.
    QTest::newRow("EDBEditError") << 0 << false;
    QTest::newRow("subclass of EDBEditError") << 1 << true;
    QTest::newRow("EQxDBLockError once excluded") << 2 << false;
}

void tst_ReportDelivery::excludedClassesArePlainMessages()
{
    QFETCH(int, which);
    QFETCH(bool, reported);
    Station station;
    station.settings("Method=0\n");
    // Made in every row, before anything is raised.
    ExcludeExceptionClass<EQxDBLockError>();
    const QString text = u"Invalid input value"_s;
    const CrashReporter::Outcome outcome = which == 0 ? station.raise(EDBEditError(text))
        : which == 1                                  ? station.raise(EMaskRefused(text))
                                                      : station.raise(EQxDBLockError(
                                                          text, u"JAIL"_s, u"Movelog"_s, u"K"_s, u"PC"_s, u"U"_s, u"P"_s, {}));
    QCOMPARE(outcome == CrashReporter::Outcome::Reported, reported);
    QCOMPARE(station.ui.shown.size(), reported ? 1 : 0);
    // An excluded error appears as one plain Error prompt holding its text and no dialog.
    const QList<RecordingPrompts::Prompt> plain { { PromptKind::Error, text } };
    QCOMPARE(station.prompts.shown(), reported ? QList<RecordingPrompts::Prompt> {} : plain);
}

void tst_ReportDelivery::duplicatesAreReportedOnce()
{
    Station station;
    station.settings("Method=0\n");
    QCOMPARE(station.fail(), CrashReporter::Outcome::Reported);
    // The same text again gives Duplicate and no dialog; a different text is reported.
    QCOMPARE(station.fail(), CrashReporter::Outcome::Duplicate);
    QCOMPARE(station.fail(u"another message"_s), CrashReporter::Outcome::Reported);
    QCOMPARE(station.ui.shown.size(), 2);
    // Reported errors here make no prompt, so the one prompt comes from the duplicate.
    QCOMPARE(station.prompts.shown().size(), 1);
}

void tst_ReportDelivery::terminateFromTheSecondError()
{
    Station station;
    station.settings("Method=0\n");
    QList<TerminateOperation> terminated;
    // Terminations are recorded instead of carried out, so the test process keeps running.
    station.reporter.setTerminator([&](TerminateOperation op) { terminated << op; });
    // Both dialogs answer Terminate, but only the second one offers it.
    station.ui.answer = ICrashUi::Result::Terminate;
    station.fail(u"first"_s);
    station.fail(u"second"_s);
    QCOMPARE(station.ui.shown.size(), 2);
    QVERIFY(!station.ui.shown[0].showTerminate);
    QVERIFY(station.ui.shown[1].showTerminate);
    // Only the dialog that offered Terminate can end the program.
    QCOMPARE(terminated, QList<TerminateOperation> { TerminateOperation::Terminate });
}

namespace {

// The mode bits of a file or folder.
int modeOf(const QString &path)
{
    struct stat status { };
    // The mask keeps the permission bits together with setuid, setgid and sticky; -1 means stat
    // failed.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                     : -1;
}

} // namespace

// Folders 0700 and files 0600 whatever the umask lets through, and a crash
// folder an older release left open is closed again.
void tst_ReportDelivery::crashFilesArePrivate()
{
    // A umask of 0 lets nothing be masked off, so 0700 and 0600 must come from the reporter
    // itself; the old mask is restored after the error.
    const mode_t umask = ::umask(0);
    QTemporaryDir root;
    const QString state = root.filePath(u"state/movelog/crash"_s);
    QVERIFY(QDir().mkpath(state));
    // In Qt's permission flags 0x7755 is read, write and execute for owner and user, and read and
    // execute for group and others, so the folder starts out as 0755.
    QVERIFY(QFile::setPermissions(state, QFile::Permissions(0x7755)));
    CrashReporter reporter(state);
    CrashOptions &o = reporter.BuiltInOptions();
    o.SaveLogFile = true;
    // No dialog type is set and no UI is attached; the send to port 1 fails, which gives the one
    // prompt checked below.
    o.ExceptionDialogType.clear();
    o.Web.Active = true;
    o.Web.URL = u"http://127.0.0.1/up"_s;
    o.Web.Port = 1;
    RecordingPrompts prompts;
    reporter.setPrompts(&prompts);
    // Points records at the reporter's record folder, so that folder is made under the same umask.
    const bool recordsMade = CrashRecordWriter::setFolder(reporter.recordFolder());
    try {
        failInsideTheStation(u"the report that cannot be sent"_s);
    } catch (...) {
        reporter.HandleCurrentException();
    }
    ::umask(umask);

    QVERIFY(recordsMade);
    QCOMPARE(prompts.shown().size(), 1); // the send failure
    const QStringList unsent = filesIn(reporter.unsentFolder());
    QCOMPARE(unsent.size(), 1);
    const QList<QPair<QString, int>> expected {
        { state, 0700 },
        { reporter.recordFolder(), 0700 },
        { state + u"/outgoing"_s, 0700 },
        { reporter.unsentFolder(), 0700 },
        { reporter.unsentFolder() + u'/' + unsent[0], 0600 },
        { state + u'/' + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                + u".log"_s,
            0600 },
    };
    for (const auto &[path, mode] : expected)
        QVERIFY2(modeOf(path) == mode,
            qPrintable(u"%1: %2"_s.arg(path, QString::number(modeOf(path), 8))));
}

QTEST_GUILESS_MAIN(tst_ReportDelivery)
#include "tst_ReportDelivery.moc"
