// The synthesiser's CLUT buffer (512 16-bit entries, 32 rows of 16) as the renderer models it,
// so that palette entries and a key naming the loaded palette are known at every draw. A load
// is served from memos whenever the same palette data was loaded before; GS memory is read only
// on a miss. Rows point at the record they came from and are copied out at the first entry read.
// Executor thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/gs/rvg_gs.h"
#include "engine/rvg/textures/rvg_textures.h"

// One palette as loaded. Entries hold a 16-bit colour in the low half for a 16-bit CLUT, the
// whole colour for a 32-bit one.
struct ClutRecord {
    struct Row {
        uint8_t row, half;  // half index: group x 2, plus 1 for the high 16 bits
        uint64_t id;
    };
    uint32_t cpsm = 0, offset = 0, count = 0;
    uint64_t key = 0;
    std::vector<uint32_t> entries;
    std::vector<Row> rows;
};

struct ClutLoadSlot {
    uint32_t loadBits = 0;
    uint64_t epoch = 0;
    uint32_t first = 0, count = 0;
    uint64_t version = 0;
    const ClutRecord* record = nullptr;
};

struct ClutOwnerSlot {
    uint64_t key = 0, epoch = 0;
    UploadSignature signature;
    uint32_t dataVersion = 0;
    const ClutRecord* record = nullptr;
};

struct ClutKeySlot {
    uint64_t generation = 0, key = 0;
    uint32_t size = 0, csa = 0, is16 = 0, texaLow = 0, texaHigh = 0;
};

// What the last load came from, for replaying recorded runs.
struct ClutNote {
    uint8_t valid = 0;
    uint32_t ownerId = 0, parseCount = 0, dataVersion = 0, offset = 0, format = 0, rowsMask = 0;
    UploadSignature signature;
};

struct RvgClut {
    uint16_t entries[512] = {};
    struct Row {
        uint64_t contentId = 0;
        const ClutRecord* record = nullptr;
        uint8_t half = 0;
    } rows[32];
    uint32_t pending = 0;
    uint64_t identity = 0;
    bool identityValid = false;
    std::unordered_map<uint64_t, std::unique_ptr<ClutRecord>, KeyHash> memo;
    std::vector<ClutLoadSlot> loadSlots;
    std::vector<ClutOwnerSlot> ownerSlots;
    ClutKeySlot keyMemo[128];
    bool noting = false;
    ClutNote note;
    uint32_t lookups = 0, reads = 0;
};
RvgClut& rvg_clut();
// The buffer empty, the memos and slots dropped (textures init and tests).
void rvg_clut_reset();

void rvg_clut_load(uint32_t tex0_low, uint32_t tex0_high);
uint32_t rvg_clut_load_count();
// One palette entry as a texture of this PSM sees it, RGBA8.
uint32_t rvg_clut_entry(uint32_t psm, uint32_t cpsm, uint32_t csa, uint32_t index, const GsTexaWide& texa);
// The key of the palette a texture of `size` entries at CSA sees now (packed TEXA: TA0 | AEM << 8
// | TA1 << 16, given for 16-bit CLUTs only).
uint64_t rvg_clut_key(uint32_t size, bool is16, uint32_t csa, uint32_t texa_packed, uint32_t texa_high);
// The memo of rvg_clut_key read in place, for the texture lookups' hits: false when the key is
// not there for this generation.
inline bool rvg_clut_key_memo(const RvgClut& c, uint64_t generation, uint32_t size, bool is16, uint32_t csa,
                              uint32_t texa_packed, uint32_t texa_high, uint64_t* key) {
    const ClutKeySlot& slot = c.keyMemo[(is16 ? 1 : 0) | (size == 256 ? 2 : 0) | (csa % 32) << 2];
    if (slot.generation != generation || slot.size != size || slot.csa != csa || slot.is16 != uint32_t(is16) ||
        slot.texaLow != texa_packed || slot.texaHigh != texa_high) {
        return false;
    }
    *key = slot.key;
    return true;
}
bool gs_tex0_indexed(uint32_t tex0_low, uint32_t tex0_high);
void rvg_clut_note_enable(bool on);
void rvg_clut_note_get(ClutNote* out);
// Whether a noted load still stands for what this TEX0 would load now.
bool rvg_clut_note_check(uint32_t tex0_low, uint32_t tex0_high, const ClutNote& note);

// The parts of a load, exposed for tests.
uint32_t rvg_clut_load_bits(const GsTex0Wide& tex0);
uint64_t rvg_clut_load_identity(const GsTex0Wide& tex0);
// The version of a block range: changes with any write to any block of it.
uint64_t rvg_clut_range_version(uint64_t identity, uint32_t first, uint32_t count);
// A record from a CLUT read out of `memory` (the blocks at tex0's CBP).
std::unique_ptr<ClutRecord> rvg_clut_record_build(const GsMemory& memory, const GsTex0Wide& tex0, uint64_t key);
// Applies a record to the buffer (rows pending, generation advanced unless nothing changes).
void rvg_clut_apply(const ClutRecord& record, uint64_t identity);
