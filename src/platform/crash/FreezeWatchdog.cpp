/*
 * Watches for a stalled event loop: a one-second QTimer on the watched thread stamps m_lastBeat
 * through beat, while a second thread wakes each second and calls poll, which writes one freeze
 * record once the stamp is m_timeoutMs old. The two threads share only the atomics and the stop
 * flag guarded by m_mutex.
 */
#include "FreezeWatchdog.h"

#include "platform/crash/CrashRecord.h"
#include "platform/crash/FatalSignals.h"

#include <QByteArray>

#include <pthread.h>

#include <chrono>

namespace {

qint64 steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The watched thread is the constructing one, and the first beat is taken as now, so the timeout
// counts from construction.
FreezeWatchdog::FreezeWatchdog(Manual, int timeoutSecs, std::function<void()> onRecovered)
    : m_timeoutMs(qint64(timeoutSecs) * 1000)
    , m_onRecovered(std::move(onRecovered))
    , m_watchedThread(static_cast<unsigned long>(pthread_self()))
    , m_lastBeat(steadyNowMs())
{
}

FreezeWatchdog::FreezeWatchdog(int timeoutSecs, std::function<void()> onRecovered, QObject *parent)
    : FreezeWatchdog(Manual {}, timeoutSecs, std::move(onRecovered))
{
    setParent(parent);
    m_heartbeat.setInterval(1000);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] { beat(steadyNowMs()); });
    m_heartbeat.start();
    m_thread = std::thread([this] { watch(); });
}

std::unique_ptr<FreezeWatchdog> FreezeWatchdog::manual(
    int timeoutSecs, std::function<void()> onRecovered)
{
    return std::unique_ptr<FreezeWatchdog>(
        new FreezeWatchdog(Manual {}, timeoutSecs, std::move(onRecovered)));
}

FreezeWatchdog::~FreezeWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void FreezeWatchdog::watch()
{
    std::unique_lock lock(m_mutex);
    // wait_for returns true once m_stop is set, ending the loop; each one-second timeout polls
    // instead.
    while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; }))
        poll(steadyNowMs());
}

void FreezeWatchdog::beat(qint64 nowMs)
{
    m_lastBeat.store(nowMs);
    // exchange clears the flag, so onRecovered runs once per recorded freeze, on the thread that
    // calls beat.
    if (m_frozen.exchange(false) && m_onRecovered)
        m_onRecovered();
}

bool FreezeWatchdog::poll(qint64 nowMs)
{
    // With a 10 s timeout and the last beat at 5000, a poll at 15000 records, since 10000 is not
    // below 10000; later polls return false until a beat clears m_frozen.
    if (m_frozen.load() || nowMs - m_lastBeat.load() < m_timeoutMs)
        return false;
    m_frozen.store(true);
    recordFreeze();
    return true;
}

void FreezeWatchdog::recordFreeze()
{
    void *frames[128];
    const int depth = FatalSignals::captureThreadStack(m_watchedThread, frames, 128);
    const QByteArray message = QByteArray("The program did not respond for ")
        + QByteArray::number(m_timeoutMs / 1000) + " seconds.";
    CrashRecordWriter::write(
        CrashRecord::Kind::Freeze, 0, 0, nullptr, message.constData(), frames, depth, nullptr);
}
