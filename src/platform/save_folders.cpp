/*
 * Turns engine names and names typed by the user into folder names that Windows accepts, and keeps
 * the two card slots in an ini file. An engine's name is picked from its text or folder, repaired
 * by engine_save_name and then placed in a path by saves_root_for. A typed name is not repaired
 * but refused with a message. Both ways share the same tests for bad characters and device names,
 * so a change to either test affects both.
 */
#include "platform/save_folders.h"

#include "platform/ini_file.h"
#include "platform/ui_text.h"

namespace {
const char k_builtin_engine[] = "Veloran 3 Q-Line";
const char k_bad_chars[] = "<>:\"/\\|?*";

// The parameter is unsigned so that UTF-8 bytes above 127 pass; as negative chars they would count
// as control characters.
bool bad_char(unsigned char c) { return c < 32 || std::string_view(k_bad_chars).find(char(c)) != std::string_view::npos; }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// Counts UTF-8 characters (continuation bytes are not counted).
size_t char_count(std::string_view text) {
    size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The first count characters of UTF-8 text.
std::string first_chars(std::string_view text, size_t count) {
    size_t n = 0, i = 0;
    for (; i < text.size(); ++i) {
        // Stops only at a byte that starts a character, so none is split. For two characters of
        // "aéb" it stops at byte 3, after both bytes of "é".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == count) break;
    }
    return std::string(text.substr(0, i));
}
}  // namespace

std::string engine_name_from_text(std::string_view text, bool has_own_settings, const std::string& engine_folder) {
    // Eighty UTF-8 characters take at most 320 bytes, so this limit does not shorten the name kept
    // below.
    text = text.substr(0, 512);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    text = text.substr(0, text.find_first_of("\r\n"));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty()) return first_chars(text, 80);
    if (!has_own_settings) return k_builtin_engine;
    std::string folder = engine_folder;
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    // "D:\games\v3\" gives "v3". A bare root such as "D:\" keeps its separator and gives an empty
    // name, which engine_save_name turns into "_".
    size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::string engine_save_name(const std::string& engine_name) {
    std::string name = engine_name;
    for (char& c : name) {
        if (bad_char(static_cast<unsigned char>(c))) c = '_';
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    // Tested after the trailing dots and blanks are gone, since a name like "..." is empty only
    // then. "con.txt" becomes "_con.txt".
    if (name.empty() || save_folder_reserved_name(name)) name = "_" + name;
    return name;
}

std::string saves_root_for(const std::string& shared_folder, const std::string& save_name) {
    std::string root = shared_folder;
    if (!root.empty() && root.back() != '\\' && root.back() != '/') root += '\\';
    return root + "saves\\" + save_name + "\\";
}

bool save_folder_reserved_name(std::string_view name) {
    // Windows reserves a device name whatever its extension, so only the part before the first dot
    // counts: "NUL.tar.gz" is tested as "NUL". "COM10" has five characters and is not reserved.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (same_ignoring_case(base, device)) return true;
    }
    return base.size() == 4 && (same_ignoring_case(base.substr(0, 3), "COM") || same_ignoring_case(base.substr(0, 3), "LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

namespace {
std::string name_rule(const std::string& name) {
    if (name.empty()) return "A save folder needs a name.";
    // Counts characters, not bytes: 64 two-byte letters are accepted although they take 128 bytes.
    if (char_count(name) > 64) return "That name is too long (64 characters at most).";
    for (char c : name) {
        if (bad_char(static_cast<unsigned char>(c)))
            return "A folder's name cannot have any of these characters:  < > : \" / \\ | ? *";
    }
    // Must come before the trailing dot rule, which would otherwise catch both names with a less
    // fitting message.
    if (name == "." || name == "..") return "That name is not a folder's name.";
    if (name.back() == '.' || name.back() == ' ' || name.front() == ' ')
        return "A folder's name cannot start with a space, nor end with a space or a dot.";
    if (save_folder_reserved_name(name)) return "That name is one Windows keeps for a device (CON, NUL, COM1 ...).";
    return std::string();
}
}  // namespace

std::string save_folder_name_check(const std::string& name) {
    // The message in the interface language: the user reads it in the Saves window.
    const std::string rule = name_rule(name);
    // The empty result means a valid name, so it is returned without going through translation.
    return rule.empty() ? rule : ui_text_tr(rule.c_str());
}

std::string save_slot_read(const char* ini_path, int slot) {
    if (slot != 0 && slot != 1) return std::string();
    // Slots count from 0 in code but from 1 in the file: slot 0 is "Slot1".
    std::string key = "Slot" + std::to_string(slot + 1);
    return ini_read_string(ini_path, "Saves", key.c_str(), "", 256);
}

bool save_slot_write(const char* ini_path, int slot, const std::string& name) {
    if (slot != 0 && slot != 1) return false;
    std::string key = "Slot" + std::to_string(slot + 1);
    // An empty name is passed as null, which removes the key instead of leaving an empty value.
    return ini_write_string(ini_path, "Saves", key.c_str(), name.empty() ? nullptr : name.c_str());
}
