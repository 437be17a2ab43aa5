#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the roll knows of a location beyond its CFGMOVE name: its kind, its
// capacity, the minutes an inmate may take to reach it, its facility and
// the location it rolls up into. Pure values and the checks a new rule must
// pass; reading and storing them is LocationRuleStore's. QtCore only.
namespace roll {

enum class LocationKind { Unclassified, Housing, Activity, Medical, Visit, Court, Intake, Release };

// The stored word ("housing", ...); empty for Unclassified.
QString kindName(LocationKind kind);
// The word for people ("court or outside", ...).
QString kindDescription(LocationKind kind);
// The kind stored as `name` (any letter case); Unclassified for an empty
// name. Throws Exception naming the text and the kinds there are.
LocationKind kindNamed(const QString &name);

// Minutes to reach a location whose rule gives none, unless the site sets
// its own (SHAREDINI Roll / DefaultTransitMinutes).
inline constexpr int DefaultTransitMinutes = 10;

struct LocationRule {
    QString location; // CFGMOVE.MOVEMENT
    LocationKind kind = LocationKind::Unclassified;
    std::optional<int> capacity;
    std::optional<int> transitMinutes;
    QString facility; // CFGFACI.FACILITYID; empty: every facility
    QString parent; // a CFGMOVE.MOVEMENT it rolls up into; empty: none

    friend bool operator==(const LocationRule &, const LocationRule &) = default;
};

// The rules of a site, looked up by exact location name.
class LocationRules {
public:
    LocationRules() = default;
    explicit LocationRules(QList<LocationRule> rules);

    bool isEmpty() const { return m_rules.isEmpty(); }
    const QList<LocationRule> &all() const { return m_rules; }
    // The rule of `location`, or null.
    const LocationRule *find(const QString &location) const;

    // Throws Exception, naming what is wrong and with which value, unless
    // `rule` may replace the rule of its location (or be added): its
    // location, parent and facility exist, it is not its own ancestor, and
    // its numbers are not negative.
    void check(const LocationRule &rule, const QStringList &locations,
        const QStringList &facilities) const;

private:
    QList<LocationRule> m_rules;
    QHash<QString, qsizetype> m_index; // location -> rule
};

// A location of CFGMOVE.
struct Location {
    QString name; // MOVEMENT
    QString description; // DESCRIPT
};

// A facility of CFGFACI.
struct Facility {
    QString id; // FACILITYID
    QString description; // FACILITYDESC
};

// Everything the roll knows of a site's places.
struct SiteLocations {
    QList<Location> locations; // by MOVEMENT, then DESCRIPT
    QList<Facility> facilities; // by FACILITYID
    LocationRules rules;
    int defaultTransitMinutes = DefaultTransitMinutes;

    QStringList locationNames() const;
    QStringList facilityIds() const;
    // The description of a facility, or empty.
    QString facilityDescription(const QString &id) const;
    // Whether `location` belongs to `facility`: its rule names that
    // facility, or none (a location without a rule serves every one).
    bool serves(const QString &location, const QString &facility) const;
    // The minutes an inmate may take to reach `location`: its rule's, or
    // the site's default.
    int transitMinutesTo(const QString &location) const;
};

} // namespace roll
