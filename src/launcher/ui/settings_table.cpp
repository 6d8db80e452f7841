/*
 * Builds the list of rows that the launcher's settings pages show, each tying a label to a
 * section, a key and a default. build_settings_table appends them page by page through helpers for
 * choices, sliders, numbers and colours; for the later Game groups it notes the index of the first
 * row, so that the sub-tab and flags can be put on the group afterwards. Two list builders supply
 * the language choices, one by looking into the installed data folders, the other from the
 * interface text. Labels are translated while the rows are built, so the interface language has to
 * be settled before that.
 */
#include "launcher/ui/settings_table.h"

#include "base/text/util.h"
#include "base/ui_text/ui_text.h"
#include "files/settings/settings.h"
#include "launcher/install/install_disc.h"
#include "launcher/install/install_marker.h"
#include "launcher/ui/setting_values.h"

namespace ui {

namespace {
// A choice whose label passes through the interface text, and one shown as it stands.
Choice tr(const wchar_t* label, const wchar_t* value) { return {tr_wide(label), value}; }
Choice as_is(const wchar_t* label, const wchar_t* value) { return {label, value}; }

// Returns a new vector at each call, so a row can take it over by move. The stored words are off
// and on whatever the labels read after translation.
std::vector<Choice> off_on() { return {tr(L"Off", L"off"), tr(L"On", L"on")}; }

// One entry feeds two rows: the code ends both keys, and the defaults are text because a row keeps
// its default as text.
struct SurfaceEntry {
    const wchar_t* code;
    const wchar_t* grip_label;
    const wchar_t* grip_default;
    const wchar_t* resistance_label;
    const wchar_t* resistance_default;
};

// The order here is the order of the rows, so it is part of their indexes. With twelve entries, a
// surface's resistance row stands twelve places after its grip row, and an entry put in the middle
// shifts the rows behind it.
constexpr SurfaceEntry k_surfaces[] = {
    {L"TA", L"Tarmac grip", L"1.00", L"Tarmac resistance", L"0.10"},
    {L"GU", L"Kerbs grip", L"0.90", L"Kerbs resistance", L"0.10"},
    {L"GR", L"Grass grip", L"0.60", L"Grass resistance", L"0.20"},
    {L"SA", L"Sand grip", L"0.60", L"Sand resistance", L"25.50"},
    {L"GV", L"Gravel grip", L"0.60", L"Gravel resistance", L"0.30"},
    {L"DT", L"Dirt grip", L"0.80", L"Dirt resistance", L"0.20"},
    {L"SF", L"SF grip", L"1.00", L"SF resistance", L"0.10"},
    {L"WD", L"WD grip", L"1.00", L"WD resistance", L"0.10"},
    {L"HT", L"HT grip", L"1.10", L"HT resistance", L"0.10"},
    {L"WR", L"Wet tarmac grip", L"0.80", L"Wet tarmac resistance", L"0.10"},
    {L"WH", L"Wet kerbs grip", L"0.80", L"Wet kerbs resistance", L"0.10"},
    {L"WG", L"Wet HT grip", L"0.80", L"Wet HT resistance", L"0.10"},
};

// The code is what has_menu_language is asked for in a data folder, the label goes through the
// interface text, and the value is what the setting stores.
struct LanguageEntry {
    const wchar_t* code;
    const wchar_t* label;
    const wchar_t* value;
};

// game_language_choices walks this table with a fixed 7, in its found array and in both loops, so
// a new language needs that number raised too. The codes are local to the table: GR is German here
// and grass in k_surfaces.
constexpr LanguageEntry k_game_languages[] = {
    {L"JP", L"Japanese", L"japanese"},   {L"US", L"English (US)", L"english_us"}, {L"BR", L"English (UK)", L"english_uk"},
    {L"FR", L"French", L"french"},       {L"GR", L"German", L"german"},           {L"IT", L"Italian", L"italian"},
    {L"SP", L"Spanish", L"spanish"},
};

// Stamps the rows from the given index to the end of the table, so it has to run before the next
// group is appended. Rows outside a stamped range keep sub_tab 0, which is how the General rows
// get theirs.
void set_sub_tab_since(SettingTable& table, size_t from, int sub_tab) {
    for (size_t i = from; i < table.size(); ++i) table[i].sub_tab = sub_tab;
}

// The reference points into the vector and holds until the next row is appended, which may move
// the rows. A row fresh from here counts as a choice row, since is_choice looks at is_colour,
// is_number and step; the caller sets whichever of them makes it another kind.
SettingRow& new_row(SettingTable& table, int page, const std::wstring& label, const wchar_t* section, const wchar_t* key,
                    const wchar_t* default_text) {
    SettingRow& row = table.emplace_back();
    row.page = page;
    row.label = label;
    row.section = section;
    row.key = key;
    row.default_text = default_text;
    return row;
}

// Translates the label and passes the rest on. add_slider_row takes a finished label, so text
// handed to it directly must be translated by the caller.
void slider(SettingTable& t, int page, const wchar_t* label, const wchar_t* section, const wchar_t* key,
            const wchar_t* default_text, double min, double max, double step, int decimals, ValueFormat format) {
    add_slider_row(t, page, tr_wide(label), section, key, default_text, min, max, step, decimals, format);
}

void choice(SettingTable& t, int page, const wchar_t* label, const wchar_t* section, const wchar_t* key,
            const wchar_t* default_text, std::vector<Choice> choices) {
    add_choice_row(t, page, tr_wide(label), section, key, default_text, std::move(choices));
}
}  // namespace

// The choices are taken by value and moved into the row. In this table default_text is a stored
// value and not a label: the anti-aliasing row starts at off, however that entry is worded in the
// interface language.
void add_choice_row(SettingTable& table, int page, const std::wstring& label, const wchar_t* section, const wchar_t* key,
                    const wchar_t* default_text, std::vector<Choice> choices) {
    new_row(table, page, label, section, key, default_text).choices = std::move(choices);
}

// A step above zero is what makes the row a slider, since is_choice tests for it; with step 0 the
// row would pass for a choice row with an empty list. Nothing is checked here, so a default
// outside min and max would be stored as given.
void add_slider_row(SettingTable& table, int page, const std::wstring& label, const wchar_t* section, const wchar_t* key,
                    const wchar_t* default_text, double min, double max, double step, int decimals, ValueFormat format) {
    SettingRow& row = new_row(table, page, label, section, key, default_text);
    row.min = min;
    row.max = max;
    row.step = step;
    row.decimals = decimals;
    row.format = format;
}

// The step stays 0 here, so is_number is what keeps is_choice from taking the row for a list.
void add_number_row(SettingTable& table, int page, const std::wstring& label, const wchar_t* section, const wchar_t* key,
                    const wchar_t* default_text, double min, double max) {
    SettingRow& row = new_row(table, page, label, section, key, default_text);
    row.min = min;
    row.max = max;
    row.is_number = true;
}

// Gathers the menu languages over three releases, numbered 0 to 2: a language is offered when at
// least one installed release has it. When releases are installed but none has a listed language,
// the Default entry stands alone.
std::vector<Choice> game_language_choices(const std::wstring& launcher_folder) {
    bool any_installed = false;
    bool found[7] = {};
    for (int32_t r = 0; r < 3; ++r) {
        const std::wstring folder = install::data_folder_name(r);
        // A folder in another state than installed is passed over and leaves any_installed as it
        // was, so it cannot shorten the list.
        if (install::data_folder_state(launcher_folder, folder) != install::folder_installed) continue;
        any_installed = true;
        for (int i = 0; i < 7; ++i) {
            // A language found once is not looked for again, and a later release without it cannot
            // reset the flag. With US in release 0 and FR in release 1 the result is Default,
            // English (US), French, in table order.
            if (!found[i]) found[i] = install::has_menu_language(launcher_folder, folder, k_game_languages[i].code);
        }
    }
    std::vector<Choice> out{tr(L"Default", L"auto")};
    for (int i = 0; i < 7; ++i) {
        if (!any_installed || found[i]) out.push_back(tr(k_game_languages[i].label, k_game_languages[i].value));
    }
    return out;
}

std::vector<Choice> interface_language_choices() {
    std::vector<Choice> out;
    const std::wstring system_native = ui_text_language_native_wide(ui_text_system_language());
    // The label names the system's present language, but the stored value is auto, so choosing
    // this entry does not pin that language.
    out.push_back({tr_format_wide(L"Automatic (%s)", system_native), L"auto"});
    for (int i = 0; i < kUiLanguages; ++i) {
        // The native name goes in untranslated, so readers can find their language whatever the
        // interface is set to. The stored value is the other name, converted from UTF-8.
        out.push_back({ui_text_language_native_wide(i), utf8_to_wide(ui_text_language_name(i))});
    }
    return out;
}

// Appends without clearing, so a table passed twice would hold the rows twice. The calls below
// make 101 rows besides the HUD colours, which reaches setting_row_count (122) when k_hud_colors
// is 21. Adding or removing a row means changing that constant as well.
void build_settings_table(SettingTable& t, const std::wstring& launcher_folder) {
    const wchar_t* G = L"Graphics";
    const wchar_t* D = L"Display";
    const wchar_t* A = L"Audio";
    const wchar_t* M = L"Game";

    // Display (1).
    choice(t, 1, L"Vertical sync", G, L"VSync", L"off",
           {tr(L"Off", L"off"), tr(L"1 frame", L"1"), tr(L"2 frames", L"2"), tr(L"3 frames", L"3")});
    choice(t, 1, L"Menu aspect", D, L"MenuAspect", L"original",
           {tr(L"Original (4:3)", L"original"), as_is(L"16:9", L"16:9"), tr(L"Stretch", L"stretch")});
    choice(t, 1, L"Movie aspect", D, L"MovieAspect", L"original", {tr(L"Original", L"original"), tr(L"Stretch", L"stretch")});

    // Graphics (2).
    choice(t, 2, L"Anti-aliasing", G, L"AntiAliasing", L"off",
           {tr(L"Off", L"off"), as_is(L"FXAA", L"fxaa"), as_is(L"MSAA 2x", L"msaa2"), as_is(L"MSAA 4x", L"msaa4"),
            as_is(L"MSAA 8x", L"msaa8"), as_is(L"AGSS 2x", L"agss2"), as_is(L"AGSS 4x", L"agss4"), as_is(L"AGSS 8x", L"agss8")});
    choice(t, 2, L"Anisotropic filtering", G, L"AnisotropicFiltering", L"off",
           {tr(L"Off", L"off"), as_is(L"2x", L"2"), as_is(L"4x", L"4"), as_is(L"8x", L"8"), as_is(L"16x", L"16")});
    // From 10 to 400 in steps of 5 there are 79 positions, and the default 100 is one of them.
    slider(t, 2, L"Resolution scale", G, L"RenderScale", L"100", 10, 400, 5, 0, format_render_scale);
    // Label and stored value run opposite ways: the key says whether levels of detail are in use,
    // so "Always best" is stored as off.
    choice(t, 2, L"Levels of detail", G, L"Lod", L"on", {tr(L"Normal", L"on"), tr(L"Always best", L"off")});
    choice(t, 2, L"Road reflection", G, L"ReflectionDetail", L"original", {tr(L"Normal", L"original"), tr(L"High", L"full")});
    choice(t, 2, L"Road reflection resolution", G, L"ReflectionResolution", L"normal",
           {tr(L"Normal", L"normal"), tr(L"Half", L"half"), tr(L"Full", L"full")});
    // The stored words differ from the labels: the default all is shown as "Normal", and "Low" is
    // stored as large.
    choice(t, 2, L"Car reflections", G, L"CarReflections", L"all",
           {tr(L"Normal", L"all"), tr(L"Low", L"large"), tr(L"Off", L"none")});
    // The default here is scaled, shown as "High"; the entry labelled "Normal" is original, which
    // is not the default.
    choice(t, 2, L"Env map detail", G, L"EnvMapDetail", L"scaled", {tr(L"High", L"scaled"), tr(L"Normal", L"original")});
    choice(t, 2, L"Replay depth of field", G, L"ReplayDepthOfField", L"original",
           {tr(L"Normal", L"original"), tr(L"Reduced", L"reduced"), tr(L"Off", L"off")});
    // The default 100 is also the minimum, so this slider can raise the value but not lower it.
    slider(t, 2, L"Render distance", G, L"RenderDistance", L"100", 100, 400, 5, 0, format_percent);
    // The label is a printf format in the catalogue ("%%"): filled, it shows one percent sign.
    choice(t, 2, L"Smoke opacity", G, L"SmokeOpacity", L"normal",
           {tr(L"Normal", L"normal"), {format_number(L"Reduced (75%%)", 0), L"reduced"}, tr(L"Half", L"half")});
    choice(t, 2, L"Menu wheels", G, L"MenuWheels", L"off", off_on());
    slider(t, 2, L"Race wheels from", G, L"MenuWheelsSpeed", L"20", 0, 400, 1, 0, format_race_wheels);
    choice(t, 2, L"Menu tires", G, L"MenuTires", L"off", off_on());
    choice(t, 2, L"Rear view: bumper cam", G, L"RearViewBumper", L"on", off_on());
    choice(t, 2, L"Rear view: chase cam", G, L"RearViewChase", L"off", off_on());

    // Audio (3).
    slider(t, 3, L"Menu music", A, L"MenuBgm", L"100", 0, 100, 1, 0, format_percent);
    slider(t, 3, L"Race music", A, L"RaceBgm", L"50", 0, 100, 1, 0, format_percent);
    slider(t, 3, L"Replay music", A, L"ReplayBgm", L"50", 0, 100, 1, 0, format_percent);
    slider(t, 3, L"Menu sound effects", A, L"MenuSe", L"100", 0, 100, 1, 0, format_percent);
    slider(t, 3, L"Race sound effects", A, L"RaceSe", L"100", 0, 100, 1, 0, format_percent);
    slider(t, 3, L"Replay sound effects", A, L"ReplaySe", L"100", 0, 100, 1, 0, format_percent);
    // The default is named by its stored value, not by its place: wasapi is the last of the three
    // entries.
    choice(t, 3, L"Audio output", A, L"Output", L"wasapi",
           {tr(L"Auto", L"auto"), tr(L"Low latency kernel streaming", L"ks"), as_is(L"Windows WASAPI", L"wasapi")});
    // The step of 0.1 needs the one decimal given after it; from 1 to 20 that makes 190 steps.
    slider(t, 3, L"Audio buffer", A, L"Buffer", L"2", 1, 20, 0.1, 1, format_milliseconds);

    // Game (4), General.
    choice(t, 4, L"Language", M, L"Language", L"auto", game_language_choices(launcher_folder));
    // Has the same key name as the row above and differs from it by section, so a key alone does
    // not identify a row.
    choice(t, 4, L"Interface language", L"Interface", L"Language", L"auto", interface_language_choices());
    choice(t, 4, L"Speed unit", M, L"SpeedUnit", L"auto",
           {tr(L"Auto", L"auto"), as_is(L"km/h, km", L"kmh"), tr(L"mph, miles", L"mph")});
    choice(t, 4, L"Power unit", M, L"PowerUnit", L"auto",
           {tr(L"Auto", L"auto"), as_is(L"PS", L"ps"), as_is(L"HP", L"hp"), as_is(L"BHP", L"bhp"), as_is(L"CV", L"cv"),
            as_is(L"kW", L"kw")});
    choice(t, 4, L"Torque unit", M, L"TorqueUnit", L"auto",
           {tr(L"Auto", L"auto"), as_is(L"kgf.m", L"kgfm"), as_is(L"ft.lb", L"ftlb"), as_is(L"Nm", L"nm")});
    choice(t, 4, L"Starting credits", M, L"StartingCredits", L"auto",
           {tr(L"Default", L"auto"), as_is(L"15,000", L"15000"), as_is(L"18,000", L"18000"), tr(L"Custom", L"custom")});
    add_number_row(t, 4, tr_wide(L"Custom starting credits"), M, L"StartingCreditsCustom", L"18000", 0, 999999999);
    // back() is the number row just added, so these two lines must stay directly behind it. The
    // condition compares with the stored value custom, not with its label, and names the other row
    // by key without a section.
    t.back().depends_key = L"StartingCredits";
    t.back().depends_value = L"custom";
    choice(t, 4, L"Split screen", G, L"SplitScreen", L"horizontal",
           {tr(L"Horizontal", L"horizontal"), tr(L"Vertical", L"vertical"), tr(L"Two monitors", L"monitors")});

    // HUD.
    size_t mark = t.size();
    choice(t, 4, L"Split screen HUD", G, L"SplitHud", L"digital", {tr(L"Digital", L"digital"), tr(L"Analog", L"analog")});
    choice(t, 4, L"Single player HUD", G, L"SingleHud", L"analog", {tr(L"Analog", L"analog"), tr(L"Digital", L"digital")});
    choice(t, 4, L"Race HUD max width", D, L"HudMaxAspect", L"21:9",
           {as_is(L"4:3", L"4:3"), as_is(L"16:10", L"16:10"), as_is(L"16:9", L"16:9"), as_is(L"21:9", L"21:9"),
            as_is(L"32:9", L"32:9")});
    slider(t, 4, L"HUD safe zone", G, L"HudSafeZone", L"100", 75, 100, 1, 0, format_percent);
    choice(t, 4, L"Replay logo", G, L"ReplayLogo", L"on", {tr(L"On", L"on"), tr(L"Off", L"off")});
    // The game's own table: the same keys, labels and colours the game reads.
    for (int kind = 0; kind < k_hud_colors; ++kind) {
        const hud_color_row& c = settings_hud_color_row(kind);
        // A colour row has an empty default_text; its default is the number in default_colour, and
        // colour starts equal to it. is_colour keeps the row from counting as a choice row.
        SettingRow& row = new_row(t, 4, tr_wide(c.label), L"Hud", c.key_wide, L"");
        row.is_colour = true;
        row.colour = uint32_t(c.color);
        row.default_colour = uint32_t(c.color);
    }
    set_sub_tab_since(t, mark, 1);

    // Cameras.
    mark = t.size();
    slider(t, 4, L"Field of view", G, L"Fov", L"100", 50, 200, 1, 0, format_percent);
    slider(t, 4, L"Replay field of view", G, L"ReplayFov", L"100", 50, 200, 1, 0, format_percent);
    choice(t, 4, L"Replay cameras", G, L"ExtraCameras", L"off", off_on());
    slider(t, 4, L"Chase cam angle", G, L"ChaseAngle", L"0", -45, 45, 1, 0, format_degrees);
    choice(t, 4, L"Cockpit camera", G, L"CockpitCamera", L"off", off_on());
    slider(t, 4, L"Cockpit field of view", G, L"CockpitFov", L"90", 30, 120, 1, 0, format_degrees);
    set_sub_tab_since(t, mark, 2);

    // Extras.
    mark = t.size();
    // X and Z run through zero into negative values, while the height (Y) starts at 5 and so stays
    // positive.
    slider(t, 4, L"Course scale X", M, L"CourseScaleX", L"100", -1000, 1000, 5, 0, format_course_horizontal);
    slider(t, 4, L"Course scale Y", M, L"CourseScaleY", L"100", 5, 1000, 5, 0, format_course_height);
    slider(t, 4, L"Course scale Z", M, L"CourseScaleZ", L"100", -1000, 1000, 5, 0, format_course_horizontal);
    // Flags the three scale rows. It runs to the end of the table, so it has to stand before the
    // next Extras row is added.
    for (size_t i = mark; i < t.size(); ++i) t[i].course_scale = true;
    choice(t, 4, L"Prize car randomizer", M, L"PrizeCarRandomizer", L"off", off_on());
    choice(t, 4, L"Course randomizer", M, L"CourseRandomizer", L"off",
           {tr(L"Off", L"off"), tr(L"On", L"on"), tr(L"Extended", L"extended")});
    choice(t, 4, L"Unrestrict wheels", M, L"UnrestrictedWheels", L"off", off_on());
    choice(t, 4, L"Buy cars not for sale", M, L"BuyNotForSale", L"off", off_on());
    slider(t, 4, L"Cars in a race", M, L"RaceCars", L"6", 6, 32, 1, 0, format_whole);
    choice(t, 4, L"Override race limits", M, L"RaceCarsOverride", L"off", off_on());
    choice(t, 4, L"Rev cut behavior", M, L"RevCut", L"original", {tr(L"Original", L"original"), tr(L"Realistic", L"realistic")});
    choice(t, 4, L"Gear shift behavior", M, L"ShiftBehavior", L"original",
           {tr(L"Original", L"original"), tr(L"Realistic", L"realistic"), tr(L"Realistic + Clutch", L"clutch")});
    choice(t, 4, L"H-shifter", M, L"HShifter", L"off", off_on());
    // The row depends on the third entry of the gear shift row just above; with original or
    // realistic stored there, the condition is not met.
    t.back().depends_key = L"ShiftBehavior";
    t.back().depends_value = L"clutch";
    slider(t, 4, L"Tire wear (player)", M, L"TireWearPlayer", L"100", 0, 1000, 5, 0, format_percent);
    slider(t, 4, L"Tire wear (enemies)", M, L"TireWearEnemies", L"100", 0, 1000, 5, 0, format_percent);
    slider(t, 4, L"Power (player)", M, L"PowerPlayer", L"100", 10, 1000, 5, 0, format_percent);
    slider(t, 4, L"Power (enemies)", M, L"PowerEnemies", L"100", 10, 1000, 5, 0, format_percent);
    slider(t, 4, L"Grip (player)", M, L"GripPlayer", L"100", 10, 1000, 5, 0, format_percent);
    slider(t, 4, L"Grip (enemies)", M, L"GripEnemies", L"100", 10, 1000, 5, 0, format_percent);
    set_sub_tab_since(t, mark, 3);

    // Surfaces: the grip rows, then the resistance rows.
    mark = t.size();
    for (const SurfaceEntry& s : k_surfaces) {
        // The key is passed empty and set on the next line because it is joined at run time:
        // SurfaceGrip and TA give SurfaceGripTA. The lowest grip is 0.01, so zero cannot be
        // chosen.
        add_slider_row(t, 4, tr_wide(s.grip_label), M, L"", s.grip_default, 0.01, 10, 0.01, 2, format_two_decimals);
        t.back().key = std::wstring(L"SurfaceGrip") + s.code;
    }
    for (const SurfaceEntry& s : k_surfaces) {
        // Unlike grip, resistance may be zero. The top of 327.67 is 32767 steps of 0.01, far above
        // the largest default, the 25.50 of sand.
        add_slider_row(t, 4, tr_wide(s.resistance_label), M, L"", s.resistance_default, 0, 327.67, 0.01, 2,
                       format_two_decimals);
        t.back().key = std::wstring(L"SurfaceResistance") + s.code;
    }
    set_sub_tab_since(t, mark, 4);
    // Covers the 24 surface rows, grip and resistance alike, and has to run before the Challenges
    // rows are added.
    for (size_t i = mark; i < t.size(); ++i) t[i].has_default_button = true;

    // Challenges.
    mark = t.size();
    choice(t, 4, L"Money decay", L"Challenges", L"MoneyDecay", L"off", off_on());
    choice(t, 4, L"Car decay", L"Challenges", L"CarDecay", L"off", off_on());
    choice(t, 4, L"Course shrinkage", L"Challenges", L"CourseShrinkage", L"off", off_on());
    set_sub_tab_since(t, mark, 5);

    // Debug (6).
    const wchar_t* B = L"Debug";
    choice(t, 6, L"Debug console", B, L"Console", L"off", off_on());
    choice(t, 6, L"Log file loads", B, L"FileLog", L"off", off_on());
    choice(t, 6, L"Log D3D syncs", B, L"SyncLog", L"off", off_on());
    // "Off" is stored as 0 beside the plain counts, so the stored text is a number in every entry
    // but auto.
    choice(t, 6, L"Physics threads", B, L"PhysicsThreads", L"auto",
           {tr(L"Auto (all cores)", L"auto"), tr(L"Off", L"0"), as_is(L"2", L"2"), as_is(L"4", L"4"), as_is(L"8", L"8"),
            as_is(L"16", L"16")});
    choice(t, 6, L"Fill garage", B, L"FillGarage", L"off", off_on());
    choice(t, 6, L"Fill money", B, L"FillMoney", L"off", off_on());
    choice(t, 6, L"Unlock arcade tracks", B, L"UnlockArcade", L"off", off_on());
    choice(t, 6, L"Unlock all licenses", B, L"UnlockLicenses", L"off", off_on());
    choice(t, 6, L"Menu race model", B, L"MenuRaceModel", L"off", off_on());
    choice(t, 6, L"Race model level of detail", B, L"MenuRaceModelLod", L"auto",
           {tr(L"Auto", L"auto"), tr(L"0 (finest)", L"0"), as_is(L"1", L"1"), tr(L"2 (coarsest)", L"2")});
}

}  // namespace ui
