#pragma once

#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <algorithm>

// The movement log keeps local wall-clock readings without a zone. Reports
// count them as seconds of the wall clock (cheap to compare and subtract)
// and turn them into elapsed time only where a duration is asked for, across
// the zone's clock changes.
namespace reports {

// A reading of the wall clock: seconds since 1970-01-01 00:00 as the date
// and time read, in no zone.
using WallTime = qint64;

WallTime wallTime(const QDate &date, const QTime &time = QTime(0, 0));
// The date and time the value holds, whatever zone it carries.
WallTime wallTime(const QDateTime &value);
QDateTime wallDateTime(WallTime time); // Qt::UTC stands for no zone
QDate wallDate(WallTime time);
int wallHour(WallTime time);

// Elapsed time between the wall-clock readings of one zone. The zone's
// clock changes over a stretch of readings are looked up once, so a
// conversion is a walk over a list of a few entries; readings outside the
// stretch ask the zone itself.
class WallClockZone {
public:
    WallClockZone(const QTimeZone &zone, WallTime from, WallTime to);

    // Seconds since the epoch at which the clock read `time`. A reading the
    // clocks skipped counts as the moment of the change; one they showed
    // twice as its first showing.
    qint64 elapsed(WallTime time) const;
    // Seconds from one reading to a later one; never negative.
    qint64 seconds(WallTime from, WallTime to) const
    {
        return std::max<qint64>(0, elapsed(to) - elapsed(from));
    }

private:
    struct Change {
        WallTime lastBefore; // first reading no longer shown in the old offset
        WallTime firstAfter; // first reading shown in the new offset
        qint64 at; // the change, seconds since the epoch
        int offsetAfter;
    };

    QTimeZone m_zone;
    WallTime m_from;
    WallTime m_to;
    int m_offsetBefore = 0;
    QList<Change> m_changes;
};

} // namespace reports
