/*
 * Each probe opens its own connection from STRESS_CONNECT and writes its progress to standard
 * output one word per line. Qt::endl flushes each line, so a reader sees it while the process is
 * still running.
 */
#include "LinkProbes.h"

#include "db/RecordLockTables.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"

#include <QTextStream>

#include <unistd.h>

int awaitReply()
{
    SqlConnection jail;
    jail.SetConnectString(qEnvironmentVariable("STRESS_CONNECT"));
    QTextStream out(stdout);
    try {
        jail.runStatement(QStringLiteral("SELECT 1"), {});
        out << "open" << Qt::endl;
        // The five-second sleep keeps the statement waiting for its reply long enough for the link
        // to be cut in between.
        jail.runStatement(QStringLiteral("SELECT pg_sleep(5)"), {});
    } catch (const EDatabaseUnreachable &e) {
        out << "lost" << Qt::endl;
        QTextStream(stderr) << e.message() << '\n';
        return 0;
    }
    out << "returned" << Qt::endl;
    return 1;
}

int holdLock()
{
    SqlConnection jail;
    jail.SetConnectString(qEnvironmentVariable("STRESS_CONNECT"));
    try {
        RecordLockTables::of(jail).create(QStringLiteral("STRESS_HELD_LOCK"));
    } catch (const Exception &e) {
        QTextStream(stderr) << "station_stress: " << e.message() << '\n';
        return 1;
    }
    QTextStream(stdout) << "locked" << Qt::endl;
    // pause returns after each signal that is caught, so the loop keeps the session and its lock
    // open until a signal ends the process.
    for (;;)
        ::pause();
}
