/*
 * Checks and relocates a course's sprite set, draws its groups and runs its palette animations. A
 * checker first walks the set without writing, collecting in a plan the places of the words to
 * move; one difference is then added to each, so a refused set stays as it was. Drawing and the
 * palette calls look references up in the game's memory, so they need a relocated set. The begin
 * step sets the drawing state and the shared facing direction that group drawing builds its quads
 * from, and the end step takes part of that state back.
 */
#include "game/gl/course_sprites.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/stdlib/game_printf.h"
#include "engine/gs/gl_bytes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_model.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"


namespace course_sprites {
namespace {

using gl_bytes::get16;
using gl_bytes::get32;

constexpr uint32_t kTextureHeader = 48, kTextureSize = 12, kTextureAnimations = 36;

// The view's right direction while a set draws.
float g_rx = 1.0f, g_rz = 0.0f;

// A reference of 0, or a size that 32 bits cannot hold, gives null. A size of 0 is looked up as
// one byte, so an empty table still has to start in the game's memory.
uint8_t* resolve(uint32_t ref, uint64_t bytes) {
    if (!ref || bytes > UINT32_MAX) return nullptr;
    return const_cast<uint8_t*>(rvg_game_ptr(ref, uint32_t(bytes ? bytes : 1)));
}
// Reads a reference word at byte offset `at` of the set and looks it up; a null set gives null, so
// callers need one test for both cases.
uint8_t* field(const void* set, uint32_t at, uint64_t bytes) {
    return set ? resolve(get32(static_cast<const uint8_t*>(set), at), bytes) : nullptr;
}

// What relocation will change, worked out from the set as it lies before anything is written:
// the places of the reference words, and the texture set and packets relocated on their own.
struct Plan {
    // Byte offsets in the block, not addresses, so they stay valid while the words at them change.
    std::vector<uint32_t> words;
    uint32_t textureSet = 0;  // 0: none (the header lies at 0)
    std::vector<uint32_t> packets;
};

class Checker {
public:
    Checker(const uint8_t* p, uint32_t bytes) : p_(p), self_(get32(p, kSelf)), bytes_(bytes) {}

    // The place in the block of the n bytes at reference o (not 0), or false.
    bool fits(uint32_t o, uint64_t n, uint32_t* at, uint32_t align = 1) const {
        // References count from the block's own place word, so a set fits equally well before and
        // after relocation.
        return gl_bytes::blockFits(p_, self_, bytes_, o, n, at, align);
    }
    // A reference word at a place: moved when not 0, and then it must name n bytes in the block.
    bool reference(uint32_t place, uint64_t n, uint32_t* at, uint32_t align = 1) {
        *at = 0;
        const uint32_t o = get32(p_, place);
        if (!o) return true;
        // Noted before its target is checked; a failure abandons the whole plan, so a bad word
        // recorded here is never moved.
        plan.words.push_back(place);
        return fits(o, n, at, align);
    }
    const char* check();

    Plan plan;

private:
    struct Span {
        uint64_t begin, end;
    };
    const uint8_t* p_;
    uint32_t self_, bytes_;
    // The ends are 64-bit so that a place plus a size cannot wrap round.
    std::vector<Span> whole_;  // the texture set and the packets
};

const char* Checker::check() {
    // The block itself must be word-aligned because packets, corner colours and coordinates are
    // later used in place through typed pointers.
    if (bytes_ < kHeaderBytes || reinterpret_cast<uintptr_t>(p_) % 4) return "its header does not fit";
    const uint16_t groups = get16(p_, kGroupCount), materials = get16(p_, kMaterialCount),
                   entries = get16(p_, kEntryCount), packets = get16(p_, kPacketCount);
    uint32_t at = 0, rel = 0;
    if (get32(p_, kExtra) && !reference(kExtra, 1, &rel)) return "its extra block lies outside it";

    if (!reference(kEntries, uint64_t(entries) * sizeof(Entry), &at, 4)) return "its sprite entries lie outside it";
    const uint32_t entriesAt = at;
    // A table reference of 0 leaves entriesAt at 0 and is accepted whatever the count says;
    // drawing then finds no entry table and skips its sprites.
    for (uint32_t i = 0; entriesAt && i < entries; ++i) {
        const uint32_t e = entriesAt + 16 * i;
        // Four corners of two floats take 32 bytes, and four colour words take 16.
        if (!reference(e + 8, 32, &rel, 4)) return "a sprite's texture coordinates lie outside it";
        if (!reference(e + 12, 16, &rel, 4)) return "a sprite's colours lie outside it";
    }

    if (!reference(kPackets, uint64_t(packets) * 4, &at, 4)) return "its packet table lies outside it";
    const uint32_t packetTable = at;
    for (uint32_t i = 0; packetTable && i < packets; ++i) {
        const uint32_t ref = get32(p_, packetTable + 4 * i);
        if (!reference(packetTable + 4 * i, 16, &rel, 4)) return "a model packet lies outside it";
        if (!ref) continue;
        RvgModelHeader head;
        std::memcpy(&head, p_ + rel, sizeof head);
        // With this equal, the packet's references and the block's count from the same base, which
        // the checks of its parts below rely on.
        if (head.self != ref) return "a model packet does not name its own place";
        uint32_t partsAt, data;
        // Parts follow the 16-byte packet header, 8 bytes each: a data reference, then a count of
        // 16-byte units, so a count of 3 needs 48 bytes. These references are checked but not put
        // in the plan, since the packet's own relocation moves them.
        if (!fits(ref + 16, uint64_t(head.partCount) * 8, &partsAt)) return "a model packet's parts lie outside it";
        if (head.second && !fits(head.second, 1, &data)) return "a model packet's second field points outside it";
        for (uint32_t j = 0; j < head.partCount; ++j)
            if (!fits(get32(p_, partsAt + 8 * j), uint64_t(get16(p_, partsAt + 8 * j + 4)) * 16, &data))
                return "a packet's data lies outside it";
        // Covers the packet's header and part table: with 3 parts, 16 + 24 = 40 bytes from its
        // start.
        whole_.push_back({rel, partsAt + uint64_t(head.partCount) * 8});
        plan.packets.push_back(rel);
    }

    if (!reference(kGroups, uint64_t(groups) * 4, &at, 4)) return "its group table lies outside it";
    const uint32_t groupTable = at;
    for (uint32_t i = 0; groupTable && i < groups; ++i) {
        uint32_t g;
        // Four bytes are enough to read the item count; the group's full length is known only
        // after that.
        if (!reference(groupTable + 4 * i, 4, &g, 4)) return "a group lies outside it";
        if (!g) continue;
        const uint16_t items = get16(p_, g);
        uint32_t check;
        // Uses fits and not reference, because the table word is already in the plan and a second
        // entry would be refused as an overlap. A group of 3 items needs 4 + 48 = 52 bytes.
        if (!fits(get32(p_, groupTable + 4 * i), 4 + uint64_t(items) * sizeof(Item), &check, 4))
            return "a group's items lie outside it";
        for (uint32_t k = 0; k < items; ++k) {
            const uint16_t code = get16(p_, g + 4 + 16 * k);
            // Code 0x8002 names packet 2 and needs at least 3 packets; code 2 names sprite entry 2
            // and needs at least 3 entries.
            if (code & 0x8000 ? (code & 0x7FFF) >= packets : code >= entries) return "an item names a sprite or packet it does not have";
        }
    }

    if (!reference(kMaterials, uint64_t(materials) * kMaterialBytes, &at, 4)) return "its materials lie outside it";
    for (uint32_t m = 0; at && m < materials; ++m)
        if (!reference(at + kMaterialBytes * m + kMaterialPointer, 1, &rel)) return "a material's pointer points outside it";

    if (!reference(kTextures, kTextureHeader, &at, 4)) return "its texture set lies outside it";
    if (at) {
        const uint32_t size = get32(p_, at + kTextureSize);
        // The subtraction cannot wrap, since the header was just found to fit at this place.
        if (size > bytes_ - at) return "its texture set runs past its end";
        if (const char* why = texture_set_check(p_ + at, size)) return why;
        whole_.push_back({at, uint64_t(at) + size});
        plan.textureSet = at;
    }

    // Every word is moved once, and none lies in the texture set or a packet, which move their
    // own; those may not overlap each other either (a packet two tables share is one).
    std::sort(plan.words.begin(), plan.words.end());
    // Two places less than 4 apart share bytes, and equal places would be moved twice. Places 24
    // and 28 pass; 24 and 26 do not.
    if (std::adjacent_find(plan.words.begin(), plan.words.end(), [](uint32_t a, uint32_t b) { return b - a < 4; }) !=
        plan.words.end())
        return "its tables overlap";
    std::sort(whole_.begin(), whole_.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    whole_.erase(std::unique(whole_.begin(), whole_.end(),
                             [](const Span& a, const Span& b) { return a.begin == b.begin && a.end == b.end; }),
                 whole_.end());
    // With the spans sorted by start, comparing neighbours is enough: if each ends before the next
    // begins, no two overlap.
    for (size_t i = 0; i + 1 < whole_.size(); ++i)
        if (whole_[i + 1].begin < whole_[i].end) return "its texture set and packets overlap";
    for (const Span& s : whole_) {
        // A word starting up to 3 bytes before a span still reaches into it. For a span at 100, a
        // word at 97 covers 97 to 100 and is refused, while one at 96 ends at 99 and passes.
        auto w = std::lower_bound(plan.words.begin(), plan.words.end(), s.begin >= 3 ? uint32_t(s.begin - 3) : 0u);
        if (w != plan.words.end() && *w < s.end) return "its tables overlap its texture set or a packet";
    }
    // Nothing but the header's own references lies in the header.
    for (uint32_t w : plan.words)
        if (w < kHeaderBytes && w != kExtra && (w < kGroups || (w - kGroups) % 4)) return "its tables overlap its header";
    // Relocating such a span could rewrite the header's counts or place word, which have been read
    // as they are.
    for (const Span& s : whole_)
        if (s.begin < kHeaderBytes) return "its texture set or a packet overlaps its header";
    // A packet listed twice in the table is relocated once.
    std::sort(plan.packets.begin(), plan.packets.end());
    plan.packets.erase(std::unique(plan.packets.begin(), plan.packets.end()), plan.packets.end());
    return nullptr;
}

// Follows the set to its texture set and on to the animation block, giving null as soon as either
// reference is 0 or cannot be looked up.
RvgPalAnimBlock* palettesOf(const void* set) {
    uint8_t* textures = field(set, kTextures, kTextureHeader);
    const uint32_t ref = textures ? get32(textures, kTextureAnimations) : 0;
    return ref ? reinterpret_cast<RvgPalAnimBlock*>(resolve(ref, sizeof(RvgPalAnimBlock))) : nullptr;
}

}  // namespace
}  // namespace course_sprites

using course_sprites::Entry;
using course_sprites::Item;

// A null set counts as success, as there is nothing to move.
bool relocateCourseSpriteSet(void* set, uint32_t bytes, const char* name) {
    if (!set) return true;
    auto* p = static_cast<uint8_t*>(set);
    course_sprites::Checker k(p, bytes);
    if (const char* why = k.check()) {
        gamePrintf("PC: course sprites %s: %s, not used\n", name ? name : "?", why);
        return false;
    }
    // Unsigned arithmetic lets the difference wrap, so a move to a lower place works too: from
    // 0x30000 to 0x20000 it is 0xFFFF0000, and 0x3002C becomes 0x2002C. For a set already in place
    // it is 0.
    const uint32_t d = rvg_game_ref(set) - course_sprites::get32(p, course_sprites::kSelf);
    gl_bytes::put32(p, course_sprites::kSelf, course_sprites::get32(p, course_sprites::kSelf) + d);
    for (uint32_t at : k.plan.words) gl_bytes::put32(p, at, course_sprites::get32(p, at) + d);
    // The size word still reads as it was checked, because no moved word lies in the texture set.
    if (k.plan.textureSet) texture_set_relocate(p + k.plan.textureSet, course_sprites::get32(p, k.plan.textureSet + course_sprites::kTextureSize));
    for (uint32_t at : k.plan.packets) rvgRelocateModel(reinterpret_cast<RvgModelHeader*>(p + at));
    return true;
}

void beginCourseSprites(const void* set) {
    rvgEnable(17);
    rvgDisable(15);
    for (int cap : {2, 8, 5, 4}) rvgEnable(cap);
    rvgDisable(3);
    rvgEnable(6);
    rvgDepthFunc(3);
    rvgAlphaFunc(4, 1.0f);
    rvgAlphaFail(1);
    rvgBlendFunc(0x44, 0);
    // The screen's x axis in the world is the view matrix's first column; only its heading counts.
    float m[16];
    rvgGetMatrix(m);
    // The vertical part is left out, so sprites stay upright however the view tilts. With x 0.3
    // and z 0.4 the squared length is 0.25, r is 2 and the direction becomes (0.6, 0.8).
    const float x = m[0], z = m[8], length = x * x + z * z;
    if (length > 0.0f) {
        const float r = 1.0f / std::sqrt(length);
        course_sprites::g_rx = x * r, course_sprites::g_rz = z * r;
    } else {
        // No horizontal part is left to normalise, so the world's x axis is used and the division
        // by zero avoided.
        course_sprites::g_rx = 1.0f, course_sprites::g_rz = 0.0f;
    }
    uint8_t* textures = course_sprites::field(set, course_sprites::kTextures, course_sprites::kTextureHeader);
    // No graphics-memory allocator runs for the course: the set is drawn from its own memory.
    if (textures) tex1_set_no_vram(textures, 1);
    rvgSetPartCallback(rvgMaterialCode);
    const RvgTexRecord* records = textures ? texture_set_record_in(textures, 0) : nullptr;
    // The count drops to 0 together with a null record pointer, so the two agree; the material
    // table below is passed in the same way.
    rvgSetModelTextures(records, records ? texture_set_count(textures) : 0);
    const uint16_t materials = set ? course_sprites::get16(static_cast<const uint8_t*>(set), course_sprites::kMaterialCount) : 0;
    const uint8_t* table = materials ? course_sprites::field(set, course_sprites::kMaterials, uint64_t(materials) * course_sprites::kMaterialBytes) : nullptr;
    rvgSetMaterialTable(table, table ? materials : 0);
}

// Draws items in their stored order, joining neighbouring sprites of one material into a batch.
// Call it between begin and end, since the facing direction, textures and materials come from
// there.
void drawCourseSpriteGroup(const void* set, int index) {
    if (!set || index < 0 || index >= course_sprites::get16(static_cast<const uint8_t*>(set), course_sprites::kGroupCount)) return;
    // Asks for the table just far enough to hold this index: 12 bytes for index 2.
    const uint8_t* table = course_sprites::field(set, course_sprites::kGroups, uint64_t(index + 1) * 4);
    const uint8_t* group = table ? course_sprites::resolve(course_sprites::get32(table, 4 * uint32_t(index)), 4) : nullptr;
    const uint16_t items = group ? course_sprites::get16(group, 0) : 0;
    // The first lookup covered only the count, so the group is looked up again at its full length
    // before an item is read.
    if (!items || !(group = course_sprites::resolve(course_sprites::get32(table, 4 * uint32_t(index)), 4 + uint64_t(items) * sizeof(Item)))) return;
    const auto* s = static_cast<const uint8_t*>(set);
    const uint16_t entryCount = course_sprites::get16(s, course_sprites::kEntryCount), packetCount = course_sprites::get16(s, course_sprites::kPacketCount);
    const uint8_t* entries = course_sprites::field(set, course_sprites::kEntries, uint64_t(entryCount) * sizeof(Entry));
    const uint8_t* packets = course_sprites::field(set, course_sprites::kPackets, uint64_t(packetCount) * 4);
    // Starting at 0 means that leading items of material 0 send no material code.
    int lastMaterial = 0;
    bool open = false;
    for (uint16_t i = 0; i < items; ++i) {
        Item item;
        std::memcpy(&item, group + 4 + sizeof(Item) * i, sizeof item);
        if (item.code & 0x8000) {
            // A model is drawn outside any sprite batch, so an open one is closed first; the next
            // sprite opens a new one.
            if (open) rvgEndBatch(), open = false;
            const uint32_t n = item.code & 0x7FFFu;
            if (packets && n < packetCount)
                rvgDrawModel(reinterpret_cast<const RvgModelHeader*>(course_sprites::resolve(course_sprites::get32(packets, 4 * n), 16)));
            lastMaterial = 0;
            continue;
        }
        if (!entries || item.code >= entryCount) continue;
        if (item.material != lastMaterial) {
            // Closing the batch before the code is sent keeps each batch to one material.
            if (open) rvgEndBatch(), open = false;
            // Goes through 16 bits first so that a negative material is not sign-extended: -1 is
            // sent as 0xFFFF.
            rvgMaterialCode(uint32_t(uint16_t(item.material)));
            lastMaterial = item.material;
        }
        Entry e;
        std::memcpy(&e, entries + sizeof(Entry) * item.code, sizeof e);
        auto* corners = static_cast<float*>(gfx_alloc_tail(3));
        // Without memory for its corners the sprite is left out and the rest of the group goes on.
        if (!corners) continue;
        const float w = e.halfWidth, h = e.height, dx = course_sprites::g_rx * w, dz = course_sprites::g_rz * w;
        // Corners run left top, left bottom, right top, right bottom, and the entry's colours and
        // coordinates must keep that order. With half width 2, height 5, the item at (10, 0, 0)
        // and direction (1, 0), x is 8 and 12 and y is 5 and 0.
        const float quad[12] = {item.x - dx, item.y + h, item.z - dz, item.x - dx, item.y, item.z - dz,
                                item.x + dx, item.y + h, item.z + dz, item.x + dx, item.y, item.z + dz};
        std::memcpy(corners, quad, sizeof quad);
        // Opened only once a sprite is ready to draw, so a group of models or skipped items makes
        // no empty batch.
        if (!open) rvgBeginBatch(), open = true;
        rvgDrawBatched(corners, nullptr, reinterpret_cast<const uint32_t*>(course_sprites::resolve(e.colours, 16)),
                       reinterpret_cast<const float*>(course_sprites::resolve(e.uvs, 32)), 4);
    }
    if (open) rvgEndBatch();
}

// Undoes only part of begin: the other switches, the depth, alpha and blend functions, the part
// callback, the model textures and the material table stay as set, so later drawing must set what
// it needs.
void endCourseSprites() {
    for (int cap : {2, 8, 6}) rvgDisable(cap);
    rvgAlphaFail(0);
}

void drawCourseSpriteSet(const void* set) {
    // Returns before begin, so a null set leaves the drawing state untouched.
    if (!set) return;
    beginCourseSprites(set);
    const int groups = course_sprites::get16(static_cast<const uint8_t*>(set), course_sprites::kGroupCount);
    for (int i = 0; i < groups; ++i) drawCourseSpriteGroup(set, i);
    endCourseSprites();
}

// Clears the mark that begin sets on the textures. It reads the set's header, so call it while the
// block is still there, and not before further drawing, which would set the mark again.
void courseSpritesForgetTextures(const void* set) {
    if (uint8_t* textures = course_sprites::field(set, course_sprites::kTextures, course_sprites::kTextureHeader))
        tex1_set_no_vram(textures, 0);
}

void courseSpritesApplyPalettes(const void* set) {
    if (RvgPalAnimBlock* b = course_sprites::palettesOf(set)) rvgPalAnimApplyAll(b);
}
void courseSpritesResumePalettes(const void* set, int id) {
    if (RvgPalAnimBlock* b = course_sprites::palettesOf(set)) rvgPalAnimResume(b, id);
}
void courseSpritesRestartPalettes(const void* set, int id) {
    if (RvgPalAnimBlock* b = course_sprites::palettesOf(set)) rvgPalAnimRestart(b, id);
}
void courseSpritesAdvancePalettes(const void* set, float seconds, int id) {
    if (RvgPalAnimBlock* b = course_sprites::palettesOf(set)) rvgPalAnimAdvance(b, seconds, id);
}
// Passes -1 where the calls above pass their caller's id, so a preview cannot be limited to one
// id.
void courseSpritesPreviewPalettes(const void* set, float seconds) {
    if (RvgPalAnimBlock* b = course_sprites::palettesOf(set)) rvgPalAnimPreview(b, -1, seconds);
}
