#include "files/settings/settings_value.h"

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
int hex_digit(char c) {
    c = lower(c);
    return is_digit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A base-16 number after its "0x" as the C library reads one: digits with an optional point,
// then an optional binary exponent "p". Null when no digit follows the "0x".
const char* hex_number(const char* p, double& value) {
    uint64_t mantissa = 0;
    long shift = 0;
    int digits = 0;
    bool point = false;
    for (;; ++p) {
        if (*p == '.' && !point) {
            point = true;
            continue;
        }
        const int d = hex_digit(*p);
        if (d < 0) break;
        ++digits;
        // Sixty bits are more than a double keeps; later digits only move the point.
        if (mantissa >> 56 == 0) {
            mantissa = mantissa * 16 + uint64_t(d);
            if (point) shift -= 4;
        } else if (!point) {
            shift += 4;
        }
    }
    if (digits == 0) return nullptr;
    if (*p == 'p' || *p == 'P') {
        const char* q = p + 1;
        const bool negative = *q == '-';
        if (*q == '+' || *q == '-') ++q;
        if (is_digit(*q)) {
            long exponent = 0;
            for (; is_digit(*q); ++q) exponent = exponent < 100000 ? exponent * 10 + (*q - '0') : exponent;
            shift += negative ? -exponent : exponent;
            p = q;
        }
    }
    value = std::ldexp(double(mantissa), int(shift < -200000 ? -200000 : shift > 200000 ? 200000 : shift));
    return p;
}
}  // namespace

bool text_equal_nocase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
}

bool value_on_off(const char* text, bool default_on) {
    if (!text) return default_on;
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
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return int(n);
}

value_number value_read_int(const char* text, int& value) {
    value = 0;
    if (!text) return value_number::none;
    const char* p = text;
    while (is_blank(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (!is_digit(*p)) return value_number::none;
    // Counted in 64 bits and stopped once past the 32-bit range, however many digits follow.
    int64_t n = 0;
    bool too_big = false;
    for (; is_digit(*p); ++p) {
        n = n * 10 + (*p - '0');
        if (n > int64_t(INT_MAX) + 1) {
            too_big = true;
            n = int64_t(INT_MAX) + 1;
        }
    }
    if (negative) n = -n;
    if (too_big || n > INT_MAX || n < INT_MIN) return value_number::too_big;
    value = int(n);
    while (is_blank(*p)) ++p;
    return *p ? value_number::leading : value_number::whole;
}

bool value_leading_decimal(const char* text, double& value, const char** end) {
    value = 0;
    if (end) *end = text;
    if (!text) return false;
    const char* p = text;
    while (is_blank(*p)) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    double hex = 0;
    const char* hex_end = p[0] == '0' && lower(p[1]) == 'x' ? hex_number(p + 2, hex) : nullptr;
    if (hex_end) {
        // Infinity from a huge exponent is no number, as below.
        if (!std::isfinite(hex)) return false;
        value = *start == '-' ? -hex : hex;
        if (end) *end = hex_end;
        return true;
    }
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
        if (is_digit(*q)) {
            while (is_digit(*q)) ++q;
            p = q;
        }
    }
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
