#pragma once

#include "platform/sql/SqlConnection.h"
#include "server/EmbeddedSite.h"
#include "server/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <optional>

// The databases a suite runs on. By default embedded files in a temporary
// folder; when MOVELOG_TEST_POSTGRESQL names a cluster folder made by
// tools/pg-cluster (the CTest fixture "postgresql" starts one), databases
// of their own on that cluster, dropped again at the end. Suites that run
// on both ask `skipReason()` first.
class TestDatabases {
public:
    TestDatabases()
        : m_cluster(qEnvironmentVariable("MOVELOG_TEST_POSTGRESQL"))
    {
        if (!postgreSql())
            return;
        if (!QFile::exists(socketFolder() + QStringLiteral("/.s.PGSQL.5432"))) {
            m_skipReason = QStringLiteral("no PostgreSQL cluster running in %1 (the server "
                                          "programs are absent)")
                               .arg(m_cluster);
            return;
        }
        // Parallel suites share the cluster; a prefix keeps their databases apart.
        m_prefix = QStringLiteral("t%1_").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    }

    ~TestDatabases()
    {
        for (const QString &name : std::as_const(m_created))
            admin(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
        if (m_stationRole)
            admin(QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(*m_stationRole));
        if (!m_adminName.isEmpty()) {
            QSqlDatabase::database(m_adminName, false).close();
            QSqlDatabase::removeDatabase(m_adminName);
        }
    }

    TestDatabases(const TestDatabases &) = delete;
    TestDatabases &operator=(const TestDatabases &) = delete;

    bool postgreSql() const { return !m_cluster.isEmpty(); }
    SqlDialect dialect() const
    {
        return postgreSql() ? SqlDialect::PostgreSql : SqlDialect::Sqlite;
    }
    QString skipReason() const { return m_skipReason; }

    // The connection string of an empty database, made on first use.
    QString connectString(const QString &catalog)
    {
        if (!postgreSql()) {
            return QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=%2")
                .arg(m_dir.path(), catalog);
        }
        const QString name = (m_prefix + catalog).toLower();
        if (!m_created.contains(name)) {
            admin(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
            m_created << name;
        }
        return serverString(name);
    }

    // A suite database with its tables, and on PostgreSQL its routines from
    // sql/postgresql/routines (qxadmin.sql, then the database's own).
    QString suiteDatabase(const QString &catalog)
    {
        if (!postgreSql()) {
            server::installSchema(m_dir.path());
            return connectString(catalog);
        }
        const QString cs = connectString(catalog);
        SqlConnection connection;
        connection.SetConnectString(cs);
        connection.ExecSQL(server::postgreSqlTableScript(*server::findDatabase(catalog)));
        // The shared functions and the audit trail's go into every database, as on a site.
        for (const QString &script :
            { QStringLiteral("qxadmin"), QStringLiteral("AuditLog"), catalog }) {
            QFile routines(
                QStringLiteral(MOVELOG_SOURCE_DIR "/sql/postgresql/routines/%1.sql").arg(script));
            if (routines.open(QIODevice::ReadOnly))
                connection.ExecSQL(QString::fromUtf8(routines.readAll()));
        }
        pointLinks(connection);
        return cs;
    }

    // A string for a database of the cluster with the name as given.
    QString serverString(const QString &database) const
    {
        return QStringLiteral("Provider=PostgreSQL;Data Source=%1:5432;User ID=movelog;"
                              "Initial Catalog=%2")
            .arg(socketFolder(), database);
    }

    // PostgreSQL only: a string for the suite database `catalog` (made by
    // suiteDatabase) that logs in as a role of its own with a station's
    // rights (qxadmin_grantstation), not as the tables' owner.
    QString stationString(const QString &catalog)
    {
        if (!m_stationRole) {
            m_stationRole = m_prefix + QStringLiteral("station");
            admin(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(*m_stationRole));
        }
        const QString name = (m_prefix + catalog).toLower();
        SqlConnection owner;
        owner.SetConnectString(serverString(name));
        owner.runStatement(QStringLiteral("SELECT qxadmin_grantstation(?)"), { *m_stationRole });
        return QStringLiteral("Provider=PostgreSQL;Data Source=%1:5432;User ID=%2;"
                              "Initial Catalog=%3")
            .arg(socketFolder(), *m_stationRole, name);
    }

private:
    // The database's links to other suite databases (postgres_fdw servers
    // named <database>_link) reach this suite's own databases.
    void pointLinks(SqlConnection &connection)
    {
        const QString suffix = QStringLiteral("_link");
        QStringList links;
        SqlRows found = connection.runStatement(
            QStringLiteral("SELECT srvname FROM pg_foreign_server ORDER BY srvname"), {});
        while (found.next()) {
            if (found.value(0).toString().endsWith(suffix))
                links << found.value(0).toString();
        }
        for (const QString &link : std::as_const(links)) {
            const QString target = link.chopped(suffix.size());
            connectString(target); // made when the suite has not made it yet
            connection.runStatement(
                QStringLiteral("SELECT qxadmin_setdatabaselink(?, ?, ?, ?, ?, ?)"),
                { link, socketFolder(), QStringLiteral("5432"), (m_prefix + target).toLower(),
                    QStringLiteral("movelog"), QString() });
        }
    }

    QString socketFolder() const { return m_cluster + QStringLiteral("/socket"); }

    void admin(const QString &statement)
    {
        if (m_adminName.isEmpty()) {
            m_adminName = QStringLiteral("test-admin-") + m_prefix;
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_adminName);
            db.setHostName(socketFolder());
            db.setPort(5432);
            db.setUserName(QStringLiteral("movelog"));
            db.setDatabaseName(QStringLiteral("postgres"));
            if (!db.open())
                qFatal("cannot reach the test cluster: %s", qPrintable(db.lastError().text()));
        }
        QSqlQuery query(QSqlDatabase::database(m_adminName));
        if (!query.exec(statement))
            qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    }

    QString m_cluster;
    QString m_skipReason;
    QString m_prefix;
    QString m_adminName;
    QStringList m_created;
    std::optional<QString> m_stationRole;
    QTemporaryDir m_dir;
};
