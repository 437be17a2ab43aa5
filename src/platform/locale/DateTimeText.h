#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The workstation's regional forms of dates and times, in one place so that
// every window and message writes them alike.
namespace DateTimeText {

// The user's short date format, e.g. "12/13/2026".
QString shortDate(const QDate &date);

// The user's short time format, e.g. "9:05 AM".
QString shortTime(const QTime &time);

// Short date and long time (with seconds, without a time zone).
QString dateTime(const QDateTime &dateTime);

} // namespace DateTimeText
