#include "files/disc/game_name.h"


namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
}  // namespace

bool game_name_is_device(std::string_view part) {
    // The system reads the name up to its first dot, without the blanks before it.
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    auto is = [](std::string_view text, std::string_view word) {
        if (text.size() != word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i) {
            if (lower(text[i]) != word[i]) return false;
        }
        return true;
    };
    for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (is(base, device)) return true;
    }
    const bool port = base.size() >= 4 && (is(base.substr(0, 3), "com") || is(base.substr(0, 3), "lpt"));
    if (port && base.size() == 4) return base[3] >= '0' && base[3] <= '9';
    // COM and LPT with a superscript digit (UTF-8 of U+00B9, U+00B2, U+00B3) are devices too.
    return port && base.size() == 5 && base[3] == '\xC2' &&
           (base[4] == '\xB9' || base[4] == '\xB2' || base[4] == '\xB3');
}

bool game_name_has_device(std::string_view name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = name.size();
        if (game_name_is_device(name.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

bool game_name_contained(const std::string& name) {
    // Components are counted the way the system resolves them: "." stays, ".." climbs, and a
    // name of only dots and blanks is refused since the system trims those away.
    int depth = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.find(':') != std::string::npos || game_name_is_device(part)) return false;
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            if (part.find_first_not_of(". ") == std::string::npos) return false;
            ++depth;
        }
        start = end + 1;
    }
    return true;
}
