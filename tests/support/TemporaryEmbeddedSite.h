#pragma once

#include "platform/sql/SqlConnection.h"
#include "server/EmbeddedSite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>

// A whole embedded site in a temporary folder: every suite database with
// the server's schema under Data/, and Orvik.Cfg/Orvik.ini whose
// connection string reaches the CFG database (where ConnectLib lives).
// Link movelog_server and movelog_sql to use it.
class TemporaryEmbeddedSite {
public:
    TemporaryEmbeddedSite()
    {
        server::installSchema(dataFolder());
        QDir(m_dir.path()).mkpath(QStringLiteral("Orvik.Cfg"));
        writeIni({});
    }

    QString root() const { return m_dir.path(); }
    QString dataFolder() const { return m_dir.filePath(QStringLiteral("Data")); }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Orvik.Cfg/Orvik.ini")); }

    // The connection string of one suite database (JAIL, CFG, EMPMAST, ...).
    QString connectString(const QString &database) const
    {
        return server::embeddedConnectionString(dataFolder(), database);
    }

    // Rewrites Orvik.ini: the site string to CFG, the help and log folders,
    // and any further lines (sections included) the test adds.
    void writeIni(const QStringList &extraLines) const
    {
        QFile file(iniPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            qFatal("cannot write %s", qPrintable(iniPath()));
        QStringList lines { QStringLiteral("[DataProvider]"),
            QStringLiteral("ConnStr=") + connectString(QStringLiteral("CFG")),
            QStringLiteral("[Paths]"),
            QStringLiteral("HelpPath=") + m_dir.filePath(QStringLiteral("Help")),
            QStringLiteral("LogPath=") + m_dir.filePath(QStringLiteral("Log")) };
        lines << extraLines;
        file.write(lines.join(u'\n').toUtf8() + '\n');
    }

    // Runs one statement on a suite database.
    void exec(const QString &database, const QString &sql, const QVariantList &values = {}) const
    {
        SqlConnection connection;
        connection.SetConnectString(connectString(database));
        connection.ExecSQL(sql, values);
    }

private:
    QTemporaryDir m_dir;
};
