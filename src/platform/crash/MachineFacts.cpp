/*
 * Reads machine and process facts straight from Linux tables: /proc files, getifaddrs,
 * /etc/resolv.conf and DHCP lease folders. Each public function reads its source afresh through
 * readSmallFile and parses the text by lines and spaces, so an unreadable or oddly shaped source
 * yields an empty value, 0 or -1 rather than an error. No state is kept between calls.
 */
#include "MachineFacts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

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
    // At most 1 MiB is read; a file that cannot be opened gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
}

// A value of /proc/meminfo in bytes, -1 when missing.
qint64 memInfo(const QByteArray &key)
{
    for (const QByteArray &line : readSmallFile(u"/proc/meminfo"_s).split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

QString ipv4Text(const in_addr &address)
{
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

void readFirstAddress(MachineFacts::Network &network)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        // Entries without an address, of another family or on loopback are skipped; only the first
        // remaining one is used, and its mask only when present.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        network.address = ipv4Text(reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr);
        if (a->ifa_netmask)
            network.mask = ipv4Text(reinterpret_cast<sockaddr_in *>(a->ifa_netmask)->sin_addr);
        break;
    }
    freeifaddrs(list);
}

// The default route of /proc/net/route: destination 0, gateway in host order hex.
QString gateway()
{
    for (const QByteArray &line : readSmallFile(u"/proc/net/route"_s).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 2 && f[1] == "00000000") {
            in_addr address {};
            address.s_addr = uint32_t(f[2].toUInt(nullptr, 16));
            return ipv4Text(address);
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
bool dhcp()
{
    static const char *const folders[] = { "/run/systemd/netif/leases", "/var/lib/dhcp",
        "/var/lib/NetworkManager", "/var/lib/dhclient" };
    for (const char *folder : folders) {
        const QDir dir(QString::fromLatin1(folder));
        // A folder counts when it holds a file whose name contains "lease" or starts with a digit;
        // a missing folder lists nothing.
        if (!dir.entryList({ u"*lease*"_s, u"[0-9]*"_s }, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

} // namespace

namespace MachineFacts {

qint64 totalMemoryBytes()
{
    return memInfo("MemTotal");
}

qint64 availableMemoryBytes()
{
    return memInfo("MemAvailable");
}

qint64 upTimeSeconds()
{
    // The first field is seconds with a fraction; the cast drops the fraction.
    return qint64(readSmallFile(u"/proc/uptime"_s).split(' ').value(0).toDouble());
}

Processor processor()
{
    Processor result;
    for (const QByteArray &line : readSmallFile(u"/proc/cpuinfo"_s).split('\n')) {
        if (line.startsWith("model name")) {
            // Each "model name" line is one processor; the model kept is that of the last such
            // line.
            ++result.count;
            result.model = QString::fromLatin1(line.mid(line.indexOf(':') + 1)).trimmed();
        }
    }
    return result;
}

Network network()
{
    Network result;
    readFirstAddress(result);
    result.gateway = gateway();
    result.dnsServers = dnsServers();
    result.dhcp = dhcp();
    return result;
}

QList<MappedFile> mappedFiles()
{
    QList<MappedFile> files;
    QSet<QByteArray> seen;
    for (const QByteArray &line : readSmallFile(u"/proc/self/maps"_s).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Lines without a path in column 5, such as anonymous maps or [heap], are skipped, and a
        // file mapped several times keeps only its first, lowest, start address.
        if (f.size() < 6 || !f[5].startsWith('/') || seen.contains(f[5]))
            continue;
        seen.insert(f[5]);
        files.append(
            { QString::fromLatin1(f[0].split('-').value(0)), QString::fromLocal8Bit(f[5]) });
    }
    return files;
}

QList<Process> processes()
{
    QList<Process> result;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        // Only folder names that parse as numbers are processes; one whose comm reads empty, for
        // instance because it has exited, is left out.
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString name
            = QString::fromLocal8Bit(readSmallFile(u"/proc/%1/comm"_s.arg(entry))).trimmed();
        if (!name.isEmpty())
            result.append({ entry, name });
    }
    return result;
}

QString processStartTime()
{
    // Field 22 of /proc/self/stat counts clock ticks from boot; "btime" is the boot.
    const QByteArray stat = readSmallFile(u"/proc/self/stat"_s);
    // The command name in parentheses may hold spaces, so fields are split after the last ')':
    // index 0 is then field 3, making field 22 index 19.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    qint64 bootTime = 0;
    for (const QByteArray &line : readSmallFile(u"/proc/stat"_s).split('\n')) {
        if (line.startsWith("btime "))
            bootTime = line.mid(6).toLongLong();
    }
    if (fields.size() < 20 || bootTime == 0)
        return {};
    const qint64 ticks = fields[19].toLongLong();
    // Ticks divided by clock ticks per second give whole seconds after boot; for example 250000
    // ticks at 100 per second add 2500 s to btime.
    return QDateTime::fromSecsSinceEpoch(bootTime + ticks / sysconf(_SC_CLK_TCK))
        .toString(Qt::ISODate);
}

} // namespace MachineFacts
