// [Audio], [Textures] and [Debug].
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "files/settings/settings_reading.h"
#include "files/settings/settings_store.h"
#include "files/settings/settings_value.h"

// Loads the audio, texture and debug settings into cells that live as long as the program, and
// serves them through getters. The setters first reject an index out of range or bring a number
// into range, then store it, write its key back to the file and log it. Storing a value the cell
// already holds stops the output and buffer setters before they write. Changes to output and
// buffer also raise the counter below, while volume changes leave it alone. The forced course is
// text, so it is guarded by settings_lock; the other settings with setters are atomics.
std::atomic<int32_t> settings_audio_version{0};

namespace {

// The position in this list is the number kept in g_output and taken by settings_set_audio_output.
// Reordering it would change what a caller's index means, and also the default 2, which is
// "wasapi".
const char* const k_outputs[] = {"auto", "ks", "wasapi"};
// Shares its index with k_volume_defaults and g_volume: 0 to 2 are music and 3 to 5 sound effects,
// each in the order menus, races, replays. The log line in settings_read_audio counts on that
// order too.
const char* const k_volume_keys[] = {"MenuBgm", "RaceBgm", "ReplayBgm", "MenuSe", "RaceSe", "ReplaySe"};
// The same six numbers start g_volume below, so a change here belongs there as well. Otherwise the
// volumes before the first read would differ from the defaults.
const int k_volume_defaults[] = {100, 50, 50, 100, 100, 100};
const char* const k_dump[] = {"off", "select", "all"};
// Index 0 has to stay "off": settings_read_debug treats any other number as a forced mode and logs
// it.
const char* const k_course_modes[] = {"off", "finish", "400", "1000", "max"};
// Bounds both the Count key and the loop over the packs, so a huge Count cannot make the start
// read keys without end.
constexpr int k_texture_keys_max = 4096;

// The starting values here match the fallbacks settings_read_audio uses, so a getter called before
// the read gives the defaults.
std::atomic<int32_t> g_output{2};
std::atomic<double> g_buffer{2.0};
std::atomic<int32_t> g_volume[6] = {100, 50, 50, 100, 100, 100};

std::atomic<bool> g_replace{true}, g_pre_cache{true}, g_compress{true};
std::atomic<int32_t> g_dump{0};
// Holds only the packs that are on and have a folder, in the order of their numbers. An index here
// is therefore not a pack number: with Pack1 off, Pack2 is at index 0.
std::vector<std::string> g_texture_folders;

// Written only by settings_read_debug. These four have no setter, so a change in the file counts
// from the next read.
bool g_console = false, g_file_log = false, g_sync_log = false, g_replay_sync = false;
// -1 stands for "auto"; otherwise 0 to 16.
int g_physics_threads = -1;
// Unlike the plain flags above, these can be changed by setters after the read, so each load and
// store has to be whole.
std::atomic<bool> g_camera_y_look{false}, g_camera_ground{false}, g_fill_garage{false}, g_fill_money{false},
    g_unlock_arcade{false}, g_unlock_licenses{false}, g_course_forcer{false}, g_lap_forcer{false},
    g_race_time_forcer{false}, g_menu_race_model{false};
// Each forced value is kept apart from the flag that switches it on, so turning a forcer off does
// not lose its number. For the level of detail, -1 stands for "auto".
std::atomic<int32_t> g_forced_laps{3}, g_forced_race_time{10}, g_course_mode{0}, g_menu_race_model_lod{-1};
std::string g_forced_course;  // under settings_lock

// 1 to 20 ms to the nearest 0.1; no number counts as 0.
double buffer_from(double ms) {
    // The test is negated so that NaN, which fails every comparison, also becomes 1. Written as ms
    // < 1 it would let NaN through to the rounding and the cell.
    if (!(ms >= 1)) ms = 1;
    if (ms > 20) ms = 20;
    // Adding 0.5 before cutting rounds to the nearest tenth, which works because the value is at
    // least 1 by now. 2.26 becomes 22.6, then 23.1, is cut to 23 and gives 2.3.
    return std::trunc(ms * 10 + 0.5) / 10;
}

bool read_flag(const char* section, const char* key, const char* fallback = "") {
    return settings_read_on_off(section, key, fallback, false);
}

// The audio buffer: 1 to 20 ms; no number counts as 0 (so 1 ms).
double read_buffer() {
    const std::string text = settings_read_text("Audio", "Buffer", "2", 32);
    double ms = 0;
    const char* end = nullptr;
    const bool number = value_leading_decimal(text.c_str(), ms, &end);
    const double buffer = buffer_from(ms);
    char used[32];
    std::snprintf(used, sizeof used, "%.1f", buffer);
    // At most one message is told, and the order matters: end may still be null when no number was
    // found, so the string is built from it only in the later branches. "3.5 ms" uses 3.5 but is
    // told, because of the letters after the number; blanks alone after it are accepted.
    if (!number) {
        settings_replaced("Audio", "Buffer", text, "is not a number", used);
    } else if (std::string(end).find_first_not_of(" \t") != std::string::npos) {
        settings_replaced("Audio", "Buffer", text, "is not a number alone", used);
    } else if (ms < 1 || ms > 20) {
        settings_replaced("Audio", "Buffer", text, "is outside 1 to 20 ms", used);
    }
    return buffer;
}

// "auto", or a number of threads from 0 to 16.
int read_physics_threads() {
    std::string text;
    // A missing key and "auto" in any case both give -1 without a message.
    if (!settings_read_present("Debug", "PhysicsThreads", 16, text) || text_equal_nocase(text.c_str(), "auto")) return -1;
    int read = 0;
    const value_number kind = value_read_int(text.c_str(), read);
    // A number too big to read falls back to auto, while one that can be read is brought to the
    // nearest limit: 40 gives 16 and -3 gives 0.
    const int used = kind == value_number::too_big ? -1 : value_clamp(read, 0, 16);
    settings_tell_number("Debug", "PhysicsThreads", text, kind, read, used, "auto or 0 to 16", used < 0 ? "auto" : "");
    return used;
}

// Shared by the file read and the setter, so the cell stays within 1 to 99 whichever way a number
// arrives: 0 gives 1 and 150 gives 99.
int laps_from(int laps) { return laps <= 0 ? 1 : laps > 99 ? 99 : laps; }
int race_time_from(int minutes) { return minutes <= 0 ? 1 : minutes > 999 ? 999 : minutes; }

// Only a text that starts with a digit counts as a level, so "auto", an empty text and "-1" all
// give -1. Levels above 2 become 2, so "7" gives 2.
int menu_race_model_lod_from(const std::string& text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
    int lod = value_leading_int(text.c_str());
    return lod > 2 ? 2 : lod;
}

// The line is a printf format and must hold exactly one %s, which takes the on or off word.
// Nothing is logged unless settings_store_flag returns true.
void set_debug_flag(std::atomic<bool>& cell, bool on, const char* key, const char* line) {
    if (settings_store_flag(cell, on, "Debug", key)) log_printf(line, value_on_off_text(on));
}

// One body for the four new-game flags: the line names the key.
void set_new_game_flag(std::atomic<bool>& cell, bool on, const char* key) {
    if (settings_store_flag(cell, on, "Debug", key)) log_printf("settings: debug %s %s", key, value_on_off_text(on));
}

// The key is the name in the file and the word is the name in the log, as with "PreCache" and
// "pre-cache".
void set_texture_flag(std::atomic<bool>& cell, bool on, const char* key, const char* word) {
    if (settings_store_flag(cell, on, "Textures", key)) log_printf("settings: textures: %s %s", word, value_on_off_text(on));
}

}  // namespace

// Stores straight into the cells, without raising settings_audio_version or writing the file; that
// is left to the setters.
void settings_read_audio() {
    g_output = settings_read_choice("Audio", "Output", "wasapi", k_outputs, 3, 2);
    g_buffer = read_buffer();
    for (int i = 0; i < 6; ++i) g_volume[i] = settings_read_number("Audio", k_volume_keys[i], k_volume_defaults[i], 0, 100);
    log_printf("settings: audio output %s, buffer %.1f ms", k_outputs[g_output], double(g_buffer));
    log_printf("settings: volumes: music menus %d%%, races %d%%, replays %d%%; sound effects menus %d%%, races %d%%, "
               "replays %d%%",
               int(g_volume[0]), int(g_volume[1]), int(g_volume[2]), int(g_volume[3]), int(g_volume[4]),
               int(g_volume[5]));
}

// Reads all the keys first and logs afterwards, so the lines show the values in use after clamping
// and fallbacks. Forcers and new-game flags that are off get no line.
void settings_read_debug() {
    g_console = read_flag("Debug", "Console");
    g_file_log = read_flag("Debug", "FileLog");
    g_sync_log = read_flag("Debug", "SyncLog");
    g_replay_sync = read_flag("Debug", "ReplaySync");
    g_camera_y_look = read_flag("Debug", "CameraYLook");
    g_camera_ground = read_flag("Debug", "CameraGround");
    g_physics_threads = read_physics_threads();
    g_fill_garage = read_flag("Debug", "FillGarage");
    g_fill_money = read_flag("Debug", "FillMoney");
    g_unlock_arcade = read_flag("Debug", "UnlockArcade");
    g_unlock_licenses = read_flag("Debug", "UnlockLicenses");
    g_course_forcer = read_flag("Debug", "CourseForcer");
    {
        // The text cannot be an atomic, so it is replaced under the same lock
        // settings_forced_course holds while copying it out.
        std::lock_guard lock(settings_lock());
        g_forced_course = settings_read_text("Debug", "ForcedCourse", "", 64);
    }
    g_lap_forcer = read_flag("Debug", "LapForcer");
    g_forced_laps = laps_from(settings_read_number("Debug", "ForcedLaps", 3, 1, 99));
    g_race_time_forcer = read_flag("Debug", "RaceTimeForcer");
    g_forced_race_time = race_time_from(settings_read_number("Debug", "ForcedRaceTime", 10, 1, 999));
    g_course_mode = settings_read_choice("Debug", "CourseModeForcer", "off", k_course_modes, 5, 0);
    g_menu_race_model = read_flag("Debug", "MenuRaceModel");
    // The text is kept next to the parsed number because the check and the log line below need the
    // user's own words.
    std::string lod = settings_read_text("Debug", "MenuRaceModelLod", "auto", 16);
    g_menu_race_model_lod = menu_race_model_lod_from(lod);
    // Tells the user when the text is not used as written. "1", "AUTO" and an empty text pass
    // silently, while "7" is told as replaced by 2 and "fast" as replaced by auto.
    if (!text_equal_nocase(lod.c_str(), "auto") && !lod.empty() &&
        (lod.size() != 1 || lod[0] < '0' || lod[0] > '2')) {
        // Quotes the cell as the value used, so the cell has to be stored before this call.
        settings_replaced("Debug", "MenuRaceModelLod", lod, "is not auto, 0, 1 or 2",
                          g_menu_race_model_lod < 0 ? "auto" : std::to_string(int(g_menu_race_model_lod)));
    }

    if (g_console) log_printf("settings: debug console on");
    if (g_file_log) log_printf("settings: the files read and written logged (file: ...)");
    if (g_fill_garage) log_printf("settings: debug %s on", "FillGarage");
    if (g_fill_money) log_printf("settings: debug %s on", "FillMoney");
    if (g_unlock_arcade) log_printf("settings: debug %s on", "UnlockArcade");
    if (g_unlock_licenses) log_printf("settings: debug %s on", "UnlockLicenses");
    if (g_course_forcer) {
        // Held through the log call, since c_str points into the shared string and a setter could
        // replace it meanwhile.
        std::lock_guard lock(settings_lock());
        log_printf("settings: debug course forcer on: %s", g_forced_course.empty() ? "(no course)" : g_forced_course.c_str());
    }
    if (g_lap_forcer) log_printf("settings: debug lap forcer on: %d laps", int(g_forced_laps));
    if (g_race_time_forcer) log_printf("settings: debug race time forcer on: %d minutes", int(g_forced_race_time));
    if (g_course_mode != 0) log_printf("settings: debug course mode forcer on: %s", k_course_modes[g_course_mode]);
    if (g_menu_race_model) log_printf("settings: debug menu race model on, level of detail %s", lod.c_str());
}

void settings_read_textures() {
    g_replace = read_flag("Textures", "Replace", "on");
    g_pre_cache = read_flag("Textures", "PreCache", "on");
    g_compress = read_flag("Textures", "Compress", "on");
    g_dump = settings_read_choice("Textures", "Dump", "off", k_dump, 3, 0);
    // Emptied first, so a second read replaces the list instead of adding the same folders again.
    g_texture_folders.clear();
    int count = settings_read_number("Textures", "Count", 0, 0, k_texture_keys_max);
    // Pack keys are numbered from 1, and those above Count are not looked at. A number without a
    // folder is passed over and does not end the list.
    for (int n = 1; n <= count && n <= k_texture_keys_max; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "Pack%dOn", n);
        // The switch is asked first, so the folder of a pack that is off is never read. "on" is
        // the fallback for the switch.
        if (!read_flag("Textures", key, "on")) continue;
        std::snprintf(key, sizeof key, "Pack%d", n);
        std::string folder = settings_read_text("Textures", key, "", 520);
        while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        // Slashes at the end, of either kind, are gone by now: "packs/hd//" has become "packs/hd".
        // A text of slashes alone is empty here and is left out.
        if (!folder.empty()) g_texture_folders.push_back(folder);
    }
    size_t folders = g_texture_folders.size();
    log_printf("settings: textures: replacing %s, dumping %s, pre-cache %s, compression %s, %d folder%s on",
               value_on_off_text(g_replace), k_dump[g_dump], value_on_off_text(g_pre_cache),
               value_on_off_text(g_compress), int(folders), folders == 1 ? "" : "s");
}

int settings_audio_output() { return g_output; }
void settings_set_audio_output(int index) {
    // The range is tested before the exchange, so a bad index never reaches the cell. The exchange
    // stores and compares in one step: if two threads set the same new value, only one goes on to
    // write it.
    if (index < 0 || index > 2 || g_output.exchange(index) == index) return;
    // Raised after the cell has its new value, so code that sees the new version also reads the
    // new output.
    ++settings_audio_version;
    settings_write("Audio", "Output", k_outputs[index]);
    log_printf("settings: audio output %s", k_outputs[index]);
}

double settings_audio_buffer() { return g_buffer; }
void settings_set_audio_buffer(double milliseconds) {
    // Rounded before the comparison, so a change too small to keep is no change: with 2.0 in the
    // cell, 2.04 rounds to 2.0 and nothing is written.
    double buffer = buffer_from(milliseconds);
    if (g_buffer.exchange(buffer) == buffer) return;
    ++settings_audio_version;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", buffer);
    settings_write("Audio", "Buffer", text);
    log_printf("settings: audio buffer %.1f ms", buffer);
}

// An index outside 0 to 5 gives 100, which is full volume, and not an error.
int settings_volume(int index) { return index >= 0 && index < 6 ? g_volume[index].load() : 100; }
int settings_volume_default(int index) { return index >= 0 && index < 6 ? k_volume_defaults[index] : 100; }
void settings_set_volume(int index, int percent) {
    // A wrong index is dropped because there is no key to write, while a wrong percent is clamped:
    // 130 is stored as 100.
    if (index < 0 || index > 5) return;
    percent = value_clamp(percent, 0, 100);
    if (settings_store_int(g_volume[index], percent, "Audio", k_volume_keys[index])) {
        log_printf("settings: volume %s %d%%", k_volume_keys[index], percent);
    }
}

bool settings_textures_replace() { return g_replace; }
void settings_set_textures_replace(bool on) { set_texture_flag(g_replace, on, "Replace", "replacing"); }
bool settings_textures_pre_cache() { return g_pre_cache; }
void settings_set_textures_pre_cache(bool on) { set_texture_flag(g_pre_cache, on, "PreCache", "pre-cache"); }
bool settings_textures_compress() { return g_compress; }
void settings_set_textures_compress(bool on) { set_texture_flag(g_compress, on, "Compress", "compression"); }
int settings_textures_dump() { return g_dump; }
void settings_set_textures_dump(int index) {
    // The helper gets the count 3 to judge the index by, and k_dump is indexed for the log only
    // once it has returned true.
    if (settings_store_choice(g_dump, index, k_dump, 3, "Textures", "Dump")) {
        log_printf("settings: textures: dumping %s", k_dump[index]);
    }
}

int settings_texture_folder_count() { return int(g_texture_folders.size()); }
// Takes the indices from 0 up to settings_texture_folder_count less one; any other gives an empty
// text. A path longer than the buffer is cut, still with its terminator, and a size of 0 or less
// leaves the buffer untouched.
void settings_texture_folder(int index, char* buffer, int size) {
    if (size <= 0) return;
    bool in_list = index >= 0 && size_t(index) < g_texture_folders.size();
    std::snprintf(buffer, size_t(size), "%s", in_list ? g_texture_folders[size_t(index)].c_str() : "");
}

bool settings_debug_console() { return g_console; }
bool settings_file_log() { return g_file_log; }
bool settings_sync_log() { return g_sync_log; }
bool settings_replay_sync() { return g_replay_sync; }
int settings_physics_threads() { return g_physics_threads; }

bool settings_camera_y_look() { return g_camera_y_look; }
void settings_set_camera_y_look(bool on) {
    set_debug_flag(g_camera_y_look, on, "CameraYLook", "settings: debug camera Y-axis look %s");
}
bool settings_camera_ground() { return g_camera_ground; }
void settings_set_camera_ground(bool on) {
    set_debug_flag(g_camera_ground, on, "CameraGround", "settings: debug camera ground collision %s");
}

bool settings_fill_garage() { return g_fill_garage; }
void settings_set_fill_garage(bool on) { set_new_game_flag(g_fill_garage, on, "FillGarage"); }
bool settings_fill_money() { return g_fill_money; }
void settings_set_fill_money(bool on) { set_new_game_flag(g_fill_money, on, "FillMoney"); }
bool settings_unlock_arcade() { return g_unlock_arcade; }
void settings_set_unlock_arcade(bool on) { set_new_game_flag(g_unlock_arcade, on, "UnlockArcade"); }
bool settings_unlock_licenses() { return g_unlock_licenses; }
void settings_set_unlock_licenses(bool on) { set_new_game_flag(g_unlock_licenses, on, "UnlockLicenses"); }

bool settings_course_forcer() { return g_course_forcer; }
void settings_set_course_forcer(bool on) {
    set_debug_flag(g_course_forcer, on, "CourseForcer", "settings: debug course forcer %s (from the next race entered)");
}

// Copies the name into the caller's buffer under the lock. A pointer to the string would go stale
// as soon as the setter replaced it.
void settings_forced_course(char* buffer, int size) {
    if (size <= 0) return;
    std::lock_guard lock(settings_lock());
    std::snprintf(buffer, size_t(size), "%s", g_forced_course.c_str());
}

void settings_set_forced_course(const char* name) {
    // A null name counts as an empty one, and a longer name is cut to 63 bytes before the
    // comparison, so the cell and the file get the same text.
    std::string text = std::string(name ? name : "").substr(0, 63);
    {
        // Only the comparison and the swap happen under the lock; the file write and the log use
        // the local copy.
        std::lock_guard lock(settings_lock());
        if (g_forced_course == text) return;
        g_forced_course = text;
    }
    settings_write("Debug", "ForcedCourse", text.c_str());
    log_printf("settings: debug forced course %s (from the next race entered)", text.c_str());
}

bool settings_lap_forcer() { return g_lap_forcer; }
void settings_set_lap_forcer(bool on) {
    set_debug_flag(g_lap_forcer, on, "LapForcer", "settings: debug lap forcer %s (from the next race entered)");
}
int settings_forced_laps() { return g_forced_laps; }
void settings_set_forced_laps(int laps) {
    // Clamped first, so the cell, the file and the log carry the same number: 150 becomes 99 in
    // all three.
    laps = laps_from(laps);
    if (settings_store_int(g_forced_laps, laps, "Debug", "ForcedLaps")) {
        log_printf("settings: debug forced laps %d (from the next race entered)", laps);
    }
}

bool settings_race_time_forcer() { return g_race_time_forcer; }
void settings_set_race_time_forcer(bool on) {
    set_debug_flag(g_race_time_forcer, on, "RaceTimeForcer",
                   "settings: debug race time forcer %s (from the next race entered)");
}
int settings_forced_race_time() { return g_forced_race_time; }
void settings_set_forced_race_time(int minutes) {
    minutes = race_time_from(minutes);
    if (settings_store_int(g_forced_race_time, minutes, "Debug", "ForcedRaceTime")) {
        log_printf("settings: debug forced race time %d minutes (from the next race entered)", minutes);
    }
}

int settings_course_mode_forcer() { return g_course_mode; }
void settings_set_course_mode_forcer(int index) {
    if (settings_store_choice(g_course_mode, index, k_course_modes, 5, "Debug", "CourseModeForcer")) {
        log_printf("settings: debug course mode forcer %s (from the next race entered)", k_course_modes[index]);
    }
}

bool settings_menu_race_model() { return g_menu_race_model; }
void settings_set_menu_race_model(bool on) {
    set_debug_flag(g_menu_race_model, on, "MenuRaceModel", "settings: debug menu race model %s");
}
int settings_menu_race_model_lod() { return g_menu_race_model_lod; }
void settings_set_menu_race_model_lod(int lod) {
    // Every negative number becomes -1, so there is a single value for auto, and 5 becomes 2.
    lod = lod < 0 ? -1 : lod > 2 ? 2 : lod;
    if (g_menu_race_model_lod.exchange(lod) == lod) return;
    char text[16];
    // Auto is written as a word, which menu_race_model_lod_from turns back into -1 at the next
    // read.
    if (lod < 0) {
        std::snprintf(text, sizeof text, "auto");
    } else {
        std::snprintf(text, sizeof text, "%d", lod);
    }
    settings_write("Debug", "MenuRaceModelLod", text);
    log_printf("settings: debug menu race model level of detail %s", text);
}
