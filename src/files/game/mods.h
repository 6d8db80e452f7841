// Mods: folders of replacement game files laid out like the data folder, listed by the
// launcher in the engine file's [Mods] section, indexed once per run.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct ModFile {
    std::wstring full_path;
    std::string relative_path;  // as the mod folder spells it, ANSI code page
    uint32_t size = 0;          // 0xFFFFFFFF for 4 GB or more
    int mod = 0;
};

enum class ModAnswer { not_a_mods, mods_file, hidden };

// Once per run, on the first lookup, listing or index build; later calls return at once.
void mods_load();
void mods_scan_folder(int mod, const std::wstring& folder, const std::string& relative, int depth,
                      unsigned* added, unsigned* left_out);
ModAnswer mods_lookup(const char* game_path, const ModFile** file);

// The index (valid after mods_load) and the folders on, in list order.
const std::unordered_map<std::string, ModFile>& mods_files();
const std::vector<std::wstring>& mods_folders();

// Tests only: forget the index so the next use loads the list again.
void mods_forget();
