#pragma once

#include "tracking/StationSignIn.h"

#include <QStringList>

// The station's sign-in from the command line: the login name and the
// access level for the module, each with surrounding blanks removed, used
// as passed. Until the login dialog and the server's lookups join the
// program, the user is treated as one without a Users row (no personnel
// number), without a juvenile-view grant ("XX") and without an agency.
class CommandLineSignIn final : public IStationSignIn {
public:
    // The program's arguments, the program itself first.
    explicit CommandLineSignIn(const QStringList &arguments);

    bool HasParameters() const { return m_parameters; }

    std::optional<StationOfficer> SignIn() override;
    QString OfficerNumber(const QString &login) override;
    QString Agency() override;

private:
    bool m_parameters = false;
    QString m_name;
    QString m_level;
};
