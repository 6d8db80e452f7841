/*
 * Measures how much of a light source is visible and draws flares and glows scaled by the answer.
 * A query draws a small depth-tested square into the frame's alpha and records a command that puts
 * its result in the current slot of the glare buffer; glareReadback then copies that buffer to
 * game memory and restarts the slot count. Queried draws step through the same counter, so they
 * must come in the order in which their queries were recorded. Plain glows use a constant
 * full-visibility result and take no slot. The models are assembled on the CPU as VIF packets, and
 * both kinds of draw go through drawFlareModel.
 */
#include "game/gl/glare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/vu_math.h"
#include "kernel/game_heap.h"

namespace {

constexpr uint32_t kFlareGlowProgram = 0x2F7;
constexpr int kGlareCapDepthTest = 5, kGlareCapBlend = 6, kGlareCapAlphaTest = 4, kGlareCapCulling = 15;
constexpr uint32_t kGlareBlendAdd = 0x48, kGlareBlendSource = 0x88;

// --- the built-in models, as console model packets ------------------------------------------

// One part's VIF codes: positions at quadword 0, texture coordinates with the strip data in
// their w fields from 64, colours from 128 and the GIF tag at 0xC0, each unpacked as V4-32.
struct GlarePartVertex {
    float x, y, z;
    uint32_t rgba;
    float s = 0.0f, t = 0.0f;  // texture coordinates (the textured models')
};

void glarePut32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(&out[at], &v, 4);
}
void glarePutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    glarePut32(out, v);
}
// Appends one UNPACK V4-32 code: the quadword count goes in bits 16 to 23 and the destination
// address in the low ten bits. The caller must append exactly count x 16 bytes of data after it.
void glareUnpackV4(std::vector<uint8_t>& out, uint32_t address, uint32_t count) {
    glarePut32(out, 0x6C000000u | (count & 0xFF) << 16 | (address & 0x3FF));
}

// Holds at most 64 vertices a part, because positions start at quadword 0, texture coordinates at
// 64, colours at 128 and the tag at 192; one vertex more would run into the next area. The strip
// lengths must add up to the number of vertices.
std::vector<uint8_t> glarePartPacket(const std::vector<GlarePartVertex>& v, const std::vector<uint32_t>& strips, uint32_t prim) {
    std::vector<uint8_t> out;
    const auto n = uint32_t(v.size());
    glareUnpackV4(out, 0, n);
    for (const GlarePartVertex& p : v) {
        glarePutFloat(out, p.x);
        glarePutFloat(out, p.y);
        glarePutFloat(out, p.z);
        glarePutFloat(out, 1.0f);
    }
    // The w fields carry a strip count followed by one entry a strip, so this area needs strips +
    // 1 quadwords even when there are fewer vertices than that.
    const uint32_t a = std::max<uint32_t>(n, uint32_t(strips.size()) + 1);
    glareUnpackV4(out, 64, a);
    for (uint32_t k = 0; k < a; ++k) {
        glarePutFloat(out, k < n ? v[k].s : 0.0f);
        glarePutFloat(out, k < n ? v[k].t : 0.0f);
        // Bit 4 of the GS PRIM value is texture mapping, so q is 1 for the textured models (0x5C)
        // and 0 for the untextured ones (0x4C).
        glarePutFloat(out, k < n && prim & 0x10 ? 1.0f : 0.0f);
        // Written as integer bits, not as a float: first the number of strips, then three indices
        // for each triangle of a strip. A strip of 4 vertices gives 3 * (4 - 2) = 6, and one of 6
        // gives 12.
        glarePut32(out, k == 0 ? uint32_t(strips.size()) : (k <= strips.size() ? 3 * (strips[k - 1] - 2) : 0));
    }
    // Each colour byte is widened to a 32-bit integer of its own, with red taken from the lowest
    // byte of rgba.
    glareUnpackV4(out, 128, n);
    for (const GlarePartVertex& p : v)
        for (int j = 0; j < 4; ++j) glarePut32(out, (p.rgba >> (8 * j)) & 0xFF);
    glareUnpackV4(out, 0xC0, 1);
    glarePut32(out, n | 1u << 15);                         // NLOOP, EOP
    glarePut32(out, 1u << 14 | prim << 15 | 3u << 28);     // PRE, PRIM, PACKED, NREG 3
    glarePut32(out, 0x412);                                // ST, RGBAQ, XYZF2
    glarePut32(out, 0);
    while (out.size() % 16) glarePut32(out, 0);
    return out;
}

// A model of the given parts in one game-heap block: the header, the part entries, the packets.
const RvgModelHeader* buildGlareModel(const std::vector<std::vector<uint8_t>>& parts, uint16_t vertices,
                                 uint16_t triangles, uint16_t textureIndex = 0) {
    // Rounding up puts the first packet on a 16-byte boundary: one part needs 16 + 8 = 24 bytes
    // and starts its packet at 32, while four parts need exactly 48. Packets are whole quadwords,
    // so the later ones stay aligned too.
    size_t size = 16 + 8 * parts.size();
    size = (size + 15) & ~size_t(15);
    const size_t first = size;
    for (const auto& p : parts) size += p.size();
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(16, size));
    if (!block) return nullptr;
    std::memset(block, 0, size);
    auto* h = reinterpret_cast<RvgModelHeader*>(block);
    h->self = rvg_game_ref(block);
    h->partCount = uint16_t(parts.size());
    h->counts[0] = vertices;
    h->counts[1] = triangles;
    auto* entries = reinterpret_cast<RvgModelPartEntry*>(block + 16);
    size_t at = first;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::memcpy(block + at, parts[i].data(), parts[i].size());
        entries[i].packet = rvg_game_ref(block + at);
        // The packet's length in quadwords. The glow disc's is 4 codes of 4 bytes, 3 x 28
        // quadwords and the tag, 1376 bytes or 86 quadwords.
        entries[i].value = uint16_t(parts[i].size() / 16);
        // drawFlareModel reads this as the texture set to bind, 1 or 2; with 0 it binds nothing.
        entries[i].material = textureIndex;
        at += parts[i].size();
    }
    return h;
}

constexpr float kGlarePi = 3.14159265358979f;

// A 14-sided disc, white at the centre and fading to zero at the rim. Each of the 7 strips is rim
// k, centre, rim k + 1, rim k + 2, which makes two neighbouring triangles that share the centre.
const RvgModelHeader* buildGlowDisc() {
    std::vector<GlarePartVertex> v;
    // The index wraps at 14, so the last strip's k + 2 = 14 gives exactly the first rim point and
    // the disc closes without a gap.
    auto rim = [](int k) {
        const float a = 2.0f * kGlarePi * float(k % 14) / 14.0f;
        return GlarePartVertex{k % 14 == 0 ? 1.0f : std::cos(a), k % 14 == 0 ? 0.0f : std::sin(a), 0.0f, 0u};
    };
    for (int k = 0; k <= 12; k += 2) {
        v.push_back(rim(k));
        v.push_back({0.0f, 0.0f, 0.0f, 0xFFFFFFFFu});
        v.push_back(rim(k + 1));
        v.push_back(rim(k + 2));
    }
    return buildGlareModel({glarePartPacket(v, std::vector<uint32_t>(7, 4), 0x4C)}, 28, 14);
}

// The flare shape: 72 triangles about the centre (21, 21, 21 and 9 to a part), a ring of rays
// whose tips reach out and back; the centre coloured, the outer points dark.
const RvgModelHeader* buildFlareShape() {
    std::vector<std::vector<uint8_t>> parts;
    int k = 0;
    // 21 triangles are 63 separate vertices, the most whole triangles that fit the packet's
    // 64-vertex areas. k runs on across the parts, so the ring continues from one part to the
    // next.
    for (int count : {21, 21, 21, 9}) {
        std::vector<GlarePartVertex> v;
        for (int t = 0; t < count; ++t, ++k) {
            const float a0 = 2.0f * kGlarePi * float(k) / 72.0f, a1 = 2.0f * kGlarePi * float(k + 1) / 72.0f;
            // The radius alternates between 1.25 at even k and 0.625 at odd k. Each triangle's
            // second radius is the next one's first, and as 72 is even the last triangle ends on
            // the radius the first began with.
            const float r0 = (k % 2 ? 20.0f : 40.0f) / 32.0f, r1 = ((k + 1) % 2 ? 20.0f : 40.0f) / 32.0f;
            // Only blue varies, through 160, 200 and 240 as k % 3 goes from 0 to 2; red and green
            // stay at 255 and 200.
            const uint32_t warm = 0xFF000000u | uint32_t(160 + 40 * (k % 3)) << 16 | 200u << 8 | 255u;
            v.push_back({0.0f, 0.0f, 0.0f, warm});
            v.push_back({r0 * std::cos(a0), r0 * std::sin(a0), 0.0f, 0u});
            v.push_back({r1 * std::cos(a1), r1 * std::sin(a1), 0.0f, 0u});
        }
        parts.push_back(glarePartPacket(v, std::vector<uint32_t>(size_t(count), 3), 0x4C));
    }
    return buildGlareModel(parts, 216, 72);
}

// The textured quad: one strip over -1..1 with the whole texture, of texture set 1.
const RvgModelHeader* buildQuad() {
    constexpr uint32_t kGrey = 0xFF808080u;
    const std::vector<GlarePartVertex> v = {{1, 1, 0, kGrey, 0, 0}, {-1, 1, 0, kGrey, 1, 0},
                                            {1, -1, 0, kGrey, 0, 1}, {-1, -1, 0, kGrey, 1, 1}};
    return buildGlareModel({glarePartPacket(v, {4}, 0x5C)}, 4, 2, 1);
}

// The mirrored quad: two strips of six down the halves x 0..1 and -1..0, the texture's corner at
// (0, 0) on the outer edges and (1, 1) at the middle, so that one quadrant of texture set 2 is
// mirrored into all four.
const RvgModelHeader* buildMirroredQuad() {
    constexpr uint32_t kGrey = 0x80808080u;
    std::vector<GlarePartVertex> v;
    for (float outer : {1.0f, -1.0f}) {
        for (float y : {1.0f, 0.0f, -1.0f}) {
            // t is 0 at the top and bottom edges and 1 at the middle line, which mirrors the
            // texture vertically just as s mirrors it between the two halves.
            v.push_back({outer, y, 0, kGrey, 0.0f, 1.0f - std::fabs(y)});
            v.push_back({0.0f, y, 0, kGrey, 1.0f, 1.0f - std::fabs(y)});
        }
    }
    return buildGlareModel({glarePartPacket(v, {6, 6}, 0x5C)}, 12, 8, 2);
}

// Four words of 255: the result a glow reads (full visibility).
const uint32_t* glareFullVisibility() {
    // The block is kept once allocated; after a failed allocation the pointer stays null and the
    // next call tries again.
    static uint32_t* words = nullptr;
    if (!words) {
        words = static_cast<uint32_t*>(gameHeapMemalign(16, 16));
        if (words) std::fill(words, words + 4, 255u);
    }
    return words;
}

// Extracts a register field, so glareField(v, 16, 6) gives bits 16 to 21. bits must be below 32
// for the shift to be defined.
uint32_t glareField(uint64_t value, int shift, int bits) { return uint32_t(value >> shift) & ((1u << bits) - 1); }

}  // namespace

// The static local makes the build happen on the first call alone; later calls return the same
// pointer, which callers must not free. The three functions below work the same way.
const RvgModelHeader* glowDiscModel() {
    static const RvgModelHeader* model = buildGlowDisc();
    return model;
}

const RvgModelHeader* flareShapeModel() {
    static const RvgModelHeader* model = buildFlareShape();
    return model;
}

const RvgModelHeader* glareQuadModel() {
    static const RvgModelHeader* model = buildQuad();
    return model;
}

const RvgModelHeader* glareMirroredQuadModel() {
    static const RvgModelHeader* model = buildMirroredQuad();
    return model;
}

// Stores the buffer layout and restarts the slot count. The readback pointer is left as it was;
// only glareReadback sets it.
void glareInit(GlareBuffers* g, float ratio, uint32_t frameAddress, int32_t frameWidth, int32_t frameHeight,
               uint32_t glareAddress, int32_t glareRows, uint32_t reduceAddress, int32_t reduceWidth,
               int32_t reduceHeight, const void* textureSet1, const void* textureSet2) {
    g->ratio = ratio;
    g->frameAddress = frameAddress;
    g->frameWidth = frameWidth;
    g->frameHeight = frameHeight;
    g->address = glareAddress;
    g->rows = glareRows;
    g->reduceAddress = reduceAddress;
    g->reduceWidth = reduceWidth;
    g->reduceHeight = reduceHeight;
    g->textures[0] = textureSet1;
    g->textures[1] = textureSet2;
    g->slot = 0;
}

// destination must hold 64 x rows x 4 bytes and stay valid while flares are drawn, since
// drawQueriedModel points into it. Resetting the slot makes the first queried draw afterwards read
// the first query's result.
void glareReadback(GlareBuffers* g, void* destination) {
    g->readback = static_cast<uint8_t*>(destination);
    rvg_readback_async_next();
    rvgReadback(g->address, 0, 64, 0, 0, 64, g->rows, destination);
    g->slot = 0;
}

// Returns 0 without taking a slot when the square lies outside the frame. The caller must then
// skip the matching queried draw, or each later flare would read its neighbour's result.
int flareQueryAt(GlareBuffers* g, float x, float y, float size, float intensity) {
    // The size is cut to whole pixels: size 5.7 at x = 100.4 gives n = 5, left = int(100 - 2.5) =
    // 97 and right = 102. Sizes below 3 are drawn 2 pixels wide.
    const int n = int(size);
    const float half = float(n) / 2.0f;
    const float xi = std::round(x), yi = std::round(y);
    const int left = int(xi - half), top = int(yi - half);
    if (left + n < 0 || left > g->frameWidth || top + n < 0 || top > g->frameHeight) return 0;
    const int right = n < 3 ? left + 2 : left + n, bottom = n < 3 ? top + 2 : top + n;
    // The footprint's alpha cleared, then the footprint drawn depth-tested.
    rvgColorMask(0, 0, 0, 1);
    rvgDepthMask(0);
    rvgColor(0);
    rvgDisable(kGlareCapDepthTest);
    rvgDisable(kGlareCapBlend);
    rvgDrawRect(left, top, right + 2, bottom + 2);
    rvgEnable(kGlareCapDepthTest);
    rvgColor4f(1.0f, 1.0f, 1.0f, 2.0f);
    rvgDrawRect(left, top, right, bottom);
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int width = std::min(g->frameWidth - 1, right) - x0, height = std::min(g->frameHeight - 1, bottom) - y0;
    // Scales with the area left after clipping to the frame, so a source half off the edge counts
    // about half. Inside the frame, a 16 x 16 square whose caller passed intensity / 256 comes to
    // a quarter of the intensity.
    const float w = float(width) * float(height) * intensity * 0.25f;
    const uint32_t grey = rvgPackColor(w, w, w, 1.0f, 255.0f) & 0xFF;
    rvgFlushState();
    RvgFlareQuery q{};
    // Read while the footprint's own state is still set, so the query describes the frame, depth
    // buffer and depth test it was drawn with; the state changes further down must stay after
    // this.
    const uint64_t frame = rvgContext.context[GS_FRAME], zbuf = rvgContext.context[GS_ZBUF], test = rvgContext.context[GS_TEST];
    // The GS gives the frame base in units of 2048 words, and 32 blocks of 64 words make one such
    // unit. The depth base is converted the same way.
    q.screen_block = glareField(frame, 0, 9) * 32;
    q.screen_fbw = glareField(frame, 16, 6);
    q.screen_psm = glareField(frame, 24, 6);
    q.screen_width = g->frameWidth;
    q.screen_height = g->frameHeight;
    q.depth_block = glareField(zbuf, 0, 9) * 32;
    // The register holds only the low four bits of the depth format; GS depth formats have 0x30
    // above them.
    q.depth_psm = glareField(zbuf, 24, 4) | 0x30;
    // With the depth test switched off the comparison becomes 1, the GS code for always passing.
    q.depth_test = glareField(test, 16, 1) ? glareField(test, 17, 2) : 1;
    q.depth = rvgContext.screenDepth & 0xFFFFFF;
    q.field = rvgContext.fieldDrawing;
    q.box_x = x0;
    q.box_y = y0;
    q.box_columns = width;
    q.box_rows = height;
    q.rect_count = 1;
    q.rects[0][0] = left;
    q.rects[0][1] = top;
    q.rects[0][2] = right;
    q.rects[0][3] = bottom;
    // Brings 0..255 to the GS range in which 128 stands for one: 255 * 129 / 256 = 128.
    q.colour = grey * 129 / 256;
    q.strip_block = g->address / 64;
    q.strip_rows = uint32_t(g->rows);
    q.index = uint32_t(g->slot);
    rvg_record_flare_query(q);
    // Leaves a fixed state rather than the caller's: all channels and depth writable, depth test
    // and blending on, source blending.
    rvgColorMask(1, 1, 1, 1);
    rvgEnable(kGlareCapBlend);
    rvgBlendFunc(kGlareBlendSource, 0.0f);
    rvgColor4f(w, w, w, 1.0f);
    rvgDepthMask(1);
    g->slot++;
    return 1;
}

int flareQueryNdc(GlareBuffers* g, const float point[3], float intensity, float size) {
    rvgProjectionClip(std::max(0.0f, point[2] - 0.2f));
    const float x = (point[0] * 0.5f + 0.5f) * float(g->frameWidth);
    const float y = (0.5f - point[1] * 0.5f) * float(g->frameHeight);
    const float d = std::max(size, 2.0f);
    const int n = int(d);
    // Dividing by n x n cancels the area factor in flareQueryAt, so the result of an unclipped
    // square doesn't depend on its size. d is at least 2, so the divisor is never zero.
    return flareQueryAt(g, x, y, d, intensity / float(n * n));
}

float projectToScreen(const float point[3], float* x, float* y) {
    rvgSyncScreenMatrix();
    const float p[4] = {point[0], point[1], point[2], 1.0f};
    float clip[4], screen[4];
    vu_vector_transform(clip, p, rvgVu.combined);
    vu_screen_point(screen, clip, rvgContext.screen);
    const VuPacked v = vu_pack_vertex(screen);
    // The offsets are the two 16-bit halves of XYOFFSET, in sixteenths of a pixel like the packed
    // vertex. In field drawing a field has half the lines, so dividing by 8 gives whole-frame
    // lines: a difference of 800 is 50 lines in a frame and 100 in a field.
    const int32_t ox = int32_t(rvgContext.context[GS_XYOFFSET] & 0xFFFF), oy = int32_t((rvgContext.context[GS_XYOFFSET] >> 32) & 0xFFFF);
    *x = float(int32_t(v.x) - ox) / 16.0f;
    *y = float(int32_t(v.y) - oy) / (rvgContext.fieldDrawing ? 8.0f : 16.0f);
    rvgScreenDepth(v.depth, v.fog);
    // A w of zero has no projection; 2.0 lies outside -1..1, so flareQueryWorld rejects such a
    // point.
    return clip[3] != 0.0f ? clip[2] / clip[3] : 2.0f;
}

int flareQueryWorld(GlareBuffers* g, const float point[3], float intensity, float size) {
    rvgPushMatrix();
    // Without the translation only the point's direction from the eye counts, so moving the view
    // doesn't shift the source.
    rvgClearTranslation();
    float x = 0.0f, y = 0.0f;
    const float z = projectToScreen(point, &x, &y);
    rvgPopMatrix();
    // Written as a negated range so that a z that is not a number is rejected too. The matrix is
    // already popped, so this return leaves the stack balanced.
    if (!(z >= -1.0f && z <= 1.0f)) return 0;
    // Replaces the depth that projectToScreen set from the point, so the footprint is tested at
    // depth 0.
    rvgScreenDepth(0, 0);
    const int n = int(size);
    return flareQueryAt(g, x, y, size, n > 0 ? intensity / float(n * n) : intensity);
}

void drawFlareModel(GlareBuffers* g, const RvgModelHeader* model, const void* result, int32_t offset, float red,
                    float green, float blue) {
    if (rvgContext.drawMode == 0 || !model) return;
    // The part entries follow the header directly, where buildGlareModel puts them.
    const auto* parts = reinterpret_cast<const RvgModelPartEntry*>(model + 1);
    const auto* destination = g->readback;
    const auto* at = static_cast<const uint8_t*>(result);
    // A row is 64 slots of 4 bytes, hence 256. Only results inside the readback block belong to a
    // query; the full-visibility words lie elsewhere and leave the part's strip fields zero.
    const bool inside = destination && at >= destination && at < destination + size_t(g->rows) * 256;
    for (int i = 0; i < model->partCount; ++i) {
        const int textureIndex = parts[i].material;
        if (textureIndex == 1 || textureIndex == 2) {
            if (const void* set = g->textures[textureIndex - 1]) rvgBindTexture(texture_set_record_in(set, 0));
        }
        rvgDrawUpdates();
        RvgModelPart part;
        std::memset(&part, 0, sizeof part);
        part.model = rvg_game_ref(model);
        part.index = i;
        part.light_program = kFlareGlowProgram;
        // Two lighting units go to the glow program: the colour, then the index of the word to
        // read within the result quadword.
        const float units[2][4] = {{red, green, blue, 0.0f}, {float(offset), 0.0f, 0.0f, 0.0f}};
        std::memcpy(part.lighting, units, sizeof units);
        part.lighting_units = 2;
        part.rgb_scale = 128.0f;
        part.alpha_scale = 128.0f;
        part.frame_fraction = rvgFrameFraction();
        part.forced_attributes = rvgContext.primAttributes;
        part.flare_results = rvg_game_ref(result);
        part.flare_index = offset;
        if (inside) {
            part.flare_strip_block = g->address / 64;
            part.flare_strip_rows = uint32_t(g->rows);
            // Recovers the slot number from the pointer: for slot 6, drawQueriedModel passes
            // readback + 16 and offset 2, and 2 + 16 / 4 is 6 again.
            part.flare_query = uint32_t(offset + (at - destination) / 4);
        }
        rvg_record_model(rvgContext.drawInfo, part, rvgContext.fieldDrawing);
    }
}

void drawGlowDisc(GlareBuffers* g, const RvgModelHeader* model, float red, float green, float blue, float intensity) {
    const float k = intensity * 0.5f;
    drawFlareModel(g, model, glareFullVisibility(), 0, red * k, green * k, blue * k);
}

void drawQueriedModel(GlareBuffers* g, const RvgModelHeader* model, float red, float green, float blue) {
    // The result pointer is kept on a 16-byte boundary by rounding the slot down to a multiple of
    // four; the remainder travels as the offset.
    const uint8_t* result = g->readback ? g->readback + 4 * (g->slot & ~3) : nullptr;
    drawFlareModel(g, model, result, g->slot % 4, red, green, blue);
    // Advances even when drawFlareModel returns early, so the flares that follow stay matched to
    // their queries.
    g->slot++;
}

void drawFlareAt(GlareBuffers* g, int flags, const float point[3], const RvgModelHeader* model, float pull, float red,
                 float green, float blue, float intensity, float size, float glowIntensity, float glowSize) {
    rvgDepthMask(0);
    rvgEnable(kGlareCapBlend);
    rvgBlendFunc(kGlareBlendAdd, 0.0f);
    // Replaces the current matrix without saving it, so a caller that needs its own must push it
    // first.
    rvgLoadIdentity();
    const float z = point[2];
    // Slides the point along its line of sight, which keeps its place on the screen: z = -10 with
    // a pull of 2 gives k = 0.8. A point at z = 0 isn't moved.
    const float k = z != 0.0f ? (-z - pull) / -z : 1.0f;
    rvgTranslate(point[0] * k, point[1] * k, point[2] * k);
    if (flags & 1) {
        // The push keeps the model's scale away from the glow below, which starts again from the
        // translated matrix.
        rvgPushMatrix();
        rvgScale(size, size, size);
        if (flags & 2) {
            rvgEnable(kGlareCapDepthTest);
            drawGlowDisc(g, model, red, green, blue, intensity);
        } else {
            // The query has already measured occlusion, so the queried model is drawn whole rather
            // than cut by nearby geometry.
            rvgDisable(kGlareCapDepthTest);
            drawQueriedModel(g, model, red * intensity, green * intensity, blue * intensity);
        }
        rvgPopMatrix();
    }
    if (glowIntensity > 0.0f && glowSize > 0.0f && -z > 1.0f) {
        rvgScale(glowSize, glowSize, glowSize);
        rvgEnable(kGlareCapDepthTest);
        drawGlowDisc(g, glowDiscModel(), red, green, blue, glowIntensity);
    }
    rvgDepthMask(1);
}

void drawFlareAtLight(GlareBuffers* g, const float point[3], const float stretch[4], float pull, float red,
                      float green, float blue, float intensity) {
    rvgPushMatrix();
    if (intensity > 0.0f) {
        rvgDepthMask(0);
        rvgEnable(kGlareCapBlend);
        rvgEnable(kGlareCapDepthTest);
        rvgBlendFunc(kGlareBlendAdd, 0.0f);
        const float z = point[2];
        // The eye looks down negative z, so a positive z is behind it.
        if (z <= 0.0f) {
            const float k = z != 0.0f ? (-z - pull) / -z : 1.0f;
            // Laid out by columns: the first two stretch values are where the disc's x axis goes,
            // the next two its y axis, and the last four the pulled position.
            const float m[16] = {stretch[0], stretch[1], 0.0f, 0.0f, stretch[2], stretch[3], 0.0f, 0.0f,
                                 0.0f, 0.0f, 1.0f, 0.0f, point[0] * k, point[1] * k, z * k, 1.0f};
            rvgLoadMatrix(m);
            drawGlowDisc(g, glowDiscModel(), red, green, blue, intensity);
        }
        rvgDepthMask(1);
    }
    rvgPopMatrix();
}

void drawModelBillboard(GlareBuffers* g, const float point[3], const RvgModelHeader* model, float size, float red,
                        float green, float blue) {
    rvgDepthMask(0);
    rvgPushMatrix();
    rvgClearTranslation();
    rvgTranslate(point[0], point[1], point[2]);
    // Must follow the translation, which still needs the view's rotation to place the point;
    // dropping the rotation afterwards turns the model to face the viewer.
    rvgIdentityRotation();
    // Sets the blend function but doesn't switch blending on, so it must be on already, as
    // flareQueryAt leaves it.
    rvgBlendFunc(kGlareBlendAdd, 0.0f);
    rvgScale(size, size, size);
    rvgDisable(kGlareCapDepthTest);
    drawQueriedModel(g, model, red, green, blue);
    rvgPopMatrix();
    rvgDepthMask(1);
}

void drawGlowAt(GlareBuffers* g, const float point[3], float red, float green, float blue, float intensity,
                float size) {
    // This form also rejects a size that is not a number.
    if (!(size > 0.0f)) return;
    rvgDepthMask(0);
    rvgDisable(kGlareCapDepthTest);
    rvgDisable(kGlareCapCulling);
    rvgDisable(kGlareCapAlphaTest);
    rvgBlendFunc(kGlareBlendAdd, 0.0f);
    rvgPushMatrix();
    rvgClearTranslation();
    rvgTranslate(point[0], point[1], point[2]);
    rvgIdentityRotation();
    rvgScale(size, size, size);
    drawGlowDisc(g, glowDiscModel(), red, green, blue, intensity);
    rvgPopMatrix();
    rvgDepthMask(1);
    // Culling and depth writes are switched back on, but the depth and alpha tests stay off for
    // whatever is drawn next.
    rvgEnable(kGlareCapCulling);
}
