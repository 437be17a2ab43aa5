#pragma once

#include "FakeCurrentUser.h"
#include "TemporaryEmbeddedSite.h"

#include "config/dmMastCfg.h"
#include "db/QxUniqueID.h"

#include <QDir>
#include <QHash>

// A connection that records its statements and can be told to fail.
class RecordingDatabase final : public TQxSQLDatabase {
public:
    using TQxSQLDatabase::TQxSQLDatabase;

    QStringList statements;
    bool failing = false;

protected:
    void BeforeStatement(const QString &sql) override
    {
        statements << sql;
        if (failing)
            throw EDatabaseError(QStringLiteral("Injected failure of: ") + sql);
    }
};

// A temporary embedded site laid out like an installed one, with the
// connection library rows of the module's five databases, and the program
// folder the site INI search starts from.
class MastCfgSite : public TemporaryEmbeddedSite {
public:
    static inline const QString ServerKey = QStringLiteral("SITESERVERKEY000000001");

    MastCfgSite()
    {
        QDir(root()).mkpath(QStringLiteral("Orvik.App/Movelog"));
        writeIni({ QStringLiteral("[Server]"), QStringLiteral("ServerKey=") + ServerKey });
        // One statement: each commit on the embedded site waits for the disk.
        QVariantList rows;
        for (const char *database : { "CFG", "CAD", "EMPMAST", "MCT_WEB", "OFFENSE" })
            rows << QString::fromLatin1(database) << connectString(QString::fromLatin1(database));
        exec(QStringLiteral("CFG"),
            QStringLiteral("INSERT INTO ConnectLib (ProgramID, ConnString, UseInitial) VALUES "
                           "(?, ?, 0), (?, ?, 0), (?, ?, 0), (?, ?, 0), (?, ?, 0)"),
            rows);
    }

    QString programPath() const { return root() + QStringLiteral("/Orvik.App/Movelog/movelog"); }

    void setConnectLib(const QString &programId, const QString &connString) const
    {
        exec(QStringLiteral("CFG"),
            QStringLiteral("INSERT INTO ConnectLib (ProgramID, ConnString, UseInitial) "
                           "VALUES (?, ?, 0) ON CONFLICT (ProgramID) DO UPDATE SET "
                           "ConnString = excluded.ConnString"),
            { programId, connString });
    }

    // Services for a module on this site; connections are recorded in
    // `connections` when given.
    TdtmMastCfg::Services services(ICurrentUser &user, IUserPrompts &prompts,
        QHash<QString, RecordingDatabase *> *connections = nullptr) const
    {
        TdtmMastCfg::Services services;
        services.user = &user;
        services.prompts = &prompts;
        services.probe = std::make_shared<LocalFileSystemProbe>(programPath());
        if (connections) {
            services.makeConnection = [connections](QObject *owner) {
                auto *db = new RecordingDatabase(owner);
                // Named by the module after it is made.
                QObject::connect(db, &QObject::objectNameChanged, db,
                    [connections, db](const QString &name) { connections->insert(name, db); });
                return db;
            };
        }
        return services;
    }
};
