/*
 * Turns the addresses stored in a loaded brake file into offsets from its start, then reads disc
 * and caliper records through them. relocate has to succeed before a BrakeFile is built on the
 * data, because word, disc and caliper take the table fields as offsets.
 */
#include "game/carmodel/brake_file.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/gl/gl_tex1.h"

namespace {

uint32_t brakeGet32(const uint8_t* d, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, d + at, 4);
    return v;
}

void brakeSet32(uint8_t* d, uint32_t at, uint32_t v) { std::memcpy(d + at, &v, 4); }

bool brakeRefuse(const char* name, const char* why) {
    gamePrintf("PC: brake file %s: %s, brakes not drawn\n", name ? name : "?", why);
    return false;
}

}  // namespace

bool BrakeFile::relocate(uint8_t* data, uint32_t size, const char* name) {
    if (!data || size < 40 || reinterpret_cast<uintptr_t>(data) % 4) return brakeRefuse(name, "shorter than its header");
    const uint32_t base = brakeGet32(data, 4);
    uint32_t offsets[3] = {};
    const uint32_t fields[3] = {16, 32, 36};
    for (int i = 0; i < 3; ++i) {
        uint32_t a = brakeGet32(data, fields[i]);
        if (!a) continue;
        // An address below the base wraps to a large value, so the one size test refuses it as
        // well.
        offsets[i] = a - base;
        if (offsets[i] >= size || offsets[i] % 4) return brakeRefuse(name, "an offset lies outside the file");
    }
    if (offsets[0]) {
        if (const char* why = texture_set_check(data + offsets[0], size - offsets[0])) return brakeRefuse(name, why);
    }
    if (offsets[0] && !texture_set_relocate(data + offsets[0], size - offsets[0]))
        return brakeRefuse(name, "its texture set is damaged");
    // The header is written after the checks, so a refusal above leaves its fields as they were.
    brakeSet32(data, 4, 0);
    for (int i = 0; i < 3; ++i)
        if (brakeGet32(data, fields[i])) brakeSet32(data, fields[i], offsets[i]);
    return true;
}

// Out-of-range reads give 0, which disc and caliper take for a missing table. Subtracting from
// size_ avoids the overflow of at + 4.
uint32_t BrakeFile::word(uint32_t at) const { return at <= size_ && size_ - at >= 4 ? brakeGet32(data_, at) : 0; }

bool BrakeFile::disc(int index, bool& hub) const {
    hub = false;
    uint32_t table = word(32);
    // 64 bits keep a large index from wrapping back into the file.
    uint64_t at = uint64_t(table) + 16ull * uint64_t(index);
    if (!table || index < 0 || at + 16 > size_) return false;
    hub = (data_[at] & 1) != 0;
    return true;
}

bool BrakeFile::caliper(int index, float rect[4]) const {
    uint32_t table = word(36);
    uint64_t at = uint64_t(table) + 32ull * uint64_t(index);
    if (!table || index < 0 || at + 32 > size_) return false;
    std::memcpy(rect, data_ + at, 16);
    return true;
}
