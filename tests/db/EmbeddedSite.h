#pragma once

#include "platform/sql/SqlConnection.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A throw-away embedded database for dataset tests: one SQLite file in a
// temporary folder, with whatever tables the test creates.
class EmbeddedSite
{
public:
    explicit EmbeddedSite(const QString &database = QStringLiteral("JAIL"))
        : m_database(database)
    {
    }

    bool isValid() const { return m_dir.isValid(); }
    QString dataFolder() const { return m_dir.path(); }
    QString connectString() const
    {
        return QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=%2")
            .arg(m_dir.path(), m_database);
    }

    // A connection that creates the database file on first open.
    std::unique_ptr<SqlConnection> connect() const
    {
        auto connection = std::make_unique<SqlConnection>();
        connection->SetConnectString(connectString());
        connection->SetCreateMissingDatabase(true);
        connection->Open();
        return connection;
    }

    void exec(const QStringList &statements) const
    {
        const auto connection = connect();
        for (const QString &sql : statements)
            connection->ExecSQL(sql);
    }

private:
    QTemporaryDir m_dir;
    QString m_database;
};
