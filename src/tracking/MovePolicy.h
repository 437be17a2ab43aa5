#pragma once

#include "platform/Exception.h"

#include <QList>
#include <QString>

// A move the engine has decided on and is about to write: the inmate, and
// the location the inmate is checked in at or checked out towards.
struct PlannedMove {
    QString bookNo; // as submitted
    QString kivid; // the booking's KIVID: the person, across bookings
    QString lastName;
    QString firstName;
    bool juvenile = false;
    QString location; // checked in at it, or (checkOut) on the way to it
    bool checkOut = false;
};

// Why a move needs the officer's Yes beyond the movement rules.
enum class MoveRule { KeepSeparate, Capacity };

// One warning about a planned move.
struct MoveWarning {
    MoveRule rule = MoveRule::KeepSeparate;
    // What the warning is about (a keep-separate pair's key, a location):
    // the same warning read again names the same subject.
    QString subject;
    // The warning as the officer reads it.
    QString text;
    // Why the move is refused when this warning appears only inside the
    // write transaction, after the officer has answered.
    QString refusal;

    friend bool operator==(const MoveWarning &, const MoveWarning &) = default;
};

// The move rules beyond the movement rules (keep-separate pairs, capacity):
// the engine asks for warnings once it has decided a move, before it writes
// anything, and asks again inside the write transaction after the re-read.
// A station without such rules has no policy, and the engine asks nothing.
class IMovePolicy {
public:
    virtual ~IMovePolicy() = default;

    // The warnings about the move, as the records read now give them.
    virtual QList<MoveWarning> warnings(const PlannedMove &move) = 0;

    // The same, read inside the move's write transaction; what they were
    // read from stays locked against the same check by another station
    // until the transaction ends, so two stations cannot both pass it.
    virtual QList<MoveWarning> recheck(const PlannedMove &move) = 0;
};

// A move refused inside its write transaction by a warning the officer was
// never asked about: another station changed what it is about meanwhile.
// Nothing was written.
class EMoveRefused : public Exception {
public:
    using Exception::Exception;
};
