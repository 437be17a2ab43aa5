#pragma once

#include "audit/AuditTrail.h"

#include <QStringList>

namespace audit {

// Recomputes the chain of one database's AuditLog and replays it against
// the database's audited tables. Each finding names the audit row or the
// record (its key and what a reader knows it by) and the time; none means
// the trail and the tables agree.
QStringList verify(const Session &session, const QString &database);

// The change history of one booking's location records, oldest first, in
// lines a supervisor reads.
QStringList bookingHistory(const Session &session, const QString &bookNo);

// The changed columns of one audit row, one line each
// ("Location: "Booking" -> "Court""), or the finding of a break.
QStringList changeLines(const Entry &entry);

// One audit row as lines: time, action, who, where, then one line per
// changed column ("Location: "Booking" -> "Court"").
QStringList describe(const Entry &entry);

} // namespace audit
