#include "DateTimeText.h"

#include <QLocale>

namespace DateTimeText {

namespace {

    // Qt's long time format may end in a time-zone name; drop it, the date and
    // time written beside a lock or a record are always local.
    QString longTimeFormatWithoutZone(const QLocale &locale)
    {
        QString format = locale.timeFormat(QLocale::LongFormat);
        format.remove(QLatin1Char('t'));
        return format.trimmed();
    }

} // namespace

QString shortDate(const QDate &date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString shortTime(const QTime &time)
{
    return QLocale::system().toString(time, QLocale::ShortFormat);
}

QString dateTime(const QDateTime &value)
{
    const QLocale locale = QLocale::system();
    return locale.toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(value.time(), longTimeFormatWithoutZone(locale));
}

} // namespace DateTimeText
