// The texture cache's state between draws: the decoded textures and the table that finds them,
// the direct-mapped front caches that let a repeated draw skip all work, the palette memo, the
// index cache, the counters that make stale slots miss (no slot is ever cleared one by one), the
// sizes with the stress switch that shrinks them for testing. Executor thread only, except the
// current TEXA (an atomic the recording side reads).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/rvg/textures/rvg_vram.h"

// One decoded texture. It owns its Direct3D objects (opaque here): moved, never copied.
struct TextureEntry {
    TextureEntry() = default;
    TextureEntry(TextureEntry&& other) noexcept;
    TextureEntry& operator=(TextureEntry&& other) noexcept;
    TextureEntry(const TextureEntry&) = delete;
    TextureEntry& operator=(const TextureEntry&) = delete;
    ~TextureEntry();

    void* texture = nullptr;
    void* view = nullptr;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    uint64_t used = 0;
    double lastUse = 0.0;
    uint32_t meanColour = 0;
    uint8_t alphaMin = 0, alphaMax = 255;
    uint8_t unusedSinceAhead = 0;
    uint32_t ownerId = 0;
    uint8_t ownerKind = 0;
    uint32_t setAddress = 0;
    uint64_t setStamp = 0;
    uint64_t decodedAt = 0;
    uint8_t ahead = 0;
    uint64_t contentKey = 0;
    uint8_t keyComputed = 0;
    uint32_t version = 0;
    void* replacementTexture = nullptr;
    void* replacementView = nullptr;
    uint32_t replacementMeanColour = 0;
    uint8_t replacementAlphaMin = 0, replacementAlphaMax = 0x80;
    uint32_t replacementBytes = 0;
    uint8_t lookUpAgain = 0;
    void* highlightTexture = nullptr;
    void* highlightView = nullptr;
    // A surface's rectangle keyed for replacement: no texture of its own (the surface's is drawn),
    // not counted in the decoded bytes.
    uint8_t surfaceKeyed = 0;

private:
    void release();
};

// What a lookup hands to the draw.
struct TextureLookupResult {
    void* view = nullptr;
    float x = 0, y = 0, width = 0, height = 0;
    int32_t mode = 0;  // 0 plain, 1 a target read as 24-bit, 2 as 16-bit, 3 a replacement bound
    void* target = nullptr;
    uint8_t depth = 0;
    uint32_t meanColour = 0;
    uint8_t decoded = 0, hires = 0;
    TextureEntry* entry = nullptr;
    uint8_t frontCache = 0, fromSet = 0;
    uint8_t alphaMin = 0, alphaMax = 0;
    uint8_t last = 1;
};
// What a lookup clears first.
void rvg_lookup_result_begin(TextureLookupResult* result);

// Which uploads of a set lie under a texture, with their change counts then.
struct UploadSignature {
    uint8_t count = 0;  // 255: overflow, never holds
    uint8_t indexes[16] = {};
    uint32_t changeCounts[16] = {};
};
// Whether upload u overlaps a texture's blocks (block map: 16384 bits, or none).
bool rvg_upload_overlaps(const SetUpload& u, RvgBlockRange texture, const uint8_t* block_map);
// Builds the signature from the set's uploads in order; returns the seed with the content hash of
// every overlapping upload mixed in.
uint64_t rvg_upload_signature_build(UploadSignature* signature, const std::vector<SetUpload>& uploads,
                                    RvgBlockRange texture, const uint8_t* block_map, uint64_t seed);
// Inline: the texture lookups' hits check one each.
inline bool rvg_upload_signature_holds(const UploadSignature& signature, const std::vector<SetUpload>& uploads) {
    if (signature.count == 255) return false;
    for (uint32_t i = 0; i < signature.count; ++i) {
        const uint32_t k = signature.indexes[i];
        if (k >= uploads.size() || uploads[k].changeCount != signature.changeCounts[i]) return false;
    }
    return true;
}

struct TexFrontSlot {
    uint32_t tex0Low = 0, tex0High = 0, clampLow = 0, clampHigh = 0, texaLow = 0, texaHigh = 0;
    uint64_t clutKey = 0, epoch = 0;
    uint8_t noRgb = 0, fromSet = 0;
    uint64_t blockStamps[2] = {};
    VramRegionSnapshot regions;
    TextureEntry* entry = nullptr;
    uint32_t entryVersion = 0;
    TextureLookupResult result;
};

struct SetFrontSlot {
    uint32_t ownerId = 0, parseCount = 0, dataVersion = 0, blockOffset = 0;
    UploadSignature signature;
    uint8_t topHalf = 0, noRgb = 0;
    uint32_t tex0Low = 0, tex0High = 0, clampLow = 0, clampHigh = 0, texaLow = 0, texaHigh = 0;
    uint64_t clutKey = 0, epoch = 0;
    TextureEntry* entry = nullptr;
    uint32_t entryVersion = 0;
    TextureLookupResult result;
};

// What a lookup bound, with what must still hold for the binding to stand: written while the
// palette noting is on (a recorded run), read back at the run's replays. Kind 0 nothing noted, 1 a
// texture of a Tex1 set, 2 a colour target read by a draw into another target, 3 a 32-bit
// surface the game uploads its images into (read whole from its own texture), 4 an image upload
// read at its placement (its owner is named by the upload's content, so the same owner is the
// same picture). The set slot's fields (for a target, a surface or an image its registers, owner
// id, offset from the target's block and epoch), its half, and the palette key it was bound
// under; the target read; a surface's view and its size then; the blocks an image's texture lies
// in; what texture replacement drew in a surface's place (none: the surface's own texture).
struct RvgBindingNote {
    uint8_t kind = 0;
    uint8_t half = 0;
    SetFrontSlot slot;
    void* target = nullptr;
    void* view = nullptr;
    int32_t width = 0, height = 0;
    uint32_t first_block = 0, blocks = 0;
    void* replaced = nullptr;
};
// Copies the note of the last lookup.
void rvg_binding_note_get(RvgBindingNote* out);
// Whether a noted binding still holds for these registers (KZ8PC_RVG_RUN_LOG: the first 40
// failures logged with their reason); a holding binding's entry counts as used.
bool rvg_run_texture_check(const RvgBindingNote& note, uint64_t tex0, uint64_t clamp, uint64_t texa);

struct PaletteMemoSlot {
    uint64_t clutKey = 0, paletteHash = 0;
    uint8_t valid = 0;
    uint32_t palette[256] = {};
};

// The texture a "tex source" command names (a set drawn from where it lies).
struct TextureSource {
    VramOwner* owner = nullptr;
    uint32_t blockBase = 0, tex0Low = 0, tex0High = 0, cbp = 0, cpsm = 0, csm = 0;
};

// The lookup's front check: the answer of a front-cache hit for the registers as given, trusted
// while the lookup generation it was stored at is the current one.
struct FrontCheckSlot {
    uint64_t tex0 = 0, clamp = 0, texa = 0;  // TEX0 without CLD, bit 63: the draw writes no RGB
    uint64_t generation = 0;
    TextureLookupResult result;
};
constexpr uint32_t kRvgFrontChecks = 4096;
static_assert((kRvgFrontChecks & (kRvgFrontChecks - 1)) == 0, "the front checks are found by a mask");

struct RvgTextureLimits {
    uint32_t texFronts = 32768, setFronts = 32768, clutFrontsByLoad = 16384, clutFrontsByOwner = 16384;
    uint32_t paletteSlots = 1024, clutMemoEntries = 16384;
    uint32_t budgetBytes = 268435456u;
    double evictableAge = 5.0, alwaysAge = 600.0;
    uint32_t evictionPeriod = 64;
};

struct KeyHash {
    size_t operator()(uint64_t k) const { return size_t(uint32_t(k) ^ uint32_t(k >> 32)); }
};

struct RvgTextures {
    uint64_t epoch = 1, frameCount = 0, clutGeneration = 1, readbackStamp = 0;
    double frameTime = 0.0;  // seconds, set when the executor opens a frame
    RvgTextureLimits limits;
    std::unordered_map<uint64_t, TextureEntry, KeyHash> table;
    std::unordered_multimap<uint64_t, TextureEntry*> byContentKey;
    uint32_t decodedBytes = 0, replacementBytes = 0;
    std::vector<TexFrontSlot> texFronts;
    std::vector<SetFrontSlot> setFronts;
    std::vector<FrontCheckSlot> frontChecks;
    // Advanced by everything that can change a lookup's answer (VRAM owners, stamps and regions,
    // a set's uploads, the texture source, the CLUT, an entry's version, the epoch); never reset.
    uint64_t lookupGeneration = 1, frontCheckHits = 0;
    // Advanced whenever entries leave the table (never reset): a pointer to an entry kept with the
    // count it was taken at is good while the count stays.
    uint64_t removals = 0;
    std::vector<PaletteMemoSlot> paletteMemo;
    std::unordered_map<uint64_t, std::vector<uint32_t>> indexCache;
    uint64_t indexCacheBytes = 0;
    std::unordered_map<uint64_t, uint32_t> indexSightings;
    TextureSource source;
    uint32_t clutLoads = 0;  // the results decoded ahead wait in rvg_texture_jobs
    // The upkeep's counts since the start: eviction runs, entries evicted for their age and for the
    // budget, and the upkeep lines written.
    uint64_t evictionRuns = 0, evictedOld = 0, evictedForBudget = 0;
    uint32_t upkeepLines = 0;
};
RvgTextures& rvg_textures();

// Advances a 64-bit counter (the carry reaches the high word on a 32-bit processor too).
inline void rvg_counter_advance(uint64_t* counter) { ++*counter; }
// Every front check stored so far misses from now on.
inline void rvg_texture_lookups_stale() { rvg_counter_advance(&rvg_textures().lookupGeneration); }
// A new epoch: every front slot and front check misses.
inline void rvg_texture_epoch_advance() {
    RvgTextures& t = rvg_textures();
    rvg_counter_advance(&t.epoch);
    rvg_counter_advance(&t.lookupGeneration);
}

// The front slot of a key among `slots`.
// The caches' sizes are powers of two unless configured otherwise: a mask then, not a division.
inline uint32_t rvg_front_slot(uint64_t key, uint32_t slots) {
    const uint32_t k = uint32_t((key >> 32) >> 8);
    return (slots & (slots - 1)) == 0 ? k & (slots - 1) : k % slots;
}
inline uint32_t rvg_palette_slot(uint64_t clut_key, uint32_t slots) {
    return uint32_t((clut_key ^ (clut_key >> 17)) % slots);
}

// The index cache: indexes of a texture kept from its second sighting on, in at most 16 MiB.
void rvg_index_cache_store(uint64_t key, std::vector<uint32_t> texels);
const std::vector<uint32_t>* rvg_index_cache_find(uint64_t key);

// The current TEXA: low word TA0 (bits 0-7) and AEM (bit 15), high word TA1.
std::atomic<uint64_t>& rvg_current_texa();

// KZ8PC_TEX_STRESS, read once: whether it names the stress ("all" names every one).
bool rvg_texture_stress(const char* name);
// The stress list from a given value instead of the environment (tests).
void rvg_texture_stress_set(const char* value);
// Applies the stresses that are on to the limits; returns the log line's text ("" when none).
std::string rvg_texture_stress_setup(RvgTextureLimits* limits);

void rvg_textures_init();
uint32_t rvg_textures_bytes();
// Clears the texture source state.
void rvg_texture_source_clear();
// The per-frame upkeep (rvg_texture_upkeep.cpp): the frame count, and every eviction period the
// eviction of old textures, then of the least recently used while over the budget, and the owner
// sweep.
void rvg_textures_frame();
// Takes the entry under `key` out of the table: its bytes, its place among the content keys, its
// Direct3D objects. Front slots naming it go stale only when the caller advances the epoch.
void rvg_texture_evict(uint64_t key);
// Everything back to its start (tests).
void rvg_textures_reset();
