#include "Clock.h"

#include <cstdlib>
#include <ctime>

const IClock &SystemClock::instance()
{
    static const SystemClock clock;
    return clock;
}

void NameLocalTimeZone()
{
    // An empty TZ is UTC to the C library: it names a zone too.
    if (std::getenv("TZ"))
        return;
    setenv("TZ", ":/etc/localtime", 0);
    tzset();
}
