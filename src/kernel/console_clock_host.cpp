// Local time on the host build, through the C library's time zone.
#include <ctime>

#include "kernel/console_clock.h"

bool clock_os_utc_to_local(CivilTime& time) {
    int64_t seconds = 0;
    if (!seconds_from_civil(time, &seconds)) return false;
    std::time_t t = std::time_t(seconds + 946684800);
    std::tm local{};
    if (!localtime_r(&t, &local)) return false;
    time = CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    return true;
}
