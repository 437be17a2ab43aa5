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

// Names the local time zone in force in TZ when nothing names one yet
// (":/etc/localtime", the zone the C library falls back to), so that each
// local-time conversion no longer looks at the zone file again. A zone
// changed while the program runs is then seen at its next start. Called
// first thing in main, before any thread exists.
void NameLocalTimeZone();
