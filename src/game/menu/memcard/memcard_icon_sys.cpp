/*
 * Decodes the fixed little-endian layout of a save's icon.sys into an IconSys, then turns its
 * parts into what the icon code takes: a card path for an icon name, and lights built from the
 * three float arrays. Names are checked during the read, so iconSysIconPath joins its arguments
 * without a check of its own.
 */
#include "game/menu/memcard/memcard_icon_sys.h"

#include <cstring>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "console/memcard/memcard_files.h"

namespace kzqx_menu {
namespace {

uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float f32(const uint8_t* p) {
    uint32_t bits = u32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Stops at capacity when the field holds no NUL, so a full field does not run into the next.
std::string textAt(const uint8_t* p, size_t capacity) {
    size_t n = 0;
    while (n < capacity && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

bool iconSysNameSafe(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return false;
    return memcard_entry_name_ok(name);
}

bool iconSysRead(const uint8_t* bytes, size_t length, IconSys* out) {
    // On failure out keeps its old contents.
    if (!bytes || length < kIconSysRead) {
        gamePrintf("PC: icon.sys of %u bytes, shorter than its %u: not read\n", unsigned(length), unsigned(kIconSysRead));
        return false;
    }
    *out = IconSys{};
    out->lineBreak = uint16_t(bytes[6] | bytes[7] << 8);
    out->transparency = u32(bytes + 0x0C);
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 4; ++k) out->corners[c][k] = u32(bytes + 0x10 + 16 * c + 4 * k);
    }
    for (int i = 0; i < 12; ++i) {
        out->directions[i] = f32(bytes + 0x50 + 4 * i);
        out->colours[i] = f32(bytes + 0x80 + 4 * i);
    }
    for (int i = 0; i < 4; ++i) out->ambient[i] = f32(bytes + 0xB0 + 4 * i);
    out->title = textAt(bytes + 0xC0, 64);
    // The names start at 0x104, 0x144 and 0x184; the last read ends at byte 420, inside the 452
    // checked above.
    for (int i = 0; i < 3; ++i) {
        std::string name = textAt(bytes + 0x104 + 64 * i, 32);
        // A refused name costs only that icon: the rest is still read and the result is true.
        if (!name.empty() && !iconSysNameSafe(name)) {
            if (log_once("icon.sys name", name.c_str()))
                gamePrintf("PC: icon.sys names the icon \"%s\", which is no file of its save: no icon\n", name.c_str());
            name.clear();
        }
        out->icons[i] = name;
    }
    return true;
}

std::string iconSysIconPath(const std::string& directory, const std::string& name) {
    // Without this an absent icon would give the path "/DIR/".
    if (name.empty()) return std::string();
    return "/" + directory + "/" + name;
}

void iconSysLights(const IconSys& sys, CardIconLights* out) { cardIconLights(out, sys.directions, sys.colours, sys.ambient); }

}  // namespace kzqx_menu
