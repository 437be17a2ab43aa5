#include "Clock.h"

const IClock &SystemClock::instance()
{
    static const SystemClock clock;
    return clock;
}
