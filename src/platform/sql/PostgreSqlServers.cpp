/*
 * Turns a Data Source into a list of host and port pairs, then back into libpq's comma-separated
 * host and port lists. postgreSqlServers splits the text at commas and lets oneServer read each
 * item, except in the one SQL Server style case. The two list functions keep the order of the
 * servers, so the n-th port goes with the n-th host.
 */
#include "PostgreSqlServers.h"

#include "platform/sql/EDatabaseError.h"

#include <QStringList>

namespace {

bool isPortNumber(const QString &text, int &port)
{
    bool ok = false;
    port = text.toInt(&ok);
    return ok && port > 0 && port <= 65535;
}

PostgreSqlServer oneServer(const QString &item, const QString &dataSource)
{
    PostgreSqlServer server;
    server.host = item.trimmed();
    // Only the text after the last colon is read as the port: "db1:5432" gives host "db1" and port
    // 5432.
    const qsizetype colon = server.host.lastIndexOf(u':');
    if (colon >= 0) {
        if (!isPortNumber(server.host.mid(colon + 1).trimmed(), server.port)) {
            throw EDatabaseError(QStringLiteral("The port in Data Source \"%1\" is not a number "
                                                "from 1 to 65535")
                                     .arg(dataSource));
        }
        server.host = server.host.left(colon).trimmed();
    }
    if (server.host.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Data Source \"%1\" names a server without a host").arg(dataSource));
    return server;
}

} // namespace

QList<PostgreSqlServer> postgreSqlServers(const QString &dataSource)
{
    const QStringList items = dataSource.split(u',');
    int port = 0;
    // "db1,5433" has two items, no colon in the first and a valid port as the second, so it reads
    // as one server on port 5433. "db1,db2" fails the port test and gives two servers.
    if (items.size() == 2 && !items.first().contains(u':')
        && isPortNumber(items.last().trimmed(), port)) {
        PostgreSqlServer server = oneServer(items.first(), dataSource);
        server.port = port;
        return { server };
    }
    QList<PostgreSqlServer> servers;
    for (const QString &item : items)
        servers << oneServer(item, dataSource);
    return servers;
}

QString postgreSqlHostList(const QList<PostgreSqlServer> &servers)
{
    QStringList hosts;
    for (const PostgreSqlServer &server : servers)
        hosts << server.host;
    return hosts.join(u',');
}

QString postgreSqlPortList(const QList<PostgreSqlServer> &servers)
{
    QStringList ports;
    for (const PostgreSqlServer &server : servers)
        ports << (server.port > 0 ? QString::number(server.port) : QString());
    return ports.join(u',');
}
