/*
 * Converts terminated strings between UTF-8 and UTF-16 in two passes, one to measure and one to
 * fill; null, empty or failed input gives an empty string.
 */
#include "platform/win_text.h"

#include <windows.h>

std::wstring win_utf16(const char* utf8) {
    if (!utf8 || !*utf8) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    // The length of -1 makes n count the terminator: "abc" measures 4 and keeps 3.
    out.resize(size_t(n - 1));
    return out;
}

std::string win_utf8(const wchar_t* utf16) {
    if (!utf16 || !*utf16) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16, -1, out.data(), n, nullptr, nullptr);
    out.resize(size_t(n - 1));
    return out;
}
