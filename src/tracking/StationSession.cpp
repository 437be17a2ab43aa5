#include "StationSession.h"

#include "tracking/MovelogTableStore.h"
#include "tracking/StationLookups.h"

#include "alerts/LateArrivalMonitor.h"
#include "alerts/SitePolicy.h"

#include "access/UserAccessHelper.h"
#include "config/QxConfigInfo.h"
#include "db/AuditSession.h"
#include "db/QxSQLDatabase.h"
#include "platform/ui/IUserPrompts.h"

#include <QFileInfo>

namespace {

std::unique_ptr<TQxConfigInfo> siteConfig(const QString &orvikIni)
{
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

StationSession::StationSession(
    StationSessionServices services, const QString &orvikIni, const DataOver &data)
    : m_services(services)
    , m_config(siteConfig(orvikIni))
    , m_jail(jailOf(*m_config))
    , m_data(data(*m_jail))
    , m_engine(
          *m_data.store, *m_data.bookings, m_services.prompts, m_services.sounds, m_services.clock)
    , m_notes(*m_data.store)
{
    setObjectName(QStringLiteral("StationSession"));
}

StationSession::~StationSession()
{
    m_notes.Cancel();
}

StationData StationSession::SiteData(TQxSQLDatabase &jail)
{
    return { std::make_unique<MovelogTableStore>(jail), std::make_unique<JailBookQueryLookup>(jail),
        std::make_unique<StationLookups>(jail),
        [&jail](const IClock &clock, bool maskJuveniles) {
            return alerts::sitePolicy(jail, clock, maskJuveniles);
        },
        [&jail](ISoundPlayer &sounds, const IClock &clock, QObject *parent) {
            return std::make_unique<alerts::LateArrivalMonitor>(
                jail, jail.ConnectString(), sounds, clock, parent);
        } };
}

QString StationSession::ConfigFolder() const
{
    return QFileInfo(m_config->OrvikIni()).absolutePath();
}

bool StationSession::SignIn()
{
    const std::optional<StationOfficer> officer = m_services.signIn.SignIn();
    if (!officer || officer->name.isEmpty())
        return false;
    m_user.name = officer->name;
    m_user.accessLevel = officer->accessLevel;
    if (m_user.accessLevel != QLatin1String("FA")) {
        m_services.prompts.information(
            QStringLiteral("You do not have sufficient rights to access this program."));
        return false;
    }
    m_user.juvenileLevel = officer->juvenileLevel;
    m_user.reportsLevel = officer->reportsLevel;
    if (m_data.policy) {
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
    return m_engine.FindBooking(bookNo);
}

SubmissionResult StationSession::Submit(
    const Submission &submission, const std::optional<JailBooking> &booking)
{
    SubmissionResult result = m_engine.Submit(submission, booking);
    result.chainBreak = FirstChainBreak(std::move(result.chainBreak));
    return result;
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
    if (!m_lateArrivals && m_data.lateArrivals)
        m_lateArrivals = m_data.lateArrivals(m_services.sounds, m_services.clock, this);
    return m_lateArrivals.get();
}

void StationSession::AcknowledgeLateArrival(const QString &recordKey, const QString &note)
{
    audit::Actor actor = ProgramActor(m_user.name);
    actor.officerNo = m_user.officerNumber;
    if (alerts::LateArrivalMonitor *monitor = LateArrivals())
        monitor->acknowledge(recordKey, note, actor);
}

std::optional<QString> StationSession::FirstChainBreak(std::optional<QString> found)
{
    if (!found || m_chainBreakHandedBack)
        return std::nullopt;
    m_chainBreakHandedBack = true;
    return found;
}
