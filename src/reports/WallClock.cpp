#include "reports/WallClock.h"

namespace reports {

namespace {

    constexpr qint64 Day = 24 * 3600;
    // Room around the stretch, so that a reading just outside it converts
    // without a look at the zone.
    constexpr qint64 Margin = 2 * Day;

} // namespace

WallTime wallTime(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

WallTime wallTime(const QDateTime &value)
{
    return wallTime(value.date(), value.time());
}

QDateTime wallDateTime(WallTime time)
{
    return QDateTime::fromSecsSinceEpoch(time, Qt::UTC);
}

QDate wallDate(WallTime time)
{
    return QDate(1970, 1, 1).addDays(time >= 0 ? time / Day : (time - Day + 1) / Day);
}

int wallHour(WallTime time)
{
    const qint64 ofDay = ((time % Day) + Day) % Day;
    return int(ofDay / 3600);
}

WallClockZone::WallClockZone(const QTimeZone &zone, WallTime from, WallTime to)
    : m_zone(zone)
    , m_from(from - Margin)
    , m_to(to + Margin)
{
    // Wall readings and UTC differ by less than a day, so a day more on each
    // side holds every change that can touch the stretch.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(m_from - Day, Qt::UTC);
    const QDateTime end = QDateTime::fromSecsSinceEpoch(m_to + Day, Qt::UTC);
    m_offsetBefore = m_zone.offsetFromUtc(start);
    int offset = m_offsetBefore;
    for (const QTimeZone::OffsetData &change : m_zone.transitions(start, end)) {
        const qint64 at = change.atUtc.toSecsSinceEpoch();
        m_changes << Change { at + offset, at + change.offsetFromUtc, at, change.offsetFromUtc };
        offset = change.offsetFromUtc;
    }
}

qint64 WallClockZone::elapsed(WallTime time) const
{
    if (time < m_from || time > m_to) {
        const QDateTime read = wallDateTime(time);
        return QDateTime(read.date(), read.time(), m_zone).toSecsSinceEpoch();
    }
    int offset = m_offsetBefore;
    for (const Change &change : m_changes) {
        if (time < change.lastBefore)
            break;
        if (time < change.firstAfter)
            return change.at; // skipped by the change
        offset = change.offsetAfter;
    }
    return time - offset;
}

} // namespace reports
