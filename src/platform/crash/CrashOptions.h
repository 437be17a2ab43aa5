#pragma once

#include <QString>

#include <bitset>
#include <cstddef>
#include <initializer_list>

// A set of enum values; the report items run past the 32 bits of QFlags.
template <typename E> class EnumSet {
public:
    EnumSet() = default;
    EnumSet(std::initializer_list<E> values)
    {
        for (E value : values)
            include(value);
    }

    void include(E value) { m_bits.set(static_cast<std::size_t>(value)); }
    void exclude(E value) { m_bits.reset(static_cast<std::size_t>(value)); }
    bool contains(E value) const { return m_bits.test(static_cast<std::size_t>(value)); }
    bool isEmpty() const { return m_bits.none(); }

    friend bool operator==(const EnumSet &, const EnumSet &) = default;

private:
    std::bitset<64> m_bits;
};

// Sending: what happens around the upload.
enum class SendOption {
    sndShowSendDialog, // the dialog shows the sending and its outcome
    sndAddDateInFileName, // the packed file name carries the exception time
    sndSendScreenshot, // the screenshot goes with the report when the user ticks it
    sndUseOnlyActiveWindow, // the screenshot is of the active window, not the whole screen
    sndSendEntireLog, // the report lists the earlier errors of this run too
};

// The error dialog.
enum class DialogOption {
    edoSendErrorReportChecked,
    edoAttachScreenshotChecked,
    edoShowDetailsButton,
    edoShowInTopMostMode,
    edoShowSendErrorReportOption,
    edoShowAttachScreenshotOption,
};

// Items of the report; each one off leaves its line out.
enum class ReportItem {
    soAppStartDate,
    soAppName,
    soAppVersionNumber,
    soAppParameters,
    soAppCompilationDate,
    soExcDate,
    soExcAddress,
    soExcModuleName,
    soExcType,
    soExcMessage,
    soActCtlsFormClass,
    soActCtlsFormText,
    soActCtlsControlClass,
    soActCtlsControlText,
    soCmpName,
    soUserName,
    soCmpTotalMemory,
    soCmpFreeMemory,
    soCmpTotalDisk,
    soCmpFreeDisk,
    soCmpSysUpTime,
    soCmpProcessor,
    soCmpDisplayMode,
    soOSType,
    soOSBuildN,
    soOSUpdate,
    soOSLanguage,
    soNetIP,
    soNetSubmask,
    soNetGateway,
    soNetDNS1,
    soNetDNS2,
    soNetDHCP,
};
inline constexpr int ReportItemCount = static_cast<int>(ReportItem::soNetDHCP) + 1;

enum class LogOption {
    loNoDuplicateErrors, // the same class, message and place is reported once per run
    loAppendReproduceText, // the dialog asks what the user was doing; the answer joins the report
    loSaveModulesAndProcessesSections,
    loSaveAssemblerAndCPUSections, // CPU registers of a fatal signal
};

enum class TerminateOperation { None, Terminate, Restart };

// What carries a report by e-mail or to a web server.
enum class EmailSenderKind { TELMailShellSender, TELMailSMTPServerSender, TELMailSMTPClientSender };
enum class WebSenderKind { TELHTTPSender, TELFTPSender };

struct EmailDelivery {
    bool Active = false;
    EmailSenderKind Sender = EmailSenderKind::TELMailShellSender;
    QString To; // one or more addresses, separated by ";" or ","
    QString Subject;
    QString Message;
    QString From;
    QString Host;
    int Port = 25;
    QString UserID;
    QString Password;
    QString CAFile; // trusted certificates for STARTTLS; empty: the system's

    friend bool operator==(const EmailDelivery &, const EmailDelivery &) = default;
};

struct WebDelivery {
    bool Active = false;
    WebSenderKind Sender = WebSenderKind::TELHTTPSender;
    QString URL;
    int Port = 80;
    QString User;
    QString Password;
    bool SSL = false;
    QString CAFile; // trusted certificates for HTTPS; empty: the system's

    friend bool operator==(const WebDelivery &, const WebDelivery &) = default;
};

// Everything the reporter does with one exception. Each exception starts
// from the reporter's built-in options, which the notification handlers
// then change.
struct CrashOptions {
    EnumSet<SendOption> SendOptions;
    EnumSet<DialogOption> DialogOptions;
    EnumSet<ReportItem> ReportItems;
    EnumSet<LogOption> LogOptions;

    QString ExceptionDialogType = QStringLiteral("TEurekaLogDialog");
    bool SaveLogFile = false; // a copy of each report in the state folder
    TerminateOperation TerminateBtnOperation = TerminateOperation::Terminate;
    int ErrorsNumberToShowTerminateBtn = 1;
    int AutoCloseDialogSecs = 0; // 0: the dialog waits for the user
    // Too many errors in a short time: AutoCrashNumber within AutoCrashMinutes.
    TerminateOperation AutoCrashOperation = TerminateOperation::None;
    int AutoCrashNumber = 10;
    int AutoCrashMinutes = 1;
    bool FreezeActivate = false;
    int FreezeTimeout = 60; // seconds
    QString ZipPassword;

    EmailDelivery Email;
    WebDelivery Web;
    int NetworkTimeoutSecs = 30; // every connect and transfer gives up after this

    friend bool operator==(const CrashOptions &, const CrashOptions &) = default;
};
