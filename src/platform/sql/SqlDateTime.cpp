/*
 * Converts date-times to and from text. toText writes local time as "yyyy-MM-dd HH:mm:ss", adding
 * ".zzz" only when the milliseconds are not zero. fromText and wallClock read one fixed layout by
 * character position through the shared parser. fromText returns local time. wallClock keeps the
 * date and time digits as they were read and labels them UTC without shifting them.
 */
#include "platform/sql/SqlDateTime.h"

#include <optional>
#include <utility>

namespace SqlDateTime {

QString toText(const QDateTime &value)
{
    // An invalid value gives an empty string.
    if (!value.isValid())
        return {};
    const QDateTime local = value.toLocalTime();
    return local.toString(local.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                              : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

    // The date and time the text names, or nothing. Read by position: the
    // format parser of QDateTime costs more than the rest of a row, and
    // grids read millions of these.
    std::optional<std::pair<QDate, QTime>> partsOf(const QString &text)
    {
        // The accepted forms are "yyyy-MM-dd" alone, or followed by a space or "T" and "HH:mm", an
        // optional ":ss" and then an optional "." with 1 to 3 digits. Blanks around the text are
        // ignored.
        const QString t = text.trimmed();
        // Fails when the field runs past the end or holds a non-digit, and leaves `out` untouched
        // in that case.
        const auto number = [&t](qsizetype pos, qsizetype length, int &out) {
            if (pos + length > t.size())
                return false;
            int value = 0;
            for (qsizetype i = pos; i < pos + length; ++i) {
                const char16_t c = t[i].unicode();
                if (c < u'0' || c > u'9')
                    return false;
                value = value * 10 + (c - u'0');
            }
            out = value;
            return true;
        };
        const auto is = [&t](qsizetype pos, char16_t c) { return pos < t.size() && t[pos] == c; };

        int year = 0, month = 0, day = 0;
        if (!number(0, 4, year) || !is(4, u'-') || !number(5, 2, month) || !is(7, u'-')
            || !number(8, 2, day))
            return std::nullopt;
        const QDate date(year, month, day);
        if (!date.isValid())
            return std::nullopt;
        // A date alone means midnight.
        if (t.size() == 10)
            return std::pair(date, QTime(0, 0));

        int hour = 0, minute = 0, second = 0, millisecond = 0;
        if (!(is(10, u' ') || is(10, u'T')) || !number(11, 2, hour) || !is(13, u':')
            || !number(14, 2, minute))
            return std::nullopt;
        qsizetype end = 16;
        if (is(16, u':')) {
            if (!number(17, 2, second))
                return std::nullopt;
            end = 19;
            if (is(19, u'.')) {
                // The fraction takes the rest of the text and is scaled to milliseconds: ".5"
                // gives 500, ".25" gives 250, and ".1234" is rejected.
                const qsizetype digits = t.size() - 20;
                if (digits < 1 || digits > 3 || !number(20, digits, millisecond))
                    return std::nullopt;
                for (qsizetype i = digits; i < 3; ++i)
                    millisecond *= 10;
                end = t.size();
            }
        }
        // Any text left after the minutes or seconds, such as a zone suffix, rejects the whole
        // value.
        if (end != t.size())
            return std::nullopt;
        // Two digits allow values up to 99, so the QTime check is what rejects an hour of 24 or a
        // minute of 60.
        const QTime time(hour, minute, second, millisecond);
        if (!time.isValid())
            return std::nullopt;
        return std::pair(date, time);
    }

} // namespace

QDateTime fromText(const QString &text)
{
    const std::optional<std::pair<QDate, QTime>> parts = partsOf(text);
    return parts ? QDateTime(parts->first, parts->second) : QDateTime();
}

QDateTime wallClock(const QVariant &value)
{
    // A value already typed as a date-time keeps its date and time digits and is relabelled UTC,
    // not converted.
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime read = value.toDateTime();
        return read.isValid() ? QDateTime(read.date(), read.time(), Qt::UTC) : QDateTime();
    }
    if (value.isNull())
        return {};
    const std::optional<std::pair<QDate, QTime>> parts = partsOf(value.toString());
    return parts ? QDateTime(parts->first, parts->second, Qt::UTC) : QDateTime();
}

} // namespace SqlDateTime
