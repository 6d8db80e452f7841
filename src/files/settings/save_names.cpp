// The names of save folders that the start-up paths need before the card layer exists: the
// engine's name and save name, the saves root and the names the system keeps for devices.
#include <string>
#include <string_view>

#include "files/settings/save_names.h"
#include "files/disc/game_name.h"

namespace {
const char k_builtin_engine[] = "Veloran 3 Q-Line";
const char k_bad_chars[] = "<>:\"/\\|?*";

// The unsigned type keeps UTF-8 bytes of 128 and up from counting as below 32.
bool bad_char(unsigned char c) { return c < 32 || std::string_view(k_bad_chars).find(char(c)) != std::string_view::npos; }

// The first count characters of UTF-8 text.
std::string first_chars(std::string_view text, size_t count) {
    size_t n = 0, i = 0;
    for (; i < text.size(); ++i) {
        // Only bytes that begin a character are counted. With count 80 the loop stops at the start
        // of the 81st, so no character is split.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == count) break;
    }
    return std::string(text.substr(0, i));
}
}  // namespace

std::string engine_name_from_text(std::string_view text, bool has_own_settings, const std::string& engine_folder) {
    // The cut may split a character, but 80 valid characters take at most 320 bytes, so the later
    // cut drops the broken end.
    text = text.substr(0, 512);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    text = text.substr(0, text.find_first_of("\r\n"));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty()) return first_chars(text, 80);
    if (!has_own_settings) return k_builtin_engine;
    // Trailing separators go first, or the last component would be empty: "C:\Games\Q\" gives "Q".
    // A bare "C:\" keeps its separator and gives empty text, which engine_save_name turns into
    // "_".
    std::string folder = engine_folder;
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::string engine_save_name(const std::string& engine_name) {
    std::string name = engine_name;
    for (char& c : name) {
        if (bad_char(static_cast<unsigned char>(c))) c = '_';
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    // Tested after the trimming, which can itself empty the name: "..." becomes "" and then "_".
    if (name.empty() || game_name_is_device(name)) name = "_" + name;
    return name;
}

std::string saves_root_for(const std::string& shared_folder, const std::string& save_name) {
    std::string root = shared_folder;
    // An empty folder stays empty, giving a relative path; a backslash here would point at the
    // drive's root.
    if (!root.empty() && root.back() != '\\' && root.back() != '/') root += '\\';
    return root + "saves\\" + save_name + "\\";
}

std::string save_folder_ansi_safe(const std::string& name) {
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        // Takes in the continuation bytes, so a three-byte character is tested whole and becomes
        // one "_", not three.
        size_t n = 1;
        while (i + n < name.size() && (static_cast<unsigned char>(name[i + n]) & 0xC0) == 0x80) ++n;
        const std::string one = name.substr(i, n);
        out += save_folder_ansi_exact(one) ? one : std::string("_");
        i += n;
    }
    return out;
}
