// The settings store's file access, its start-up read in order, and the few values guarded by
// its lock.
#include "files/settings/settings_store.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/log/log.h"
#include "base/ui_text/ui_text.h"
#include "files/settings/hotkeys.h"
#include "files/settings/ini_file.h"
#include "files/settings/input_map.h"
#include "files/settings/paths.h"
#include "files/settings/settings_value.h"

namespace {

std::mutex g_course_lock;
std::vector<course_list_entry> g_course_list;

void log_hotkeys() {
    std::string list;
    for (int n = 0; n < 24 && list.size() < 1023; ++n) {
        std::string key, pad;
        hotkey_file_texts(n, &key, &pad);
        list += std::string(n ? ", " : "") + hotkey_ini_name(n) + "=" + key + (pad.empty() ? "" : ";") + pad;
    }
    if (list.size() > 1023) list.resize(1023);
    log_printf("settings: hotkeys %s", list.c_str());
}

// Bytes no settings text holds: control characters other than tab, line ends and the 16-bit
// texts' byte-order marks (a file of 16-bit text is the system's to read).
bool holds_binary_bytes(const std::string& bytes) {
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        return false;
    }
    for (unsigned char c : bytes) {
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return true;
    }
    return false;
}

bool file_exists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

// A kz8pc.ini that is no text is moved aside under a name of its own and the settings start
// from their defaults; the keys the game writes make a clean file.
void set_aside_unreadable_file() {
    const std::string path = paths_shared_ini();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    if (!holds_binary_bytes(bytes)) return;
    const std::string stem = path.substr(0, path.size() - 4);  // without ".ini"
    std::string kept = stem + ".unreadable.ini";
    for (int i = 2; file_exists(kept) && i < 1000; ++i) kept = stem + ".unreadable_" + std::to_string(i) + ".ini";
    if (!file_exists(kept) && std::rename(path.c_str(), kept.c_str()) == 0) {
        log_printf("settings: %s is not a settings file (it holds bytes no text holds): kept as %s; the settings "
                   "start from their defaults and the keys the game writes go into a new file",
                   path.c_str(), kept.c_str());
        return;
    }
    log_printf("settings: %s is not a settings file (it holds bytes no text holds) and could not be set aside: "
               "the settings start from what can be read of it",
               path.c_str());
}

}  // namespace

std::string settings_file_path() { return paths_shared_ini(); }

std::string settings_read_text(const char* section, const char* key, const char* fallback, int size) {
    return ini_read_string(paths_shared_ini(), section, key, fallback, size);
}

void settings_write(const char* section, const char* key, const char* text) {
    // A failing write (a full disk, a read-only or locked file) leaves the file as it was; the
    // value still holds for this run.
    if (ini_write_string(paths_shared_ini(), section, key, text)) return;
    const std::string which = std::string(section) + " " + key;
    if (log_once("settings-write", which.c_str())) {
        log_printf("settings: [%s] %s could not be written to %s: it holds for this run only", section, key,
                   paths_shared_ini());
    }
}

void settings_write_int(const char* section, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    settings_write(section, key, text);
}

bool settings_store_flag(std::atomic<bool>& cell, bool on, const char* section, const char* key) {
    if (cell.exchange(on) == on) return false;
    settings_write(section, key, value_on_off_text(on));
    return true;
}

bool settings_store_int(std::atomic<int32_t>& cell, int value, const char* section, const char* key) {
    if (cell.exchange(value) == value) return false;
    settings_write_int(section, key, value);
    return true;
}

bool settings_store_choice(std::atomic<int32_t>& cell, int index, const char* const* list, int count,
                           const char* section, const char* key) {
    if (index < 0 || index >= count) return false;
    if (cell.exchange(index) == index) return false;
    settings_write(section, key, list[index]);
    return true;
}

void settings_read_all() {
    set_aside_unreadable_file();
    settings_read_display_and_languages();
    settings_read_graphics_first();
    settings_read_hud_colors();
    settings_read_graphics_second();
    settings_read_audio();
    settings_read_car_kinds();
    input_map_init(paths_shared_ini());
    log_hotkeys();
    settings_read_debug();
    settings_read_textures();
    settings_read_game();
}

void settings_texture_cache_folder(char* buffer, int size) {
    if (size > 0) std::snprintf(buffer, size_t(size), "%scache\\textures\\", paths_exe_folder());
}

void settings_texture_replacement_folder(char* buffer, int size) {
    if (size > 0) std::snprintf(buffer, size_t(size), "%stex_replacements\\", paths_exe_folder());
}

void settings_set_course_list(const course_list_entry* entries, int count) {
    std::lock_guard lock(g_course_lock);
    g_course_list.assign(entries, entries + (count > 0 && entries ? count : 0));
}

int settings_course_list_count() {
    std::lock_guard lock(g_course_lock);
    return int(g_course_list.size());
}

course_list_entry settings_course_list_entry(int index) {
    std::lock_guard lock(g_course_lock);
    if (index < 0 || size_t(index) >= g_course_list.size()) return course_list_entry{};
    return g_course_list[size_t(index)];
}

// The forced course shares the lock with the course list.
std::mutex& settings_lock() { return g_course_lock; }
