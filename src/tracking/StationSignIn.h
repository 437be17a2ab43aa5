#pragma once

#include <QString>

#include <optional>

// Who is at the station, as the sign-in at creation finds it.
struct StationOfficer {
    QString name; // login name
    QString accessLevel; // for JAIL/TRACKING/RUN
    QString juvenileLevel; // for JAIL/ALL_APPS/VIEWJUV; "XX" masks juveniles
    QString reportsLevel; // for JAIL/TRACKING/REPORTS; "FA" opens the reports
};

// The three steps that tie the station to the person using it. The window
// runs them at its creation and showing; the program supplies them.
class IStationSignIn {
public:
    virtual ~IStationSignIn() = default;

    // Identifies the user; none ends the program without a message (a
    // cancelled login, an empty name).
    virtual std::optional<StationOfficer> SignIn() = 0;
    // The personnel number written into records; empty without a Users row.
    virtual QString OfficerNumber(const QString &login) = 0;
    // The name of the user's agency for the status bar, "XXXX" without one.
    virtual QString Agency() = 0;
};
