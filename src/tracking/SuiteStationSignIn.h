#pragma once

#include "tracking/StationSignIn.h"

#include <QStringList>

#include <functional>

class TdtmAccess;

// The station's sign-in against the suite: the login dialog, or a login
// name and level from the command line, checked by the server. A name on
// the command line counts only when it is the user mapped to the
// operating-system account running the program, and its level only when
// the server holds the same level for that user: anyone who can start the
// program must not be able to claim another user or a level.
class SuiteStationSignIn final : public IStationSignIn {
public:
    using AgencyInfo = std::function<QString(const QString &what)>;

    // `parameters`: the program's command-line parameters, the program
    // itself not included.
    SuiteStationSignIn(TdtmAccess &access, QStringList parameters, AgencyInfo agencyInfo);

    std::optional<StationOfficer> SignIn() override;
    QString OfficerNumber(const QString &login) override;
    QString Agency() override;

private:
    // The user named on the command line, with the level to check, or an
    // empty level when the claim does not hold.
    StationOfficer CommandLineOfficer(const QString &name, const QString &level);

    TdtmAccess &FAccess;
    QStringList FParameters;
    AgencyInfo FAgencyInfo;
};
