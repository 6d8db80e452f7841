// Folding with the system: the ANSI code page to UTF-16, then composite and compatibility-zone
// folding (letters with marks become a base letter and combining marks, full-width forms plain).
#include <windows.h>

#include "devices/osd/osd_text.h"

std::string text_fold_plain(const char* text) {
    if (!text || !*text) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(size_t(n), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n) <= 0) return {};
    int m = FoldStringW(MAP_COMPOSITE | MAP_FOLDCZONE, wide.c_str(), -1, nullptr, 0);
    if (m <= 0) return {};
    std::wstring folded(size_t(m), L'\0');
    if (FoldStringW(MAP_COMPOSITE | MAP_FOLDCZONE, wide.c_str(), -1, folded.data(), m) <= 0) return {};
    return text_fold_ascii(std::u16string(folded.begin(), folded.end()));
}
