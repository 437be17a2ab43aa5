#pragma once

#include "platform/sql/ConnectionString.h"

#include <QString>
#include <QStringList>

// Where and as whom a site keeps its databases on a PostgreSQL server: one
// database per suite database, named in lower case. The owner role owns the
// tables and the audit trail's trigger function; the stations (and the site
// tool) log in as a role of their own, <owner>_station, which may change the
// suite's tables but neither write the audit trail nor disable its triggers.
struct PostgreSqlSite {
    // host[:port], or the server's socket folder[:port]; a primary and its
    // standbys separated by commas
    QString server;
    QString owner = QStringLiteral("movelog"); // owns the databases and the trail
    QString adminUser; // the login create-site uses; empty: libpq's default
    QString adminPassword; // empty: libpq's password file (PGPASSFILE, ~/.pgpass)
    QString login; // the role the site's strings name; empty: stationRole()
    QString password; // of that role, when the site's own string holds one

    // The role stations log in as.
    QString stationRole() const
    {
        return login.isEmpty() ? owner + QStringLiteral("_station") : login;
    }

    // The site a station's string names (Data Source, User ID, Password).
    static PostgreSqlSite fromConnectString(const ConnectionString &cs);

    // The string a station reaches a suite database with, as the station
    // role. It holds no password: each station's account keeps it in its
    // own password file, or the server knows the account (peer, GSSAPI).
    QString connectString(const QString &database) const;

    // The suite databases the server has already.
    QStringList existingDatabases() const;

    // Makes on the server what the site needs, keeping what is there: the
    // owner, the station role and the links' own login (<owner>_link, with
    // a new random password nobody sees), every suite database with its
    // tables, routines and audit triggers owned by the owner, the station
    // role's rights, the links' read rights, and the links between the
    // databases pointed at this server.
    void prepareServer() const;
};
