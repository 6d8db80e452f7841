// Host halves of the text helpers, for the portable builds and their tests.
#include <cstring>
#include <filesystem>

#include "base/text/util.h"

// The host has no ANSI code page; Latin-1 stands in for it.
std::wstring ansi_to_wide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) out.push_back(wchar_t(uint8_t(c)));
    return out;
}

std::wstring windows_error_text(uint32_t code) {
    const char* text = std::strerror(int(code));
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    if (s.empty()) s = "error " + std::to_string(code);
    return utf8_to_wide(s);
}

bool create_folders(const std::wstring& path) {
    if (path.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(wide_to_utf8(path), error);
    return std::filesystem::is_directory(wide_to_utf8(path), error);
}
