#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct CrashExceptionInfo;

// What the access units need of the crash reporter, over the crash-report
// unit. Without a running unit (site tools, tests of the lookups) the
// fields are kept nowhere and caught errors are only logged.
namespace CrashReportLink {

// Replaces both custom-field lists as a whole.
void SetCustomFields(const QStringList &names, const QStringList &values);
QString CurrentAgencyName();
void SetCurrentAgencyName(const QString &name);
// Keeps record-lock conflicts out of the reports: they show as plain messages.
void ExcludeLockErrors();

// The reporter's standard notification of an error that was caught; start-up
// installs the reporter's own. Without one, the error is logged and the
// program goes on.
using CaughtErrorNotification = std::function<void(CrashExceptionInfo &)>;
void SetCaughtErrorNotification(CaughtErrorNotification notification);
// Call inside a catch block: hands the caught error to the notification.
void ReportCaughtError();

} // namespace CrashReportLink
