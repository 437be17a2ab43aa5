#pragma once

#include <QList>
#include <QString>

// The servers a PostgreSQL "Data Source" names: one "host[:port]", or a
// primary and its standbys as "host1:5432,host2:5432". A host starting with
// "/" is the folder of a server's Unix socket. SQL Server's "host,port" (a
// lone number after the only comma) still reads as one server and its port.
struct PostgreSqlServer {
    QString host;
    int port = 0; // 0: PostgreSQL's own default
};

// Throws EDatabaseError naming the Data Source for an empty host or a port
// that is not a number from 1 to 65535.
QList<PostgreSqlServer> postgreSqlServers(const QString &dataSource);

// libpq's comma-separated host and port lists for `servers` (an empty port
// item is libpq's default).
QString postgreSqlHostList(const QList<PostgreSqlServer> &servers);
QString postgreSqlPortList(const QList<PostgreSqlServer> &servers);
