// Windows half of the lists' ini writer: the ANSI code page the profile functions write a file
// in (the same characters they would put there), and their cached copy of a replaced file.
#include <windows.h>

#include "base/text/util.h"
#include "launcher/install/ini_lists.h"

namespace install {

std::string ini_encode(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring ini_decode(const std::string& bytes) { return ansi_to_wide(bytes); }

// The profile functions may keep a copy of the file they read last and know it by its time,
// which a second write within the same clock tick leaves as it was: all three names null drop it.
void ini_forget_cached(const std::wstring& path) { WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str()); }

}  // namespace install
