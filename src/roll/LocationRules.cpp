/*
 * Holds the pure logic behind location rules: a table giving each kind its stored word and its
 * word for people, a rule list looked up by exact location name, and the check a new or changed
 * rule must pass before it is stored. SiteLocations answers the roll's questions from a site's
 * CFGMOVE locations, CFGFACI facilities and rules: which facility a location serves and how many
 * transit minutes it allows. The check walks parents through find, so the LocationRules it is
 * called on must hold the site's rules as they stand when a change is checked.
 */
#include "roll/LocationRules.h"

#include "platform/Exception.h"

#include <QSet>

namespace roll {

namespace {

    // One row per kind except Unclassified. kindName, kindDescription and kindNamed all scan this
    // table, so a kind without a row has an empty stored word, reads as "unclassified", and cannot
    // be named.
    struct KindWords {
        LocationKind kind;
        const char *name;
        const char *description;
    };

    constexpr KindWords kinds[] = {
        { LocationKind::Housing, "housing", "housing" },
        { LocationKind::Activity, "activity", "activity" },
        { LocationKind::Medical, "medical", "medical" },
        { LocationKind::Visit, "visit", "visits" },
        { LocationKind::Court, "court", "court or outside" },
        { LocationKind::Intake, "intake", "intake or transit" },
        { LocationKind::Release, "release", "release" },
    };

    // Where `name` differs from a known one only in letter case, that one.
    QString didYouMean(const QString &name, const QStringList &known)
    {
        // Only letter case is forgiven: 'Medical' suggests 'MEDICAL', but 'MEDICL' suggests
        // nothing and the hint is empty.
        for (const QString &candidate : known) {
            if (candidate.compare(name, Qt::CaseInsensitive) == 0)
                return QStringLiteral(" (did you mean '%1'?)").arg(candidate);
        }
        return {};
    }

    void checkNotNegative(const char *what, const QString &location, std::optional<int> value)
    {
        // An unset value passes, and so does zero; only a set value below zero throws.
        if (value && *value < 0)
            throw Exception(QStringLiteral("The %1 of '%2' must not be negative (%3)")
                                .arg(QLatin1String(what), location)
                                .arg(*value));
    }

} // namespace

QString kindName(LocationKind kind)
{
    for (const KindWords &words : kinds) {
        if (words.kind == kind)
            return QString::fromLatin1(words.name);
    }
    // Unclassified has no row, so it comes back empty, which is how "no kind" is stored.
    return {};
}

QString kindDescription(LocationKind kind)
{
    for (const KindWords &words : kinds) {
        if (words.kind == kind)
            return QString::fromLatin1(words.description);
    }
    return QStringLiteral("unclassified");
}

LocationKind kindNamed(const QString &name)
{
    // Matching uses the trimmed text, so " Court " gives Court; the error message quotes the text
    // as it was given.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return LocationKind::Unclassified;
    QStringList names;
    for (const KindWords &words : kinds) {
        if (trimmed.compare(QLatin1String(words.name), Qt::CaseInsensitive) == 0)
            return words.kind;
        names << QString::fromLatin1(words.name);
    }
    // Reached only when no row matched, so the loop has gathered every stored word and the message
    // lists all seven.
    throw Exception(QStringLiteral("Unknown kind '%1': a location is one of %2")
                        .arg(name, names.join(QStringLiteral(", "))));
}

LocationRules::LocationRules(QList<LocationRule> rules)
    : m_rules(std::move(rules))
{
    // The roll looks a rule up for every inmate.
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        // With two rules for one location the index keeps the first, so find returns the earlier
        // one while all() still holds both.
        if (!m_index.contains(m_rules.at(i).location))
            m_index.insert(m_rules.at(i).location, i);
    }
}

const LocationRule *LocationRules::find(const QString &location) const
{
    const auto found = m_index.constFind(location);
    // The match is exact and case-sensitive: a rule for "Medical" is not found for "MEDICAL".
    return found == m_index.cend() ? nullptr : &m_rules.at(*found);
}

void LocationRules::check(
    const LocationRule &rule, const QStringList &locations, const QStringList &facilities) const
{
    if (!locations.contains(rule.location))
        throw Exception(QStringLiteral("Unknown location '%1': CFGMOVE has no such MOVEMENT%2")
                            .arg(rule.location, didYouMean(rule.location, locations)));
    if (!rule.facility.isEmpty() && !facilities.contains(rule.facility))
        throw Exception(QStringLiteral("Unknown facility '%1': CFGFACI has no such FACILITYID%2")
                            .arg(rule.facility, didYouMean(rule.facility, facilities)));
    checkNotNegative("capacity", rule.location, rule.capacity);
    checkNotNegative("transit minutes", rule.location, rule.transitMinutes);
    if (rule.parent.isEmpty())
        return;
    if (!locations.contains(rule.parent))
        throw Exception(
            QStringLiteral("Unknown parent location '%1' of '%2': CFGMOVE has no such MOVEMENT%3")
                .arg(rule.parent, rule.location, didYouMean(rule.parent, locations)));
    if (rule.parent == rule.location)
        throw Exception(
            QStringLiteral("Location '%1' cannot be its own parent").arg(rule.location));
    // Walk up from the new parent with the new rule in place; meeting the
    // location again closes a cycle. The walk ends: every step visits a
    // location not seen before.
    QStringList chain { rule.location, rule.parent };
    // The location starts as seen, so reaching it ends the walk before its old stored rule is
    // read. Example: stored B→C and C→A, new rule A with parent B: the walk visits B, then C, then
    // reaches A, and the message reads "A -> B -> C -> A".
    QSet<QString> seen { rule.location };
    QString current = rule.parent;
    while (!seen.contains(current)) {
        seen.insert(current);
        const LocationRule *up = find(current);
        // A parent without a rule, or a rule without a parent, is the top of the chain: no cycle.
        if (!up || up->parent.isEmpty())
            return;
        current = up->parent;
        chain << current;
    }
    // The loop also stops at a location met twice further up, in a loop among the stored rules
    // that does not pass through this location; that case does not throw.
    if (current == rule.location)
        throw Exception(QStringLiteral("Parent '%1' of '%2' would make a cycle: %3")
                            .arg(rule.parent, rule.location, chain.join(QStringLiteral(" -> "))));
}

QStringList SiteLocations::locationNames() const
{
    QStringList names;
    for (const Location &location : locations)
        names << location.name;
    return names;
}

QStringList SiteLocations::facilityIds() const
{
    QStringList ids;
    for (const Facility &facility : facilities)
        ids << facility.id;
    return ids;
}

bool SiteLocations::serves(const QString &location, const QString &facility) const
{
    const LocationRule *rule = rules.find(location);
    // No rule, or a rule naming no facility, serves every facility.
    return !rule || rule->facility.isEmpty() || rule->facility == facility;
}

QString SiteLocations::facilityDescription(const QString &id) const
{
    for (const Facility &facility : facilities) {
        if (facility.id == id)
            return facility.description;
    }
    return {};
}

int SiteLocations::transitMinutesTo(const QString &location) const
{
    const LocationRule *rule = rules.find(location);
    // A set value wins even when it is zero; only an unset one falls back to the site default.
    return rule && rule->transitMinutes ? *rule->transitMinutes : defaultTransitMinutes;
}

} // namespace roll
