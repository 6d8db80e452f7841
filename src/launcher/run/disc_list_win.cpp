// The disc list in the section "Discs" of kz8pc_engine.ini: read through the profile-string
// functions (a missing file reads as an empty list), written whole in one step.
#include <windows.h>

#include "launcher/install/ini_lists.h"
#include "launcher/run/install_register.h"

namespace install {
namespace {
const wchar_t* const section = L"Discs";

// The room counts characters including the closing null, so a longer value comes back cut to room
// - 1. The returned count leaves the null out, and resizing to it drops the unused rest of the
// buffer.
std::wstring read(const std::wstring& ini, const std::wstring& key, DWORD room) {
    std::wstring value(room, L'\0');
    DWORD n = GetPrivateProfileStringW(section, key.c_str(), L"", value.data(), room, ini.c_str());
    value.resize(n);
    return value;
}
}  // namespace

std::vector<DiscEntry> load_disc_list(const std::wstring& ini_path) {
    std::vector<DiscEntry> list;
    const int count = int(GetPrivateProfileIntW(section, L"Count", 0, ini_path.c_str()));
    for (int n = 1; n <= count && list.size() < disc_list_limit; ++n) {
        const std::wstring key = L"Disc" + std::to_wstring(n);
        DiscEntry entry;
        entry.image_path = read(ini_path, key, 2048);
        // A number without an image path is passed over, so positions in the list can differ from
        // the numbers in the file: with Disc2 empty, Disc3 lands at index 1.
        if (entry.image_path.empty()) continue;
        entry.display_name = read(ini_path, key + L"Name", 256);
        entry.data_folder = read(ini_path, key + L"Folder", 256);
        list.push_back(entry);
    }
    return list;
}

// Numbers the entries afresh from 1 in list order, which closes gaps that loading skipped.
void save_disc_list(const std::wstring& ini_path, const std::vector<DiscEntry>& list) {
    std::vector<IniKey> keys{{L"Count", std::to_wstring(list.size())}};
    for (size_t i = 0; i < list.size(); ++i) {
        const std::wstring key = L"Disc" + std::to_wstring(i + 1);
        keys.push_back({key, list[i].image_path});
        keys.push_back({key + L"Name", list[i].display_name});
        // An absent Folder key reads back as empty, so leaving it out loses nothing.
        if (!list[i].data_folder.empty()) keys.push_back({key + L"Folder", list[i].data_folder});
    }
    uint32_t error = 0;
    ini_write_keys(ini_path, section, ini_every_key, keys, error);
}

void remember_disc(const std::wstring& ini_path, const std::wstring& image_path, const std::wstring& display_name,
                   const std::wstring& folder_name) {
    std::vector<DiscEntry> list = load_disc_list(ini_path);
    // The list is changed in memory first, and the file is rewritten only when remember_in returns
    // true.
    if (remember_in(list, DiscEntry{image_path, display_name, folder_name})) save_disc_list(ini_path, list);
}

// The index is the zero-based position in the list as load_disc_list returns it, not the number in
// the key. Later entries move up by one, so indexes taken before the call no longer fit.
void forget_disc(const std::wstring& ini_path, size_t index) {
    std::vector<DiscEntry> list = load_disc_list(ini_path);
    if (index >= list.size()) return;
    list.erase(list.begin() + std::ptrdiff_t(index));
    save_disc_list(ini_path, list);
}

void rename_disc(const std::wstring& ini_path, size_t index, const std::wstring& folder_name) {
    std::vector<DiscEntry> list = load_disc_list(ini_path);
    // The bounds test must come first, as the comparison reads the entry. An unchanged name leaves
    // the file alone.
    if (index >= list.size() || list[index].data_folder == folder_name) return;
    list[index].data_folder = folder_name;
    save_disc_list(ini_path, list);
}

}  // namespace install
