#pragma once

#include "alerts/MoveFacts.h"

#include "tracking/MovePolicy.h"

class IClock;

namespace alerts {

// The move policy a station runs with: a move is warned of when the place
// it leads to holds, or has on the way to it, an inmate who must be kept
// separate from the one moved (a pair in force, by booking or by person),
// and when that place, or one it rolls up into, already holds as many as
// its capacity. Reads through IMoveFacts; writes nothing. Juveniles are
// named "[JUVENILE]" to a viewer who may not see them. QtCore only.
class SafetyPolicy final : public IMovePolicy {
public:
    SafetyPolicy(IMoveFacts &facts, const IClock &clock, bool maskJuveniles);

    QList<MoveWarning> warnings(const PlannedMove &move) override;
    QList<MoveWarning> recheck(const PlannedMove &move) override;

private:
    QList<MoveWarning> check(const PlannedMove &move, bool hold);
    // The inmate as this viewer may see him: "NAME (BookNo)" or masked.
    QString shown(const roll::Inmate &inmate) const;
    QString nameOf(const roll::Inmate &inmate) const;

    IMoveFacts &m_facts;
    const IClock &m_clock;
    bool m_maskJuveniles;
};

} // namespace alerts
