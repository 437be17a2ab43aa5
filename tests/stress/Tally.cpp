/*
 * Turns each outcome line a station prints into counters, and keeps the saved moves, the times
 * connections were lost and the first few unnamed failure texts. It then writes the counts as the
 * summary's first lines. Every call to count raises attempts, so only outcome lines may be passed
 * to it.
 */
#include "Tally.h"

#include "StressMode.h"

#include <QDateTime>
#include <QTextStream>

void Tally::count(const QString &line)
{
    ++attempts;
    if (line.startsWith(QStringLiteral("commit "))) {
        ++commits;
        // Fields are split on blanks: key, in or out, milliseconds, server. For example "commit K7
        // out 1700 s1" gives key K7, checkedOut true and at 1700. A missing field comes out empty
        // or zero through value().
        const QStringList parts = line.split(u' ');
        saved << SavedMove { parts.value(1), parts.value(2) == QStringLiteral("out"),
            parts.value(3).toLongLong(), parts.value(4) };
    } else if (line == QStringLiteral("lock"))
        ++lockRefusals;
    else if (line == QStringLiteral("changed"))
        ++changedRefusals;
    else if (line == QStringLiteral("warned"))
        ++warnedNo;
    else if (line == QStringLiteral("kept apart"))
        ++keptApart;
    else if (line == QStringLiteral("busy"))
        ++busyFailures;
    else if (line == QStringLiteral("lost")) {
        ++lostConnections;
        // The controller's clock when the line is read, not the station's.
        lostAt << QDateTime::currentMSecsSinceEpoch();
    } else if (line.startsWith(QStringLiteral("other"))) {
        ++otherFailures;
        // Only the first five texts are kept; later failures are still counted.
        if (otherTexts.size() < 5)
            otherTexts << line;
    }
}

void Tally::printCounts(QTextStream &out, const RunPlan &plan, double seconds) const
{
    // Moves per second divide commits by the measured run time, not by plan.seconds. For example,
    // 300 commits over 15.0 s print 20.0.
    out << "stations " << plan.stations << ", " << plan.seconds << " s, " << plan.bookings
        << " bookings, " << kills << " kills, " << cuts << " connection cuts\n"
        << "attempts " << attempts << ", commits " << commits << " ("
        << QString::number(commits / seconds, 'f', 1) << " moves/s), lock refusals " << lockRefusals
        << ", changed by another station " << changedRefusals << ", warnings answered No "
        << warnedNo << ", kept apart inside the write " << keptApart << ", busy failures "
        << busyFailures << ", lost connections " << lostConnections << ", other failures "
        << otherFailures << '\n';
}

void Tally::printOtherTexts(QTextStream &out) const
{
    for (const QString &text : otherTexts)
        out << "  " << text << '\n';
}
