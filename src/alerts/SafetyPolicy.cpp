/*
 * Decides the warnings for a planned move from what an IMoveFacts reports. check keeps the pairs
 * in force that name the mover, and the places among the destination and its ancestors that have a
 * capacity. When there are neither, it returns before any further read. recheck takes the same
 * path but first locks those pair and rule rows in sorted order, so it belongs inside the move's
 * write transaction. Keep-separate warnings come first, then one capacity warning for each full
 * place, and each warning also carries the refusal text shown when a move is stopped.
 */
#include "alerts/SafetyPolicy.h"

#include "tracking/IMovelogStore.h"

#include "platform/clock/Clock.h"

namespace alerts {

namespace {

    const QString Masked = QStringLiteral("[JUVENILE]");

    // The location and those it rolls up into, nearest first. A loop in
    // rules written by hand ends the walk.
    QStringList withAncestors(const roll::LocationRules &rules, const QString &location)
    {
        // With rules A→B, B→C and a hand-written C→A, walking from A gives [A, B, C] and stops,
        // because A is already in the chain.
        QStringList chain { location };
        const roll::LocationRule *rule = rules.find(location);
        while (rule && !rule->parent.isEmpty() && !chain.contains(rule->parent)) {
            chain << rule->parent;
            rule = rules.find(rule->parent);
        }
        return chain;
    }

    // The location and every location that rolls up into it.
    QStringList withDescendants(const roll::LocationRules &rules, const QString &root)
    {
        QStringList found { root };
        // found grows while the loop runs, so each newly added child is itself scanned for
        // children. With B under C and A under B, root C gives [C, B, A].
        for (qsizetype i = 0; i < found.size(); ++i) {
            for (const roll::LocationRule &rule : rules.all()) {
                if (rule.parent == found.at(i) && !found.contains(rule.location))
                    found << rule.location;
            }
        }
        return found;
    }

    bool sameBooking(const QString &a, const QString &b)
    {
        return ComparableBookNo(a) == ComparableBookNo(b);
    }

    // A reason as the end of a sentence: its own full stop is kept.
    QString sentence(const QString &text)
    {
        const QString trimmed = text.trimmed();
        // "Threat " becomes "Threat.", while "Fought!" keeps its own mark and gains none.
        if (trimmed.endsWith(u'.') || trimmed.endsWith(u'!') || trimmed.endsWith(u'?'))
            return trimmed;
        return trimmed + u'.';
    }

    roll::Inmate moverOf(const PlannedMove &move)
    {
        roll::Inmate inmate;
        inmate.bookNo = move.bookNo;
        inmate.lastName = move.lastName;
        inmate.firstName = move.firstName;
        inmate.juvenile = move.juvenile;
        return inmate;
    }

} // namespace

SafetyPolicy::SafetyPolicy(IMoveFacts &facts, const IClock &clock, bool maskJuveniles)
    : m_facts(facts)
    , m_clock(clock)
    , m_maskJuveniles(maskJuveniles)
{
}

QList<MoveWarning> SafetyPolicy::warnings(const PlannedMove &move)
{
    return check(move, false);
}

QList<MoveWarning> SafetyPolicy::recheck(const PlannedMove &move)
{
    return check(move, true);
}

QString SafetyPolicy::nameOf(const roll::Inmate &inmate) const
{
    // shown masks the number the same way, so a masked juvenile appears as "[JUVENILE]
    // ([JUVENILE])".
    return m_maskJuveniles && inmate.juvenile ? Masked : inmate.name();
}

QString SafetyPolicy::shown(const roll::Inmate &inmate) const
{
    const QString bookNo = m_maskJuveniles && inmate.juvenile ? Masked : inmate.bookNo;
    return nameOf(inmate) + QStringLiteral(" (") + bookNo + u')';
}

QList<MoveWarning> SafetyPolicy::check(const PlannedMove &move, bool hold)
{
    // One instant is read for the whole check, so every pair's in-force test uses the same time.
    const QDateTime now = m_clock.now();
    QList<SeparationPair> pairs;
    for (const SeparationPair &pair : m_facts.pairsNaming(move.bookNo, move.kivid)) {
        if (pair.inForce(now) && pair.partnerOf(move.bookNo, move.kivid))
            pairs << pair;
    }
    const roll::LocationRules rules = m_facts.locationRules();
    QStringList limited; // the place, and those it rolls up into, that have a capacity
    for (const QString &location : withAncestors(rules, move.location)) {
        const roll::LocationRule *rule = rules.find(location);
        // A rule without a capacity adds nothing, and a place with no rule adds nothing.
        if (rule && rule->capacity)
            limited << location;
    }
    // This return also skips hold, so recheck locks nothing when no pair or limit applies.
    if (pairs.isEmpty() && limited.isEmpty())
        return {};

    if (hold) {
        // One order for every station, so two holding the same rows never
        // wait for each other crosswise.
        QStringList keys;
        for (const SeparationPair &pair : std::as_const(pairs))
            keys << pair.key;
        keys.sort();
        QStringList locations = limited;
        locations.sort();
        m_facts.hold(keys, locations);
    }

    const roll::Inmate mover = moverOf(move);
    QList<MoveWarning> warnings;
    for (const SeparationPair &pair : std::as_const(pairs)) {
        for (const roll::CustodyRow &row :
            m_facts.inCustody(*pair.partnerOf(move.bookNo, move.kivid))) {
            // Rows without a whereabouts record are skipped, and so are rows of the mover's own
            // booking, which a pair matched by person can return.
            if (!row.record || sameBooking(row.inmate.bookNo, move.bookNo))
                continue;
            const roll::Whereabouts &where = *row.record;
            const bool there = where.checkedIn() && where.location == move.location;
            const bool coming = where.enRoute() && where.nextLocation == move.location;
            if (!there && !coming)
                continue;
            const QString partner = nameOf(row.inmate);
            const QString separate = shown(mover) + QStringLiteral(" must be kept separate from ")
                + shown(row.inmate) + QStringLiteral(": ") + sentence(pair.reason);
            MoveWarning warning;
            warning.rule = MoveRule::KeepSeparate;
            // The subject joins the pair key with the partner's booking, so one pair met through
            // two bookings of a person gives two distinct warnings.
            warning.subject = pair.key + u' ' + ComparableBookNo(row.inmate.bookNo);
            warning.text = separate + u' ' + partner
                + (there ? QStringLiteral(" is at ") : QStringLiteral(" is en route to "))
                + move.location + u'.';
            warning.refusal = shown(row.inmate)
                + (there ? QStringLiteral(" has just arrived at ")
                         : QStringLiteral(" has just been checked out to "))
                + move.location + QStringLiteral(". ") + separate + u' ' + nameOf(mover)
                + QStringLiteral(" was not moved; nothing was written.");
            warnings << warning;
        }
    }
    if (limited.isEmpty())
        return warnings;

    QStringList counted;
    for (const QString &location : std::as_const(limited))
        counted << withDescendants(rules, location);
    // Nested limited places have overlapping descendant sets, so duplicates are removed before the
    // single count query.
    counted.removeDuplicates();
    const QHash<QString, int> held = m_facts.checkedIn(counted);
    // Where the inmate moved is counted now: a move within a place does not
    // fill it.
    QString moverAt;
    // Only the mover's own booking is looked up, with no KIVID. When several rows are checked in,
    // the last one seen sets moverAt.
    for (const roll::CustodyRow &row : m_facts.inCustody({ move.bookNo, {} })) {
        if (row.record && row.record->checkedIn() && sameBooking(row.inmate.bookNo, move.bookNo))
            moverAt = row.record->location;
    }
    for (const QString &location : std::as_const(limited)) {
        const QStringList inside = withDescendants(rules, location);
        int holds = 0;
        for (const QString &place : inside)
            holds += held.value(place);
        // Unit holds 10 of capacity 10 and the mover is checked in at Cell 3 inside it, moving to
        // Cell 5: holds drops to 9, below 10, so there is no warning.
        if (inside.contains(moverAt))
            --holds;
        // find and capacity are both set here, because only locations with a rule and a capacity
        // entered limited.
        const int capacity = *rules.find(location)->capacity;
        if (holds < capacity)
            continue;
        const QString count = QStringLiteral(" holds %1 of %2.").arg(holds).arg(capacity);
        warnings << MoveWarning { MoveRule::Capacity, location, location + count,
            location + QStringLiteral(" has just filled up: it") + count + u' ' + shown(mover)
                + QStringLiteral(" was not moved; nothing was written.") };
    }
    return warnings;
}

} // namespace alerts
