/*
 * Writes numbers, dates, speeds and lap times as display text, compares and cuts names, and zeroes
 * memory. Unset or out-of-range dates, speeds and lap times give fixed placeholder text instead of
 * digits. The region settings choose the date order and the speed unit. Results go into the
 * caller's buffer, which must be large enough, as only formatDataNumber is told its size.
 */
#include "game/util/game_texts.h"

#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/database/region_units.h"

namespace gameutil {

namespace {
constexpr uint32_t kUnsetLapTime = 359999999;  // 99 hours 59 minutes 59.999 seconds
}

void formatNumber(char* out, int64_t value) {
    char digits[32];
    gameSprintf(digits, "%ld", value);
    // A sign is never grouped: "-1,234", not "-,234"-like forms.
    const char* start = digits[0] == '-' ? digits + 1 : digits;
    const int count = int(std::strlen(start));
    char grouped[64];
    int n = 0;
    if (start != digits) grouped[n++] = '-';
    for (int i = 0; i < count; ++i) {
        grouped[n++] = start[i];
        // A comma follows when the digits still to come are a multiple of three: in 1234567 six
        // remain after the 1 and three after the 4.
        int after = count - 1 - i;
        if (after > 0 && after % 3 == 0) grouped[n++] = ',';
    }
    grouped[n] = 0;
    std::memcpy(out, grouped, size_t(n) + 1);
}

// fullYear only chooses the lowest valid year, 2000 or 0, and the placeholder; the year is printed
// as passed.
void formatDate(char* out, int day, int month, int year, int fullYear) {
    const bool japan = isJapan();
    if (fullYear && year < 2000) {
        std::strcpy(out, japan ? "\x7f\x7f\x7f\x7f/\x7f\x7f/\x7f\x7f" : "\x7f\x7f/\x7f\x7f/\x7f\x7f\x7f\x7f");
        return;
    }
    if (!fullYear && year < 0) {
        std::strcpy(out, "\x7f\x7f/\x7f\x7f/\x7f\x7f");
        return;
    }
    if (japan) {
        gameSprintf(out, "%02d/%02d/%02d", year, month, day);
    } else {
        gameSprintf(out, "%02d/%02d/%02d", day, month, year);
    }
}

void formatSpeed(char* out, float metresPerSecond) {
    const char* unit = activeUnits.speedUnit();
    // Written as a negation so that a NaN takes the placeholder too, as zero and negative speeds
    // do.
    if (!(metresPerSecond > 0.0f)) {
        gameSprintf(out, "\x7f\x7f\x7f.\x7f%s", unit);
        return;
    }
    float speed = activeUnits.speedFromMps(metresPerSecond);
    int whole = int(speed);
    // The tenth is cut, not rounded: 12.39 shows as 12.3.
    int tenth = int((speed - float(whole)) * 10.0f);
    gameSprintf(out, "%d.%1d%s", whole, tenth, unit);
}

void formatLapTime(char* out, uint32_t milliseconds) {
    if (milliseconds >= kUnsetLapTime) {
        std::strcpy(out, "\x7f'\x7f\x7f.\x7f\x7f\x7f");
        return;
    }
    const int thousandths = int(milliseconds % 1000);
    const int seconds = int(milliseconds / 1000 % 60);
    const int minutes = int(milliseconds / 60000 % 60);
    const int hours = int(milliseconds / 3600000);
    // 3661001 ms gives 1:01'01.001, while 61001 ms gives 1'01.001 without hours.
    if (hours > 0) {
        gameSprintf(out, "%d:%02d'%02d.%03d", hours, minutes, seconds, thousandths);
    } else {
        gameSprintf(out, "%d'%02d.%03d", minutes, seconds, thousandths);
    }
}

// Returns the length kept: "car_red_2" becomes "car_red" and gives 7. Without an underscore the
// whole text is copied and -1 returned.
int stripLastUnderscore(char* out, const char* text) {
    std::strcpy(out, text);
    const char* cut = std::strrchr(text, '_');
    if (!cut) return -1;
    int at = int(cut - text);
    out[at] = 0;
    return at;
}

int namesEqual(const char* a, const char* b) {
    // Tested before the pointers are compared, so two nulls are not equal.
    if (!a || !b) return 0;
    return a == b || std::strcmp(a, b) == 0 ? 1 : 0;
}

// A text shorter than the prefix fails at its terminator, so nothing past it is read. An empty
// prefix matches.
int textStartsWith(const char* prefix, const char* text) {
    if (!prefix || !text) return 0;
    for (size_t i = 0; prefix[i]; ++i)
        if (prefix[i] != text[i]) return 0;
    return 1;
}

int textEndsWith(const char* suffix, const char* text) {
    if (!suffix || !text) return 0;
    const size_t s = std::strlen(suffix), t = std::strlen(text);
    // Keeps t - s from wrapping below zero.
    if (s > t) return 0;
    return std::memcmp(suffix, text + (t - s), s + 1) == 0 ? 1 : 0;
}

void clearBlock(void* block, int32_t size) {
    // Whole words are written when the size is a multiple of 4, so such a block must be aligned
    // for them. A size of zero or less writes nothing.
    if (size > 0 && size % 4 == 0) {
        auto* words = static_cast<uint32_t*>(block);
        for (int32_t i = 0; i < size / 4; ++i) words[i] = 0;
    } else {
        auto* bytes = static_cast<uint8_t*>(block);
        for (int32_t i = 0; i < size; ++i) bytes[i] = 0;
    }
}

void formatDataNumber(char* out, size_t size, const char* format, int value) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!format) return;
    int numbers = 0;
    bool plain = true;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char* q = p + 1;
        while (*q == '-' || *q == '+' || *q == ' ' || *q == '0' || *q == '#') ++q;
        while (*q >= '0' && *q <= '9') ++q;
        // The format is used as one only with a single %d, flags and width allowed: "Lap %02d"
        // with 7 gives "Lap 07". Another conversion, a second number or a lone percent sign could
        // read arguments that were not passed, so such text is copied as it stands.
        if (*q != 'd' || ++numbers > 1) {
            plain = false;
            break;
        }
        p = q;
    }
    if (plain && numbers == 1) std::snprintf(out, size, format, value);
    else std::snprintf(out, size, "%s", format);
}

}  // namespace gameutil
