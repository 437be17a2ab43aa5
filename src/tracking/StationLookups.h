#pragma once

#include "tracking/IStationLookups.h"

#include "db/QxMSAccess.h"

class SqlConnection;

// The station's choices over the jail connection: the locations of CFGMOVE
// and the facilities of CFGFACI.
class StationLookups final : public IStationLookups {
public:
    explicit StationLookups(SqlConnection &jail);

    // Closes and reopens qryCfgMove_SelectAll.
    QStringList LoadLocations() override;

    // The table is closed afterwards.
    QList<Facility> LoadFacilities() override;

    TQxMSQuery &locations() { return m_locations; }
    TQxMSTable &facilities() { return m_facilities; }

private:
    TQxMSQuery m_locations;
    TQxMSTable m_facilities;
};
