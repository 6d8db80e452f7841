// Names that come from a disc image or a volume become file names only when they name exactly
// one file inside their folder on Windows.
#pragma once

#include <string_view>

namespace install {

// One name (UTF-8): not empty, not "." or "..", none of <>:"/\|?* nor control bytes, no
// trailing dot or blank (Windows would drop them and write another file than the name says),
// and not a device name such as CON, NUL or COM1 (with or without an extension).
bool valid_name_component(std::string_view name);
// A '/'-separated relative path whose every component is valid.
bool valid_relative_path(std::string_view path);
bool is_device_name(std::string_view name);

}  // namespace install
