#pragma once

#include "audit/AuditTrail.h"
#include "roll/Count.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class SqlConnection;

namespace roll {

// A count as it is recorded.
struct RecordedCount {
    QString key; // Counts.UNIQUEKEY
    CountScope scope; // its locations are not stored
    QDateTime started;
    QDateTime closed;
    QString officerNo;
    QString officerName;
    QString computerName;
    int expected = 0;
    int counted = 0;
    std::optional<int> headcount;
    int discrepancies = 0;
    QString comments;
    QList<CountLine> lines; // only when read whole (show)
};

// Records closed counts in the Counts and CountLines tables of JAIL, one
// write transaction and one audit row per row written; reads them back.
// A count is written once, when it closes, and never changed: a recount
// is a count of its own. Owns no connection.
class CountStore {
public:
    explicit CountStore(SqlConnection &jail);

    // Records `result` with who counted and when; gives its key.
    QString record(const CountScope &scope, const CountResult &result, const QDateTime &started,
        const QDateTime &closed, const audit::Actor &actor, const QString &comments = {});

    // The counts recorded, the latest first, without their lines; of one
    // facility and location when given (an empty location: whole-facility
    // counts).
    QList<RecordedCount> list(const std::optional<QString> &facility = std::nullopt,
        const std::optional<QString> &location = std::nullopt, int limit = 100);

    // The count whose key is `key`, or whose key alone begins with it,
    // with its lines. Throws Exception naming the key when none or several
    // match.
    RecordedCount show(const QString &key);

private:
    SqlConnection &m_jail;
};

} // namespace roll
