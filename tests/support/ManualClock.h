#pragma once

#include "platform/clock/Clock.h"

// A clock that stands still until the test moves it.
class ManualClock final : public IClock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 15)))
        : m_now(std::move(start))
    {
    }

    QDateTime now() const override { return m_now; }
    void set(QDateTime value) { m_now = std::move(value); }
    void advanceSeconds(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
};
