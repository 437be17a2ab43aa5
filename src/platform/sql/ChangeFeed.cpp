#include "platform/sql/ChangeFeed.h"

#include "platform/sql/EDatabaseError.h"

ChangeFeed::ChangeFeed(const QString &connectString, QObject *parent)
    : QObject(parent)
{
    m_connection.SetConnectString(connectString);
    connect(&m_connection, &SqlConnection::changesAnnounced, this, &ChangeFeed::announce);
    connect(&m_timer, &QTimer::timeout, this, &ChangeFeed::look);
    m_timer.start(PollMilliseconds);
    // The first look sets the baseline now, so a commit made after the
    // caller's first read is heard.
    look();
}

void ChangeFeed::announce()
{
    if (std::exchange(m_announcing, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_announcing = false;
        Q_EMIT changed();
    });
}

void ChangeFeed::look()
{
    try {
        // Replaces a session the server or the network ended.
        m_connection.Open();
        if (m_session != m_connection.SessionId()) {
            // Commits made while no session listened went unheard.
            const bool missed = m_session.has_value() || m_failing;
            m_session = m_connection.SessionId();
            m_counter.reset();
            m_connection.ListenForChanges();
            if (missed)
                announce();
        }
        if (m_connection.TakeChangeAnnouncements())
            announce();
        if (const std::optional<qint64> counter = m_connection.ChangeCounter()) {
            if (m_counter && *m_counter != *counter)
                announce();
            m_counter = counter;
        }
        m_failing = false;
    } catch (const EDatabaseError &error) {
        // Signalled from the event loop: the first look runs before anyone
        // has connected.
        if (!std::exchange(m_failing, true))
            QTimer::singleShot(
                0, this, [this, message = error.message()] { Q_EMIT failed(message); });
        // The next turn opens a new session.
        m_connection.Close();
    }
}
