#pragma once

#include <QDateTime>
#include <QString>

// Date and time values on the embedded backend are ISO texts
// "YYYY-MM-DD HH:MM:SS[.zzz]" (milliseconds only when not zero), local time.
// The SQL layer and the embedded server both read and write them here.
namespace SqlDateTime {
QString toText(const QDateTime &value);
// Accepts the stored form, a 'T' between date and time, and a date alone.
// Returns an invalid QDateTime for anything else.
QDateTime fromText(const QString &text);
} // namespace SqlDateTime
