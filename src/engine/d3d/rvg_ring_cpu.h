// The CPU side of a drawing thread's rings and streams, free of Direct3D so that their
// arithmetic is tested on the host: the records ring (65,536 records of 64 bytes that a draw's
// copies never straddle), the light ring (16,384 blocks of 256 bytes, each distinct block
// stored once), the constant ring's windows with their wrap and carry, and the placement of a
// stream write. Counters are 32-bit, only grow, and are compared by signed differences.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr uint32_t kRvgRingBytes = 0x400000;
constexpr uint32_t kRvgRecordSlots = 65536;
constexpr uint32_t kRvgRecordBytes = 64;
constexpr uint32_t kRvgLightSlots = 16384;
constexpr uint32_t kRvgLightBytes = 256;

// Waits until an uploading side's published progress reaches `value` (signed difference).
using RvgRingWaitFn = void (*)(const std::atomic<uint32_t>& progress, uint32_t value);

inline bool rvg_count_reached(uint32_t progress, uint32_t value) { return int32_t(progress - value) >= 0; }

struct RvgRecordsRing {
    uint8_t* shadow = nullptr;  // kRvgRingBytes, 16-byte aligned
    uint32_t written = 0;
    std::atomic<uint32_t> published_written{0};
    alignas(16) uint8_t last[kRvgRecordBytes] = {};
    uint32_t last_copies = 0;
    bool last_valid = false;
    uint32_t uploaded_seen = 0;
    // The uploading side.
    uint32_t generation = 0;
    bool generation_known = false;
    uint32_t uploaded = 0;
    std::atomic<uint32_t> published_uploaded{0};
};

// Writes `copies` copies of one record (inst3.w counting up by copy); returns the first's number.
uint32_t rvg_records_write(RvgRecordsRing& ring, const void* record, uint32_t copies, RvgRingWaitFn wait);
// Writes the part records as given, then the draw record's copies with inst2.x = where its
// parts begin and inst3.w = the draw record's inst3.w + copy; returns the first copy's number.
uint32_t rvg_records_write_merged(RvgRecordsRing& ring, const void* parts, uint32_t part_count,
                                  const void* draw_record, uint32_t copies, RvgRingWaitFn wait);

// What the uploading side copies for the draws that need records up to `last`.
struct RvgRecordsUpload {
    bool needed;
    bool discard;
    uint32_t from, to;  // record numbers; slots from % 65,536 on, contiguous
};
RvgRecordsUpload rvg_records_upload_plan(RvgRecordsRing& ring, uint32_t last);
void rvg_records_uploaded(RvgRecordsRing& ring, uint32_t to);

struct RvgLightRing {
    uint8_t* shadow = nullptr;  // kRvgRingBytes
    uint32_t blocks = 0;
    std::atomic<uint32_t> published_blocks{0};
    struct Entry {
        uint32_t hash, number;
    } table[256];
    uint32_t uploaded_seen = 0;
    uint32_t uploaded = 0;
    std::atomic<uint32_t> published_uploaded{0};
};

uint32_t rvg_light_hash(const void* block);
void rvg_light_ring_clear_table(RvgLightRing& ring);
// Stores a block unless an equal one is still in the ring; returns its slot. `pending` runs the
// thread's pending call when the ring starts over at slot 0.
int32_t rvg_light_store(RvgLightRing& ring, const void* block, void (*pending)(), RvgRingWaitFn wait);
// Uploads blocks up to `target` in runs that never cross the ring's end; `map` copies blocks
// [from, to) (slots from % 16,384 on) and returns false when the buffer could not be mapped, in
// which case the blocks count as uploaded.
using RvgLightMapFn = bool (*)(void* context, bool discard, uint32_t from, uint32_t to);
void rvg_light_upload(RvgLightRing& ring, uint32_t target, RvgLightMapFn map, void* context);

// Constant ring windows, in 16-byte constants; stage 0 is the pixel stage, 1 the vertex stage.
struct RvgConstantRing {
    uint32_t size = kRvgRingBytes;
    uint32_t position = kRvgRingBytes;  // the first write wraps and discards
    uint32_t first[2] = {}, count[2] = {};
};
struct RvgConstantWrite {
    bool discard;
    uint32_t carried;  // bytes of the other stage's constants written at offset 0
    uint32_t offset;   // byte offset of the new constants
};
RvgConstantWrite rvg_constant_ring_plan(RvgConstantRing& ring, int stage, uint32_t length, uint32_t other_size);

// Placement of a stream write at `position` of a stream of `capacity` bytes (0: none yet).
struct RvgStreamPlan {
    bool ok;        // false: the write can never fit a stream
    bool remake;    // make a new stream of `capacity` bytes
    bool discard;   // map with discard (starting over) rather than without overwrite
    uint32_t capacity;
    uint32_t offset;
};
RvgStreamPlan rvg_stream_plan(uint32_t position, uint32_t capacity, uint32_t initial_capacity, uint32_t bytes,
                              uint32_t alignment);
