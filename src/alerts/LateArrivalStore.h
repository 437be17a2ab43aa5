#pragma once

#include "alerts/LateArrivals.h"

#include "audit/AuditTrail.h"
#include "roll/LocationRules.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class SqlConnection;

namespace alerts {

// What a station's late-arrival watch follows, over the JAIL connection:
// the trips from or to its location (active checked-out records of inmates
// in custody), and the acknowledgements of overdue inmates in the
// OverdueAcknowledgements table, each written in its own transaction and
// audited there. Every statement's rows are read whole and handed back.
// Owns no connection.
class LateArrivalStore {
public:
    explicit LateArrivalStore(SqlConnection &jail);

    // The inmates in custody on the way from or to `location`, each with
    // the transit minutes the site gives where they go.
    QList<Trip> tripsAt(const QString &location, const roll::SiteLocations &site);

    // What was acknowledged of these trips, the oldest first.
    QList<Acknowledgement> acknowledgements(const QStringList &recordKeys);

    // Records that the officer `actor` knows the inmate of `trip` is
    // overdue, at the station's `location`. Throws Exception for a note
    // longer than the table keeps; nothing is stored then.
    Acknowledgement acknowledge(const Trip &trip, const QString &location, const QString &note,
        const QDateTime &at, const audit::Actor &actor);

private:
    SqlConnection &m_jail;
};

} // namespace alerts
