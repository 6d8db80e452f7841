// The host half of the mod lists' ini reading (the platform's ini reader, UTF-8), for the tests.
#include "base/text/util.h"
#include "files/settings/ini_file.h"
#include "launcher/saves/mod_folder.h"

namespace mods {

// size counts wide characters with room for a terminator, so a size of 64 gives at most 63
// characters.
std::wstring ini_value(const std::wstring& ini, const wchar_t* section, const std::wstring& key, const wchar_t* fallback, int size) {
    // A character takes at most four bytes in UTF-8, so the limit is widened here and the exact
    // cut follows the conversion.
    std::wstring out = utf8_to_wide(ini_read_string(wide_to_utf8(ini).c_str(), wide_to_utf8(section).c_str(), wide_to_utf8(key).c_str(),
                                                    wide_to_utf8(fallback).c_str(), size * 4));
    if (size > 0 && out.size() > size_t(size - 1)) out.resize(size_t(size - 1));
    return out;
}

std::vector<std::wstring> ini_key_names(const std::wstring& ini, const wchar_t* section) {
    std::vector<std::wstring> names;
    // For a line without '=' find gives npos, and substr then keeps the whole line as the name.
    for (const std::string& line : ini_read_section(wide_to_utf8(ini).c_str(), wide_to_utf8(section).c_str(), 1 << 20)) {
        names.push_back(utf8_to_wide(line.substr(0, line.find('='))));
    }
    return names;
}

std::wstring ansi_bytes_to_wide(const std::string& bytes) { return ansi_to_wide(bytes); }

}  // namespace mods
