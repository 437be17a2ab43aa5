#pragma once

#include "roll/Roll.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Inmates checked out towards a place who have not arrived in time: a
// station follows the trips that start or end at its location, and the
// watch says, at each moment the station's clock gives, who is overdue and
// by how many minutes, who became overdue since it last looked (the alert
// sound plays once for each), and when the list next changes by time alone,
// so the station sets one timer rather than polling. Derived from the log
// and the location rules; stores nothing. QtCore only.
namespace alerts {

// An inmate on the way, as an active checked-out record says.
struct Trip {
    QString recordKey; // the checked-out record's UNIQUEKEY
    roll::Inmate inmate;
    QString from;
    QString to;
    QDateTime checkedOut; // local time
    int transitMinutes = roll::DefaultTransitMinutes; // to reach `to`

    friend bool operator==(const Trip &, const Trip &) = default;
};

// An officer's note that an overdue inmate is known of.
struct Acknowledgement {
    QString recordKey; // the trip's
    QString officerName;
    QString officerNo;
    QDateTime at; // local time
    QString note;

    friend bool operator==(const Acknowledgement &, const Acknowledgement &) = default;
};

struct OverdueInmate {
    Trip trip;
    int minutesLate = 0; // at least 1 once overdue
    std::optional<Acknowledgement> acknowledged;

    friend bool operator==(const OverdueInmate &, const OverdueInmate &) = default;
};

// Minutes late of a trip `secondsEnRoute` into it: none while not overdue
// (roll::overdueAfter), then 1 until two whole minutes past the transit
// time, then the whole minutes past it.
std::optional<int> minutesLate(qint64 secondsEnRoute, int transitMinutes);

class LateArrivalWatch {
public:
    // The trips to follow now and what was acknowledged of them. The alerts
    // of trips no longer among them end; an ended trip that comes back does
    // not sound again.
    void follow(QList<Trip> trips, const QList<Acknowledgement> &acknowledgements);

    struct Look {
        QList<OverdueInmate> overdue; // the latest first, then by name
        // Overdue for the first time since the watch began: the alert
        // sound plays once for each.
        QList<OverdueInmate> newlyOverdue;
    };
    // Who is overdue at `now`.
    Look look(const QDateTime &now);

    // When the list next changes with time alone (someone becomes overdue,
    // or a minute later): invalid when nothing is on the way.
    QDateTime nextChange(const QDateTime &now) const;

private:
    QList<Trip> m_trips;
    QHash<QString, Acknowledgement> m_acknowledged;
    QSet<QString> m_sounded; // record keys
};

} // namespace alerts
