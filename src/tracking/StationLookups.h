#pragma once

#include "db/QxMSAccess.h"

#include <QList>
#include <QString>
#include <QStringList>

class SqlConnection;

// A facility of CFGFACI.
struct Facility {
    QString id; // FACILITYID
    QString description; // FACILITYDESC
};

// The station's choices: the locations of CFGMOVE and the facilities of
// CFGFACI, read over the jail connection.
class StationLookups {
public:
    explicit StationLookups(SqlConnection &jail);

    // Closes and reopens qryCfgMove_SelectAll; the MOVEMENT values in its
    // order (MOVEMENT, then DESCRIPT).
    QStringList LoadLocations();

    // Every facility ordered by FACILITYID; the table is closed afterwards.
    QList<Facility> LoadFacilities();

    TQxMSQuery &locations() { return m_locations; }
    TQxMSTable &facilities() { return m_facilities; }

private:
    TQxMSQuery m_locations;
    TQxMSTable m_facilities;
};
