#pragma once

#include "alerts/KeepSeparate.h"

#include "audit/AuditTrail.h"

#include <QDateTime>
#include <QList>
#include <QString>

class SqlConnection;

namespace alerts {

// The keep-separate pairs of a site, in the KeepSeparate table of JAIL:
// read for the move policy, added and removed by the site's administrator,
// each change checked inside its write transaction against the pairs as
// stored, and audited there. Owns no connection; never touches JailBook or
// Movelog beyond reading a booking's KIVID.
class SeparationStore {
public:
    explicit SeparationStore(SqlConnection &jail);

    // Every pair, in force or not, the oldest first.
    QList<SeparationPair> all();
    // The pairs that name the booking, or (a KIVID given) the person.
    QList<SeparationPair> naming(const QString &bookNo, const QString &kivid);

    // Keeps two bookings apart from `since` until `until` (invalid: for
    // good); each booking's KIVID is taken from JailBook. Throws Exception,
    // naming the value, for a booking with itself (one number, or two
    // bookings of one person), a booking JailBook does not have, an empty
    // or too long reason, an end not after the start, and a pair of the
    // same two people that is in force at `since` or begins later. Nothing
    // is stored then.
    SeparationPair add(const QString &bookNo1, const QString &bookNo2, const QString &reason,
        const QDateTime &since, const QDateTime &until, const audit::Actor &actor);

    // Removes the pairs that keep these two bookings (or their people)
    // apart; gives those removed.
    QList<SeparationPair> remove(
        const QString &bookNo1, const QString &bookNo2, const audit::Actor &actor);
    // Removes the pair whose key is `key`, or whose key alone begins with
    // it. Throws Exception naming the key when none or several match.
    SeparationPair removeKey(const QString &key, const audit::Actor &actor);

private:
    QList<SeparationPair> read(const QString &where, const QVariantList &values);
    void erase(const QList<SeparationPair> &pairs, const audit::Actor &actor);

    SqlConnection &m_jail;
};

} // namespace alerts
