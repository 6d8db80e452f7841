// A save directory's "icon.sys" as the memory-card screens read it: its first 452 bytes, the
// title cut at 64 bytes, the three icon file names cut at 32 characters. The icon names come from
// any program's save, so a name that is not one plain file of the same directory is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/menu/memcard/card_icon.h"

namespace kzqx_menu {

constexpr size_t kIconSysRead = 452;
constexpr size_t kIconSysFile = 964;

struct IconSys {
    uint16_t lineBreak = 0;
    uint32_t transparency = 0;
    uint32_t corners[4][4] = {};
    float directions[12] = {};
    float colours[12] = {};
    float ambient[4] = {};
    std::string title;     // Shift_JIS as stored, at most 64 bytes
    std::string icons[3];  // normal, copying, deleting; empty when absent or refused
};

// False (logged) when fewer than 452 bytes were read.
bool iconSysRead(const uint8_t* bytes, size_t length, IconSys* out);
// Whether an icon name read from a save names a plain file of the same directory.
bool iconSysNameSafe(const std::string& name);
// The card path of an icon of a directory ("/DIR/name"); empty when the name is empty.
std::string iconSysIconPath(const std::string& directory, const std::string& name);
void iconSysLights(const IconSys& sys, CardIconLights* out);

}  // namespace kzqx_menu
