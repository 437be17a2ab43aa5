/*
 * Builds and runs a station's session: it loads the site INI, makes the JAIL connection from it,
 * and asks a DataOver factory for the store, lookups, policy and ledger over that connection. It
 * then wires the engine to a Route that forwards prompts, sounds and clock. Scans go through
 * FindBooking and then Submit; with an offline journal running, a lost database or a booking
 * already being kept sends the scan to the journal instead. Replay points the Route and the
 * officer at the replayed scan's own for one engine call, and m_engineBusy blocks replays while
 * the engine is running a scan.
 */
#include "StationSession.h"

#include "tracking/JailReplayLedger.h"
#include "tracking/MovelogSounds.h"
#include "tracking/MovelogTableStore.h"
#include "tracking/StationLookups.h"

#include "alerts/LateArrivalMonitor.h"
#include "alerts/SitePolicy.h"
#include "offline/DatabaseProbe.h"
#include "offline/OfflineScans.h"

#include "access/UserAccessHelper.h"
#include "audit/AuditTrail.h"
#include "config/QxConfigInfo.h"
#include "db/AuditSession.h"
#include "db/QxSQLDatabase.h"
#include "platform/sound/ISoundPlayer.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/ui/IUserPrompts.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSysInfo>

// The engine's messages, sounds and clock: the station's, or a replayed
// scan's while it runs.
struct StationSession::Route final : IUserPrompts, ISoundPlayer, IClock {
    explicit Route(const StationSessionServices &station)
        : prompts(&station.prompts)
        , sounds(&station.sounds)
        , clock(&station.clock)
    {
    }

    void information(const QString &text) override { prompts->information(text); }
    void warning(const QString &text) override { prompts->warning(text); }
    void error(const QString &text) override { prompts->error(text); }
    bool confirmation(const QString &text) override { return prompts->confirmation(text); }
    void play(const QString &fileName) override { sounds->play(fileName); }
    QDateTime now() const override { return clock->now(); }

    // Pointers, not references, so that Replay can repoint them and copy the whole Route back
    // afterwards.
    IUserPrompts *prompts;
    ISoundPlayer *sounds;
    const IClock *clock;
};

namespace {

std::unique_ptr<TQxConfigInfo> siteConfig(const QString &orvikIni)
{
    // With an empty name no override is set, so Loaded() finds the INI in its default way.
    auto config = std::make_unique<TQxConfigInfo>(nullptr, TOrvikIni::LoadMode::Deferred);
    config->setObjectName(QStringLiteral("QxConfigInfo"));
    if (!orvikIni.isEmpty()) {
        config->setOverrideIniFileName(true);
        config->setOrvikIni(orvikIni);
    }
    config->Loaded();
    return config;
}

std::unique_ptr<TQxSQLDatabase> jailOf(TQxConfigInfo &config)
{
    auto jail = std::make_unique<TQxSQLDatabase>();
    jail->setObjectName(QStringLiteral("dbJail"));
    jail->SetQxConfigInfo(&config);
    jail->SetProgramName(QStringLiteral("JAIL"));
    return jail;
}

} // namespace

StationSession::StationSession(StationSessionServices services, const QString &orvikIni)
    : StationSession(services, orvikIni, &StationSession::SiteData)
{
}

// Members initialize in their declared order: config, jail, data, route, engine, notes. Each one
// here needs an earlier one, and the Route serves the engine as prompts, sounds and clock at once.
StationSession::StationSession(
    StationSessionServices services, const QString &orvikIni, const DataOver &data)
    : m_services(services)
    , m_config(siteConfig(orvikIni))
    , m_jail(jailOf(*m_config))
    , m_data(data(*m_jail))
    , m_route(std::make_unique<Route>(m_services))
    , m_engine(*m_data.store, *m_data.bookings, *m_route, *m_route, *m_route)
    , m_notes(*m_data.store)
{
    setObjectName(QStringLiteral("StationSession"));
}

StationSession::~StationSession()
{
    // The offline scans hold references to this session and its ledger, so they go before anything
    // else is torn down.
    m_offline.reset(); // a probe under way ends first
    m_notes.Cancel();
}

StationData StationSession::SiteData(SqlConnection &jail)
{
    auto store = std::make_unique<MovelogTableStore>(jail);
    // The ledger keeps the store's address, which survives the move of the unique_ptr into
    // StationData. The store, the ledger and both lambdas borrow jail, which must outlive them.
    auto ledger = std::make_unique<JailReplayLedger>(jail, *store, SystemClock::instance());
    return { std::move(store), std::make_unique<JailBookQueryLookup>(jail),
        std::make_unique<StationLookups>(jail),
        [&jail](const IClock &clock, bool maskJuveniles) {
            return alerts::sitePolicy(jail, clock, maskJuveniles);
        },
        [&jail](ISoundPlayer &sounds, const IClock &clock, QObject *parent) {
            return std::make_unique<alerts::LateArrivalMonitor>(
                jail, jail.ConnectString(), sounds, clock, parent);
        },
        std::move(ledger) };
}

QString StationSession::ConfigFolder() const
{
    return QFileInfo(m_config->OrvikIni()).absolutePath();
}

bool StationSession::SignIn()
{
    const std::optional<StationOfficer> officer = m_services.signIn.SignIn();
    // No officer, or one with an empty name, ends the program without a message.
    if (!officer || officer->name.isEmpty())
        return false;
    m_user.name = officer->name;
    m_user.accessLevel = officer->accessLevel;
    // Only level "FA" may run the station, and the juvenile and reports levels are read only after
    // it passes.
    if (m_user.accessLevel != QLatin1String("FA")) {
        m_services.prompts.information(
            QStringLiteral("You do not have sufficient rights to access this program."));
        return false;
    }
    m_user.juvenileLevel = officer->juvenileLevel;
    m_user.reportsLevel = officer->reportsLevel;
    if (m_data.policy) {
        // The session owns the policy while the engine only points at it. Without a factory the
        // engine gets no policy.
        m_policy = m_data.policy(m_services.clock, m_user.juvenileLevel == NoAccessLevel);
        m_engine.setMovePolicy(m_policy.get());
    }
    return true;
}

void StationSession::IdentifyOfficer()
{
    m_user.officerNumber = m_services.signIn.OfficerNumber(m_user.name);
    m_engine.setOfficer(m_user.officerNumber, m_user.name);
    m_data.store->SetOfficer(m_user.name, m_user.officerNumber);
}

void StationSession::ReadAgency()
{
    m_user.agency = m_services.signIn.Agency().trimmed();
}

std::optional<JailBooking> StationSession::FindBooking(const QString &bookNo)
{
    // A booking whose scans are being kept offline is not looked up, and Submit then keeps this
    // scan too.
    if (m_offline && m_offline->keeps(bookNo))
        return std::nullopt;
    try {
        return m_engine.FindBooking(bookNo);
    } catch (const EDatabaseUnreachable &lost) {
        // Without a journal the loss reaches the caller; with one, the journal is told and no
        // booking is reported.
        if (!m_offline)
            throw;
        m_offline->unreachable(lost.message());
        return std::nullopt;
    }
}

SubmissionResult StationSession::Submit(
    const Submission &submission, const std::optional<JailBooking> &booking)
{
    if (std::optional<SubmissionResult> kept = KeepIfOffline(submission))
        return *kept;
    SubmissionResult result;
    try {
        // Reset on every exit, the throw included.
        const QScopedValueRollback busy(m_engineBusy, true);
        result = m_engine.Submit(submission, booking);
    } catch (const EDatabaseUnreachable &lost) {
        // The server takes back what the lost session had not committed.
        if (!m_offline)
            throw;
        m_offline->unreachable(lost.message());
        return Keep(submission);
    }
    // Only the session's first chain break reaches a caller.
    result.chainBreak = FirstChainBreak(std::move(result.chainBreak));
    return result;
}

std::optional<SubmissionResult> StationSession::KeepIfOffline(const Submission &submission)
{
    if (!m_offline || !m_offline->keeps(submission.bookNo))
        return std::nullopt;
    return Keep(submission);
}

SubmissionResult StationSession::Keep(const Submission &submission)
{
    SubmissionResult result;
    result.keptOffline = true;
    // A scan only looks the booking up: nothing to keep.
    if (submission.selection.action == ScanAction::ScanOnly)
        return result;
    JournalEntry scan;
    scan.bookNo = submission.bookNo;
    // Any action other than CheckOut is journaled as CheckIn, since ScanOnly has already returned.
    scan.action = submission.selection.action == ScanAction::CheckOut
        ? JournalEntry::Action::CheckOut
        : JournalEntry::Action::CheckIn;
    scan.currentLocation = submission.selection.currentLocation;
    scan.destination = submission.selection.destination;
    scan.scannedAt = m_services.clock.now();
    scan.officerNo = m_user.officerNumber;
    scan.officerName = m_user.name;
    scan.loginName = m_user.name;
    scan.computerName = QSysInfo::machineHostName();
    scan.scanSource = audit::scanSourceText(submission.source);
    m_offline->keep(std::move(scan));
    m_services.sounds.play(MovelogSounds::Offline());
    return result;
}

void StationSession::KeepScansOffline(const JailConfig::OfflineSettings &settings)
{
    // Nothing starts when the site turns the journal off or the data have no ledger to replay
    // into.
    if (!settings.journal || !m_data.ledger)
        return;
    TQxSQLDatabase &jail = *m_jail;
    // The probe reaches the connect string through the session's own connection, which is one more
    // reason the destructor ends m_offline first.
    KeepScansOffline(std::make_unique<OfflineJournal>(OfflineJournal::pathFor(
                         OfflineJournal::defaultFolder(), m_config->OrvikIni())),
        std::make_unique<ThreadedDatabaseProbe>([&jail] { return jail.ConnectString(); }),
        settings.maxAgeHours);
}

void StationSession::KeepScansOffline(
    std::unique_ptr<OfflineJournal> journal, std::unique_ptr<IDatabaseProbe> probe, int maxAgeHours)
{
    m_offline = std::make_unique<OfflineScans>(
        std::move(journal), *this, *m_data.ledger, std::move(probe), m_services.clock, maxAgeHours);
    // Not while a note is being typed (the replay moves the store's record),
    // nor from a message box's event loop in the middle of a scan.
    m_offline->setReplayAllowed([this] { return !m_notes.Pending() && !m_engineBusy; });
    m_engine.setLostScansKept(true);
}

SubmissionResult StationSession::Replay(const Submission &submission, const ReplayedAs &as)
{
    const QScopedValueRollback busy(m_engineBusy, true);
    // The copy lets the guard restore the station's prompts, sounds and clock, and its officer in
    // the engine and the audit rows, whether Submit returns or throws.
    const Route station = *m_route;
    m_route->prompts = &as.prompts;
    m_route->sounds = &as.sounds;
    m_route->clock = &as.clock;
    m_engine.setOfficer(as.officerNo, as.officerName);
    m_data.store->SetOfficer(as.auditLogin, as.officerNo);
    const auto restore = qScopeGuard([this, station] {
        *m_route = station;
        m_engine.setOfficer(m_user.officerNumber, m_user.name);
        m_data.store->SetOfficer(m_user.name, m_user.officerNumber);
    });
    // The engine is called directly, not the session's Submit, so a replayed scan skips the
    // offline checks and the chain-break filter.
    return m_engine.Submit(submission);
}

SubmissionResult StationSession::Submit(const Submission &submission)
{
    return Submit(submission, FindBooking(submission.bookNo));
}

SavedRecord StationSession::SaveNote(const QString &edited)
{
    SavedRecord saved = m_notes.Save(edited);
    saved.chainBreak = FirstChainBreak(std::move(saved.chainBreak));
    return saved;
}

alerts::LateArrivalMonitor *StationSession::LateArrivals()
{
    // The monitor is made once. With no factory it stays null and every call returns null.
    if (!m_lateArrivals && m_data.lateArrivals)
        m_lateArrivals = m_data.lateArrivals(m_services.sounds, m_services.clock, this);
    return m_lateArrivals.get();
}

void StationSession::AcknowledgeLateArrival(const QString &recordKey, const QString &note)
{
    // With no monitor the acknowledgement is dropped.
    audit::Actor actor = ProgramActor(m_user.name);
    actor.officerNo = m_user.officerNumber;
    if (alerts::LateArrivalMonitor *monitor = LateArrivals())
        monitor->acknowledge(recordKey, note, actor);
}

std::optional<QString> StationSession::FirstChainBreak(std::optional<QString> found)
{
    // A result without a finding does not use up the session's one turn.
    if (!found || m_chainBreakHandedBack)
        return std::nullopt;
    m_chainBreakHandedBack = true;
    return found;
}
