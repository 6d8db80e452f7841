// Relocating a model set: every table, packet, material, texture set, command stream and
// animation track is checked against the set's block before one field is written.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "base/stdlib/game_printf.h"
#include "engine/rvg/meshes/rvg_model_layers.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_services.h"
#include "game/gl/gl_model.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/model_set.h"
#include "game/gl/model_set_internal.h"

using namespace ModelSet;
using namespace modelset_detail;

namespace {

// The bytes a texture set says it has (its header's size word).
uint32_t textureSetBytes(const uint8_t* set) { return get32(set, 12); }

// What a region holds: two regions of the same place and size are one only when they hold the
// same thing (a table two variants share); a place that is two things at once is refused, as
// relocation would move its words once for each.
enum class Part { Header, ModelTable, PacketTable, Packet, PacketData, Stream, MaterialTable, MaterialVariants,
                  TextureSets, TextureSet, TextureVariants, Spheres, Animations, Track };

struct Region {
    uint64_t begin, end;
    bool references;
    Part part;
};

class Checker {
public:
    Checker(const uint8_t* p, uint32_t bytes) : p_(p), self_(get32(p, kSelf)), bytes_(bytes) {}

    // The place within the block of n bytes at reference o (not 0), or false.
    bool fits(uint32_t o, uint64_t n, uint32_t* at, uint32_t align = 1) const {
        return gl_bytes::blockFits(p_, self_, bytes_, o, n, at, align);
    }
    uint32_t word(uint32_t at) const { return get32(p_, at); }
    uint16_t half(uint32_t at) const { return get16(p_, at); }
    void add(uint32_t at, uint64_t n, bool references, Part part) {
        if (n) regions_.push_back({at, at + n, references, part});
    }
    void writable(uint32_t at, uint32_t n) {
        if (n) writable_.push_back({at, at + n, false, Part::Stream});
    }
    bool inWritable(uint32_t at, uint32_t n) const {
        for (const Region& r : writable_)
            if (at >= r.begin && uint64_t(at) + n <= r.end) return true;
        return false;
    }
    bool overlap() {
        std::sort(regions_.begin(), regions_.end(), [](const Region& a, const Region& b) {
            return a.begin != b.begin             ? a.begin < b.begin
                   : a.end != b.end               ? a.end < b.end
                   : a.references != b.references ? a.references < b.references
                                                  : a.part < b.part;
        });
        regions_.erase(std::unique(regions_.begin(), regions_.end(),
                                   [](const Region& a, const Region& b) {
                                       return a.begin == b.begin && a.end == b.end && a.references == b.references &&
                                              a.part == b.part;
                                   }),
                       regions_.end());
        uint64_t endAll = 0, endReferences = 0;
        for (const Region& r : regions_) {
            if (r.begin < endReferences || (r.references && r.begin < endAll)) return true;
            endAll = std::max(endAll, r.end);
            if (r.references) endReferences = std::max(endReferences, r.end);
        }
        return false;
    }

    const char* stream(uint32_t start);
    const char* table(uint32_t field, uint32_t count, uint32_t* at, Part part) {
        uint32_t t = word(field);
        *at = 0;
        if (!t) return nullptr;
        if (!fits(t, uint64_t(count) * 4, at)) return "a table lies outside it";
        add(*at, uint64_t(count) * 4, true, part);
        return nullptr;
    }
    // A texture set is checked, and relocated, within the bytes it says it has: its relocation
    // then changes nothing of the model set's own.
    const char* textureSet(uint32_t ref) {
        uint32_t at;
        if (!fits(ref, 48, &at, 4)) return "a texture set lies outside it";
        const uint32_t size = textureSetBytes(p_ + at);
        if (size > bytes_ - at) return "a texture set runs past its end";
        if (const char* why = texture_set_check(p_ + at, size)) return why;
        add(at, size, true, Part::TextureSet);
        return nullptr;
    }

    const uint8_t* p_;
    uint32_t self_, bytes_;

private:
    std::vector<Region> regions_, writable_;
};

// A command stream: every command's operands inside the block, every jump onto a command. The
// code after an end is reached only through jumps, so decoding follows them.
const char* Checker::stream(uint32_t start) {
    std::map<uint32_t, uint32_t> commands;  // start -> length with the opcode
    std::vector<uint32_t> work{start};
    uint32_t low = start, high = start;
    while (!work.empty()) {
        uint32_t pos = work.back();
        work.pop_back();
        for (;;) {
            auto after = commands.upper_bound(pos);
            if (after != commands.begin()) {
                auto at = std::prev(after);
                if (at->first == pos) break;  // decoded already
                if (pos < at->first + at->second) return "a command stream jumps between commands";
            }
            if (pos >= bytes_) return "a command stream runs past its end";
            uint8_t op = p_[pos];
            uint32_t a = pos + 1;
            // The counts of 6, 7 and 10 are read before the operand length is known.
            uint32_t head = op == 6 ? 3 : op == 7 ? 17 : op == 10 ? 1 : 0;
            if (uint64_t(a) + head > bytes_) return "a command stream runs past its end";
            uint32_t n = op ? uint32_t(operandBytes(p_ + a, op)) : 0;
            if (uint64_t(a) + n > bytes_) return "a command stream runs past its end";
            if (after != commands.end() && after->first < a + n) return "a command stream jumps between commands";
            commands[pos] = 1 + n;
            low = std::min(low, pos);
            high = std::max(high, a + n);
            if (op == 0) break;
            auto jump = [&](uint32_t at, int32_t offset) {
                int64_t t = int64_t(at) + offset;
                if (t < 0 || t >= int64_t(bytes_)) return false;
                work.push_back(uint32_t(t));
                return true;
            };
            bool ok = true;
            switch (op) {
            case 6:
                for (uint32_t i = 0; i < p_[a + 2]; ++i) ok = jump(a + 3 + 2 * i, int16_t(half(a + 3 + 2 * i))) && ok;
                break;
            case 7:
                for (uint32_t i = 0; i < p_[a + 16]; ++i) ok = jump(a + 17 + 2 * i, int16_t(half(a + 17 + 2 * i))) && ok;
                writable(a, 16);
                break;
            case 8: ok = jump(a, int8_t(p_[a])); break;
            case 9: ok = jump(a, int16_t(half(a))); break;
            case 10: ok = jump(a + 1 + 12 * p_[a], int16_t(half(a + 1 + 12 * p_[a]))); break;
            case 2: case 3: case 4: case 5: case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22:
            case 39: case 40: case 49: case 50: case 51: case 52: case 53: case 54: case 55:
                // Values the animation tracks may write: indices are checked again at each draw.
                writable(a, n);
                break;
            default: break;
            }
            if (!ok) return "a command stream jumps outside it";
            // An unconditional jump ends this run of commands.
            if (op == 8 || op == 9) break;
            pos = a + n;
        }
    }
    add(low, high - low, false, Part::Stream);
    return nullptr;
}

struct TrackShape {
    uint32_t targets;  // offset of the target list
    bool known;
};
TrackShape shapeOf(uint16_t type) {
    if (type >= 1 && type <= 4) return {16, true};
    if (type == 7) return {16, true};
    if (type == 5 || type == 6) return {20, true};
    return {8, false};
}

const char* check(const uint8_t* p, uint32_t bytes, Checker& k) {
    const uint16_t models = k.half(kModels), packets = k.half(kPackets), materials = k.half(kMaterials),
                   sets = k.half(kTextureSets), variants = k.half(kTextureVariants),
                   materialVariants = k.half(kMaterialVariants);
    // The whole header: a table over its first words (or at the block's start, which the checks
    // below take for no table) would be moved as if it were one.
    k.add(0, kHeaderBytes, true, Part::Header);
    uint32_t at = 0;
    // Packets first: the streams' draws and the tracks' targets are checked against them.
    if (const char* why = k.table(kPacketTable, packets, &at, Part::PacketTable)) return why;
    for (uint32_t i = 0; at && i < packets; ++i) {
        uint32_t ref = get32(p, at + 4 * i), rel;
        if (!ref) continue;
        if (!k.fits(ref, sizeof(RvgModelHeader), &rel, 4)) return "a model packet lies outside it";
        const auto* head = reinterpret_cast<const RvgModelHeader*>(p + rel);
        if (head->self != ref) return "a model packet does not name its own place";
        uint32_t partsAt;
        if (!k.fits(ref + 16, uint64_t(head->partCount) * 8, &partsAt)) return "a model packet's parts lie outside it";
        if (head->second && !k.fits(head->second, 1, &rel)) return "a model packet's second field points outside it";
        k.add(partsAt - 16, 16 + uint64_t(head->partCount) * 8, true, Part::Packet);
        for (uint32_t j = 0; j < head->partCount; ++j) {
            uint32_t data = get32(p, partsAt + 8 * j), quads = get16(p, partsAt + 8 * j + 4), dataAt;
            if (!k.fits(data, uint64_t(quads) * 16, &dataAt)) return "a packet's data lies outside it";
            k.add(dataAt, uint64_t(quads) * 16, false, Part::PacketData);
        }
    }
    if (const char* why = k.table(kModelTable, models, &at, Part::ModelTable)) return why;
    for (uint32_t i = 0; at && i < models; ++i) {
        uint32_t ref = get32(p, at + 4 * i), rel;
        if (!ref) continue;
        if (!k.fits(ref, 1, &rel)) return "a command stream lies outside it";
        if (const char* why = k.stream(rel)) return why;
    }
    // Materials: the table in force and every variant, each with its pointer at byte 72.
    std::vector<uint32_t> materialTables;
    if (uint32_t t = k.word(kMaterialTable)) materialTables.push_back(t);
    if (const char* why = k.table(kMaterialVariantTable, materialVariants, &at, Part::MaterialVariants)) return why;
    for (uint32_t i = 0; at && i < materialVariants; ++i)
        if (uint32_t t = get32(p, at + 4 * i)) materialTables.push_back(t);
    std::sort(materialTables.begin(), materialTables.end());
    materialTables.erase(std::unique(materialTables.begin(), materialTables.end()), materialTables.end());
    for (uint32_t t : materialTables) {
        uint32_t rel, target;
        if (!k.fits(t, uint64_t(materials) * kMaterialBytes, &rel)) return "a material table lies outside it";
        k.add(rel, uint64_t(materials) * kMaterialBytes, true, Part::MaterialTable);
        for (uint32_t m = 0; m < materials; ++m) {
            uint32_t ref = get32(p, rel + kMaterialBytes * m + 72);
            if (ref && !k.fits(ref, 1, &target)) return "a material points outside it";
        }
    }
    // Texture sets: the base table and every variant table that is not the base table.
    uint32_t base = 0;
    if (const char* why = k.table(kTextureSetTable, sets, &base, Part::TextureSets)) return why;
    for (uint32_t i = 0; base && i < sets; ++i)
        if (uint32_t ref = get32(p, base + 4 * i))
            if (const char* why = k.textureSet(ref)) return why;
    if (const char* why = k.table(kTextureVariantTable, variants, &at, Part::TextureVariants)) return why;
    for (uint32_t v = 0; at && v < variants; ++v) {
        uint32_t t = get32(p, at + 4 * v), rel;
        if (!t || t == k.word(kTextureSetTable)) continue;
        if (!k.fits(t, uint64_t(sets) * 4, &rel)) return "a texture variant table lies outside it";
        k.add(rel, uint64_t(sets) * 4, true, Part::TextureSets);
        for (uint32_t i = 0; i < sets; ++i)
            if (uint32_t ref = get32(p, rel + 4 * i))
                if (const char* why = k.textureSet(ref)) return why;
    }
    if (uint32_t spheres = k.word(kSpheres)) {
        if (!k.fits(spheres, uint64_t(models) * 16, &at)) return "its bounding spheres lie outside it";
        k.add(at, uint64_t(models) * 16, false, Part::Spheres);
    }
    // Animation tracks: each target lies in a value operand of a command stream, so a track
    // never writes over a command, a jump or a reference.
    if (uint32_t block = k.word(kAnimations)) {
        uint32_t rel;
        if (!k.fits(block, 4, &rel, 4)) return "its animation block lies outside it";
        uint32_t count = get32(p, rel);
        if (!k.fits(block, 4 + uint64_t(count) * 4, &rel)) return "its animation block lies outside it";
        k.add(rel, 4 + uint64_t(count) * 4, true, Part::Animations);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t ref = get32(p, rel + 4 + 4 * i), t;
            if (!ref) continue;
            if (!k.fits(ref, 8, &t, 4)) return "an animation track lies outside it";
            uint16_t type = get16(p, t), targets = get16(p, t + 2);
            TrackShape shape = shapeOf(type);
            uint64_t size = shape.known ? shape.targets + uint64_t(targets) * 4 : 8;
            if (!k.fits(ref, size, &t, 4)) return "an animation track lies outside it";
            k.add(t, size, true, Part::Track);
            for (uint32_t j = 0; shape.known && j < targets; ++j) {
                uint32_t target = get32(p, t + shape.targets + 4 * j), w;
                bool ok = type == 6 ? k.fits(target, 7, &w) && k.inWritable(w, 4) && k.inWritable(w + 5, 2)
                                    : k.fits(target, type == 5 ? 2 : 4, &w) && k.inWritable(w, type == 5 ? 2 : 4);
                if (!ok) return "an animation track writes outside the values of its streams";
            }
        }
    }
    (void)bytes;
    if (k.overlap()) return "its tables overlap";
    return nullptr;
}

}  // namespace

const char* modelSetCheck(const void* set, uint32_t bytes) {
    if (!set) return "no set";
    const auto* p = static_cast<const uint8_t*>(set);
    if (reinterpret_cast<uintptr_t>(p) % 4) return "not aligned";
    if (bytes < kHeaderBytes) return "shorter than its header";
    if (std::memcmp(p, "KZM1", 4) != 0) return "no KZM1 mark";
    uint32_t here = rvg_game_ref(set);
    if (!here || !rvg_game_ptr(here, bytes)) return "not in the game's memory";
    // A set relocated already is checked all the same: its references then count from where it
    // lies, as a file's count from where it was made, and a file that merely names this place
    // as its own is not taken unchecked.
    Checker k(p, bytes);
    return check(p, bytes, k);
}

bool relocateModelSet(void* set, uint32_t bytes, const char* name) {
    if (const char* why = modelSetCheck(set, bytes)) {
        gamePrintf("PC: model set %s: %s, not used\n", name ? name : "?", why);
        return false;
    }
    auto* p = static_cast<uint8_t*>(set);
    const uint32_t here = rvg_game_ref(set), stored = get32(p, kSelf);
    if (stored == here) return true;
    const uint32_t d = here - stored;
    // The references' places within the block, read before anything moves.
    auto place = [&](uint32_t ref) { return p + (ref - stored); };
    auto move = [&](uint8_t* field) {
        uint32_t v = get32(field, 0);
        if (v) set32(field, 0, v + d);
        return v;
    };
    const uint16_t models = get16(p, kModels), packets = get16(p, kPackets), materials = get16(p, kMaterials),
                   sets = get16(p, kTextureSets), variants = get16(p, kTextureVariants),
                   materialVariants = get16(p, kMaterialVariants);
    std::vector<uint8_t*> done;
    auto once = [&](uint8_t* at) {
        if (std::find(done.begin(), done.end(), at) != done.end()) return false;
        done.push_back(at);
        return true;
    };
    if (uint32_t t = move(p + kModelTable))
        for (uint32_t i = 0; i < models; ++i) move(place(t) + 4 * i);
    // The packets in table order (0 for an empty entry), assessed for overlays once all moved.
    std::vector<uint32_t> packetRefs(packets, 0);
    if (uint32_t t = move(p + kPacketTable))
        for (uint32_t i = 0; i < packets; ++i)
            if (uint32_t ref = move(place(t) + 4 * i)) {
                packetRefs[i] = ref + d;
                if (once(place(ref))) rvgRelocateModel(reinterpret_cast<RvgModelHeader*>(place(ref)));
            }
    std::vector<uint32_t> materialTables;
    if (uint32_t t = move(p + kMaterialTable)) materialTables.push_back(t);
    if (uint32_t t = move(p + kMaterialVariantTable))
        for (uint32_t i = 0; i < materialVariants; ++i)
            if (uint32_t m = move(place(t) + 4 * i)) materialTables.push_back(m);
    for (uint32_t t : materialTables)
        if (once(place(t)))
            for (uint32_t m = 0; m < materials; ++m) move(place(t) + kMaterialBytes * m + 72);
    auto relocateSet = [&](uint32_t ref) {
        uint8_t* s = place(ref);
        if (once(s)) texture_set_relocate(s, textureSetBytes(s));
    };
    const uint32_t base = move(p + kTextureSetTable);
    for (uint32_t i = 0; base && i < sets; ++i)
        if (uint32_t ref = move(place(base) + 4 * i)) relocateSet(ref);
    if (uint32_t t = move(p + kTextureVariantTable))
        for (uint32_t v = 0; v < variants; ++v) {
            uint32_t table = move(place(t) + 4 * v);
            // A table two variants share is moved once.
            if (!table || table == base || !once(place(table))) continue;
            for (uint32_t i = 0; i < sets; ++i)
                if (uint32_t ref = move(place(table) + 4 * i)) relocateSet(ref);
        }
    move(p + kSpheres);
    if (uint32_t block = move(p + kAnimations)) relocateAnimationTracks(place(block), int32_t(d));
    set32(p, kSelf, here);
    rvg_model_set(packetRefs.data(), int32_t(packets));
    return true;
}
