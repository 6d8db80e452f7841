/*
 * Decides by plain text checks, without touching the disk, whether a name can be a file name on
 * Windows. A path is checked piece by piece, and each piece must also pass the device-name test.
 */
#include "launcher/install_names.h"

#include "launcher/util.h"

namespace install {

// "nul .txt" is cut to "nul" and refused. "COM1.log" is a port too, but "COM10" is not: its stem
// has five characters and does not end in a superscript digit.
bool is_device_name(std::string_view name) {
    // Windows reads a device name before any extension and ignores blanks before the dot.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::string_view plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : plain) {
        if (ascii_equal_nocase(stem, device)) return true;
    }
    const bool port = stem.size() >= 4 && (ascii_equal_nocase(stem.substr(0, 3), "COM") ||
                                           ascii_equal_nocase(stem.substr(0, 3), "LPT"));
    if (port && stem.size() == 4) {
        return stem[3] >= '0' && stem[3] <= '9';
    }
    // COM and LPT with a superscript digit (UTF-8 of U+00B9, U+00B2, U+00B3).
    if (port && stem.size() == 5) {
        return stem[3] == '\xC2' && (stem[4] == '\xB9' || stem[4] == '\xB2' || stem[4] == '\xB3');
    }
    return false;
}

bool valid_name_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // The unsigned cast keeps UTF-8 bytes from 0x80 up from turning negative and being taken
        // for control bytes.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
    }
    if (name.back() == '.' || name.back() == ' ') return false;
    return !is_device_name(name);
}

bool valid_relative_path(std::string_view path) {
    for (;;) {
        size_t slash = path.find('/');
        if (!valid_name_component(path.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        // The slash is dropped with the piece before it, so a trailing slash leaves an empty piece
        // that the next round refuses.
        path.remove_prefix(slash + 1);
    }
}

}  // namespace install
