#include "CrashReport.h"

#include "platform/sysinfo/SystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QSysInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
}

QString sizeText(qint64 bytes)
{
    return bytes < 0 ? QString()
                     : u"%1 MB"_s.arg(QLocale::c().toString(double(bytes) / (1024 * 1024), 'f', 0));
}

// A value of /proc/meminfo in bytes, -1 when missing.
qint64 memInfo(const QByteArray &meminfo, const QByteArray &key)
{
    for (const QByteArray &line : meminfo.split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

QString upTime()
{
    const double seconds = readSmallFile(u"/proc/uptime"_s).split(' ').value(0).toDouble();
    const qint64 s = qint64(seconds);
    return u"%1 days, %2 hours, %3 minutes"_s.arg(s / 86400).arg(s / 3600 % 24).arg(s / 60 % 60);
}

QString processor()
{
    QString model;
    int count = 0;
    for (const QByteArray &line : readSmallFile(u"/proc/cpuinfo"_s).split('\n')) {
        if (line.startsWith("model name")) {
            ++count;
            model = QString::fromLatin1(line.mid(line.indexOf(':') + 1)).trimmed();
        }
    }
    if (model.isEmpty())
        return QSysInfo::currentCpuArchitecture();
    return u"%1 x %2 (%3)"_s.arg(count).arg(model, QSysInfo::currentCpuArchitecture());
}

struct Network {
    QString ip;
    QString mask;
};

Network firstAddress()
{
    Network result;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(
            AF_INET, &reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr, text, sizeof text);
        result.ip = QString::fromLatin1(text);
        if (a->ifa_netmask) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ifa_netmask)->sin_addr, text,
                sizeof text);
            result.mask = QString::fromLatin1(text);
        }
        break;
    }
    freeifaddrs(list);
    return result;
}

// The default route of /proc/net/route: destination 0, gateway in host order hex.
QString gateway()
{
    for (const QByteArray &line : readSmallFile(u"/proc/net/route"_s).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 2 && f[1] == "00000000") {
            in_addr address {};
            address.s_addr = uint32_t(f[2].toUInt(nullptr, 16));
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &address, text, sizeof text);
            return QString::fromLatin1(text);
        }
    }
    return {};
}

QStringList dnsServers()
{
    QStringList servers;
    for (const QByteArray &line : readSmallFile(u"/etc/resolv.conf"_s).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 2 && f[0] == "nameserver")
            servers.append(QString::fromLatin1(f[1]));
    }
    return servers;
}

// Whether an address came from DHCP: a lease file of one of the usual clients.
QString dhcp()
{
    static const char *const folders[] = { "/run/systemd/netif/leases", "/var/lib/dhcp",
        "/var/lib/NetworkManager", "/var/lib/dhclient" };
    for (const char *folder : folders) {
        const QDir dir(QString::fromLatin1(folder));
        if (!dir.entryList({ u"*lease*"_s, u"[0-9]*"_s }, QDir::Files).isEmpty())
            return u"Yes"_s;
    }
    return u"No"_s;
}

QString modulesSection()
{
    QStringList lines;
    QSet<QByteArray> seen;
    for (const QByteArray &line : readSmallFile(u"/proc/self/maps"_s).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || !f[5].startsWith('/') || seen.contains(f[5]))
            continue;
        seen.insert(f[5]);
        const QString path = QString::fromLocal8Bit(f[5]);
        lines.append(u"0x%1  %2  %3"_s.arg(QString::fromLatin1(f[0].split('-').value(0)),
            sizeText(QFileInfo(path).size()).rightJustified(8), path));
    }
    return lines.join(u'\n');
}

QString processesSection()
{
    QStringList lines;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString name
            = QString::fromLocal8Bit(readSmallFile(u"/proc/%1/comm"_s.arg(entry))).trimmed();
        if (!name.isEmpty())
            lines.append(u"%1  %2"_s.arg(entry.rightJustified(7), name));
    }
    return lines.join(u'\n');
}

// Report lines "label: value", items off left out.
class Section {
public:
    Section(QString &out, const CrashOptions &options, const QString &title)
        : m_out(out)
        , m_options(options)
    {
        m_out += u"\n"_s + title + u'\n' + QString(title.size(), u'-') + u'\n';
    }
    void item(ReportItem item, const QString &label, const QString &value)
    {
        if (m_options.ReportItems.contains(item))
            line(label, value);
    }
    void line(const QString &label, const QString &value)
    {
        m_out += label.leftJustified(20) + u": "_s + value + u'\n';
    }

private:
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
    return {};
}

} // namespace

namespace CrashReport {

QString processStartTime()
{
    // Field 22 of /proc/self/stat counts clock ticks from boot; "btime" is the boot.
    const QByteArray stat = readSmallFile(u"/proc/self/stat"_s);
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    qint64 bootTime = 0;
    for (const QByteArray &line : readSmallFile(u"/proc/stat"_s).split('\n')) {
        if (line.startsWith("btime "))
            bootTime = line.mid(6).toLongLong();
    }
    if (fields.size() < 20 || bootTime == 0)
        return {};
    const qint64 ticks = fields[19].toLongLong();
    return QDateTime::fromSecsSinceEpoch(bootTime + ticks / sysconf(_SC_CLK_TCK))
        .toString(Qt::ISODate);
}

QString redacted(QString text, const QStringList &secrets)
{
    // Found anywhere in free text, so "ProxyPassword=" and "Database Password=" count too;
    // ConnectionString::redact reads whole connection strings item by item instead.
    static const QRegularExpression passwordItem(
        uR"(((?:password|passwd|pwd)\s*=\s*)("(?:[^"]|"")*"|'(?:[^']|'')*'|\{(?:[^}]|\}\})*\}|[^;\s&"']*))"_s,
        QRegularExpression::CaseInsensitiveOption);
    text.replace(passwordItem, u"\\1*****"_s);
    for (const QString &secret : secrets) {
        if (secret.size() >= 4)
            text.replace(secret, u"*****"_s);
    }
    return text;
}

QString build(const CrashReportInput &input)
{
    const CrashExceptionInfo &info = *input.info;
    const CrashOptions &o = info.Options;
    QString out;
    const QString program = QCoreApplication::applicationName().isEmpty()
        ? SystemInfo::programFileName()
        : QCoreApplication::applicationName();
    out += program + u" error report\n"_s;

    {
        Section s(out, o, u"Application"_s);
        s.item(ReportItem::soAppStartDate, u"Start date"_s,
            input.appStart.isValid() ? input.appStart.toString(Qt::ISODate) : processStartTime());
        s.item(ReportItem::soAppName, u"Name"_s, program);
        s.item(ReportItem::soAppVersionNumber, u"Version number"_s,
            QCoreApplication::applicationVersion());
        s.item(ReportItem::soAppParameters, u"Parameters"_s,
            QCoreApplication::arguments().mid(1).join(u' '));
        s.item(ReportItem::soAppCompilationDate, u"Compilation date"_s,
            QFileInfo(SystemInfo::programFilePath()).lastModified().toString(Qt::ISODate));
    }
    const StackFrame *place = info.Place();
    {
        Section s(out, o, u"Exception"_s);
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
        const QByteArray meminfo = readSmallFile(u"/proc/meminfo"_s);
        const QStorageInfo disk(QFileInfo(SystemInfo::programFilePath()).absolutePath());
        s.item(ReportItem::soCmpName, u"Name"_s, SystemInfo::computerName());
        s.item(ReportItem::soUserName, u"User"_s, SystemInfo::userName());
        s.item(ReportItem::soCmpTotalMemory, u"Total memory"_s,
            sizeText(memInfo(meminfo, "MemTotal")));
        s.item(ReportItem::soCmpFreeMemory, u"Free memory"_s,
            sizeText(memInfo(meminfo, "MemAvailable")));
        s.item(ReportItem::soCmpTotalDisk, u"Total disk"_s, sizeText(disk.bytesTotal()));
        s.item(ReportItem::soCmpFreeDisk, u"Free disk"_s, sizeText(disk.bytesAvailable()));
        s.item(ReportItem::soCmpSysUpTime, u"System up time"_s, upTime());
        s.item(ReportItem::soCmpProcessor, u"Processor"_s, processor());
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
        const Network network = firstAddress();
        const QStringList dns = dnsServers();
        s.item(ReportItem::soNetIP, u"IP address"_s, network.ip);
        s.item(ReportItem::soNetSubmask, u"Submask"_s, network.mask);
        s.item(ReportItem::soNetGateway, u"Gateway"_s, gateway());
        s.item(ReportItem::soNetDNS1, u"DNS 1"_s, dns.value(0));
        s.item(ReportItem::soNetDNS2, u"DNS 2"_s, dns.value(1));
        s.item(ReportItem::soNetDHCP, u"DHCP"_s, dhcp());
    }
    out += u"\nCall stack\n----------\n"_s + StackTrace::toText(info.Stack) + u'\n';
    if (o.LogOptions.contains(LogOption::loSaveAssemblerAndCPUSections)
        && !info.CpuRegisters.isEmpty())
        out += u"\nCPU\n---\n"_s + info.CpuRegisters + u'\n';
    if (o.LogOptions.contains(LogOption::loSaveModulesAndProcessesSections)) {
        out += u"\nModules\n-------\n"_s + modulesSection() + u'\n';
        out += u"\nProcesses\n---------\n"_s + processesSection() + u'\n';
    }
    if (o.SendOptions.contains(SendOption::sndSendEntireLog) && !input.earlierErrors.isEmpty())
        out += u"\nEarlier errors of this run\n--------------------------\n"_s
            + input.earlierErrors.join(u'\n') + u'\n';
    if (!info.HandlerErrors.isEmpty())
        out += u"\nErrors while configuring this report\n------------------------------------\n"_s
            + info.HandlerErrors.join(u'\n') + u'\n';
    return redacted(out, input.secrets);
}

} // namespace CrashReport
