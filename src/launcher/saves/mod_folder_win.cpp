// The Windows half of the mod lists' ini reading: the wide profile functions (the lists are
// written by the installer's ini writer, whole).
#include <windows.h>

#include <vector>

#include "base/text/util.h"
#include "launcher/saves/mod_folder.h"

namespace mods {

std::wstring ini_value(const std::wstring& ini, const wchar_t* section, const std::wstring& key, const wchar_t* fallback, int size) {
    std::vector<wchar_t> buffer(size_t(size > 0 ? size : 1), L'\0');
    const DWORD n = GetPrivateProfileStringW(section, key.c_str(), fallback, buffer.data(), DWORD(buffer.size()), ini.c_str());
    return std::wstring(buffer.data(), n);
}

std::vector<std::wstring> ini_key_names(const std::wstring& ini, const wchar_t* section) {
    std::vector<wchar_t> buffer(32767, L'\0');
    const DWORD n = GetPrivateProfileStringW(section, nullptr, L"", buffer.data(), DWORD(buffer.size()), ini.c_str());
    std::vector<std::wstring> names;
    for (DWORD at = 0; at < n;) {
        const std::wstring name(buffer.data() + at);
        if (name.empty()) break;
        names.push_back(name);
        at += DWORD(name.size()) + 1;
    }
    return names;
}

std::wstring ansi_bytes_to_wide(const std::string& bytes) { return ansi_to_wide(bytes); }

}  // namespace mods
