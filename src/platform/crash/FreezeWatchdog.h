#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Notices when the event loop of the thread it was made on stops answering
// for `timeoutSecs`: it then writes a freeze record with that thread's
// stack. When the loop answers again, `onRecovered` runs on it, so the
// record can be reported at once; a program killed while frozen reports it
// at the next start.
class FreezeWatchdog : public QObject {
    Q_OBJECT

public:
    FreezeWatchdog(int timeoutSecs, std::function<void()> onRecovered, QObject *parent = nullptr);
    ~FreezeWatchdog() override;

    // One look at the clock, in milliseconds of a steady clock; the
    // watching thread calls it every second. Answers whether a freeze was
    // recorded by this call.
    bool poll(qint64 nowMs);
    // The event loop answered at nowMs.
    void beat(qint64 nowMs);

    // Runs without the watching thread, for tests that drive poll and beat.
    static std::unique_ptr<FreezeWatchdog> manual(
        int timeoutSecs, std::function<void()> onRecovered);

private:
    struct Manual { };
    FreezeWatchdog(Manual, int timeoutSecs, std::function<void()> onRecovered);
    void watch();
    void recordFreeze();

    const qint64 m_timeoutMs;
    std::function<void()> m_onRecovered;
    unsigned long m_watchedThread;
    QTimer m_heartbeat;
    std::atomic<qint64> m_lastBeat;
    std::atomic<bool> m_frozen { false };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
