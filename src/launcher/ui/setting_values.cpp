/*
 * Converts between the text of a settings file, the numbers behind the controls and the text shown
 * to the user. Reading goes through parse_number_or_ratio, which choice matching, sliders and
 * number rows share, so they agree on what counts as a number. Row limits, steps and decimals come
 * from the SettingRow passed in, and nothing is stored between calls. Frame caps stay in
 * milliseconds throughout, with 0 for no cap, and are turned into a rate only for display, typing
 * and stepping.
 */
#include "launcher/ui/setting_values.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "base/text/util.h"
#include "files/settings/settings_value.h"

namespace ui {

namespace {
bool is_blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f' || c == L'\v'; }

// The number the game reads from the same text (its settings' own reader): what wcstod reads
// but for its locale, with no NaN or infinity. Returns the characters consumed (0: none).
size_t read_decimal(const std::wstring& text, size_t from, double& value) {
    std::string narrow;
    // Characters past ASCII can belong to no number: they only end it.
    for (size_t i = from; i < text.size(); ++i) narrow.push_back(text[i] < 128 ? char(text[i]) : '?');
    const char* end = nullptr;
    if (!value_leading_decimal(narrow.c_str(), value, &end)) return 0;
    return size_t(end - narrow.c_str());
}

std::wstring lower(std::wstring s) {
    for (auto& c : s) c = wchar_t(std::towlower(wint_t(c)));
    return s;
}

std::wstring widen_ascii(const char* s) {
    std::wstring out;
    while (*s) out.push_back(wchar_t(static_cast<unsigned char>(*s++)));
    return out;
}
}  // namespace

std::optional<double> parse_number_or_ratio(const std::wstring& text) {
    double first = 0;
    size_t used = read_decimal(text, 0, first);
    if (!used) return std::nullopt;
    size_t i = used;
    if (i < text.size() && text[i] == L':') {
        double second = 0;
        size_t more = read_decimal(text, i + 1, second);
        // A colon must be followed at once by a number, and a zero is refused before the division.
        // "16:9" gives about 1.778, "16:" and "16:0" give nothing.
        if (!more || second == 0) return std::nullopt;
        first /= second;
        i += 1 + more;
    }
    for (; i < text.size(); ++i) {
        if (text[i] != L' ') return std::nullopt;
    }
    return first;
}

bool values_match(const std::wstring& text, const std::wstring& value) {
    auto a = parse_number_or_ratio(text), b = parse_number_or_ratio(value);
    // The tolerance lets a rounded decimal match a ratio: 1.778 and 16:9 differ by 0.0002 where
    // 0.0027 is allowed. It is taken from the second argument, and near zero it is 0.0015.
    if (a && b) return std::fabs(*a - *b) <= std::fmax(std::fabs(*b), 1.0) * 0.0015;
    return lower(text) == lower(value);
}

std::wstring format_number(const wchar_t* format, double value) {
    // The translated format's conversions agree with the English ones (the catalogue checks).
    std::string narrow = wide_to_utf8(tr_wide(format));
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, narrow.c_str(), value);
    std::wstring out = utf8_to_wide(buffer);
    // The limit counts wide characters, so it is applied after the conversion from UTF-8 and
    // cannot split a byte sequence.
    if (out.size() > 63) out.resize(63);
    return out;
}

std::wstring format_percent(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g%%", value);
    return widen_ascii(buffer);
}

std::wstring format_render_scale(double value) {
    if (value <= 100) return format_percent(value);
    return tr_format_wide(L"%s (supersampling)", format_percent(value));
}

std::wstring format_race_wheels(double value) {
    if (value < 0.5) return tr_wide(L"Always menu wheels");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f km/h", value);
    return widen_ascii(buffer);
}

std::wstring format_milliseconds(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f ms", value);
    return widen_ascii(buffer);
}

std::wstring format_degrees(double value) { return format_number(L"%.0f degrees", value); }

std::wstring format_course_horizontal(double value) {
    return tr_format_wide(value < 0 ? L"%s (horizontal, mirrored)" : L"%s (horizontal)", format_percent(value));
}

std::wstring format_course_height(double value) { return tr_format_wide(L"%s (height)", format_percent(value)); }

std::wstring format_whole(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return widen_ascii(buffer);
}

std::wstring format_two_decimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return widen_ascii(buffer);
}

std::wstring slider_value_text(const SettingRow& row, double value) {
    char buffer[64];
    const char* format = row.decimals <= 0 ? "%.0f" : row.decimals == 1 ? "%.1f" : "%.2f";
    std::snprintf(buffer, sizeof buffer, format, value);
    return widen_ascii(buffer);
}

int slider_steps(const SettingRow& row) {
    // Written as a negation so that a NaN step gives 0 as well as a zero or negative one.
    if (!(row.step > 0)) return 0;
    // Rounding matters because a quotient such as 0.3 / 0.1 can fall just below the whole number,
    // and truncation would lose the last step.
    return int(std::lround((row.max - row.min) / row.step));
}

double slider_value_at(const SettingRow& row, int position) {
    int steps = slider_steps(row);
    if (position < 0) position = 0;
    if (position > steps) position = steps;
    double value = row.min + position * row.step;
    double scale = std::pow(10.0, row.decimals);
    // Removes the error of the multiplication: 3 steps of 0.1 make 0.30000000000000004, which
    // becomes 0.3 with one decimal.
    value = std::round(value * scale) / scale;
    // A course scale never takes the value 0; the slider's zero position gives one step instead,
    // so with a step of 5 it reads 5.
    if (row.course_scale && value == 0) value = row.step;
    return value;
}

int slider_position_of(const SettingRow& row, double value) {
    if (!(row.step > 0)) return 0;
    // Takes the nearest step, so a file value between two steps still gets a position, and values
    // beyond the range end at the slider's ends.
    long position = std::lround((value - row.min) / row.step);
    long steps = slider_steps(row);
    if (position < 0) position = 0;
    if (position > steps) position = steps;
    return int(position);
}

double row_value_of_text(const SettingRow& row, const std::wstring& text) {
    if (auto v = parse_number_or_ratio(text)) return *v;
    // The default is tried when the file's text is empty or no number, and the row's minimum when
    // the default is no number either.
    if (auto v = parse_number_or_ratio(row.default_text)) return *v;
    return row.min;
}

double number_row_value(const SettingRow& row, const std::wstring& text) {
    // Halves round upwards, also below zero: 2.5 gives 3 and -2.5 gives -2. The bounds are applied
    // after rounding.
    double value = std::floor(row_value_of_text(row, text) + 0.5);
    if (value < row.min) value = row.min;
    if (value > row.max) value = row.max;
    return value;
}

std::wstring with_thousands(double whole) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    std::wstring digits = widen_ascii(buffer);
    size_t first = (!digits.empty() && digits[0] == L'-') ? 1 : 0;
    // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 and
    // then 1,234,567. Starting after the sign keeps -123 from gaining a comma.
    for (size_t at = digits.size(); at > first + 3; at -= 3) digits.insert(at - 3, L",");
    return digits;
}

std::optional<std::wstring> number_text_to_write(const SettingRow& row, const std::wstring& typed) {
    std::string digits;
    for (size_t i = 0; i < typed.size() && i < 63; ++i) {
        // Other characters are dropped, so the commas that with_thousands adds do no harm:
        // "12,000" gives 12000.
        if (typed[i] >= L'0' && typed[i] <= L'9') digits.push_back(char(typed[i]));
    }
    if (digits.empty()) return std::nullopt;
    double value = std::strtod(digits.c_str(), nullptr);
    if (value < row.min) value = row.min;
    if (value > row.max) value = row.max;
    return format_whole(value);
}

uint32_t colour_of_text(const std::wstring& text, uint32_t default_colour) {
    if (text.size() != 6) return default_colour;
    uint32_t colour = 0;
    for (wchar_t c : text) {
        int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'a' && c <= L'f' ? c - L'a' + 10 : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
        if (digit < 0) return default_colour;
        // The first digit ends up highest, so the leading pair lands in bits 16 to 23, the order
        // in which colour_text writes it back.
        colour = colour * 16 + uint32_t(digit);
    }
    return colour;
}

std::wstring colour_text(uint32_t colour) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%06X", unsigned(colour & 0xFFFFFF));
    return widen_ascii(buffer);
}

bool colour_text_is_dark(uint32_t colour) {
    unsigned r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    // The weights add up to 10, so the limit of 1280 is a mean brightness of 128: grey 127 gives
    // 1270 and is dark, grey 128 is not.
    return 3 * r + 6 * g + b < 1280;
}

Choice as_set_choice(const std::wstring& value) { return {tr_format_wide(L"%s (as set)", value), value}; }

int matching_choice(const SettingRow& row, const std::wstring& text) {
    for (size_t i = 0; i < row.choices.size(); ++i) {
        // The first match wins, so the order of the choices decides when two lie within the
        // tolerance of the same text.
        if (values_match(text, row.choices[i].second)) return int(i);
    }
    return -1;
}

namespace {
constexpr double k_rates[] = {30, 40, 45, 48, 50, 60, 72, 75, 90, 100, 120, 144, 165, 170, 175, 180, 200, 240, 280, 300, 360, 480, 500};

double bound_cap(double ms) {
    // Zero, negative and NaN input all mean no cap. Any other value is kept within 1 to 100 ms.
    if (!(ms > 0)) return 0;
    return ms < 1 ? 1 : ms > 100 ? 100 : ms;
}
}  // namespace

FrameCapTexts frame_cap_texts(double ms) {
    if (ms < 1) return {L"0", L"0"};
    char rate[64], time[64];
    // The rate is rounded to two decimals before printing, so 16.667 ms shows 60 instead of
    // 59.9988.
    std::snprintf(rate, sizeof rate, "%g", std::round(100000.0 / ms) / 100.0);
    std::snprintf(time, sizeof time, "%.3f", ms);
    return {widen_ascii(rate), widen_ascii(time)};
}

double frame_cap_from_typed(const std::wstring& typed, bool is_rate) {
    std::wstring text = typed.substr(0, 63);
    size_t start = 0;
    while (start < text.size() && is_blank(text[start])) ++start;
    double value = 0;
    // Text after the number is ignored, since the count of characters read is tested only for
    // zero. No number, zero or a negative one means no cap.
    if (!read_decimal(text, start, value) || !(value > 0)) return 0;
    // The bounds apply to the time, not the rate: 144 gives about 6.944 ms, 2000 would be 0.5 ms
    // and becomes 1, and 5 would be 200 ms and becomes 100.
    if (is_rate) value = 1000.0 / value;
    return bound_cap(value);
}

std::wstring frame_cap_file_text(double ms) {
    if (!(ms > 0)) return L"0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", ms);
    return widen_ascii(buffer);
}

double step_frame_cap_rate(double ms, int delta) {
    double rate = ms > 0 ? 1000.0 / ms : 0;
    double next = 0;
    if (rate == 0) {
        // From no cap, a step up enters the list at its lowest rate and a step down at its
        // highest.
        next = delta > 0 ? 30 : 500;
    } else if (delta > 0) {
        for (double r : k_rates) {
            // The margin absorbs the three decimals of the file: 16.667 ms is 59.9988, and without
            // it a step up would find 60 again instead of 72. Above the last rate nothing is found
            // and next stays 0, no cap.
            if (r > rate * 1.002) {
                next = r;
                break;
            }
        }
    } else {
        for (double r : k_rates) {
            // There is no break, so the last rate below the current one remains; this relies on
            // k_rates being in ascending order. Below 30 none is found and the cap is removed.
            if (r < rate * 0.998) next = r;
        }
    }
    return next > 0 ? 1000.0 / next : 0;
}

double step_frame_cap_time(double ms, int delta, double refresh_rate) {
    if (!(ms > 0)) {
        if (delta <= 0) return 0;
        if (!(refresh_rate > 1)) refresh_rate = 60;
        // Starts at the screen's frame time, cut to two decimals so that the cap is never slower
        // than the screen: 60 Hz gives 16.66 ms.
        return std::floor(100000.0 / refresh_rate) / 100.0;
    }
    double step = std::abs(delta) * 0.01;
    // A delta of 0 would divide by zero below.
    if (step == 0) return ms;
    // Moves to the next multiple of the step instead of adding it: 16.667 goes up to 16.67 and
    // down to 16.66. The small offset keeps a value already on a multiple from landing on itself
    // again through rounding error.
    double next = delta > 0 ? (std::floor(ms / step + 0.000001) + 1) * step : (std::ceil(ms / step - 0.000001) - 1) * step;
    // Stepping below 1 ms removes the cap. The limit lies a hair under 1 so that a result meant as
    // exactly 1 is kept.
    if (next < 0.999999999) return 0;
    return next > 100 ? 100 : next;
}

}  // namespace ui
