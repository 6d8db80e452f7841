/*
 * Turns draw, clear and blend calls into recorded commands, with pending registers flushed ahead
 * of the primitives that depend on them. Rectangles, lines and fans are built into screen vertices
 * from a snapshot of the state and recorded as primitives. Strips, batches and 16-bit triangles
 * are recorded with c.drawInfo, which carries the matrix and draw mode and must be brought up to
 * date first. Clears and blend passes write registers directly, past the shadow copies, and then
 * mark those slots dirty so that the next flush restores the normal state.
 */
#include "game/gl/gl_draw.h"

#include <cstring>

#include "game/gl/gl_context.h"
#include "game/gl/gl_context_ref.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "kernel/game_heap.h"

namespace {

constexpr uint32_t kTest1 = 0x47, kZbuf1 = 0x4E, kFrame1 = 0x4C, kScissor1 = 0x40, kXyoffset1 = 0x18;
constexpr uint32_t kAlpha1 = 0x42, kTex1_1 = 0x14, kTex0_1 = 0x06, kClamp1 = 0x08, kTexflush = 0x3F, kDthe = 0x45;

// Needed after a direct write with ad: the shadow still holds the wanted value, but without the
// mark no flush would send it again.
void markContext1(int slot) { c.dirty.context |= 1u << slot; }

void ad(uint32_t address, uint64_t value) { rvg_record_ad(address, uint32_t(value), uint32_t(value >> 32)); }

// Vertices on the stack for the usual sizes, from the game heap beyond.
class VertexSpace {
public:
    // Up to 128 vertices use the local array and 129 or more go to the heap. When the heap has no
    // room get returns null, and the caller must give up the draw.
    explicit VertexSpace(int count) {
        if (count <= kLocal) {
            p_ = local_;
        } else {
            heap_ = static_cast<RvgPrimVertex*>(gameHeapAllocArray(size_t(count), sizeof(RvgPrimVertex)));
            p_ = heap_;
            if (!p_) rvgFaultOnce("vertex-heap", "PC: a draw of %d vertices found no game heap: not drawn\n", count);
        }
    }
    ~VertexSpace() {
        if (heap_) gameHeapFree(heap_);
    }
    // A copy would free the same heap block twice, and its p_ could point into the other object's
    // local array.
    VertexSpace(const VertexSpace&) = delete;
    VertexSpace& operator=(const VertexSpace&) = delete;
    RvgPrimVertex* get() { return p_; }

private:
    static constexpr int kLocal = 128;
    RvgPrimVertex local_[kLocal];
    RvgPrimVertex* heap_ = nullptr;
    RvgPrimVertex* p_;
};

// The builders return the primitive code and vertex count packed in one value; a count of zero
// records nothing.
void recordBuilt(uint64_t built, const RvgPrimVertex* vertices) {
    if (rvgCountOf(built) > 0) rvg_record_prim(rvgPrimOf(built), vertices, rvgCountOf(built), c.fieldDrawing);
}

// The projection's depth as a linear function of w, when it is one (a perspective matrix).
void depthFromW(RvgModelContext* info) {
    float p[4][4];
    vu_matrix_stack_get(&rvgVu, c.matrixMode, 1, p);
    info->depth_slope = 0.0f;
    info->depth_offset = 0.0f;
    info->depth_exact = 0.0f;
    // The squared length of the x, y, z part of the w column. It is close to zero when w does not
    // vary with position, as in an orthographic projection, and then the three results stay 0.
    float s = p[0][3] * p[0][3] + p[1][3] * p[1][3] + p[2][3] * p[2][3];
    if (!(s > 1e-20f)) return;
    // Projects the z column onto the w column to get the slope; d0 to d2 are what the slope fails
    // to explain. With w column (0, 0, 1, 0) and z column (0, 0, 1.5, -3) the slope is 1.5, the
    // remainder 0 and the offset -3, so z = 1.5 * w - 3.
    float e = (p[0][2] * p[0][3] + p[1][2] * p[1][3] + p[2][2] * p[2][3]) / s;
    float size = (p[0][2] * p[0][2] + p[1][2] * p[1][2] + p[2][2] * p[2][2]) * 1e-10f;
    float d0 = p[0][2] - p[0][3] * e, d1 = p[1][2] - p[1][3] * e, d2 = p[2][2] - p[2][3] * e;
    info->depth_slope = e;
    // The relation counts as exact when the squared remainder is within 1e-10 of the z column's
    // squared length. Otherwise the slope is still stored, but depth_exact stays 0.
    if (size >= d0 * d0 + d1 * d1 + d2 * d2) {
        info->depth_exact = 1.0f;
        info->depth_offset = p[3][2] - p[3][3] * e;
    }
}

void rebuildDrawInfo() {
    std::memcpy(c.drawInfo.matrix, rvgVu.combined, sizeof c.drawInfo.matrix);
    std::memcpy(c.drawInfo.screen, c.screen, sizeof c.drawInfo.screen);
    c.drawInfo.draw_mode = c.drawMode;
    depthFromW(&c.drawInfo);
    c.drawInfoCurrent = 1;
}

void matrixAndInfo() {
    // The order matters: rebuildDrawInfo copies the combined matrix, so the matrices must be
    // rebuilt before it.
    if (c.matricesChanged) rvgRebuildMatrices();
    if (!c.drawInfoCurrent) rebuildDrawInfo();
}

void flushAndMode() {
    if ((c.dirty.context & c.allowed.context) | (c.dirty.general & c.allowed.general)) rvgFlushDirty();
    // Copied on each call because rvgRecomputeDrawMode changes c.drawMode without marking the draw
    // info stale.
    c.drawInfo.draw_mode = c.drawMode;
}

// One sprite over a buffer: from its base offsets to its far Y and to the first 64-pixel
// step at or past its far X.
void bufferSprite(const RvgBuffer& b, uint32_t z, uint32_t colour) {
    // Coordinates are in sixteenths of a pixel, so 64 pixels are 1024 units, and the division
    // rounds up: a width of 640 pixels gives 10 columns and 650 gives 11.
    int32_t columns = (int32_t(b.farX) - int32_t(b.baseX) + 1023) / 1024;
    RvgPrimVertex v[2];
    std::memset(v, 0, sizeof v);
    v[0].x = b.baseX;
    v[0].y = b.baseY;
    v[1].x = uint16_t(b.baseX + columns * 1024);
    v[1].y = b.farY;
    for (RvgPrimVertex& p : v) {
        p.z = z & 0xFFFFFF;
        p.rgba = colour;
    }
    v[1].kick = 1;
    rvg_record_prim(6, v, 2, 0);
}

// Redirects output to the blend buffer by direct writes. The shadow registers go on describing the
// draw buffer, and the three marks at the end make the next flush switch back to it.
void blendTarget() {
    const RvgBuffer& b = c.blendBuffer;
    const RvgBuffer& d = c.drawBuffer;
    ad(kFrame1, uint64_t(b.block / 32) | uint64_t(b.bufferWidth & 0x3F) << 16 | uint64_t(b.psm & 0x3F) << 24);
    uint64_t s = c.context[GS_SCISSOR];
    int32_t x0 = int32_t(s & 0x7FF), x1 = int32_t((s >> 16) & 0x7FF);
    int32_t y0 = int32_t((s >> 32) & 0x7FF), y1 = int32_t((s >> 48) & 0x7FF);
    uint64_t scissor;
    if (d.width > 0 && d.height > 0) {
        // Scales the scissor from draw buffer to blend buffer size. The inclusive far edge is made
        // exclusive for the division and then turned back: 160..479 of 640 becomes 80..239 of 320.
        x0 = b.width * x0 / d.width;
        x1 = b.width * (x1 + 1) / d.width - 1;
        y0 = b.height * y0 / d.height;
        y1 = b.height * (y1 + 1) / d.height - 1;
    } else {
        // Without a valid draw buffer size there is nothing to divide by, so the whole blend
        // buffer is used.
        x0 = 0;
        y0 = 0;
        x1 = b.width - 1;
        y1 = b.height - 1;
    }
    scissor = uint64_t(uint32_t(x0) & 0x7FF) | uint64_t(uint32_t(x1) & 0x7FF) << 16 |
              uint64_t(uint32_t(y0) & 0x7FF) << 32 | uint64_t(uint32_t(y1) & 0x7FF) << 48;
    ad(kScissor1, scissor);
    ad(kXyoffset1, uint64_t(b.baseX) | uint64_t(b.baseY) << 32);
    markContext1(GS_FRAME);
    markContext1(GS_XYOFFSET);
    markContext1(GS_SCISSOR);
}

// Converts a strength to the register's scale, where 1.0 is 128. Negative values and NaN give 0,
// and large ones stop at 255.
uint32_t fixByte(float strength) {
    float v = strength * 128.0f;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : uint32_t(v);
}

// A textured pass over the target in 64-pixel columns, reading the texture buffer.
void blendPass(const RvgBuffer& target, const RvgBuffer& texture, uint32_t selector, int dy, int dv, float strength) {
    // The texture may have just been drawn to, so cached texels must be dropped before it is read.
    ad(kTexflush, 0);
    ad(kDthe, 0);
    ad(kTest1, 0);
    ad(kAlpha1, uint64_t(fixByte(strength)) << 32 | selector);
    ad(kTex1_1, 1);
    uint64_t tex0 = uint64_t(texture.block & 0x3FFF) | uint64_t(texture.bufferWidth & 0x3F) << 14 |
                    uint64_t(texture.psm & 0x3F) << 20 | uint64_t(10) << 26 | uint64_t(10) << 30 | uint64_t(1) << 34;
    ad(kTex0_1, tex0);
    ad(kClamp1, 0);
    if (target.width > 0 && target.height > 0) {
        RvgPrimVertex v[128];
        std::memset(v, 0, sizeof v);
        int n = 0;
        int32_t span = int32_t(target.farY) - int32_t(target.baseY);
        // Each column adds two vertices, so the array holds at most 64 columns.
        for (int32_t x = target.baseX; x < target.farX && n < 128; x += 1024) {
            int32_t xs[2] = {x, x + 1024};
            for (int k = 0; k < 2; ++k) {
                RvgPrimVertex& p = v[n++];
                p.x = uint16_t(xs[k]);
                p.y = uint16_t((k ? target.farY : target.baseY) + dy);
                // Half a pixel (8) is added before scaling, so that sampling is taken from pixel
                // centres. With a 320-wide target and a 640-wide texture, offset 0 maps to 16 and
                // offset 1024 to 2064. The mask keeps the 14 bits a coordinate has.
                p.u = uint16_t(((xs[k] - target.baseX + 8) * texture.width / target.width) & 0x3FFF);
                int32_t vy = k ? (span + 8) : 8;
                p.v = uint16_t((dv + vy * texture.height / target.height) & 0x3FFF);
                p.rgba = 0x80808080;
                // Only the second corner completes the sprite.
                p.kick = uint8_t(k);
            }
        }
        rvg_record_prim(0x156, v, n, 0);
    }
    // These are the slots behind the registers written above; a register added there needs its
    // mark here too.
    markContext1(GS_ALPHA);
    markContext1(GS_TEST);
    markContext1(GS_CLAMP);
    markContext1(GS_TEX1);
    markContext1(GS_TEX0);
    rvgMarkGeneral(GS_DTHE);
}

// Covers the blend buffer with one white untextured sprite, so the selector and strength alone
// decide the result. blendTarget must have run before, and no texture slots need marking.
void flatBlendPass(uint32_t selector, float strength) {
    ad(kDthe, 0);
    ad(kTest1, 0);
    ad(kAlpha1, uint64_t(fixByte(strength)) << 32 | selector);
    const RvgBuffer& b = c.blendBuffer;
    RvgPrimVertex v[2];
    std::memset(v, 0, sizeof v);
    v[0].x = b.baseX;
    v[0].y = b.baseY;
    v[1].x = b.farX;
    v[1].y = b.farY;
    v[0].rgba = v[1].rgba = 0xFFFFFFFF;
    v[1].kick = 1;
    rvg_record_prim(0x46, v, 2, 0);
    markContext1(GS_ALPHA);
    markContext1(GS_TEST);
    rvgMarkGeneral(GS_DTHE);
}

// Holds the caller's pointers, not copies of the arrays, so positions, colours and uvs must stay
// valid until the batch ends.
struct BatchEntry {
    const float* positions;
    const uint32_t* colours;
    const float* uvs;
    int count;
    int firstLength, lengthCount;
};

// The vertices field counts each strip rounded up to a multiple of four and stays at 64 or below.
// A strip takes at least 4, so at most 16 entries are in use, well within the arrays.
struct Batch {
    bool open;
    int vertices, lengthsUsed, entries;
    uint8_t lengths[64];
    BatchEntry entry[64];
};
Batch g_batch;

}  // namespace

// A snapshot of the shadow state for the builders; the offsets come from the low 16 bits of each
// half of the register.
RvgScreenState rvgScreenState() {
    RvgScreenState s;
    s.offsetX = uint16_t(c.context[GS_XYOFFSET] & 0xFFFF);
    s.offsetY = uint16_t((c.context[GS_XYOFFSET] >> 32) & 0xFFFF);
    s.viewX = c.viewport[0];
    s.viewY = c.viewport[1];
    s.fieldDrawing = c.fieldDrawing;
    s.colour = c.colour;
    s.consoleColour = c.consoleColour;
    s.depth = c.screenDepth;
    s.attributes = c.primAttributes;
    std::memcpy(s.screen, c.screen, sizeof s.screen);
    return s;
}

void rvgDrawUpdates() {
    matrixAndInfo();
    flushAndMode();
}

// Bit 1 clears colour, bit 2 depth and bit 4 the blend buffer.
void rvgClear(int flags) {
    if (flags == 0) return;
    rvgFlushState();
    if (flags & 3) {
        // For depth alone the value sets the alpha test bit, alpha fail mode 2 and depth function
        // 1, so that the sprite's colour is not written. With colour and depth together only the
        // depth function is set.
        uint64_t test = (flags & 3) == 1 ? 0 : ((flags & 3) == 3 ? 0x00030000 : 0x00032001);
        ad(kTest1, test);
        // depthTest blocks depth writes while the test is off. The clear uses the caller's own
        // write flag instead, so depth can be cleared with the test disabled.
        uint64_t zbuf = (c.context[GS_ZBUF] & ~(1ull << 32)) | uint64_t(c.depthWritesOff) << 32;
        ad(kZbuf1, zbuf);
        float z = c.depthMaximum * c.clearDepth;
        // The limit is tested first because converting a float beyond the 32-bit range is
        // undefined.
        bufferSprite(c.drawBuffer, z >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(z), c.clearColour);
        markContext1(GS_TEST);
        markContext1(GS_ZBUF);
    }
    if (flags & 4) {
        // Comes after the draw buffer's sprite, because blendTarget moves the output away and only
        // a later flush brings it back.
        blendTarget();
        ad(kTest1, 0);
        bufferSprite(c.blendBuffer, 0, c.blendClearColour);
        markContext1(GS_TEST);
    }
}

// Kinds 0 and 2 use the sign of the strength to choose the selector and its size as the factor:
// -0.5 gives selector 98 with 64. The other kinds pass the strength on as it is, so a negative one
// becomes 0.
void rvgScreenBlend(int kind, float strength) {
    if (kind < 0 || kind > 8) return;
    rvgMarkGeneral(GS_TEXFLUSH);
    rvgFlushState();
    uint32_t sel = strength > 0.0f ? 104 : 98;
    float s = strength < 0.0f ? -strength : strength;
    const RvgBuffer& blend = c.blendBuffer;
    const RvgBuffer& draw = c.drawBuffer;
    // Kind 4 is the one that draws back into the draw buffer, so the output must stay there.
    if (kind != 4) blendTarget();
    switch (kind) {
    case 0: blendPass(blend, draw, sel, 0, 0, s); break;
    case 1: blendPass(blend, draw, 168, 0, 0, strength); break;
    case 2: flatBlendPass(sel, s); break;
    case 3: flatBlendPass(169, strength); break;
    case 4:
        // Clears the four fraction bits of both offsets so that the pass lands on whole pixels;
        // the mark restores the real offset later.
        ad(kXyoffset1, c.context[GS_XYOFFSET] & ~0x0000000F0000000Full);
        rvgMarkContext(GS_XYOFFSET);
        blendPass(draw, blend, 168, 0, 0, strength);
        break;
    case 5: blendPass(blend, draw, 100, 0, 0, strength); break;
    case 6: blendPass(blend, draw, 68, 0, 0, strength); break;
    case 7:
        // Three passes with one-pixel and one-texel vertical shifts: the first at full strength,
        // the second at half and the last at the caller's. Kind 8 uses the same selectors with
        // other shifts.
        blendPass(blend, draw, 168, 0, 16, 1.0f);
        blendPass(blend, draw, 100, 16, 16, 0.5f);
        blendPass(blend, draw, 100, 0, 0, strength);
        break;
    case 8:
        blendPass(blend, draw, 168, 0, 0, 1.0f);
        blendPass(blend, draw, 100, -16, 0, 0.5f);
        blendPass(blend, draw, 100, 0, 16, strength);
        break;
    default: break;
    }
}

void rvgDrawRect(int x0, int y0, int x1, int y1) {
    rvgFlushState();
    RvgPrimVertex v[2];
    recordBuilt(rvg_build_rect(rvgScreenState(), x0, y0, x1, y1, v), v);
}

void rvgDrawRectColumns(int x0, int y0, int x1, int y1) {
    rvgFlushState();
    // Reserves two vertices per column, so the count must cover what the builder writes for the
    // same x range.
    VertexSpace space(2 * rvg_column_count_64(x0, x1));
    if (!space.get()) return;
    recordBuilt(rvg_build_rect_columns(rvgScreenState(), x0, y0, x1, y1, space.get()), space.get());
}

void rvgDrawTexRect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    rvgFlushState();
    RvgPrimVertex v[2];
    recordBuilt(rvg_build_tex_rect_f(rvgScreenState(), x0, y0, x1, y1, u0, v0, u1, v1, v), v);
}

void rvgDrawTexRectStrips(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    rvgFlushState();
    RvgScreenState s = rvgScreenState();
    VertexSpace space(2 * rvg_column_count_32(s, x0, x1) + 2);
    if (!space.get()) return;
    recordBuilt(rvg_build_tex_rect_strips(s, x0, y0, x1, y1, u0, v0, u1, v1, space.get()), space.get());
}

void rvgDrawLine3(const float* a, const float* b) {
    // The builder transforms the points with rvgVu, so pending matrix changes must be applied
    // first.
    rvgRebuildIfChanged();
    rvgFlushState();
    RvgPrimVertex v[2];
    recordBuilt(rvg_build_line_3d(rvgScreenState(), rvgVu, a, b, v), v);
}

void rvgDrawLine3f(float ax, float ay, float az, float bx, float by, float bz) {
    const float a[3] = {ax, ay, az}, b[3] = {bx, by, bz};
    rvgDrawLine3(a, b);
}

void rvgDrawLineStrip(const float* points, int n) {
    if (n < 2 || !points) return;
    rvgRebuildIfChanged();
    rvgFlushState();
    RvgScreenState s = rvgScreenState();
    RvgPrimVertex v[256];
    // Each piece starts at the previous piece's last point, so the strip stays joined.
    for (int first = 0; first < n - 1;) {
        // Points are pairs of floats. With n = 300 the first piece covers points 0..255 and the
        // second 255..299; stepping by count - 1 repeats the joining point.
        int count = n - first < 256 ? n - first : 256;
        recordBuilt(rvg_build_line_strip(s, rvgVu, points + 2 * first, count, v), v);
        first += count - 1;
    }
}

void rvgDrawFan2D(const float* positions, const float* uvs, const uint32_t* colours, int n) {
    if (n < 1 || !positions) return;
    rvgFlushState();
    VertexSpace space(n);
    if (!space.get()) return;
    recordBuilt(rvg_build_array(rvgScreenState(), positions, uvs, colours, n, space.get()), space.get());
}

namespace {

// Draws nothing for more than 64 vertices or when both faces are culled. Generated texture
// coordinates replace the caller's before lighting is run, because rvgLightArray is told whether
// there are any.
void drawStrip(const float* positions, const float* normals, const uint32_t* colours, const float* uvs, int n) {
    if (n > 64 || c.drawMode == 0) return;
    matrixAndInfo();
    if (c.cap19 && positions) {
        float t[4][4];
        vu_matrix_stack_get(&rvgVu, c.matrixMode, 2, t);
        // Each vertex needs two floats, so one allocation unit must hold two pairs, 16 bytes: 5
        // vertices ask for 3 units.
        auto* generated = static_cast<float*>(gfx_alloc_tail(uint32_t(n + 1) / 2));
        if (!generated) return;
        for (int i = 0; i < n; ++i) {
            float x = positions[3 * i], y = positions[3 * i + 1];
            generated[2 * i] = x * t[0][0] + y * t[1][0] + t[3][0];
            generated[2 * i + 1] = x * t[0][1] + y * t[1][1] + t[3][1];
        }
        uvs = generated;
    }
    if (c.lightingChanges & kArrayLighting) {
        colours = rvgLightArray(uvs != nullptr, positions, normals, colours, n);
        // A null result from lighting abandons the strip.
        if (!colours) return;
    }
    // The texture bit follows the presence of uvs, not capability 2. From attributes 0x48, uvs
    // with colours give 0x5C, uvs without colours 0x85C, and no uvs 0x4C.
    uint32_t prim = uvs ? (c.primAttributes | 0x14u | (colours ? 0u : 0x800u)) : ((c.primAttributes & ~0x14u) | 4u);
    flushAndMode();
    rvg_record_strip(c.drawInfo, prim, positions, uvs, colours, c.colour, n, nullptr, 0, c.fieldDrawing);
}

}  // namespace

void rvgDrawArrays(const float* positions, const float* normals, const uint32_t* colours, const float* uvs, int n) {
    if (n < 3 || c.stream == 1) return;
    drawStrip(positions, normals, colours, uvs, n);
}

void rvgBeginBatch() {
    // Opening an open batch changes nothing, so strips already queued are kept.
    if (g_batch.open) return;
    g_batch.open = true;
    g_batch.vertices = 0;
    g_batch.lengthsUsed = 0;
    g_batch.entries = 0;
}

// The state is read here and not when a strip was queued: the strips share the matrix, colour,
// attributes and draw mode current at this moment. A caller that changes state between strips must
// end the batch first.
void rvgEndBatch() {
    if (!g_batch.open) return;
    g_batch.open = false;
    if (g_batch.vertices > 0) {
        rvgDrawUpdates();
        for (int i = 0; i < g_batch.entries; ++i) {
            const BatchEntry& e = g_batch.entry[i];
            rvg_record_strip(c.drawInfo, c.primAttributes | 4u, e.positions, e.uvs, e.colours, c.colour, e.count,
                             g_batch.lengths + e.firstLength, e.lengthCount, c.fieldDrawing);
        }
    }
    g_batch.entries = 0;
}

// Without an open batch the call opens one for itself and closes it at once, so the strip is drawn
// immediately. The second array is ignored, and strips outside 3..64 vertices are dropped.
void rvgDrawBatched(const float* positions, const float*, const uint32_t* colours, const float* uvs, int n) {
    if (c.stream == 1) return;
    bool single = !g_batch.open;
    rvgBeginBatch();
    if (c.drawMode != 0 && n >= 3 && n <= 64 && positions) {
        // Rounds up to a multiple of four: 5 vertices count as 8, so eight such strips fill a
        // batch.
        int rounded = (n + 3) & ~3;
        if (g_batch.vertices + rounded > 64 || g_batch.lengthsUsed >= 64) {
            // A strip that would pass 64 first sends out what is queued; beginning again resets
            // the counters, so the strip always fits.
            rvgEndBatch();
            rvgBeginBatch();
        }
        BatchEntry& e = g_batch.entry[g_batch.entries++];
        e = {positions, colours, uvs, n, g_batch.lengthsUsed, 1};
        g_batch.lengths[g_batch.lengthsUsed++] = uint8_t(n);
        g_batch.vertices += rounded;
    }
    if (single) rvgEndBatch();
}

void rvgDrawTriangles16(const int16_t* vertices, const void*, const int16_t* uvs, const uint32_t* colours, int n) {
    // At three vertices per triangle the limit of 64 allows up to 21 triangles.
    if (n < 1 || 3 * n > 64 || !vertices) return;
    // Runs before the draw mode test, so matrices and pending registers are brought up to date
    // even when both faces are culled and nothing is drawn.
    rvgDrawUpdates();
    if (c.drawMode == 0) return;
    rvg_record_tri16(c.drawInfo, c.primAttributes | 3u, vertices, uvs, colours, n, c.fieldDrawing);
}
