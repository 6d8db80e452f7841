/*
 * Packs recorded commands back to back in one byte vector with parallel offset and hash vectors,
 * and computes the hashes and 32-bit references commands carry. rvg_list_append adds a zeroed
 * command; rvg_list_command finds it again and takes its size from the next offset. The register
 * hashes clear kTexturePointerBits first, so states that differ only in those bits hash the same.
 * Game pointers and callbacks become references in which 0 stands for null.
 */
#include "engine/rvg/record/rvg_cmdlist.h"

#include <cstring>
#include <mutex>

#include "base/log/log.h"

namespace {

// Indexed by RvgKind, so the order must follow the enum; a kind added there without a name here
// yields a null pointer.
constexpr const char* kKindNames[RVG_KIND_COUNT] = {
    "regs",   "ad",       "target",     "prim",      "gif",         "strip",      "tri16",
    "model",  "upload",   "tex1 upload", "readback", "subcall",     "pfx colour", "pfx split",
    "flare query", "half blend", "design", "line width", "post aa", "gpu section", "tex source",
};

// The two slot tables of a "regs" command, context 1 addresses (context 2 is each + 1).
constexpr uint8_t kContextAddresses[13] = {0x4C, 0x18, 0x4A, 0x4E, 0x40, 0x42, 0x47, 0x08, 0x16, 0x14, 0x06, 0x34, 0x36};
constexpr uint8_t kGeneralAddresses[10] = {0x46, 0x44, 0x45, 0x3D, 0x49, 0x1A, 0x22, 0x3B, 0x1C, 0x3F};

// Bits 0 to 13 and 37 to 50.
constexpr uint64_t kTexturePointerBits = 0x3FFFull | (0x3FFFull << 37);

// Filled at compile time from the two address tables. A context address also marks the one after
// it: 0x4C marks 0x4D as well.
struct HashedTable {
    bool hashed[0x80] = {};
    constexpr HashedTable() {
        for (uint8_t a : kContextAddresses) hashed[a] = hashed[a + 1] = true;
        for (uint8_t a : kGeneralAddresses) hashed[a] = true;
        hashed[0x00] = hashed[0x1B] = true;
        for (int a = 0x60; a < 0x80; ++a) hashed[a] = true;
    }
};
constexpr HashedTable kHashed;

uint32_t read_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

const uint8_t* g_memory_base = nullptr;
// Together with the null base, this size lets any non-null 32-bit address serve as its own
// reference.
uint64_t g_memory_size = uint64_t(1) << 32;

std::mutex g_callback_lock;
constexpr uint32_t kCallbacks = 256;
rvg_readback_fn g_callbacks[kCallbacks];
uint32_t g_callback_count = 0;

}  // namespace

void CommandList::clear() {
    bytes.clear();
    offsets.clear();
    hashes.clear();
}

void CommandList::swap(CommandList& other) {
    bytes.swap(other.bytes);
    offsets.swap(other.offsets);
    hashes.swap(other.hashes);
}

// The index must be below count(). The payload points into the list's own bytes, so an append or a
// clear invalidates it.
RvgCommand rvg_list_command(const CommandList& list, uint32_t index) {
    uint32_t offset = list.offsets[index];
    uint32_t end = index + 1 < list.count() ? list.offsets[index + 1] : uint32_t(list.bytes.size());
    return {list.bytes[offset], list.bytes.data() + offset + RVG_HEADER_BYTES, end - offset - RVG_HEADER_BYTES,
            list.hashes[index]};
}

const char* rvg_kind_name(uint32_t kind) {
    if (kind < RVG_KIND_COUNT) return kKindNames[kind];
    if (kind == RVG_RUN_REPLAYED) return "run replayed";
    return nullptr;
}

uint8_t* rvg_list_append(CommandList* list, uint8_t kind, uint32_t size) {
    uint64_t offset = list->bytes.size();
    // The payload is rounded up to 16 bytes: 20 bytes at offset 0 end at 16 + 32 = 48. The sum is
    // 64-bit, so it cannot wrap before the check.
    uint64_t end = offset + RVG_HEADER_BYTES + ((uint64_t(size) + 15) & ~uint64_t(15));
    // Offsets are 32-bit: a list this large cannot be named any more.
    if (end > 0xFFFFFFF0u) fatal_error("rvg: a command list outgrew %llu bytes", (unsigned long long)offset);
    size_t capacity = list->bytes.capacity();
    // Growing by at least half the capacity keeps a run of small appends from reallocating each
    // time.
    if (end > capacity) list->bytes.reserve(end > capacity + capacity / 2 ? size_t(end) : capacity + capacity / 2);
    list->bytes.resize(size_t(end));
    list->bytes[size_t(offset)] = kind;
    list->offsets.push_back(uint32_t(offset));
    list->hashes.push_back(0);
    return list->bytes.data() + offset + RVG_HEADER_BYTES;
}

// The multiplication carries a changed bit only upwards; the shift folds the high bits back into
// the low ones.
uint64_t rvg_hash_mix(uint64_t x) {
    uint64_t y = x * 0xFF51AFD7ED558CCDull;
    return y ^ (y >> 29);
}

uint64_t rvg_hash_regs(uint32_t context_mask, uint32_t general_mask, const uint64_t* context, const uint64_t* general) {
    // Both masks enter the seed because mask bits 0 and 16 read the same context[0]: without them
    // the two selections would hash alike.
    uint64_t h = rvg_hash_mix(0x3C6EF372FE94F82Bull ^ (uint64_t(general_mask) << 32 | context_mask));
    for (uint32_t b = 0; b < 32; ++b) {
        if (!(context_mask >> b & 1)) continue;
        uint32_t s = b & 15;
        if (s >= 13) continue;
        uint64_t v = context[s];
        // Slots 8 and 10 are addresses 0x16 and 0x06, the registers rvg_hash_ad masks as well.
        if (s == 8 || s == 10) v &= ~kTexturePointerBits;
        h = rvg_hash_mix(h ^ v);
    }
    for (uint32_t g = 0; g < 10; ++g) {
        if (general_mask >> g & 1) h = rvg_hash_mix(h ^ general[g]);
    }
    return h;
}

uint64_t rvg_hash_ad(uint32_t address, uint64_t value) {
    if (address >= 0x80 || !kHashed.hashed[address]) return 0;
    if (address == 0x06 || address == 0x07 || address == 0x16 || address == 0x17) value &= ~kTexturePointerBits;
    // The last | 1 keeps a hashed register from ever returning 0, which means not hashed.
    return rvg_hash_mix(value ^ (0x1000u | address)) | 1;
}

uint64_t rvg_hash_model(const uint8_t* r, const uint8_t* c, uint32_t field_flag) {
    auto pair = [r](int high, int low) { return uint64_t(read_u32(r + high)) << 32 | read_u32(r + low); };
    uint64_t h = rvg_hash_mix(0xA54FF53A5F1D36F1ull ^ read_u32(r));
    h = rvg_hash_mix(h ^ pair(8, 4));
    h = rvg_hash_mix(h ^ pair(292, 288));
    float hide;
    std::memcpy(&hide, r + 336, 4);
    // At 0 the fields from 324 to 351 stay out of the hash, so parts that differ only there hash
    // the same.
    if (hide != 0.0f) {
        h = rvg_hash_mix(h ^ pair(328, 324));
        h = rvg_hash_mix(h ^ pair(340, 332));
        h = rvg_hash_mix(h ^ pair(348, 344));
        h = rvg_hash_mix(h ^ (hide == 2.0f ? 2u : 1u));
    }
    return rvg_hash_mix(h ^ (uint64_t(read_u32(c + 128)) << 32 | field_flag));
}

void rvg_game_memory_set(const void* base, uint64_t size) {
    g_memory_base = static_cast<const uint8_t*>(base);
    g_memory_size = size < (uint64_t(1) << 32) ? size : (uint64_t(1) << 32);
}

uint32_t rvg_game_ref(const void* pointer) {
    if (!pointer) return 0;
    auto p = reinterpret_cast<uintptr_t>(pointer);
    auto base = reinterpret_cast<uintptr_t>(g_memory_base);
    // Offset 0 is the null reference, so the base address itself is refused too. With the base at
    // 0x1000, pointer 0x1040 becomes 0x40.
    if (p <= base || uint64_t(p - base) >= g_memory_size) {
        if (log_once("rvg-game-ref", "outside")) log_printf("rvg: a pointer outside the game's memory is recorded as null");
        return 0;
    }
    return uint32_t(p - base);
}

const uint8_t* rvg_game_ptr(uint32_t ref, uint32_t bytes) {
    if (ref == 0 || uint64_t(ref) + bytes > g_memory_size) return nullptr;
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(g_memory_base) + ref);
}

// A reference is the table index plus 1. Entries are never removed, so a reference stays valid,
// and registering a function again returns its first one.
uint32_t rvg_callback_ref(rvg_readback_fn fn) {
    if (!fn) return 0;
    std::lock_guard<std::mutex> lock(g_callback_lock);
    for (uint32_t i = 0; i < g_callback_count; ++i) {
        if (g_callbacks[i] == fn) return i + 1;
    }
    if (g_callback_count == kCallbacks) {
        if (log_once("rvg-callbacks", "full")) log_printf("rvg: more than %u readback callbacks: the rest are not called", kCallbacks);
        return 0;
    }
    g_callbacks[g_callback_count] = fn;
    return ++g_callback_count;
}

rvg_readback_fn rvg_callback_fn(uint32_t ref) {
    std::lock_guard<std::mutex> lock(g_callback_lock);
    return ref >= 1 && ref <= g_callback_count ? g_callbacks[ref - 1] : nullptr;
}
