/*
 * Creates the single TQxApplicationInfo on first call; it lasts until exit.
 */
#include "QxApplicationInfo.h"

TQxApplicationInfo &QxApplicationInfo()
{
    static TQxApplicationInfo info;
    return info;
}
