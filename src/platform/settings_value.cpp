/*
 * Turns setting text into switches, list choices, integers, decimals and colours, and writes a
 * switch back as text. Text that does not fit gives the caller's default or fallback, 0, false or
 * -1, depending on the reader. Switches and choices compare through text_equal_nocase, which folds
 * only the letters A to Z.
 */
#include "platform/settings_value.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

bool text_equal_nocase(const char* a, const char* b) {
    // Two nulls are unequal as well, so value_choice with a null text ends at its fallback.
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
}

bool value_on_off(const char* text, bool default_on) {
    if (!text) return default_on;
    // Only a clear opposite overturns the default: "maybe" reads as on when default_on is true and
    // as off when it is false.
    if (default_on) return !(text_equal_nocase(text, "off") || std::strcmp(text, "0") == 0);
    return text_equal_nocase(text, "on") || std::strcmp(text, "1") == 0;
}

const char* value_on_off_text(bool on) { return on ? "on" : "off"; }

int value_choice(const char* text, const char* const* list, int count, int fallback) {
    for (int i = 0; i < count; ++i) {
        if (text_equal_nocase(text, list[i])) return i;
    }
    return fallback;
}

int value_leading_int(const char* text) {
    if (!text) return 0;
    errno = 0;
    long long n = std::strtoll(text, nullptr, 10);
    // Clamped before the narrowing cast: "3000000000" gives INT_MAX. Trailing text is ignored, so
    // "12px" gives 12.
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return int(n);
}

bool value_leading_decimal(const char* text, double& value, const char** end) {
    value = 0;
    if (end) *end = text;
    if (!text) return false;
    const char* p = text;
    while (is_blank(*p)) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    while (is_digit(*p)) ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) ++p, ++digits;
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        // An exponent counts only with a digit in it: "2em" reads 2 and leaves end at the e, while
        // "2e3m" reads 2000 and leaves it at the m.
        if (is_digit(*q)) {
            while (is_digit(*q)) ++q;
            p = q;
        }
    }
    // The copy holds strtod to the span scanned above: of "0x10" it sees just the 0, not a
    // hexadecimal 16.
    std::string number(start, size_t(p - start));
    double read = std::strtod(number.c_str(), nullptr);
    // A number beyond the double range reads as infinity: no number, like "inf" itself, so
    // that no later division can make a NaN of it.
    if (!std::isfinite(read)) return false;
    value = read;
    if (end) *end = p;
    return true;
}

int32_t value_colour(const char* text) {
    if (!text || std::strlen(text) != 6) return -1;
    // Base-16 digits after an optional "0x", and nothing else: the number reader would also take
    // a sign or blanks.
    int32_t n = 0;
    // The prefix counts towards the six characters, so four digits remain after it: "0x00ff" gives
    // 255, "ff8000" gives 16744448.
    int from = text[0] == '0' && lower(text[1]) == 'x' ? 2 : 0;
    for (int i = from; i < 6; ++i) {
        char c = lower(text[i]);
        int digit = is_digit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return -1;
        n = n * 16 + digit;
    }
    return n;
}

int value_clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }
