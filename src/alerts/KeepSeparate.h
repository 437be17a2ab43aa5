#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// Two inmates who must never be in one place: a pair of bookings, each named
// by its booking number and by the person's KIVID, so that a new booking of
// the same person keeps the rule. Pure values and the questions the move
// policy asks of them; storing them is SeparationStore's. QtCore only.
namespace alerts {

// One side of a pair.
struct SeparatedBooking {
    QString bookNo;
    QString kivid; // empty: known by the booking number alone

    // Whether this side is the booking `bookNo`, or another booking of the
    // same person. Booking numbers compare without trailing blanks.
    bool names(const QString &otherBookNo, const QString &otherKivid) const;

    friend bool operator==(const SeparatedBooking &, const SeparatedBooking &) = default;
};

struct SeparationPair {
    QString key; // KeepSeparate.UNIQUEKEY
    SeparatedBooking first;
    SeparatedBooking second;
    QString reason;
    QDateTime since; // local time
    QDateTime until; // local time; invalid: for good

    // From `since` until (not including) `until`.
    bool inForce(const QDateTime &now) const;
    // The side across from the booking or person named; null when the
    // pair names neither side.
    const SeparatedBooking *partnerOf(const QString &bookNo, const QString &kivid) const;
    // Whether the pair keeps apart the same two people as `other` does,
    // in either order.
    bool samePeopleAs(const SeparationPair &other) const;

    friend bool operator==(const SeparationPair &, const SeparationPair &) = default;
};

} // namespace alerts
