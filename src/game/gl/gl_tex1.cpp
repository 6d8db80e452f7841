/*
 * Checks, relocates, moves and reads texture sets that stay in the game's memory, and lists those
 * without a place in graphics memory. texture_set_relocate runs texture_set_check over the set
 * before it writes, then turns file offsets into 32-bit references. The functions that later
 * follow those references test them again through table(). texture_set_rebase and
 * texture_set_clut_variation edit the register values inside the records. The list is shared
 * state: a mutex guards its entries, and its atomic count can be read without the lock.
 */
#include "game/gl/gl_tex1.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/stdlib/game_printf.h"
#include "engine/gs/gl_bytes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_services.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"

namespace {

// Byte sizes of the records as read below. An upload holds its pixel offset at 0 and its block at
// 4; a track its colour count at 4, key count at 6, colours at 8 and keys at 12; a key its colours
// at 4.
constexpr uint32_t kHeader = 48, kTexture = 40, kUpload = 12, kTrack = 32, kKey = 8;
constexpr int kNoVramSets = 256;


// Header fields.
enum : uint32_t {
    kSelfOffset = 4, kExtra = 8, kSize = 12, kBaseBlock = 16, kBlocks = 18, kTextures = 20, kUploads = 22,
    kTextureTable = 24, kUploadTable = 28, kVariationTable = 32, kAnimationTable = 36
};

// A 32-bit offset field of the set, checked against the set's block: in a file it counts from
// the file's start, where the set lies at its self offset; in a relocated set it is a reference
// and the self offset is the set's own, so in both forms o - self is the place within the block.
class Block {
public:
    // Reads the self offset at once, so the header's length must be checked first. With self
    // 0x1000, an offset of 0x1030 means place 0x30.
    Block(const uint8_t* set, uint32_t bytes) : set_(set), self_(gl_bytes::get32(set, kSelfOffset)), bytes_(bytes) {}

    // The place within the block of n bytes at offset o (not 0), or false when they do not fit.
    bool fits(uint32_t o, uint64_t n, uint32_t* at, uint32_t align = 1) const {
        return gl_bytes::blockFits(set_, self_, bytes_, o, n, at, align);
    }

private:
    const uint8_t* set_;
    uint32_t self_, bytes_;
};

// A part of the set by its place: the parts that hold offsets are changed by the relocation;
// the others are written at run time (texture records, animated CLUTs) or must stay as checked
// (variation codes). A damaged set whose parts overlap a part with offsets would relocate a
// field twice or let a CLUT overwrite a reference, sending later writes anywhere in the game's
// memory: such a set is refused.
struct SetRegion {
    uint64_t begin, end;
    bool references;
};

class Regions {
public:
    void add(uint32_t at, uint64_t bytes, bool references) {
        if (bytes) list_.push_back({at, at + bytes, references});
    }
    // With the parts sorted by start, the furthest end so far is enough to find an overlap. Two
    // parts without references may share bytes. Given texture records at 48 to 88 and an upload
    // table at 80, the table holds references and 80 is below 88, so the result is true.
    bool overlap() {
        std::sort(list_.begin(), list_.end(), [](const SetRegion& a, const SetRegion& b) { return a.begin < b.begin; });
        uint64_t endAll = 0, endReferences = 0;
        for (const SetRegion& r : list_) {
            if (r.begin < endReferences || (r.references && r.begin < endAll)) return true;
            endAll = std::max(endAll, r.end);
            if (r.references) endReferences = std::max(endReferences, r.end);
        }
        return false;
    }

private:
    std::vector<SetRegion> list_;
};

const char* checkAnimations(const uint8_t* p, const Block& b, uint32_t table, Regions& parts) {
    uint32_t at = 0;
    // Tracks and keys are read in place as 32-bit fields: they must lie on 4-byte boundaries.
    if (!b.fits(table, 8, &at, 4)) return "its CLUT animation table lies outside it";
    parts.add(at, 8, true);
    uint16_t count = gl_bytes::get16(p, at);
    // With no tracks the offset after the count is not looked at and may hold anything.
    if (count == 0) return nullptr;
    uint32_t tracks = 0;
    if (!b.fits(gl_bytes::get32(p, at + 4), uint64_t(count) * kTrack, &tracks, 4)) return "its CLUT animation tracks lie outside it";
    parts.add(tracks, uint64_t(count) * kTrack, true);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t t = tracks + i * kTrack, unused = 0, keys = 0;
        uint64_t colours = uint64_t(gl_bytes::get16(p, t + 4)) * 4;
        uint16_t keyCount = gl_bytes::get16(p, t + 6);
        uint32_t clut = gl_bytes::get32(p, t + 8), keyTable = gl_bytes::get32(p, t + 12);
        if (clut && !b.fits(clut, colours, &unused, 4)) return "a CLUT animation's colours lie outside it";
        if (clut) parts.add(unused, colours, false);
        if (!keyTable) continue;
        if (!b.fits(keyTable, uint64_t(keyCount) * kKey, &keys, 4)) return "a CLUT animation's keys lie outside it";
        parts.add(keys, uint64_t(keyCount) * kKey, true);
        for (uint32_t k = 0; k < keyCount; ++k) {
            uint32_t key = gl_bytes::get32(p, keys + k * kKey + 4);
            if (key && !b.fits(key, colours, &unused, 4)) return "a CLUT animation key's colours lie outside it";
        }
    }
    return nullptr;
}

const char* checkVariations(const uint8_t* p, const Block& b, uint32_t table, uint16_t textures, Regions& parts) {
    uint32_t at = 0;
    if (!b.fits(table, 4, &at)) return "its CLUT variation table lies outside it";
    uint32_t count = gl_bytes::get32(p, at);
    // The count is read only once its own 4 bytes fit; then the whole table is tested. The 64-bit
    // product matters: 0x40000000 entries times 4 would wrap to 0 in 32 bits.
    if (!b.fits(table, 4 + uint64_t(count) * 4, &at)) return "its CLUT variation table lies outside it";
    parts.add(at, 4 + uint64_t(count) * 4, true);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t variation = gl_bytes::get32(p, at + 4 + 4 * i), v = 0;
        if (!variation) continue;
        if (!b.fits(variation, 4, &v)) return "a CLUT variation lies outside it";
        uint16_t codes = gl_bytes::get16(p, v);
        if (!b.fits(variation, 4 + uint64_t(codes) * 4, &v)) return "a CLUT variation lies outside it";
        parts.add(v, 4 + uint64_t(codes) * 4, false);
        for (uint32_t c = 0; c < codes; ++c)
            if ((gl_bytes::get32(p, v + 4 + 4 * c) >> 23) >= textures) return "a CLUT variation names a texture it does not have";
    }
    return nullptr;
}

uint8_t* bytesOf(void* set) { return static_cast<uint8_t*>(set); }
const uint8_t* bytesOf(const void* set) { return static_cast<const uint8_t*>(set); }

// A table of a relocated set in the game's memory, or null when it does not lie there.
uint8_t* table(uint32_t ref, uint64_t bytes) {
    // A larger size would be cut by the cast below, and a shorter range tested in its place.
    if (bytes > UINT32_MAX) return nullptr;
    return const_cast<uint8_t*>(rvg_game_ptr(ref, uint32_t(bytes)));
}

// Adds d to the 14-bit block number at shift and keeps the other bits. The sum wraps inside its
// field, so no carry reaches the next one: 0x10 with d = -0x20 gives 0x3FF0.
uint64_t addBlocks(uint64_t value, int shift, int32_t d) {
    uint64_t mask = uint64_t(0x3FFF) << shift;
    uint64_t field = ((value >> shift) + uint64_t(int64_t(d))) & 0x3FFF;
    return (value & ~mask) | field << shift;
}

// Slots 0 to count - 1 are live. Changes and searches hold the lock; count is atomic for the
// readers that do not take it.
struct NoVramList {
    std::mutex lock;
    const void* sets[kNoVramSets];
    std::atomic<int> count{0};
};
NoVramList g_noVram;

}  // namespace

const char* texture_set_check(const void* set, uint32_t bytes) {
    if (!set) return "no set";
    const uint8_t* p = bytesOf(set);
    if (bytes < kHeader) return "shorter than its header";
    if (std::memcmp(p, "Tex1", 4) != 0) return "no Tex1 magic";
    if (gl_bytes::get32(p, kSize) > bytes) return "its size runs past its block";
    uint32_t ref = rvg_game_ref(set);
    if (ref == 0 || !rvg_game_ptr(ref, bytes)) return "it lies outside the game's memory";
    Block b(p, bytes);
    Regions parts;
    parts.add(0, kHeader, true);
    uint32_t at = 0;
    if (uint32_t extra = gl_bytes::get32(p, kExtra); extra && !b.fits(extra, 0, &at)) return "its extra block lies outside it";
    uint16_t textures = gl_bytes::get16(p, kTextures), uploads = gl_bytes::get16(p, kUploads);
    uint32_t textureTable = gl_bytes::get32(p, kTextureTable), uploadTable = gl_bytes::get32(p, kUploadTable);
    // A nonzero table offset is tested even without textures, since relocation moves it whatever
    // the count. The part then has size 0 and add() drops it.
    if ((textures || textureTable) && !b.fits(textureTable, uint64_t(textures) * kTexture, &at))
        return "its texture records lie outside it";
    parts.add(at, uint64_t(textures) * kTexture, false);
    if (uploads || uploadTable) {
        uint32_t records = 0;
        if (!b.fits(uploadTable, uint64_t(uploads) * kUpload, &records)) return "its upload records lie outside it";
        parts.add(records, uint64_t(uploads) * kUpload, true);
        for (uint32_t i = 0; i < uploads; ++i) {
            uint32_t data = gl_bytes::get32(p, records + i * kUpload);
            // The pixels must start inside; the upload itself cuts what runs past the end.
            if (data && (!b.fits(data, 0, &at) || at == bytes)) return "an upload's pixels lie outside it";
        }
    }
    if (uint32_t variations = gl_bytes::get32(p, kVariationTable))
        if (const char* why = checkVariations(p, b, variations, textures, parts)) return why;
    if (uint32_t animations = gl_bytes::get32(p, kAnimationTable))
        if (const char* why = checkAnimations(p, b, animations, parts)) return why;
    if (parts.overlap()) return "its tables overlap";
    return nullptr;
}

// The check comes before the first write, so a refused set stays as it was. A set whose self
// offset already equals its reference returns early; otherwise a second call would add the
// distance twice.
bool texture_set_relocate(void* set, uint32_t bytes) {
    if (const char* why = texture_set_check(set, bytes)) {
        gamePrintf("PC: Tex1 set %p refused (%s)\n", set, why);
        return false;
    }
    uint8_t* p = bytesOf(set);
    uint32_t ref = rvg_game_ref(set), self = gl_bytes::get32(p, kSelfOffset);
    if (self == ref) return true;
    // Offsets become references: the set moved by d from where its file placed it.
    uint32_t d = ref - self;
    // The distance wraps modulo 2^32, so a set can move either way. With self 0x1000 and ref
    // 0x200000, d is 0x1FF000 and an offset of 0x1030 becomes 0x200030.
    gl_bytes::put32(p, kSelfOffset, ref);
    // Moves one field and returns its place in the set, or 0 for an empty field, which makes the
    // ifs below skip that table. The place comes from the old offset and the local self, because
    // the header already holds the new value.
    auto move = [&](uint32_t at) {
        uint32_t o = gl_bytes::get32(p, at);
        if (o) gl_bytes::put32(p, at, o + d);
        return o ? o - self : 0;  // the field's place within the set
    };
    move(kExtra);
    move(kTextureTable);
    if (uint32_t records = move(kUploadTable))
        for (uint32_t i = 0, n = gl_bytes::get16(p, kUploads); i < n; ++i) move(records + i * kUpload);
    if (uint32_t variations = move(kVariationTable))
        for (uint32_t i = 0, n = gl_bytes::get32(p, variations); i < n; ++i) move(variations + 4 + 4 * i);
    if (uint32_t animations = move(kAnimationTable))
        rvgPalAnimRelocate(reinterpret_cast<RvgPalAnimBlock*>(p + animations), int32_t(d));
    // An earlier set at this address may still be listed as having no VRAM, so that entry goes
    // first. The load is reported last, with the fields already moved.
    tex1_set_no_vram(set, 0);
    rvg_executor_wait();
    rvg_tex1_set_loaded(set);
    return true;
}

// Shifts the stored block numbers by the difference of the bases, so each keeps its distance from
// the base: moving from 0x100 to 0x180 takes a texture at 0x120 to 0x1A0.
void texture_set_rebase(void* set, uint32_t address) {
    if (!set) return;
    uint8_t* p = bytesOf(set);
    uint16_t old = gl_bytes::get16(p, kBaseBlock), now = uint16_t(address >> 6);
    if (now == old) return;
    uint16_t textures = gl_bytes::get16(p, kTextures), uploads = gl_bytes::get16(p, kUploads);
    uint8_t* records = textures ? table(gl_bytes::get32(p, kTextureTable), uint64_t(textures) * kTexture) : nullptr;
    uint8_t* uploadRecords = uploads ? table(gl_bytes::get32(p, kUploadTable), uint64_t(uploads) * kUpload) : nullptr;
    // Both tables must be found before the base block is written. Otherwise a failure would leave
    // a new base over old records, and a repeated call would return early as if they had been
    // moved.
    if ((textures && !records) || (uploads && !uploadRecords)) {
        rvgFaultOnce("tex1-rebase", "PC: Tex1 set %p: its records lie outside the game's memory; not moved\n", set);
        return;
    }
    int32_t d = int32_t(now) - int32_t(old);
    gl_bytes::put16(p, kBaseBlock, now);
    for (uint32_t i = 0; i < textures; ++i) {
        uint8_t* r = records + i * kTexture;
        uint64_t tex0 = addBlocks(addBlocks(gl_bytes::get64(r, 0), 0, d), 37, d);
        gl_bytes::put64(r, 0, tex0);
        // The highest mip level, from TEX1, tells which mip registers count: levels 1 to 3 have
        // their blocks at 16, levels 4 to 6 at 24, three to a register.
        uint32_t mxl = uint32_t(gl_bytes::get64(r, 8) >> 2) & 7;
        if (mxl == 0) continue;
        gl_bytes::put64(r, 16, addBlocks(addBlocks(addBlocks(gl_bytes::get64(r, 16), 0, d), 20, d), 40, d));
        if (mxl >= 4) gl_bytes::put64(r, 24, addBlocks(addBlocks(addBlocks(gl_bytes::get64(r, 24), 0, d), 20, d), 40, d));
    }
    for (uint32_t i = 0; i < uploads; ++i) {
        uint8_t* u = uploadRecords + i * kUpload;
        gl_bytes::put16(u, 4, uint16_t(gl_bytes::get16(u, 4) + d));
    }
}

int texture_set_count(const void* set) { return set ? gl_bytes::get16(bytesOf(set), kTextures) : 0; }

// Copies the record, whatever the table's alignment. The copy does not follow a later rebase, and
// tex1NoVramSetOf cannot match it, since that searches by address.
bool texture_set_record(const void* set, int n, RvgTexRecord* out) {
    if (!set || n < 0 || n >= texture_set_count(set)) return false;
    const uint8_t* records = table(gl_bytes::get32(bytesOf(set), kTextureTable), uint64_t(n + 1) * kTexture);
    if (!records) return false;
    std::memcpy(out, records + uint32_t(n) * kTexture, sizeof *out);  // the table need not be aligned
    return true;
}

// Gives the record in place, so later changes to the set show through it. Null can also mean a
// table not aligned for RvgTexRecord, which texture_set_record can still read.
const RvgTexRecord* texture_set_record_in(const void* set, int n) {
    if (!set || n < 0 || n >= texture_set_count(set)) return nullptr;
    const uint8_t* records = table(gl_bytes::get32(bytesOf(set), kTextureTable), uint64_t(n + 1) * kTexture);
    if (!records || reinterpret_cast<uintptr_t>(records) % alignof(RvgTexRecord) != 0) return nullptr;
    return reinterpret_cast<const RvgTexRecord*>(records + uint32_t(n) * kTexture);
}

// The count is clamped so that a value above INT32_MAX does not turn negative.
int texture_set_clut_variations(const void* set) {
    if (!set) return 0;
    uint32_t ref = gl_bytes::get32(bytesOf(set), kVariationTable);
    const uint8_t* t = ref ? table(ref, 4) : nullptr;
    return t ? int(gl_bytes::get32(t, 0) > INT32_MAX ? INT32_MAX : gl_bytes::get32(t, 0)) : 0;
}

int texture_set_clut_variation(void* set, int n) {
    if (!set || n < 0 || n >= texture_set_clut_variations(set)) return 0;
    uint8_t* p = bytesOf(set);
    uint32_t ref = gl_bytes::get32(p, kVariationTable), count = uint32_t(texture_set_clut_variations(set));
    const uint8_t* entries = table(ref, 4 + uint64_t(count) * 4);
    uint32_t variation = entries ? gl_bytes::get32(entries, 4 + 4 * uint32_t(n)) : 0;
    const uint8_t* head = variation ? table(variation, 4) : nullptr;
    if (!head) return 0;
    uint16_t codes = gl_bytes::get16(head, 0), textures = gl_bytes::get16(p, kTextures);
    const uint8_t* list = table(variation, 4 + uint64_t(codes) * 4);
    uint8_t* records = textures ? table(gl_bytes::get32(p, kTextureTable), uint64_t(textures) * kTexture) : nullptr;
    if (!list || (codes && !records)) {
        rvgFaultOnce("tex1-variation", "PC: Tex1 set %p: a CLUT variation lies outside the game's memory\n", set);
        return 0;
    }
    uint32_t base = gl_bytes::get16(p, kBaseBlock);
    for (uint32_t i = 0; i < codes; ++i) {
        // From the low end a code holds 5 bits for TEX0 bit 56, a 14-bit CLUT block counted from
        // the set's base, 4 bits for bit 51 and the texture index. 0x01000803 is texture 2, block
        // 0x40 and value 3; with base 0x100 the CLUT block becomes 0x140.
        uint32_t code = gl_bytes::get32(list, 4 + 4 * i), index = code >> 23;
        // Tested again at the time of use, because the index decides where the write below lands.
        // One bad code is skipped and the rest still apply.
        if (index >= textures) {
            rvgFaultOnce("tex1-variation-index", "PC: Tex1 set %p: a CLUT variation names texture %u of %u\n", set, index,
                         uint32_t(textures));
            continue;
        }
        uint8_t* r = records + index * kTexture;
        uint64_t tex0 = gl_bytes::get64(r, 0);
        tex0 &= ~(uint64_t(0x1F) << 56 | uint64_t(0x3FFF) << 37 | uint64_t(0xF) << 51);
        tex0 |= uint64_t(code & 0x1F) << 56;
        tex0 |= uint64_t((base + (code >> 5)) & 0x3FFF) << 37;
        tex0 |= uint64_t((code >> 19) & 0xF) << 51;
        gl_bytes::put64(r, 0, tex0);
    }
    return 0;
}

void tex1_set_no_vram(void* set, int on) {
    if (!set) return;
    std::lock_guard<std::mutex> guard(g_noVram.lock);
    int count = g_noVram.count.load();
    int found = -1;
    for (int i = 0; i < count; ++i)
        if (g_noVram.sets[i] == set) found = i;
    if (on) {
        if (found >= 0) return;
        const uint8_t* p = bytesOf(set);
        gamePrintf("PC: Tex1 set %p (%u blocks, %u textures) found no VRAM: drawn from the set\n", set,
                   unsigned(gl_bytes::get16(p, kBlocks)), unsigned(gl_bytes::get16(p, kTextures)));
        // A full list gives up slot 0, so a 257th set pushes one out, and tex1NoVramSetOf no
        // longer finds that one.
        if (count == kNoVramSets) {
            std::memmove(g_noVram.sets, g_noVram.sets + 1, sizeof(void*) * (kNoVramSets - 1));
            --count;
        }
        g_noVram.sets[count] = set;
        g_noVram.count.store(count + 1);
        return;
    }
    if (found < 0) return;
    // The last entry fills the hole, so slot order is not the order of arrival.
    g_noVram.sets[found] = g_noVram.sets[count - 1];
    g_noVram.count.store(count - 1);
}

// Finds the listed set whose texture records contain this address. Listed sets are read through
// their pointers, so a set must leave the list before its memory is reused. The count read without
// the lock settles only the empty case and is read again under it.
const void* tex1NoVramSetOf(const RvgTexRecord* record) {
    // Most frames have every set in graphics memory: no lock on that road.
    if (!record || g_noVram.count.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<std::mutex> guard(g_noVram.lock);
    auto at = reinterpret_cast<uintptr_t>(record);
    for (int i = 0, n = g_noVram.count.load(); i < n; ++i) {
        const uint8_t* p = bytesOf(g_noVram.sets[i]);
        uint16_t textures = gl_bytes::get16(p, kTextures);
        const uint8_t* records = textures ? table(gl_bytes::get32(p, kTextureTable), uint64_t(textures) * kTexture) : nullptr;
        if (!records) continue;
        auto first = reinterpret_cast<uintptr_t>(records);
        if (at >= first && at - first < uintptr_t(textures) * kTexture) return g_noVram.sets[i];
    }
    return nullptr;
}

int tex1NoVramCount() { return g_noVram.count.load(); }

void tex1NoVramClear() {
    std::lock_guard<std::mutex> guard(g_noVram.lock);
    // Only the count is reset; the old pointers stay behind it and are not read.
    g_noVram.count.store(0);
}
