#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// The two SQL dialects a connection can speak. Units that send statements
// keep one text per dialect side by side and pick by the connection's.
enum class SqlDialect { SqlServer, Sqlite };

// A table or column name quoted for the dialect: [name] with "]" doubled on
// SQL Server, "name" with '"' doubled on SQLite. A dotted name
// (dbo.Movelog) is quoted part by part.
QString quoteSqlName(SqlDialect dialect, const QString &name);

// Date and time values on the embedded backend are ISO texts
// "YYYY-MM-DD HH:MM:SS[.zzz]" (milliseconds only when not zero).
namespace SqlDateTime {
QString toText(const QDateTime &value);
// Accepts the stored form, a 'T' between date and time, and a date alone.
// Returns an invalid QDateTime for anything else.
QDateTime fromText(const QString &text);
} // namespace SqlDateTime
