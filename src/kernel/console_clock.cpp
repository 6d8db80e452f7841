/*
 * Turns console seconds into BCD records and shifts those records to UTC or to the PC's local
 * time. rtc_from_seconds fills a record from a count with its own day tables; clock_to_utc and
 * clock_to_local read a record back to seconds, take off the nine hours and store the result. The
 * bcd_clock functions do both steps, the second under a semaphore that is skipped until
 * clock_lock_init has made it.
 */
#include "kernel/console_clock.h"

#include <atomic>
#include <chrono>

#include "kernel/kernel.h"

namespace {

int g_clock_lock = -1;
std::atomic<int64_t (*)()> g_console_source{nullptr};

constexpr int64_t kSecondsTo2000 = 946684800;  // from 1970-01-01

uint8_t bcd(int value) { return uint8_t((value / 10) * 16 + value % 10); }
// Digits are not checked: 0x59 gives 59, but 0x1F gives 25.
int unbcd(uint8_t value) { return (value & 15) + (value >> 4) * 10; }

// Years are counted from March, so a leap day comes last and the month lengths follow one formula.
// For 2000-01-01, y becomes 1999, doy 306 and doe 146037, which gives day 10957, or 946684800
// seconds.
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;  // days since 1970-01-01
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// The record's fields decoded without checks, as the console reads them.
CivilTime recordTime(const uint8_t* record) {
    return CivilTime{2000 + unbcd(record[7]), unbcd(record[6]), unbcd(record[5]),
                     unbcd(record[3]),        unbcd(record[2]), unbcd(record[1])};
}

int64_t recordSeconds(const uint8_t* record) {
    int64_t seconds = 0;
    if (!seconds_from_civil(recordTime(record), &seconds)) return 0;  // a refused date counts as 0
    return seconds;
}

// Byte 0, the status, is left as it was. The century is dropped, and recordTime reads every year
// back as 20xx.
void storeTime(uint8_t* record, const CivilTime& t) {
    record[1] = bcd(t.second);
    record[2] = bcd(t.minute);
    record[3] = bcd(t.hour);
    record[4] = 0;
    record[5] = bcd(t.day);
    record[6] = bcd(t.month);
    record[7] = bcd(((t.year % 100) + 100) % 100);
}

class ClockLock {
public:
    ClockLock() {
        if (g_clock_lock >= 0) kernel_wait_sema(g_clock_lock);
    }
    ~ClockLock() {
        if (g_clock_lock >= 0) kernel_signal_sema_no_switch(g_clock_lock);
    }
    ClockLock(const ClockLock&) = delete;
    ClockLock& operator=(const ClockLock&) = delete;
};

}  // namespace

CivilTime civil_from_seconds(int64_t seconds) {
    int64_t z = seconds + kSecondsTo2000;
    // Rounds down for times before 1970 too: z = -1 gives day -1 and a rest of 86399, which is
    // 23:59:59.
    int64_t days = (z >= 0 ? z : z - 86399) / 86400;
    int64_t rest = z - days * 86400;
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    // Takes the leap days out of the day count before dividing, so that the last day of a leap
    // year doesn't slip into the next year.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March here, so 10 and 11 are January and February of the following year.
    int64_t mp = (5 * doy + 2) / 153;
    int day = int(doy - (153 * mp + 2) / 5 + 1);
    int month = int(mp < 10 ? mp + 3 : mp - 9);
    int year = int(yoe + era * 400 + (month <= 2));
    return CivilTime{year, month, day, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

// On false, *seconds is left untouched. The month is tested before daysInMonth uses it as an
// index.
bool seconds_from_civil(const CivilTime& t, int64_t* seconds) {
    // The range and checks of the system's own calendar conversion.
    if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > daysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 59)
        return false;
    *seconds = daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second -
               kSecondsTo2000;
    return true;
}

int64_t clock_now_console() {
    // A test source's value is returned as it is, without the offset.
    if (int64_t (*source)() = g_console_source.load()) return source();
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count() - kSecondsTo2000 + kConsoleClockOffset;
}

// Keeps the low 32 bits, which are enough until the year 2136.
uint32_t clock_now_console32() { return uint32_t(clock_now_console()); }

void clock_set_console_source(int64_t (*source)()) { g_console_source.store(source); }

// Works in four-year cycles of 1461 days that start with a leap year, as 2000 does. Day 400 falls
// in year 1 with 34 days left; the common table gives February from day 31, so the date is 4
// February 2001.
int rtc_from_seconds(uint8_t* record, uint64_t seconds, int status) {
    static const int cycle[4] = {0, 366, 731, 1096};
    static const int leap[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    static const int common[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    uint64_t days = seconds / 86400;
    int rest = int(seconds % 86400);
    uint64_t d = days % 1461;
    int i = 3;
    while (d < uint64_t(cycle[i])) --i;
    d -= uint64_t(cycle[i]);
    uint64_t year = days / 1461 * 4 + uint64_t(i);
    const int* table = i == 0 ? leap : common;
    int j = 11;
    while (uint64_t(table[j]) > d) --j;
    record[0] = uint8_t(status);
    storeTime(record, CivilTime{int(year % 100), j + 1, int(d - uint64_t(table[j]) + 1), rest / 3600, rest / 60 % 60,
                                rest % 60});
    return status;
}

void clock_to_utc(uint8_t* record) { storeTime(record, civil_from_seconds(recordSeconds(record) - kConsoleClockOffset)); }

void clock_to_local(uint8_t* record) {
    CivilTime time = civil_from_seconds(recordSeconds(record) - kConsoleClockOffset);
    // Converts a copy, so that UTC stays in time if the conversion fails.
    CivilTime local = time;
    if (clock_os_utc_to_local(local)) time = local;
    storeTime(record, time);
}

int bcd_clock_from_seconds_utc(uint8_t* record, uint64_t seconds, int status) {
    rtc_from_seconds(record, seconds, status);
    ClockLock lock;
    clock_to_utc(record);
    return status;
}

// The status goes into byte 0 and is returned; the conversion to local time leaves that byte
// alone.
int bcd_clock_from_seconds_local(uint8_t* record, uint64_t seconds, int status) {
    rtc_from_seconds(record, seconds, status);
    ClockLock lock;
    clock_to_local(record);
    return status;
}

void clock_lock_init() {
    // A repeated call keeps the semaphore already made.
    if (g_clock_lock < 0) g_clock_lock = createSemaphoreRetrying(1);
}
