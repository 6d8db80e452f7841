/*
 * Checks names before they are used as file names. valid_relative_path cuts a path at each slash
 * and passes every piece to valid_name_component, which asks is_device_name last.
 */
#include "launcher/install/install_names.h"

#include "files/disc/game_name.h"

namespace install {

bool is_device_name(std::string_view name) { return game_name_is_device(name); }

bool valid_name_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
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
        // Without a slash, substr takes all that remains. An empty piece is refused, so "/a",
        // "a//b" and "a/" all fail.
        if (!valid_name_component(path.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace install
