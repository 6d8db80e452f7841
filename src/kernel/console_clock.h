// The console's real-time clock: seconds since 2000-01-01 00:00 on Japan time (UTC + 9 h) and
// its 8-byte BCD record {status, second, minute, hour, 0, day, month, year in the century}.
#pragma once

#include <cstdint>

constexpr int64_t kConsoleClockOffset = 32400;  // the console's clock runs on Japan time

int64_t clock_now_console();
uint32_t clock_now_console32();
// Tests: a source of console seconds in place of the PC's clock (null gives it back), so that
// what a thread cached can be told exactly from the clock it was read from.
void clock_set_console_source(int64_t (*source)());
int rtc_from_seconds(uint8_t* record, uint64_t seconds, int status);
void clock_to_utc(uint8_t* record);
void clock_to_local(uint8_t* record);
int bcd_clock_from_seconds_utc(uint8_t* record, uint64_t seconds, int status);
int bcd_clock_from_seconds_local(uint8_t* record, uint64_t seconds, int status);
// Makes the lock that guards the conversions through the PC's time zone; once, at boot.
void clock_lock_init();

// A calendar time, used between the portable conversions and the PC's time zone.
struct CivilTime {
    int year, month, day, hour, minute, second;
};
// Seconds since 2000-01-01 00:00 to a calendar time and back (proleptic Gregorian).
CivilTime civil_from_seconds(int64_t seconds);
// False for a date the system's time functions refuse.
bool seconds_from_civil(const CivilTime& time, int64_t* seconds);
// The PC's half: UTC to local time through the current time zone; false keeps UTC.
bool clock_os_utc_to_local(CivilTime& time);
