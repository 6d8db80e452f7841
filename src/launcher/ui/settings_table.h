// The rows of the launcher's Display, Graphics, Audio, Game and Debug pages: one table, built
// once when the window is made. A row's index is its identity (its controls' ids derive from it),
// so rows are only ever appended, in a fixed order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct HWND__;

namespace ui {

using Choice = std::pair<std::wstring, std::wstring>;  // shown label, stored value
using ValueFormat = std::wstring (*)(double value);

struct SettingRow {
    int page = 0;     // tab index: 1 Display, 2 Graphics, 3 Audio, 4 Game, 6 Debug
    int sub_tab = 0;  // Game page: 0 General .. 5 Challenges
    std::wstring label;
    std::wstring section;
    std::wstring key;
    std::wstring default_text;
    std::vector<Choice> choices;
    HWND__* control = nullptr;
    double min = 0, max = 0, step = 0;
    int decimals = 0;
    ValueFormat format = nullptr;
    HWND__* side_control = nullptr;
    double last_value = 0;
    bool course_scale = false;
    bool has_default_button = false;
    bool is_colour = false;
    uint32_t colour = 0;  // 0xRRGGBB
    uint32_t default_colour = 0;
    bool is_number = false;
    std::wstring depends_key, depends_value;  // empty key: no dependency

    bool is_choice() const { return !is_colour && !is_number && !(step > 0); }
};

using SettingTable = std::vector<SettingRow>;

constexpr size_t setting_row_count = 122;

// Appends the 122 rows; the launcher folder is where the installed releases are looked for.
void build_settings_table(SettingTable& table, const std::wstring& launcher_folder);
void add_choice_row(SettingTable& table, int page, const std::wstring& label, const wchar_t* section, const wchar_t* key,
                    const wchar_t* default_text, std::vector<Choice> choices);
void add_slider_row(SettingTable& table, int page, const std::wstring& label, const wchar_t* section, const wchar_t* key,
                    const wchar_t* default_text, double min, double max, double step, int decimals, ValueFormat format);
void add_number_row(SettingTable& table, int page, const std::wstring& label, const wchar_t* section, const wchar_t* key,
                    const wchar_t* default_text, double min, double max);

// "Default" then the menu languages found in the installed releases (all seven when none is).
std::vector<Choice> game_language_choices(const std::wstring& launcher_folder);
// The automatic entry, then the nine interface languages by their native names.
std::vector<Choice> interface_language_choices();

}  // namespace ui
