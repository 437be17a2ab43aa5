/*
 * Checks whether a database answers by opening a connection of its own on a worker thread and
 * running SELECT 1. The failure message, or nothing on success, is handed to the answer back on
 * this object's thread. Only one probe runs at a time, and m_thread doubles as the busy flag.
 */
#include "DatabaseProbe.h"

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"

#include <QThread>

ThreadedDatabaseProbe::ThreadedDatabaseProbe(
    std::function<QString()> connectString, QObject *parent)
    : QObject(parent)
    , m_connectString(std::move(connectString))
{
}

ThreadedDatabaseProbe::~ThreadedDatabaseProbe()
{
    if (m_thread) {
        // At most one connect time-out: nothing else blocks in it.
        m_thread->wait();
        delete m_thread;
    }
}

void ThreadedDatabaseProbe::probe(Answer answer)
{
    // While a probe is running, this call does nothing and its answer is never called.
    if (m_thread)
        return;
    // The string is read here, on the caller's thread, before the worker starts.
    const QString connectString = m_connectString();
    // Shared by the worker, which writes it, and the finished handler, which reads it after the
    // thread ends; empty means the statement ran.
    auto failure = std::make_shared<std::optional<QString>>();
    m_thread = QThread::create([connectString, failure] {
        try {
            // Connections belong to the thread that made them: this one
            // lives and ends here.
            SqlConnection connection;
            connection.SetConnectString(connectString);
            SqlRows rows = connection.runStatement(QStringLiteral("SELECT 1"), {});
            rows.next();
        } catch (const Exception &e) {
            *failure = e.message();
        }
    });
    connect(m_thread, &QThread::finished, this, [this, answer, failure] {
        m_thread->deleteLater();
        // Cleared before answer runs, so the answer may start the next probe.
        m_thread = nullptr;
        answer(*failure);
    });
    m_thread->start();
}
