/*
 * Runs stored-procedure calls in-process. A registry, built once from the login and number routine
 * lists, maps each routine's canonical name to its spec. callRoutine looks the name up, checks the
 * caller's parameters against the spec, then hands a RoutineCall over the database, clock and
 * parameter list to the routine's run function. The routine reads in values and writes out values
 * through that RoutineCall, which works on the caller's own list, so the caller sees the written
 * values afterwards.
 */
#include "EmbeddedServer.h"

#include "Routines.h"
#include "platform/clock/Clock.h"
#include "platform/sql/EDatabaseError.h"

#include <QHash>

namespace server {

namespace detail {

    namespace {

        // Example: " dbo.GetNext;1 " trims to "dbo.GetNext;1", drops "dbo." to give "GetNext;1",
        // is cut at ';' to "GetNext" and yields "getnext".
        QString canonicalName(QString name)
        {
            name = name.trimmed();
            if (name.startsWith(QStringLiteral("dbo."), Qt::CaseInsensitive))
                name = name.mid(4);
            const qsizetype group = name.indexOf(u';');
            if (group >= 0)
                name.truncate(group);
            return name.toLower();
        }

        QString canonicalParameter(const QString &name)
        {
            // Only one leading '@' is dropped; callers compare the result ignoring case, so
            // "@UserName" and "username" match.
            return name.startsWith(u'@') ? name.mid(1) : name;
        }

        const QHash<QString, RoutineSpec> &registry()
        {
            // Built on first use in a function-local static; when two specs share a canonical
            // name, the later one in the combined list replaces the earlier.
            static const QHash<QString, RoutineSpec> routines = [] {
                QHash<QString, RoutineSpec> map;
                for (const RoutineSpec &spec : loginRoutines() + numberRoutines())
                    map.insert(canonicalName(QString::fromLatin1(spec.name)), spec);
                return map;
            }();
            return routines;
        }

        bool isIn(ParamDirection direction)
        {
            // Output and ReturnValue parameters are neither required nor length-checked.
            return direction == ParamDirection::Input || direction == ParamDirection::InputOutput;
        }

        // Refuses what SQL Server would refuse or silently cut: a parameter the
        // routine does not have, a missing in value, a text longer than declared.
        void checkParameters(const RoutineSpec &spec, const RoutineParameters &params)
        {
            const QString routine = QString::fromLatin1(spec.name);
            // Every given parameter must match a declared name; an in text longer than its
            // declared size is refused, and a null value or a declared size of 0 skips that check.
            for (const RoutineParameter &given : params) {
                const QString name = canonicalParameter(given.name);
                const auto declared
                    = std::find_if(spec.params.begin(), spec.params.end(), [&](const ParamSpec &p) {
                          return name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0;
                      });
                if (declared == spec.params.end()) {
                    throw EDatabaseError(
                        QStringLiteral("%1 has no parameter named @%2").arg(routine, name));
                }
                // Example: a declared size of 20 with a 25-character value throws; the length is
                // that of the value converted to text.
                if (declared->size > 0 && isIn(declared->direction) && !given.value.isNull()
                    && given.value.toString().size() > declared->size) {
                    throw EDatabaseError(QStringLiteral(
                        "Parameter @%1 of %2 is %3 characters long; at most %4 are allowed")
                                             .arg(QLatin1String(declared->name), routine)
                                             .arg(given.value.toString().size())
                                             .arg(declared->size));
                }
            }
            // Each declared in or in-out parameter must be among those given, even with a null
            // value; out ones may be left unbound.
            for (const ParamSpec &declared : spec.params) {
                if (!isIn(declared.direction))
                    continue;
                const bool present
                    = std::any_of(params.begin(), params.end(), [&](const RoutineParameter &p) {
                          return canonicalParameter(p.name).compare(
                                     QLatin1String(declared.name), Qt::CaseInsensitive)
                              == 0;
                      });
                if (!present) {
                    throw EDatabaseError(
                        QStringLiteral("%1 expects parameter @%2, which was not supplied")
                            .arg(routine, QLatin1String(declared.name)));
                }
            }
        }

    } // namespace

    RoutineCall::RoutineCall(QSqlDatabase &db, const IClock &clock, RoutineParameters &params)
        : m_db(db)
        , m_clock(clock)
        , m_params(params)
    {
    }

    RoutineParameter *RoutineCall::find(const char *name) const
    {
        // Returns the first match, ignoring case and a leading '@'; a later parameter with the
        // same name is never reached.
        for (RoutineParameter &p : m_params) {
            if (canonicalParameter(p.name).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return &p;
        }
        return nullptr;
    }

    QString RoutineCall::text(const char *name) const
    {
        const RoutineParameter *p = find(name);
        // An unbound or null parameter reads as an empty string.
        return p && !p->value.isNull() ? p->value.toString() : QString();
    }

    bool RoutineCall::flag(const char *name) const
    {
        const RoutineParameter *p = find(name);
        // An unbound or null parameter counts as false.
        return p && !p->value.isNull() && p->value.toBool();
    }

    void RoutineCall::set(const char *name, const QVariant &value)
    {
        // An out value the caller did not bind is simply not delivered.
        if (RoutineParameter *p = find(name))
            p->value = value;
    }

} // namespace detail

bool hasRoutine(const QString &name)
{
    return detail::registry().contains(detail::canonicalName(name));
}

void callRoutine(QSqlDatabase &db, const QString &name, RoutineParameters &params)
{
    callRoutine(db, name, params, SystemClock::instance());
}

void callRoutine(
    QSqlDatabase &db, const QString &name, RoutineParameters &params, const IClock &clock)
{
    // The name is made canonical before lookup, but the error quotes it as the caller gave it.
    const auto found = detail::registry().constFind(detail::canonicalName(name));
    if (found == detail::registry().constEnd())
        throw EDatabaseError(QStringLiteral("Could not find stored procedure '%1'").arg(name));
    // The check comes before the RoutineCall is built, so a bad call throws before the routine
    // runs.
    detail::checkParameters(*found, params);
    detail::RoutineCall call(db, clock, params);
    found->run(call);
}

} // namespace server
