// The controller's count of the lines the stations print for their scans
// (StressOfficer::outcome), and the first lines of the summary it makes.
#pragma once

#include <QList>
#include <QStringList>

class QTextStream;
struct RunPlan;

// A move a station saw saved: a record it inserted ("in"), or one it
// checked out ("out"), whose check-out columns are written only once.
struct SavedMove {
    QString key;
    bool checkedOut = false;
    qint64 at = 0; // milliseconds since the epoch
    QString server;
};

struct Tally {
    int attempts = 0;
    int commits = 0;
    QList<SavedMove> saved;
    // When each lost connection was reported, milliseconds since the epoch.
    QList<qint64> lostAt;
    int lockRefusals = 0;
    int changedRefusals = 0;
    int warnedNo = 0; // a keep-separate or capacity warning answered No
    int keptApart = 0; // refused inside the write: the partner came first
    int busyFailures = 0;
    int lostConnections = 0;
    int otherFailures = 0;
    int kills = 0;
    int cuts = 0;
    QStringList otherTexts;

    void count(const QString &line);
    // "stations ..." and "attempts ...", the run having taken `seconds`.
    void printCounts(QTextStream &out, const RunPlan &plan, double seconds) const;
    // The first texts of the failures no outcome names.
    void printOtherTexts(QTextStream &out) const;
};
