#pragma once

#include "roll/RollContext.h"

#include <QObject>
#include <QPointer>

class ChangeFeed;
class StationSession;
class TfrmRoll;
class QWidget;

// The roll and count windows of one station, over the station's session:
// one roll window, shown again and raised when asked for again, and a
// count window per count. They read and write through the session's JAIL
// connection, for its user at its facility, and share one change feed,
// made when first needed as a child of the session so it ends with it.
// The windows are the station window's children and close with it. It
// owns no data and never decides who may count: anyone at the station may.
class StationRollWindows : public QObject {
    Q_OBJECT

public:
    // `cfg` holds the site's default transit minutes.
    StationRollWindows(StationSession &session, IUserPrompts &prompts, SqlConnection &cfg,
        QWidget *station, const IClock &clock = SystemClock::instance());

    // A window that cannot read what it shows says so in an error box and
    // does not open.
    void ShowRoll();
    // A count of `location` (empty: the whole facility).
    void StartCount(const QString &location = {});

    // What the windows are given, as the session and the site's settings
    // stand now.
    RollContext Context();
    // The roll window once shown; null before.
    TfrmRoll *RollWindow() const;

private:
    StationSession &m_session;
    IUserPrompts &m_prompts;
    SqlConnection &m_cfg;
    const IClock &m_clock;
    QWidget *m_station;
    QPointer<ChangeFeed> m_feed;
    QPointer<TfrmRoll> m_roll;
};
