/*
 * Turns the game's own path spellings into names that can be looked up or opened.
 * game_path_normalise comes first: the data test, the Windows path and the containment check work
 * on its result, while the absolute test looks at the path as given. Nothing here opens a file or
 * keeps state.
 */
#include "files/game/game_path.h"

#include <cstring>

#include "base/text/util.h"
#include "files/settings/paths.h"

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool begins_nocase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// The folder the path's Windows form is built on: its data folder for "data" paths.
bool under_data_folder(const std::string& normalised) {
    // The separator belongs to the test: "data" and "data\a.bin" match, "database\a.bin" does not.
    return (normalised.size() == 4 && begins_nocase(normalised, "data")) ||
           (normalised.size() >= 5 && begins_nocase(normalised, "data\\"));
}

}  // namespace

bool game_path_is_absolute(const char* path) {
    if (!path) return false;
    if (path[0] == '\\' && path[1] == '\\') return true;
    return is_letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::string game_path_normalise(const char* path) {
    if (!path) return {};
    if (std::strncmp(path, "host:", 5) == 0) {
        path += 5;
    } else if (std::strncmp(path, "host0:", 6) == 0) {
        path += 6;
    }
    while (*path == '/' || *path == '\\') ++path;
    std::string out = path;
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

bool game_path_data_relative(const std::string& normalised, std::string* name) {
    // At least one character must follow "data\", so the bare folder has no relative name.
    if (normalised.size() < 6 || !begins_nocase(normalised, "data\\")) return false;
    if (name) *name = normalised.substr(5);
    return true;
}

std::string game_path_key(std::string name) {
    for (char& c : name) c = lower(c);
    return name;
}

std::string game_path_to_windows(const char* path) {
    std::string normalised = game_path_normalise(path);
    if (under_data_folder(normalised)) {
        // "data" and "data\" both give the folder itself. No separator is added between the two
        // parts.
        return paths_data_folder() + (normalised.size() > 5 ? normalised.substr(5) : std::string());
    }
    return paths_data_parent() + normalised;
}

std::wstring path_to_wide(const char* path) { return utf8_or_ansi_to_wide(path ? path : ""); }

bool game_path_contained(const char* path) {
    if (!path || game_path_is_absolute(path)) return false;
    // "host:C:/x" passes the absolute test above, but normalises to "C:\x", whose colon
    // game_name_contained then refuses.
    std::string normalised = game_path_normalise(path);
    if (under_data_folder(normalised)) return game_name_contained(normalised.size() > 5 ? normalised.substr(5) : "");
    return game_name_contained(normalised);
}
