#pragma once

#include <QString>
#include <QStringList>

// What the login session needs of the crash reporter: the custom report
// fields, the current agency name, the exclusion of lock conflicts and the
// standard notification of an error that was caught.
namespace CrashReportLink {

// Replaces both custom-field lists as a whole.
void SetCustomFields(const QStringList &names, const QStringList &values);
QStringList CustomFieldNames();
QStringList CustomFieldValues();
QString CurrentAgencyName();
void SetCurrentAgencyName(const QString &name);
// Keeps record-lock conflicts out of the reports: they show as plain messages.
void ExcludeLockErrors();
// Call inside a catch block: hands the caught error to the reporter.
void ReportCaughtError();

} // namespace CrashReportLink
