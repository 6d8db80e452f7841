// Who last wrote each block of the synthesiser's memory. The renderer keeps no pixels of that
// memory: for every 256-byte block, and for the RGB and the top byte of its pixels apart (the
// console writes and reads them apart: 24-bit frame buffers, the top-byte texture formats), it
// keeps the owner that can give the pixels back (a texture set, an image upload, a 32-bit
// surface, a render target or an afterimage plane) and a stamp that changes whenever the
// block's content may have changed, so that a cached texture is validated by a few word
// compares. Executor thread only (or the game thread while the executor is idle); no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/gs/rvg_tex1_set.h"

// The 64-bit hash helpers of the texture and VRAM side.
// Inline: the texture caches' lookups mix several words a draw.
inline uint64_t rvg_vram_mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
}
uint64_t rvg_vram_combine(uint64_t h, uint64_t v);
constexpr uint64_t kRvgHashSeed = 0x9E3779B97F4A7C15ull;
uint64_t rvg_content_hash(const void* bytes, size_t n, uint64_t seed = kRvgHashSeed);

enum RvgOwnerKind : uint8_t { RVG_OWNER_SET = 0, RVG_OWNER_IMAGE, RVG_OWNER_SURFACE, RVG_OWNER_TARGET, RVG_OWNER_PLANE };
enum : uint32_t { RVG_HALF_RGB = 0, RVG_HALF_TOP = 1 };
constexpr uint32_t kRvgVramBlocks = 16384, kRvgVramRegions = 64;

// {first, last}; last may pass 16383 when the range runs past the end of memory. last < first:
// empty.
struct RvgBlockRange {
    uint32_t first = 1, last = 0;
    bool empty() const { return last < first; }
};
RvgBlockRange rvg_block_range(uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y, uint32_t width,
                              uint32_t height);
bool rvg_block_ranges_overlap(RvgBlockRange a, RvgBlockRange b);

struct RvgBlockRun {
    uint16_t first, count;
};

// One upload of a parsed texture set.
struct SetUpload {
    RvgBlockRange range;
    std::vector<RvgBlockRun> runs;  // its blocks, sorted, without repeats
    uint64_t hash = 0;
    uint8_t small = 0;
    uint32_t changeCount = 0;
    std::vector<uint8_t> copy;  // a small upload's bytes as last checked
};

struct VramBlockRun {
    uint16_t first, count;
    uint8_t halves;
};

// A render target as the owner registry sees it: its frame or Z buffer's block, format and size in
// GS pixels (FBW 0: the width rounded up to whole 64-pixel units).
struct RvgTargetBlocks {
    uint32_t block;
    bool is_depth;
    int32_t psm, fbw, gs_width, gs_height;
};

// Direct3D objects are held as opaque pointers; destroying a record hands them to
// rvg_texture_object_release (the deferred release on Windows).
struct TextureEntry;

// What texture replacement last made of a surface's sampled rectangle while it was active
// (rvg_surface_keys): the rectangle and the pixel version it was keyed at, its entry's table key
// (and the entry, found at the table's count of removals), the epoch and the entry's version it
// was bound at, and what was bound (no view: the surface's own texture).
struct SurfaceKeyMemo {
    uint8_t keyed = 0;
    uint32_t pixels = 0, x = 0, y = 0, width = 0, height = 0;
    uint64_t tableKey = 0, epoch = 0;
    TextureEntry* entry = nullptr;
    uint64_t removals = 0;
    uint32_t entryVersion = 0;
    void* view = nullptr;
    int32_t mode = 0;
    uint32_t meanColour = 0;
    uint8_t alphaMin = 0, alphaMax = 0;
};

struct VramOwner {
    VramOwner() = default;
    VramOwner(const VramOwner&) = delete;
    VramOwner& operator=(const VramOwner&) = delete;
    ~VramOwner();

    uint32_t id = 0;
    uint8_t kind = 0;
    uint64_t writeSerial = 0, frame = 0;
    double lastUse = 0.0;
    // Kind 0: a Tex1 set.
    uint32_t setAddress = 0;
    uint64_t setStamp = 0;
    uint32_t dataVersion = 0, parseCount = 0;
    uint8_t referenced = 0;
    Tex1Set parsed;
    GsMemory gsMemory;
    uint8_t gsMemoryWritten = 0;
    uint32_t ownBase = 0, uploadBase = 0;
    uint8_t headCopy[48] = {};
    std::vector<uint8_t> uploadRecordsCopy;
    std::vector<SetUpload> uploads;
    std::vector<VramBlockRun> blockRuns;
    // Kind 1: an image upload.
    int32_t imageTbp = 0, imageTbw = 0, imagePsm = 0, imageX = 0, imageY = 0, imageWidth = 0, imageHeight = 0;
    std::vector<uint8_t> imageBytes;
    uint64_t imageKey = 0;
    // Kind 2: a PSMCT32 surface.
    uint32_t surfaceTbp = 0;
    int32_t surfaceTbw = 0, cpuWidth = 0, cpuHeight = 0;
    std::vector<uint32_t> cpuPixels;
    int32_t dirtyX0 = 0, dirtyY0 = 0, dirtyX1 = 0, dirtyY1 = 0;
    void* surfaceTexture = nullptr;
    void* surfaceView = nullptr;
    int32_t surfaceTextureWidth = 0, surfaceTextureHeight = 0;
    uint64_t hiresKey = 0;
    int32_t hiresX = 0, hiresY = 0, hiresWidth = 0, hiresHeight = 0;
    uint32_t cpuPixelsVersion = 0;  // advanced whenever a piece changes the CPU image's pixels
    SurfaceKeyMemo surfaceKey;
    // Kind 3: a render target.
    void* target = nullptr;
    RvgTargetBlocks targetBlocks{};  // as its last write gave them
    uint8_t remarkRgb = 1, remarkTop = 1;
    RvgBlockRange range;
    int32_t markedWidth = 0, markedHeight = 0, markedFbw = 0;
    // Kind 4: an afterimage plane.
    uint32_t planeBlock = 0;
    int32_t planeFbw = 0, planeWidth = 0, planeHeight = 0, planeChannel = 0;
    void* captureView = nullptr;
    int32_t nativeWidth = 0, nativeHeight = 0;
    void* planeTexture = nullptr;
    void* planeRenderView = nullptr;
    void* planeView = nullptr;
    uint64_t planeKey = 0;
};

// Releases a Direct3D object the texture side holds (nothing for null; nothing on the host).
void rvg_texture_object_release(void* object);
// Marks the calling thread (the decode-ahead worker) as one that releases Direct3D objects at once.
void rvg_thread_releases_objects_directly();

// The per-block tables, the counters and the owners.
struct RvgVram {
    uint32_t ownerIds[2][kRvgVramBlocks];
    uint64_t blockStamps[2][kRvgVramBlocks];
    uint16_t baseBlocks[2][kRvgVramBlocks];
    uint32_t regionVersions[kRvgVramRegions];
    uint32_t nextOwnerId;
    uint64_t writeSerial, freshSerial;
    uint64_t regionBumps;  // regions advanced (the renderer statistics' "VRAM GENS")
    std::unordered_map<uint32_t, std::unique_ptr<VramOwner>> owners;
    struct MemoSlot {
        uint32_t id;
        VramOwner* owner;
    } memo[256];
    std::unordered_map<uint32_t, uint32_t> sets, planes;
    std::unordered_map<uint64_t, uint32_t> images, surfaces;
    std::vector<uint32_t> targetOwners;
    std::vector<VramOwner*> regionLists[kRvgVramRegions];
    bool regionListsDirty;
};
RvgVram& rvg_vram();
// Everything back to the start of a run (tests; the renderer's start clears only what textures
// init names).
void rvg_vram_reset();
// Clears both halves of the owner ids and of the base blocks (textures init).
void rvg_vram_clear_owner_tables();

// The next value of a 64-bit serial (advanced with carry, read after the advance).
uint64_t rvg_vram_next_write_serial();

VramOwner* rvg_vram_owner_create(uint8_t kind);
VramOwner* rvg_vram_owner_find(uint32_t id);
void rvg_vram_owner_memo_drop(uint32_t id);
uint32_t rvg_vram_psm_halves(uint32_t psm);

// The stamp a marking by this owner writes (kinds 2 and 4 take a fresh serial each call).
uint64_t rvg_vram_owner_stamp(const VramOwner& owner);

struct RvgBlockNote {
    uint32_t block;
    uint32_t halves;
};
void rvg_vram_mark(VramOwner* owner, uint32_t psm, uint32_t base, uint32_t fbw, int32_t x, int32_t y, int32_t width,
                   int32_t height, uint32_t halves, std::vector<RvgBlockNote>* notes);
void rvg_vram_regions_bump(uint64_t mask);

struct VramRegionSnapshot {
    uint8_t count = 0;
    uint8_t regions[4] = {};
    uint32_t versions[4] = {};
};
bool rvg_vram_snapshot_add(VramRegionSnapshot* snapshot, uint32_t region);
bool rvg_vram_snapshot_add_range(VramRegionSnapshot* snapshot, uint32_t first, uint32_t count);
bool rvg_vram_snapshot_valid(const VramRegionSnapshot& snapshot);

void rvg_vram_targets_touched(RvgBlockRange range, uint32_t writer);
// A draw, clear, copy or fast clear wrote the target (`wrote_rgb`: its low 24 bits; `wrote_top`:
// its top byte): the target's blocks are claimed for it, its owner registered at its first write
// (its id kept in *owner_id). The blocks are marked again only after another owner wrote over
// them or the target's geometry changed.
void rvg_vram_mark_target(void* target, uint32_t* owner_id, const RvgTargetBlocks& blocks, bool wrote_rgb,
                          bool wrote_top);
// The render-target owner named by *owner_id (the target's own field) loses its blocks and goes;
// *owner_id becomes 0.
void rvg_vram_forget_target(uint32_t* owner_id);
// Tells the afterimage side that a target's top-half write took a plane's bytes (set by the
// planes' unit; none: nothing is told).
using RvgPlaneLossFn = void (*)(const VramOwner& target_owner, uint32_t plane_block);
void rvg_vram_set_plane_loss(RvgPlaneLossFn fn);
// The plane captures' unit drops those whose plane is gone (set by that unit; none: nothing).
using RvgPlaneCapturesFn = void (*)();
void rvg_vram_set_plane_captures_sweep(RvgPlaneCapturesFn fn);
void rvg_vram_owner_sweep();

const char* rvg_vram_owner_kind_name(uint32_t kind);
const char* rvg_vram_owner_kind_word(uint32_t kind);
