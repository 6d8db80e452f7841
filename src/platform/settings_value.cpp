#include "platform/settings_value.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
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
        if (is_digit(*q)) {
            while (is_digit(*q)) ++q;
            p = q;
        }
    }
    std::string number(start, size_t(p - start));
    value = std::strtod(number.c_str(), nullptr);
    if (end) *end = p;
    return true;
}

int32_t value_colour(const char* text) {
    if (!text || std::strlen(text) != 6) return -1;
    char* end = nullptr;
    long n = std::strtol(text, &end, 16);
    if (end != text + 6 || n < 0 || n > 0xFFFFFF) return -1;
    return int32_t(n);
}

int value_clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }
