/*
 * Works out where data goes in ring buffers that a writer fills and an uploader copies, without
 * calling Direct3D. The writer reserves slots in a shadow copy, fills them and publishes a rising
 * count; the uploader copies those slots and publishes how far it got, which the writer checks
 * before it reuses a slot. Numbers keep rising, and a slot is the number modulo the ring size. The
 * constant and stream planners only compute offsets and when to start over; their callers do the
 * writing.
 */
#include "engine/d3d/rvg_ring_cpu.h"

#include <cstring>

namespace {

constexpr size_t kInst2X = 32;  // float4 inst2, x
constexpr size_t kInst3W = 60;  // float4 inst3, w

float read_float(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
void write_float(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

uint8_t* slot(RvgRecordsRing& ring, uint32_t n) {
    return ring.shadow + size_t(n % kRvgRecordSlots) * kRvgRecordBytes;
}

// Room for `total` records: the first draw's copies do not straddle the ring's end, and the
// writer waits until the uploader has copied the slots it is about to reuse.
uint32_t reserve(RvgRecordsRing& ring, uint32_t total, RvgRingWaitFn wait) {
    // A range that would cross the end begins at the next multiple of 65,536 and the slots before
    // it stay unused: with `written` at 65,530 and a total of 10, start becomes 65,536, slot 0.
    // `total` must not exceed 65,536.
    uint32_t start = ring.written;
    if (start % kRvgRecordSlots + total > kRvgRecordSlots) start = (start / kRvgRecordSlots + 1) * kRvgRecordSlots;
    if (start + total - ring.uploaded_seen > kRvgRecordSlots) {
        ring.uploaded_seen = ring.published_uploaded.load(std::memory_order_acquire);
        if (start + total - ring.uploaded_seen > kRvgRecordSlots) {
            // The records overwritten are numbered 65,536 lower, so the uploader must have passed
            // them: start 65,536 and total 10 wait for 10.
            uint32_t value = start + total - kRvgRecordSlots;
            wait(ring.published_uploaded, value);
            ring.uploaded_seen = value;
        }
    }
    return start;
}

void finish(RvgRecordsRing& ring, uint32_t end, const uint8_t* record, uint32_t copies) {
    ring.written = end;
    // Must follow the slot writes: it pairs with the acquire load in rvg_records_upload_plan, so
    // whoever sees this count also sees the bytes.
    ring.published_written.store(end, std::memory_order_release);
    std::memcpy(ring.last, record, kRvgRecordBytes);
    ring.last_copies = copies;
    ring.last_valid = true;
}

}  // namespace

uint32_t rvg_records_write(RvgRecordsRing& ring, const void* record, uint32_t copies, RvgRingWaitFn wait) {
    auto* bytes = static_cast<const uint8_t*>(record);
    // An identical draw uses the copies already written.
    if (ring.last_valid && copies <= ring.last_copies && std::memcmp(bytes, ring.last, kRvgRecordBytes) == 0) {
        // The copies are the newest records, so 4 copies with `written` at 104 begin at 100. A
        // smaller count fits too, since copy i does not depend on the total.
        return ring.written - ring.last_copies;
    }
    uint32_t start = reserve(ring, copies, wait);
    float base = read_float(bytes + kInst3W);
    for (uint32_t i = 0; i < copies; ++i) {
        uint8_t* to = slot(ring, start + i);
        std::memcpy(to, bytes, kRvgRecordBytes);
        write_float(to + kInst3W, base + float(i));
    }
    finish(ring, start + copies, bytes, copies);
    return start;
}

uint32_t rvg_records_write_merged(RvgRecordsRing& ring, const void* parts, uint32_t part_count,
                                  const void* draw_record, uint32_t copies, RvgRingWaitFn wait) {
    uint32_t start = reserve(ring, part_count + copies, wait);
    for (uint32_t i = 0; i < part_count; ++i) {
        std::memcpy(slot(ring, start + i), static_cast<const uint8_t*>(parts) + size_t(i) * kRvgRecordBytes,
                    kRvgRecordBytes);
    }
    alignas(16) uint8_t draw[kRvgRecordBytes];
    std::memcpy(draw, draw_record, kRvgRecordBytes);
    // Stores the slot and not the record number: a float holds values below 65,536 exactly, but
    // not every large counter value.
    write_float(draw + kInst2X, float(start % kRvgRecordSlots));
    float base = read_float(draw + kInst3W);
    for (uint32_t i = 0; i < copies; ++i) {
        uint8_t* to = slot(ring, start + part_count + i);
        std::memcpy(to, draw, kRvgRecordBytes);
        write_float(to + kInst3W, base + float(i));
    }
    finish(ring, start + part_count + copies, draw, copies);
    return start + part_count;
}

RvgRecordsUpload rvg_records_upload_plan(RvgRecordsRing& ring, uint32_t last) {
    RvgRecordsUpload plan{};
    uint32_t generation = last / kRvgRecordSlots;
    // Within the current generation only the new tail is copied. Another generation discards the
    // buffer and so starts from its first slot: `last` 65,540 gives from 65,536, and to is
    // `written` or 131,072, whichever comes first.
    if (ring.generation_known && generation == ring.generation) {
        if (int32_t(last - ring.uploaded) < 0) return plan;
        plan.from = ring.uploaded;
    } else {
        ring.generation = generation;
        ring.generation_known = true;
        plan.from = generation * kRvgRecordSlots;
        plan.discard = true;
    }
    uint32_t end = (plan.from / kRvgRecordSlots) * kRvgRecordSlots + kRvgRecordSlots;
    uint32_t written = ring.published_written.load(std::memory_order_acquire);
    plan.to = int32_t(written - end) < 0 ? written : end;
    plan.needed = true;
    return plan;
}

void rvg_records_uploaded(RvgRecordsRing& ring, uint32_t to) {
    ring.uploaded = to;
    ring.published_uploaded.store(to, std::memory_order_release);
}

// Adding between the XORs makes the order of the 16 rows count. Different blocks can still share a
// hash, so rvg_light_store compares the bytes too.
uint32_t rvg_light_hash(const void* block) {
    uint32_t a[4] = {0, 0, 0, 0};
    auto* bytes = static_cast<const uint8_t*>(block);
    for (uint32_t i = 0; i < 16; ++i) {
        for (int lane = 0; lane < 4; ++lane) {
            uint32_t word;
            std::memcpy(&word, bytes + i * 16 + lane * 4, 4);
            a[lane] ^= word;
            a[lane] += (i + 1) * 0x9E3779B9u;
        }
    }
    uint32_t x = a[2] * 0xC2B2AE35u ^ a[1] * 0x85EBCA6Bu ^ a[3] * 0x27D4EB2Fu ^ a[0];
    return x ^ (x >> 15);
}

// Filling with ones gives each entry the number 0xFFFFFFFF, which fails the `entry.number <
// ring.blocks` test and so reads as empty.
void rvg_light_ring_clear_table(RvgLightRing& ring) { std::memset(ring.table, 0xFF, sizeof ring.table); }

int32_t rvg_light_store(RvgLightRing& ring, const void* block, void (*pending)(), RvgRingWaitFn wait) {
    auto stored = [&](uint32_t n) { return ring.shadow + size_t(n % kRvgLightSlots) * kRvgLightBytes; };
    if (ring.blocks > 0 && std::memcmp(stored(ring.blocks - 1), block, kRvgLightBytes) == 0) {
        return int32_t((ring.blocks - 1) % kRvgLightSlots);
    }
    uint32_t h = rvg_light_hash(block);
    RvgLightRing::Entry& entry = ring.table[h & 0xFF];
    if (entry.hash == h && entry.number < ring.blocks && ring.blocks - entry.number <= kRvgLightSlots &&
        std::memcmp(stored(entry.number), block, kRvgLightBytes) == 0) {
        return int32_t(entry.number % kRvgLightSlots);
    }
    uint32_t slot = ring.blocks % kRvgLightSlots;
    // Slot 0 is uploaded with discard, which drops the earlier blocks from the buffer, so the
    // table must stop offering them. The pending call runs before any of them is overwritten.
    if (slot == 0) {
        if (pending) pending();
        rvg_light_ring_clear_table(ring);
    }
    if (ring.blocks - ring.uploaded_seen > kRvgLightSlots - 1) {
        ring.uploaded_seen = ring.published_uploaded.load(std::memory_order_acquire);
        if (ring.blocks - ring.uploaded_seen > kRvgLightSlots - 1) {
            // The block about to be overwritten is blocks - 16,384, and progress must be one past
            // it: at 16,384 blocks this waits for 1.
            uint32_t value = ring.blocks - (kRvgLightSlots - 1);
            wait(ring.published_uploaded, value);
            ring.uploaded_seen = value;
        }
    }
    std::memcpy(stored(ring.blocks), block, kRvgLightBytes);
    uint32_t number = ring.blocks;
    ring.blocks += 1;
    ring.published_blocks.store(ring.blocks, std::memory_order_release);
    // The entry may have been emptied above; take it again.
    ring.table[h & 0xFF] = RvgLightRing::Entry{h, number};
    return int32_t(slot);
}

void rvg_light_upload(RvgLightRing& ring, uint32_t target, RvgLightMapFn map, void* context) {
    uint32_t b = ring.uploaded;
    while (int32_t(target - b) >= 1) {
        // From 16,380 to a target of 16,390 there are two runs: up to 16,384 without discard, then
        // the rest with it.
        uint32_t next = (b / kRvgLightSlots + 1) * kRvgLightSlots;
        uint32_t end = int32_t(next - target) < 0 ? next : target;
        if (!map(context, b % kRvgLightSlots == 0, b, end)) {
            // Counted as uploaded although nothing was copied, so a writer waiting for these slots
            // can go on.
            ring.uploaded = target;
            break;
        }
        b = ring.uploaded = end;
    }
    ring.published_uploaded.store(ring.uploaded, std::memory_order_release);
}

RvgConstantWrite rvg_constant_ring_plan(RvgConstantRing& ring, int stage, uint32_t length, uint32_t other_size) {
    // Direct3D 11.1 wants constant offsets and counts in multiples of 16 constants, hence 256-byte
    // steps: 464 becomes 512.
    uint32_t need = (length + 255) & ~255u;
    uint32_t other_rounded = (other_size + 255) & ~255u;
    RvgConstantWrite w{};
    int other = stage ^ 1;
    if (uint64_t(ring.position) + need > ring.size) {
        w.discard = true;
        ring.position = 0;
        // Discarding also loses the other stage's window, so that one is placed first. Carrying
        // 464 vertex bytes before a 256-byte pixel write puts the vertex window at constants 0 to
        // 31 and the pixel window at 32.
        if (other_size != 0) {
            ring.first[other] = 0;
            ring.count[other] = other_rounded / 16;
            ring.position = other_rounded;
            w.carried = other_size;
        }
    }
    ring.first[stage] = ring.position / 16;
    ring.count[stage] = need / 16;
    w.offset = ring.position;
    ring.position += need;
    return w;
}

RvgStreamPlan rvg_stream_plan(uint32_t position, uint32_t capacity, uint32_t initial_capacity, uint32_t bytes,
                              uint32_t alignment) {
    RvgStreamPlan p{};
    // Divides instead of masking because a vertex stride need not be a power of two: position 100
    // with alignment 24 gives 120. `alignment` must not be 0.
    uint64_t offset = (uint64_t(position) + alignment - 1) / alignment * alignment;
    if (capacity != 0 && bytes <= capacity) {
        p.ok = true;
        p.capacity = capacity;
        if (offset + bytes <= capacity) {
            p.offset = uint32_t(offset);
        } else {
            p.discard = true;
        }
        return p;
    }
    // Doubling stops before it overflows: a write over 2 GB can never be placed.
    uint64_t grown = capacity ? capacity : initial_capacity;
    while (grown < bytes) grown *= 2;
    if (grown > 0x80000000u) return p;
    p.ok = p.remake = p.discard = true;
    p.capacity = uint32_t(grown);
    return p;
}
