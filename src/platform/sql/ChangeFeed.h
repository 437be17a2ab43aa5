#pragma once

#include "platform/sql/SqlConnection.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

// Tells the windows that follow other stations (the roll, the alerts) that
// a database changed: the one mechanism for that. It keeps a session of its
// own on the database and hears every commit of any other session there:
// PostgreSQL delivers the NOTIFY each write transaction sends; the embedded
// backend's change counter (SQLite's data_version) and SQL Server's
// ChangeCounter row are read once a second. It never reads a table of
// data, and never writes.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    // Follows the database `connectString` reaches; starts at once.
    explicit ChangeFeed(const QString &connectString, QObject *parent = nullptr);

    // How often the counter is read, and a pushing session checked.
    static constexpr int PollMilliseconds = 1000;

Q_SIGNALS:
    // Something committed since the last signal (or since a lost session,
    // when commits may have passed unheard). Several commits in one turn
    // give one signal.
    void changed();
    // The feed could not reach the database; it tries again each turn and
    // says so once, until it reaches it again.
    void failed(const QString &message);

private:
    void look();
    // One changed() for what arrives in one turn of the event loop.
    void announce();

    SqlConnection m_connection;
    QTimer m_timer;
    // The session the counter or the subscription belongs to.
    std::optional<quint64> m_session;
    std::optional<qint64> m_counter;
    bool m_failing = false;
    bool m_announcing = false;
};
