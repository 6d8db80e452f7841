/*
 * Builds one index of replacement files from the folders switched on in the engine settings, and
 * answers lookups from it. The first lookup loads the list; each folder is walked in list order
 * and its files are entered under lowered relative paths, so a lookup is a single hash search.
 * After loading, the index is only read, which is why readers need no lock; the functions that
 * return it directly do not load it themselves.
 */
#include "files/game/mods.h"

#include <cwchar>
#include <mutex>

#include "base/log/log.h"
#include "files/game/file_os.h"
#include "files/game/game_path.h"
#include "files/settings/paths.h"

namespace {

struct ModsState {
    // Kept with the data it guards: mods_forget replaces the whole state, and the new flag lets
    // the next mods_load run again.
    std::once_flag once;
    std::vector<std::wstring> folders;
    std::unordered_map<std::string, ModFile> files;
};

ModsState* g_mods = new ModsState;  // lives for the run; readers hold no lock

bool same_nocase(const std::wstring& a, const wchar_t* b) {
    size_t n = std::wcslen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'A' && x <= L'Z') x = wchar_t(x + 32);
        if (y >= L'A' && y <= L'Z') y = wchar_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

void load() {
    ModsState& m = *g_mods;
    const std::string ini = paths_engine_ini();
    int count = std::wcstol(os_ini_read(ini, L"Mods", L"Count", L"0", 32).c_str(), nullptr, 10);
    // Keys are numbered from 1. A count of zero, below zero or without digits loads nothing, and
    // numbers above 256 are not read.
    for (int n = 1; n <= count && n <= 256; ++n) {
        std::wstring on_key = L"Mod" + std::to_wstring(n) + L"On";
        std::wstring path_key = L"Mod" + std::to_wstring(n);
        // A missing switch reads as "on", so a folder listed without one is used.
        std::wstring on = os_ini_read(ini, L"Mods", on_key.c_str(), L"on", 16);
        std::wstring folder = os_ini_read(ini, L"Mods", path_key.c_str(), L"", 1024);
        while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
        // Only "on" counts: the launcher writes on and off, and anything else (even 1) is off.
        if (folder.empty() || !same_nocase(on, L"on")) continue;
        bool whole = false;
        std::string name = os_wide_to_ansi(folder, &whole);
        if (!whole) name = "a folder named outside the ANSI code page";
        if (os_kind_of(folder) != os_kind::folder) {
            log_printf("mods: %s is not there: left out", name.c_str());
            continue;
        }
        // The number is the place in the folders kept, not n: with Mod1 off and Mod2 on, Mod2 gets
        // 0.
        int number = int(m.folders.size());
        m.folders.push_back(folder);
        unsigned added = 0, left_out = 0;
        // This runs inside call_once, so the walk must use g_mods directly; calling mods_load from
        // it would wait on itself.
        mods_scan_folder(number, folder, std::string(), 0, &added, &left_out);
        log_printf("mods: %s: %u files%s", name.c_str(), added,
                   left_out ? " (some names left out: not in the ANSI code page)" : "");
    }
    if (!m.folders.empty()) {
        log_printf("mods: %u folders on, %u files in all", unsigned(m.folders.size()), unsigned(m.files.size()));
    }
}

}  // namespace

void mods_load() { std::call_once(g_mods->once, load); }

void mods_scan_folder(int mod, const std::wstring& folder, const std::string& relative, int depth,
                      unsigned* added, unsigned* left_out) {
    if (depth > 256) return;
    uint32_t error = 0;
    std::vector<os_entry> entries;
    // The listing is collected whole before any subfolder is entered; if it fails, nothing of this
    // folder is indexed.
    if (!os_list(folder + L"\\*", [&](const os_entry& e) { entries.push_back(e); }, &error)) return;
    ModsState& m = *g_mods;
    for (const os_entry& entry : entries) {
        if (entry.name == L"." || entry.name == L".." || entry.hidden_or_system) continue;
        bool whole = false;
        std::string name = os_wide_to_ansi(entry.name, &whole);
        // Index keys are ANSI text, so a name that does not convert whole could not be looked up
        // faithfully.
        if (!whole) {
            ++*left_out;
            continue;
        }
        std::string path = relative.empty() ? name : relative + "\\" + name;
        // Opened by its full path, such a name would reach the device instead of the file.
        if (game_name_is_device(name)) {
            log_printf("mods: %s left out (a device name)", path.c_str());
            continue;
        }
        std::wstring full = folder + L"\\" + entry.name;
        // A link or junction may lead back into the mod (two such links made the walk endless):
        // its files are not the mod's own, so it is not followed, as the texture folders' walk.
        if (entry.folder && entry.link) {
            bool named = false;
            std::string shown = os_wide_to_ansi(full, &named);
            log_printf("mods: %s left out (a link to another folder: not followed)",
                       named ? shown.c_str() : path.c_str());
            continue;
        }
        if (entry.folder) {
            mods_scan_folder(mod, full, path, depth + 1, added, left_out);
            continue;
        }
        // These two are skipped only at the top of a mod; deeper down they are ordinary files.
        if (depth == 0 && (same_nocase(entry.name, L"mod.txt") || same_nocase(entry.name, L"mod.png"))) continue;
        std::string key = game_path_key(path);
        if (m.files.count(key)) continue;  // an earlier folder of the list keeps it
        ModFile file;
        file.full_path = full;
        file.relative_path = path;
        // The size field has 32 bits: 0x100000000 shifted right by 32 gives 1, so it is stored as
        // 0xFFFFFFFF.
        file.size = entry.size >> 32 ? 0xFFFFFFFFu : uint32_t(entry.size);
        file.mod = mod;
        m.files.emplace(std::move(key), std::move(file));
        ++*added;
    }
}

ModAnswer mods_lookup(const char* game_path, const ModFile** file) {
    mods_load();
    if (file) *file = nullptr;
    const auto& files = g_mods->files;
    std::string name;
    if (files.empty() || !game_path_data_relative(game_path_normalise(game_path), &name)) return ModAnswer::not_a_mods;
    std::string key = game_path_key(name);
    auto it = files.find(key);
    if (it != files.end()) {
        if (file) *file = &it->second;
        return ModAnswer::mods_file;
    }
    // With "cars\a.bin" in a mod, asking for "data/cars/a.bin.gz" gives hidden, so the caller can
    // tell that the plain file is replaced. A ".gz" file that a mod holds itself was already found
    // above.
    if (key.size() > 3 && key.compare(key.size() - 3, 3, ".gz") == 0 && files.count(key.substr(0, key.size() - 3))) {
        return ModAnswer::hidden;
    }
    return ModAnswer::not_a_mods;
}

const std::unordered_map<std::string, ModFile>& mods_files() { return g_mods->files; }

const std::vector<std::wstring>& mods_folders() { return g_mods->folders; }

// Every ModFile pointer and reference handed out earlier is dead after this, so no reader may be
// active.
void mods_forget() {
    delete g_mods;
    g_mods = new ModsState;
}
