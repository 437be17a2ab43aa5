#pragma once

#include "roll/Roll.h"

#include <optional>

class SqlConnection;

namespace roll {

// Reads what the roll and the count work on over a JAIL connection: the
// inmates in custody with their active location records, the inmates the
// log places at a location, and one booking by number. Reads only; every
// statement's rows are read whole and handed back before it returns, so
// nothing stays open across turns of the event loop.
class RollReader {
public:
    explicit RollReader(SqlConnection &jail);

    // The bookings in custody (ReleaseDate empty) of `facility`, or of every
    // facility, each with its active records (CustodyRow), read from two
    // indexes alone: the records come without their keys.
    QList<CustodyRow> custody(const std::optional<QString> &facility = std::nullopt);

    // The inmates whose active record checks them in at `location`,
    // released ones too (Inmate::released says so).
    QList<CustodyRow> checkedInAt(const QString &location);

    // The inmates on the way from or to `location` (active checked-out
    // records, with their keys), released ones too.
    QList<CustodyRow> enRouteAt(const QString &location);

    // The bookings in custody with the number `bookNo` or, when `kivid` is
    // not empty, of that person, each with its active records.
    QList<CustodyRow> bookingsOf(const QString &bookNo, const QString &kivid);

    // The booking `bookNo` names (compared as the station compares them),
    // with its active record; nothing when there is no such booking.
    std::optional<CustodyRow> booking(const QString &bookNo);

private:
    // Whether the records' UNIQUEKEY is read (Whereabouts::recordKey).
    enum class Keys { Read, Skip };
    template <typename Take>
    void read(const QString &where, const QVariantList &values, Keys keys, Take take);

    SqlConnection &m_jail;
};

} // namespace roll
