/*
 * Drives error reporting. CrashReporter turns a live exception, or a crash record left by an
 * earlier run, into one report. It starts from the built-in options and passes the info to notify,
 * then builds the text, logs it, shows the dialog or skips it, and sends a packed archive. Reports
 * pass through Report one at a time, and m_reporting turns an error raised during reporting into a
 * plain message. Files live under m_stateFolder: records holds crash records for the next start,
 * outgoing holds archives being sent, unsent keeps archives whose delivery failed, and mailed
 * keeps archives handed to the mail program. OfferKeptReports at start prunes old files, reports
 * the records, then offers the unsent archives.
 */
#include "CrashReporter.h"

#include "platform/Exception.h"
#include "platform/crash/FatalSignals.h"
#include "platform/crash/PrivateFiles.h"
#include "platform/crash/ReportArchive.h"
#include "platform/sysinfo/SystemInfo.h"
#include "platform/ui/IUserPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Prefix for every failure text that sendReport returns and offerUnsent shows.
const QString kSendFailed = u"The report could not be sent: "_s;

QString programBaseName()
{
    return QFileInfo(SystemInfo::programFileName()).completeBaseName();
}

// Unlisted numbers read as "signal N".
QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return u"SIGSEGV"_s;
    case SIGABRT:
        return u"SIGABRT"_s;
    case SIGBUS:
        return u"SIGBUS"_s;
    case SIGFPE:
        return u"SIGFPE"_s;
    case SIGILL:
        return u"SIGILL"_s;
    }
    return u"signal %1"_s.arg(signal);
}

// Builds info as if the error had just happened, except that the time comes from the record and
// the stack is resolved offline against the saved module map rather than the current process.
CrashExceptionInfo infoOfRecord(const CrashRecord &record)
{
    CrashExceptionInfo info;
    info.Time = record.time;
    info.StackAddresses = record.stack;
    info.Stack = StackTrace::resolveOffline(record.stack, record.maps);
    info.CpuRegisters = record.registers;
    switch (record.kind) {
    case CrashRecord::Kind::Signal:
        info.Kind = CrashKind::FatalSignal;
        info.ClassName = signalName(record.signal);
        // Reads like "The program ended on SIGSEGV (<strsignal text>) at address 0x10.", with the
        // address in hex.
        info.Message = u"The program ended on %1 (%2) at address 0x%3."_s.arg(info.ClassName,
            QString::fromLocal8Bit(strsignal(record.signal)),
            QString::number(record.faultAddress, 16));
        break;
    case CrashRecord::Kind::Terminate:
        info.Kind = CrashKind::Terminate;
        info.ClassName = u"std::terminate"_s;
        info.Message = record.message;
        break;
    case CrashRecord::Kind::Freeze:
        info.Kind = CrashKind::Freeze;
        info.ClassName = u"Freeze"_s;
        info.Message = record.message;
        break;
    }
    return info;
}

// EAbort and its subclasses stop an operation without a message.
bool isAbort(const CrashExceptionInfo &info)
{
    // With no stored exception, the error is not an abort.
    if (!info.Exception)
        return false;
    try {
        // Rethrowing is how the dynamic type of an exception_ptr is tested; any other type counts
        // as not an abort.
        std::rethrow_exception(info.Exception);
    } catch (const EAbort &) {
        return true;
    } catch (...) {
        return false;
    }
}

QStringList secretsOf(const CrashOptions &o)
{
    // Empty passwords are in the list too; redacted skips them by their size.
    return { o.Email.Password, o.Web.Password, o.ZipPassword };
}

// The reporter's own configuration, for every option no handler sets.
CrashOptions builtInOptions()
{
    CrashOptions o;
    // Every report item starts enabled.
    for (int item = 0; item < ReportItemCount; ++item)
        o.ReportItems.include(static_cast<ReportItem>(item));
    o.SendOptions = { SendOption::sndShowSendDialog, SendOption::sndAddDateInFileName,
        SendOption::sndSendScreenshot, SendOption::sndUseOnlyActiveWindow };
    o.DialogOptions = { DialogOption::edoSendErrorReportChecked, DialogOption::edoShowDetailsButton,
        DialogOption::edoShowSendErrorReportOption, DialogOption::edoShowAttachScreenshotOption };
    o.LogOptions = { LogOption::loNoDuplicateErrors, LogOption::loSaveModulesAndProcessesSections };
    return o;
}

// Ends with _exit, so no destructors or atexit handlers run. Restart first starts a copy of the
// running binary with the same arguments, and the current process exits either way.
void defaultTerminate(TerminateOperation operation)
{
    if (operation == TerminateOperation::Restart) {
        const QStringList arguments = QCoreApplication::arguments();
        QList<QByteArray> storage;
        QList<char *> argv;
        for (const QString &argument : arguments)
            storage.append(argument.toLocal8Bit());
        for (QByteArray &argument : storage)
            argv.append(argument.data());
        argv.append(nullptr);
        // Only the child calls exec; if exec fails it leaves at once through _exit, and the parent
        // does not wait for it.
        if (fork() == 0) {
            execv("/proc/self/exe", argv.data());
            _exit(127);
        }
    }
    _exit(EXIT_FAILURE);
}

} // namespace

CrashReporter &CrashReporter::instance()
{
    // Created on first call and shared by every caller.
    static CrashReporter reporter;
    return reporter;
}

CrashReporter::CrashReporter(QString stateFolder)
    : m_stateFolder(std::move(stateFolder))
    , m_builtIn(builtInOptions())
    , m_terminate(defaultTerminate)
    , m_appStart(QDateTime::currentDateTime())
{
}

// Uses $XDG_STATE_HOME, else ~/.local/state, followed by "<program base name>/crash".
QString CrashReporter::defaultStateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + u"/.local/state"_s;
    return base + u'/' + programBaseName() + u"/crash"_s;
}

QString CrashReporter::recordFolder() const
{
    return m_stateFolder + u"/records"_s;
}

QString CrashReporter::unsentFolder() const
{
    return m_stateFolder + u"/unsent"_s;
}

CrashReporter::Outcome CrashReporter::HandleCurrentException()
{
    return Report(CurrentExceptionInfo());
}

QString CrashReporter::DialogText(const CrashExceptionInfo &info)
{
    switch (info.Kind) {
    case CrashKind::Exception:
        return info.Message;
    case CrashKind::FatalSignal:
    case CrashKind::Terminate:
        return u"The program ended unexpectedly on %1.\n%2"_s.arg(
            QLocale().toString(info.Time, QLocale::ShortFormat), info.Message);
    case CrashKind::Freeze:
        return u"The program stopped responding on %1.\n%2"_s.arg(
            QLocale().toString(info.Time, QLocale::ShortFormat), info.Message);
    }
    return info.Message;
}

// Each call reports one error. An abort ends silently, and a re-entry or a refusing notify only
// shows the message. A repeat of an error already reported is shown and returned as Duplicate.
// Anything else is logged, shown or sent, and may end the program.
CrashReporter::Outcome CrashReporter::Report(CrashExceptionInfo info)
{
    if (isAbort(info))
        return Outcome::Silent;
    // An error inside the reporter's own dialog is only shown.
    if (m_reporting) {
        showError(info.Message);
        return Outcome::PlainMessage;
    }
    m_reporting = true;
    // Clears the flag on every return path, including exceptions thrown further down.
    const auto done = qScopeGuard([this] { m_reporting = false; });

    // Whatever options came with info are replaced by the built-in set before notify sees them.
    info.Options = m_builtIn;
    if (!notify(info)) {
        showError(info.Message);
        return Outcome::PlainMessage;
    }
    const CrashOptions &o = info.Options;
    // A stack that is already resolved, such as one from a crash record, is kept.
    if (info.Stack.isEmpty())
        info.ResolveStack();
    const StackFrame *place = info.Place();
    // The duplicate key joins the class name, the message, and the place as function plus hex
    // module offset, with a control character between the parts.
    const QString key = info.ClassName + u'\x1c' + info.Message + u'\x1c'
        + (place ? place->Function + u'+' + QString::number(place->ModuleOffset, 16) : QString());
    // A duplicate is still shown, but it is not logged, sent or counted.
    if (o.LogOptions.contains(LogOption::loNoDuplicateErrors) && m_reported.contains(key)) {
        showError(info.Message);
        return Outcome::Duplicate;
    }
    m_reported.insert(key);
    // m_errorCount counts reported errors only, and it decides when the terminate button appears.
    ++m_errorCount;

    CrashReportInput input;
    input.info = &info;
    if (m_ui)
        input.controls = m_ui->activeControls();
    input.appStart = m_appStart;
    // Copied before this error is appended, so the report lists only the earlier ones.
    input.earlierErrors = m_earlierErrors;
    input.secrets = secretsOf(o);
    const QString text = CrashReport::build(input);
    m_earlierErrors.append(u"%1  %2: %3"_s.arg(
        info.Time.toString(Qt::ISODate), info.ClassName, CrashReport::redacted(info.Message)));
    // The log is opened owner-only and written only after restrictFile succeeds; a failure skips
    // logging without affecting the rest.
    if (o.SaveLogFile && makeFolder(m_stateFolder)) {
        QFile log(m_stateFolder + u'/' + programBaseName() + u".log"_s);
        if (log.open(QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && PrivateFiles::restrictFile(log.fileName()))
            log.write((text + u"\n\n"_s).toUtf8());
    }
    // Taken before the dialog covers the window.
    const QByteArray screenshot = m_ui && o.SendOptions.contains(SendOption::sndSendScreenshot)
        ? m_ui->screenshotPng(o.SendOptions.contains(SendOption::sndUseOnlyActiveWindow))
        : QByteArray();

    ICrashUi::DialogRequest request;
    request.info = &info;
    request.errorText = CrashReport::redacted(DialogText(info), secretsOf(o));
    request.details = text;
    // The button appears once the ErrorsNumberToShowTerminateBtn-th error is reported; with a
    // threshold of 3, it first shows on the third error.
    request.showTerminate = m_errorCount >= o.ErrorsNumberToShowTerminateBtn;
    request.canSend = o.Email.Active || o.Web.Active;
    // Captures by reference; info, text and screenshot live until Report returns.
    request.send = [&](const ICrashUi::Choices &choices) {
        return sendReport(info, text, screenshot, choices);
    };
    ICrashUi::Result result = ICrashUi::Result::Continue;
    // The dialog appears only when there is a UI and that exact dialog type is set. Otherwise the
    // report follows the default ticks and result stays Continue.
    if (m_ui && o.ExceptionDialogType == u"TEurekaLogDialog"_s) {
        result = m_ui->showDialog(request);
    } else {
        // No dialog: the report goes as the ticked defaults say.
        ICrashUi::Choices choices;
        choices.sendReport = o.DialogOptions.contains(DialogOption::edoSendErrorReportChecked);
        choices.attachScreenshot
            = o.DialogOptions.contains(DialogOption::edoAttachScreenshotChecked);
        if (const QString failure = request.send(choices); !failure.isEmpty())
            showError(failure);
    }
    // The terminate choice counts only if the button was offered; otherwise autoCrashDue may still
    // end the program.
    if (result == ICrashUi::Result::Terminate && request.showTerminate)
        terminate(o.TerminateBtnOperation);
    else if (autoCrashDue(o))
        terminate(o.AutoCrashOperation);
    return Outcome::Reported;
}

// Gives "<base>-yyyyMMdd-HHmmss-zzz.zip" when the date option is set, and "<base>.zip" otherwise.
QString CrashReporter::packedName(const CrashExceptionInfo &info) const
{
    QString name = programBaseName();
    if (info.Options.SendOptions.contains(SendOption::sndAddDateInFileName))
        name += u'-' + info.Time.toString(u"yyyyMMdd-HHmmss-zzz"_s);
    return name + u".zip"_s;
}

// Returns an empty string when the report was sent or there was nothing to send; otherwise returns
// a text for the user.
QString CrashReporter::sendReport(const CrashExceptionInfo &info, const QString &text,
    const QByteArray &screenshot, const ICrashUi::Choices &choices)
{
    const CrashOptions &o = info.Options;
    if (!choices.sendReport || !(o.Email.Active || o.Web.Active))
        return {};
    // The reproduce text is added only to the sent copy, not to the report that was already
    // logged.
    QString report = text;
    if (o.LogOptions.contains(LogOption::loAppendReproduceText)
        && !choices.reproduceText.trimmed().isEmpty())
        report += u"\nWhat the user was doing\n-----------------------\n"_s
            + CrashReport::redacted(choices.reproduceText.trimmed(), secretsOf(o)) + u'\n';
    QList<ReportArchive::Entry> entries { { u"report.txt"_s, report.toUtf8() } };
    if (choices.attachScreenshot && !screenshot.isEmpty())
        entries.append({ u"screenshot.png"_s, screenshot });

    OutgoingReport outgoing;
    outgoing.fileName = packedName(info);
    const QString outgoingFolder = m_stateFolder + u"/outgoing"_s;
    outgoing.path = outgoingFolder + u'/' + outgoing.fileName;
    // A failure to pack returns at once and keeps nothing. Only a delivery failure moves the
    // archive into unsent.
    try {
        if (!makeFolder(outgoingFolder))
            throw Exception(u"The folder \"%1\" could not be made"_s.arg(outgoingFolder));
        ReportArchive::write(outgoing.path, entries, o.ZipPassword);
    } catch (const Exception &e) {
        return kSendFailed + e.message();
    }
    try {
        Deliver(outgoing, o);
    } catch (const Exception &e) {
        keepUnsent(outgoing.path);
        return kSendFailed + CrashReport::redacted(e.message(), secretsOf(o));
    }
    // The mail program reads the attachment after xdg-email returns.
    if (o.Email.Active && o.Email.Sender == EmailSenderKind::TELMailShellSender
        && makeFolder(mailedFolder())) {
        // Any older archive of the same name is removed first, so that the rename can succeed.
        QFile::remove(mailedFolder() + u'/' + outgoing.fileName);
        QFile::rename(outgoing.path, mailedFolder() + u'/' + outgoing.fileName);
    }
    // After the move this removal finds nothing; in every other case it deletes the sent archive.
    QFile::remove(outgoing.path);
    return {};
}

QString CrashReporter::mailedFolder() const
{
    return m_stateFolder + u"/mailed"_s;
}

// Email goes first, so a throw from it skips web delivery too. Only the web copy carries the
// custom fields. Callers catch the Exception raised by either sender.
void CrashReporter::Deliver(const OutgoingReport &report, const CrashOptions &options) const
{
    if (options.Email.Active)
        ReportSenders::sendByEmail(options.Email, report, options.NetworkTimeoutSecs, m_mx);
    if (options.Web.Active) {
        OutgoingReport withFields = report;
        withFields.webFields = customWebFields();
        ReportSenders::sendByWeb(options.Web, withFields, options.NetworkTimeoutSecs);
    }
}

void CrashReporter::keepUnsent(const QString &path) const
{
    makeFolder(unsentFolder());
    const QFileInfo file(path);
    QString target = unsentFolder() + u'/' + file.fileName();
    // Finds a free name: when report.zip is taken it tries report-2.zip, then report-3.zip, and so
    // on.
    for (int n = 2; QFile::exists(target); ++n)
        target = unsentFolder() + u'/' + file.completeBaseName() + u'-' + QString::number(n)
            + u".zip"_s;
    // When the move fails, the archive is deleted rather than left in outgoing.
    if (!QFile::rename(path, target))
        QFile::remove(path);
}

// Every call records the current time, even when automatic termination is off. With
// AutoCrashMinutes 1 and AutoCrashNumber 3, the third error within 60 seconds, this one included,
// makes it due.
bool CrashReporter::autoCrashDue(const CrashOptions &o)
{
    const QDateTime now = QDateTime::currentDateTime();
    m_errorTimes.append(now);
    if (o.AutoCrashOperation == TerminateOperation::None)
        return false;
    const QDateTime since = now.addSecs(-60LL * o.AutoCrashMinutes);
    const auto recent = std::count_if(
        m_errorTimes.cbegin(), m_errorTimes.cend(), [&](const QDateTime &t) { return t >= since; });
    return recent >= o.AutoCrashNumber;
}

void CrashReporter::terminate(TerminateOperation operation)
{
    // None does nothing; any other value goes to m_terminate, which is defaultTerminate unless
    // replaced.
    if (operation != TerminateOperation::None)
        m_terminate(operation);
}

// Without a prompts object, the text goes to the Qt warning log.
void CrashReporter::showError(const QString &text) const
{
    if (m_prompts)
        m_prompts->error(text);
    else
        qWarning("%s", qUtf8Printable(text));
}

// Fails when the record folder cannot be made or the handlers cannot be installed.
bool CrashReporter::InstallFatalHandlers()
{
    return makeFolder(recordFolder()) && FatalSignals::install(recordFolder());
}

// Both folders are made through PrivateFiles, state folder first; either failure gives false.
bool CrashReporter::makeFolder(const QString &folder) const
{
    return PrivateFiles::makeFolder(m_stateFolder) && PrivateFiles::makeFolder(folder);
}

// Runs notify on a blank info stamped with the current time, to learn the options handlers give
// when no error is at hand. The result of notify is ignored here.
CrashOptions CrashReporter::ConfiguredOptions()
{
    CrashExceptionInfo info;
    info.Options = m_builtIn;
    info.Time = QDateTime::currentDateTime();
    notify(info);
    return info.Options;
}

void CrashReporter::OfferKeptReports()
{
    // Handed to the mail program a day or more ago: read by now. A record
    // still ".part" a day on was cut short by a second fault.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    // Both lists are pruned by modification time, and anything a day old or older is removed.
    for (const QFileInfo &file : QDir(mailedFolder()).entryInfoList(QDir::Files)
            + QDir(recordFolder()).entryInfoList({ u"*.part"_s }, QDir::Files)) {
        if (file.lastModified() <= dayAgo)
            QFile::remove(file.filePath());
    }
    // Records are reported before unsent archives are offered.
    OfferRecords();
    offerUnsent();
}

void CrashReporter::OfferRecords()
{
    const QDir folder(recordFolder());
    // Sorted by name, and names begin with the record's seconds, so records mostly arrive in time
    // order.
    for (const QString &name : folder.entryList({ u"*.record"_s }, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        file.close();
        // Gone before it is reported, so a fault while reporting cannot repeat it forever.
        file.remove();
        // A record that fails to parse is logged and skipped, and the next one is tried.
        try {
            Report(infoOfRecord(CrashRecord::parse(text)));
        } catch (const Exception &e) {
            qWarning(
                "crash record %s skipped: %s", qUtf8Printable(name), qUtf8Printable(e.message()));
        }
    }
}

void CrashReporter::offerUnsent()
{
    const QDir folder(unsentFolder());
    const QStringList names = folder.entryList({ u"*.zip"_s }, QDir::Files, QDir::Name);
    // Without prompts nothing is asked, and the archives stay for a later start.
    if (names.isEmpty() || !m_prompts)
        return;
    const QString question = names.size() == 1
        ? u"An error report could not be sent earlier. Send it now?"_s
        : u"%1 error reports could not be sent earlier. Send them now?"_s.arg(names.size());
    // Declining deletes every listed archive.
    if (!m_prompts->confirmation(question)) {
        for (const QString &name : names)
            QFile::remove(folder.filePath(name));
        return;
    }
    // Options come from ConfiguredOptions, because the errors that produced these archives are no
    // longer at hand.
    const CrashOptions options = ConfiguredOptions();
    QStringList failures;
    for (const QString &name : names) {
        try {
            // A successful delivery deletes the archive. A failure keeps it for the next start and
            // adds a redacted message.
            Deliver({ folder.filePath(name), name, {} }, options);
            QFile::remove(folder.filePath(name));
        } catch (const Exception &e) {
            failures.append(CrashReport::redacted(e.message(), secretsOf(options)));
        }
    }
    // All failures are shown together in one message.
    if (!failures.isEmpty())
        showError(kSendFailed + failures.join(u'\n'));
}
