/*
 * Answers the move policy's questions about keep-separate pairs by comparing booking numbers and
 * trimmed KIVIDs; nothing is stored.
 */
#include "alerts/KeepSeparate.h"

#include "tracking/IMovelogStore.h"

namespace alerts {

bool SeparatedBooking::names(const QString &otherBookNo, const QString &otherKivid) const
{
    // A matching booking number is enough, whatever the KIVIDs say.
    if (ComparableBookNo(bookNo) == ComparableBookNo(otherBookNo))
        return true;
    // An empty KIVID names nobody: bookings without one would all match.
    const QString person = kivid.trimmed();
    return !person.isEmpty() && person == otherKivid.trimmed();
}

bool SeparationPair::inForce(const QDateTime &now) const
{
    // An invalid bound leaves that end open. `until` is exclusive, so at now == until the pair has
    // already ended.
    return (!since.isValid() || since <= now) && (!until.isValid() || now < until);
}

const SeparatedBooking *SeparationPair::partnerOf(const QString &bookNo, const QString &kivid) const
{
    // The first side is tested first, so when both sides name the person, the second side is
    // returned.
    if (first.names(bookNo, kivid))
        return &second;
    if (second.names(bookNo, kivid))
        return &first;
    return nullptr;
}

bool SeparationPair::samePeopleAs(const SeparationPair &other) const
{
    const auto same = [](const SeparatedBooking &a, const SeparatedBooking &b) {
        return a.names(b.bookNo, b.kivid);
    };
    // The pairs (A, B) and (B, A) count as the same people.
    return (same(first, other.first) && same(second, other.second))
        || (same(first, other.second) && same(second, other.first));
}

} // namespace alerts
