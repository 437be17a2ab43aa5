#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A facility of CFGFACI.
struct Facility {
    QString id; // FACILITYID
    QString description; // FACILITYDESC
};

// The station's choices, read when it is shown: the locations it moves
// inmates between and the facilities it may stand in.
class IStationLookups {
public:
    virtual ~IStationLookups() = default;

    // The MOVEMENT values of CFGMOVE in order (MOVEMENT, then DESCRIPT).
    virtual QStringList LoadLocations() = 0;
    // Every facility ordered by FACILITYID.
    virtual QList<Facility> LoadFacilities() = 0;
};
