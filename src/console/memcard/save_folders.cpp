/*
 * Decides which names a save folder may have, keeps the folder name of each slot in the [Saves]
 * section of the settings file, and makes the first two folders on a saves root that has none.
 * Slots are 0 and 1 in calls but Slot1 and Slot2 in the file. save_slot_write takes a name as
 * given; the naming rules are applied by save_folder_name_check.
 */
#include "console/memcard/save_folders.h"

#include <filesystem>
#include <system_error>

#include "base/ui_text/ui_text.h"
#include "console/memcard/memcard_folder.h"
#include "files/disc/game_name.h"
#include "files/settings/ini_file.h"

namespace {
const char k_bad_chars[] = "<>:\"/\\|?*";

// The byte comes in unsigned: as a negative char, a UTF-8 byte would pass for a control character.
bool bad_char(unsigned char c) { return c < 32 || std::string_view(k_bad_chars).find(char(c)) != std::string_view::npos; }

// Counts UTF-8 characters (continuation bytes are not counted).
size_t char_count(std::string_view text) {
    size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

namespace {
// The first broken rule gives the message, and an empty result means the name is fine. The empty
// test must stay first, since back() and front() need a character.
std::string name_rule(const std::string& name) {
    if (name.empty()) return "A save folder needs a name.";
    if (char_count(name) > 64) return "That name is too long (64 characters at most).";
    for (char c : name) {
        if (bad_char(static_cast<unsigned char>(c)))
            return "A folder's name cannot have any of these characters:  < > : \" / \\ | ? *";
    }
    if (name == "." || name == "..") return "That name is not a folder's name.";
    if (name.back() == '.' || name.back() == ' ' || name.front() == ' ')
        return "A folder's name cannot start with a space, nor end with a space or a dot.";
    if (game_name_is_device(name)) return "That name is one Windows keeps for a device (CON, NUL, COM1 ...).";
    if (!save_folder_ansi_exact(name)) return "That name has characters kz8pc_engine.ini cannot keep: use plainer letters.";
    return std::string();
}
}  // namespace

std::string save_folder_name_check(const std::string& name) {
    // The message in the interface language: the user reads it in the Saves window.
    const std::string rule = name_rule(name);
    return rule.empty() ? rule : ui_text_tr(rule.c_str());
}

std::string save_slot_read(const char* ini_path, int slot) {
    if (slot != 0 && slot != 1) return std::string();
    std::string key = "Slot" + std::to_string(slot + 1);
    return ini_read_string(ini_path, "Saves", key.c_str(), "", 256);
}

bool save_slot_write(const char* ini_path, int slot, const std::string& name) {
    if (slot != 0 && slot != 1) return false;
    std::string key = "Slot" + std::to_string(slot + 1);
    return ini_write_string(ini_path, "Saves", key.c_str(), name.empty() ? nullptr : name.c_str());
}

bool save_folder_create_defaults(const std::string& root, const char* ini_path) {
    if (root.empty()) return false;
    std::string folder = root;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
#ifndef _WIN32
    // Elsewhere than on Windows a backslash is an ordinary character of a name, so it would not
    // separate folders.
    for (char& c : folder) c = c == '\\' ? '/' : c;
#endif
    // A single existing folder is enough to leave everything alone. A root that cannot be listed
    // also scans as empty, and is created below.
    if (!save_folders_scan(folder).empty()) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    bool any = false;
    for (int slot = 0; slot < 2; ++slot) {
        const std::string name = slot == 0 ? "default1" : "default2";
        fs::create_directory(fs::path(folder + name), ec);
        // This check decides, not the error of the call before it. A slot is recorded only when
        // its folder is really there.
        if (!fs::is_directory(fs::path(folder + name), ec)) continue;
        save_slot_write(ini_path, slot, name);
        any = true;
    }
    return any;
}
