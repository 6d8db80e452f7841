/*
 * Picks the interface language and moves settings between two ini files in the launcher's folder.
 * A move reads the source, writes the engine's file and only then removes the keys from the
 * source, so a failed write leaves the source as it was. An engine file that already exists ends
 * the migration before anything is read or moved.
 */
#include <windows.h>

#include <vector>

#include "base/text/util.h"
#include "base/ui_text/ui_text.h"
#include "launcher/install/ini_lists.h"
#include "launcher/install/install_files.h"
#include "launcher/window_side.h"

namespace launcher {
namespace {
std::wstring with_backslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
    return folder;
}

// The section's keys as the profile functions read them.
std::vector<install::IniKey> section_keys(const std::wstring& file, const wchar_t* section) {
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetPrivateProfileSectionW(section, buffer.data(), DWORD(buffer.size()), file.c_str());
    // A return of two below the buffer size means the text was cut, so the read is repeated with
    // four times the room: 32768, 131072 and so on, up to 8388608 characters.
    while (n == buffer.size() - 2 && buffer.size() < 4194304) {
        buffer.resize(buffer.size() * 4);
        n = GetPrivateProfileSectionW(section, buffer.data(), DWORD(buffer.size()), file.c_str());
    }
    std::vector<install::IniKey> keys;
    // The lines stand one after another, each with its own null: A=1 and B=2 give n = 8, and the
    // offset goes 0, 4, 8.
    for (DWORD at = 0; at < n;) {
        const std::wstring line(buffer.data() + at);
        if (line.empty()) break;
        at += DWORD(line.size()) + 1;
        // Only the first equals sign splits, so a=b=c keeps b=c as its value. Lines without one
        // are dropped.
        const size_t equals = line.find(L'=');
        if (equals == std::wstring::npos) continue;
        keys.push_back({line.substr(0, equals), line.substr(equals + 1)});
    }
    return keys;
}

// Written whole into the engine's file before it leaves the shared one: a stop between the two
// leaves it in both, never in neither.
bool move_ini_section(const std::wstring& from, const std::wstring& to, const wchar_t* section) {
    const std::vector<install::IniKey> keys = section_keys(from, section);
    if (keys.empty()) return false;
    uint32_t error = 0;
    if (!install::ini_write_keys(to, section, install::ini_every_key, keys, error)) return false;
    install::ini_write_keys(from, section, install::ini_every_key, {}, error);
    return true;
}

void move_ini_key(const std::wstring& from, const std::wstring& to, const wchar_t* section, const wchar_t* key) {
    wchar_t value[512] = {};
    GetPrivateProfileStringW(section, key, L"", value, 512, from.c_str());
    uint32_t error = 0;
    // A missing or empty value skips the write and goes straight to the removal; a failed write
    // returns before it.
    if (value[0] && !install::ini_write_keys(to, section, install::ini_keys_named({key}), {{key, value}}, error)) return;
    install::ini_write_keys(from, section, install::ini_keys_named({key}), {}, error);
}
}  // namespace

void load_interface_language(const std::wstring& shared_folder, const std::wstring& launcher_folder) {
    const std::wstring ini = with_backslash(shared_folder.empty() ? launcher_folder : shared_folder) + L"kz8pc.ini";
    wchar_t value[32] = {};
    GetPrivateProfileStringW(L"Interface", L"Language", L"auto", value, 32, ini.c_str());
    int index = ui_text_language_from_name(wide_to_utf8(value).c_str());
    // An index from 0 to 8 is used as it stands; any other is replaced by what the resolver
    // returns for it.
    if (index < 0 || index > 8) index = ui_text_resolve_language(index);
    ui_text_set_language(index);
}

void migrate_engine_settings(const std::wstring& launcher_folder) {
    const std::wstring folder = with_backslash(launcher_folder);
    const std::wstring engine = folder + L"kz8pc_engine.ini", shared = folder + L"kz8pc.ini";
    if (install::is_file(engine)) return;
    if (install::is_file(shared)) {
        move_ini_section(shared, engine, L"Mods");
        move_ini_section(shared, engine, L"Discs");
        move_ini_key(shared, engine, L"Game", L"Version");
        move_ini_key(shared, engine, L"Game", L"Disc");
    }
    if (!install::is_file(engine)) install::ini_write_key(engine, L"Engine", L"Format", L"1");
}

}  // namespace launcher
