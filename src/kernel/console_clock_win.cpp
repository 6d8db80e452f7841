// Local time through the PC's current time zone.
#include <windows.h>

#include "kernel/console_clock.h"

// A null zone makes Windows use the time zone currently set. The caller's time is overwritten only
// after success, so a failure leaves it in UTC.
bool clock_os_utc_to_local(CivilTime& time) {
    SYSTEMTIME utc{};
    utc.wYear = WORD(time.year);
    utc.wMonth = WORD(time.month);
    utc.wDay = WORD(time.day);
    utc.wHour = WORD(time.hour);
    utc.wMinute = WORD(time.minute);
    utc.wSecond = WORD(time.second);
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
    time = CivilTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
    return true;
}
