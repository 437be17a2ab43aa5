#pragma once

#include "alerts/KeepSeparate.h"

#include "roll/LocationRules.h"
#include "roll/Roll.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What the move policy reads about the site to judge one move: the
// keep-separate pairs, where inmates are, the location rules and how many
// inmates each location holds. The site's are read over its JAIL
// connection (MoveFactsReader); tests hand fakes.
namespace alerts {

class IMoveFacts {
public:
    virtual ~IMoveFacts() = default;

    // The pairs that name the booking or the person, in force or not.
    virtual QList<SeparationPair> pairsNaming(const QString &bookNo, const QString &kivid) = 0;

    // The bookings in custody (not released) that `booking` names, by
    // number or person, each with its active records.
    virtual QList<roll::CustodyRow> inCustody(const SeparatedBooking &booking) = 0;

    // The site's location rules: capacities and which location rolls up
    // into which.
    virtual roll::LocationRules locationRules() = 0;

    // How many inmates in custody are checked in at each of the locations
    // (a location with none may be left out).
    virtual QHash<QString, int> checkedIn(const QStringList &locations) = 0;

    // Inside a write transaction: holds the pairs and the rules of the
    // locations against the same check by another station until the
    // transaction ends.
    virtual void hold(const QStringList &pairKeys, const QStringList &locations) = 0;
};

} // namespace alerts
