#pragma once

#include <QDateTime>

// Every date and time the program writes comes from a clock that tests can set.
class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public IClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }

    // The one instance the program uses where no other clock is given.
    static const IClock &instance();
};
