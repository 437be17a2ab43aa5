/*
 * Answers a station's sign-in questions from public fields a test sets beforehand, and counts each
 * SignIn call.
 */
#pragma once

#include "tracking/StationSignIn.h"

// Signs in whoever the test names; none stands for a cancelled login.
class FakeStationSignIn final : public IStationSignIn {
public:
    std::optional<StationOfficer> officer
        = StationOfficer { QStringLiteral("jdoe"), QStringLiteral("FA"), QStringLiteral("FA"), {} };
    QString officerNumber = QStringLiteral("1042");
    QString agency = QStringLiteral("Harrow County Sheriff");
    int signIns = 0;

    std::optional<StationOfficer> SignIn() override
    {
        // Counted even when officer is none, so a test can see the login was asked for.
        ++signIns;
        return officer;
    }
    // The login passed in is ignored; every login gets the same number.
    QString OfficerNumber(const QString &) override { return officerNumber; }
    QString Agency() override { return agency; }
};
