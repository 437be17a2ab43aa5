#pragma once

#include "audit/AuditTrail.h"
#include "roll/LocationRules.h"

#include <functional>

class SqlConnection;

namespace roll {

// Reads a site's locations, facilities and location rules over its JAIL
// connection, and changes the rules: each change checked against the rules
// as stored inside its own write transaction, and audited there. Owns no
// connection; never changes CFGMOVE or CFGFACI.
class LocationRuleStore {
public:
    explicit LocationRuleStore(SqlConnection &jail);

    // CFGMOVE, CFGFACI and LocationRules as stored now; the default transit
    // time is the one given (it lives in CFG, which this store does not reach).
    SiteLocations read(int defaultTransitMinutes = DefaultTransitMinutes);

    // Reads the rule of `location` (a blank one when it has none), lets
    // `change` set it, checks it against the others and stores it. Throws
    // Exception naming what the check refused; nothing is stored then.
    LocationRule set(const QString &location, const std::function<void(LocationRule &)> &change,
        const audit::Actor &actor);
    // Removes the rule of `location`; false when it had none.
    bool clear(const QString &location, const audit::Actor &actor);

private:
    SqlConnection &m_jail;
};

// The site's default transit minutes from CFG's shared settings (Roll /
// DefaultTransitMinutes), DefaultTransitMinutes when unset or not a
// whole number of minutes, as the station's shared-settings reader does.
int siteDefaultTransitMinutes(SqlConnection &cfg);
// Stores it there.
void setSiteDefaultTransitMinutes(SqlConnection &cfg, int minutes);

} // namespace roll
