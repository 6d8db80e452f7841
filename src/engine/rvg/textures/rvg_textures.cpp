/*
 * Holds the texture cache's single shared state and the helpers that the lookup, decode and upkeep
 * code build on. Entries own their Direct3D objects and hand them on by move; upload signatures
 * record which uploads of a set touch a texture; a bounded cache keeps decoded indexes.
 * rvg_textures_init applies the stress options to the limits, sizes the front caches and starts
 * the connected parts. rvg_textures_reset empties everything but keeps the array sizes that init
 * gave.
 */
#include "engine/rvg/textures/rvg_textures.h"

#include <cstdlib>
#include <cstring>

#include "base/log/log.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_planes.h"
#include "engine/rvg/textures/rvg_readback.h"
#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texture_jobs.h"

// The targets' share of the renderer's texture set-up (nothing on the host).
void rvg_targets_start();

namespace {

RvgTextures* g_textures = nullptr;
// Starts with 0x80 in bits 32-39 and zero elsewhere. rvg_textures_reset stores the same value, so
// the two must be changed together.
std::atomic<uint64_t> g_current_texa{uint64_t(0x80) << 32};

// The stress list with a comma before and after, so that a name is found as a whole word.
struct StressList {
    // Set once a list has been given or the environment read, so a list set before the first
    // question is not overwritten by the environment.
    bool read = false;
    std::string text;
};
StressList g_stress;

// In bytes: 16 MiB, or 4194304 indexes of four bytes. The limit below counts keys instead.
constexpr uint64_t kIndexCacheLimit = 0x1000000;
constexpr size_t kSightingsLimit = 65536;

}  // namespace

// The handles must start out null, because the assignment first releases what this entry holds.
TextureEntry::TextureEntry(TextureEntry&& other) noexcept { *this = std::move(other); }

TextureEntry& TextureEntry::operator=(TextureEntry&& other) noexcept {
    if (this == &other) return *this;
    release();
    // A bytewise copy is right only while the entry has nothing but plain values and handles; a
    // string or vector member would end up owned twice. Each handle must then be cleared in the
    // source, or both entries would release the same object. A new handle has to be added there
    // and in release().
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof *this);
    // The source gives up its Direct3D references.
    other.texture = other.view = other.replacementTexture = other.replacementView = nullptr;
    other.highlightTexture = other.highlightView = nullptr;
    return *this;
}

TextureEntry::~TextureEntry() { release(); }

// Handles are nulled as they are released, so a second call, or the destructor after it, finds
// nothing left to give back.
void TextureEntry::release() {
    for (void** object : {&highlightTexture, &highlightView, &replacementTexture, &replacementView, &texture, &view}) {
        rvg_texture_object_release(*object);
        *object = nullptr;
    }
}

// The view, the mode and the mean colour are not reset here and keep their former values until a
// lookup writes them.
void rvg_lookup_result_begin(TextureLookupResult* r) {
    r->decoded = r->hires = 0;
    r->entry = nullptr;
    r->frontCache = r->fromSet = 0;
    r->alphaMin = r->alphaMax = 0;
}

bool rvg_upload_overlaps(const SetUpload& u, RvgBlockRange texture, const uint8_t* block_map) {
    // The cheap range test comes first. Without a block map it decides alone; with one, a block of
    // the upload must also be marked in the map.
    if (!rvg_block_ranges_overlap(u.range, texture)) return false;
    if (!block_map) return true;
    for (const RvgBlockRun& run : u.runs) {
        // Counting in 32 bits lets a run pass the end of memory: first 16380 with count 10 tests
        // blocks 16380-16383, then 0-5.
        for (uint32_t b = run.first; b < uint32_t(run.first) + run.count; ++b) {
            uint32_t block = b & 0x3FFF;
            if (block_map[block >> 3] >> (block & 7) & 1) return true;
        }
    }
    return false;
}

uint64_t rvg_upload_signature_build(UploadSignature* s, const std::vector<SetUpload>& uploads, RvgBlockRange texture,
                                    const uint8_t* block_map, uint64_t seed) {
    *s = UploadSignature{};
    uint64_t h = seed;
    for (size_t i = 0; i < uploads.size(); ++i) {
        if (!rvg_upload_overlaps(uploads[i], texture, block_map)) continue;
        // Mixed in before the limits below, so the hash covers each overlapping upload, in list
        // order, even when the index list is given up.
        h = rvg_vram_mix(h, uploads[i].hash);
        if (s->count == 255) continue;
        // The list has 16 places and one-byte indexes. A 17th overlapping upload, or one at
        // position 256 or later, sets the count to 255, which means that the list is incomplete
        // and must not be relied on.
        if (s->count == 16 || i > 255) {
            s->count = 255;
            continue;
        }
        s->indexes[s->count] = uint8_t(i);
        s->changeCounts[s->count] = uploads[i].changeCount;
        ++s->count;
    }
    return h;
}

RvgTextures& rvg_textures() {
    if (!g_textures) g_textures = new RvgTextures();  // lives for the run, like the Direct3D objects it holds
    return *g_textures;
}

void rvg_index_cache_store(uint64_t key, std::vector<uint32_t> texels) {
    RvgTextures& t = rvg_textures();
    // Forgetting the counts bounds their memory; each texture then needs two sightings again
    // before it is stored.
    if (t.indexSightings.size() > kSightingsLimit) t.indexSightings.clear();
    // Indexes are kept from a texture's second sighting on: most textures are decoded once.
    if (++t.indexSightings[key] < 2) return;
    uint64_t bytes = uint64_t(texels.size()) * 4;
    // The whole cache is emptied rather than its oldest part. Sixteen 512x512 textures of 1 MiB
    // each fit exactly, and a seventeenth clears them and is then stored alone.
    if (t.indexCacheBytes + bytes > kIndexCacheLimit) {
        t.indexCache.clear();
        t.indexCacheBytes = 0;
    }
    if (bytes > kIndexCacheLimit) return;
    auto it = t.indexCache.find(key);
    if (it != t.indexCache.end()) {
        // The replaced texels leave the total before the new ones are added below, so that the key
        // is not counted twice.
        t.indexCacheBytes -= uint64_t(it->second.size()) * 4;
        it->second = std::move(texels);
    } else {
        t.indexCache.emplace(key, std::move(texels));
    }
    t.indexCacheBytes += bytes;
}

// The pointer lasts until a later store replaces the entry or empties the cache, or until a reset.
const std::vector<uint32_t>* rvg_index_cache_find(uint64_t key) {
    RvgTextures& t = rvg_textures();
    auto it = t.indexCache.find(key);
    return it == t.indexCache.end() ? nullptr : &it->second;
}

std::atomic<uint64_t>& rvg_current_texa() { return g_current_texa; }

void rvg_texture_stress_set(const char* value) {
    g_stress.read = true;
    g_stress.text.clear();
    // A null or empty value leaves the text empty, which turns each stress off.
    if (value && *value) g_stress.text = std::string(",") + value + ",";
}

bool rvg_texture_stress(const char* name) {
    if (!g_stress.read) rvg_texture_stress_set(std::getenv("KZ8PC_TEX_STRESS"));
    if (g_stress.text.empty()) return false;
    // The list "evict,clut" is held as ",evict,clut,", so "clut" matches but "clu" does not.
    // Spaces are not stripped, and the word "all" switches on each name.
    std::string word = std::string(",") + name + ",";
    return g_stress.text.find(word) != std::string::npos || g_stress.text.find(",all,") != std::string::npos;
}

// Only the limits of the named stresses are overwritten, so the caller must fill in the defaults
// first. The returned text is for the log and is empty when no stress is on.
std::string rvg_texture_stress_setup(RvgTextureLimits* l) {
    std::string text;
    if (rvg_texture_stress("fronts")) {
        l->texFronts = l->setFronts = l->clutFrontsByLoad = l->clutFrontsByOwner = 8;
        l->paletteSlots = 2;
        text += "; fronts: the texture and CLUT front caches (by TEX0 and by set) 8 slots, the palette memo 2";
    }
    if (rvg_texture_stress("clut")) {
        l->clutMemoEntries = 8;
        text += "; clut: the CLUT load memo emptied beyond 8 loads";
    }
    if (rvg_texture_stress("evict")) {
        l->budgetBytes = 67108864u;
        l->evictableAge = 0.0;
        l->alwaysAge = 2.0;
        l->evictionPeriod = 1;
        text += "; evict: decoded textures beyond 64 MB evicted every frame, unused ones and unowned sets after 2 s";
    }
    return text;
}

void rvg_textures_init() {
    RvgTextures& t = rvg_textures();
    t.limits = RvgTextureLimits{};
    std::string stress = rvg_texture_stress_setup(&t.limits);
    if (!stress.empty()) log_printf("rvg: KZ8PC_TEX_STRESS%s\n", stress.c_str());
    // The arrays have their default sizes; a stress only lowers the modulus.
    const RvgTextureLimits defaults;
    t.texFronts.assign(defaults.texFronts, TexFrontSlot{});
    t.setFronts.assign(defaults.setFronts, SetFrontSlot{});
    t.paletteMemo.assign(defaults.paletteSlots, PaletteMemoSlot{});
    t.frontChecks.assign(kRvgFrontChecks, FrontCheckSlot{});
    rvg_vram_clear_owner_tables();
    rvg_texture_epoch_advance();
    rvg_readbacks_wire();
    rvg_planes_wire();
    rvg_targets_start();
    texrepl_start();
}

uint32_t rvg_textures_bytes() { return rvg_textures().decodedBytes; }

void rvg_texture_source_clear() {
    RvgTextures& t = rvg_textures();
    // Remembered lookups are made stale only if the source being dropped had an owner.
    if (t.source.owner) rvg_texture_lookups_stale();
    t.source = TextureSource{};
}

void rvg_textures_reset() {
    RvgTextures& t = rvg_textures();
    // This index points at entries inside the table, so it is emptied before they are destroyed.
    // Clearing the table releases their Direct3D objects.
    t.byContentKey.clear();
    t.table.clear();
    // Advanced, not set back like the other counters, so that the emptying counts as a removal.
    rvg_counter_advance(&t.removals);
    t.indexCache.clear();
    t.indexSightings.clear();
    t.epoch = 1;
    t.frameCount = t.readbackStamp = 0;
    t.clutGeneration = 1;
    t.frameTime = 0.0;
    // This also drops the stress limits, which return only with the next rvg_textures_init.
    t.limits = RvgTextureLimits{};
    t.decodedBytes = t.replacementBytes = 0;
    t.indexCacheBytes = 0;
    t.source = TextureSource{};
    t.clutLoads = 0;
    rvg_texjobs_clear();
    t.evictionRuns = t.evictedOld = t.evictedForBudget = 0;
    t.upkeepLines = 0;
    rvg_current_texa().store(uint64_t(0x80) << 32);
    // The epoch starts again at 1: slots of before would look current.
    t.texFronts.assign(t.texFronts.size(), TexFrontSlot{});
    t.setFronts.assign(t.setFronts.size(), SetFrontSlot{});
    t.paletteMemo.assign(t.paletteMemo.size(), PaletteMemoSlot{});
    t.frontChecks.assign(t.frontChecks.size(), FrontCheckSlot{});
    t.frontCheckHits = 0;
    rvg_texture_lookups_stale();
    rvg_clut_reset();
}
