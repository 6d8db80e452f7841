/*
 * Checks, moves and reads tyre and wheel blocks, which both keep a base word at +4 and the address
 * of one nested set. The checks only read, and return the reason for a refusal as text. The moves
 * write without testing again, so a check must have passed first. The two relocate functions join
 * both steps for a block with base 0 and also test its mark.
 */
#include "game/carmodel/car_part_blocks.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/gs/gl_bytes.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/model_set.h"

namespace {

// Where the nested set lies in the block: its address less the block's base. False when the
// field leaves the block, overlaps the header or is not aligned; at 0 when there is no set.
bool partSetPlace(const uint8_t* block, uint32_t limit, uint32_t& at) {
    at = 0;
    const uint32_t a = gl_bytes::get32(block, kCarPartSetField);
    if (!a) return true;
    // Base 0x1000 and address 0x1040 give place 64. An address a little below the base wraps round
    // to a huge unsigned number, which the limit then refuses.
    at = a - gl_bytes::get32(block, 4);
    return at >= kCarPartHeader && at < limit && at % 4 == 0;
}

bool partAligned(const uint8_t* block) { return reinterpret_cast<uintptr_t>(block) % 4 == 0; }

void partMove(uint8_t* block, uint32_t newBase) {
    const uint32_t base = gl_bytes::get32(block, 4);
    const uint32_t a = gl_bytes::get32(block, kCarPartSetField);
    gl_bytes::put32(block, 4, newBase);
    // Base and address shift by the same amount, so the set's place stays the same and a repeated
    // move changes nothing: 0x1040 on base 0x1000 becomes 0x240 on base 0x200, and stays so. A
    // zero address means no set and must remain zero.
    if (a) gl_bytes::put32(block, kCarPartSetField, a - base + newBase);
}

}  // namespace

const char* tyreBlockCheck(const uint8_t* block, uint32_t bytes) {
    if (!block || bytes < kCarPartHeader || !partAligned(block)) return "shorter than its header";
    uint32_t at;
    if (!partSetPlace(block, bytes, at)) return "its texture set lies outside it";
    // The set may use only what follows it: at place 64 in a block of 4096 bytes it has 4032.
    if (at)
        if (const char* why = texture_set_check(block + at, bytes - at)) return why;
    return nullptr;
}

const char* wheelBlockCheck(const uint8_t* block, uint32_t bytes) {
    if (!block || bytes < 16 || !partAligned(block)) return "shorter than its header";
    const uint32_t size = gl_bytes::get32(block, 12);
    if (size > bytes) return "its size runs past its block";
    if (size < kCarPartHeader) return nullptr;  // kept, never read
    uint32_t at;
    // The limit is the wheel's own size, not the memory behind it, so a set cannot reach into
    // whatever follows the wheel.
    if (!partSetPlace(block, size, at)) return "its model set lies outside it";
    if (at)
        if (const char* why = modelSetCheck(block + at, size - at)) return why;
    return nullptr;
}

void tyreBlockMove(uint8_t* block, uint32_t bytes, uint32_t newBase) {
    uint32_t at;
    // The result needs no test here, as the block has passed its check.
    partSetPlace(block, bytes, at);
    partMove(block, newBase);
    if (at) texture_set_relocate(block + at, bytes - at);
}

void wheelBlockMove(uint8_t* block, uint32_t bytes, uint32_t newBase) {
    const uint32_t size = wheelBlockBytes(block, bytes);
    uint32_t at = 0;
    // A wheel under 32 bytes passes the check, but the set field at +28 is not its own, so only
    // the base word is written.
    if (!size) {
        gl_bytes::put32(block, 4, newBase);
        return;
    }
    partSetPlace(block, size, at);
    partMove(block, newBase);
    if (at) relocateModelSet(block + at, size - at);
}

bool relocateTyreBlock(uint8_t* block, uint32_t bytes, bool checkMagic, const char* name) {
    const char* why = tyreBlockCheck(block, bytes);
    // The mark is compared only after the check has shown that the block is there and holds a
    // header.
    if (!why && checkMagic && std::memcmp(block, "KZTR", 4) != 0) why = "no KZTR mark";
    if (why) {
        gamePrintf("PC: tyre %s: %s, not used\n", name ? name : "?", why);
        return false;
    }
    tyreBlockMove(block, bytes, 0);
    return true;
}

bool relocateWheelBlock(uint8_t* block, uint32_t bytes, const char* name) {
    const char* why = wheelBlockCheck(block, bytes);
    if (!why && std::memcmp(block, "KZTW", 4) != 0) why = "no KZTW mark";
    // wheelBlockCheck accepts such a short wheel, which a car model file may carry; loaded on its
    // own it is refused.
    if (!why && gl_bytes::get32(block, 12) < kCarPartHeader) why = "shorter than a usable wheel";
    if (why) {
        gamePrintf("PC: wheel %s: %s, not used\n", name ? name : "?", why);
        return false;
    }
    wheelBlockMove(block, bytes, 0);
    return true;
}

const uint8_t* tyreBlockTextureSet(const uint8_t* block, uint32_t bytes) {
    uint32_t at;
    if (!block || bytes < kCarPartHeader || !partSetPlace(block, bytes, at) || !at) return nullptr;
    return block + at;
}

void* wheelBlockModelSet(uint8_t* block, uint32_t bytes) {
    const uint32_t size = wheelBlockBytes(block, bytes);
    uint32_t at;
    if (!size || !partSetPlace(block, size, at) || !at) return nullptr;
    return block + at;
}

// Gives 0 for a missing block, a size under 32 or one beyond the memory, so the other wheel
// functions can take a nonzero result as leave to read the header.
uint32_t wheelBlockBytes(const uint8_t* block, uint32_t bytes) {
    if (!block || bytes < 16) return 0;
    const uint32_t size = gl_bytes::get32(block, 12);
    return size >= kCarPartHeader && size <= bytes ? size : 0;
}

uint32_t wheelBlockFlags(const uint8_t* block, uint32_t bytes) {
    return wheelBlockBytes(block, bytes) ? gl_bytes::get32(block, 16) : 0;
}

void tyreBlockForget(uint8_t* block, uint32_t bytes) {
    if (const uint8_t* set = tyreBlockTextureSet(block, bytes)) tex1_set_no_vram(const_cast<uint8_t*>(set), 0);
}

void wheelBlockForget(uint8_t* block, uint32_t bytes) {
    if (void* set = wheelBlockModelSet(block, bytes)) modelSetForgetTextures(set);
}
