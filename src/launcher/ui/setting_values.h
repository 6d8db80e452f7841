// Value texts of the settings pages: how a file's text is read and compared with a choice, how
// slider, number, colour and frame-cap values are computed and written. No window here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "launcher/ui/settings_table.h"

namespace ui {

// A decimal number, optionally ":" and a non-zero second number (a ratio), then blanks only.
std::optional<double> parse_number_or_ratio(const std::wstring& text);
// Numerically within 0.15 % (of the value, at least of 1), else equal ignoring case.
bool values_match(const std::wstring& text, const std::wstring& value);

// The format (translated) filled with one number; at most 63 characters.
std::wstring format_number(const wchar_t* format, double value);
std::wstring format_percent(double value);
std::wstring format_render_scale(double value);
std::wstring format_race_wheels(double value);
std::wstring format_milliseconds(double value);
std::wstring format_degrees(double value);
std::wstring format_course_horizontal(double value);
std::wstring format_course_height(double value);
std::wstring format_whole(double value);
std::wstring format_two_decimals(double value);

// "%.0f", "%.1f" or "%.2f" by the row's decimals (2 for more).
std::wstring slider_value_text(const SettingRow& row, double value);
int slider_steps(const SettingRow& row);
double slider_value_at(const SettingRow& row, int position);
int slider_position_of(const SettingRow& row, double value);
// The file's text of a slider or number row as a value: the text, else the default, else min.
double row_value_of_text(const SettingRow& row, const std::wstring& text);

// A number row: the file's text shown rounded, bounded, with a comma before each group of three.
double number_row_value(const SettingRow& row, const std::wstring& text);
std::wstring with_thousands(double whole);
// The digits typed into a number field, bounded and written "%.0f"; none when no digit.
std::optional<std::wstring> number_text_to_write(const SettingRow& row, const std::wstring& typed);

// Exactly six hex digits, else the row's default colour.
uint32_t colour_of_text(const std::wstring& text, uint32_t default_colour);
std::wstring colour_text(uint32_t colour);
bool colour_text_is_dark(uint32_t colour);  // white text on it

// The "%s (as set)" entry for a file value none of the choices matches.
Choice as_set_choice(const std::wstring& value);
// The choice the file's text selects; -1 when none matches.
int matching_choice(const SettingRow& row, const std::wstring& text);

// The frame-rate cap, kept in milliseconds ("FrameCap" of Graphics); 0 is no cap.
struct FrameCapTexts {
    std::wstring rate, time;
};
FrameCapTexts frame_cap_texts(double milliseconds);
// The typed text of the rate field (is_rate) or the time field as the cap to write.
double frame_cap_from_typed(const std::wstring& typed, bool is_rate);
std::wstring frame_cap_file_text(double milliseconds);
double step_frame_cap_rate(double milliseconds, int delta);
double step_frame_cap_time(double milliseconds, int delta, double refresh_rate);

}  // namespace ui
