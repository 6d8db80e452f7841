// The settings menu's last rows: EXTRAS' surface grip and resistance, CHALLENGE MODES, MEMORY
// CARDS (the save folder behind each card slot), CONTROLS (each player's device and dead zones),
// DEBUG, INTERFACE LANGUAGE and TAKE SCREENSHOT.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/ui_text/ui_text.h"
#include "console/memcard/memcard_card.h"
#include "devices/screenshot/screenshot.h"
#include "files/settings/input_map.h"
#include "files/settings/settings.h"
#include "pc/menus/settings_menu_rows.h"

namespace {

using namespace settings_menu_shapes;
using Row = SettingsMenuRow;
// The hotkey number given to the TAKE SCREENSHOT row. Every other row in this file keeps the
// builders' default of -1.
constexpr int k_hotkey_screenshot = 23;

// Raises only a to z, on its own copy of the text. Other bytes pass unchanged, so the bytes of a
// UTF-8 accented letter are not damaged. It serves both to compare names and to show them.
std::string upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return text;
}
// Folds only the ASCII letters, as upper does: two names that differ in the case of an accented
// letter count as different.
bool same_name(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

// Picked-name rows: the index of a name in a list, without regard to case; -1 when absent.
int picked_index(const std::vector<std::string>& names, const std::string& current) {
    // The first match wins, so of two names that differ only in case the later one can't be found
    // by its index.
    for (size_t i = 0; i < names.size(); ++i)
        if (same_name(names[i], current)) return int(i);
    return -1;
}
// The next index for a picked-name row. ENTER (direction 0) goes round, while the arrows stop at
// both ends: with 4 names and index 3, ENTER gives 0 and +1 stays at 3. An absent name (-1) goes
// to 0 whichever way it is stepped. The count must be at least 1, because ENTER divides by it and
// the result is used as an index.
int picked_step(int index, int count, int direction) {
    if (direction == 0) return (index + 1) % count;
    const int i = std::min(index + direction, count - 1);
    return index < 0 || i <= 0 ? 0 : i;
}
// The arrows as bits: 1 when a step down is possible, 2 when a step up is. Of 3 names, index 0
// gives 2, index 1 gives 3 and index 2 gives 1; a single name gives 0. An absent name shows both
// arrows, since either one leads to the first entry.
int32_t picked_bounds(int index, int count) {
    if (index < 0) return 3;
    return (index > 0 ? 1 : 0) | (index < count - 1 ? 2 : 0);
}

// --- surfaces --------------------------------------------------------------------------------

const char* const k_surface_labels[12] = {"TARMAC", "KERBS", "GRASS", "SAND", "GRAVEL", "DIRT",
                                          "SF", "WD", "HT", "WET TARMAC", "WET KERBS", "WET HT"};
// Runs parallel to k_surface_labels. The position in both tables is also the surface number passed
// to the settings, so a surface can only be added or moved in all of these places together.
const char* const k_surface_help[12] = {
    "THE ROAD (THE DATABASE'S TA). ENTER: THE GAME'S.",
    "THE KERBS (GU). ENTER: THE GAME'S.",
    "THE GRASS (GR). ENTER: THE GAME'S.",
    "THE SAND TRAPS (SA). ENTER: THE GAME'S.",
    "THE GRAVEL TRAPS: LAGUNA SECA (GV). ENTER: THE GAME'S.",
    "THE RALLY COURSES' DIRT (DT). ENTER: THE GAME'S.",
    "A ROAD SURFACE OF ROME, COTE D'AZUR, GRAND VALLEY,\nDEEP FOREST AND THE TEST CIRCLES (THE DATABASE'S SF).\n"
    "ENTER: THE GAME'S.",
    "A SURFACE OF SMOKEY MOUNTAIN SOUTH (THE DATABASE'S WD).\nENTER: THE GAME'S.",
    "A ROAD SURFACE OF TOKYO R246 AND ROUTE 5 DRY\n(THE DATABASE'S HT). ENTER: THE GAME'S.",
    "THE WET ROAD: ROUTE 5 WET, THE WET CIRCLES (WR).\nENTER: THE GAME'S.",
    "THE WET KERBS (WH). ENTER: THE GAME'S.",
    "HT WET: ROUTE 5 WET (WG). ENTER: THE GAME'S."};

// The value in effect: the stored one, or the game's own when none is stored.
int surface_value(int row, int kind) {
    // Any negative number means that none is stored. 0 is a real value and must not be taken for
    // unset. The settings take the surface first and the kind second, the reverse of the template
    // parameters below.
    const int v = settings_surface_factor(row, kind);
    return v >= 0 ? v : settings_surface_factor_default(row, kind);
}
// Factors are whole hundredths: a stored 60 shows as 0.60. With none stored, the default is shown
// with the mark that it is the game's, so a stored value equal to the default still looks
// different from an unset one.
template <int Kind, int Surface>
void surface_text(char* out, int32_t size) {
    const int stored = settings_surface_factor(Surface, Kind);
    if (stored >= 0) return put(out, size, ui_text_format("%.2f", stored / 100.0));
    put(out, size, ui_text_format(ui_text_tr("%.2f (GAME'S)"), settings_surface_factor_default(Surface, Kind) / 100.0));
}
template <int Kind, int Surface>
void surface_step(int32_t d, uint32_t held) {
    // ENTER stores -1, which surface_value reads as none stored, so the row goes back to the
    // game's own value.
    if (d == 0) return settings_set_surface_factor(Surface, Kind, -1);
    // In hundredths: steps of 0.01 for the first 1.5 seconds held, 0.10 up to 3 seconds, then
    // 1.00. There is one threshold fewer than there are sizes, as the last size has no end.
    static const int64_t sizes[3] = {1, 10, 100};
    static const uint32_t at[2] = {1500, 3000};
    // Starts from the value in effect, so the first step on an unset surface moves away from the
    // game's own value and not from -1.
    const int64_t next = settings_menu_grid_step(surface_value(Surface, Kind), d, settings_menu_step_size(held, sizes, at, 3));
    // A coarse step lands on a multiple of its size, which can be below the kind's minimum. It is
    // raised to the minimum before storing, as a negative number would otherwise turn into "none
    // stored".
    settings_set_surface_factor(Surface, Kind, int(std::max<int64_t>(next, settings_surface_factor_min(Kind))));
}
template <int Kind, int Surface>
int32_t surface_bounds() {
    return settings_menu_range_bounds(surface_value(Surface, Kind), settings_surface_factor_min(Kind),
                                      settings_surface_factor_max(Kind));
}
// Adds one row per surface number, in the order of the sequence. The row callbacks are plain
// function pointers with no argument to say which row called, so each surface and kind needs its
// own instance of the three functions.
template <int Kind, int... Surfaces>
void add_surfaces(std::vector<Row>& t, std::integer_sequence<int, Surfaces...>) {
    (t.push_back(value(3, k_surface_labels[Surfaces], k_surface_help[Surfaces], surface_text<Kind, Surfaces>,
                       surface_step<Kind, Surfaces>, surface_bounds<Kind, Surfaces>)),
     ...);
}

// --- challenges ------------------------------------------------------------------------------

template <int Index>
bool challenge() {
    // Binds the challenge number at compile time, which gives flag the argument-free function it
    // needs.
    return settings_challenge_on(Index);
}
template <int Index>
void set_challenge(bool on) {
    settings_set_challenge(Index, on);
}

// --- memory cards ----------------------------------------------------------------------------

// NONE, then every save folder but the other slot's.
std::vector<std::string> card_choices(int slot) {
    // Works only for slots 0 and 1, where 1 - slot is the other one. Leaving out the other slot's
    // folder keeps this row from offering one folder to both slots.
    const std::string other = memcard_slot_folder(1 - slot);
    // The empty name is entry 0 and stands for NONE. It is there even without any save folder, so
    // the list is never empty and picked_step always has something to count.
    std::vector<std::string> names{""};
    for (const std::string& name : save_folders_list())
        if (other.empty() || !same_name(name, other)) names.push_back(name);
    return names;
}
template <int Slot>
void card_step(int32_t d, uint32_t) {
    // The list is built anew at each call, because it depends on the folders present and on the
    // other slot's choice. With folders A, B and C and B in the other slot it is NONE, A, C: ENTER
    // on A gives C, and ENTER again gives NONE.
    const std::vector<std::string> names = card_choices(Slot);
    // An empty slot matches entry 0. A folder that is no longer in the list gives -1, and the step
    // then lands on NONE.
    const int i = picked_step(picked_index(names, memcard_slot_folder(Slot)), int(names.size()), d);
    memcard_set_slot_folder(Slot, names[size_t(i)]);
}
template <int Slot>
int32_t card_bounds() {
    const std::vector<std::string> names = card_choices(Slot);
    return picked_bounds(picked_index(names, memcard_slot_folder(Slot)), int(names.size()));
}
template <int Slot>
void card_text(char* out, int32_t size) {
    const std::string folder = memcard_slot_folder(Slot);
    // An empty slot is told apart by whether there is anything to choose: the longer text appears
    // when the folder list itself is empty.
    if (folder.empty())
        return put(out, size, ui_text_tr(save_folders_list().empty() ? "NONE (NO SAVE FOLDERS)" : "NONE"));
    const std::string name = upper(folder);
    // Tested before the pending change, so a folder that is both missing and waiting shows as not
    // found. The name goes in after the translation, so only the pattern around it is translated.
    if (!memcard_slot_folder_exists(Slot)) return put(out, size, ui_text_format(ui_text_tr("%s (NOT FOUND)"), name.c_str()));
    if (memcard_slot_change_pending(Slot))
        return put(out, size, ui_text_format(ui_text_tr("%s (AFTER THE SAVE)"), name.c_str()));
    put(out, size, name);
}

// --- controls --------------------------------------------------------------------------------

const char* const k_devices[] = {"CONTROLLER", "WHEEL"};
template <int Port>
int32_t device() {
    // The result is an index into k_devices: 0 for CONTROLLER, 1 for WHEEL.
    return input_map_wheel_as_controller(Port) ? 0 : 1;
}
template <int Port>
void set_device(int32_t i) {
    input_map_set_wheel_input(Port, i == 0);
}
// Dead zones are whole percents. ENTER sets 0; an arrow moves by 1, and by 5 once held for 1500
// ms, landing on multiples of 5.
template <int Set, int Index>
void dead_zone_step(int32_t d, uint32_t held) {
    input_map_set_dead_zone(Set, Index, d == 0 ? 0 : step_grid(input_map_dead_zone(Set, Index), d, held, 1, 5));
}
template <int Set, int Index>
int32_t dead_zone_bounds() {
    return settings_menu_range_bounds(input_map_dead_zone(Set, Index), 0, 50);
}
template <int Set, int Index>
void dead_zone_text(char* out, int32_t size) {
    put(out, size, ui_text_format("%d%%", input_map_dead_zone(Set, Index)));
}
template <int Set, int Index>
Row dead_zone_row(const char* label, const char* help) {
    return value(3, label, help, dead_zone_text<Set, Index>, dead_zone_step<Set, Index>, dead_zone_bounds<Set, Index>);
}

// Adds one player's part of CONTROLS. Dead zones are kept in four sets: set Player is that
// player's controller and set 2 + Player the wheel, so PLAYER 2 (Player 1) uses sets 1 and 3. The
// second number picks the stick, trigger, steering or pedal within the set.
template <int Player>
void add_player(std::vector<Row>& t) {
    const bool one = Player == 0;
    // A string literal lives as long as the program, so a row can keep this pointer after the
    // function returns.
    const char* stick = "HOW FAR THE STICK MOVES BEFORE IT COUNTS.\nENTER: 0%.";
    const char* pedal = "HOW FAR THE PEDAL GOES BEFORE IT COUNTS.\nENTER: 0%.";
    t.push_back(group(1, one ? "PLAYER 1" : "PLAYER 2",
                      one ? "PLAYER 1'S DEVICE, CONTROLLER AND WHEEL." : "PLAYER 2'S DEVICE, CONTROLLER AND WHEEL."));
    t.push_back(list(2, "DEVICE", "THE DEVICE IN USE WHILE BOTH A CONTROLLER AND A WHEEL ARE CONNECTED.", 2,
                     device<Player>, set_device<Player>, table_text<k_devices, 2>));
    t.push_back(group(2, "CONTROLLER", one ? "PLAYER 1'S CONTROLLER (PORT 1)." : "PLAYER 2'S CONTROLLER (PORT 2)."));
    t.push_back(dead_zone_row<Player, 0>("LEFT STICK DEAD ZONE", stick));
    t.push_back(dead_zone_row<Player, 1>("RIGHT STICK DEAD ZONE", stick));
    t.push_back(dead_zone_row<Player, 2>("TRIGGER DEAD ZONE", "HOW FAR THE TRIGGERS MOVE BEFORE THEY COUNT.\nENTER: 0%."));
    t.push_back(group(2, "WHEEL", one ? "PLAYER 1'S WHEEL." : "PLAYER 2'S WHEEL."));
    t.push_back(dead_zone_row<2 + Player, 0>("STEERING DEAD ZONE", "HOW FAR THE WHEEL TURNS BEFORE IT STEERS.\nENTER: 0%."));
    t.push_back(dead_zone_row<2 + Player, 1>("GAS PEDAL DEAD ZONE", pedal));
    t.push_back(dead_zone_row<2 + Player, 2>("BRAKE PEDAL DEAD ZONE", pedal));
    t.push_back(dead_zone_row<2 + Player, 3>("CLUTCH PEDAL DEAD ZONE", pedal));
}

// --- debug -----------------------------------------------------------------------------------

std::string forced_course() {
    char name[64];
    settings_forced_course(name, sizeof name);
    return name;
}
// Keeps the order and the length of the settings' course list. course_text uses an index found
// here to read the list entry itself, so leaving out or sorting names here would pair a course
// with another one's number.
std::vector<std::string> course_names() {
    std::vector<std::string> names;
    for (int i = 0; i < settings_course_list_count(); ++i) names.push_back(settings_course_list_entry(i).name);
    return names;
}
void course_step(int32_t d, uint32_t) {
    const std::vector<std::string> names = course_names();
    // With no list there is nothing to pick: picked_step would divide by a count of 0.
    if (names.empty()) return;
    settings_set_forced_course(names[size_t(picked_step(picked_index(names, forced_course()), int(names.size()), d))].c_str());
}
int32_t course_bounds() {
    const std::vector<std::string> names = course_names();
    // An empty list is handled first, since picked_bounds would show both arrows for an absent
    // name while course_step does nothing.
    return names.empty() ? 0 : picked_bounds(picked_index(names, forced_course()), int(names.size()));
}
void course_text(char* out, int32_t size) {
    const std::vector<std::string> names = course_names();
    const std::string stored = forced_course();
    // With no course stored, an empty course list reads as not known yet, and a filled one as no
    // choice made.
    if (stored.empty()) return put(out, size, ui_text_tr(names.empty() ? "NOT KNOWN YET" : "NONE"));
    const std::string name = upper(stored);
    const int i = picked_index(names, stored);
    // A stored name that isn't in the list gets a question mark, but only when there is a list to
    // check it against. This return also keeps -1 from being used as an entry index below.
    if (i < 0) return put(out, size, names.empty() ? name : name + " ?");
    const int n = settings_course_list_entry(i).value;
    // The count is added only for 0 to 5; for other values the name stands alone. So 1 gives "(1
    // CAR)", 0 gives "(0 CARS)" and 6 gives just the name.
    if (n < 0 || n > 5) return put(out, size, name);
    put(out, size, ui_text_format(ui_text_tr(n == 1 ? "%s (%d CAR)" : "%s (%d CARS)"), name.c_str(), n));
}
int32_t course_forcer() { return settings_course_forcer() ? 1 : 0; }
// Turning the forcer on also picks the first course when the stored one is missing from the list,
// so that there is a course to force. A stored course that is in the list is kept, and turning the
// forcer off leaves the stored name alone.
void set_course_forcer(int32_t i) {
    settings_set_course_forcer(i != 0);
    const std::vector<std::string> names = course_names();
    if (i != 0 && !names.empty() && picked_index(names, forced_course()) < 0)
        settings_set_forced_course(names[0].c_str());
}

void laps_step(int32_t d, uint32_t held) {
    const int v = settings_forced_laps();
    // ENTER adds one lap and goes from 99 back to 1. The arrows add or take 1, or 5 once held for
    // 1500 ms, without rounding to a grid: a long press takes 7 to 12, not to 10.
    settings_set_forced_laps(d == 0 ? (v >= 99 ? 1 : v + 1) : v + d * (held < 1500 ? 1 : 5));
}
int32_t laps_bounds() { return settings_menu_range_bounds(settings_forced_laps(), 1, 99); }
void laps_text(char* out, int32_t size) {
    const int v = settings_forced_laps();
    put(out, size, ui_text_format(ui_text_tr(v == 1 ? "%d LAP" : "%d LAPS"), v));
}
void minutes_step(int32_t d, uint32_t held) {
    const int v = settings_forced_race_time();
    // Works as laps_step does, but ENTER goes round at 999 and the long step is 10.
    settings_set_forced_race_time(d == 0 ? (v >= 999 ? 1 : v + 1) : v + d * (held < 1500 ? 1 : 10));
}
int32_t minutes_bounds() { return settings_menu_range_bounds(settings_forced_race_time(), 1, 999); }
void minutes_text(char* out, int32_t size) {
    const int v = settings_forced_race_time();
    // From one hour on, the time is also given in hours, with the minutes padded to two digits:
    // 135 shows as 135 MIN (2:15 H) and 61 as 61 MIN (1:01 H).
    if (v < 60) return put(out, size, ui_text_format(ui_text_tr("%d MIN"), v));
    put(out, size, ui_text_format(ui_text_tr("%d MIN (%d:%02d H)"), v, v / 60, v % 60));
}

// The index here is the setting's value itself, passed through unchanged both ways, so changing
// the order would change what a stored value means.
const char* const k_course_modes[] = {"OFF", "FINISH LINE", "0-400 M", "0-1000 M", "MAX SPEED (6845 M)"};
int32_t course_mode() { return settings_course_mode_forcer(); }
void set_course_mode(int32_t i) { settings_set_course_mode_forcer(i); }
const char* const k_model_lods[] = {"AUTO", "0 (FINEST)", "1", "2 (COARSEST)"};
// The setting is one below the list index: -1 is AUTO at index 0, and levels 0 to 2 are at 1 to 3.
// set_model_lod takes the one off again.
int32_t model_lod() { return settings_menu_race_model_lod() + 1; }
void set_model_lod(int32_t i) { settings_set_menu_race_model_lod(i - 1); }

// --- interface language and screenshot -------------------------------------------------------

constexpr int k_interface_languages = 9;
void interface_language_step(int32_t d, uint32_t) {
    // Shifted by one so that AUTO is position 0 and the languages are 1 to 9.
    const int p = settings_interface_language() + 1;
    // ENTER goes round through AUTO: from position 9, (9 + 1) % 10 is 0. The arrows stop at AUTO
    // and at the last language.
    const int next = d == 0 ? (p + 1) % (k_interface_languages + 1) : std::clamp(p + d, 0, k_interface_languages);
    // An arrow pressed at either end changes nothing, and the setting is then not written again.
    if (next != p) settings_set_interface_language(next - 1);
}
int32_t interface_language_bounds() {
    const int stored = settings_interface_language();
    // These are the same arrow bits as in picked_bounds, on the stored number: AUTO (-1) gives 2,
    // the last language (8) gives 1, and those between give 3.
    return (stored != -1 ? 1 : 0) | (stored < k_interface_languages - 1 ? 2 : 0);
}
void interface_language_text(char* out, int32_t size) {
    const int stored = settings_interface_language();
    if (stored >= 0) return put(out, size, ui_text_language_native_upper(stored));
    // On AUTO the language now in use is added in brackets, so the player sees what the automatic
    // choice came to.
    put(out, size, ui_text_format("%s (%s)", ui_text_tr("AUTO"), ui_text_language_native_upper(ui_text_language())));
}

void screenshot_step(int32_t d, uint32_t held) {
    // Acts only on ENTER with no held time, so holding the key down doesn't take one picture after
    // another. The left and right arrows do nothing.
    if (d == 0 && held == 0) screenshot_hotkey();
}
void screenshot_text(char* out, int32_t size) { put(out, size, ui_text_tr(screenshot_busy() > 0 ? "SAVING..." : "ENTER")); }

}  // namespace

// The order of the calls is the order of the table, and a row belongs under the nearest row above
// it with a smaller depth. The first groups here have depth 2, so they continue the EXTRAS part
// that the caller must already have put in the table.
void settings_menu_add_late_rows(std::vector<SettingsMenuRow>& t) {
    // EXTRAS' surfaces
    t.push_back(group(2, "SURFACE GRIP",
                      "THE TIRES' GRIP ON EACH SURFACE (X THE TIRE'S GRIP; 0.01 .. 10.00).\nTHE GAME'S: ROAD 1.00, "
                      "GRASS / SAND / GRAVEL 0.60, DIRT 0.80.\nEVERY CAR. FROM THE NEXT RACE ENTERED."));
    // Kind 0 is the grip and kind 1, further down, the resistance. The 12 must match the length of
    // the label and help tables, which are read at each number from 0 to 11.
    add_surfaces<0>(t, std::make_integer_sequence<int, 12>());
    t.push_back(group(2, "SURFACE RESISTANCE",
                      "WHAT SLOWS THE CARS ON EACH SURFACE (ROLLING RESISTANCE,\n0.00 .. 327.67). THE GAME'S: ROAD "
                      "0.10, GRASS 0.20, GRAVEL 0.30,\nDIRT 0.20, SAND 25.50. EVERY CAR. FROM THE NEXT RACE ENTERED."));
    add_surfaces<1>(t, std::make_integer_sequence<int, 12>());
    // CHALLENGE MODES
    t.push_back(group(0, "CHALLENGE MODES", "ADDITIONAL GAME RULES"));
    // The challenge number in the template argument, 0 to 2 over these three rows, is what ties a
    // row to its setting. The getter and the setter of a row must carry the same one.
    t.push_back(on_off_row(1, "MONEY DECAY",
                           "EACH DAY PASSED TAKES CREDITS: DAYS 2-9 (DAY - 1) X 50,\nFROM DAY 10 (DAY - 9) X 500, AT MOST "
                           "200,000 A DAY.\nA LICENSE EARNED PAUSES DECAY FOR 10 DAYS (DOES NOT STACK).\nFROM THE NEXT "
                           "DAY PASSED.",
                           flag<challenge<0>>, set_flag<set_challenge<0>>));
    t.push_back(on_off_row(1, "CAR DECAY",
                           "YOUR CARS' POWER 0.25% LESS FOR EACH DAY PASSED, DOWN TO 5%,\nFROM THE NEXT RACE ENTERED.\n"
                           "NOT ACTIVE DURING LICENSE TESTS.",
                           flag<challenge<1>>, set_flag<set_challenge<1>>));
    t.push_back(on_off_row(1, "COURSE SHRINKAGE",
                           "COURSES GET 0.2% SMALLER ON EACH AXIS FOR EACH DAY PASSED,\nDOWN TO 25%.\nFROM THE NEXT "
                           "RACE ENTERED.",
                           flag<challenge<2>>, set_flag<set_challenge<2>>));
    // MEMORY CARDS
    const char* slot_help =
        "THE SAVE FOLDER IN THIS SLOT: ONE OF THE ENGINE'S SAVES FOLDER.\nNONE: NO CARD. CHANGING IT SWAPS THE CARD: "
        "THE GAME SEES THE NEW ONE\nAT ONCE (ITS GAME DATA: LOAD IT IN THE GAME). ENTER: THE NEXT ONE.\nTHE LAUNCHER'S "
        "SAVES... WINDOW MAKES, RENAMES AND CLEARS THEM.";
    t.push_back(group(0, "MEMORY CARDS", "THE SAVE FOLDER IN EACH MEMORY CARD SLOT."));
    // Both slots share one help text and differ only in the slot number, which counts from 0 while
    // the label counts from 1.
    t.push_back(value(1, "SLOT 1", slot_help, card_text<0>, card_step<0>, card_bounds<0>));
    t.push_back(value(1, "SLOT 2", slot_help, card_text<1>, card_step<1>, card_bounds<1>));
    // CONTROLS
    t.push_back(group(0, "CONTROLS", "EACH PLAYER'S DEVICE AND DEAD ZONES.\nTHE MAPPINGS: THE LAUNCHER'S CONTROLS TAB."));
    add_player<0>(t);
    add_player<1>(t);
    // DEBUG
    t.push_back(group(0, "DEBUG", "TESTING AIDS AND DEVELOPER CHEATS"));
    t.push_back(on_off_row(1, "FILL GARAGE", "NEW GAME: GET ONE OF EVERY CAR IN THE DATABASE\nIN EVERY COLOR.",
                           flag<settings_fill_garage>, set_flag<settings_set_fill_garage>));
    t.push_back(on_off_row(1, "FILL MONEY", "NEW GAME: GET CR. 100,000,000", flag<settings_fill_money>,
                           set_flag<settings_set_fill_money>));
    t.push_back(on_off_row(1, "UNLOCK ARCADE TRACKS", "EVERY COURSE IN ALL MODES OF ARCADE MODE\n ARE AVAILABLE TO RACE.",
                           flag<settings_unlock_arcade>, set_flag<settings_set_unlock_arcade>));
    t.push_back(on_off_row(1, "UNLOCK ALL LICENSES", "NEW GAME: GET BRONZE ON ALL LICENSES",
                           flag<settings_unlock_licenses>, set_flag<settings_set_unlock_licenses>));
    t.push_back(on_off_row(1, "COURSE FORCER",
                           "FORCES THE GAME TO LOAD ANY COURSE FOUND IN THE GAME FILES\n WHEN ENTERING ANY RACE.",
                           course_forcer, set_course_forcer));
    // Depth 2 puts the course under COURSE FORCER. The same pairing is used for LAPS, MINUTES and
    // LEVEL OF DETAIL, each placed right after the switch it belongs to.
    t.push_back(value(2, "COURSE",
                      "THE COURSE, BY ITS FILE NAME: ANY FILE OF THE COURSE FOLDER.\n(N CARS): ITS START PLACES; MORE "
                      "CARS START ALONG ITS RACING LINE.\nENTER: THE NEXT ONE.",
                      course_text, course_step, course_bounds));
    t.push_back(on_off_row(1, "LAP FORCER", "OVERRIDES THE AMOUNT OF LAPS OF A RACE", flag<settings_lap_forcer>,
                           set_flag<settings_set_lap_forcer>));
    t.push_back(value(2, "LAPS", "# OF LAPS", laps_text, laps_step, laps_bounds));
    t.push_back(on_off_row(1, "RACE TIME FORCER", "OVERRIDES THE TIME LIMIT OF A RACE", flag<settings_race_time_forcer>,
                           set_flag<settings_set_race_time_forcer>));
    t.push_back(value(2, "MINUTES", "THE TIME OF EVERY TIMED RACE.", minutes_text, minutes_step, minutes_bounds));
    // The count of 5 is given twice, to the list and to table_text, and both must follow the
    // length of k_course_modes. A list count that is too high would show "?" for the extra
    // choices.
    t.push_back(list(1, "COURSE MODE FORCER",
                     "WHAT ENDS EVERY RACE ENTERED. FINISH LINE: THE COURSE'S OWN\nFINISH LINE, WHERE THE LICENSE TESTS "
                     "END (NONE: ITS LAPS).\n0-400 M, 0-1000 M, MAX SPEED: A LINE THAT FAR ALONG THE LAP\nAND NO LAP "
                     "COUNT, AS THE MACHINE TESTS.",
                     5, course_mode, set_course_mode, table_text<k_course_modes, 5>));
    t.push_back(on_off_row(1, "MENU RACE MODEL",
                           "THE MENUS' CARS DRAWN WITH THEIR RACE MODELS (BODY AND WHEELS),\nNOT THEIR SHOWROOM ONES. A "
                           "CAR ON SHOW LOADS AGAIN.\nTHE PRIZE CARS: FROM THE NEXT PRIZE.",
                           flag<settings_menu_race_model>, set_flag<settings_set_menu_race_model>));
    t.push_back(list(2, "LEVEL OF DETAIL",
                     "THE RACE MODEL'S LEVEL OF DETAIL, FORCED. 0: THE FINEST.\nAUTO: AS THE GAME PICKS (GRAPHICS > "
                     "LEVELS OF DETAIL).",
                     4, model_lod, set_model_lod, table_text<k_model_lods, 4>));
    // INTERFACE LANGUAGE, TAKE SCREENSHOT
    t.push_back(value(0, "INTERFACE LANGUAGE",
                      "THE LANGUAGE OF THIS MENU, THE ESC MENU, THE PANELS AND THE LAUNCHER,\nNOT THE GAME'S (GAME > "
                      "LANGUAGE). AUTO: WINDOWS' DISPLAY LANGUAGE.\nTHE LAUNCHER TAKES IT AT ITS NEXT START.",
                      interface_language_text, interface_language_step, interface_language_bounds));
    // An action made from a value row: the text shows its state, the step function starts it on
    // ENTER, and no_bounds hides the arrows because there is no value to move.
    t.push_back(value(0, "TAKE SCREENSHOT",
                      "THE GAME'S PICTURE AT ITS OWN RESOLUTION, WITHOUT THIS MENU,\nAS A PNG IN THE SCREENSHOTS FOLDER "
                      "(BESIDE KZ8PC.INI).",
                      screenshot_text, screenshot_step, no_bounds, k_hotkey_screenshot));
}
