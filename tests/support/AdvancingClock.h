#pragma once

#include "platform/clock/Clock.h"

// A clock that moves on by a fixed step every time it is read, so that two
// readings meant to be one moment show as two.
class AdvancingClock final : public IClock {
public:
    AdvancingClock(QDateTime start, qint64 stepMilliseconds)
        : m_next(std::move(start))
        , m_step(stepMilliseconds)
    {
    }

    QDateTime now() const override
    {
        QDateTime reading = m_next;
        m_next = m_next.addMSecs(m_step);
        ++m_reads;
        return reading;
    }

    // How often the clock has been read.
    int reads() const { return m_reads; }

private:
    mutable QDateTime m_next;
    qint64 m_step;
    mutable int m_reads = 0;
};
