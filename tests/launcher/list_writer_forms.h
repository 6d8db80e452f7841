// The two forms of each list and file the kill tests' writer alternates between, shared by the
// writer and the test that checks what it left.
#pragma once

#include <string>
#include <vector>

#include "launcher/install/install_types.h"
#include "launcher/saves/mod_folder.h"

namespace kill_forms {

// Form 0: twelve entries; form 1: five others, so that any mix of the two shows.
inline int count(int form) { return form == 0 ? 12 : 5; }

inline std::vector<mods::FolderEntry> folders(int form) {
    std::vector<mods::FolderEntry> out;
    for (int i = 0; i < count(form); ++i) {
        out.push_back({L"C:\\Mods\\form" + std::to_wstring(form) + L"_" + std::to_wstring(i), (i + form) % 3 != 0});
    }
    return out;
}

inline std::vector<install::DiscEntry> discs(int form) {
    std::vector<install::DiscEntry> out;
    for (int i = 0; i < count(form); ++i) {
        const std::wstring n = std::to_wstring(form) + L"_" + std::to_wstring(i);
        out.push_back({L"D:\\Images\\disc" + n + L".iso", L"Disc " + n, i % 2 ? L"SCUS_406.11_" + n : std::wstring()});
    }
    return out;
}

inline std::vector<std::wstring> engines(int form) {
    std::vector<std::wstring> out;
    for (int i = 0; i < count(form); ++i) out.push_back(L"E:\\Engines\\build" + std::to_wstring(form) + L"_" + std::to_wstring(i));
    return out;
}

// A file's two contents: 64 KiB and 3 KiB of different bytes.
inline std::string bytes(int form) {
    std::string out(form == 0 ? 65536 : 3072, '\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = char((i * (form == 0 ? 7 : 13) + 1) & 0xFF);
    return out;
}

}  // namespace kill_forms
