// The settings menu's rows: DISPLAY, GRAPHICS, CAMERAS, SPLIT SCREEN, AUDIO and GAME (with the
// HUD's colours and EXTRAS), each row reading and writing its setting through the settings store.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/ui_text/ui_text.h"
#include "devices/osd/cockpit_osd.h"
#include "devices/osd/perf_monitor.h"
#include "devices/window/window_input.h"
#include "files/settings/input_map.h"
#include "files/settings/settings.h"
#include "files/settings/settings_menu_notice.h"
#include "game/database/data_set.h"
#include "pc/audio/audio_watch.h"
#include "pc/menus/settings_menu_rows.h"

// Any index other than 0 reads ON, so a non-zero flag value needs no clean-up before it gets here.
const char* settings_menu_on_off_text(int32_t index) { return index == 0 ? "OFF" : "ON"; }

// Moves v to the next multiple of s, so a value off the grid lands on it first: with s 5, 103 goes
// up to 105 and down to 100, while 105 goes to 110 or 100. Needs v at 0 or more and s above 0,
// because % rounds toward zero: -3 would go up to 5. Direction 0 would count as down, so a caller
// deals with ENTER beforehand.
int64_t settings_menu_grid_step(int64_t v, int direction, int64_t s) {
    return direction > 0 ? v - (v % s) + s : v - ((v + s - 1) % s) - 1;
}

// The longer a key is held, the later the entry. thresholds must rise and needs one entry fewer
// than sizes; the last size has no upper limit. A hold exactly at a threshold already takes the
// next size.
int64_t settings_menu_step_size(uint32_t held_ms, const int64_t* sizes, const uint32_t* thresholds, int levels) {
    for (int i = 0; i < levels - 1; ++i)
        if (held_ms < thresholds[i]) return sizes[i];
    return sizes[levels - 1];
}

// Bit 0 (value 1) says v can go lower, bit 1 (value 2) that it can go higher: 0 in 0 .. 100 gives
// 2, 50 gives 3, 100 gives 1. A value outside the range is offered only the way back.
int32_t settings_menu_range_bounds(int64_t v, int64_t low, int64_t high) { return (v > low ? 1 : 0) | (v < high ? 2 : 0); }

namespace {

using namespace settings_menu_shapes;
using Row = SettingsMenuRow;
// Passed as the hotkey of the FRAME TIME MONITOR row, so that this key's text follows the label.
constexpr int k_hotkey_frame_monitor = 2;

// The first text for an index the row does not name.
template <const char* const* Texts, int N>
const char* first_text(int32_t index) {
    // The array is a template argument because a row holds plain function pointers with no room
    // for context; each array gets a function of its own. The same holds for the other templates
    // here.
    return index >= 0 && index < N ? Texts[index] : Texts[0];
}
// Two texts: the second for any non-zero index.
template <const char* const* Texts>
const char* two_text(int32_t index) {
    return Texts[index != 0 ? 1 : 0];
}

// Adds the step to the value as it stands, without going to a grid: 7 with a fine step of 1 gives
// 8, and after 1500 ms with a coarse step of 5 it gives 12. Unlike the grid arithmetic it also
// works for negative values. It does not clamp.
int32_t step_plain(int64_t v, int direction, uint32_t held_ms, int64_t fine, int64_t coarse) {
    return int32_t(v + (held_ms < 1500 ? fine : coarse) * direction);
}

// A percent value row over a getter and setter: grid step (Fine, Coarse) at 1500 ms, ENTER Default.
template <int (*Get)(), void (*Set)(int), int Fine, int Coarse, int Default, int Low, int High>
struct GridRow {
    // Direction 0 is ENTER, which sets the default whatever the present value. Low and High are
    // not applied here; they serve bounds() alone.
    static void step(int32_t d, uint32_t held) { Set(d == 0 ? Default : step_grid(Get(), d, held, Fine, Coarse)); }
    static int32_t bounds() { return settings_menu_range_bounds(Get(), Low, High); }
};
// The counterpart of GridRow with the same parameters, for settings counted from where they stand,
// such as the chase camera's angle, which runs from -45 to 45.
template <int (*Get)(), void (*Set)(int), int Fine, int Coarse, int Default, int Low, int High>
struct PlainRow {
    static void step(int32_t d, uint32_t held) { Set(d == 0 ? Default : step_plain(Get(), d, held, Fine, Coarse)); }
    static int32_t bounds() { return settings_menu_range_bounds(Get(), Low, High); }
};
// Get is called each time the text is made, so a change from another row or from outside the menu
// shows without any notification.
template <int (*Get)()>
void percent_text(char* out, int32_t size) {
    put(out, size, ui_text_format("%d%%", Get()));
}
template <int (*Get)()>
void number_text(char* out, int32_t size) {
    put(out, size, ui_text_format("%d", Get()));
}

// --- DISPLAY ---------------------------------------------------------------------------------

const char* const k_screen_modes[] = {"WINDOWED", "BORDERLESS", "FULLSCREEN"};
// For a row that uses stored and store, the place of a text is the number written to the settings.
// Reordering such a list would give saved settings another meaning; new choices belong at the end,
// with the row's count raised.
const char* const k_menu_aspects[] = {"ORIGINAL (4:3)", "16:9", "STRETCH"};
const char* const k_movie_aspects[] = {"ORIGINAL", "STRETCH"};
// The index is the number of buffered frames, 0 being off, so the order is also the setting's
// value.
const char* const k_vsync[] = {"OFF", "1 FRAME", "2 FRAMES", "3 FRAMES"};
const char* const k_monitor[] = {"OFF", "SIMPLE", "DETAILED", "VERBOSE"};

// Saves the mode, then hands it to the window as pending. The row's index comes from window_mode()
// and not from the setting, so the row shows the mode the window reports.
void set_screen_mode(int32_t i) {
    settings_set_display_mode(i);
    window_set_pending(i);
}

// Must stay in rising order: frame_rate_step takes the first match going up and the last match
// going down.
const double k_rate_ladder[] = {30, 40, 45, 48, 50, 60, 72, 75, 90, 100, 120, 144,
                                165, 170, 175, 180, 200, 240, 280, 300, 360, 480, 500};

// The cap is stored as a frame time in ms, 0 being off, and stepped here as a rate. The rates and
// OFF form a ring: up from OFF gives 30, up from 500 gives OFF, and down runs the other way round.
void frame_rate_step(int32_t direction, uint32_t held_ms) {
    // ENTER has no default here; it steps up like RIGHT.
    const int d = direction == 0 ? 1 : direction;
    const double cap = settings_frame_cap();
    if (cap <= 0) {
        // A held key stops at OFF. Without this it would run round the ring for as long as it is
        // down; a new press, with held_ms 0, goes on.
        if (held_ms != 0) return;
        settings_set_frame_cap(1000.0 / (d > 0 ? 30.0 : 500.0));
        return;
    }
    // The tolerance of 0.2% makes a rate that is nearly on the ladder count as being on it. A cap
    // of 16.67 ms is 59.988 FPS: going up, 60 is not above 60.108, so the step goes to 72 and does
    // not stop at 60, which would look like no move.
    const double f = 1000.0 / cap, t = 0.002 * f;
    // 0 stands for no rate found and becomes OFF at the end.
    double rate = 0;
    if (d > 0) {
        for (double r : k_rate_ladder)
            if (r > f + t) {
                rate = r;
                break;
            }
    } else {
        // There is no break: each lower rate replaces the one before, which leaves the highest
        // rate below f - t.
        for (double r : k_rate_ladder)
            if (r < f - t) rate = r;
    }
    // With no rung left, past 500 or below 30, the cap is switched off, which closes the ring.
    settings_set_frame_cap(rate > 0 ? 1000.0 / rate : 0.0);
}
// For rows that wrap round, the frame rate cap and the language: neither direction ever ends.
int32_t always_both() { return 3; }
void frame_rate_text(char* out, int32_t size) {
    const double cap = settings_frame_cap();
    if (cap <= 0) return put(out, size, ui_text_tr("OFF"));
    const double f = 1000.0 / cap;
    // A rate within 0.005 of a whole number is shown without decimals: a cap of 1000 / 60 ms reads
    // 60 FPS, while 16.67 ms reads 59.99 FPS.
    put(out, size, ui_text_format(std::fabs(f - std::round(f)) <= 0.005 ? "%.0f FPS" : "%.2f FPS", f));
}

// Steps the same stored cap as frame_rate_step, but in ms and without wrapping: OFF lies below 1
// ms and the top is 100 ms.
void frame_time_step(int32_t direction, uint32_t held_ms) {
    const double c = settings_frame_cap();
    if (c <= 0) {
        // From OFF only a new press of RIGHT or ENTER does something. A LEFT hold that has reached
        // OFF rests there, and a RIGHT hold does not start the cap.
        if (direction < 0 || held_ms != 0) return;
        const double hz = gpu_refresh_rate();
        // Without a usable refresh rate, 60 Hz is assumed.
        const double r = hz > 1 ? hz : 60;
        // Starts at the monitor's frame time cut to 0.01 ms: 60 Hz gives 1666.67, cut to 1666, so
        // 16.66 ms. Cutting down keeps the cap's rate at or just above the refresh rate, here
        // 60.02 FPS.
        settings_set_frame_cap(std::floor(100000.0 / r) / 100.0);
        return;
    }
    const int d = direction == 0 ? 1 : direction;
    // The step is 0.01 ms for the first 1.5 seconds of a hold, 0.1 ms until 4 seconds and 1 ms
    // after that.
    const double e = held_ms <= 1499 ? 0.01 : held_ms <= 3999 ? 0.1 : 1.0;
    // Goes to the next multiple of e. The 0.000001 absorbs rounding in the division: if 16.67 /
    // 0.01 came out a hair under 1667, floor alone would give 1666 and the step up would end at
    // 16.67 again.
    double next = d > 0 ? (std::floor(c / e + 0.000001) + 1) * e : (std::ceil(c / e - 0.000001) - 1) * e;
    // The limit is a hair under 1 so that a computed 1 ms with a rounding error still counts as 1.
    // From 1 ms, a step down gives 0.99 and so OFF.
    if (next < 0.999999999) next = 0;
    if (next > 100) next = 100;
    settings_set_frame_cap(next);
}
// OFF can only go up and 100 ms only down. At 1 ms the way down stays open, as it leads to OFF.
int32_t frame_time_bounds() {
    const double c = settings_frame_cap();
    return c <= 0 ? 2 : c < 99.999999999 ? 3 : 1;
}
void frame_time_text(char* out, int32_t size) {
    const double c = settings_frame_cap();
    // Three decimals, because the cap may come from the frame rate row and lie off the 0.01 grid:
    // 144 FPS reads 6.944 MS.
    put(out, size, c <= 0 ? std::string(ui_text_tr("OFF")) : ui_text_format("%.3f MS", c));
}

// --- GRAPHICS --------------------------------------------------------------------------------

const char* const k_aa[] = {"OFF", "FXAA", "MSAA 2X", "MSAA 4X", "MSAA 8X", "AGSS 2X", "AGSS 4X", "AGSS 8X"};
const char* const k_af[] = {"OFF", "2X", "4X", "8X", "16X"};
// Index 0 is the best detail here, so the flag behind this row is set for NORMAL, not for ALWAYS
// BEST.
const char* const k_lod[] = {"ALWAYS BEST", "NORMAL"};
const char* const k_road_reflection[] = {"NORMAL", "HIGH"};
const char* const k_reflection_resolution[] = {"NORMAL", "HALF", "FULL"};
const char* const k_car_reflections[] = {"NORMAL", "LOW", "OFF"};
// Here too the better choice comes first: stored 0 is HIGH.
const char* const k_env_map[] = {"HIGH", "NORMAL"};
const char* const k_dof[] = {"NORMAL", "REDUCED", "OFF"};
const char* const k_distance[] = {"100%", "125%", "150%", "200%", "300%", "400%"};
// Runs parallel to k_distance, entry by entry. The 6 in distance_index, the clamp to 5 in the
// row's setter and the row's choice count go with the length of both.
const int k_distance_percent[] = {100, 125, 150, 200, 300, 400};
const char* const k_smoke[] = {"NORMAL", "REDUCED (75%)", "HALF"};

const char* af_text(int32_t i) { return i >= 0 && i < 5 ? k_af[i] : "OFF"; }
int32_t af_index() {
    const int level = settings_anisotropic_filtering();
    // A level between two choices takes the lower one: 6 shows 4X. Below 2 it is OFF.
    return level >= 16 ? 4 : level >= 8 ? 3 : level >= 4 ? 2 : level >= 2 ? 1 : 0;
}
// The inverse of af_index: OFF is stored as level 1, and index 3 as 1 << 3 = 8.
void set_af(int32_t i) { settings_set_anisotropic_filtering(i <= 0 ? 1 : 1 << i); }

// Picks the choice nearest to the stored percentage, which need not be one of the six. On a tie
// the lower wins, since only a strictly smaller distance replaces it: 175 is 25 from both 150 and
// 200 and shows 150%.
int32_t distance_index() {
    const int v = settings_render_distance();
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(k_distance_percent[i] - v) < std::abs(k_distance_percent[best] - v)) best = i;
    return best;
}

// Shows the percentage with the picture size it gives, rounded to the nearest pixel: a width of
// 1366 at 75% is 1024.5 and reads 1025.
void render_scale_text(char* out, int32_t size) {
    const int p = settings_render_scale();
    // Sizes left at 0 mean that the back buffer's size is not known; the text is then the
    // percentage alone.
    int w = 0, h = 0;
    gpu_back_buffer_size(&w, &h);
    if (w > 0 && h > 0)
        put(out, size, ui_text_format("%d%% (%dX%d)", p, (w * p + 50) / 100, (h * p + 50) / 100));
    else
        put(out, size, ui_text_format("%d%%", p));
}

void wheels_speed_text(char* out, int32_t size) {
    const int v = settings_menu_wheels_speed();
    // A speed of 0, the row's lower bound, has a word of its own and no unit.
    put(out, size, v <= 0 ? std::string(ui_text_tr("ALWAYS")) : ui_text_format("%d KM/H", v));
}

// --- CAMERAS ---------------------------------------------------------------------------------

const char* start_stop(bool up) { return ui_text_tr(up ? "STOP" : "START"); }
// Mode 0 is the calibration panel and mode 1 the custom camera editor. A panel that is up in the
// other mode does not count, so each row offers STOP only for its own.
bool panel_up_in(int mode) { return cockpit_osd_active() && cockpit_osd_mode() == mode; }

// Only a new ENTER acts; the arrows and a held key are ignored, so that one press cannot start and
// stop the panel in turn.
void calibrate_step(int32_t d, uint32_t held) {
    if (d != 0 || held != 0) return;
    // Must be read before the call below, which can change the panel's state. It tells START from
    // STOP: the menu closes only on START, to leave the picture to the panel, and stays open on
    // STOP.
    const bool was_up = panel_up_in(0);
    cockpit_osd_open_calibration();
    if (!was_up) settings_menu_close_held();
}
void calibrate_text(char* out, int32_t size) { put(out, size, start_stop(panel_up_in(0))); }

// Works like calibrate_step, for the custom camera panel. The rows pass 1 for a new camera for
// every car, 2 for one for this car's model and 3 to edit.
template <int Request>
void custom_step(int32_t d, uint32_t held) {
    if (d != 0 || held != 0) return;
    const bool was_up = panel_up_in(1);
    cockpit_osd_open_custom(Request);
    if (!was_up) settings_menu_close_held();
}
// Shared by the two NEW CAMERA rows and EDIT CAMERA, so all three read STOP while the custom panel
// is up.
void custom_text(char* out, int32_t size) { put(out, size, start_stop(panel_up_in(1))); }

// The time of the first ENTER on DELETE CAMERA. Both its users are row callbacks, so the menu lock
// guards it.
uint64_t g_delete_armed_ms = 0;  // 0: not armed
constexpr uint64_t k_delete_window_ms = 4000;
// The window ends by itself, without a timer: armed at 10000, it holds up to 13999 and has lapsed
// at 14000.
bool delete_armed(uint64_t now) { return g_delete_armed_ms != 0 && now - g_delete_armed_ms < k_delete_window_ms; }
// Deleting takes two ENTERs within the window. The first only arms, which delete_text shows as
// ENTER AGAIN; a second one that comes too late arms anew.
void delete_step(int32_t d, uint32_t held) {
    if (d != 0 || held != 0) return;
    const uint64_t now = settings_menu_now_ms();
    if (!delete_armed(now)) {
        // A clock reading of 0, which a test's clock can give, is stored as 1, since 0 means not
        // armed.
        g_delete_armed_ms = now ? now : 1;
        return;
    }
    // Disarmed before the request goes out, so that the next deletion needs two presses again.
    g_delete_armed_ms = 0;
    // Request 4 is the deletion; 1 to 3 are the ones custom_step opens the panel with.
    cockpit_osd_set_request(4);
    settings_menu_close_held();
}
void delete_text(char* out, int32_t size) {
    put(out, size, ui_text_tr(delete_armed(settings_menu_now_ms()) ? "ENTER AGAIN" : "ENTER"));
}

const char* const k_split[] = {"HORIZONTAL", "VERTICAL", "TWO MONITORS"};

// --- AUDIO -----------------------------------------------------------------------------------

template <int Index>
int volume() {
    // Turns the indexed getter into one without arguments, the form that percent_text takes. As
    // the rows below use it, 0 to 2 are the menu, race and replay music and 3 to 5 the sound
    // effects in the same order.
    return settings_volume(Index);
}
template <int Index>
void volume_step(int32_t d, uint32_t held) {
    // ENTER asks the settings for the default, since it differs from volume to volume.
    settings_set_volume(Index, d == 0 ? settings_volume_default(Index) : step_grid(volume<Index>(), d, held, 5, 10));
}
template <int Index>
int32_t volume_bounds() {
    return settings_menu_range_bounds(volume<Index>(), 0, 100);
}
template <int Index>
Row volume_row(const char* label, const char* help) {
    return value(2, label, help, percent_text<volume<Index>>, volume_step<Index>, volume_bounds<Index>);
}

const char* const k_outputs[] = {"AUTO", "LOW LATENCY KERNEL STREAMING", "WINDOWS WASAPI"};
// In rising order, as buffer_step relies on it. buffer_bounds repeats the first and last entries
// as 1.01 and 19.99, so a change at either end must be made there too.
const double k_buffer_ladder[] = {1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10, 15, 20};

// Walks the ladder one rung a call, however long the key is held. A buffer between rungs goes to
// its neighbours: 7 goes down to 6 or up to 8.
void buffer_step(int32_t direction, uint32_t) {
    const double b = settings_audio_buffer();
    if (direction < 0) {
        double pick = 0;
        for (double v : k_buffer_ladder)
            if (v < b - 0.01) pick = v;
        // At the lowest rung nothing was picked, and the setting is left alone.
        if (pick > 0) settings_set_audio_buffer(pick);
        return;
    }
    // RIGHT and ENTER both take the first rung above. The 0.01 keeps a value stored with a small
    // rounding error from picking its own rung again.
    for (double v : k_buffer_ladder)
        if (v > b + 0.01) return settings_set_audio_buffer(v);
    // Reached only when no rung is higher: ENTER then wraps to 1 ms, while RIGHT stays at the top.
    if (direction == 0) settings_set_audio_buffer(1);
}
int32_t buffer_bounds() {
    const double b = settings_audio_buffer();
    return (b > 1.01 ? 1 : 0) | (b < 19.99 ? 2 : 0);
}
// %g drops needless zeros, so the ladder reads 1 MS, 1.5 MS, 2 MS.
void buffer_text(char* out, int32_t size) { put(out, size, ui_text_format("%g MS", settings_audio_buffer())); }
void running_text(char* out, int32_t size) {
    // The check comes before the cast, as a negative size would turn into a huge size_t.
    if (size > 0) audio_status_text(out, size_t(size));
}
// For a row that only shows something: the RUNNING row has no setting to change.
void no_step(int32_t, uint32_t) {}

// --- GAME ------------------------------------------------------------------------------------

// AUTO (-1) and the languages whose menus are installed, in number order.
int languages(int out[8]) {
    int n = 0;
    // AUTO is put in unconditionally, so the count is at least 1 and language_step can divide by
    // it. With the seven languages it makes 8 entries at most, the size of out.
    out[n++] = -1;
    for (int i = 0; i < 7; ++i)
        if (data_set_present(i)) out[n++] = i;
    return n;
}
void language_step(int32_t direction, uint32_t held_ms) {
    // One language a press: holding the key would otherwise race round the list.
    if (held_ms != 0) return;
    int list_of[8];
    const int n = languages(list_of);
    // Stays at AUTO when the stored language is not among the installed ones; the step then starts
    // from there.
    int at = 0;
    for (int i = 0; i < n; ++i)
        if (list_of[i] == settings_game_language()) at = i;
    // Going back adds n - 1 instead of subtracting 1, which keeps the remainder from going
    // negative: with 3 entries, back from 0 is (0 + 2) % 3 = 2. ENTER goes forward.
    at = (at + (direction < 0 ? n - 1 : 1)) % n;
    settings_set_game_language(list_of[at]);
}
void language_text(char* out, int32_t size) {
    // The note is shown while the language of the data set and the one the game runs in differ.
    const bool next_start = data_set_language() != game_language();
    const int stored = settings_game_language();
    if (stored < 0) {
        const char* format = next_start ? "AUTO (%s) - NEXT START" : "AUTO (%s)";
        // Both the format and the language's name are translated, so every translation of the
        // format must keep its one %s.
        put(out, size, ui_text_format(ui_text_tr(format), ui_text_tr(data_set_language_name(language_setting()))));
    } else if (next_start) {
        put(out, size, ui_text_format(ui_text_tr("%s - NEXT START"), ui_text_tr(data_set_language_name(stored))));
    } else {
        put(out, size, ui_text_tr(data_set_language_name(stored)));
    }
}

// AUTO is stored as -1 in the three unit settings, hence offset_index and offset_set: index 1,
// KM/H here, is stored as 0.
const char* const k_speed_units[] = {"AUTO", "KM/H, KM", "MPH, MILES"};
const char* const k_power_units[] = {"AUTO", "PS", "HP", "BHP", "CV", "KW"};
const char* const k_torque_units[] = {"AUTO", "KGF.M", "FT.LB", "NM"};
template <int (*Get)()>
int32_t offset_index() {
    // The lowest stored value, -1 for AUTO, becomes index 0. offset_set undoes this; the two must
    // be used together.
    return Get() + 1;
}
template <void (*Set)(int)>
void offset_set(int32_t i) {
    Set(i - 1);
}

// Language number 0. The money rows ask it, because amounts in yen are shown at a hundred times
// the stored number.
bool japanese() { return data_set_language() == 0; }
// The two fixed amounts depend on the data set's language, so the texts are chosen at each call
// and cannot sit in a fixed table like the other lists.
const char* credits_text(int32_t i) {
    switch (i) {
    case 0: return "Default";
    case 1: return japanese() ? "1,500,000" : "15,000";
    case 2: return japanese() ? "1,800,000" : "18,000";
    case 3: return "CUSTOM";
    default: return "?";
    }
}
// An index outside the four choices is stored as 0, the default.
void set_credits(int32_t i) { settings_set_starting_credits(i >= 0 && i < 4 ? i : 0); }
// The STARTING CREDITS row's show_children callback: the CUSTOM AMOUNT row below it matters only
// for choice 3.
bool credits_custom() { return settings_starting_credits() == 3; }

// Fits in a 32-bit int, which amount_step relies on when it casts the result back.
constexpr int64_t k_amount_max = 999999999;
std::string with_commas(int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the number of digits from it to the end is a multiple
        // of 3, but not before the first: in 18000 that is at i = 2, with 3 digits left, giving
        // 18,000.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    // The sign is put on last, so that it does not count as a digit when the commas are placed.
    return (v < 0 ? "-" : "") + out;
}
void amount_text(char* out, int32_t size) {
    // Multiplied in 64 bits: the largest amount times 100 is 99,999,999,900, too much for 32 bits.
    put(out, size, with_commas(int64_t(settings_starting_credits_custom()) * (japanese() ? 100 : 1)));
}
void amount_step(int32_t direction, uint32_t held_ms) {
    // The default is in the stored unit, so a Japanese data set shows it as 1,800,000.
    if (direction == 0) return settings_set_starting_credits_custom(18000);
    // Holding the key makes each step ten times bigger at each time in at. After 2500 ms the step
    // is 10000, which takes 18000 to 20000 through the grid step.
    static const int64_t sizes[6] = {100, 1000, 10000, 100000, 1000000, 10000000};
    static const uint32_t at[5] = {700, 2000, 3500, 5000, 7000};
    int64_t v = settings_menu_grid_step(settings_starting_credits_custom(), direction,
                                        settings_menu_step_size(held_ms, sizes, at, 6));
    // The limits are applied in 64 bits before the cast. The maximum is not on the grid: a step up
    // stops at 999999999, and the next fine step down goes to 999999900.
    v = v >= k_amount_max ? k_amount_max : v <= 0 ? 0 : v;
    settings_set_starting_credits_custom(int(v));
}
int32_t amount_bounds() { return settings_menu_range_bounds(settings_starting_credits_custom(), 0, k_amount_max); }

const char* const k_hud_widths[] = {"4:3", "16:10", "16:9", "21:9", "32:9"};
// Width and height for each text in k_hud_widths, in the same order.
const int k_hud_aspects[5][2] = {{4, 3}, {16, 10}, {16, 9}, {21, 9}, {32, 9}};
// The setting is a free number, so the row shows the nearest of the five shapes.
int32_t hud_width_index() {
    const double a = settings_display()->hud_max_aspect;
    int best = 0;
    double best_distance = 0;
    for (int i = 0; i < 5; ++i) {
        // The logarithm of the quotient is 0 on a match and measures by ratio, not by difference.
        // 2.9 lies nearer 21:9 (2.333) by difference, but its distances are 0.217 to 21:9 and
        // 0.204 to 32:9, so 32:9 is shown.
        const double distance = std::fabs(std::log(a * k_hud_aspects[i][1] / k_hud_aspects[i][0]));
        if (i == 0 || distance < best_distance) best = i, best_distance = distance;
    }
    return best;
}
void set_hud_width(int32_t i) {
    // An index outside the table is ignored. The shape is handed on as two whole numbers, so no
    // rounded quotient comes from here.
    if (i >= 0 && i < 5) settings_set_hud_max_aspect(k_hud_aspects[i][0], k_hud_aspects[i][1]);
}

const char* const k_single_hud[] = {"ANALOG", "DIGITAL"};
// The opposite order of k_single_hud: an unset flag means analog meters for a single player but
// digital ones for the split screen.
const char* const k_split_hud[] = {"DIGITAL", "ANALOG"};

// HUD colours: a group per colour and its three components (shift 16 red, 8 green, 0 blue).
template <int Kind>
void colour_text(char* out, int32_t size) {
    // Six digits with leading zeros, red first, so pure blue reads 0000FF.
    put(out, size, ui_text_format("%06X", unsigned(settings_hud_color(Kind))));
}
template <int Kind>
uint32_t colour_swatch() {
    const uint32_t c = uint32_t(settings_hud_color(Kind));
    // The settings hold 0xRRGGBB and the swatch wants 0xAABBGGRR, so red and blue change places,
    // green stays and alpha is full: 0xFF8000 becomes 0xFF0080FF.
    return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
template <int Kind, int Shift>
int component() {
    // The shift binds tighter than the &, so the byte is moved down first: with shift 8, 0x102030
    // gives 0x20.
    return settings_hud_color(Kind) >> Shift & 0xFF;
}
template <int Kind, int Shift>
void component_text(char* out, int32_t size) {
    put(out, size, ui_text_format("%d", component<Kind, Shift>()));
}
// One step changes one component of the colour; the other two are kept by working on the whole
// number.
template <int Kind, int Shift>
void component_step(int32_t d, uint32_t held) {
    const int32_t colour = settings_hud_color(Kind);
    // ENTER takes this component alone from the colour's default. Otherwise it moves by 1, or by 8
    // after 1.5 seconds, and stops at 0 and 255, as an overflow would spill into the next
    // component.
    const int v = d == 0 ? settings_hud_color_row(Kind).color >> Shift & 0xFF
                         : std::clamp(component<Kind, Shift>() + (held < 1500 ? 1 : 8) * d, 0, 255);
    // Clears the component's byte, then puts v in its place: with shift 8, 0x102030 and v 0x21
    // give 0x102130.
    settings_set_hud_color(Kind, (colour & ~(0xFF << Shift)) | v << Shift);
}
template <int Kind, int Shift>
int32_t component_bounds() {
    return settings_menu_range_bounds(component<Kind, Shift>(), 0, 255);
}

// The colour groups' labels and help texts, in the order of the settings' colour table.
const char* const k_colour_labels[k_hud_colors] = {
    "TEXT", "MESSAGES", "WARNINGS", "EVENT BOARD", "GAP AHEAD", "GAP BEHIND", "ODOMETER", "METER DIAL", "METER MARKS",
    "METER RED ZONE", "NEEDLE", "REV BAR", "SHIFT LAMP", "VSC LAMP", "TCS LAMP", "BRAKE AND OIL LAMPS",
    "THROTTLE BAR", "BRAKE BAR", "MAP: CAR SHOWN", "MAP: OTHER CARS", "BACK PANELS"};
// Parallel to k_colour_labels. Both have k_hud_colors entries: too many would not compile, but a
// missing one would be a null pointer, so a new colour needs a label and a help text at the same
// place.
const char* const k_colour_help[k_hud_colors] = {
    "THE LAPS, THE RANK, THE GEAR, THE SPEED, THE TIMES.",
    "THE TITLE, THE CAR'S NAME, THE START AND FINISH.",
    "WRONG WAY, REVERSE, THE SUGGESTED GEAR, WORN TIRES.",
    "THE EVENT BOARD'S MESSAGES.",
    "A GAP ON THE EVENT BOARD, AHEAD.",
    "A GAP ON THE EVENT BOARD, BEHIND.",
    "THE ODOMETER AND THE TRIP METER.",
    "TINTS THE METERS' DIAL IMAGES.",
    "THE MARKS ROUND THE DIALS.",
    "THE MARKS OF THE RED ZONE.",
    "THE METERS' NEEDLES.",
    "TINTS THE DIGITAL METERS' REV BAR IMAGE.",
    "THE SHIFT LAMP, LIT.",
    "THE VSC LAMP, LIT.",
    "THE TCS LAMP, LIT.",
    "THE HANDBRAKE AND OIL LAMPS, LIT.",
    "THE THROTTLE'S BAR.",
    "THE BRAKE'S BAR.",
    "THE CAR SHOWN, ON THE MINI MAP.",
    "THE OTHER CARS, ON THE MINI MAP.",
    "THE TRANSLUCENT PANELS BEHIND THE HUD, THE UNLIT LAMPS."};

// Adds four rows: the colour's group at depth 3 and its components at depth 4, the deepest level a
// row may have. Kind must be known at compile time, since it is built into each row's callbacks.
template <int Kind>
void add_colour(std::vector<Row>& rows) {
    // The group itself carries the hex text and the swatch, so the colour can be seen without
    // opening it.
    rows.push_back(group(3, k_colour_labels[Kind], k_colour_help[Kind], colour_text<Kind>, colour_swatch<Kind>));
    rows.push_back(value(4, "RED", "ITS RED, 0 .. 255. ENTER: THE GAME'S.", component_text<Kind, 16>,
                         component_step<Kind, 16>, component_bounds<Kind, 16>));
    rows.push_back(value(4, "GREEN", "ITS GREEN, 0 .. 255. ENTER: THE GAME'S.", component_text<Kind, 8>,
                         component_step<Kind, 8>, component_bounds<Kind, 8>));
    rows.push_back(value(4, "BLUE", "ITS BLUE, 0 .. 255. ENTER: THE GAME'S.", component_text<Kind, 0>,
                         component_step<Kind, 0>, component_bounds<Kind, 0>));
}
template <int... Kinds>
void add_colours(std::vector<Row>& rows, std::integer_sequence<int, Kinds...>) {
    (add_colour<Kinds>(rows), ...);
}

// Course scale: steps jump over -4..4; lower bound 5 for the height.
template <int Axis>
int scale() {
    return settings_course_scale(Axis);
}
// Steps a scale that may be negative, which mirrors the course. Unlike settings_menu_grid_step it
// must find the next multiple on both sides of zero.
template <int Axis>
void scale_step(int32_t d, uint32_t held) {
    if (d == 0) return settings_set_course_scale(Axis, 100);
    const int v = scale<Axis>(), s = held < 1500 ? 5 : 25;
    // floor and ceil work on a double because integer division rounds toward zero: -7 goes up by 5
    // * (floor(-1.4) + 1) = -5, where -7 / 5 + 1 would give 0.
    int next = d > 0 ? s * (int(std::floor(double(v) / s)) + 1) : s * (int(std::ceil(double(v) / s)) - 1);
    // Jumps over zero, where a course would have no extent: 5 down would be 0 and becomes -5, and
    // -5 up becomes 5. A long hold coming from 25 lands on -5 as well.
    if (next >= -4 && next <= 4) next = d < 0 ? -5 : 5;
    settings_set_course_scale(Axis, next);
}
template <int Axis>
int32_t scale_bounds() {
    // Axis 1 is the height, which is not offered mirrored, so its range ends at 5 where the other
    // two go on to -1000.
    return settings_menu_range_bounds(scale<Axis>(), Axis == 1 ? 5 : -1000, 1000);
}
template <int Axis>
void scale_text(char* out, int32_t size) {
    const int v = scale<Axis>();
    // A negative scale keeps its minus sign and gets the word too: -100% MIRRORED.
    put(out, size, ui_text_format(v >= 0 ? "%d%%" : ui_text_tr("%d%% MIRRORED"), v));
}

const char* const k_course_randomizer[] = {"OFF", "ON", "EXTENDED"};
const char* const k_rev_cut[] = {"ORIGINAL", "REALISTIC"};
const char* const k_shift[] = {"ORIGINAL", "REALISTIC", "REALISTIC + CLUTCH"};

// The clutch notice: where the clutch is mapped, or that nothing is.
void clutch_notice() {
    std::string text;
    int sets = 0;
    // Looks through four input sets but lists three at most: with the heading that makes four
    // lines, all that the notice's panel shows.
    for (int set = 0; set < 4 && sets < 3; ++set) {
        char names[512];
        clutch_mapping_text(set, names, sizeof names);
        // A set without a clutch mapping is passed over and does not use up one of the three
        // places.
        if (!names[0]) continue;
        char joined[1024];
        // The first set brings the heading with it; for the later ones the heading is empty and
        // only the line break before the name remains. snprintf cuts what does not fit in joined.
        std::snprintf(joined, sizeof joined, "%s\n%s: %s", sets == 0 ? ui_text_tr("THE CLUTCH IS MAPPED TO") : "",
                      ui_text_tr(input_set_display_name(set)), names);
        text += joined;
        ++sets;
    }
    if (sets == 0)
        text = ui_text_tr("NOTHING IS MAPPED TO THE CLUTCH\nADD ONE IN THE LAUNCHER: CONTROLS, A CONTROLLER\n"
                          "OR A WHEEL, CLUTCH. UNTIL THEN THE GEARS\nSHIFT AS REALISTIC.");
    // Limits the notice to 1023 bytes, however many controls are mapped.
    if (text.size() > 1023) text.resize(1023);
    // Only the letters a to z are raised; other bytes, such as those of accented letters, stay as
    // they are.
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    settings_menu_notice(text.c_str(), 7.0);
}
// Saves the choice first. The notice comes each time the clutch choice is set, because it depends
// on a mapping that may not exist.
void set_shift(int32_t i) {
    settings_set_shift_behavior(i);
    if (i == 2) clutch_notice();
}
// The GEAR SHIFT BEHAVIOR row's show_children callback: the H-SHIFTER row belongs to the clutch
// choice alone.
bool shift_with_clutch() { return settings_shift_behavior() == 2; }

// As the rows below label them, Kind 0 is tire wear, 1 power and 2 grip; Side 0 is the player and
// 1 the enemies.
template <int Kind, int Side>
int multiplier() {
    return settings_car_multiplier(Kind, Side);
}
template <int Kind, int Side>
void set_multiplier(int v) {
    settings_set_car_multiplier(Kind, Side, v);
}
template <int Kind, int Side>
Row multiplier_row(const char* label, const char* help) {
    using R = GridRow<multiplier<Kind, Side>, set_multiplier<Kind, Side>, 5, 25, 100, Kind == 0 ? 0 : 10, 1000>;
    // The range starts at 0 for tire wear, where 0% means no wear, and at 10 for power and grip.
    // All go up to 1000, in steps of 5, or 25 when held.
    return value(3, label, help, percent_text<multiplier<Kind, Side>>, R::step, R::bounds);
}

// For settings whose number is the index itself; together with store it fits the int functions of
// the settings to a row's callbacks.
template <int (*Get)()>
int32_t stored() {
    return Get();
}
template <void (*Set)(int)>
void store(int32_t i) {
    Set(i);
}
// View 0 is the bumper camera and view 1 the chase camera. These four functions give each its own
// getter and setter without an index, as flag and set_flag take them.
bool bumper_view() { return settings_rear_view(0); }
bool chase_view() { return settings_rear_view(1); }
void set_bumper_view(bool on) { settings_set_rear_view(0, on); }
void set_chase_view(bool on) { settings_set_rear_view(1, on); }
// Only a stored 1 reads HIGH; any other number shows as NORMAL.
int32_t road_reflection() { return settings_reflection_detail() == 1 ? 1 : 0; }
void set_perf_mode(int32_t i) { perf_overlay_set_mode(i); }
int race_wheels_speed() { return settings_menu_wheels_speed(); }

using ResolutionScale = GridRow<settings_render_scale, settings_set_render_scale, 5, 10, 100, 10, 400>;
using RaceWheels = PlainRow<race_wheels_speed, settings_set_menu_wheels_speed, 1, 10, 20, 0, 400>;
using Fov = GridRow<settings_fov, settings_set_fov, 5, 10, 100, 50, 200>;
using ReplayFov = GridRow<settings_replay_fov, settings_set_replay_fov, 5, 10, 100, 50, 200>;
using ChaseAngle = PlainRow<settings_chase_angle, settings_set_chase_angle, 1, 5, 0, -45, 45>;
using CockpitFov = PlainRow<settings_cockpit_fov, settings_set_cockpit_fov, 1, 5, 90, 30, 120>;
using SafeZone = GridRow<settings_hud_safe_zone, settings_set_hud_safe_zone, 1, 5, 100, 75, 100>;
using RaceCars = PlainRow<settings_race_cars, settings_set_race_cars, 1, 4, 6, 6, 32>;

// Builds the rows in display order. The tree comes from order and depth alone, so a row must stay
// below its group, and one put between a group and its children can take them over.
std::vector<Row> make_table() {
    std::vector<Row> t;
    // DISPLAY
    t.push_back(group(0, "DISPLAY", "SCREEN MODE, MENU ASPECT, VERTICAL SYNC, FRAME RATE\nAND FRAME TIMES."));
    t.push_back(list(1, "SCREEN MODE",
                     "WINDOWED: A RESIZABLE WINDOW.\nBORDERLESS: A WINDOW COVERING THE MONITOR.\n"
                     "FULLSCREEN: EXCLUSIVE, THE MONITOR'S DISPLAY MODE.",
                     3, window_mode, set_screen_mode, table_text<k_screen_modes, 3>));
    t.push_back(list(1, "MENU ASPECT", "", 3, stored<settings_menu_aspect>, store<settings_set_menu_aspect>,
                     table_text<k_menu_aspects, 3>));
    t.push_back(list(1, "MOVIE ASPECT", "", 2, flag<settings_movie_aspect>, set_flag<settings_set_movie_aspect>,
                     two_text<k_movie_aspects>));
    t.push_back(list(1, "VERTICAL SYNC",
                     "OFF: NO VSYNC.\n1-3: VSYNC ON, NUMBER OF BUFFERED FRAMES.\n1 FRAME PROVIDES THE BEST FRAME "
                     "PACING\nIF YOUR MACHINE CAN MAINTAIN FRAME RATE.",
                     4, stored<settings_vsync>, store<settings_set_v_sync>, table_text<k_vsync, 4>));
    // This row and the next edit one setting, as a rate and as a time, so a step in either changes
    // the text of both.
    t.push_back(value(1, "FRAME RATE CAP",
                      "THE FRAMES AT MOST THIS OFTEN (A FRAME TIME CAP);\nOFF: AS FAST AS THEY ARE DRAWN.",
                      frame_rate_text, frame_rate_step, always_both));
    // The spaces in the label only indent it to the eye: at depth 1 the row is a sibling of the
    // one above, not its child.
    t.push_back(value(1, "  FRAME TIME CAP",
                      "THE SAME CAP IN MS, 0.01 A STEP (HOLD: FASTER);\nBELOW 1 MS, OFF.", frame_time_text,
                      frame_time_step, frame_time_bounds));
    t.push_back(list(1, "FRAME TIME MONITOR",
                     "THE FRAME TIMES OVER THE TOP LEFT CORNER.\nDETAILED: WITH THE FRAME TIME'S BREAKDOWN.\n"
                     "VERBOSE: ALSO THE GPU'S TIME BY SECTION.",
                     4, stored<perf_overlay_mode>, set_perf_mode, table_text<k_monitor, 4>, k_hotkey_frame_monitor));
    // GRAPHICS
    t.push_back(group(0, "GRAPHICS", "RESOLUTION, ANTI-ALIASING, DETAIL.\nSMOKE OPACITY. REAR VIEW."));
    t.push_back(value(1, "RESOLUTION SCALE",
                      "THE GAME'S RESOLUTION, OF THE WINDOW'S.\nABOVE 100%: SCALED DOWN TO THE WINDOW\n"
                      "(SUPERSAMPLING AA); MORE GPU. ENTER: 100%.",
                      render_scale_text, ResolutionScale::step, ResolutionScale::bounds));
    t.push_back(list(1, "ANTI-ALIASING",
                     "FXAA: THE RACE VIEWS' 3D, BEFORE THE HUD.\nMSAA: EVERY PICTURE, MENUS TOO; MORE GPU.\n"
                     "AGSS: MSAA WITH THE 3D SHADED AT EVERY SAMPLE (SUPERSAMPLING):\n"
                     "TEXTURE EDGES (TREES, FENCES) AND SHIMMER TOO; MUCH MORE GPU.",
                     8, stored<settings_anti_aliasing>, store<settings_set_anti_aliasing>, table_text<k_aa, 8>));
    t.push_back(list(1, "ANISOTROPIC FILTERING",
                     "SHARPER TEXTURES ON SURFACES SEEN AT AN ANGLE (THE ROAD).\n"
                     "THE TRANSPARENT PARTS OF TEXTURES ADD NO COLOR (NO HIDDEN COLORS SHOWING).",
                     5, af_index, set_af, af_text));
    t.push_back(list(1, "LEVELS OF DETAIL", "BEST: CARS, COURSES, AND SPLIT-SCREEN ALWAYS AT FULL DETAIL.", 2,
                     flag<settings_lod>, set_flag<settings_set_lod>, two_text<k_lod>));
    t.push_back(list(1, "ROAD REFLECTION", "HIGH IMPACT ON FRAME RATE WITH MANY CARS.", 2, road_reflection,
                     store<settings_set_reflection_detail>, two_text<k_road_reflection>));
    t.push_back(list(1, "ROAD REFLECTION RESOLUTION",
                     "THE REFLECTIONS ON ROUTE 5, ROUTE 11 AND THE TEST CIRCLES.\nNORMAL: THE PS2'S (64 X 128 FOR "
                     "THE WHOLE SCREEN).\nHALF: HALF THE SCREEN'S RESOLUTION. FULL: THE SCREEN'S. SHARPER; MORE GPU.",
                     3, stored<settings_reflection_resolution>, store<settings_set_reflection_resolution>,
                     table_text<k_reflection_resolution, 3>));
    t.push_back(list(1, "CAR REFLECTIONS", "HIGH IMPACT ON FRAME RATE WITH MANY CARS.", 3,
                     stored<settings_car_reflections>, store<settings_set_car_reflections>,
                     first_text<k_car_reflections, 3>));
    t.push_back(list(1, "ENV MAP DETAIL", "CAR REFLECTIONS QUALITY", 2, stored<settings_env_map_detail>,
                     store<settings_set_env_map_detail>, first_text<k_env_map, 2>));
    t.push_back(list(1, "REPLAY DEPTH OF FIELD", "", 3, stored<settings_replay_depth_of_field>,
                     store<settings_set_replay_depth_of_field>, first_text<k_dof, 3>));
    // The lambda captures nothing, so it converts to the plain function pointer a row needs; its
    // clamp keeps the index inside the table.
    t.push_back(list(1, "RENDER DISTANCE",
                     "HOW FAR THE COURSE AND THE CARS ARE DRAWN,\nOF THE ORIGINAL GAME'S DISTANCE.", 6,
                     distance_index, [](int32_t i) { settings_set_render_distance(k_distance_percent[std::clamp(i, 0, 5)]); },
                     table_text<k_distance, 6>));
    t.push_back(list(1, "SMOKE OPACITY", "THE TIRE SMOKE AND DUST.\nREDUCED: 75% OF THEIR OPACITY. HALF: 50%.", 3,
                     stored<settings_smoke_opacity>, store<settings_set_smoke_opacity>, first_text<k_smoke, 3>));
    t.push_back(on_off_row(1, "MENU WHEELS", "SHOWROOM WHEEL MODELS IN RACES", flag<settings_menu_wheels>,
                        set_flag<settings_set_menu_wheels>));
    t.push_back(value(2, "RACE WHEELS FROM", "WHEEL MODEL SWITCH THRESHOLD", wheels_speed_text, RaceWheels::step,
                      RaceWheels::bounds));
    t.push_back(on_off_row(1, "MENU TIRES", "SHOWROOM TIRE MODELS IN RACES", flag<settings_menu_tires>,
                        set_flag<settings_set_menu_tires>));
    t.push_back(group(1, "REAR VIEW", "THE REAR-VIEW MIRROR, BY CAMERA.\nHIGH IMPACT ON FRAME RATE."));
    t.push_back(on_off_row(2, "BUMPER CAM", "THE REAR-VIEW MIRROR IN THE BUMPER CAMERA.\nHIGH IMPACT ON FRAME RATE.",
                        flag<bumper_view>, set_flag<set_bumper_view>));
    t.push_back(on_off_row(2, "CHASE CAM", "THE REAR-VIEW MIRROR IN THE CHASE CAMERA.\nHIGH IMPACT ON FRAME RATE.",
                        flag<chase_view>, set_flag<set_chase_view>));
    // CAMERAS
    t.push_back(group(0, "CAMERAS",
                      "FIELD OF VIEW, EXTRA CAMERAS,\nTHE CHASE CAMERA'S ANGLE, THE COCKPIT CAMERA.\nCUSTOM CAMERAS."));
    t.push_back(value(1, "FIELD OF VIEW", "THE DRIVING VIEWS' ANGLE, OF EACH CAMERA'S OWN.\nNOT THE MIRROR. ENTER: 100%.",
                      percent_text<settings_fov>, Fov::step, Fov::bounds));
    t.push_back(value(1, "  REPLAY FIELD OF VIEW",
                      "THE REPLAY CAMERAS' ANGLE, OF EACH CAMERA'S OWN\n(THE ATTRACT MODE'S DEMOS TOO). ENTER: 100%.",
                      percent_text<settings_replay_fov>, ReplayFov::step, ReplayFov::bounds));
    t.push_back(on_off_row(1, "REPLAY CAMERAS",
                        "CYCLE THROUGH REPLAY CAMERAS IN RACES (MIRRORS, NOSE, ROOF, TAIL, WHEELS...).",
                        flag<settings_extra_cameras>, set_flag<settings_set_extra_cameras>));
    t.push_back(value(1, "CHASE CAM ANGLE", "CHASE CAMERA'S HEIGHT ADJUSTMENT.\nABOVE 0 LOOKS DOWN ON THE CAR. ENTER: 0.",
                      number_text<settings_chase_angle>, ChaseAngle::step, ChaseAngle::bounds));
    t.push_back(on_off_row(1, "COCKPIT CAMERA",
                        "THE COCKPIT VIEW FROM THE DRIVER'S HEAD, THE HEAD HIDDEN.\nTHE CHASE CAMERA'S CONTROLS LOOK "
                        "ROUND.\nTHE VIEW BUTTON REACHES IT, EXTRA CAMERAS OR NOT.",
                        flag<settings_cockpit_camera>, set_flag<settings_set_cockpit_camera>));
    t.push_back(value(2, "COCKPIT FIELD OF VIEW", "THE COCKPIT CAMERA'S VERTICAL ANGLE IN DEGREES.\nENTER: 90.",
                      number_text<settings_cockpit_fov>, CockpitFov::step, CockpitFov::bounds));
    // Has no range to go through: ENTER does the work, so the row uses no_bounds, as the custom
    // camera rows do.
    t.push_back(value(2, "CALIBRATE COCKPIT CAMERA",
                      "IN A RACE, IN THE COCKPIT VIEW: THE D-PAD, THE ARROW KEYS\nOR THE CAMERA CONTROLS MOVE THE "
                      "CAMERA AND TILT IT, ONE\nAXIS AT A TIME; SAVED FOR THIS CAR MODEL.\nITS MENU MODEL ROW: THE "
                      "CAR DRAWN WITH ITS SHOWROOM MODEL.\nENTER: START (THE MENU CLOSES, A PANEL SHOWS THE KEYS).",
                      calibrate_text, calibrate_step, no_bounds));
    t.push_back(group(1, "CUSTOM CAMERAS",
                      "YOUR OWN CAMERAS, ON THE VIEW BUTTON AFTER THE COCKPIT:\nFOR EVERY CAR, OR FOR ONE CAR "
                      "MODEL.\nMADE AND EDITED IN A RACE. SAVED IN KZ8PC.INI."));
    t.push_back(value(2, "NEW CAMERA: EVERY CAR",
                      "IN A RACE: A NEW CAMERA FOR EVERY CAR, STARTED AS A COPY\nOF THE VIEW SHOWN. ITS EDITOR: "
                      "POSITION WITHOUT LIMITS,\nPAN, TILT, ANGLE, FIELD OF VIEW, RIGIDITY.\nENTER: START (THE MENU "
                      "CLOSES, A PANEL SHOWS THE KEYS).",
                      custom_text, custom_step<1>, no_bounds));
    t.push_back(value(2, "NEW CAMERA: THIS CAR",
                      "IN A RACE: A NEW CAMERA FOR THE MODEL OF THE CAR IN VIEW\nALONE, STARTED AS A COPY OF THE VIEW "
                      "SHOWN.\nENTER: START (THE MENU CLOSES, A PANEL SHOWS THE KEYS).",
                      custom_text, custom_step<2>, no_bounds));
    t.push_back(value(2, "EDIT CAMERA",
                      "IN A RACE, IN A CUSTOM CAMERA'S VIEW: THE D-PAD, THE ARROW\nKEYS OR THE CAMERA CONTROLS CHANGE "
                      "IT, ONE ROW AT A TIME.\nENTER: START (THE MENU CLOSES, A PANEL SHOWS THE KEYS).",
                      custom_text, custom_step<3>, no_bounds));
    t.push_back(value(2, "DELETE CAMERA", "IN A RACE: DELETES THE CUSTOM CAMERA IN VIEW.\nENTER TWICE.", delete_text,
                      delete_step, no_bounds));
    // SPLIT SCREEN
    t.push_back(group(0, "SPLIT SCREEN", "THE 2-PLAYER SPLIT SCREEN."));
    t.push_back(list(1, "SPLIT SCREEN",
                     "HORIZONTAL: ONE VIEW ABOVE THE OTHER.\nVERTICAL: SIDE BY SIDE.\nTWO MONITORS: PLAYER 2 ON A "
                     "SECOND MONITOR.\nFROM THE NEXT RACE OR REPLAY.",
                     3, stored<settings_split_screen>, store<settings_set_split_screen>, table_text<k_split, 3>));
    // AUDIO
    t.push_back(group(0, "AUDIO", "THE SOUND OUTPUT AND THE VOLUMES."));
    t.push_back(group(1, "VOLUME",
                      "THE MUSIC'S AND THE SOUND EFFECTS' LEVELS.\nTHE GAME'S OWN OPTIONS STILL TURN EACH ON OR OFF."));
    t.push_back(volume_row<0>("MENU MUSIC", "THE MENUS' MUSIC. 100%: THE MUSIC FILES AS THEY ARE.\nENTER: 100%."));
    // The 50% in the help is plain text, while ENTER sets what settings_volume_default returns; a
    // change of the default needs a change here too.
    t.push_back(volume_row<1>("RACE MUSIC",
                              "A RACE'S MUSIC: THE SONGS AND THE JINGLES.\n100%: THE MUSIC FILES AS THEY ARE. ENTER: 50%."));
    t.push_back(volume_row<2>("REPLAY MUSIC",
                              "A REPLAY'S MUSIC (THE DEMOS' TOO).\n100%: THE MUSIC FILES AS THEY ARE. ENTER: 50%."));
    t.push_back(volume_row<3>("MENU SOUND EFFECTS", "THE MENUS' SOUNDS: CURSOR, DECIDE, CANCEL.\nENTER: 100%."));
    t.push_back(volume_row<4>("RACE SOUND EFFECTS", "A RACE'S CARS AND COURSE. ENTER: 100%."));
    t.push_back(volume_row<5>("REPLAY SOUND EFFECTS", "A REPLAY'S CARS AND COURSE. ENTER: 100%."));
    t.push_back(list(1, "AUDIO OUTPUT",
                     "KS: DIRECT-TO-DRIVER AUDIO, BEST LATENCY.\nOTHER PROGRAMS MAY NOT HAVE AUDIO\nIF YOUR AUDIO "
                     "DEVICE IS NOT SHAREABLE.\nWASAPI: NORMAL WINDOWS WASAPI, WORSE AUDIO LATENCY\nAUTO: TRIES KS, "
                     "ELSE WASAPI.",
                     3, stored<settings_audio_output>, store<settings_set_audio_output>, table_text<k_outputs, 3>));
    t.push_back(value(1, "AUDIO BUFFER", "SHORTER: LESS LATENCY.\n AUTOMATICALLY ADJUSTS IF A CRACKLE IS DETECTED.",
                      buffer_text, buffer_step, buffer_bounds));
    t.push_back(value(1, "  RUNNING", "THE OUTPUT IN USE AND ITS LATENCY\n(OUTPUT + SCHEDULING)", running_text, no_step,
                      no_bounds));
    // GAME
    t.push_back(group(0, "GAME", "THE GAME'S LANGUAGE, UNITS AND A NEW GAME'S MONEY.\nTHE RACE HUD."));
    t.push_back(value(1, "LANGUAGE",
                      "THE MENUS, TEXTS, CAR NAMES AND UNITS.\nAUTO: THE INSTALLED DISC'S OWN.\nTAKES EFFECT AT THE "
                      "NEXT START.",
                      language_text, language_step, always_both));
    t.push_back(list(1, "SPEED UNIT",
                     "SPEEDS AND DISTANCES.\nAUTO: THE LANGUAGE'S OWN (US ENGLISH MPH, THE OTHERS KM/H).\nA RACE'S "
                     "SPEEDOMETER DIAL: FROM THE NEXT RACE.",
                     3, offset_index<settings_speed_unit>, offset_set<settings_set_speed_unit>,
                     table_text<k_speed_units, 3>));
    t.push_back(list(1, "POWER UNIT",
                     "ENGINE POWER.\nAUTO: THE LANGUAGE'S OWN (US ENGLISH HP, JAPANESE AND GERMAN PS,\nUK ENGLISH, "
                     "ITALIAN AND SPANISH BHP, FRENCH CV).",
                     6, offset_index<settings_power_unit>, offset_set<settings_set_power_unit>,
                     table_text<k_power_units, 6>));
    t.push_back(list(1, "TORQUE UNIT", "ENGINE TORQUE.\nAUTO: THE LANGUAGE'S OWN (US ENGLISH FT.LB, THE OTHERS KGF.M).",
                     4, offset_index<settings_torque_unit>, offset_set<settings_set_torque_unit>,
                     table_text<k_torque_units, 4>));
    // -1 means no hotkey; it must be given because the show_children callback comes after it.
    t.push_back(list(1, "STARTING CREDITS",
                     "THE MONEY A NEW GAME STARTS WITH (JAPANESE: x100, YEN).\nVERSION'S OWN: USA / EUROPE 18,000, "
                     "JAPAN 1,500,000 YEN.\nFROM THE NEXT NEW GAME.\nCUSTOM: YOUR OWN AMOUNT.",
                     4, stored<settings_starting_credits>, set_credits, credits_text, -1, credits_custom));
    t.push_back(value(2, "CUSTOM AMOUNT",
                      "THE MONEY A NEW GAME STARTS WITH: 0 .. 999,999,999.\nHOLD LEFT / RIGHT FOR BIGGER STEPS. ENTER: "
                      "18,000.\nTHE LAUNCHER'S GAME TAB TAKES A TYPED AMOUNT.",
                      amount_text, amount_step, amount_bounds));
    t.push_back(group(1, "HUD", "THE RACE HUD'S WIDTH, SIZE AND METERS. THE REPLAY LOGO.\nITS COLORS."));
    t.push_back(list(2, "RACE HUD MAX WIDTH", "ADJUST SIDE-ANCHORED HUD ELEMENTS.", 5, hud_width_index, set_hud_width,
                     table_text<k_hud_widths, 5>));
    t.push_back(value(2, "HUD SAFE ZONE",
                      "THE RACE HUD SCALED DOWN TO FIT THIS MUCH\nOF THE SCREEN. 100%: THE WHOLE SCREEN. ENTER: 100%.",
                      percent_text<settings_hud_safe_zone>, SafeZone::step, SafeZone::bounds));
    t.push_back(list(2, "SINGLE PLAYER HUD", "A SINGLE PLAYER'S METERS.", 2, flag<settings_single_hud>,
                     set_flag<settings_set_single_hud>, two_text<k_single_hud>));
    t.push_back(list(2, "SPLIT SCREEN HUD", "THE SPLIT SCREEN'S METERS.", 2, flag<settings_split_hud>,
                     set_flag<settings_set_split_hud>, two_text<k_split_hud>));
    t.push_back(on_off_row(2, "REPLAY LOGO", "THE KZ LOGO OVER THE BOTTOM RIGHT CORNER\nOF THE REPLAYS AND THE DEMOS.",
                        flag<settings_replay_logo>, set_flag<settings_set_replay_logo>));
    t.push_back(group(2, "COLORS",
                      "THE RACE HUD'S COLORS, EACH BY ITS RED, GREEN AND BLUE.\nON AN IMAGE THEY TINT IT. THE "
                      "LAUNCHER HAS THEM TOO."));
    // The sequence makes one call of add_colour for each colour from 0 up, so the groups follow
    // the order of the label table, all under COLORS.
    add_colours(t, std::make_integer_sequence<int, k_hud_colors>());
    t.push_back(group(1, "EXTRAS",
                      "THE COURSES SCALED: THEIR MODELS, ROAD, CAMERAS...\nTHE CARS KEEP THEIR SIZE.\nRANDOM PRIZE "
                      "CARS. RANDOM COURSES. CAR MULTIPLIERS.\nSURFACE GRIP AND RESISTANCE. THE REV CUT BEHAVIOR. THE "
                      "GEAR SHIFT BEHAVIOR."));
    t.push_back(value(2, "COURSE SCALE X",
                      "THE COURSES ALONG THE WORLD'S X (ACROSS).\nENTER: 100%. FROM THE NEXT COURSE LOADED.\n-1000% .. "
                      "1000%; NEGATIVE: MIRRORED.",
                      scale_text<0>, scale_step<0>, scale_bounds<0>));
    t.push_back(value(2, "COURSE SCALE Y",
                      "THE COURSES' HEIGHT (THE WORLD'S Y).\nENTER: 100%. FROM THE NEXT COURSE LOADED.\n5% .. 1000%",
                      scale_text<1>, scale_step<1>, scale_bounds<1>));
    t.push_back(value(2, "COURSE SCALE Z",
                      "THE COURSES ALONG THE WORLD'S Z (ACROSS).\nENTER: 100%. FROM THE NEXT COURSE LOADED.\n-1000% .. "
                      "1000%; NEGATIVE: MIRRORED.",
                      scale_text<2>, scale_step<2>, scale_bounds<2>));
    t.push_back(on_off_row(2, "PRIZE CAR RANDOMIZER", "THE PRIZE CARS ARE DRAWN FROM ALL CARS IN THE GAME'S DATABASE.",
                        flag<settings_prize_car_randomizer>, set_flag<settings_set_prize_car_randomizer>));
    t.push_back(list(2, "COURSE RANDOMIZER",
                     "KZ MODE'S CAREER EVENTS WILL HAVE RANDOM COURSES.\nTHE LAPS GET SCALED BY THE LAP "
                     "LENGTHS.\nEXTENDED: ANY COURSE OF THE DATABASE, WHATEVER ITS SURFACE.",
                     3, stored<settings_course_randomizer>, store<settings_set_course_randomizer>,
                     table_text<k_course_randomizer, 3>));
    t.push_back(on_off_row(2, "UNRESTRICTED WHEELS", " EVERY CAR CAN ENTER THE WHEEL SHOP AND THE GARAGE'S WHEEL CHANGE",
                        flag<settings_unrestricted_wheels>, set_flag<settings_set_unrestricted_wheels>));
    t.push_back(on_off_row(2, "BUY CARS NOT FOR SALE", "CARS NOT FOR SALE IN SHOWROOMS CAN BE BOUGHT",
                        flag<settings_buy_not_for_sale>, set_flag<settings_set_buy_not_for_sale>));
    t.push_back(value(2, "CARS IN A RACE",
                      "THE AMOUNT OF CARS IN A RACE.\n IF A RACE HAS A LIMIT, IT WILL NEED TO BE OVERRIDDEN WITH THE "
                      "SETTING BELOW.",
                      number_text<settings_race_cars>, RaceCars::step, RaceCars::bounds));
    t.push_back(on_off_row(2, "  OVERRIDE RACE LIMITS", "RALLY AND WET COURSES CAN HAVE MORE CARS TOO.",
                        flag<settings_race_cars_override>, set_flag<settings_set_race_cars_override>));
    t.push_back(list(2, "REV CUT BEHAVIOR",
                     "ORIGINAL: THE FUEL IS CUT AT THE REDLINE UNTIL THE REVS DROP 500 RPM.\nREALISTIC: A SHORT CUT "
                     "OF A TIME, SHORTER THE HIGHER THE REVS.\nFROM THE NEXT RACE ENTERED.",
                     2, stored<settings_rev_cut>, store<settings_set_rev_cut>, table_text<k_rev_cut, 2>));
    // set_shift stands here in place of a plain store, so that picking the clutch choice also
    // brings up its notice.
    t.push_back(list(2, "GEAR SHIFT BEHAVIOR",
                     "ORIGINAL: A SHIFT WAITS FOR THE REVS TO REACH THE NEW GEAR'S.\nREALISTIC: THE CLUTCH IS OUT FOR "
                     "A TIME (THE GEARBOX PART, THE FLYWHEEL\nAND ENGINE BRAKE), THEN SNAPS IN WHEREVER THE REVS ARE. "
                     "GEAR TYPE 0.\nDOWNSHIFTS: BLIP THE THROTTLE, ELSE THE ENGINE BRAKES THE WHEELS.\nREALISTIC + "
                     "CLUTCH: A MANUAL GEARBOX IS WORKED BY YOUR CLUTCH (85% IS OUT).\nFROM THE NEXT RACE ENTERED.",
                     3, stored<settings_shift_behavior>, set_shift, table_text<k_shift, 3>, -1, shift_with_clutch));
    t.push_back(on_off_row(3, "H-SHIFTER",
                        "THE GEARS FROM YOUR H-SHIFTER'S GATES (THE LAUNCHER: CONTROLS,\nH-SHIFTER 1 / 2); NEUTRAL "
                        "FREES THE CLUTCH. A GEAR TAKEN WITHOUT\nTHE CLUTCH PAST 85% GRINDS.\nFROM THE NEXT RACE "
                        "ENTERED.",
                        flag<settings_h_shifter>, set_flag<settings_set_h_shifter>));
    t.push_back(group(2, "CAR MULTIPLIERS", "THE CARS' TIRE WEAR, POWER AND GRIP."));
    // Shared by two rows each. The rows keep only the pointers, which stay valid after this
    // function returns because string literals last as long as the program.
    const char* wear = "HOW FAST THE TIRES WEAR, WHERE THE RACE HAS TIRE WEAR.\n0%: NO WEAR. ENTER: 100%.";
    const char* power = "THE ENGINE'S POWER AT EVERY RPM. ENTER: 100%.";
    t.push_back(multiplier_row<0, 0>("TIRE WEAR (PLAYER)", wear));
    t.push_back(multiplier_row<0, 1>("TIRE WEAR (ENEMIES)", wear));
    t.push_back(multiplier_row<1, 0>("POWER (PLAYER)", power));
    t.push_back(multiplier_row<1, 1>("POWER (ENEMIES)", power));
    t.push_back(multiplier_row<2, 0>("GRIP (PLAYER)", "THE TIRES' GRIP. ENTER: 100%."));
    t.push_back(multiplier_row<2, 1>("GRIP (ENEMIES)",
                                     "THE TIRES' GRIP; THE COMPUTER DRIVES THE CORNERS\nAT THE GRIP IT HAS. ENTER: 100%."));
    // Must come before the return: once the table is in g_table it is const, and the pointer and
    // the count taken from it below would not follow a later change.
    settings_menu_add_late_rows(t);
    return t;
}

// Built once, during static initialisation. It is const, so its storage does not move and pointers
// to its rows stay valid while the program runs.
const std::vector<Row> g_table = make_table();

}  // namespace

// These two must stay below g_table: variables of one source file are initialised in the order
// they are defined, so here the vector is complete. Static initialisers in another source file may
// run earlier and would find null and 0.
const SettingsMenuRow* const g_settings_menu_table = g_table.data();
const int g_settings_menu_table_size = int(g_table.size());
