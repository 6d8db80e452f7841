/*
 * Writes numbers, lap times, speeds and dates as display text into a buffer the caller owns. A
 * null buffer or a size of 0 is left alone, and longer text is cut to fit with its terminator
 * kept. Speeds and dates also depend on shared settings, the active units and the region, read at
 * each call.
 */
#include "game/database/display_format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "game/database/region_units.h"

void formatNumber(char* text, size_t size, int64_t value) {
    if (!text || !size) return;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%" PRId64, value);
    char grouped[64];
    size_t out = sizeof grouped - 1;
    grouped[out] = 0;
    const size_t n = std::strlen(digits);
    // Fills the buffer from its end, taking digits from the right: -1234567 becomes "-1,234,567".
    for (size_t i = 0; i < n; ++i) {
        const char c = digits[n - 1 - i];
        grouped[--out] = c;
        // A comma needs another digit to its left, so -123 does not turn into "-,123".
        const bool more = i + 1 < n && digits[n - 2 - i] != '-';
        if ((i + 1) % 3 == 0 && more) grouped[--out] = ',';
    }
    std::snprintf(text, size, "%s", grouped + out);
}

void formatLapTime(char* text, size_t size, uint32_t ms) {
    if (!text || !size) return;
    if (ms == kNoLapTime) {
        std::snprintf(text, size, "%c'%c%c.%c%c%c", kBlankDigit, kBlankDigit, kBlankDigit, kBlankDigit, kBlankDigit,
                      kBlankDigit);
        return;
    }
    // 3723045 ms splits into 1, 2, 3 and 45, shown as 1:02'03.045.
    const unsigned hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60, thousandths = ms % 1000;
    if (hours > 0) std::snprintf(text, size, "%u:%02u'%02u.%03u", hours, minutes, seconds, thousandths);
    else std::snprintf(text, size, "%u'%02u.%03u", ms / 60000, seconds, thousandths);
}

void formatSpeed(char* text, size_t size, float mps) {
    if (!text || !size) return;
    const char* unit = activeUnits.speedUnit();
    // Written as a negation so that a NaN, which fails every comparison, gives blanks too.
    if (!(mps > 0)) {
        std::snprintf(text, size, "%c%c%c.%c%s", kBlankDigit, kBlankDigit, kBlankDigit, kBlankDigit, unit);
        return;
    }
    const float v = activeUnits.speedFromMps(mps);
    // Speeds past what an int holds are no speeds a car reaches: shown as the largest.
    const int tenths = v < 2.0e8f ? int(v * 10) : 2000000000;
    // The tenths were cut and not rounded: 12.39 gives 123 and is shown as 12.3.
    std::snprintf(text, size, "%d.%1d%s", tenths / 10, tenths % 10, unit);
}

void formatDate(char* text, size_t size, int day, int month, int year, bool fullYear) {
    if (!text || !size) return;
    const bool japan = regionSetting.value == 0;
    const char b = kBlankDigit;
    if (fullYear && year < 2000) {
        if (japan) std::snprintf(text, size, "%c%c%c%c/%c%c/%c%c", b, b, b, b, b, b, b, b);
        else std::snprintf(text, size, "%c%c/%c%c/%c%c%c%c", b, b, b, b, b, b, b, b);
        return;
    }
    if (!fullYear && year < 0) {
        std::snprintf(text, size, "%c%c/%c%c/%c%c", b, b, b, b, b, b);
        return;
    }
    if (japan) std::snprintf(text, size, "%02d/%02d/%02d", year, month, day);
    else std::snprintf(text, size, "%02d/%02d/%02d", day, month, year);
}
