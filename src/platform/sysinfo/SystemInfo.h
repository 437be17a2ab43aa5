#pragma once

#include <QString>

// Facts about the workstation and the running program that get written
// into lock rows, login history and crash reports.
namespace SystemInfo {

// The operating-system account running this process.
QString userName();

// The host name of this workstation.
QString computerName();

// The file name, without folder, of the running executable.
QString programFileName();

// The full path of the running executable.
QString programFilePath();

} // namespace SystemInfo
