#pragma once

#include "platform/crash/CrashException.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What only the GUI knows about the moment of the error.
struct ActiveControls {
    QString FormClass;
    QString FormText;
    QString ControlClass;
    QString ControlText;
    QString DisplayMode;
};

// The text of one report, gathered from the error, the GUI and this
// machine. Every item is left out when its ReportItem is off, and the
// text never carries a connection-string password or one of `secrets`.
struct CrashReportInput {
    const CrashExceptionInfo *info = nullptr;
    ActiveControls controls;
    QDateTime appStart;
    QStringList earlierErrors; // one line each; listed with sndSendEntireLog
    QStringList secrets; // the delivery passwords
};

namespace CrashReport {

QString build(const CrashReportInput &input);

// The values of "Password=" and "PWD=" items (connection strings and the
// like) and every literal secret of four or more characters replaced by
// stars.
QString redacted(QString text, const QStringList &secrets = {});

} // namespace CrashReport
