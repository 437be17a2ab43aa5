#pragma once

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqliteLogBound.h"
#include "server/EmbeddedSite.h"

#include <QFileInfo>
#include <QString>

// The shared write-ahead log of an embedded database after a run: its size
// against what SQLite's automatic checkpoint keeps it to, and whether a
// passive checkpoint can write every frame back into the database file. A
// read left open anywhere on the site (a statement stepped but not
// finished) stops both: the log grows with every write and the database
// file keeps what it held when that read began.
struct SharedLogCheck {
    qint64 bytes = 0; // of the -wal file
    qint64 limitBytes = 0;
    int frames = -1; // in the log, as the passive checkpoint found it
    int writtenBack = -1; // frames the checkpoint wrote back

    bool withinCheckpoint() const { return bytes <= limitBytes; }
    bool allWrittenBack() const { return frames >= 0 && writtenBack == frames; }
    bool passed() const { return withinCheckpoint() && allWrittenBack(); }

    QString describe() const
    {
        return QStringLiteral("%1 KB of log (automatic checkpoint at %2 KB), a passive checkpoint "
                              "wrote back %3 of %4 frames")
            .arg(bytes / 1024)
            .arg(limitBytes / 1024)
            .arg(writtenBack)
            .arg(frames);
    }

    static SharedLogCheck of(const QString &dataFolder, const QString &database)
    {
        SharedLogCheck check;
        SqlConnection db;
        db.SetConnectString(server::embeddedConnectionString(dataFolder, database));
        const auto number = [&db](const QString &sql) {
            SqlRows rows = db.runStatement(sql, {});
            return rows.next() ? rows.value(0).toLongLong() : -1;
        };
        // The log restarts from its start once a checkpoint has written it
        // all back; the transactions that cross the mark before the
        // checkpoint runs are allowed on top (a tenth of it).
        const qint64 pageSize = number(QStringLiteral("PRAGMA page_size"));
        const qint64 autoFrames = SqliteLogBound::AutoCheckpointFrames;
        const qint64 walHeader = 32;
        const qint64 frameHeader = 24;
        check.limitBytes = walHeader + (autoFrames + autoFrames / 10) * (pageSize + frameHeader);
        check.bytes
            = QFileInfo(server::databaseFilePath(dataFolder, database) + QStringLiteral("-wal"))
                  .size();
        SqlRows result = db.runStatement(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), {});
        if (result.next()) {
            check.frames = result.value(1).toInt();
            check.writtenBack = result.value(2).toInt();
        }
        return check;
    }
};
