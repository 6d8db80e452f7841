// [Game] gameplay keys (all but Language) and [Challenges]. Most take effect only from the next
// race, event, course or new game, which the setters' log lines say.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log/log.h"
#include "files/settings/settings_reading.h"
#include "files/settings/settings_store.h"
#include "files/settings/settings_value.h"

// Keeps the gameplay options in memory as separate atomic cells and in step with their text in the
// settings. settings_read_game fills the cells from text, reports what it had to replace and then
// logs the outcome; getters read the cells and setters change them. A setter first refuses or
// corrects its argument, then stores it and writes its key, and it logs only when the store went
// through. Course scale and race cars use the same range helper on both paths, so a number ends up
// the same whichever way it came in. No lock joins the cells, so related ones can be seen halfway
// through a change.
std::atomic<int32_t> settings_choice_version{0};

namespace {

constexpr int k_credits_max = 999999999;
// Used when StartingCreditsCustom is missing or is not a whole number. It equals the fixed amount
// of mode 2.
constexpr int k_credits_fallback = 18000;

// In these lists the position is the value kept in the cell and given to callers, while the text
// is what the settings hold. Reordering a list therefore changes what an index means without
// changing the stored text.
const char* const k_randomizer[] = {"off", "on", "extended"};
const char* const k_rev_cut[] = {"original", "realistic"};
const char* const k_shift[] = {"original", "realistic", "clutch"};
const char* const k_speed_units[] = {"kmh", "mph"};
const char* const k_power_units[] = {"ps", "hp", "bhp", "cv", "kw"};
const char* const k_torque_units[] = {"kgfm", "ftlb", "nm"};
// Runs in step with k_challenge_names and g_challenges: one index picks the key, the log name and
// the flag.
const char* const k_challenge_keys[] = {"MoneyDecay", "CarDecay", "CourseShrinkage"};
const char* const k_challenge_names[] = {"money decay", "car decay", "course shrinkage"};
// The first index is the kind (0 tyre wear, 1 power, 2 grip), the second the side (0 player, 1
// enemies). g_multipliers is laid out the same way.
const char* const k_multiplier_keys[3][2] = {
    {"TireWearPlayer", "TireWearEnemies"}, {"PowerPlayer", "PowerEnemies"}, {"GripPlayer", "GripEnemies"}};
// Lowest percentage by kind: tyre wear can be turned down to 0, power and grip stop at 10.
// settings_car_multiplier_min repeats these numbers, so change both together.
const int k_multiplier_min[3] = {0, 10, 10};

struct unit_choice {
    const char* key;
    // Only a pointer to the list is kept, so its length is lost and count has to be given by hand.
    // A count larger than the list would let settings_unit_text read past its end.
    const char* const* list;
    int count;
};
const unit_choice k_units[3] = {{"SpeedUnit", k_speed_units, 2}, {"PowerUnit", k_power_units, 5}, {"TorqueUnit", k_torque_units, 3}};

// One surface. Callers and g_surfaces address it by its position in the table, which is not its
// id: SF is row 6 with id 7, and WR is row 9 with id 12.
struct surface_row {
    // Becomes the end of the settings key, as in SurfaceGripTA, so a changed code no longer finds
    // the values already stored.
    const char* code;
    int id;
    int grip;  // the game's own, percent
    int resistance;
};
constexpr int k_surfaces = 12;
const surface_row k_surface_rows[k_surfaces] = {
    {"TA", 0, 100, 10}, {"GU", 1, 90, 10}, {"GR", 2, 60, 20},  {"SA", 3, 60, 2550}, {"GV", 4, 60, 30},  {"DT", 5, 80, 20},
    {"SF", 7, 100, 10}, {"WD", 8, 100, 10}, {"HT", 9, 110, 10}, {"WR", 12, 80, 10},  {"WH", 13, 80, 10}, {"WG", 14, 80, 10}};
// Limits by kind, 0 for grip and 1 for resistance, in hundredths of the factor as written. Grip
// can't reach zero, its lowest being 0.01; resistance can.
const int k_surface_min[2] = {1, 0};
const int k_surface_max[2] = {1000, 32767};

// The mode is 0 for auto, 1 for 15000, 2 for 18000 and 3 for the custom amount. The amount has its
// own cell so that it survives while another mode is chosen.
std::atomic<int32_t> g_credits_mode{0}, g_credits_custom{k_credits_fallback};
std::atomic<int32_t> g_course_scale[3] = {100, 100, 100};
std::atomic<bool> g_prize_randomizer{false}, g_unrestricted_wheels{false}, g_buy_not_for_sale{false};
std::atomic<bool> g_challenges[3] = {false, false, false};
std::atomic<int32_t> g_course_randomizer{0}, g_rev_cut{0}, g_shift{0};
std::atomic<bool> g_h_shifter{false}, g_race_cars_override{false};
std::atomic<int32_t> g_race_cars{6};
std::atomic<int32_t> g_multipliers[3][2] = {{100, 100}, {100, 100}, {100, 100}};
// Percent by row and kind, where -1 stands for the game's own factor. That -1 only arrives with
// settings_read_game, so it has to run before these cells are asked for.
std::atomic<int32_t> g_surfaces[k_surfaces][2];
// Speed, power and torque in that order, the order of k_units. Here -1 is auto, because 0 is
// already the first unit of each list.
std::atomic<int32_t> g_units[3] = {-1, -1, -1};

bool read_game_flag(const char* section, const char* key) {
    return settings_read_on_off(section, key, "off", false);
}

// A whole decimal number: an optional sign and digits, nothing after them. Saturated to the
// 32-bit range so that the amount's clamp sees a huge number as huge.
bool whole_number(const std::string& text, int& value) {
    const char* p = text.c_str();
    // Steps over one sign at most. The digit test that follows then turns away empty text, a lone
    // sign and leading blanks, which strtoll by itself would accept.
    const char* digits = p + (*p == '+' || *p == '-');
    if (*digits < '0' || *digits > '9') return false;
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(p, &end, 10);
    if (*end != '\0') return false;
    // The only place value is written, so a refused text leaves the caller's number as it was.
    // Twenty nines make strtoll stop at its own maximum, which becomes INT_MAX here and 999999999
    // after the caller's clamp.
    value = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : int(n);
    return true;
}

// Brings a scale into range for its axis, for the reader and the setter alike. On x or z, -3
// becomes -5, 0 becomes 5 and 2000 becomes 1000.
int course_scale_from(int axis, int percent) {
    percent = value_clamp(percent, -1000, 1000);
    // Scales too close to zero would fold the course onto itself.
    if (percent > -5 && percent < 5) percent = percent < 0 ? -5 : 5;
    // The y axis has no negative range: -50 passes the test above untouched and ends as 5 here.
    if (axis == 1 && percent < 5) percent = 5;
    return percent;
}

// Fewer than 6 cars can't be set: 0 to 5 all give 6, and 40 gives 32.
int race_cars_from(int cars) { return cars <= 5 ? 6 : cars > 32 ? 32 : cars; }

// Turns a written factor into whole percent, so "0.9" gives 90. Empty text, "auto", text without a
// leading number and negative numbers give -1, the game's own factor.
int surface_from_text(const std::string& text, int kind) {
    double value = 0;
    if (text.empty() || text_equal_nocase(text.c_str(), "auto") || !value_leading_decimal(text.c_str(), value)) return -1;
    // Rounds to the nearest percent instead of cutting off, since 1.15 * 100 comes out slightly
    // below 115 in binary and would otherwise be read as 114.
    double percent = std::floor(value * 100 + 0.5);
    if (percent < 0) return -1;
    // Clamped as a double: a huge multiplier must not overflow the integer.
    if (percent > k_surface_max[kind]) return k_surface_max[kind];
    // The lower limit differs by kind: "0.001" rounds to 0, which stays 0 for resistance but is
    // raised to 1 for grip.
    return value_clamp(int(percent), k_surface_min[kind], k_surface_max[kind]);
}

// A surface factor that is not used as written: no number, a negative one, or one beyond the
// kind's range (text after the number is the grammar's and is not told).
void tell_surface(const std::string& key, const std::string& text, int kind, int used) {
    double value = 0;
    if (text.empty() || text_equal_nocase(text.c_str(), "auto")) return;
    // Stays in place when used is -1, because then no number took the place of the written one.
    char shown[32] = "the game's own";
    if (used >= 0) std::snprintf(shown, sizeof shown, "%.2f", used / 100.0);
    if (!value_leading_decimal(text.c_str(), value)) {
        settings_replaced("Game", key.c_str(), text, "is not a number", shown);
        return;
    }
    const double percent = std::floor(value * 100 + 0.5);
    // Repeats the rounding of surface_from_text and compares with what was kept. For grip, "12.5"
    // gives 1250 against 1000 and is told, while "1.254" gives 125 on both sides and passes
    // silently. The comparison is made in double because percent may be too large for an int.
    if (percent < 0 || percent != double(used)) {
        settings_replaced("Game", key.c_str(), text, kind == 0 ? "is outside 0.01 to 10.00" : "is outside 0.00 to 327.67",
                          shown);
    }
}

// Reader and setter both build their key here, so a factor that was written is found again under
// the same name.
std::string surface_key(int row, int kind) {
    return std::string(kind == 0 ? "SurfaceGrip" : "SurfaceResistance") + k_surface_rows[row].code;
}

// Auto, and a mode outside 1 to 3, has no amount of its own and gives -1, which can't be mistaken
// for an amount since amounts start at 0.
int credits_amount(int mode) {
    switch (mode) {
    case 1: return 15000;
    case 2: return 18000;
    case 3: return g_credits_custom;
    default: return -1;
    }
}

// Reads the cells, not the texts, so it shows the values after correction and has to run once they
// are filled. Options left at their defaults stay out of the log, except for the units, which are
// logged in any case.
void log_at_start() {
    if (g_credits_mode != 0) {
        log_printf("settings: starting credits %d%s", credits_amount(g_credits_mode), g_credits_mode == 3 ? " (custom)" : "");
    }
    if (g_course_scale[0] != 100 || g_course_scale[1] != 100 || g_course_scale[2] != 100) {
        // The casts take a plain number out of each cell, since an atomic can't be copied into an
        // argument list.
        log_printf("settings: course scale x %d%%, y %d%%, z %d%%", int(g_course_scale[0]), int(g_course_scale[1]),
                   int(g_course_scale[2]));
    }
    if (g_prize_randomizer) log_printf("settings: prize car randomizer on");
    if (g_unrestricted_wheels) log_printf("settings: unrestricted aftermarket wheels on");
    if (g_buy_not_for_sale) log_printf("settings: buy cars not for sale on");
    for (int i = 0; i < 3; ++i) {
        if (g_challenges[i]) log_printf("settings: challenge %s on", k_challenge_names[i]);
    }
    if (g_course_randomizer != 0) log_printf("settings: course randomizer %s", k_randomizer[g_course_randomizer]);
    if (g_rev_cut == 1) log_printf("settings: rev cut behavior %s", k_rev_cut[1]);
    if (g_shift != 0) log_printf("settings: gear shift behavior %s", k_shift[g_shift]);
    if (g_h_shifter) log_printf("settings: H-shifter on");
    if (g_race_cars != 6 || g_race_cars_override) {
        log_printf("settings: %d cars in a race%s", int(g_race_cars), g_race_cars_override ? " (also the races of fewer)" : "");
    }
    // One changed multiplier is enough to log all six, so that the line can be read without
    // knowing the defaults.
    bool multipliers_set = false;
    for (auto& kind : g_multipliers) multipliers_set = multipliers_set || kind[0] != 100 || kind[1] != 100;
    if (multipliers_set) {
        log_printf("settings: car multipliers (players / enemies): tyre wear %d%% / %d%%, power %d%% / %d%%, grip %d%% / "
                   "%d%%",
                   int(g_multipliers[0][0]), int(g_multipliers[0][1]), int(g_multipliers[1][0]), int(g_multipliers[1][1]),
                   int(g_multipliers[2][0]), int(g_multipliers[2][1]));
    }
    std::string surfaces;
    for (int row = 0; row < k_surfaces; ++row) {
        for (int kind = 0; kind < 2; ++kind) {
            if (g_surfaces[row][kind] < 0) continue;
            char item[64];
            // Collects the set factors into one line, such as "SurfaceGripGU 0.95,
            // SurfaceResistanceSA 12.00". The separator goes in front of an item and is left out
            // while the list is still empty.
            std::snprintf(item, sizeof item, "%s%s %.2f", surfaces.empty() ? "" : ", ", surface_key(row, kind).c_str(),
                          g_surfaces[row][kind] / 100.0);
            surfaces += item;
        }
    }
    if (!surfaces.empty()) log_printf("settings: surfaces: %s", surfaces.c_str());
    log_printf("settings: units speed %s, power %s, torque %s (auto: the language's)", settings_unit_text(0, g_units[0]),
               settings_unit_text(1, g_units[1]), settings_unit_text(2, g_units[2]));
}

}  // namespace

void settings_read_game() {
    int custom = k_credits_fallback;
    // The custom amount is read before StartingCredits because a plain number in that key may
    // replace it further down.
    const std::string custom_text = settings_read_text("Game", "StartingCreditsCustom", "", 24);
    if (!whole_number(custom_text, custom)) {
        custom = k_credits_fallback;
        if (!custom_text.empty()) {
            settings_replaced("Game", "StartingCreditsCustom", custom_text, "is not a whole number",
                              std::to_string(custom));
        }
    } else if (custom != value_clamp(custom, 0, k_credits_max)) {
        settings_replaced("Game", "StartingCreditsCustom", custom_text, "is outside 0 to 999999999",
                          std::to_string(value_clamp(custom, 0, k_credits_max)));
    }
    std::string credits = settings_read_text("Game", "StartingCredits", "auto", 24);
    int mode = 0, amount = 0;
    if (text_equal_nocase(credits.c_str(), "custom")) {
        mode = 3;
    } else if (whole_number(credits, amount)) {
        // A bare number is accepted next to the fixed choices. 15000 and 18000 map to their own
        // modes; 50000 gives mode 3 with 50000 as the custom amount, taking precedence over
        // StartingCreditsCustom.
        mode = amount == 15000 ? 1 : amount == 18000 ? 2 : 3;
        if (mode == 3) custom = amount;
        if (amount != value_clamp(amount, 0, k_credits_max)) {
            settings_replaced("Game", "StartingCredits", credits, "is outside 0 to 999999999",
                              std::to_string(value_clamp(amount, 0, k_credits_max)));
        }
    } else if (!credits.empty() && !text_equal_nocase(credits.c_str(), "auto")) {
        settings_replaced("Game", "StartingCredits", credits, "is not auto, custom or a whole number", "auto");
    }
    g_credits_mode = mode;
    // The single clamp for both sources of the amount. The checks above only report, so -5 is
    // still -5 until here and is stored as 0.
    g_credits_custom = value_clamp(custom, 0, k_credits_max);
    const char* const scale_keys[] = {"CourseScaleX", "CourseScaleY", "CourseScaleZ"};
    for (int axis = 0; axis < 3; ++axis) {
        const std::string text = settings_read_text("Game", scale_keys[axis], "100", 16);
        int read = 0;
        const value_number kind = value_read_int(text.c_str(), read);
        // A number too big to be read leaves the axis at 100 rather than at its upper limit. The
        // first argument of the report is still the written text, next to the value really used.
        g_course_scale[axis] = course_scale_from(axis, kind == value_number::too_big ? 100 : read);
        settings_tell_number("Game", scale_keys[axis], text, kind, read, g_course_scale[axis],
                             axis == 1 ? "5 to 1000" : "-1000 to -5 or 5 to 1000");
    }
    g_prize_randomizer = read_game_flag("Game", "PrizeCarRandomizer");
    g_unrestricted_wheels = read_game_flag("Game", "UnrestrictedWheels");
    g_buy_not_for_sale = read_game_flag("Game", "BuyNotForSale");
    for (int i = 0; i < 3; ++i) g_challenges[i] = read_game_flag("Challenges", k_challenge_keys[i]);
    std::string randomizer = settings_read_text("Game", "CourseRandomizer", "off", 16);
    // "extended" has to be tested first, because the on/off reading knows two results only and
    // could not tell it apart.
    g_course_randomizer = text_equal_nocase(randomizer.c_str(), "extended") ? 2 : value_on_off(randomizer.c_str(), false) ? 1 : 0;
    // Result 0 covers both a deliberate off and a text that wasn't understood. Empty text, "off"
    // and "0" are taken as deliberate and not reported.
    if (g_course_randomizer == 0 && !randomizer.empty() && !text_equal_nocase(randomizer.c_str(), "off") && randomizer != "0") {
        settings_replaced("Game", "CourseRandomizer", randomizer, "is not off, on or extended", "off");
    }
    g_rev_cut = settings_read_choice("Game", "RevCut", "original", k_rev_cut, 2, 0);
    g_shift = settings_read_choice("Game", "ShiftBehavior", "original", k_shift, 3, 0);
    g_h_shifter = read_game_flag("Game", "HShifter");
    g_race_cars = race_cars_from(settings_read_number("Game", "RaceCars", 6, 6, 32));
    g_race_cars_override = read_game_flag("Game", "RaceCarsOverride");
    for (int kind = 0; kind < 3; ++kind) {
        for (int side = 0; side < 2; ++side) {
            g_multipliers[kind][side] =
                settings_read_number("Game", k_multiplier_keys[kind][side], 100, k_multiplier_min[kind], 1000);
        }
    }
    for (int row = 0; row < k_surfaces; ++row) {
        for (int kind = 0; kind < 2; ++kind) {
            const std::string key = surface_key(row, kind);
            const std::string text = settings_read_text("Game", key.c_str(), "", 32);
            // Stored before it is reported, because tell_surface compares the text with the value
            // that was kept.
            g_surfaces[row][kind] = surface_from_text(text, kind);
            tell_surface(key, text, kind, g_surfaces[row][kind]);
        }
    }
    for (int unit = 0; unit < 3; ++unit) {
        // The fallback index is -1, not 0 as for the other choices, so a unit that isn't set stays
        // auto instead of becoming the first of its list.
        g_units[unit] = settings_read_choice("Game", k_units[unit].key, "auto", k_units[unit].list, k_units[unit].count, -1);
    }
    log_at_start();
}

// --- starting credits ------------------------------------------------------------------------

int settings_starting_credits() {
    // Taken out of the cell once, so that the value tested is also the value returned if a setter
    // runs in between.
    int mode = g_credits_mode;
    return mode >= 0 && mode <= 3 ? mode : 0;
}

int settings_starting_credits_amount() { return credits_amount(settings_starting_credits()); }

int settings_starting_credits_custom() { return g_credits_custom; }

void settings_set_starting_credits(int mode) {
    // The range test comes first, so a bad mode never reaches the cell. exchange gives back the
    // old mode, and an unchanged one ends the call without a write or a log line.
    if (mode < 0 || mode > 3 || g_credits_mode.exchange(mode) == mode) return;
    const char* const texts[] = {"auto", "15000", "18000", "custom"};
    settings_write("Game", "StartingCredits", texts[mode]);
    // The amount may have come from a number in StartingCredits, which the word "custom" has just
    // replaced. With 50000 read from there, the next start would fall back to
    // StartingCreditsCustom or 18000 if the amount were not written too.
    if (mode == 3) settings_write_int("Game", "StartingCreditsCustom", g_credits_custom);
    if (mode == 0) {
        log_printf("settings: starting credits auto (from the next new game)");
    } else {
        log_printf("settings: starting credits %d%s (from the next new game)", credits_amount(mode), mode == 3 ? " (custom)" : "");
    }
}

void settings_set_starting_credits_custom(int amount) {
    amount = value_clamp(amount, 0, k_credits_max);
    if (settings_store_int(g_credits_custom, amount, "Game", "StartingCreditsCustom")) {
        log_printf("settings: starting credits, custom amount %d (from the next new game)", amount);
    }
}

// --- course scale ----------------------------------------------------------------------------

int settings_course_scale(int axis) { return axis >= 0 && axis <= 2 ? int(g_course_scale[axis]) : 100; }
// The ends of the range only: for x and z the values from -4 to 4 lie inside it, yet
// settings_set_course_scale moves them to -5 or 5.
int settings_course_scale_min(int axis) { return axis == 1 ? 5 : -1000; }

void settings_set_course_scale(int axis, int percent) {
    if (axis < 0 || axis > 2) return;
    const char* const keys[] = {"CourseScaleX", "CourseScaleY", "CourseScaleZ"};
    // Corrected before it is stored, so the cell, the key and the log line agree on the value in
    // use.
    percent = course_scale_from(axis, percent);
    if (settings_store_int(g_course_scale[axis], percent, "Game", keys[axis])) {
        log_printf("settings: course scale %c %d%% (from the next course loaded)", "xyz"[axis], percent);
    }
}

// --- on/off options --------------------------------------------------------------------------

bool settings_prize_car_randomizer() { return g_prize_randomizer; }
void settings_set_prize_car_randomizer(bool on) {
    if (settings_store_flag(g_prize_randomizer, on, "Game", "PrizeCarRandomizer")) {
        log_printf("settings: prize car randomizer %s (from the next prize car screen)", value_on_off_text(on));
    }
}

bool settings_unrestricted_wheels() { return g_unrestricted_wheels; }
void settings_set_unrestricted_wheels(bool on) {
    if (settings_store_flag(g_unrestricted_wheels, on, "Game", "UnrestrictedWheels")) {
        log_printf("settings: unrestricted aftermarket wheels %s", value_on_off_text(on));
    }
}

bool settings_buy_not_for_sale() { return g_buy_not_for_sale; }
void settings_set_buy_not_for_sale(bool on) {
    if (settings_store_flag(g_buy_not_for_sale, on, "Game", "BuyNotForSale")) {
        log_printf("settings: buy cars not for sale %s", value_on_off_text(on));
    }
}

bool settings_h_shifter() { return g_h_shifter; }
void settings_set_h_shifter(bool on) {
    if (settings_store_flag(g_h_shifter, on, "Game", "HShifter")) {
        log_printf("settings: H-shifter %s (from the next race entered)", value_on_off_text(on));
    }
}

// The index is tested before the array is touched, and an unknown challenge counts as off.
bool settings_challenge_on(int index) { return index >= 0 && index <= 2 && g_challenges[index]; }
void settings_set_challenge(int index, bool on) {
    if (index < 0 || index > 2) return;
    if (settings_store_flag(g_challenges[index], on, "Challenges", k_challenge_keys[index])) {
        log_printf("settings: challenge %s %s", k_challenge_names[index], value_on_off_text(on));
    }
}

// --- choices ---------------------------------------------------------------------------------

int settings_course_randomizer() { return g_course_randomizer; }
bool settings_course_randomizer_on() { return g_course_randomizer != 0; }
void settings_set_course_randomizer(int index) {
    // The log line indexes the list with the caller's index, so it depends on the store call
    // returning false for an index outside the list.
    if (settings_store_choice(g_course_randomizer, index, k_randomizer, 3, "Game", "CourseRandomizer")) {
        log_printf("settings: course randomizer %s (from the next event entered)", k_randomizer[index]);
    }
}

int settings_rev_cut() { return g_rev_cut; }
const char* settings_rev_cut_text(int index) { return index >= 0 && index < 2 ? k_rev_cut[index] : "?"; }
void settings_set_rev_cut(int index) {
    if (settings_store_choice(g_rev_cut, index, k_rev_cut, 2, "Game", "RevCut")) {
        log_printf("settings: rev cut behavior %s (from the next race entered)", k_rev_cut[index]);
    }
}

int settings_shift_behavior() { return g_shift; }
const char* settings_shift_behavior_text(int index) { return index >= 0 && index < 3 ? k_shift[index] : "?"; }
void settings_set_shift_behavior(int index) {
    if (settings_store_choice(g_shift, index, k_shift, 3, "Game", "ShiftBehavior")) {
        log_printf("settings: gear shift behavior %s (from the next race entered)", k_shift[index]);
    }
}

// --- cars in a race and car multipliers --------------------------------------------------------

int settings_race_cars() { return g_race_cars; }
void settings_set_race_cars(int cars) {
    cars = race_cars_from(cars);
    if (settings_store_int(g_race_cars, cars, "Game", "RaceCars")) {
        log_printf("settings: %d cars in a race (from the next race entered)", cars);
    }
}

bool settings_race_cars_override() { return g_race_cars_override; }
void settings_set_race_cars_override(bool on) {
    if (settings_store_flag(g_race_cars_override, on, "Game", "RaceCarsOverride")) {
        log_printf("settings: cars in a race %s the races of fewer (from the next race entered)", on ? "for" : "not for");
    }
}

// An unknown kind or side gives 100, the multiplier that changes nothing.
int settings_car_multiplier(int kind, int side) {
    if (kind < 0 || kind > 2 || side < 0 || side > 1) return 100;
    return g_multipliers[kind][side];
}
int settings_car_multiplier_min(int kind) { return kind == 0 ? 0 : 10; }
void settings_set_car_multiplier(int kind, int side, int percent) {
    if (kind < 0 || kind > 2 || side < 0 || side > 1) return;
    percent = value_clamp(percent, k_multiplier_min[kind], 1000);
    if (settings_store_int(g_multipliers[kind][side], percent, "Game", k_multiplier_keys[kind][side])) {
        log_printf("settings: %s %d%% (from the next race entered)", k_multiplier_keys[kind][side], percent);
    }
}

// --- surfaces --------------------------------------------------------------------------------

int settings_surface_factor(int row, int kind) {
    // Gives -1 for an unknown row or kind as well as for the game's own factor. Callers that need
    // the number behind it ask settings_surface_factor_default.
    if (row < 0 || row >= k_surfaces || kind < 0 || kind > 1) return -1;
    return g_surfaces[row][kind];
}
int settings_surface_factor_default(int row, int kind) {
    if (row < 0 || row >= k_surfaces || kind < 0 || kind > 1) return 0;
    return kind == 0 ? k_surface_rows[row].grip : k_surface_rows[row].resistance;
}
int settings_surface_code(int row) { return row >= 0 && row < k_surfaces ? k_surface_rows[row].id : -1; }
const char* settings_surface_code_text(int row) { return row >= 0 && row < k_surfaces ? k_surface_rows[row].code : ""; }
// Here and in the maximum below, a kind other than 1 is answered with the limits of grip instead
// of being refused.
int settings_surface_factor_min(int kind) { return kind == 1 ? k_surface_min[1] : k_surface_min[0]; }
int settings_surface_factor_max(int kind) { return kind == 1 ? k_surface_max[1] : k_surface_max[0]; }

void settings_set_surface_factor(int row, int kind, int percent) {
    if (row < 0 || row >= k_surfaces || kind < 0 || kind > 1) return;
    // Negative numbers all mean the game's own factor and are made equal to -1 first, so -7 after
    // -1 counts as no change. Zero is a real value: it is kept for resistance and raised to 1 for
    // grip.
    if (percent < 0) percent = -1;
    else percent = value_clamp(percent, k_surface_min[kind], k_surface_max[kind]);
    if (g_surfaces[row][kind].exchange(percent) == percent) return;
    std::string key = surface_key(row, kind);
    if (percent < 0) {
        // Going back to the game's own factor passes a null text, not "-1", so that no number
        // stands for it in the settings.
        settings_write("Game", key.c_str(), nullptr);
        log_printf("settings: %s the game's own (from the next race entered)", key.c_str());
        return;
    }
    char text[32];
    // Two decimals hold a whole percent exactly: 125 is written as "1.25", and surface_from_text
    // turns that back into 125.
    std::snprintf(text, sizeof text, "%.2f", percent / 100.0);
    settings_write("Game", key.c_str(), text);
    log_printf("settings: %s %s (from the next race entered)", key.c_str(), text);
}

// --- units -----------------------------------------------------------------------------------

int settings_speed_unit() { return g_units[0]; }
int settings_power_unit() { return g_units[1]; }
int settings_torque_unit() { return g_units[2]; }

const char* settings_unit_text(int unit, int index) {
    if (unit < 0 || unit > 2) return "";
    // Auto is the answer for -1 and for an index past the list, which lets settings_set_unit write
    // "auto" without a case of its own.
    return index >= 0 && index < k_units[unit].count ? k_units[unit].list[index] : "auto";
}

void settings_set_unit(int unit, int index) {
    // Unlike the other choices, -1 is allowed here, as the way back to auto.
    if (unit < 0 || unit > 2 || index < -1 || index >= k_units[unit].count) return;
    if (g_units[unit].exchange(index) == index) return;
    settings_write("Game", k_units[unit].key, settings_unit_text(unit, index));
    // Raised after the new unit is in its cell, so code that sees the new version also reads the
    // new unit. Of the setters here only this one raises it, and not when the unit stays the same.
    ++settings_choice_version;
    log_printf("settings: %s %s", k_units[unit].key, settings_unit_text(unit, index));
}

void settings_set_speed_unit(int index) { settings_set_unit(0, index); }
void settings_set_power_unit(int index) { settings_set_unit(1, index); }
void settings_set_torque_unit(int index) { settings_set_unit(2, index); }
