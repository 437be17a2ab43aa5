/*
 * Applies crash-reporter settings only when OrvikEurekaProcs7Running() returns true, so without it
 * they are ignored. Caught errors go to a handler installed with SetCaughtErrorNotification, or
 * else to a Qt warning.
 */
#include "access/CrashReportLink.h"

#include "crashreport/OrvikEurekaProcs7.h"
#include "db/EQxDBLockError.h"
#include "platform/crash/CrashException.h"

#include <QtGlobal>

namespace CrashReportLink {

namespace {

    CaughtErrorNotification &notification()
    {
        // A function-local static starts empty, is built on first use and is shared by the setter
        // and ReportCaughtError.
        static CaughtErrorNotification installed;
        return installed;
    }

} // namespace

void SetCustomFields(const QStringList &names, const QStringList &values)
{
    if (!OrvikEurekaProcs7Running())
        return;
    CustomFieldNames() = names;
    CustomFieldValues() = values;
}

QString CurrentAgencyName()
{
    // An empty string when the reporter is not running.
    return OrvikEurekaProcs7Running() ? ::CurrentAgencyName() : QString();
}

void SetCurrentAgencyName(const QString &name)
{
    if (OrvikEurekaProcs7Running())
        ::SetCurrentAgencyName(name);
}

void ExcludeLockErrors()
{
    if (OrvikEurekaProcs7Running())
        ExcludeExceptionClass<EQxDBLockError>();
}

void SetCaughtErrorNotification(CaughtErrorNotification handler)
{
    notification() = std::move(handler);
}

void ReportCaughtError()
{
    CrashExceptionInfo info = CurrentExceptionInfo();
    // An empty handler falls back to logging the exception's class name and message.
    if (notification())
        notification()(info);
    else
        qWarning("%s: %s", qUtf8Printable(info.ClassName), qUtf8Printable(info.Message));
}

} // namespace CrashReportLink
