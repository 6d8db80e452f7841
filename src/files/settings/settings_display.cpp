// [Display], [Game] Language and [Interface] Language.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log/log.h"
#include "base/ui_text/ui_text.h"
#include "files/settings/settings_reading.h"
#include "files/settings/settings_store.h"
#include "files/settings/settings_value.h"

namespace {

// Reads the display, menu, movie and language settings, replaces sizes and rates that cannot be
// used, and keeps the result for the rest of the program. The read fills a local display_settings
// and copies it into g_display once all its fields are checked; the aspects and languages have
// atomic cells of their own. Replaced values are told in the log. The setters refuse values out of
// range, change the value in memory first and then write the file.
const char* const k_modes[] = {"windowed", "borderless", "fullscreen"};
const char* const k_menu_aspects[] = {"original", "16:9", "stretch"};
// Shares its index with k_menu_aspects; these words are for the log only.
const char* const k_menu_aspect_words[] = {"at 4:3", "at 16:9, stretched", "stretched over the window"};
// Indices 0 to 6 are the values of g_game_language; -1, which has no word here, stands for "auto".
const char* const k_game_languages[] = {"japanese", "english_us", "english_uk", "french",
                                        "german",   "italian",    "spanish"};

// Direct3D 11's largest texture side bounds the picture; no display refreshes above 1000 Hz.
constexpr int k_size_max = 16384;
constexpr int k_refresh_max = 1000;

// The default is about 2.333, between the limits of about 1.333 and 3.556 below.
constexpr float k_hud_aspect_default = 7.0f / 3.0f;
constexpr float k_hud_aspect_min = 4.0f / 3.0f;
constexpr float k_hud_aspect_max = 32.0f / 9.0f;

// Filled while the program's static data is set up, so settings_display points to usable defaults
// even before the file is read.
display_settings g_display = [] {
    display_settings d;
    settings_display_reset(&d);
    return d;
}();
std::atomic<int32_t> g_menu_aspect{0};
std::atomic<bool> g_movie_aspect{false};
std::atomic<int32_t> g_game_language{-1};
std::atomic<int32_t> g_interface_language{-1};

float clamp_aspect(double ratio) {
    // Clamped before narrowing: a ratio beyond the float range has no float value.
    if (ratio < k_hud_aspect_min) return k_hud_aspect_min;
    if (ratio > k_hud_aspect_max) return k_hud_aspect_max;
    float f = float(ratio);
    return f < k_hud_aspect_min ? k_hud_aspect_min : f > k_hud_aspect_max ? k_hud_aspect_max : f;
}

// "width:height" with both above 0, else one number above 0 as the ratio, else 7:3.
float hud_aspect_from_text(const char* text) {
    double width = 0, height = 0;
    const char* end = nullptr;
    // The character at end is checked before the second number is read from end + 1. "21:9" gives
    // 2.333, and "5:4" gives 1.25, which is raised to 1.333.
    if (value_leading_decimal(text, width, &end) && *end == ':' && value_leading_decimal(end + 1, height) &&
        width > 0 && height > 0) {
        return clamp_aspect(width / height);
    }
    // Also reached when a pair fails, so "16:0" is taken as the ratio 16 and lowered to 3.556.
    if (value_leading_decimal(text, width) && width > 0) return clamp_aspect(width);
    return k_hud_aspect_default;
}

// A display size the file gives that is not used, told once however often the file is read.
void log_display_once(const char* format, ...) KZ8_PRINTF(1, 2);
void log_display_once(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // log_once gets the finished line and not the format, so another size in the file makes
    // another line and is told as well.
    if (log_once("settings-replaced", line)) log_printf("%s", line);
}

// A coordinate of the window's place; INT_MIN stands for absent, and so does a number beyond the
// 32-bit range.
int read_window_position(const char* key) {
    std::string text;
    if (!settings_read_present("Display", key, 64, text) || text.empty()) return INT_MIN;
    int read = 0;
    const value_number kind = value_read_int(text.c_str(), read);
    const int used = kind == value_number::too_big ? INT_MIN : read;
    // The range told starts at -2147483647 because the number one below it is INT_MIN, the mark
    // for no place.
    settings_tell_number("Display", key, text, kind, read, used, "-2147483647 to 2147483647", used == INT_MIN ? "no place (the system's)" : "");
    return used;
}

// The race HUD's widest shape, told when the text is not used as written.
float read_hud_aspect() {
    const std::string text = settings_read_text("Display", "HudMaxAspect", "", 32);
    const float aspect = hud_aspect_from_text(text.c_str());
    // An absent shape takes the default 7:3 without a message.
    if (text.empty()) return aspect;
    double width = 0, height = 0;
    const char* end = nullptr;
    // Repeats the parsing of hud_aspect_from_text to learn which form matched and where the text
    // ended, so the two must be changed together. Here end is moved on past the second number.
    const bool pair = value_leading_decimal(text.c_str(), width, &end) && *end == ':' &&
                      value_leading_decimal(end + 1, height, &end) && width > 0 && height > 0;
    // Skipped for a pair, so that end keeps its place after the second number. For a single number
    // it is set again to just after that number.
    const bool ratio = !pair && value_leading_decimal(text.c_str(), width, &end) && width > 0;
    char used[32];
    std::snprintf(used, sizeof used, "%.3f:1", double(aspect));
    if (!pair && !ratio) {
        settings_replaced("Display", "HudMaxAspect", text, "is not a shape (width:height, both above 0)", used);
    } else if (std::string(end).find_first_not_of(" \t") != std::string::npos) {
        settings_replaced("Display", "HudMaxAspect", text, "is not a shape alone", used);
    } else if (double(aspect) != double(float(pair ? width / height : width))) {
        // The shape asked for is narrowed to float before the comparison, as the one used was;
        // otherwise 2.4 would differ from itself by rounding. Only a clamped shape differs, such
        // as 5:4 used as 1.333.
        settings_replaced("Display", "HudMaxAspect", text, "is outside 4:3 to 32:9", used);
    }
    return aspect;
}

// Any index outside the list, -1 included, gives "auto", which is also the word the setter writes
// to the file.
const char* game_language_text(int index) { return index >= 0 && index < 7 ? k_game_languages[index] : "auto"; }

// Names the user's choice and, in brackets, the code of the language in effect, so it has to be
// called after ui_text_set_language.
void log_interface_language(int index) {
    log_printf("settings: interface language %s (%s)", ui_text_language_name(index),
               ui_text_language_code(ui_text_language()));
}

void copy_text(char* destination, size_t size, const std::string& text) {
    std::snprintf(destination, size, "%s", text.c_str());
}

}  // namespace

// Gives the live struct and not a copy, so the setters and a new read show through the pointer.
display_settings* settings_display() { return &g_display; }

void settings_display_reset(display_settings* d) {
    // Zero is a meaningful default for the rest: windowed mode, the desktop's size and rate, no
    // window place and no monitors named.
    std::memset(d, 0, sizeof *d);
    d->window_width = 1280;
    d->window_height = 960;
    d->hud_max_aspect = k_hud_aspect_default;
}

const char* settings_display_mode_name(int mode) { return mode >= 0 && mode < 3 ? k_modes[mode] : "windowed"; }

void settings_read_display_and_languages() {
    display_settings d;
    settings_display_reset(&d);
    d.mode = settings_read_choice("Display", "Mode", "windowed", k_modes, 3, 0, 32);
    // The whole int range is allowed here, so that the checks below see the number as typed and
    // can judge width and height together.
    d.width = settings_read_number("Display", "Width", 0, INT_MIN, INT_MAX);
    d.height = settings_read_number("Display", "Height", 0, INT_MIN, INT_MAX);
    // 0x0 is the ordinary way to ask for the desktop's size, so it is not told.
    if ((d.width || d.height) && (d.width < 640 || d.height < 480)) {
        log_display_once("settings: [Display] Width and Height %dx%d are below 640x480: the desktop's size is used",
                         d.width, d.height);
    }
    // One bad side drops both: 1920x300 becomes 0x0, since half a size would be a picture nobody
    // asked for.
    if (d.width < 640 || d.height < 480) d.width = d.height = 0;
    if (d.width > k_size_max || d.height > k_size_max) {
        log_display_once("settings: [Display] Width and Height %dx%d are beyond %d: the desktop's size is used", d.width,
                         d.height, k_size_max);
        d.width = d.height = 0;
    }
    d.refresh = settings_read_number("Display", "Refresh", 0, INT_MIN, INT_MAX);
    if (d.refresh < 0 || d.refresh > k_refresh_max) {
        log_display_once("settings: [Display] Refresh %d is outside 0 to %d Hz: the desktop's rate is used", d.refresh,
                         k_refresh_max);
        d.refresh = 0;
    }
    d.window_width = settings_read_number("Display", "WindowWidth", 1280, INT_MIN, INT_MAX);
    d.window_height = settings_read_number("Display", "WindowHeight", 960, INT_MIN, INT_MAX);
    if (d.window_width > k_size_max || d.window_height > k_size_max) {
        log_display_once("settings: [Display] WindowWidth and WindowHeight %dx%d are beyond %d: the window is 1280x960",
                         d.window_width, d.window_height, k_size_max);
        // Zeros make the test below put in 1280x960. The else keeps the message about small
        // windows from following this one.
        d.window_width = d.window_height = 0;
    } else if (d.window_width < 320 || d.window_height < 240) {
        log_display_once("settings: [Display] WindowWidth and WindowHeight %dx%d are below 320x240: the window is "
                         "1280x960",
                         d.window_width, d.window_height);
    }
    if (d.window_width < 320 || d.window_height < 240) {
        d.window_width = 1280;
        d.window_height = 960;
    }
    int x = read_window_position("WindowX");
    int y = read_window_position("WindowY");
    // A place needs both coordinates; one alone is ignored and window_given stays 0.
    if (x != INT_MIN && y != INT_MIN) {
        d.window_given = 1;
        d.window_x = x;
        d.window_y = y;
    }
    d.hud_max_aspect = read_hud_aspect();
    copy_text(d.span_monitors, sizeof d.span_monitors, settings_read_text("Display", "SpanMonitors", "", 256));
    std::string split = settings_read_text("Display", "SplitMonitor", "auto", 64);
    // "auto" is stored as an empty text, which the log at the end takes as no monitor named.
    copy_text(d.split_monitor, sizeof d.split_monitor, text_equal_nocase(split.c_str(), "auto") ? "" : split);

    int menu = settings_read_choice("Display", "MenuAspect", "original", k_menu_aspects, 3, 0);
    g_menu_aspect = menu;
    log_printf("settings: menus %s", k_menu_aspect_words[menu]);
    bool movie = settings_read_word("Display", "MovieAspect", "original", "stretch", "original");
    g_movie_aspect = movie;
    log_printf("settings: movies %s", movie ? "stretched over their place" : "in their own shape");

    int game = settings_read_choice("Game", "Language", "auto", k_game_languages, 7, -1, 32);
    g_game_language = game;
    log_printf("settings: language %s", game_language_text(game));
    const std::string ui_text = settings_read_text("Interface", "Language", "auto", 32);
    int ui = ui_text_language_from_name(ui_text.c_str());
    // A negative result also comes from "auto" and from an empty text, so both are ruled out
    // before the text is called wrong.
    if (ui < 0 && !ui_text.empty() && !text_equal_nocase(ui_text.c_str(), "auto")) {
        std::string names;
        for (int i = 0; i < 9; ++i) names += std::string(i ? ", " : "") + ui_text_language_name(i);
        settings_replaced("Interface", "Language", ui_text, "is not auto, " + names, "auto");
    }
    g_interface_language = ui;
    // The cell above keeps the choice, with -1 for auto, while ui_text gets the language it
    // resolves to. This comes before the log line, which asks ui_text for the language in effect.
    ui_text_set_language(ui_text_resolve_language(ui));
    log_interface_language(ui);

    // Copied in one go after the last check, so the values that were refused on the way never
    // stand in g_display.
    g_display = d;
    log_printf("settings: display %s, fullscreen %dx%d %d Hz (0: the desktop's / the nearest to 60), window %dx%d, "
               "race HUD up to %.3f:1",
               settings_display_mode_name(d.mode), d.width, d.height, d.refresh, d.window_width, d.window_height,
               double(d.hud_max_aspect));
    if (d.span_monitors[0]) log_printf("settings: span monitors %s (borderless / fullscreen)", d.span_monitors);
    if (d.split_monitor[0]) log_printf("settings: split screen second monitor %s", d.split_monitor);
}

void settings_set_display_mode(int mode) {
    if (mode < 0 || mode > 2 || g_display.mode == mode) return;
    g_display.mode = mode;
    settings_write("Display", "Mode", k_modes[mode]);
    log_printf("settings: display mode %s", k_modes[mode]);
}

void settings_set_window_rect(int x, int y, int width, int height) {
    // A window below the smallest size the read accepts is ignored whole, its place included.
    // Saving it would bring back 1280x960 at the next start.
    if (width < 320 || height < 240) return;
    g_display.window_x = x;
    g_display.window_y = y;
    g_display.window_width = width;
    g_display.window_height = height;
    // Marks the place as set, as the read does when it finds both coordinates.
    g_display.window_given = 1;
    settings_write_int("Display", "WindowX", x);
    settings_write_int("Display", "WindowY", y);
    settings_write_int("Display", "WindowWidth", width);
    settings_write_int("Display", "WindowHeight", height);
}

void settings_set_hud_max_aspect(int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Memory gets the ratio brought within the limits, while the file gets the pair as given. 5:4
    // is kept as 1.333 here and written as "5:4", which the next read clamps again.
    g_display.hud_max_aspect = clamp_aspect(double(width) / double(height));
    char text[32];
    std::snprintf(text, sizeof text, "%d:%d", width, height);
    settings_write("Display", "HudMaxAspect", text);
    log_printf("settings: race HUD up to %s", text);
}

int settings_menu_aspect() { return g_menu_aspect; }

void settings_set_menu_aspect(int aspect) {
    // The word for the log is looked up only after the helper, given the count 3, has returned
    // true.
    if (settings_store_choice(g_menu_aspect, aspect, k_menu_aspects, 3, "Display", "MenuAspect")) {
        log_printf("settings: menus %s", k_menu_aspect_words[aspect]);
    }
}

bool settings_movie_aspect() { return g_movie_aspect; }

void settings_set_movie_aspect(bool stretch) {
    if (g_movie_aspect.exchange(stretch) == stretch) return;
    settings_write("Display", "MovieAspect", stretch ? "stretch" : "original");
}

int settings_game_language() { return g_game_language; }

void settings_set_game_language(int language) {
    // -1 is allowed and means auto. The new value is only stored and written here; the log tells
    // the user that it counts from the next start.
    if (language < -1 || language > 6 || g_game_language.exchange(language) == language) return;
    settings_write("Game", "Language", game_language_text(language));
    log_printf("settings: language %s (from the next start)", game_language_text(language));
}

int settings_interface_language() { return g_interface_language; }

void settings_set_interface_language(int language) {
    if (language < -1 || language > 8 || g_interface_language.exchange(language) == language) return;
    // Unlike the game's language, this one is handed to ui_text at once, and before the log line
    // that reads it back.
    ui_text_set_language(ui_text_resolve_language(language));
    settings_write("Interface", "Language", ui_text_language_name(language));
    log_interface_language(language);
}
