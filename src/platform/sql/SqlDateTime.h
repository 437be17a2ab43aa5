#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Date and time values on the embedded backend are ISO texts
// "YYYY-MM-DD HH:MM:SS[.zzz]" (milliseconds only when not zero), local time.
// The SQL layer and the embedded server both read and write them here.
namespace SqlDateTime {
QString toText(const QDateTime &value);
// Accepts the stored form, a 'T' between date and time, and a date alone.
// Returns an invalid QDateTime for anything else.
QDateTime fromText(const QString &text);
// A date-time value as any backend reads it (this text, or a QDateTime),
// as the wall-clock date and time it holds, with no zone (Qt::UTC stands
// for none): nothing goes through the local zone. Invalid for no value.
QDateTime wallClock(const QVariant &value);
} // namespace SqlDateTime
