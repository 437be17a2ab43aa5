/*
 * Assembles the plain-text error report from a CrashExceptionInfo, GUI facts and machine facts,
 * then masks passwords and secrets across the whole text. build writes fixed sections in a fixed
 * order, each through a Section that adds a dashed title. A Section prints an item only when its
 * ReportItem is enabled in the options. The later sections depend on the log and send options.
 * redacted runs last over the complete text, so every section, including earlier errors and
 * handler errors, passes through it.
 */
#include "CrashReport.h"

#include "platform/crash/MachineFacts.h"
#include "platform/sysinfo/SystemInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace {

// A negative size means unknown and gives an empty value. Otherwise bytes are shown in whole
// mebibytes using the C locale, so 3145728 bytes reads "3 MB" whatever the system locale is.
QString sizeText(qint64 bytes)
{
    return bytes < 0 ? QString()
                     : u"%1 MB"_s.arg(QLocale::c().toString(double(bytes) / (1024 * 1024), 'f', 0));
}

QString upTimeText(qint64 s)
{
    // Splits seconds into days, hours and minutes and drops the remaining seconds, so 90061 s
    // gives "1 days, 1 hours, 1 minutes".
    return u"%1 days, %2 hours, %3 minutes"_s.arg(s / 86400).arg(s / 3600 % 24).arg(s / 60 % 60);
}

// With a known model the text reads like "4 x <model> (x86_64)"; without one, only the
// architecture is given.
QString processorText()
{
    const MachineFacts::Processor processor = MachineFacts::processor();
    if (processor.model.isEmpty())
        return QSysInfo::currentCpuArchitecture();
    return u"%1 x %2 (%3)"_s.arg(processor.count)
        .arg(processor.model, QSysInfo::currentCpuArchitecture());
}

// One line per mapped file: its base address, then its size on disk right-justified to eight
// characters, then its path.
QString modulesSection()
{
    QStringList lines;
    for (const MachineFacts::MappedFile &file : MachineFacts::mappedFiles())
        lines.append(u"0x%1  %2  %3"_s.arg(
            file.baseAddress, sizeText(QFileInfo(file.path).size()).rightJustified(8), file.path));
    return lines.join(u'\n');
}

// Process ids are right-justified to seven characters so that the names line up.
QString processesSection()
{
    QStringList lines;
    for (const MachineFacts::Process &process : MachineFacts::processes())
        lines.append(u"%1  %2"_s.arg(process.id.rightJustified(7), process.name));
    return lines.join(u'\n');
}

// Report lines "label: value", items off left out.
class Section {
public:
    // Writes a blank line, the title and a dash underline of the same length as soon as the
    // section is constructed.
    Section(QString &out, const CrashOptions &options, const QString &title)
        : m_out(out)
        , m_options(options)
    {
        m_out += u"\n"_s + title + u'\n' + QString(title.size(), u'-') + u'\n';
    }
    // An item whose ReportItem is off leaves no line at all, not even its label.
    void item(ReportItem item, const QString &label, const QString &value)
    {
        if (m_options.ReportItems.contains(item))
            line(label, value);
    }
    // Printed regardless of the options. Labels are padded to 20 characters so the values line up.
    void line(const QString &label, const QString &value)
    {
        m_out += label.leftJustified(20) + u": "_s + value + u'\n';
    }

private:
    // Both references must outlive the Section, so build keeps each Section in a block inside the
    // scope of out and the options.
    QString &m_out;
    const CrashOptions &m_options;
};

QString kindText(CrashKind kind)
{
    switch (kind) {
    case CrashKind::Exception:
        return u"Exception"_s;
    case CrashKind::FatalSignal:
        return u"Fatal signal"_s;
    case CrashKind::Freeze:
        return u"Freeze"_s;
    case CrashKind::Terminate:
        return u"Terminate"_s;
    }
    // Reached only for a value outside the enum.
    return {};
}

} // namespace

namespace CrashReport {

QString redacted(QString text, const QStringList &secrets)
{
    // Found anywhere in free text, so "ProxyPassword=" and "Database Password=" count too;
    // ConnectionString::redact reads whole connection strings item by item instead.
    static const QRegularExpression passwordItem(
        uR"(((?:password|passwd|pwd)\s*=\s*)("(?:[^"]|"")*"|'(?:[^']|'')*'|\{(?:[^}]|\}\})*\}|[^;\s&"']*))"_s,
        QRegularExpression::CaseInsensitiveOption);
    // Group \1 keeps the key and its equals sign, and only the value turns into stars:
    // "Server=db;Password=abc;" becomes "Server=db;Password=*****;". A quoted value with doubled
    // quotes, or a braced value, is replaced whole.
    text.replace(passwordItem, u"\\1*****"_s);
    for (const QString &secret : secrets) {
        // Secrets shorter than four characters are left alone, so short values do not replace
        // ordinary text throughout the report.
        if (secret.size() >= 4)
            text.replace(secret, u"*****"_s);
    }
    return text;
}

QString build(const CrashReportInput &input)
{
    // input.info must not be null, because it is dereferenced without a check.
    const CrashExceptionInfo &info = *input.info;
    const CrashOptions &o = info.Options;
    QString out;
    // Falls back to the program file name when no application name is set.
    const QString program = QCoreApplication::applicationName().isEmpty()
        ? SystemInfo::programFileName()
        : QCoreApplication::applicationName();
    out += program + u" error report\n"_s;

    {
        Section s(out, o, u"Application"_s);
        // The recorded start time is preferred; without it, the process start time from
        // MachineFacts is used.
        s.item(ReportItem::soAppStartDate, u"Start date"_s,
            input.appStart.isValid() ? input.appStart.toString(Qt::ISODate)
                                     : MachineFacts::processStartTime());
        s.item(ReportItem::soAppName, u"Name"_s, program);
        s.item(ReportItem::soAppVersionNumber, u"Version number"_s,
            QCoreApplication::applicationVersion());
        s.item(ReportItem::soAppParameters, u"Parameters"_s,
            QCoreApplication::arguments().mid(1).join(u' '));
        s.item(ReportItem::soAppCompilationDate, u"Compilation date"_s,
            QFileInfo(SystemInfo::programFilePath()).lastModified().toString(Qt::ISODate));
    }
    // The place may be null. In that case the address and module come out empty and no Place line
    // is written.
    const StackFrame *place = info.Place();
    {
        Section s(out, o, u"Exception"_s);
        // Kind is printed whatever the options say.
        s.line(u"Kind"_s, kindText(info.Kind));
        s.item(ReportItem::soExcDate, u"Date"_s, info.Time.toString(Qt::ISODateWithMs));
        s.item(ReportItem::soExcAddress, u"Address"_s,
            place ? u"0x%1"_s.arg(place->Address, 0, 16) : QString());
        s.item(ReportItem::soExcModuleName, u"Module name"_s, place ? place->Module : QString());
        s.item(ReportItem::soExcType, u"Type"_s, info.ClassName);
        s.item(ReportItem::soExcMessage, u"Message"_s, info.Message);
        if (place && !place->Function.isEmpty())
            s.line(u"Place"_s, place->Function);
    }
    {
        Section s(out, o, u"Active controls"_s);
        s.item(ReportItem::soActCtlsFormClass, u"Form class"_s, input.controls.FormClass);
        s.item(ReportItem::soActCtlsFormText, u"Form text"_s, input.controls.FormText);
        s.item(ReportItem::soActCtlsControlClass, u"Control class"_s, input.controls.ControlClass);
        s.item(ReportItem::soActCtlsControlText, u"Control text"_s, input.controls.ControlText);
    }
    {
        Section s(out, o, u"Computer"_s);
        // The disk figures describe the file system that holds the program file.
        const QStorageInfo disk(QFileInfo(SystemInfo::programFilePath()).absolutePath());
        s.item(ReportItem::soCmpName, u"Name"_s, SystemInfo::computerName());
        s.item(ReportItem::soUserName, u"User"_s, SystemInfo::userName());
        s.item(ReportItem::soCmpTotalMemory, u"Total memory"_s,
            sizeText(MachineFacts::totalMemoryBytes()));
        s.item(ReportItem::soCmpFreeMemory, u"Free memory"_s,
            sizeText(MachineFacts::availableMemoryBytes()));
        s.item(ReportItem::soCmpTotalDisk, u"Total disk"_s, sizeText(disk.bytesTotal()));
        s.item(ReportItem::soCmpFreeDisk, u"Free disk"_s, sizeText(disk.bytesAvailable()));
        s.item(ReportItem::soCmpSysUpTime, u"System up time"_s,
            upTimeText(MachineFacts::upTimeSeconds()));
        s.item(ReportItem::soCmpProcessor, u"Processor"_s, processorText());
        s.item(ReportItem::soCmpDisplayMode, u"Display mode"_s, input.controls.DisplayMode);
    }
    {
        Section s(out, o, u"Operating system"_s);
        s.item(ReportItem::soOSType, u"Type"_s, QSysInfo::prettyProductName());
        s.item(ReportItem::soOSBuildN, u"Build #"_s,
            QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion());
        s.item(ReportItem::soOSUpdate, u"Update"_s, QSysInfo::productVersion());
        s.item(ReportItem::soOSLanguage, u"Language"_s, QLocale::system().name());
    }
    {
        Section s(out, o, u"Network"_s);
        const MachineFacts::Network network = MachineFacts::network();
        s.item(ReportItem::soNetIP, u"IP address"_s, network.address);
        s.item(ReportItem::soNetSubmask, u"Submask"_s, network.mask);
        s.item(ReportItem::soNetGateway, u"Gateway"_s, network.gateway);
        s.item(ReportItem::soNetDNS1, u"DNS 1"_s, network.dnsServers.value(0));
        // value(1) gives an empty string when fewer than two DNS servers are known.
        s.item(ReportItem::soNetDNS2, u"DNS 2"_s, network.dnsServers.value(1));
        s.item(ReportItem::soNetDHCP, u"DHCP"_s, network.dhcp ? u"Yes"_s : u"No"_s);
    }
    // The call stack is always included, whatever the options say.
    out += u"\nCall stack\n----------\n"_s + StackTrace::toText(info.Stack) + u'\n';
    // The CPU section needs both its log option and non-empty register text.
    if (o.LogOptions.contains(LogOption::loSaveAssemblerAndCPUSections)
        && !info.CpuRegisters.isEmpty())
        out += u"\nCPU\n---\n"_s + info.CpuRegisters + u'\n';
    if (o.LogOptions.contains(LogOption::loSaveModulesAndProcessesSections)) {
        out += u"\nModules\n-------\n"_s + modulesSection() + u'\n';
        out += u"\nProcesses\n---------\n"_s + processesSection() + u'\n';
    }
    // Earlier errors appear only with sndSendEntireLog. CrashReporter passes the list as it stood
    // before this error.
    if (o.SendOptions.contains(SendOption::sndSendEntireLog) && !input.earlierErrors.isEmpty())
        out += u"\nEarlier errors of this run\n--------------------------\n"_s
            + input.earlierErrors.join(u'\n') + u'\n';
    // Errors raised while configuring the report are printed regardless of the options.
    if (!info.HandlerErrors.isEmpty())
        out += u"\nErrors while configuring this report\n------------------------------------\n"_s
            + info.HandlerErrors.join(u'\n') + u'\n';
    // Redacting the assembled text in one pass masks a secret wherever it appears, in any value or
    // earlier error.
    return redacted(out, input.secrets);
}

} // namespace CrashReport
