#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What a crash report tells about this machine and process beyond what Qt
// knows. The one unit of the reporter that reads the operating system's own
// tables (on Linux: /proc, getifaddrs, /etc/resolv.conf, DHCP lease files);
// it formats nothing and never fails: an unknown fact is empty, or -1.
namespace MachineFacts {

qint64 totalMemoryBytes();
qint64 availableMemoryBytes();
qint64 upTimeSeconds();

// Processor model and how many there are; empty and 0 when unknown.
struct Processor {
    QString model;
    int count = 0;
};
Processor processor();

struct Network {
    QString address; // the first IPv4 address outside loopback
    QString mask;
    QString gateway; // of the default route
    QStringList dnsServers;
    bool dhcp = false; // a DHCP client holds a lease
};
Network network();

// The files mapped into this process, each once, in address order.
struct MappedFile {
    QString baseAddress; // hexadecimal, without "0x"
    QString path;
};
QList<MappedFile> mappedFiles();

struct Process {
    QString id;
    QString name;
};
QList<Process> processes();

// When this process started, ISO 8601 local time.
QString processStartTime();

} // namespace MachineFacts
