/*
 * Hands back whatever locations and facilities a test put in the public lists, on every call.
 */
#pragma once

#include "tracking/IStationLookups.h"

// The station's choices held in lists.
class InMemoryStationLookups final : public IStationLookups {
public:
    QStringList locations;
    QList<Facility> facilities;

    QStringList LoadLocations() override { return locations; }
    QList<Facility> LoadFacilities() override { return facilities; }
};
