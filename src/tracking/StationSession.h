#pragma once

#include "tracking/IStationLookups.h"
#include "tracking/JailConfig.h"
#include "tracking/MovelogCommentsEdit.h"
#include "tracking/MovelogEngine.h"
#include "tracking/StationSignIn.h"

#include "offline/JournalReplay.h"

#include "platform/clock/Clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class IDatabaseProbe;
class ISoundPlayer;
namespace alerts {
class LateArrivalMonitor;
}
class IUserPrompts;
class OfflineJournal;
class OfflineScans;
class SqlConnection;
class TQxConfigInfo;
class TQxSQLDatabase;

// What the program gives a station session.
struct StationSessionServices {
    IUserPrompts &prompts;
    ISoundPlayer &sounds;
    IStationSignIn &signIn;
    const IClock &clock = SystemClock::instance();
};

// The records and choices a session works on. The site's are read and
// written over its JAIL connection; a test hands in-memory ones.
struct StationData {
    std::unique_ptr<IMovelogStore> store;
    std::unique_ptr<IBookingLookup> bookings;
    std::unique_ptr<IStationLookups> lookups;
    // The move rules beyond the movement rules, made once the user is known
    // (juveniles masked or not); none: the engine asks nothing.
    std::function<std::unique_ptr<IMovePolicy>(const IClock &clock, bool maskJuveniles)> policy;
    // The late arrivals, live; none: the station shows none.
    std::function<std::unique_ptr<alerts::LateArrivalMonitor>(
        ISoundPlayer &sounds, const IClock &clock, QObject *parent)>
        lateArrivals;
    // Where replayed scans are noted with what they wrote; none: the
    // station keeps no scans while offline.
    std::unique_ptr<IReplayLedger> ledger;
};

// Who is at the station.
struct StationUser {
    QString name; // login name
    QString accessLevel; // for JAIL/TRACKING/RUN
    QString juvenileLevel; // "XX" masks juveniles
    QString reportsLevel; // "FA" opens the reports
    QString officerNumber; // written into records; known once the station is shown
    QString agency; // for the status bar; known once the station is shown
};

// The station's session: everything a scan needs that is not a window. It
// owns the site's configuration (the site INI and its connection library),
// the JAIL connection named by it, the location store, the booking and
// choice lookups over that connection, the engine, the note being edited,
// and who is signed in at which facility. The program's start-up makes it
// and hands it to the station window; the windows that work beside the
// station (roll and count, alerts, offline journal, reports) take the same
// session:
//   - Jail() for their own queries on the site's JAIL database;
//   - User() and CurrentFacility() for who is at the station and where;
//   - Submit() to replay a scan as the station would make it;
//   - the session as the QObject parent of what lives as long as it does
//     (a change-feed subscription), ended with it.
// A submission runs in two steps so the window shows the inmate before the
// rules' messages: FindBooking, then Submit with the booking found. The scan
// source goes with the submission; a broken audit trail comes back with the
// result, once a session (the first result that met one carries its finding).
//
// While the database cannot be reached it keeps each scan in the offline
// journal (OfflineScans, once KeepScansOffline has started it) and replays
// them through its own engine when the database answers again.
//
// It never shows a window or touches a widget: its messages go through
// IUserPrompts, its sounds through ISoundPlayer.
class StationSession : public QObject, public IScanReplayer {
    Q_OBJECT

public:
    using DataOver = std::function<StationData(TQxSQLDatabase &jail)>;

    // The site's session: the site INI (empty: located from the program's
    // place) is read at once; the store and lookups use the JAIL connection.
    explicit StationSession(StationSessionServices services, const QString &orvikIni = {});
    // The same site with other records and choices (tests: in memory).
    StationSession(StationSessionServices services, const QString &orvikIni, const DataOver &data);
    ~StationSession() override;

    // The site's store, booking lookup and station lookups over `jail` (the
    // session's own connection, or one a station process is given).
    static StationData SiteData(SqlConnection &jail);

    TQxConfigInfo &Config() { return *m_config; }
    TQxSQLDatabase &Jail() { return *m_jail; }
    // The folder of the site INI, where the station's JailConfig.Ini and the
    // site's word list are.
    QString ConfigFolder() const;

    IStationLookups &Lookups() { return *m_data.lookups; }
    MovelogCommentsEdit &Notes() { return m_notes; }

    // Signs the user in when the station is created; false when the program
    // is to end (after the refusal's message, if it has one).
    bool SignIn();
    // Once the station is shown: the officer's personnel number goes into
    // the records and audit rows written from now on.
    void IdentifyOfficer();
    void SetFacility(const Facility &facility) { m_facility = facility; }
    // The user's agency, trimmed.
    void ReadAgency();
    const StationUser &User() const { return m_user; }
    const Facility &CurrentFacility() const { return m_facility; }

    std::optional<JailBooking> FindBooking(const QString &bookNo);
    SubmissionResult Submit(
        const Submission &submission, const std::optional<JailBooking> &booking);
    // Both steps at once (a scan replayed).
    SubmissionResult Submit(const Submission &submission);
    // Saves the pending note (see MovelogCommentsEdit::Save).
    SavedRecord SaveNote(const QString &edited);

    // The late arrivals at the station's location, made on first use (once
    // the connection is open); none when the session's data have none.
    alerts::LateArrivalMonitor *LateArrivals();
    // Records that the signed-in officer knows the inmate of the trip
    // `recordKey` is overdue (see LateArrivalMonitor::acknowledge).
    void AcknowledgeLateArrival(const QString &recordKey, const QString &note);

    // Starts keeping scans while the database cannot be reached, unless the
    // site has switched the journal off (JailConfig.Ini [Offline]): the
    // signed-in user's journal for this site, probed over the JAIL
    // connection's string. Once the officer is known. Throws
    // EOfflineJournalError when no journal can be made.
    void KeepScansOffline(const JailConfig::OfflineSettings &settings);
    // The same with the journal, probe and age limit given (tests).
    void KeepScansOffline(std::unique_ptr<OfflineJournal> journal,
        std::unique_ptr<IDatabaseProbe> probe, int maxAgeHours);
    // The scans kept offline; none while they are not kept.
    OfflineScans *Offline() { return m_offline.get(); }
    // The station's sounds, for a kept scan an officer reviews.
    ISoundPlayer &Sounds() { return m_services.sounds; }

    // A kept scan, through the station's engine (see IScanReplayer).
    SubmissionResult Replay(const Submission &submission, const ReplayedAs &as) override;

private:
    struct Route;

    // The scan goes to the offline journal when it is kept; the result then
    // says so.
    std::optional<SubmissionResult> KeepIfOffline(const Submission &submission);
    SubmissionResult Keep(const Submission &submission);

    // The finding, unless one was already handed back this session.
    std::optional<QString> FirstChainBreak(std::optional<QString> found);

    StationSessionServices m_services;
    std::unique_ptr<TQxConfigInfo> m_config;
    std::unique_ptr<TQxSQLDatabase> m_jail;
    StationData m_data;
    std::unique_ptr<IMovePolicy> m_policy;
    std::unique_ptr<alerts::LateArrivalMonitor> m_lateArrivals;
    std::unique_ptr<Route> m_route; // the engine's messages, sounds and clock
    MovelogEngine m_engine;
    MovelogCommentsEdit m_notes;
    StationUser m_user;
    Facility m_facility;
    bool m_chainBreakHandedBack = false;
    std::unique_ptr<OfflineScans> m_offline;
    // A scan is in the engine: a message box's event loop must not start a
    // replay through it.
    bool m_engineBusy = false;
};
