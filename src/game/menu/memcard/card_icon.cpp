/*
 * Turns the icon model file of a memory card into one block of memory that can be drawn, and works
 * out its animated shape. A single check walks the whole file and yields a layout with the needed
 * size; the decoder runs that check first and then reads without further bounds tests. For each
 * moment, the shape weights are computed from the decoded keys and handed to the morph, which
 * blends the positions. Models live in two heaps on lent blocks: the heaps must be attached before
 * slots are created or models loaded, and the slots destroyed before the heaps are detached.
 */
#include "game/menu/memcard/card_icon.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/menu/framework/menu_view.h"
#include "kernel/allocator.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kMagic = 0x00010000;
constexpr uint32_t kTexturePixels = kCardIconTextureSide * kCardIconTextureSide;
constexpr uint32_t kCodedTextureMax = 65540;
// With weights held to 2^20, eight shapes of 16-bit positions add up to at most 2^38, which the
// 64-bit sum in cardIconMorph holds easily.
constexpr float kWeightLimit = 1 << 20;

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16 and 17 gives 32.
uint32_t up16(uint32_t x) { return (x + 15u) & ~15u; }

// Reads bounded by the file's length: every read is checked before it is made.
struct Reader {
    const uint8_t* data;
    size_t length;
    size_t at = 0;
    // The count is subtracted from the length rather than added to the position, so a huge count
    // from the file cannot wrap round and pass.
    bool has(size_t n) const { return n <= length && at <= length - n; }
    // The reading methods do not test the length themselves; has() must have covered their bytes,
    // either just before or during the earlier check of the same file.
    uint32_t u32() {
        uint32_t v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                     uint32_t(data[at + 3]) << 24;
        at += 4;
        return v;
    }
    float f32() {
        uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    int16_t s16() {
        int16_t v = int16_t(uint16_t(data[at] | data[at + 1] << 8));
        at += 2;
        return v;
    }
};

// The result is -1, so the "refuse(...) == 0" in check is false: one expression logs the reason
// and fails the check.
int refuse(const char* why) {
    gamePrintf("PC: card icon: %s: refused\n", why);
    return -1;
}

// More shapes mean more positions for each vertex, so the limit falls from 600 triangles for one
// shape to 400 for eight. The -1 also serves as the test for a shape count that is not supported.
int triangleLimit(uint32_t shapes) {
    switch (shapes) {
    case 1: return 600;
    case 2: return 550;
    case 4: return 500;
    case 6: return 450;
    case 8: return 400;
    default: return -1;
    }
}

// The layout a check found: where the animation and the texture start and the size it needs.
struct Layout {
    uint32_t shapes = 0, flags = 0, vertices = 0;
    size_t animationAt = 0, textureAt = 0;
    uint32_t keysOfFirst = 0, framesOfFirst = 0;
    int32_t size = -1;
};

// Fills the layout step by step, so its fields count only when the result is true. The order
// matters, since the place of each block follows from the sizes read before it.
bool check(const uint8_t* file, size_t length, Layout* out) {
    if (!file) return refuse("no file") == 0;
    Reader r{file, length};
    if (!r.has(20)) return refuse("shorter than its head") == 0;
    if (r.u32() != kMagic) return refuse("not an icon model") == 0;
    out->shapes = r.u32();
    out->flags = r.u32();
    // The fourth word of the head is skipped and has no effect on the result.
    r.at += 4;
    out->vertices = r.u32();
    int limit = triangleLimit(out->shapes);
    if (limit < 0) return refuse("a shape count other than 1, 2, 4, 6 or 8") == 0;
    if (out->vertices < 3 || out->vertices % 3 != 0) return refuse("a vertex count that makes no triangles") == 0;
    if (out->vertices / 3 > uint32_t(limit)) return refuse("more triangles than its shapes allow") == 0;
    // A vertex takes 8 bytes for each shape's position, 8 for the normal and 8 for texture
    // coordinates and colour together. With 1 shape and 36 vertices that is 36 * 8 * 3 = 864
    // bytes. The triangle limit tested above keeps the product small.
    const size_t vertexBytes = size_t(out->vertices) * 8 * (out->shapes + 2);
    if (!r.has(vertexBytes)) return refuse("vertices past the end of the file") == 0;
    r.at += vertexBytes;
    out->animationAt = r.at;
    if (!r.has(4)) return refuse("no animation") == 0;
    uint32_t sections = r.u32();
    if (sections < 1 || sections > 256) return refuse("an animation section count outside 1 to 256") == 0;
    for (uint32_t s = 0; s < sections; ++s) {
        if (!r.has(16)) return refuse("an animation past the end of the file") == 0;
        // Skips the frame length, speed and offset, which the decoder reads later for the first
        // section.
        r.at += 12;
        uint32_t frames = r.u32();
        if (frames > 8) return refuse("more than 8 frames in a section") == 0;
        for (uint32_t f = 0; f < frames; ++f) {
            if (!r.has(8)) return refuse("an animation past the end of the file") == 0;
            uint32_t shape = r.u32(), keys = r.u32();
            // The weights have room for shapes 0 to 7 only.
            if (shape >= uint32_t(kCardIconShapeSlots)) return refuse("a frame of shape 8 or more") == 0;
            if (keys > 10) return refuse("more than 10 keys in a frame") == 0;
            if (!r.has(size_t(keys) * 8)) return refuse("an animation past the end of the file") == 0;
            r.at += size_t(keys) * 8;
            // The decoder keeps just the first section, so the others add nothing to the size.
            // They are still walked because the texture starts after the last one.
            if (s == 0) {
                out->keysOfFirst += keys;
                ++out->framesOfFirst;
            }
        }
    }
    out->textureAt = r.at;
    const bool texture = (out->flags & 4) != 0;
    if (texture) {
        // Flag 8 means a coded texture with its byte length in front; without it the pixels lie
        // plain, 2 bytes each.
        if (out->flags & 8) {
            if (!r.has(4)) return refuse("no texture length") == 0;
            uint32_t coded = r.u32();
            if (coded > kCodedTextureMax) return refuse("a coded texture longer than 65540 bytes") == 0;
            if (!r.has(coded)) return refuse("a texture past the end of the file") == 0;
        } else if (!r.has(size_t(kTexturePixels) * 2)) {
            return refuse("a texture past the end of the file") == 0;
        }
    }
    // Must cover the layout cardIconDecode builds. The two 40s make 80 bytes, for the 64-byte
    // header and the 16-byte animation head. With 1 shape, 36 vertices, 1 frame and 2 keys this is
    // 224 + 2 * (144 + 40) + 12 + 16 = 620, and a texture makes it 624 + 32768 = 33392.
    uint32_t size = up16(6 * out->shapes * out->vertices) + 2 * (up16(4 * out->vertices) + 40) + 12 * out->framesOfFirst +
                    8 * out->keysOfFirst;
    if (texture) size = up16(size) + kTexturePixels * 2;
    out->size = int32_t(size);
    return true;
}

// Normals count 4096 as 1.0, and the dot product is negated because the directions point away from
// the light. With normal (0, 0, 4096), one light along (0, 0, -1) of strength 0.5 and ambient
// 0.25, the sum is 0.75 and a channel of 200 becomes 150.
uint32_t litColour(const uint8_t rgb[3], const int16_t normal[3], const CardIconLights* lights) {
    float sum[3] = {lights->ambient[0], lights->ambient[1], lights->ambient[2]};
    const float n[3] = {normal[0] / 4096.0f, normal[1] / 4096.0f, normal[2] / 4096.0f};
    for (int l = 0; l < 3; ++l) {
        const float* d = lights->directions[l];
        float dot = -(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]);
        // A light behind the surface adds nothing; without this test it would darken what the
        // other lights give.
        if (dot > 0) {
            for (int c = 0; c < 3; ++c) sum[c] += dot * lights->colours[l][c];
        }
    }
    uint32_t out = 0x80000000u;
    for (int c = 0; c < 3; ++c) {
        float v = float(rgb[c]) * sum[c];
        uint32_t channel = v <= 0 ? 0 : v >= 255 ? 255 : uint32_t(v);
        out |= channel << (8 * c);
    }
    return out;
}

// The reader is taken by value, so the caller's position does not move. Clearing the pixels first
// leaves zeros wherever a coded texture ends early.
void unpackTexture(Reader r, bool coded, uint16_t* pixels) {
    std::memset(pixels, 0, kTexturePixels * 2);
    if (!coded) {
        for (uint32_t i = 0; i < kTexturePixels; ++i) pixels[i] = uint16_t(r.s16()) | 0x8000;
        return;
    }
    // The length is in bytes and the code works in 16-bit words, so an odd last byte is dropped.
    uint32_t words = r.u32() / 2;
    uint32_t done = 0, read = 0;
    while (done < kTexturePixels && read < words) {
        // A positive count repeats the next pixel, a negative one copies that many pixels as they
        // stand. The words 3, P, -2, Q, R give P P P Q R. A count of 0 writes nothing but still
        // uses up its word, so the loop moves on.
        int16_t count = r.s16();
        ++read;
        if (count > 0) {
            if (read >= words) break;
            uint16_t pixel = uint16_t(r.s16()) | 0x8000;
            ++read;
            for (int i = 0; i < count && done < kTexturePixels; ++i) pixels[done++] = pixel;
        } else if (count < 0) {
            // Both the output and the remaining words bound the copy, so a count larger than what
            // is left stops at the nearer end.
            for (int i = 0; i < -int(count) && done < kTexturePixels && read < words; ++i, ++read)
                pixels[done++] = uint16_t(r.s16()) | 0x8000;
        }
    }
}

}  // namespace

void cardIconLights(CardIconLights* out, const float directions[12], const float colours[12], const float ambient[4]) {
    for (int l = 0; l < 3; ++l) {
        const float* d = directions + 4 * l;
        float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A direction of length 0 stays zero instead of dividing by zero, and its light then adds
        // nothing in litColour. Otherwise (3, 0, 4) becomes (0.6, 0, 0.8).
        float scale = length > 0 ? 1.0f / length : 0.0f;
        // The inputs come in groups of four, and the fourth value of each is left out.
        for (int c = 0; c < 3; ++c) {
            out->directions[l][c] = d[c] * scale;
            out->colours[l][c] = colours[4 * l + c];
        }
    }
    for (int c = 0; c < 3; ++c) out->ambient[c] = ambient[c];
}

int32_t cardIconModelSize(const uint8_t* file, size_t length) {
    Layout layout;
    return check(file, length, &layout) ? layout.size : -1;
}

CardIconModel* cardIconDecode(void* buffer, size_t bufferSize, const uint8_t* file, size_t length,
                              const CardIconLights* lights) {
    Layout layout;
    // The check runs again here even if the caller has just asked for the size, because the reads
    // below depend on it.
    if (!buffer || !check(file, length, &layout) || size_t(layout.size) > bufferSize) return nullptr;
    auto* model = static_cast<CardIconModel*>(buffer);
    uint8_t* base = static_cast<uint8_t*>(buffer);
    // Clears the header alone, which leaves referenceCount at 0 for a single holder and texture at
    // 0 for none. The callers set heap afterwards.
    std::memset(model, 0, sizeof *model);
    model->valid = 1;
    model->shapes = int32_t(layout.shapes);
    model->flag0 = int32_t(layout.flags & 1);
    model->textureFlag = (layout.flags & 4) ? 1 : 0;
    model->vertexCount = int32_t(layout.vertices);
    const uint32_t S = layout.shapes, V = layout.vertices;
    // Places are kept as offsets from the start of the block. Their order and rounding must agree
    // with the size computed in check.
    model->positions = up16(sizeof(CardIconModel));
    model->uvs = up16(model->positions + 6 * S * V);
    model->colours = up16(model->uvs + 4 * V);
    model->animation = up16(model->colours + 4 * V);

    auto* positions = reinterpret_cast<int16_t*>(base + model->positions);
    auto* uvs = reinterpret_cast<int16_t*>(base + model->uvs);
    auto* colours = reinterpret_cast<uint32_t*>(base + model->colours);
    Reader r{file, length, 20};
    for (uint32_t v = 0; v < V; ++v) {
        for (uint32_t s = 0; s < S; ++s) {
            // The file keeps all shapes of one vertex together, while the model keeps all vertices
            // of one shape together. With 36 vertices, shape 1 of vertex 5 starts at element 3 *
            // (36 + 5) = 123.
            int16_t* p = positions + 3 * (size_t(s) * V + v);
            p[0] = r.s16();
            p[1] = r.s16();
            p[2] = r.s16();
            r.at += 2;
        }
        // Values in a braced list are evaluated from left to right, so the reads land in x, y, z
        // order; function arguments would not promise that.
        int16_t normal[3] = {r.s16(), r.s16(), r.s16()};
        r.at += 2;
        uvs[2 * v] = r.s16();
        uvs[2 * v + 1] = r.s16();
        const uint8_t rgb[3] = {file[r.at], file[r.at + 1], file[r.at + 2]};
        r.at += 4;
        // Without lights the file's own colours are kept, with the same alpha as the lit ones.
        colours[v] = lights ? litColour(rgb, normal, lights)
                            : 0x80000000u | uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
    }

    // The first section with its frames and keys; the others were walked over by the check.
    r.at = layout.animationAt + 4;
    auto* animation = reinterpret_cast<CardIconAnimation*>(base + model->animation);
    animation->frameLength = int32_t(r.u32());
    animation->speed = r.f32();
    animation->offset = r.f32();
    animation->frameCount = int32_t(r.u32());
    // Frames are packed one after another, 8 bytes and then 8 for each key, so a frame can be
    // reached only by stepping over those before it. cardIconShapeWeights walks them the same way.
    uint8_t* frame = base + model->animation + sizeof(CardIconAnimation);
    for (int32_t f = 0; f < animation->frameCount; ++f) {
        uint32_t shape = r.u32(), keys = r.u32();
        std::memcpy(frame, &shape, 4);
        std::memcpy(frame + 4, &keys, 4);
        for (uint32_t k = 0; k < keys; ++k) {
            CardIconKey key{r.f32(), r.f32()};
            std::memcpy(frame + 8 + 8 * k, &key, 8);
        }
        frame += 8 + 8 * keys;
    }
    if (model->textureFlag) {
        // The texture's place is known only now, since the length of the frames depends on their
        // keys.
        model->texture = up16(uint32_t(frame - base));
        r.at = layout.textureAt;
        unpackTexture(r, (layout.flags & 8) != 0, reinterpret_cast<uint16_t*>(base + model->texture));
    }
    return model;
}

void cardIconSetBackground(CardIconModel* model, const uint32_t corners[4][4], uint32_t transparency) {
    // Red goes into the lowest byte and the transparency into the highest: 16, 32, 48 with
    // transparency 128 gives 0x80302010.
    for (int i = 0; i < 4; ++i)
        model->background[i] = (corners[i][0] & 0xFF) | (corners[i][1] & 0xFF) << 8 | (corners[i][2] & 0xFF) << 16 |
                               (transparency & 0xFF) << 24;
}

void cardIconShapeWeights(const CardIconModel& model, float t, int32_t weights[kCardIconShapeSlots]) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&model);
    CardIconAnimation animation;
    std::memcpy(&animation, base + model.animation, sizeof animation);
    // Time runs at 60 animation frames a second: half a second at speed 1 and offset 0 gives 30.
    float p = t * animation.speed * 60.0f + animation.offset;
    if (animation.frameLength > 0 && std::isfinite(p)) {
        float length = float(animation.frameLength);
        // Wraps into the animation's length. With length 20, 30 becomes 10 and -5 becomes 15,
        // because floor rounds down for negatives too.
        p -= length * std::floor(p / length);
    }
    float frameWeights[kCardIconShapeSlots] = {};
    float sum = 0;
    const uint8_t* frame = base + model.animation + sizeof(CardIconAnimation);
    for (int32_t f = 0; f < animation.frameCount; ++f) {
        uint32_t shape, keys;
        std::memcpy(&shape, frame, 4);
        std::memcpy(&keys, frame + 4, 4);
        // A frame without keys keeps full weight.
        float w = 1.0f;
        if (keys > 0) {
            CardIconKey first, last;
            std::memcpy(&first, frame + 8, 8);
            std::memcpy(&last, frame + 8 + 8 * (keys - 1), 8);
            // Outside its keys a frame holds the weight of the nearest end instead of extending
            // the line.
            if (p < first.time) w = first.weight;
            else if (p >= last.time) w = last.weight;
            else {
                // Looks for the two keys around p and blends between them: from (0, 0) to (10, 1),
                // p = 4 gives 0.4. If keys out of time order leave no such pair, the weight stays
                // 1.
                for (uint32_t k = 0; k + 1 < keys; ++k) {
                    CardIconKey a, b;
                    std::memcpy(&a, frame + 8 + 8 * k, 8);
                    std::memcpy(&b, frame + 8 + 8 * (k + 1), 8);
                    if (p >= a.time && p < b.time) {
                        w = b.time > a.time ? a.weight + (b.weight - a.weight) * (p - a.time) / (b.time - a.time) : b.weight;
                        break;
                    }
                }
            }
        }
        if (shape < uint32_t(kCardIconShapeSlots)) frameWeights[shape] = w;
        sum += w;
        frame += 8 + 8 * keys;
    }
    for (int k = 0; k < kCardIconShapeSlots; ++k) weights[k] = 0;
    if (sum > 0 && std::isfinite(sum)) {
        // Weights a file can make out of range are held to what the morph can add up.
        for (int k = 0; k < kCardIconShapeSlots; ++k) {
            // Scales the weights to add up to about 4096, less what the cut to whole numbers
            // drops: 1 and 3 become 1024 and 3072.
            float w = 4096.0f / sum * frameWeights[k];
            weights[k] = std::isfinite(w) ? int32_t(std::fmax(-kWeightLimit, std::fmin(kWeightLimit, w))) : 0;
        }
    } else {
        // When the sum cannot be divided by, the first shape is shown whole; weights of zero would
        // collapse the model to a point.
        weights[0] = 4096;
    }
}

// The output needs room for three values per vertex. A model with one shape ignores the weights
// and is copied as it is.
void cardIconMorph(const CardIconModel& model, const int32_t weights[kCardIconShapeSlots], int16_t* out) {
    const int16_t* positions = model.positionData();
    const size_t V = size_t(model.vertexCount);
    if (model.shapes == 1) {
        std::memcpy(out, positions, 6 * V);
        return;
    }
    for (size_t v = 0; v < V; ++v) {
        for (int c = 0; c < 3; ++c) {
            int64_t sum = 0;
            for (int s = 0; s < model.shapes && s < kCardIconShapeSlots; ++s)
                sum += int64_t(positions[3 * (size_t(s) * V + v) + c]) * weights[s];
            // Takes the 4096 scale out again: positions 100 and 200 with weights 1024 and 3072 sum
            // to 716800, which gives 175.
            sum >>= 12;
            // Weights outside 0 to 4096 can push a position past 16 bits; it is held at the limit
            // rather than wrapping to the other side.
            out[3 * v + c] = int16_t(sum < INT16_MIN ? INT16_MIN : sum > INT16_MAX ? INT16_MAX : sum);
        }
    }
}

// --- heaps and slots ---------------------------------------------------------------------------

namespace {

struct IconHeap {
    omkstd::Allocator allocator;
    bool attached = false;
};
IconHeap g_heaps[2];
struct IconSlot {
    void* buffer = nullptr;
    bool holds = false;
};
IconSlot g_slots[2];

}  // namespace

void cardIconHeapAttach(int index, void* block, uint32_t size) {
    if (index < 0 || index > 1 || !block) return;
    g_heaps[index].allocator.attachBlock(block, size);
    g_heaps[index].attached = true;
}

void cardIconHeapDetach(int index) {
    if (index < 0 || index > 1 || !g_heaps[index].attached) return;
    g_heaps[index].allocator.detachBlock();
    g_heaps[index].attached = false;
}

// Does nothing unless both heaps are attached. A failed allocation leaves a null buffer, which
// cardIconSlotLoad refuses.
void cardIconSlotsCreate() {
    if (!g_heaps[0].attached || !g_heaps[1].attached) return;
    for (int i = 0; i < 2; ++i) {
        g_slots[i].buffer = g_heaps[i].allocator.alloc(kCardIconSlotSize, 16);
        g_slots[i].holds = false;
    }
}

// Has to run while both heaps are still attached, or the slots keep their old pointers.
void cardIconSlotsDestroy() {
    if (!g_heaps[0].attached || !g_heaps[1].attached) return;
    for (int i = 0; i < 2; ++i) {
        if (g_slots[i].buffer) g_heaps[i].allocator.free(g_slots[i].buffer);
        g_slots[i] = IconSlot{};
    }
}

CardIconModel* cardIconLoad(const uint8_t* file, size_t length, const CardIconLights* lights, int* error) {
    auto fail = [&](int code) -> CardIconModel* {
        if (error) *error = code;
        return nullptr;
    };
    // The heap is tested before the file, so error 2 can come back for a file that would also be
    // refused.
    if (!g_heaps[1].attached) return fail(2);
    int32_t size = cardIconModelSize(file, length);
    if (size < 0) return fail(1);
    void* block = g_heaps[1].allocator.alloc(uint32_t(size), 16);
    if (!block) return fail(2);
    CardIconModel* model = cardIconDecode(block, size_t(size), file, length, lights);
    if (!model) {
        g_heaps[1].allocator.free(block);
        return fail(1);
    }
    // Set after decoding, which clears the header; cardIconRelease picks the heap to free into
    // from this.
    model->heap = 1;
    if (error) *error = 0;
    return model;
}

// The buffer stays with the slot for the next load. An empty slot returns at once without the
// wait.
void cardIconSlotClear(int slot) {
    if (slot < 0 || slot > 1 || !g_slots[slot].holds) return;
    static_cast<CardIconModel*>(g_slots[slot].buffer)->valid = 0;
    g_slots[slot].holds = false;
    waitFields(2);  // no frame still being drawn may use it
}

CardIconModel* cardIconSlotLoad(int slot, const uint8_t* file, size_t length, const CardIconLights* lights) {
    if (slot < 0 || slot > 1 || !g_slots[slot].buffer) return nullptr;
    // The new model overwrites the same buffer, so the old one must be out of use first. A refused
    // file therefore leaves the slot empty, not with its former icon.
    cardIconSlotClear(slot);
    int32_t size = cardIconModelSize(file, length);
    if (size < 0 || uint32_t(size) > kCardIconSlotSize) return nullptr;
    CardIconModel* model = cardIconDecode(g_slots[slot].buffer, kCardIconSlotSize, file, length, lights);
    if (!model) return nullptr;
    model->heap = slot;
    g_slots[slot].holds = true;
    return model;
}

CardIconModel* cardIconSlotModel(int slot) {
    if (slot < 0 || slot > 1 || !g_slots[slot].holds) return nullptr;
    return static_cast<CardIconModel*>(g_slots[slot].buffer);
}

void cardIconRelease(CardIconModel* model, bool noWait) {
    if (!model) return;
    // The count holds extra holders, so with 1 the first release brings it to 0 and returns, and
    // the second brings it to -1 and goes on to free.
    if (--model->referenceCount >= 0) return;
    // Marked invalid before the wait, so that code testing the flag stops using the model while
    // the fields pass.
    model->valid = 0;
    if (!noWait) waitFields(2);
    const int heap = model->heap == 0 ? 0 : 1;
    if (g_heaps[heap].attached) g_heaps[heap].allocator.free(model);
}

}  // namespace kzqx_menu
