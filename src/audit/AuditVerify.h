#pragma once

#include "audit/AuditTrail.h"

#include <QStringList>

#include <functional>

namespace audit {

// Recomputes the chain of one database's AuditLog and replays it against
// the database's audited tables. Each finding names the audit row or the
// record (its key and what a reader knows it by) and the time; none means
// the trail and the tables agree.
QStringList verify(const Session &session, const QString &database);

// The change history of one booking's location records, oldest first, in
// lines a supervisor reads.
QStringList bookingHistory(const Session &session, const QString &bookNo);

// How a reader sees a stored value of a column: given the column's name and
// its audited text (never a null), the text to show. Without one, the
// audited text itself.
using ValueText = std::function<QString(const QString &column, const QString &stored)>;

// The changed columns of one audit row, one line each
// ("Location: "Booking" -> "Court""), or the finding of a break; each value
// as `valueText` shows it.
QStringList changeLines(const Entry &entry, const ValueText &valueText = {});

// One audit row as lines: time, action, who, where, then one line per
// changed column ("Location: "Booking" -> "Court"").
QStringList describe(const Entry &entry);

} // namespace audit
