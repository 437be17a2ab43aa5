/*
 * Opens the station's roll and count windows. Context gathers what each window needs from the
 * session's JAIL connection, user and facility, and makes the shared change feed the first time it
 * is needed. ShowRoll keeps a single roll window and reloads it on later calls; StartCount makes a
 * new count window on every call. If building or reloading a window raises a database error, an
 * error box is shown and no window is raised.
 */
#include "roll/StationRollWindows.h"

#include "roll/LocationRuleStore.h"
#include "roll/fmCount.h"
#include "roll/fmRoll.h"

#include "db/AuditSession.h"
#include "db/QxSQLDatabase.h"
#include "platform/sql/ChangeFeed.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/ui/IUserPrompts.h"
#include "tracking/StationSession.h"

namespace {

void raised(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

StationRollWindows::StationRollWindows(StationSession &session, IUserPrompts &prompts,
    SqlConnection &cfg, QWidget *station, const IClock &clock)
    : QObject(station)
    , m_session(session)
    , m_prompts(prompts)
    , m_cfg(cfg)
    , m_clock(clock)
    , m_station(station)
{
}

RollContext StationRollWindows::Context()
{
    // The feed is parented to the session. If the session deletes it, the QPointer becomes null
    // and the next call makes a new feed.
    if (!m_feed)
        m_feed = new ChangeFeed(m_session.Jail().ConnectString(), &m_session);
    const StationUser &user = m_session.User();
    audit::Actor officer = ProgramActor(user.name);
    officer.officerNo = user.officerNumber;
    return { m_session.Jail(), *m_feed, m_prompts, m_clock, m_session.CurrentFacility().id,
        user.juvenileLevel, roll::siteDefaultTransitMinutes(m_cfg), officer };
}

TfrmRoll *StationRollWindows::RollWindow() const
{
    return m_roll;
}

void StationRollWindows::ShowRoll()
{
    try {
        if (!m_roll) {
            m_roll = new TfrmRoll(Context(), m_station);
            // Counts started from the roll window go through StartCount, so each one gets a fresh
            // Context.
            m_roll->OpenCount = [this](const QString &location) { StartCount(location); };
        } else {
            m_roll->Reload();
        }
    } catch (const EDatabaseError &error) {
        m_prompts.error(QStringLiteral("The roll could not be read.\n\n%1").arg(error.message()));
        return;
    }
    raised(m_roll);
}

void StationRollWindows::StartCount(const QString &location)
{
    TfrmCount *count = nullptr;
    try {
        count = new TfrmCount(Context(), location, m_station);
    } catch (const EDatabaseError &error) {
        m_prompts.error(
            QStringLiteral("The count could not be started.\n\n%1").arg(error.message()));
        return;
    }
    // Each count window deletes itself when it is closed, and nothing here keeps a pointer to it.
    count->setAttribute(Qt::WA_DeleteOnClose);
    raised(count);
}
