/*
 * Fills the station's pick lists from the jail connection. The constructor sets up a read-only
 * query over CFGMOVE and a read-only table over CFGFACI, and each loader closes, reopens and walks
 * its dataset from first row to last, so every call reads the current rows.
 */
#include "StationLookups.h"

#include "platform/sql/SqlConnection.h"

StationLookups::StationLookups(SqlConnection &jail)
{
    m_locations.setObjectName(QStringLiteral("qryCfgMove_SelectAll"));
    m_locations.SetConnection(&jail);
    m_locations.SetReadOnly(true);
    // The same text in both dialects.
    m_locations.SetSQL(QStringLiteral("SELECT * FROM CFGMOVE"));
    m_locations.SetOrderBy(QStringLiteral("MOVEMENT, DESCRIPT"));

    m_facilities.setObjectName(QStringLiteral("tblCFGFACI"));
    m_facilities.SetConnection(&jail);
    m_facilities.SetReadOnly(true);
    m_facilities.SetTableName(QStringLiteral("CFGFACI"));
    m_facilities.SetOrderFields(QStringLiteral("FACILITYID"));
}

QStringList StationLookups::LoadLocations()
{
    // Closing first forces a fresh read; unlike the facilities table, the query is left open
    // afterwards.
    m_locations.Close();
    m_locations.Open();
    QStringList movements;
    for (m_locations.First(); !m_locations.Eof(); m_locations.Next())
        movements.append(m_locations.FieldByName(QStringLiteral("MOVEMENT")).AsString());
    return movements;
}

QList<Facility> StationLookups::LoadFacilities()
{
    m_facilities.Close();
    m_facilities.Open();
    QList<Facility> facilities;
    for (m_facilities.First(); !m_facilities.Eof(); m_facilities.Next()) {
        facilities.append({ m_facilities.FieldByName(QStringLiteral("FACILITYID")).AsString(),
            m_facilities.FieldByName(QStringLiteral("FACILITYDESC")).AsString() });
    }
    m_facilities.Close();
    return facilities;
}
