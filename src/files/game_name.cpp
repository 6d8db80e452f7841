#include "files/game_name.h"

#include <cstring>

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
}  // namespace

bool game_name_is_device(std::string_view part) {
    // The system reads the name up to its first dot, without the blanks before it.
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    auto is = [&](const char* word) {
        size_t n = std::strlen(word);
        if (base.size() != n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (lower(base[i]) != word[i]) return false;
        }
        return true;
    };
    if (is("con") || is("prn") || is("aux") || is("nul")) return true;
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        std::string_view stem = base.substr(0, 3);
        std::string lowered{lower(stem[0]), lower(stem[1]), lower(stem[2])};
        return lowered == "com" || lowered == "lpt";
    }
    return false;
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
