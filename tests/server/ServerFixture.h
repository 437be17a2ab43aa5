/*
 * Helpers for the server tests. TemporarySite installs the schema into a temporary folder that
 * QTemporaryDir removes with it, and opens connections to its database files. addUser and
 * setSharedSetting seed Users and SHAREDINI rows, while parameters and valueOf build and read
 * routine parameter lists by name.
 */
#pragma once

#include "server/EmbeddedServer.h"
#include "server/EmbeddedSite.h"
#include "server/Passwords.h"
#include "server/Schema.h"
#include "server/ServerSql.h"

#include "db/QxUniqueID.h"
#include "platform/sql/SqlDateTime.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A freshly made embedded site in a temporary folder.
class TemporarySite {
public:
    TemporarySite() { server::installSchema(folder()); }

    QString folder() const { return m_dir.path(); }
    // Maps a database name to its file inside the site's folder.
    QString file(const QString &database) const
    {
        return server::databaseFilePath(folder(), database);
    }

    // A connection of its own to one of the site's databases.
    std::unique_ptr<server::EmbeddedConnection> open(const QString &database) const
    {
        return std::make_unique<server::EmbeddedConnection>(file(database));
    }

private:
    QTemporaryDir m_dir;
};

inline void addUser(QSqlDatabase &empMast, const QString &name, const QString &password,
    const QDateTime &lastChanged, bool changeNow = false)
{
    // PerNo is the name plus "-NO". An empty password is stored as NULL and any other is hashed at
    // minimal cost; an invalid lastChanged is stored as NULL.
    server::sql::run(empMast,
        QStringLiteral("INSERT INTO Users (UserName, PerNo, EncryptedPassword, "
                       "PwdLastChanged, PwdChangeNow, UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?)"),
        { name, name + QStringLiteral("-NO"),
            password.isEmpty()
                ? QVariant()
                : QVariant(server::passwords::hash(password, server::passwords::HashCost::Minimal)),
            lastChanged.isValid() ? QVariant(SqlDateTime::toText(lastChanged)) : QVariant(),
            int(changeNow), NewUniqueKey() });
}

inline void setSharedSetting(
    const TemporarySite &site, const QString &group, const QString &id, const QString &value)
{
    // Uses a connection of its own to CFG, released when cfg goes out of scope at the end of the
    // call.
    auto cfg = site.open(server::Db::Cfg);
    server::sql::run(cfg->db(),
        QStringLiteral("INSERT INTO SHAREDINI (VariableGroup, VariableId, VariableValue, "
                       "UniqueKey) VALUES (?, ?, ?, ?)"),
        { group, id, value, NewUniqueKey() });
}

// Parameters as a caller binds them: every declared one, in and out.
inline server::RoutineParameters parameters(
    std::initializer_list<std::pair<const char *, QVariant>> values)
{
    server::RoutineParameters list;
    for (const auto &[name, value] : values) {
        // Fields other than name and value keep their defaults.
        server::RoutineParameter p;
        p.name = QString::fromLatin1(name);
        p.value = value;
        list << p;
    }
    return list;
}

inline QVariant valueOf(const server::RoutineParameters &params, const char *name)
{
    // Returns the value of the first parameter with that name, or a null QVariant when none
    // matches.
    for (const server::RoutineParameter &p : params) {
        if (p.name == QLatin1String(name))
            return p.value;
    }
    return {};
}
