#pragma once

#include "audit/AuditTrail.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace audit {

// A chain head signed outside the database: when anchor `anchor` was
// taken, audit row `seqNo` was the last of the database's trail and had
// hash `rowHash` (seqNo 0: the trail was empty).
struct AnchoredHead {
    int anchor = 0; // the anchor's number: its line in the anchor log
    QString takenAt; // the database server's time when the head was read
    qint64 seqNo = 0;
    QString rowHash;
};

struct VerifyOptions {
    // This database's heads from anchors whose signatures hold, oldest first.
    QList<AnchoredHead> anchors;
    // Check the chain only from the newest anchor that still holds on, and
    // only the records its later rows changed.
    bool sinceAnchor = false;
    // Told now and then how far a step has come: audit rows done of about
    // `total`.
    std::function<void(const QString &step, qint64 done, qint64 total)> progress;
};

struct Verification {
    // Each names the audit row or record (its key and what a reader knows it
    // by), the time and the cause; none means the trail and tables agree.
    QStringList findings;
    // With sinceAnchor: the anchor the check started from; none when no
    // anchor held and the whole trail was checked.
    std::optional<AnchoredHead> startedFrom;
    qint64 rowsChecked = 0;
};

// Recomputes the chain of one database's AuditLog, checks it against the
// anchored heads, and replays it against the database's audited tables.
// Reads the trail a bounded number of rows at a time, one statement after
// another, so a trail of any length fits in memory.
Verification verifyTrail(
    const Session &session, const QString &database, const VerifyOptions &options);

// The trail checked against itself only: the findings of verifyTrail without
// anchors.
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
