#pragma once

#include "roll/Roll.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A count of one location (with the locations under it) or of a whole
// facility, as it runs: who the log expects there, who was counted, and
// every difference between the two, each with where the log places the
// inmate. The expected list follows the log while the count runs: an
// inmate placed there at any moment of the count stays expected, and one
// who left before being counted is missing with the log's reason. Pure
// arithmetic; reading the log and storing the count are CountStore's and
// RollReader's. QtCore only.
namespace roll {

enum class CountOutcome {
    Present, // expected and counted
    Missing, // expected, not counted
    Elsewhere, // counted here, the log places them elsewhere
    Unknown, // no such booking; never counted
    Released, // a released booking; never counted
    Headcount, // expected, covered by a headcount number instead of scans
};

// The stored word ("present", ...).
QString outcomeName(CountOutcome outcome);
// The outcome stored as `name`; Missing for a word this release does not know.
CountOutcome outcomeNamed(const QString &name);

// What a count covers: a facility, and one location with those under it
// or (location empty) the whole facility.
struct CountScope {
    QString facility;
    QString location;
    // The location and every location under it by the rules, parents
    // before children; empty for a whole facility.
    QStringList locations;

    bool wholeFacility() const { return location.isEmpty(); }
    // "CELL BLOCK B (MAIN)", "all of MAIN"
    QString text() const;
};

// The scope of a count of `location` in `facility` (empty: the whole
// facility) under the site's rules.
CountScope countScope(const SiteLocations &site, const QString &facility, const QString &location);

struct CountLine {
    QString bookNo;
    Inmate inmate; // names empty for an unknown number
    CountOutcome outcome = CountOutcome::Missing;
    bool expected = false;
    int scans = 0;
    QDateTime scannedAt; // the first scan
    QString source; // how: "scanned", "typed", "pasted", "marked"
    std::optional<Whereabouts> logged; // where the log places the inmate
    QString explanation; // the officer's

    bool discrepancy() const
    {
        return outcome != CountOutcome::Present && outcome != CountOutcome::Headcount;
    }
    // Where the log places the inmate, for the discrepancy list.
    QString loggedText() const;
};

struct CountResult {
    int expected = 0;
    int counted = 0; // present and elsewhere, or the headcount
    std::optional<int> headcount;
    int discrepancies = 0;
    QList<CountLine> lines; // expected ones by name, then the others in scan order
    QStringList notes; // bookings scanned more than once; a headcount that differs
};

// One scan as the count took it.
enum class ScanTaken {
    Counted, // an expected inmate, first scan
    CountedElsewhere, // counted, but the log places them elsewhere
    Again, // scanned before: counted once
    Unknown, // no such booking: listed, not counted
    Released, // released booking: listed, not counted
};

class Count {
public:
    Count(CountScope scope, QDateTime started);

    const CountScope &scope() const { return m_scope; }
    const QDateTime &started() const { return m_started; }

    // What the log says now: the inmates it places in the scope (those of
    // the count's facility in custody, for a whole facility). Adds those not
    // expected yet; updates where the log places every booking it names.
    // Gives the bookings still expected that it no longer places there,
    // for the caller to look up (lookedUp) where they went.
    QStringList expect(const QList<CustodyRow> &placed);
    // What the log says of a booking named by a scan (nothing: no such
    // booking); kept for the discrepancy list.
    void lookedUp(const QString &bookNo, const std::optional<CustodyRow> &found);

    // A wristband scanned, a number typed, or a name marked from the
    // expected list. `found` is the booking the number names.
    ScanTaken scan(const QString &bookNo, const QDateTime &at, const QString &source,
        const std::optional<CustodyRow> &found);
    // A headcount number instead of scans; nothing to count by scans again.
    void setHeadcount(std::optional<int> headcount);
    void explain(const QString &bookNo, const QString &explanation);

    bool isExpected(const QString &bookNo) const;
    CountResult result() const;

private:
    struct Entry {
        std::optional<CustodyRow> found; // nothing: no such booking
        bool expected = false;
        int scans = 0;
        QDateTime scannedAt;
        QString source;
        QString explanation;
        qsizetype order = 0; // first scan, for lines not expected
    };

    Entry &entry(const QString &bookNo);

    CountScope m_scope;
    QDateTime m_started;
    QHash<QString, Entry> m_entries;
    std::optional<int> m_headcount;
    qsizetype m_scanned = 0;
};

} // namespace roll
