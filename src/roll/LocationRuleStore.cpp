/*
 * Reads a site's locations, facilities and location rules from JAIL and changes one rule at a
 * time; it also reads and sets the site's default transit minutes in SHAREDINI. set and clear each
 * run in one transaction and write through an audit writer keyed by the rule row's UNIQUEKEY, and
 * an update keeps the existing row's key. set rereads the whole site inside its transaction and
 * checks the changed rule against it before writing. Unset numbers and empty text are stored as
 * NULL and read back as unset.
 */
#include "roll/LocationRuleStore.h"

#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"
#include "platform/sql/SqlConnection.h"

namespace roll {

namespace {

    const QString RulesTable = QStringLiteral("LocationRules");

    const QString selectRules
        = QStringLiteral("SELECT MOVEMENT, Kind, Capacity, TransitMinutes, FacilityID, "
                         "ParentLocation FROM LocationRules ORDER BY MOVEMENT");

    std::optional<int> optionalNumber(const QVariant &value)
    {
        if (value.isNull())
            return std::nullopt;
        return value.toInt();
    }

    // Unset numbers become NULL, and optionalNumber reads NULL back as unset.
    QVariant stored(const std::optional<int> &value)
    {
        return value ? QVariant(*value) : QVariant();
    }

    QVariant stored(const QString &text)
    {
        return text.isEmpty() ? QVariant() : QVariant(text);
    }

    // Each statement's rows read whole and handed back.
    template <typename Read>
    void eachRow(
        SqlConnection &connection, const QString &sql, const QVariantList &values, Read read)
    {
        SqlRows rows = connection.runStatement(sql, values);
        while (rows.next())
            read(rows);
        connection.recycle(sql, std::move(rows));
    }

    LocationRules readRules(SqlConnection &jail)
    {
        QList<LocationRule> rules;
        eachRow(jail, selectRules, {}, [&](const SqlRows &row) {
            LocationRule rule;
            rule.location = row.value(0).toString();
            // A kind stored by a later release reads as unclassified.
            try {
                rule.kind = kindNamed(row.value(1).toString());
            } catch (const Exception &) {
                rule.kind = LocationKind::Unclassified;
            }
            rule.capacity = optionalNumber(row.value(2));
            rule.transitMinutes = optionalNumber(row.value(3));
            rule.facility = row.value(4).toString();
            rule.parent = row.value(5).toString();
            rules << rule;
        });
        return LocationRules(rules);
    }

    // The row key of a location's rule; empty when it has none.
    QString ruleKey(SqlConnection &jail, const QString &location)
    {
        QString key;
        // When several rows name the location, the last one read wins; when none does, the key
        // stays empty.
        eachRow(jail, QStringLiteral("SELECT UNIQUEKEY FROM LocationRules WHERE MOVEMENT = ?"),
            { location }, [&](const SqlRows &row) { key = row.value(0).toString(); });
        return key;
    }

    audit::Writer writerOn(SqlConnection &jail, const audit::Actor &actor)
    {
        return audit::Writer(AuditSessionOn(jail), actor);
    }

} // namespace

LocationRuleStore::LocationRuleStore(SqlConnection &jail)
    : m_jail(jail)
{
}

// Fills the site in three reads: locations from CFGMOVE, facilities from CFGFACI, then the rules.
// defaultTransitMinutes is taken as given.
SiteLocations LocationRuleStore::read(int defaultTransitMinutes)
{
    SiteLocations site;
    site.defaultTransitMinutes = defaultTransitMinutes;
    eachRow(m_jail,
        QStringLiteral("SELECT MOVEMENT, DESCRIPT FROM CFGMOVE ORDER BY MOVEMENT, DESCRIPT"), {},
        [&](const SqlRows &row) {
            site.locations << Location { row.value(0).toString(), row.value(1).toString() };
        });
    eachRow(m_jail,
        QStringLiteral("SELECT FACILITYID, FACILITYDESC FROM CFGFACI ORDER BY FACILITYID"), {},
        [&](const SqlRows &row) {
            site.facilities << Facility { row.value(0).toString(), row.value(1).toString() };
        });
    site.rules = readRules(m_jail);
    return site;
}

LocationRule LocationRuleStore::set(const QString &location,
    const std::function<void(LocationRule &)> &change, const audit::Actor &actor)
{
    SqlTransaction transaction(m_jail);
    // Checked against the rules as they are inside this transaction, so two
    // changes at once cannot make a cycle between them.
    const SiteLocations site = read();
    LocationRule rule;
    // A location with no rule starts from a default LocationRule. The location is set after the
    // copy, so the rule always carries `location`.
    if (const LocationRule *existing = site.rules.find(location))
        rule = *existing;
    rule.location = location;
    // `change` edits the rule in memory. check is then given the rule with every known location
    // name and facility id, before anything is written.
    change(rule);
    site.rules.check(rule, site.locationNames(), site.facilityIds());

    // A location that already has a row keeps its UNIQUEKEY and is updated; otherwise a new key is
    // made and the row inserted. The audit record carries that key either way.
    const QString existingKey = ruleKey(m_jail, location);
    const QString key = existingKey.isEmpty() ? NewUniqueKey() : existingKey;
    // Both statements list Kind, Capacity, TransitMinutes, FacilityID and ParentLocation first.
    // The insert then binds MOVEMENT and UNIQUEKEY, and the update binds only UNIQUEKEY.
    const QVariantList values { stored(kindName(rule.kind)), stored(rule.capacity),
        stored(rule.transitMinutes), stored(rule.facility), stored(rule.parent) };
    writerOn(m_jail, actor).recordChange(audit::auditedTable(RulesTable), key, [&] {
        if (existingKey.isEmpty()) {
            m_jail.ExecSQL(
                QStringLiteral("INSERT INTO LocationRules (Kind, Capacity, TransitMinutes, "
                               "FacilityID, ParentLocation, MOVEMENT, UNIQUEKEY) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                values + QVariantList { location, key });
        } else {
            m_jail.ExecSQL(QStringLiteral("UPDATE LocationRules SET Kind = ?, Capacity = ?, "
                                          "TransitMinutes = ?, FacilityID = ?, ParentLocation = ? "
                                          "WHERE UNIQUEKEY = ?"),
                values + QVariantList { key });
        }
    });
    transaction.commit();
    // Gives the rule as it was written, after `change`.
    return rule;
}

bool LocationRuleStore::clear(const QString &location, const audit::Actor &actor)
{
    SqlTransaction transaction(m_jail);
    const QString key = ruleKey(m_jail, location);
    // When the location has no rule, nothing is written or committed and the caller gets false.
    if (key.isEmpty())
        return false;
    // A rule whose parent this was keeps the name: it rolls up into nothing
    // until the rule is set again, and `location list` shows it.
    writerOn(m_jail, actor).recordChange(audit::auditedTable(RulesTable), key, [&] {
        m_jail.ExecSQL(QStringLiteral("DELETE FROM LocationRules WHERE UNIQUEKEY = ?"), { key });
    });
    transaction.commit();
    return true;
}

int siteDefaultTransitMinutes(SqlConnection &cfg)
{
    QString text;
    eachRow(cfg,
        QStringLiteral("SELECT VariableValue FROM SHAREDINI WHERE VariableGroup = 'Roll' AND "
                       "VariableId = 'DefaultTransitMinutes'"),
        {}, [&](const SqlRows &row) { text = row.value(0).toString(); });
    bool ok = false;
    const int minutes = text.trimmed().toInt(&ok);
    // A missing row, text that is not a whole number, or a negative value gives
    // DefaultTransitMinutes. For example, " 15 " gives 15, while "-5" and "abc" give the default.
    return ok && minutes >= 0 ? minutes : DefaultTransitMinutes;
}

void setSiteDefaultTransitMinutes(SqlConnection &cfg, int minutes)
{
    // Checked before the transaction opens, so a negative value writes nothing.
    if (minutes < 0)
        throw Exception(
            QStringLiteral("The default transit minutes must not be negative (%1)").arg(minutes));
    SqlTransaction transaction(cfg);
    const int changed = cfg.ExecSQL(
        QStringLiteral("UPDATE SHAREDINI SET VariableValue = ? WHERE VariableGroup = 'Roll' AND "
                       "VariableId = 'DefaultTransitMinutes'"),
        { QString::number(minutes) });
    // No row was updated, so the setting is inserted with a new UniqueKey; when a row already
    // exists it is only updated.
    if (changed == 0) {
        cfg.ExecSQL(QStringLiteral("INSERT INTO SHAREDINI (VariableGroup, VariableId, "
                                   "VariableValue, UniqueKey) VALUES ('Roll', "
                                   "'DefaultTransitMinutes', ?, ?)"),
            { QString::number(minutes), NewUniqueKey() });
    }
    transaction.commit();
}

} // namespace roll
