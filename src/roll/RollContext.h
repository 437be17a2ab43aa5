#pragma once

#include "audit/AuditTrail.h"
#include "platform/clock/Clock.h"
#include "roll/LocationRules.h"

#include <QString>

class ChangeFeed;
class IUserPrompts;
class SqlConnection;

// What the roll and count windows are given by the station they open from:
// where JAIL is read and the counts written, the change feed that tells of
// other stations' moves, and who is looking from which facility. Owns
// nothing; the station outlives its windows.
struct RollContext {
    SqlConnection &jail;
    ChangeFeed &feed;
    IUserPrompts &prompts;
    const IClock &clock;
    QString facility;
    QString juvenileViewLevel; // "XX" masks juveniles
    int defaultTransitMinutes = roll::DefaultTransitMinutes;
    audit::Actor officer; // who counts
};
