#pragma once

#include "alerts/LateArrivalStore.h"
#include "alerts/LateArrivals.h"

#include "audit/AuditTrail.h"

#include <QObject>
#include <QTimer>

#include <memory>

class ChangeFeed;
class IClock;
class ISoundPlayer;
class SqlConnection;

namespace alerts {

// A station's late arrivals, live: it follows the trips from or to the
// station's location, reads them again when the change feed hears a commit
// anywhere on the site, and looks at the station's clock when the list next
// changes by time alone (one timer, no polling of tables). It plays
// "LateArrival.Wav" once for each inmate newly overdue and records an
// officer's acknowledgement. Owns the watch and its change-feed session;
// reads and writes over the station's JAIL connection, never shows a
// window. QtCore only.
class LateArrivalMonitor : public QObject {
    Q_OBJECT

public:
    // `feedConnectString` names the database the change feed follows:
    // empty for none (the station calls reread() itself).
    LateArrivalMonitor(SqlConnection &jail, const QString &feedConnectString, ISoundPlayer &sounds,
        const IClock &clock, QObject *parent = nullptr);
    ~LateArrivalMonitor() override;

    // Follows the trips from or to `location` (empty: none).
    void setLocation(const QString &location);
    const QString &location() const { return m_location; }

    // Reads the trips and acknowledgements again, then looks.
    void reread();
    // Looks at the clock: says who is overdue, sounds for the newly overdue,
    // and sets the timer for the next change.
    void look();

    const QList<OverdueInmate> &overdue() const { return m_overdue; }

    // Records that `actor` knows the inmate of the trip `recordKey` is
    // overdue; Exception (nothing stored) for a trip no longer followed or
    // a note too long.
    void acknowledge(const QString &recordKey, const QString &note, const audit::Actor &actor);

Q_SIGNALS:
    void overdueChanged();
    // The trips could not be read (the message names what failed); the
    // list shown stays as it was.
    void failed(const QString &message);
    // The trips were read again after a failure: what it said is over.
    void recovered();

private:
    void fail(const QString &message);

    SqlConnection &m_jail;
    ISoundPlayer &m_sounds;
    const IClock &m_clock;
    LateArrivalStore m_store;
    LateArrivalWatch m_watch;
    QList<Trip> m_trips;
    QList<OverdueInmate> m_overdue;
    QString m_location;
    QTimer m_timer;
    std::unique_ptr<ChangeFeed> m_feed;
    bool m_failing = false;
};

} // namespace alerts
