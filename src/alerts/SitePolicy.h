#pragma once

#include "tracking/MovePolicy.h"

#include <memory>

class IClock;
class SqlConnection;

namespace alerts {

// The move policy of a station on a site: the safety rules (SafetyPolicy)
// over what the station's JAIL connection reads, the connection its store
// writes on, so the check inside the write transaction sees what the write
// sees. `maskJuveniles` for a viewer at juvenile-view level "XX".
std::unique_ptr<IMovePolicy> sitePolicy(
    SqlConnection &jail, const IClock &clock, bool maskJuveniles);

} // namespace alerts
