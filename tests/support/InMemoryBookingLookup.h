#pragma once

#include "tracking/IMovelogStore.h"

#include <QList>

// Bookings held in a list; the first match is found, trailing blanks not
// counting (as on SQL Server).
class InMemoryBookingLookup final : public IBookingLookup {
public:
    explicit InMemoryBookingLookup(QList<JailBooking> bookings = {})
        : m_bookings(std::move(bookings))
    {
    }

    std::optional<JailBooking> FindBooking(const QString &bookNo) override
    {
        for (const JailBooking &booking : std::as_const(m_bookings)) {
            if (ComparableBookNo(booking.BookNo) == ComparableBookNo(bookNo))
                return booking;
        }
        return std::nullopt;
    }

private:
    QList<JailBooking> m_bookings;
};
