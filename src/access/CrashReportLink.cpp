#include "access/CrashReportLink.h"

#include "platform/Exception.h"

#include <QtGlobal>

#include <exception>

// Interim link until the crash-report unit is merged: keeps the fields and
// records caught errors in the program's log.
namespace CrashReportLink {

namespace {
    struct State {
        QStringList names;
        QStringList values;
        QString agencyName;
    };
    State &state()
    {
        static State s;
        return s;
    }
} // namespace

void SetCustomFields(const QStringList &names, const QStringList &values)
{
    state().names = names;
    state().values = values;
}

QStringList CustomFieldNames()
{
    return state().names;
}

QStringList CustomFieldValues()
{
    return state().values;
}

QString CurrentAgencyName()
{
    return state().agencyName;
}

void SetCurrentAgencyName(const QString &name)
{
    state().agencyName = name;
}

void ExcludeLockErrors()
{
}

void ReportCaughtError()
{
    try {
        throw;
    } catch (const Exception &error) {
        qWarning("%s", qUtf8Printable(error.message()));
    } catch (const std::exception &error) {
        qWarning("%s", error.what());
    } catch (...) {
        qWarning("unknown error");
    }
}

} // namespace CrashReportLink
