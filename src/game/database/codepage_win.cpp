/*
 * Converts through the Windows API in two calls each way: the first measures the result, the
 * second fills a buffer of that size. Empty input is answered before the API, which takes a length
 * of 0 as an error.
 */
#include <windows.h>

#include "game/database/codepage.h"

bool codepage_to_wide(unsigned codePage, const std::string& bytes, bool strict, std::u16string& wide) {
    wide.clear();
    if (bytes.empty()) return true;
    DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    int n = MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring out(size_t(n), L'\0');
    n = MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), out.data(), n);
    if (n <= 0) return false;
    // wchar_t is 16 bits wide on Windows, so the units are copied across one for one.
    wide.assign(out.begin(), out.begin() + n);
    return true;
}

std::string codepage_from_wide(unsigned codePage, const std::u16string& wide, bool& lost) {
    lost = false;
    if (wide.empty()) return {};
    std::wstring in(wide.begin(), wide.end());
    // For UTF-8 the API accepts neither the best-fit flag nor the used-default pointer and would
    // fail, so lost stays false there.
    bool utf8 = codePage == CP_UTF8;
    DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(codePage, flags, in.data(), int(in.size()), nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
    if (n <= 0) {
        lost = !utf8;
        return {};
    }
    std::string out(size_t(n), '\0');
    usedDefault = FALSE;
    n = WideCharToMultiByte(codePage, flags, in.data(), int(in.size()), out.data(), n, nullptr, utf8 ? nullptr : &usedDefault);
    if (n <= 0) {
        lost = !utf8;
        return {};
    }
    out.resize(size_t(n));
    if (!utf8 && usedDefault) lost = true;
    return out;
}
