// [Graphics] and the race HUD's colours in [Hud].
#include <cmath>
#include <cstdio>

#include "base/log/log.h"
#include "files/settings/settings_reading.h"
#include "files/settings/settings_store.h"
#include "files/settings/settings_value.h"

namespace {

// Keeps the picture, camera and HUD options in atomic cells, filled by three readers that don't
// depend on each other's values. The readers turn text into an index, a limited number or a flag,
// report what they replaced and log the result. Setters apply the same limits before storing, then
// write the key and log, mostly through the small set_ helpers, or by a direct exchange where the
// text or the log line needs more than one form. HUD colours work as overrides: a cell holds -1
// until a colour is set, and the table of rows supplies the game's own colour.
const char* const k_anti_aliasing[] = {"off", "fxaa", "msaa2", "msaa4", "msaa8", "agss2", "agss4", "agss8"};
const char* const k_reflection_resolution[] = {"normal", "half", "full"};
const char* const k_split_screen[] = {"horizontal", "vertical", "monitors"};
const char* const k_smoke_opacity[] = {"normal", "reduced", "half"};
// Runs in step with k_smoke_opacity: index 1, "reduced", is 75 percent.
const int k_smoke_percent[] = {100, 75, 50};
const char* const k_car_reflections[] = {"all", "large", "none"};
// The level handed out for the matching word of k_car_reflections, so index 1, "large", gives 24.
// The two arrays must keep the same order and length.
const int k_car_reflection_levels[] = {0, 24, 1048576};
const char* const k_env_map_detail[] = {"scaled", "original"};
const char* const k_depth_of_field[] = {"original", "reduced", "off"};

// The row number is the kind used by the colour getters and setters and by g_hud_color. The last
// column is the game's own colour as 0xRRGGBB, used while no override is set.
const hud_color_row k_hud_rows[k_hud_colors] = {
    {"ColorText", L"ColorText", L"Text color", 0xD08018},
    {"ColorMessages", L"ColorMessages", L"Messages color", 0xC0C0C0},
    {"ColorWarnings", L"ColorWarnings", L"Warnings color", 0xF00000},
    {"ColorEvents", L"ColorEvents", L"Event board color", 0x49CC2B},
    {"ColorGapAhead", L"ColorGapAhead", L"Gap ahead color", 0x8080FF},
    {"ColorGapBehind", L"ColorGapBehind", L"Gap behind color", 0xF00000},
    {"ColorOdometer", L"ColorOdometer", L"Odometer color", 0x62C0C0},
    {"ColorMeterDial", L"ColorMeterDial", L"Meter dial color", 0x88A0A0},
    {"ColorMeterMarks", L"ColorMeterMarks", L"Meter marks color", 0x688080},
    {"ColorMeterRed", L"ColorMeterRed", L"Red zone color", 0xF00000},
    {"ColorNeedle", L"ColorNeedle", L"Needle color", 0xC00000},
    {"ColorRevBar", L"ColorRevBar", L"Rev bar color", 0xFFFFFF},
    {"ColorShiftLamp", L"ColorShiftLamp", L"Shift lamp color", 0xFF0000},
    {"ColorVscLamp", L"ColorVscLamp", L"VSC lamp color", 0x49CC2B},
    {"ColorTcsLamp", L"ColorTcsLamp", L"TCS lamp color", 0xFFB814},
    {"ColorBrakeLamps", L"ColorBrakeLamps", L"Brake lamps color", 0xF00000},
    {"ColorThrottleBar", L"ColorThrottleBar", L"Throttle bar color", 0x49CC2B},
    {"ColorBrakeBar", L"ColorBrakeBar", L"Brake bar color", 0xF00000},
    {"ColorMapShown", L"ColorMapShown", L"Map car color", 0x90FF00},
    {"ColorMapOthers", L"ColorMapOthers", L"Map others color", 0xFFF800},
    {"ColorPanels", L"ColorPanels", L"Back panels color", 0x000000},
};
// Returned in place of a row for an unknown kind, so settings_hud_color_row can give a reference
// in every case and its texts are empty rather than null.
const hud_color_row k_no_row = {"", L"", L"", 0};

// Starting values are those in force until the readers run. For anisotropic filtering the resting
// value is 1, a sample count, and not 0.
std::atomic<int32_t> g_anti_aliasing{0}, g_render_scale{100}, g_render_distance{100}, g_reflection_detail{0},
    g_reflection_resolution{0}, g_chase_angle{0}, g_cockpit_fov{90}, g_menu_wheels_speed{20}, g_vsync{0}, g_fov{100},
    g_replay_fov{100}, g_split_screen{0}, g_hud_safe_zone{100}, g_smoke_opacity{0}, g_car_reflections{0},
    g_env_map_detail{0}, g_anisotropic{1}, g_depth_of_field{0};
// g_split_hud and g_single_hud point in opposite directions: true is analog for split screen but
// digital for a single player, so that false is the default in both.
std::atomic<bool> g_lod{true}, g_rear_view[2]{{true}, {false}}, g_extra_cameras{false}, g_cockpit_camera{false},
    g_menu_wheels{false}, g_menu_tires{false}, g_split_hud{false}, g_single_hud{false}, g_replay_logo{true};
std::atomic<double> g_frame_cap{0};
// -1 marks a colour that isn't set; 0 can't, because it is black. One -1 is needed for each kind,
// since an entry left out would start at 0 and count as a black override.
std::atomic<int32_t> g_hud_color[k_hud_colors] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// No cap for 0, a negative value or no number; otherwise 1 to 100 ms to the nearest 0.001.
double frame_cap_from(double ms) {
    // Written as a negated test so that a value that is not a number ends here too, as comparisons
    // with it are false.
    if (!(ms > 0)) return 0;
    ms = ms < 1 ? 1 : ms > 100 ? 100 : ms;
    // Keeps three decimals, the same as the text that is written: 16.6668 becomes 16667
    // thousandths, that is 16.667.
    return std::trunc(ms * 1000 + 0.5) / 1000;
}

// Rounds down to a supported count: 6 gives 4 and 32 gives 16. Anything below 2, negative numbers
// included, gives 1, which means off.
int anisotropic_from(int n) { return n >= 16 ? 16 : n >= 8 ? 8 : n >= 4 ? 4 : n >= 2 ? 2 : 1; }

int read_clamped_text(const char* key, int fallback, int low, int high) {
    return settings_read_number("Graphics", key, fallback, low, high, true);
}

int read_clamped_int(const char* key, int fallback, int low, int high) {
    return settings_read_number("Graphics", key, fallback, low, high);
}

bool read_graphics_flag(const char* key, const char* fallback, bool default_on) {
    return settings_read_on_off("Graphics", key, fallback, default_on);
}

// An unknown word gives index 0, so the default has to stand first in a list that is read through
// here.
int read_choice(const char* key, const char* fallback, const char* const* list, int count, int size = 16) {
    return settings_read_choice("Graphics", key, fallback, list, count, 0, size);
}

// True means that word was chosen, so the order of the two words decides what the stored flag
// stands for.
bool read_word(const char* key, const char* fallback, const char* word, const char* other) {
    return settings_read_word("Graphics", key, fallback, word, other);
}

// The frame cap: 0, a negative value or no number is no cap; otherwise 1 to 100 ms.
double read_frame_cap() {
    const std::string text = settings_read_text("Graphics", "FrameCap", "0", 32);
    double ms = 0;
    const char* end = nullptr;
    // Also gives the place where the number ended, which is needed below to find text left behind
    // it.
    const bool number = value_leading_decimal(text.c_str(), ms, &end);
    const double cap = frame_cap_from(ms);
    // The text for the report is made from the cap really used, so "0.5" is reported with 1.000
    // and "250" with 100.000.
    char used[32] = "0 (no cap)";
    if (cap > 0) std::snprintf(used, sizeof used, "%.3f", cap);
    if (!number && !text.empty()) {
        settings_replaced("Graphics", "FrameCap", text, "is not a number", used);
    } else if (number && end && *end != 0 && std::string(end).find_first_not_of(" \t") != std::string::npos) {
        // Something other than blanks follows the number, as in "16.6 ms". The 16.6 is used all
        // the same and only the rest is reported. This case comes before the range test, so one
        // value gives one message at most.
        settings_replaced("Graphics", "FrameCap", text, "is not a number alone", used);
    } else if (number && (ms < 0 || (ms > 0 && (ms < 1 || ms > 100)))) {
        // A plain 0 is the regular way to ask for no cap and isn't reported, whereas -3 has the
        // same effect but is.
        settings_replaced("Graphics", "FrameCap", text, "is outside 1 to 100 ms (0 for no cap)", used);
    }
    return cap;
}

// Anisotropic filtering: off, or 2, 4, 8 or 16 samples; other numbers round down to one of them.
int read_anisotropic() {
    const std::string text = settings_read_text("Graphics", "AnisotropicFiltering", "off", 16);
    int n = 0;
    const value_number kind = value_read_int(text.c_str(), n);
    const int used = anisotropic_from(n);
    // Decides whether to stay silent. "8" equals what is used, and "0" is accepted as another way
    // to say off although the value used is 1; "6" is used as 4 and therefore reported.
    const bool as_written = text.empty() || text_equal_nocase(text.c_str(), "off") ||
                            (kind == value_number::whole && (n == used || n == 0));
    if (!as_written) {
        settings_replaced("Graphics", "AnisotropicFiltering", text, "is not off, 2, 4, 8 or 16",
                          used >= 2 ? std::to_string(used) : "off");
    }
    return used;
}

const char* on_off(bool on) { return value_on_off_text(on); }

// line is the format of the log line and has to hold exactly one %s, for the word on or off. It is
// used only after a successful store.
void set_flag(std::atomic<bool>& cell, bool on, const char* key, const char* line) {
    if (settings_store_flag(cell, on, "Graphics", key)) log_printf(line, on_off(on));
}

// Stores value as it is, so callers limit it first. The format has to take one int.
void set_int(std::atomic<int32_t>& cell, int value, const char* key, const char* line) {
    if (settings_store_int(cell, value, "Graphics", key)) log_printf(line, value);
}

void set_choice(std::atomic<int32_t>& cell, int index, const char* const* list, int count, const char* key,
                const char* line) {
    // The list is indexed only once the store has succeeded, which relies on that call turning
    // away an index outside the list.
    if (settings_store_choice(cell, index, list, count, "Graphics", key)) log_printf(line, list[index]);
}

}  // namespace

// Reads the settings first and logs afterwards, because several log lines join values that are
// read at different points.
void settings_read_graphics_first() {
    g_anti_aliasing = read_choice("AntiAliasing", "off", k_anti_aliasing, 8, 32);
    g_render_scale = read_clamped_int("RenderScale", 100, 10, 400);
    g_lod = read_graphics_flag("Lod", "", true);
    g_render_distance = read_clamped_int("RenderDistance", 100, 100, 400);
    // The flag for "full" is kept as 1 or 0 because this setting has an int cell and an int
    // getter.
    g_reflection_detail = read_word("ReflectionDetail", "original", "full", "original") ? 1 : 0;
    g_reflection_resolution = read_choice("ReflectionResolution", "normal", k_reflection_resolution, 3);
    g_rear_view[0] = read_graphics_flag("RearViewBumper", "on", false);
    g_rear_view[1] = read_graphics_flag("RearViewChase", "off", false);
    g_extra_cameras = read_graphics_flag("ExtraCameras", "", false);
    g_chase_angle = read_clamped_text("ChaseAngle", 0, -45, 45);
    g_cockpit_camera = read_graphics_flag("CockpitCamera", "", false);
    g_cockpit_fov = read_clamped_text("CockpitFov", 90, 30, 120);
    g_menu_wheels = read_graphics_flag("MenuWheels", "", false);
    g_menu_wheels_speed = read_clamped_text("MenuWheelsSpeed", 20, 0, 400);
    g_menu_tires = read_graphics_flag("MenuTires", "", false);
    g_frame_cap = read_frame_cap();
    std::string vsync_text = settings_read_text("Graphics", "VSync", "off", 16);
    int vsync = 0;
    const value_number vsync_kind = value_read_int(vsync_text.c_str(), vsync);
    // Numbers outside 1 to 3 turn vsync off instead of going to the nearest limit: 5 becomes 0,
    // not 3. The setter does the same.
    g_vsync = vsync >= 1 && vsync <= 3 ? vsync : 0;
    // Silent for "off", for empty text and for a whole number that is used unchanged, which
    // includes 0. What is left is reported with the value that took its place.
    if (!text_equal_nocase(vsync_text.c_str(), "off") && !vsync_text.empty() &&
        (vsync_kind != value_number::whole || vsync != g_vsync)) {
        settings_replaced("Graphics", "VSync", vsync_text, "is not off, 0, 1, 2 or 3",
                          g_vsync ? std::to_string(g_vsync) : "off");
    }
    g_fov = read_clamped_int("Fov", 100, 50, 200);
    g_replay_fov = read_clamped_int("ReplayFov", 100, 50, 200);
    g_split_screen = read_choice("SplitScreen", "horizontal", k_split_screen, 3);
    // True stands for analog here, and for digital on the line below. The first word given is the
    // one that sets the flag, the second is the default.
    g_split_hud = read_word("SplitHud", "digital", "analog", "digital");
    g_single_hud = read_word("SingleHud", "analog", "digital", "analog");
    g_hud_safe_zone = read_clamped_int("HudSafeZone", 100, 75, 100);
    g_replay_logo = read_graphics_flag("ReplayLogo", "", true);

    // The cell indexes the list directly, which holds because read_choice gives a position in that
    // same list or 0.
    log_printf("settings: anti-aliasing %s", k_anti_aliasing[g_anti_aliasing]);
    if (g_render_scale != 100) log_printf("settings: resolution scale %d%%", int(g_render_scale));
    log_printf("settings: levels of detail %s, render distance %d%%", on_off(g_lod), int(g_render_distance));
    log_printf("settings: road reflection detail %s", g_reflection_detail ? "full" : "original");
    if (g_reflection_resolution != 0) {
        log_printf("settings: road reflection resolution %s", k_reflection_resolution[g_reflection_resolution]);
    }
    log_printf("settings: rear view: bumper camera %s, chase camera %s", on_off(g_rear_view[0]), on_off(g_rear_view[1]));
    // Either setting is enough to log both, so the angle also shows up as 0 when only the extra
    // cameras are on.
    if (g_extra_cameras || g_chase_angle != 0) {
        log_printf("settings: extra cameras %s, chase camera angle %d", on_off(g_extra_cameras), int(g_chase_angle));
    }
    if (g_cockpit_camera) log_printf("settings: cockpit camera on, field of view %d", int(g_cockpit_fov));
    if (g_menu_wheels) log_printf("settings: menu wheels on, the race wheels from %d km/h", int(g_menu_wheels_speed));
    if (g_menu_tires) log_printf("settings: menu tires on");
    // With vsync off the word is fixed, since the text may be one that was not understood and
    // would then be logged as if in use.
    const char* vsync_word = g_vsync == 0 ? "off" : vsync_text.c_str();
    // Besides choosing the wording, this keeps the division below away from a cap of 0. A cap of
    // 16.667 ms is logged as 60.00 frames a second.
    if (g_frame_cap > 0) {
        log_printf("settings: frame cap %.3f ms (%.2f frames a second), vsync %s", double(g_frame_cap),
                   1000.0 / g_frame_cap, vsync_word);
    } else {
        log_printf("settings: no frame cap, vsync %s", vsync_word);
    }
    if (g_fov != 100 || g_replay_fov != 100) {
        log_printf("settings: field of view %d%%, replays %d%%", int(g_fov), int(g_replay_fov));
    }
    if (g_split_screen != 0) log_printf("settings: split screen %s", k_split_screen[g_split_screen]);
    if (g_split_hud || g_single_hud) {
        log_printf("settings: split screen HUD %s, single player HUD %s", g_split_hud ? "analog" : "digital",
                   g_single_hud ? "digital" : "analog");
    }
    if (g_hud_safe_zone != 100) log_printf("settings: HUD safe zone %d%%", int(g_hud_safe_zone));
    if (!g_replay_logo) log_printf("settings: no replay logo");
}

// Fills one override for each row of the table, using the row's own key. Unlike
// settings_set_hud_color, it doesn't turn the game's own colour back into -1.
void settings_read_hud_colors() {
    // A set colour counts as set even when it equals the game's own.
    for (int kind = 0; kind < k_hud_colors; ++kind) {
        const std::string text = settings_read_text("Hud", k_hud_rows[kind].key, "", 16);
        // A negative result means the text is no colour. It is stored like that and works as "not
        // set", so no separate flag is needed.
        int32_t color = value_colour(text.c_str());
        g_hud_color[kind] = color;
        if (color < 0 && !text.empty()) {
            // Large enough for six digits and the closing zero. The game's colour is shown in the
            // report because that is what will be drawn instead.
            char game[16];
            std::snprintf(game, sizeof game, "%06X", unsigned(k_hud_rows[kind].color));
            settings_replaced("Hud", k_hud_rows[kind].key, text, "is not a colour of six hexadecimal digits",
                              std::string("the game's colour ") + game);
        }
        if (color >= 0) log_printf("settings: HUD %s %06X", k_hud_rows[kind].key, unsigned(color));
    }
}

// Works like settings_read_graphics_first, values first and log lines after, but logs only what
// differs from the default.
void settings_read_graphics_second() {
    g_smoke_opacity = read_choice("SmokeOpacity", "normal", k_smoke_opacity, 3);
    g_car_reflections = read_choice("CarReflections", "all", k_car_reflections, 3);
    g_env_map_detail = read_choice("EnvMapDetail", "scaled", k_env_map_detail, 2);
    g_anisotropic = read_anisotropic();
    g_depth_of_field = read_choice("ReplayDepthOfField", "original", k_depth_of_field, 3);

    if (g_smoke_opacity != 0) {
        log_printf("settings: smoke opacity %s (%d%%)", k_smoke_opacity[g_smoke_opacity], k_smoke_percent[g_smoke_opacity]);
    }
    if (g_car_reflections != 0) log_printf("settings: car reflections %s", k_car_reflections[g_car_reflections]);
    if (g_env_map_detail != 0) log_printf("settings: environment map detail %s", k_env_map_detail[g_env_map_detail]);
    // Tested against 2 and not 0, because off is kept as 1.
    if (g_anisotropic >= 2) log_printf("settings: anisotropic filtering %dx", int(g_anisotropic));
    if (g_depth_of_field != 0) log_printf("settings: replay depth of field %s", k_depth_of_field[g_depth_of_field]);
}

int settings_anti_aliasing() { return g_anti_aliasing; }
// Gives the samples behind an index of k_anti_aliasing: 3 is msaa4 and 6 is agss4, both 4 samples.
// Off, fxaa and an unknown index give 1. The cases follow the order of that list and must change
// with it.
int settings_anti_aliasing_samples(int index) {
    switch (index) {
        case 2: case 5: return 2;
        case 3: case 6: return 4;
        case 4: case 7: return 8;
        default: return 1;
    }
}
void settings_set_anti_aliasing(int index) {
    set_choice(g_anti_aliasing, index, k_anti_aliasing, 8, "AntiAliasing", "settings: anti-aliasing %s");
}

int settings_render_scale() { return g_render_scale; }
void settings_set_render_scale(int percent) {
    // Limited here because set_int stores what it is given. The limits repeat those of the reader;
    // if they differed, a value set now could change at the next start.
    set_int(g_render_scale, value_clamp(percent, 10, 400), "RenderScale", "settings: resolution scale %d%%");
}

bool settings_lod() { return g_lod; }
void settings_set_lod(bool on) { set_flag(g_lod, on, "Lod", "settings: levels of detail %s"); }

int settings_render_distance() { return g_render_distance; }
void settings_set_render_distance(int percent) {
    set_int(g_render_distance, value_clamp(percent, 100, 400), "RenderDistance", "settings: render distance %d%%");
}

int settings_reflection_detail() { return g_reflection_detail; }
void settings_set_reflection_detail(int detail) {
    // Only 1 means full; 2 or -1 become 0 like the rest, so the exchange below compares clean
    // values.
    detail = detail == 1 ? 1 : 0;
    // Written out instead of using set_int because the settings hold the words full and original,
    // not the number in the cell.
    if (g_reflection_detail.exchange(detail) == detail) return;
    settings_write("Graphics", "ReflectionDetail", detail ? "full" : "original");
    log_printf("settings: road reflection detail %s", detail ? "full" : "original");
}

int settings_reflection_resolution() { return g_reflection_resolution; }
void settings_set_reflection_resolution(int index) {
    set_choice(g_reflection_resolution, index, k_reflection_resolution, 3, "ReflectionResolution",
               "settings: road reflection resolution %s");
}

// Camera 0 is the bumper view and 1 the chase view. An unknown camera counts as having no mirror.
bool settings_rear_view(int camera) { return camera >= 0 && camera < 2 && g_rear_view[camera]; }
void settings_set_rear_view(int camera, bool on) {
    if (camera < 0 || camera > 1) return;
    // Each camera has its own key, picked by the same 0 or 1 that picks the cell.
    if (settings_store_flag(g_rear_view[camera], on, "Graphics", camera ? "RearViewChase" : "RearViewBumper")) {
        log_printf("settings: rear view, %s camera %s", camera ? "chase" : "bumper", on_off(on));
    }
}

bool settings_extra_cameras() { return g_extra_cameras; }
void settings_set_extra_cameras(bool on) { set_flag(g_extra_cameras, on, "ExtraCameras", "settings: extra cameras %s"); }

int settings_chase_angle() { return g_chase_angle; }
void settings_set_chase_angle(int degrees) {
    set_int(g_chase_angle, value_clamp(degrees, -45, 45), "ChaseAngle", "settings: chase camera angle %d");
}

bool settings_cockpit_camera() { return g_cockpit_camera; }
// The field of view of this camera is a separate setting that can be changed while the camera is
// off; at start it is logged only when the camera is on.
void settings_set_cockpit_camera(bool on) {
    set_flag(g_cockpit_camera, on, "CockpitCamera", "settings: cockpit camera %s");
}

int settings_cockpit_fov() { return g_cockpit_fov; }
void settings_set_cockpit_fov(int degrees) {
    set_int(g_cockpit_fov, value_clamp(degrees, 30, 120), "CockpitFov", "settings: cockpit camera field of view %d");
}

bool settings_menu_wheels() { return g_menu_wheels; }
void settings_set_menu_wheels(bool on) { set_flag(g_menu_wheels, on, "MenuWheels", "settings: menu wheels %s"); }

int settings_menu_wheels_speed() { return g_menu_wheels_speed; }
void settings_set_menu_wheels_speed(int kmh) {
    set_int(g_menu_wheels_speed, value_clamp(kmh, 0, 400), "MenuWheelsSpeed",
            "settings: menu wheels, the race wheels from %d km/h");
}

bool settings_menu_tires() { return g_menu_tires; }
void settings_set_menu_tires(bool on) { set_flag(g_menu_tires, on, "MenuTires", "settings: menu tires %s"); }

double settings_frame_cap() { return g_frame_cap; }
void settings_set_frame_cap(double milliseconds) {
    // Rounded before it is compared, so that 16.6668 after 16.667 is no change. Without this, tiny
    // differences would write the same text again.
    double cap = frame_cap_from(milliseconds);
    if (g_frame_cap.exchange(cap) == cap) return;
    if (cap > 0) {
        char text[32];
        // The cap is already a multiple of 0.001, so these three decimals lose nothing and
        // read_frame_cap gets the same value back.
        std::snprintf(text, sizeof text, "%.3f", cap);
        settings_write("Graphics", "FrameCap", text);
        log_printf("settings: frame cap %.3f ms (%.2f frames a second)", cap, 1000.0 / cap);
    } else {
        settings_write("Graphics", "FrameCap", "0");
        log_printf("settings: no frame cap");
    }
}

int settings_vsync() { return g_vsync; }
void settings_set_v_sync(int frames) {
    // An unsupported count means off, in line with the reader, so 4 gives 0 and not 3.
    if (frames < 0 || frames > 3) frames = 0;
    if (g_vsync.exchange(frames) == frames) return;
    if (frames) {
        // A number for 1 to 3, but the word "off" for 0 in the other branch. The reader accepts
        // both forms.
        settings_write_int("Graphics", "VSync", frames);
        log_printf("settings: vsync, %d frame(s) queued at most", frames);
    } else {
        settings_write("Graphics", "VSync", "off");
        log_printf("settings: vsync off");
    }
}

int settings_fov() { return g_fov; }
void settings_set_fov(int percent) { set_int(g_fov, value_clamp(percent, 50, 200), "Fov", "settings: field of view %d%%"); }

int settings_replay_fov() { return g_replay_fov; }
void settings_set_replay_fov(int percent) {
    set_int(g_replay_fov, value_clamp(percent, 50, 200), "ReplayFov", "settings: replay field of view %d%%");
}

int settings_split_screen() { return g_split_screen; }
void settings_set_split_screen(int index) {
    set_choice(g_split_screen, index, k_split_screen, 3, "SplitScreen", "settings: split screen %s");
}

bool settings_split_hud() { return g_split_hud; }
void settings_set_split_hud(bool analog) {
    // exchange stores the new flag and gives back the old one in a single step, so of two callers
    // setting the same new value only one writes and logs.
    if (g_split_hud.exchange(analog) == analog) return;
    settings_write("Graphics", "SplitHud", analog ? "analog" : "digital");
    log_printf("settings: split screen HUD %s", analog ? "analog" : "digital");
}

bool settings_single_hud() { return g_single_hud; }
void settings_set_single_hud(bool digital) {
    // Here true is digital, the reverse of settings_set_split_hud, so the words in the two lines
    // below are swapped as well.
    if (g_single_hud.exchange(digital) == digital) return;
    settings_write("Graphics", "SingleHud", digital ? "digital" : "analog");
    log_printf("settings: single player HUD %s", digital ? "digital" : "analog");
}

int settings_hud_safe_zone() { return g_hud_safe_zone; }
void settings_set_hud_safe_zone(int percent) {
    set_int(g_hud_safe_zone, value_clamp(percent, 75, 100), "HudSafeZone", "settings: HUD safe zone %d%%");
}

bool settings_replay_logo() { return g_replay_logo; }
void settings_set_replay_logo(bool on) { set_flag(g_replay_logo, on, "ReplayLogo", "settings: replay logo %s"); }

int settings_smoke_opacity() { return g_smoke_opacity; }
int settings_smoke_opacity_percent(int index) { return index >= 0 && index < 3 ? k_smoke_percent[index] : 100; }
void settings_set_smoke_opacity(int index) {
    // Calls the store directly instead of set_choice because this log line takes two values, the
    // word and its percentage.
    if (settings_store_choice(g_smoke_opacity, index, k_smoke_opacity, 3, "Graphics", "SmokeOpacity")) {
        log_printf("settings: smoke opacity %s (%d%%)", k_smoke_opacity[index], k_smoke_percent[index]);
    }
}

int settings_car_reflections() { return g_car_reflections; }
// Turns the chosen index into its level, 24 for "large", so callers don't need to know the list.
// An index outside the list gives 0, the level of "all".
int settings_car_reflections_level() {
    // One read of the cell, so the index that is tested is also the one used on the array.
    int index = g_car_reflections;
    return index >= 0 && index < 3 ? k_car_reflection_levels[index] : 0;
}
void settings_set_car_reflections(int index) {
    set_choice(g_car_reflections, index, k_car_reflections, 3, "CarReflections", "settings: car reflections %s");
}

int settings_env_map_detail() { return g_env_map_detail; }
void settings_set_env_map_detail(int index) {
    set_choice(g_env_map_detail, index, k_env_map_detail, 2, "EnvMapDetail", "settings: environment map detail %s");
}

// Gives a sample count and not a list index: 1 when filtering is off, otherwise 2, 4, 8 or 16.
int settings_anisotropic_filtering() { return g_anisotropic; }
void settings_set_anisotropic_filtering(int samples) {
    // Rounded before the comparison: asking for 6 while 4 is set changes nothing and writes
    // nothing.
    int value = anisotropic_from(samples);
    if (g_anisotropic.exchange(value) == value) return;
    if (value >= 2) {
        settings_write_int("Graphics", "AnisotropicFiltering", value);
        log_printf("settings: anisotropic filtering %dx", value);
    } else {
        settings_write("Graphics", "AnisotropicFiltering", "off");
        log_printf("settings: anisotropic filtering off");
    }
}

int settings_replay_depth_of_field() { return g_depth_of_field; }
void settings_set_replay_depth_of_field(int index) {
    set_choice(g_depth_of_field, index, k_depth_of_field, 3, "ReplayDepthOfField", "settings: replay depth of field %s");
}

// The reference points to a constant table or to the empty row, both of which last as long as the
// program, so callers may keep it.
const hud_color_row& settings_hud_color_row(int kind) {
    return kind >= 0 && kind < k_hud_colors ? k_hud_rows[kind] : k_no_row;
}

// The colour to draw with: the override if there is one, otherwise the game's own from the table.
// An unknown kind gives black.
int32_t settings_hud_color(int kind) {
    if (kind < 0 || kind >= k_hud_colors) return 0;
    int32_t color = g_hud_color[kind];
    return color >= 0 ? color : k_hud_rows[kind].color;
}

// Tells a set colour from the game's own, which settings_hud_color can't show. load() is needed
// because the two sides of the choice, an atomic and an int, would otherwise have no single common
// type.
int32_t settings_hud_color_override(int kind) { return kind >= 0 && kind < k_hud_colors ? g_hud_color[kind].load() : -1; }

void settings_set_hud_color(int kind, int32_t color) {
    // A colour the file could not hold back is refused like an unknown kind.
    if (kind < 0 || kind >= k_hud_colors || color < 0 || color > 0xFFFFFF) return;
    // Compared with the colour in effect, not with the cell, so choosing the game's own colour
    // while nothing is set leaves the settings untouched.
    if (color == settings_hud_color(kind)) return;
    const char* key = k_hud_rows[kind].key;
    // Picking the game's own colour removes the override instead of storing an equal one. For
    // ColorNeedle, 0xC00000 puts -1 in the cell and passes a null text for the key.
    if (color == k_hud_rows[kind].color) {
        g_hud_color[kind] = -1;
        settings_write("Hud", key, nullptr);
        log_printf("settings: HUD %s the game's", key);
        return;
    }
    g_hud_color[kind] = color;
    char text[16];
    // Six digits with leading zeros, so that blue 0x0000FF is written as "0000FF", the six-digit
    // form the reader expects. The upper limit tested above keeps it from growing longer.
    std::snprintf(text, sizeof text, "%06X", unsigned(color));
    settings_write("Hud", key, text);
    log_printf("settings: HUD %s %s", key, text);
}
