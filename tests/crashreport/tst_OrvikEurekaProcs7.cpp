/*
 * Tests a crash-report unit that, while an OrvikEurekaProcs7Unit object lives, hooks an exception
 * handler and a web-field handler into a CrashHandlers reporter and holds global state. That state
 * is made of the custom field name and value lists, the excluded exception classes and a program
 * base name taken from a file-system probe. Free functions such as CustomFieldNames,
 * ConfigureErrorReport and AddErrorReportFields work on that state only while a unit exists, and
 * constructing a second unit throws std::logic_error. ConfigureErrorReport is checked for skipping
 * exceptions by exact class, for the report options it sets and for the delivery it picks from
 * ErrorReporting.ini, which is read again for every error. A temporary site tree, a fake probe and
 * a helper that captures a real thrown exception support these checks.
 */
#include "../config/FakeFileSystemProbe.h"

#include "config/IniFile.h"
#include "crashreport/OrvikEurekaProcs7.h"
#include "db/EQxDBLockError.h"
#include "platform/EDBEditError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Adds nothing to EDBEditError, so it shows that exclusion matches the exact class and not its
// subclasses.
class EMaskRefused : public EDBEditError {
public:
    using EDBEditError::EDBEditError;
};

// A site tree on disk: <root>/Orvik.App/Movelog/movelog and
// <root>/Orvik.Cfg/Orvik.ini, with ErrorReporting.ini when given.
struct Site {
    // Removed with its contents when the Site is destroyed.
    QTemporaryDir root;
    // The program file is movelog.bin, which is why ProgramBaseName comes out as movelog, without
    // the suffix.
    std::shared_ptr<const IFileSystemProbe> probe;

    Site()
    {
        QDir(root.path()).mkpath(u"Orvik.App/Movelog"_s);
        QDir(root.path()).mkpath(u"Orvik.Cfg"_s);
        // An Orvik.ini holding only a section header is enough for the config folder to be found
        // beside Orvik.App.
        write(u"Orvik.Cfg/Orvik.ini"_s, "[Database]\n");
        probe = std::make_shared<LocalFileSystemProbe>(
            root.filePath(u"Orvik.App/Movelog/movelog.bin"_s));
    }
    void write(const QString &name, const QByteArray &content) const
    {
        QFile file(root.filePath(name));
        // On failure QVERIFY returns only from this helper, though the failure is still recorded
        // for the test.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    void writeSettings(const QByteArray &content) const
    {
        write(u"Orvik.Cfg/ErrorReporting.ini"_s, content);
    }
};

// Throws a copy of the static type E so that CurrentExceptionInfo describes a live exception of
// exactly that class.
template <typename E> CrashExceptionInfo infoOfThrown(E error)
{
    try {
        throw error;
    } catch (...) {
        return CurrentExceptionInfo();
    }
}

// Runs ConfigureErrorReport on a fresh plain exception and needs a live unit; the handled flag is
// handed back only when the caller asks for it.
CrashExceptionInfo configured(bool *handle = nullptr)
{
    CrashExceptionInfo info = infoOfThrown(Exception(u"boom"_s));
    bool handled = false;
    ConfigureErrorReport(info, handled);
    if (handle)
        *handle = handled;
    return info;
}

} // namespace

class tst_OrvikEurekaProcs7 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void customErrorInfoOwnsOnlyItsOwnLists();
    void setFieldValue_data();
    void setFieldValue();
    void getFieldValue_data();
    void getFieldValue();
    void propertiesCutToTheirLengths();
    void startStateAndRegistration();
    void exclusionByExactClass_data();
    void exclusionByExactClass();
    void handledErrorsGetTheReportOptions();
    void delivery_data();
    void delivery();
    void settingsAreReadForEachError();
    void zipPasswordIsASetting();
    void noConfigurationFolderRaises();
    void findConfigFolder_data();
    void findConfigFolder();
    void webFields_data();
    void webFields();
};

void tst_OrvikEurekaProcs7::customErrorInfoOwnsOnlyItsOwnLists()
{
    QStringList names;
    QStringList values;
    {
        // Borrows the caller's lists, so appended values outlive the object and its destructor
        // leaves them in place.
        TQxCustomErrorInfo over(&names, &values);
        QVERIFY(!over.OwnFieldLists());
        over.setPerNo(u"123"_s);
    }
    QCOMPARE(names, QStringList { u"QXPerNo"_s });
    QCOMPARE(values, QStringList { u"123"_s });

    // Without arguments it owns its lists, which start empty.
    TQxCustomErrorInfo own;
    QVERIFY(own.OwnFieldLists());
    QVERIFY(own.FieldNames().isEmpty());
    // A setter appends a name and a value together when the name is not yet present.
    own.setState(u"TX"_s);
    QCOMPARE(own.FieldValues(), QStringList { u"TX"_s });
}

void tst_OrvikEurekaProcs7::setFieldValue_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QStringList>("expectedNames");
    QTest::addColumn<QStringList>("expectedValues");

    const QStringList a { u"A"_s };
    QTest::newRow("new name appended, blanks trimmed")
        << a << QStringList { u"1"_s } << u"B"_s << u"  two \t"_s << 0
        << QStringList { u"A"_s, u"B"_s } << QStringList { u"1"_s, u"two"_s };
    // Trimming removes control characters such as the leading 0x01 as well as blanks, and the name
    // match ignores case.
    QTest::newRow("existing name replaced, trimmed, case-blind")
        << a << QStringList { u"1"_s } << u"a"_s << u"\x01 x \r\n"_s << 0 << a
        << QStringList { u"x"_s };
    // The value is trimmed to abcdef first and only then cut to 4 characters, giving abcd.
    QTest::newRow("cut after trimming") << a << QStringList { u"1"_s } << u"A"_s << u"  abcdef"_s
                                        << 4 << a << QStringList { u"abcd"_s };
    QTest::newRow("zero or less keeps the whole value")
        << a << QStringList { u"1"_s } << u"A"_s << u"abcdef"_s << -1 << a
        << QStringList { u"abcdef"_s };
    // B is at index 1 but has no value there, so a new B and value pair is appended and B ends up
    // listed twice.
    QTest::newRow("name without a value at its position appends")
        << QStringList { u"A"_s, u"B"_s } << QStringList { u"1"_s } << u"B"_s << u"2"_s << 0
        << QStringList { u"A"_s, u"B"_s, u"B"_s } << QStringList { u"1"_s, u"2"_s };
}

void tst_OrvikEurekaProcs7::setFieldValue()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(int, maxLength);
    TQxCustomErrorInfo info(&names, &values);
    info.SetFieldValue(name, value, maxLength);
    QTEST(names, "expectedNames");
    QTEST(values, "expectedValues");
}

void tst_OrvikEurekaProcs7::getFieldValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("known") << u"QXUserName"_s << u"jdoe"_s;
    QTest::newRow("case-blind") << u"qxusername"_s << u"jdoe"_s;
    QTest::newRow("missing") << u"QXState"_s << QString();
    QTest::newRow("no value at its position") << u"QXPerNo"_s << QString();
}

void tst_OrvikEurekaProcs7::getFieldValue()
{
    QFETCH(QString, name);
    QStringList names { u"QXUserName"_s, u"QXPerNo"_s };
    QStringList values { u"jdoe"_s };
    // A name found at an index with no value reads as empty, just like a name that is missing.
    QTEST(TQxCustomErrorInfo(&names, &values).GetFieldValue(name), "expected");
}

void tst_OrvikEurekaProcs7::propertiesCutToTheirLengths()
{
    TQxCustomErrorInfo info;
    // Sixty characters exceed every limit: PerNo keeps 15, UserName 20, FullName and AgencyName
    // 50, AgencyAbbrev 4 and State 2.
    const QString sixty(60, u'x');
    info.setPerNo(u"1234567890123456789"_s);
    info.setUserName(sixty);
    info.setFullName(sixty);
    info.setAgencyName(sixty);
    info.setAgencyAbbrev(u"ABCDE"_s);
    info.setState(u"TEX"_s);
    // Names are appended in the order the setters ran.
    QCOMPARE(info.FieldNames(),
        (QStringList { u"QXPerNo"_s, u"QXUserName"_s, u"QXFullName"_s, u"QXAgencyName"_s,
            u"QXAgencyAbbrev"_s, u"QXState"_s }));
    QCOMPARE(info.PerNo().size(), 15);
    QCOMPARE(info.UserName().size(), 20);
    QCOMPARE(info.FullName().size(), 50);
    QCOMPARE(info.AgencyName().size(), 50);
    QCOMPARE(info.AgencyAbbrev(), u"ABCD"_s);
    QCOMPARE(info.State(), u"TE"_s);
}

void tst_OrvikEurekaProcs7::startStateAndRegistration()
{
    CrashHandlers reporter;
    QStringList order;
    // Registered before the unit exists, so the unit's own handlers have to go in around these.
    reporter.registerExceptionNotify([&](CrashExceptionInfo &, bool &) { order << u"other"_s; });
    reporter.registerCustomWebFields([](QStringList &fields) { fields << u"Other=1"_s; });
    Site site;
    {
        OrvikEurekaProcs7Unit unit(reporter, site.probe);
        // Before any login the unit seeds two fields, both set to UNKNOWN.
        QCOMPARE(CustomFieldNames(), (QStringList { u"QXUserName"_s, u"QXAgencyName"_s }));
        QCOMPARE(CustomFieldValues(), (QStringList { u"UNKNOWN"_s, u"UNKNOWN"_s }));
        QCOMPARE(CustomErrorInfo().UserName(), u"UNKNOWN"_s);
        // EDBEditError is excluded from the start.
        QCOMPARE(ExcludedExceptionClasses(), QList { std::type_index(typeid(EDBEditError)) });
        QCOMPARE(ProgramBaseName(), u"movelog"_s);
        // Only one unit may exist at a time; a second one throws.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, OrvikEurekaProcs7Unit(reporter, site.probe));

        // Ours come first: the other handler sees the options ours set.
        CrashExceptionInfo info = infoOfThrown(Exception(u"x"_s));
        reporter.registerExceptionNotify(
            [&](CrashExceptionInfo &i, bool &) {
                order << QString::number(i.Options.AutoCloseDialogSecs);
            },
            CrashHandlers::Place::Last);
        QVERIFY(reporter.notify(info));
        // The other handler logs first, and the Last-placed handler then reads the 30-second
        // auto-close the unit wrote.
        QCOMPARE(order, (QStringList { u"other"_s, u"30"_s }));
        // The unit's fields come before the web fields registered earlier.
        QCOMPARE(reporter.customWebFields(),
            (QStringList { u"QXUserName=UNKNOWN"_s, u"QXAgencyName=UNKNOWN"_s, u"Other=1"_s }));
    }
    // After the unit is gone, only the two notify handlers and one web-field handler added by the
    // test remain, so the unit removed its own.
    QCOMPARE(reporter.exceptionNotifyCount(), 2u);
    QCOMPARE(reporter.customWebFieldsCount(), 1u);
    // The global state is unreachable without a live unit.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, CustomFieldNames());
}

void tst_OrvikEurekaProcs7::exclusionByExactClass_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("handled");
    QTest::newRow("EDBEditError left alone") << 0 << false;
    QTest::newRow("a subclass of it reported") << 1 << true;
    QTest::newRow("EQxDBLockError once excluded left alone") << 2 << false;
    QTest::newRow("its base class reported") << 3 << true;
}

void tst_OrvikEurekaProcs7::exclusionByExactClass()
{
    QFETCH(int, which);
    CrashHandlers reporter;
    Site site;
    OrvikEurekaProcs7Unit unit(reporter, site.probe);
    // Adding the same class a second time is ignored, so the list holds EDBEditError and
    // EQxDBLockError.
    ExcludeExceptionClass<EQxDBLockError>();
    ExcludeExceptionClass<EQxDBLockError>();
    QCOMPARE(ExcludedExceptionClasses().size(), 2);

    const CrashExceptionInfo infos[] = {
        infoOfThrown(EDBEditError(u"Invalid input value"_s)),
        infoOfThrown(EMaskRefused(u"Invalid input value"_s)),
        infoOfThrown(EQxDBLockError(
            u"locked"_s, u"JAIL"_s, u"Movelog"_s, u"K"_s, u"PC"_s, u"U"_s, u"P"_s, {})),
        infoOfThrown(EDatabaseError(u"db"_s)),
    };
    CrashExceptionInfo info = infos[which];
    QFETCH(bool, handled);
    // Starting from the opposite value proves that ConfigureErrorReport writes the flag in both
    // outcomes.
    bool handle = !handled;
    ConfigureErrorReport(info, handle);
    QCOMPARE(handle, handled);
}

void tst_OrvikEurekaProcs7::handledErrorsGetTheReportOptions()
{
    CrashHandlers reporter;
    Site site;
    OrvikEurekaProcs7Unit unit(reporter, site.probe);
    bool handle = false;
    const CrashOptions o = configured(&handle).Options;
    QVERIFY(handle);
    QCOMPARE(o.ExceptionDialogType, u"TEurekaLogDialog"_s);
    // Every ReportItem from 0 to ReportItemCount - 1 must be on.
    for (int item = 0; item < ReportItemCount; ++item)
        QVERIFY(o.ReportItems.contains(static_cast<ReportItem>(item)));
    for (SendOption s : { SendOption::sndShowSendDialog, SendOption::sndAddDateInFileName,
             SendOption::sndSendScreenshot, SendOption::sndUseOnlyActiveWindow,
             SendOption::sndSendEntireLog })
        QVERIFY(o.SendOptions.contains(s));
    for (DialogOption d : { DialogOption::edoSendErrorReportChecked,
             DialogOption::edoAttachScreenshotChecked, DialogOption::edoShowDetailsButton,
             DialogOption::edoShowInTopMostMode, DialogOption::edoShowSendErrorReportOption,
             DialogOption::edoShowAttachScreenshotOption })
        QVERIFY(o.DialogOptions.contains(d));
    for (LogOption l : { LogOption::loNoDuplicateErrors, LogOption::loAppendReproduceText,
             LogOption::loSaveModulesAndProcessesSections,
             LogOption::loSaveAssemblerAndCPUSections })
        QVERIFY(o.LogOptions.contains(l));
    QVERIFY(!o.SaveLogFile);
    QCOMPARE(o.TerminateBtnOperation, TerminateOperation::Terminate);
    QCOMPARE(o.ErrorsNumberToShowTerminateBtn, 2);
    QCOMPARE(o.AutoCloseDialogSecs, 30);
    QCOMPARE(o.AutoCrashOperation, TerminateOperation::None);
    QVERIFY(o.FreezeActivate);
    QCOMPARE(o.FreezeTimeout, 60);
    QCOMPARE(o.ZipPassword, u"{7A21C0D3-5E9F-4B68-A1C7-03F2E6D94B5A}"_s);
}

void tst_OrvikEurekaProcs7::delivery_data()
{
    QTest::addColumn<QByteArray>("settings"); // "-" for no file
    QTest::addColumn<QString>("expected"); // "builtin" for untouched delivery

    const QByteArray mail = "[ErrorReporting]\nEmailDestAddress=it@site.test\nSubject=S\n"
                            "Message=M\nSMTPFrom=crash@site.test\nSMTPHost=smtp.site.test\n";
    const QByteArray web = "[ErrorReporting]\nURL=http://r.site.test/up\nWebUser=u\n"
                           "WebPassword=p\n";
    const QString defaultUrl = u"http://reports.orvik.example/Scripts/EurekaDispatcher.exe"_s;
    QTest::newRow("no settings file: HTTP to the default URL on port 80")
        << QByteArray("-") << u"web TELHTTPSender "_s + defaultUrl + u" 80 ssl=0 user= pw="_s;
    QTest::newRow("no Method key: HTTP, port 80") << QByteArray(
        "[ErrorReporting]\n") << u"web TELHTTPSender "_s + defaultUrl + u" 80 ssl=0 user= pw="_s;
    // The length is passed explicitly because the data contains NUL bytes, which would otherwise
    // end the array early.
    QTest::newRow("binary garbage reads as defaults") << QByteArray("\x00\xff\xfe[\x01\x02=\n\x7f",
        10) << u"web TELHTTPSender "_s + defaultUrl + u" 80 ssl=0 user= pw="_s;
    QTest::newRow("Method 0: nothing") << QByteArray("[ErrorReporting]\nMethod=0\n") << u"none"_s;
    QTest::newRow("Method 1: shell mail") << mail + "Method=1\n"
                                          << u"mail TELMailShellSender it@site.test S M"_s;
    // The default subject ends with the program base name, here movelog.
    QTest::newRow("Method 1 defaults")
        << QByteArray("[ErrorReporting]\nMethod=1\n")
        << u"mail TELMailShellSender support@orvik.example Technical support from: movelog "
           u"An untrapped exception occured, see attached log and screenshot for more details."_s;
    QTest::newRow("Method 2: own SMTP delivery from SMTPFrom")
        << mail + "Method=2\n"
        << u"mail TELMailSMTPServerSender it@site.test S M from=crash@site.test"_s;
    // Method 3 without SMTPPort uses port 25, and a missing login reads as empty.
    QTest::newRow("Method 3 without port or login: 25, empty login")
        << mail + "Method=3\n"
        << u"mail TELMailSMTPClientSender it@site.test S M from=crash@site.test "
           u"smtp.site.test:25 user= pw="_s;
    QTest::newRow("Method 3 with everything")
        << mail + "Method=3\nSMTPPort=2525\nSMTPUserID=bob\nSMTPPassword=s3cret\n"
        << u"mail TELMailSMTPClientSender it@site.test S M from=crash@site.test "
           u"smtp.site.test:2525 user=bob pw=s3cret"_s;
    // A port that does not parse falls back to 25, the same as a missing one.
    QTest::newRow("Method 3 non-numeric port reads as 25")
        << mail + "Method=3\nSMTPPort=twenty\n"
        << u"mail TELMailSMTPClientSender it@site.test S M from=crash@site.test "
           u"smtp.site.test:25 user= pw="_s;
    QTest::newRow("Method 4 with port")
        << web + "Method=4\nWebPort=8080\n"
        << u"web TELHTTPSender http://r.site.test/up 8080 ssl=0 user=u pw=p"_s;
    // Method 5 defaults to port 443 and turns SSL on, while Method 4 defaults to port 80 with SSL
    // off.
    QTest::newRow("Method 5 without port: 443 and TLS") << web
            + "Method=5\n" << u"web TELHTTPSender http://r.site.test/up 443 ssl=1 user=u pw=p"_s;
    QTest::newRow("Method 6 without port: FTP on 21") << web
            + "Method=6\n" << u"web TELFTPSender http://r.site.test/up 21 ssl=0 user=u pw=p"_s;
    // A Method that does not parse counts as 4, so the row gives HTTP on port 80.
    QTest::newRow("non-numeric Method reads as 4") << web
            + "Method=four\n" << u"web TELHTTPSender http://r.site.test/up 80 ssl=0 user=u pw=p"_s;
    // Methods outside 0 to 6 leave both deliveries exactly as they came in.
    QTest::newRow("Method 9 keeps the built-in delivery") << web + "Method=9\n" << u"builtin"_s;
    QTest::newRow("Method -1 keeps the built-in delivery") << web + "Method=-1\n" << u"builtin"_s;
}

// Flattens the active delivery into one line for comparison; mailSenders is indexed by the int
// value of EmailSenderKind, so its order must match that enum.
static QString deliveryText(const CrashOptions &o)
{
    static const char *const mailSenders[]
        = { "TELMailShellSender", "TELMailSMTPServerSender", "TELMailSMTPClientSender" };
    // No row expects both, so a delivery that leaves the other one active shows up as a mismatch.
    if (o.Email.Active && o.Web.Active)
        return u"both"_s;
    if (o.Email.Active) {
        const EmailDelivery &m = o.Email;
        QString text = u"mail %1 %2 %3 %4"_s.arg(
            QLatin1String(mailSenders[int(m.Sender)]), m.To, m.Subject, m.Message);
        // The shell sender has no sender address, and only the SMTP client sender carries host,
        // port and login.
        if (m.Sender != EmailSenderKind::TELMailShellSender)
            text += u" from="_s + m.From;
        if (m.Sender == EmailSenderKind::TELMailSMTPClientSender)
            text += u" %1:%2 user=%3 pw=%4"_s.arg(m.Host).arg(m.Port).arg(m.UserID, m.Password);
        return text;
    }
    if (o.Web.Active) {
        const WebDelivery &w = o.Web;
        return u"web %1 %2 %3 ssl=%4 user=%5 pw=%6"_s
            .arg(w.Sender == WebSenderKind::TELFTPSender ? u"TELFTPSender"_s : u"TELHTTPSender"_s,
                w.URL)
            .arg(w.Port)
            .arg(int(w.SSL))
            .arg(w.User, w.Password);
    }
    return u"none"_s;
}

void tst_OrvikEurekaProcs7::delivery()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, expected);
    CrashHandlers reporter;
    Site site;
    OrvikEurekaProcs7Unit unit(reporter, site.probe);
    if (settings != "-")
        site.writeSettings(settings);

    CrashExceptionInfo info = infoOfThrown(Exception(u"boom"_s));
    // A built-in delivery that no Method row produces.
    info.Options.Email.Active = true;
    info.Options.Email.To = u"builtin@reporter.test"_s;
    info.Options.Web.Active = true;
    const CrashOptions builtIn = info.Options;
    bool handle = false;
    ConfigureErrorReport(info, handle);
    QVERIFY(handle);
    if (expected == u"builtin"_s) {
        QCOMPARE(info.Options.Email, builtIn.Email);
        QCOMPARE(info.Options.Web, builtIn.Web);
        return;
    }
    if (settings == "-") // e-mail delivery is left as it is
        info.Options.Email.Active = false;
    QCOMPARE(deliveryText(info.Options), expected);
}

void tst_OrvikEurekaProcs7::settingsAreReadForEachError()
{
    CrashHandlers reporter;
    Site site;
    OrvikEurekaProcs7Unit unit(reporter, site.probe);
    // Rewriting the file between errors shows that the settings are read again each time, not
    // cached.
    site.writeSettings("[ErrorReporting]\nMethod=0\n");
    QVERIFY(!configured().Options.Web.Active);
    site.writeSettings("[ErrorReporting]\nMethod=6\n");
    QCOMPARE(configured().Options.Web.Sender, WebSenderKind::TELFTPSender);
}

void tst_OrvikEurekaProcs7::zipPasswordIsASetting()
{
    CrashHandlers reporter;
    Site site;
    OrvikEurekaProcs7Unit unit(reporter, site.probe);
    // A ZipPassword key replaces the built-in password.
    site.writeSettings("[ErrorReporting]\nZipPassword=site-own\n");
    QCOMPARE(configured().Options.ZipPassword, u"site-own"_s);
}

void tst_OrvikEurekaProcs7::noConfigurationFolderRaises()
{
    CrashHandlers reporter;
    QTemporaryDir empty;
    // The fake probe has no files, so no ini can be found anywhere, while the program path still
    // gives the base name.
    auto probe = std::make_shared<FakeFileSystemProbe>();
    probe->m_program = u"C:\\Tools\\movelog.exe"_s;
    probe->m_currentDirectory = u"C:\\Tools"_s;
    OrvikEurekaProcs7Unit unit(reporter, probe);
    QCOMPARE(ProgramBaseName(), u"movelog"_s);
    // Called directly, the missing ini surfaces as an EIniFileException.
    try {
        configured();
        QFAIL("no error raised");
    } catch (const EIniFileException &e) {
        QCOMPARE(e.message(), u"ORVIK.INI not found."_s);
    }
    // Raised inside the reporter's processing, it is noted, not lost.
    CrashExceptionInfo info = infoOfThrown(Exception(u"boom"_s));
    QVERIFY(reporter.notify(info));
    // The handler's failure message is recorded in HandlerErrors, and notify still returns true.
    QCOMPARE(info.HandlerErrors, QStringList { u"ORVIK.INI not found."_s });
}

void tst_OrvikEurekaProcs7::findConfigFolder_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    // Rows cover a config folder beside the ORVIK.APP tree, the same lookup regardless of letter
    // case and slash direction, a fieldnet.ini that makes the program folder itself the config
    // folder, a search of the other fixed drives, and an exception when nothing is found.
    QTest::newRow("beside ORVIK.APP")
        << u"C:\\ORVIK.APP\\MOVELOG\\"_s << QStringList { u"C:\\ORVIK.CFG\\ORVIK.INI"_s }
        << u"C:\\ORVIK.CFG\\"_s;
    QTest::newRow("lower case and forward slashes")
        << u"d:/site/orvik.app/movelog/"_s << QStringList { u"D:\\SITE\\ORVIK.CFG\\ORVIK.INI"_s }
        << u"D:\\SITE\\ORVIK.CFG\\"_s;
    QTest::newRow("mobile unit: the program folder")
        << u"C:\\ORVIK.APP\\MOVELOG\\"_s
        << QStringList { u"C:\\ORVIK.CFG\\ORVIK.INI"_s, u"C:\\ORVIK.APP\\MOVELOG\\fieldnet.ini"_s }
        << u"C:\\ORVIK.APP\\MOVELOG\\"_s;
    QTest::newRow("another fixed drive")
        << u"C:\\TOOLS\\"_s << QStringList { u"E:\\ORVIK.CFG\\ORVIK.INI"_s }
        << u"E:\\ORVIK.CFG\\"_s;
    QTest::newRow("none") << u"C:\\TOOLS\\"_s << QStringList {} << u"error: ORVIK.INI not found."_s;
}

void tst_OrvikEurekaProcs7::findConfigFolder()
{
    QFETCH(QString, programFolder);
    QFETCH(QStringList, files);
    FakeFileSystemProbe probe;
    probe.m_currentDirectory = u"C:\\TOOLS"_s;
    probe.m_files = files;
    // Only these two fixed drives are searched in the another-fixed-drive row.
    probe.m_volumes = { { u"C:\\"_s, IFileSystemProbe::VolumeKind::Fixed },
        { u"E:\\"_s, IFileSystemProbe::VolumeKind::Fixed } };
    QString found;
    try {
        found = FindConfigFolder(programFolder, probe);
    } catch (const EIniFileException &e) {
        found = u"error: "_s + e.message();
    }
    // The fake answers in the letter case it was asked in.
    QFETCH(QString, expected);
    QCOMPARE(found.toUpper(), expected.toUpper());
}

void tst_OrvikEurekaProcs7::webFields_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("expected");

    const QStringList six { u"QXPerNo"_s, u"QXUserName"_s, u"QXFullName"_s, u"QXAgencyName"_s,
        u"QXAgencyAbbrev"_s, u"QXState"_s };
    QTest::newRow("before login") << QStringList { u"QXUserName"_s, u"QXAgencyName"_s }
                                  << QStringList { u"UNKNOWN"_s, u"UNKNOWN"_s }
                                  << QStringList { u"QXUserName=UNKNOWN"_s,
                                         u"QXAgencyName=UNKNOWN"_s };
    // Output follows the fixed six-field order whatever the input order, each value is cut then
    // trimmed: PerNo 000123456789012 followed by spaces and x, cut to 15, becomes 000123456789012,
    // ABC DE becomes ABC after the cut to 4 and a trim, inner blanks in Jane  Doe stay, and an
    // empty State still gives a field.
    QTest::newRow("six fields in order, cut then trimmed, empty kept")
        << QStringList { u"QXState"_s, u"QXAgencyAbbrev"_s, u"QXAgencyName"_s, u"QXFullName"_s,
               u"QXUserName"_s, u"QXPerNo"_s }
        << QStringList { QString(), u"ABC DE"_s, QString(60, u'a'), u"Jane  Doe "_s, u"jdoe"_s,
               u"000123456789012   x"_s }
        << QStringList { u"QXPerNo=000123456789012"_s, u"QXUserName=jdoe"_s,
               u"QXFullName=Jane  Doe"_s, u"QXAgencyName="_s + QString(50, u'a'),
               u"QXAgencyAbbrev=ABC"_s, u"QXState="_s };
    // Names that have no value at their index, and names outside the six, produce no field.
    QTest::newRow("names without values and others left out")
        << six + QStringList { u"Extra"_s } << QStringList { u"1"_s, u"2"_s }
        << QStringList { u"QXPerNo=1"_s, u"QXUserName=2"_s };
}

void tst_OrvikEurekaProcs7::webFields()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    CrashHandlers reporter;
    Site site;
    OrvikEurekaProcs7Unit unit(reporter, site.probe);
    // The accessors return references, so the test can overwrite the global lists directly.
    CustomFieldNames() = names;
    CustomFieldValues() = values;
    // The stale entry must be gone afterwards, so the fields are rebuilt rather than appended.
    QStringList fields { u"stale=1"_s };
    AddErrorReportFields(fields);
    QTEST(fields, "expected");
}

QTEST_GUILESS_MAIN(tst_OrvikEurekaProcs7)
#include "tst_OrvikEurekaProcs7.moc"
