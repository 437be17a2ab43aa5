/*
 * Works out who is using the station, either through the suite's login dialog or from command-line
 * parameters, then reads the levels the window needs from the access object. SignIn chooses the
 * path by whether any parameters were given. CommandLineOfficer checks a claimed name and level
 * against the server before it grants either one. OfficerNumber and Agency are plain lookups
 * through the access object and through the agency callback given at construction.
 */
#include "SuiteStationSignIn.h"

#include "access/dmAccess.h"
#include "reports/ReportAccess.h"

namespace {

const QString kSuite = QStringLiteral("JAIL");

// The login's level for the RUN section of the TRACKING module. The dialog path stores this value,
// and the command-line path compares the claimed level against it.
QString moduleLevel(TdtmAccess &access, const QString &login)
{
    return access.GetAccessLevel(login, kSuite, QStringLiteral("TRACKING"), QStringLiteral("RUN"));
}

} // namespace

SuiteStationSignIn::SuiteStationSignIn(
    TdtmAccess &access, QStringList parameters, AgencyInfo agencyInfo)
    : FAccess(access)
    , FParameters(std::move(parameters))
    , FAgencyInfo(std::move(agencyInfo))
{
}

std::optional<StationOfficer> SuiteStationSignIn::SignIn()
{
    StationOfficer officer;
    // With no parameters, the login dialog decides. An empty name, as from a cancelled login, ends
    // the sign-in with none.
    if (FParameters.isEmpty()) {
        officer.name = FAccess.Login(QStringLiteral("Movelog"), true);
        if (officer.name.isEmpty())
            return std::nullopt;
        officer.accessLevel = moduleLevel(FAccess, officer.name);
    } else {
        const QString name = FParameters.value(0).trimmed();
        if (name.isEmpty())
            return std::nullopt;
        // A missing second parameter gives an empty level, which CommandLineOfficer treats as no
        // claim of a level.
        officer = CommandLineOfficer(name, FParameters.value(1).trimmed());
    }
    // Only an "FA" module level reads the juvenile and reports levels. Any other level, including
    // the empty one from a refused claim, leaves both of them empty.
    if (officer.accessLevel == QLatin1String("FA")) {
        officer.juvenileLevel = FAccess.GetAccessLevel(
            officer.name, kSuite, QStringLiteral("ALL_APPS"), QStringLiteral("VIEWJUV"));
        const reports::AccessSection &reports = reports::ReportsSection;
        officer.reportsLevel
            = FAccess.GetAccessLevel(officer.name, reports.suite, reports.module, reports.section);
    }
    return officer;
}

StationOfficer SuiteStationSignIn::CommandLineOfficer(const QString &name, const QString &level)
{
    const QString mapped = FAccess.LoginNameOfWindowsAccount(FAccess.GetWindowsUserName());
    // The claimed name must equal the login mapped to the running Windows account, ignoring case.
    // Otherwise the name comes back as typed, with no levels.
    if (mapped.isEmpty() || mapped.compare(name, Qt::CaseInsensitive) != 0)
        return { name, {}, {}, {} };
    // From here the mapped spelling is used. For example, a claim of "smith" mapped to "SMITH",
    // with level "FA" on both sides, gives SMITH with FA. The same claim with "FA" against a
    // server level of "RO" gives SMITH with no level.
    if (level.isEmpty() || moduleLevel(FAccess, mapped) != level)
        return { mapped, {}, {}, {} };
    FAccess.SetUserName(mapped, true);
    return { mapped, level, {}, {} };
}

QString SuiteStationSignIn::OfficerNumber(const QString &login)
{
    return FAccess.GetLoginPERNO(login);
}

QString SuiteStationSignIn::Agency()
{
    return FAgencyInfo(QStringLiteral("NAME")).trimmed();
}
