// The site a stress run's stations share: an embedded site made for the
// run, or a fresh server database. It seeds the bookings and answers what
// only one kind of site can be asked after the run (integrity, record
// locks, the shared log). It never starts or stops a station.
#pragma once

#include "SharedLogCheck.h"

#include <QStringList>

#include <memory>
#include <optional>

class SqlConnection;

class StressSite {
public:
    // An embedded site made for the run without `connectString`, else the
    // server database it names (PostgreSQL, fresh, with the JAIL tables).
    static std::unique_ptr<StressSite> make(const QString &connectString);

    virtual ~StressSite() = default;
    virtual QString jailConnectString() const = 0;
    // Findings of the database's own consistency check; `checked` is false
    // where the backend has none to run.
    virtual QStringList integrityFindings(bool &checked) const = 0;
    virtual QStringList locksStillHeld() const = 0;
    // The shared log of JAIL, where the backend keeps one in a file.
    virtual std::optional<SharedLogCheck> sharedLog() const = 0;
    // The site file a station session reads, where the run made one.
    virtual QString siteIni() const { return {}; }
};

// Bookings S00 ... for the stations to move, in a JAIL without moves yet,
// and more history than a chunk of it, so that a station's history has
// rows left to read after its first screen.
void seedBookings(SqlConnection &jail, int count);

// S00 and S01, S02 and S03, ...: pairs to be kept apart.
void seedPairs(SqlConnection &jail, int count);

// Checks each booking in at the first location.
void checkIn(SqlConnection &jail, const QStringList &bookNos);
