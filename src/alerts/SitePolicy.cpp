/*
 * Builds a station's policy as one object that owns both the MoveFactsReader and the SafetyPolicy
 * reading through it. This way the reference SafetyPolicy holds lives as long as the policy
 * returned to the caller.
 */
#include "alerts/SitePolicy.h"

#include "alerts/MoveFactsReader.h"
#include "alerts/SafetyPolicy.h"

namespace alerts {

namespace {

    // The policy with the reader it reads through.
    class OwningPolicy final : public IMovePolicy {
    public:
        OwningPolicy(SqlConnection &jail, const IClock &clock, bool maskJuveniles)
            : m_facts(jail)
            , m_policy(m_facts, clock, maskJuveniles)
        {
        }

        QList<MoveWarning> warnings(const PlannedMove &move) override
        {
            return m_policy.warnings(move);
        }
        QList<MoveWarning> recheck(const PlannedMove &move) override
        {
            return m_policy.recheck(move);
        }

    private:
        // Declared before m_policy, so the reader is built first and destroyed last.
        MoveFactsReader m_facts;
        SafetyPolicy m_policy;
    };

} // namespace

std::unique_ptr<IMovePolicy> sitePolicy(
    SqlConnection &jail, const IClock &clock, bool maskJuveniles)
{
    return std::make_unique<OwningPolicy>(jail, clock, maskJuveniles);
}

} // namespace alerts
