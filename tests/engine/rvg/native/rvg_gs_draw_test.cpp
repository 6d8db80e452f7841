// Synthetic frames recorded, handed off, executed through the GS draw path and read back from
// their target, compared pixel for pixel with an independent model of the console's pipeline:
// clears, points, flat and Gouraud triangles, sprites, lines, the alpha test, the alpha blend, the C = Ad
// blend (both of its forms), the depth test; covering sprites done as clears; skipped draws
// counted; the displayed buffer's picture as present and a screenshot take it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "devices/screenshot/png_file.h"
#include "devices/screenshot/screenshot.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_draw_state_reader.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/gs/rvg_gs.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/meshes/rvg_decode_ahead.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/textures/rvg_host_image.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "engine/rvg/textures/rvg_texture_bind.h"
#include "engine/rvg/textures/rvg_texture_jobs.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"
#include "files/settings/paths.h"
#include "files/settings/settings.h"
#include "settings_fixture.h"
#include "gs_reference.h"
#include "support/test_env.h"
#include "tex1_builder/tex1_builder.h"
#include "targets_fixture.h"

namespace {

constexpr uint32_t kFrameBlock = 0x80;  // FBP 4
constexpr uint32_t kDepthBlock = 0x100;  // ZBP 8
constexpr int kSize = 64;
constexpr uint32_t kOffset = 2048 << 4;  // XYOFFSET in 12.4, as the game centres its coordinates
constexpr uint64_t kTexa = RefState{}.texa;  // TA0 0x30, AEM 0, TA1 0x90

constexpr int kCountDraws = 0, kCountStates = 1, kCountDecodes = 3, kCountUploads = 6, kCountAlphaAbove80 = 43,
              kCountAd2Inst = 44, kCountAdTwice = 45, kCountMirrorPass = 46, kCountMirrorFold = 48,
              kCountFastClears = 61;

// A frame buffer the draws go to: its block, buffer width (in 64 pixels) and GS size.
struct FrameBuffer {
    uint32_t block, fbw;
    int width, height;
};
constexpr FrameBuffer kFrame{kFrameBlock, 1, kSize, kSize};

// Records each primitive into the frame and draws it into the model.
class DualDraw {
public:
    explicit DualDraw(int scale = 1, FrameBuffer frame = kFrame)
        : ref(frame.width, frame.height, scale), frame_(frame) {}
    RefFrame ref;

    void sprite(const RefState& s, const RefVertex& a, const RefVertex& b) {
        state(s, 6);
        vertex(s, a);
        vertex(s, b);
        ref.sprite(s, a, b);
    }
    void triangle(const RefState& s, const RefVertex& a, const RefVertex& b, const RefVertex& c) {
        state(s, 3);
        vertex(s, a);
        vertex(s, b);
        vertex(s, c);
        ref.triangle(s, a, b, c);
    }
    void point(const RefState& s, const RefVertex& a) {
        state(s, 0);
        vertex(s, a);
        ref.point(s, a);
    }
    void thinLine(const RefState& s, const RefVertex& a, const RefVertex& b) {
        state(s, 1);
        vertex(s, a);
        vertex(s, b);
        ref.thinLine(s, a, b);
    }
    void thickLine(const RefState& s, const RefVertex& a, const RefVertex& b, float width) {
        rvg_record_line_width(width);
        state(s, 1);
        vertex(s, a);
        vertex(s, b);
        ref.thickLine(s, a, b, width);
        rvg_record_line_width(1.0f);
    }
    // Two sprites in one GIF packet: the first as a PACKED tag that sets PRIM, the second as a
    // REGLIST tag (RGBAQ and XYZ2 each time).
    void gifSprites(const RefState& s, const RefVertex v[4], uint64_t* packet) {
        state(s, 6);
        uint64_t* q = packet;
        const uint64_t prim = 6 | uint64_t(s.gouraud) << 3 | uint64_t(s.abe) << 6;
        q[0] = 2 | 1ull << 46 | prim << 47 | 0ull << 58 | 2ull << 60;  // NLOOP 2, PRE, PACKED, NREG 2
        q[1] = 0x51;                                                     // RGBAQ, XYZ2
        q += 2;
        for (int i = 0; i < 2; ++i) {
            q[0] = uint64_t(v[i].r) | uint64_t(v[i].g) << 32;
            q[1] = uint64_t(v[i].b) | uint64_t(v[i].a) << 32;
            q[2] = gsx(v[i].x) | uint64_t(gsx(v[i].y)) << 32;
            q[3] = v[i].z;  // bit 111 clear: a drawing kick
            q += 4;
        }
        q[0] = 2 | 1ull << 15 | 1ull << 58 | 2ull << 60;  // NLOOP 2, EOP, REGLIST, NREG 2
        q[1] = 0x51;
        q += 2;
        for (int i = 2; i < 4; ++i) {
            q[0] = rgba_of(v[i]) | uint64_t(0x3F800000u) << 32;
            q[1] = gsx(v[i].x) | uint64_t(gsx(v[i].y)) << 16 | uint64_t(v[i].z) << 32;
            q += 2;
        }
        rvg_record_gif(packet, uint32_t((q - packet) / 2), 0);
        ref.sprite(s, v[0], v[1]);
        ref.sprite(s, v[2], v[3]);
    }
    // Registers only: a primitive the model does not draw (a skipped one).
    void recordOnly(const RefState& s, uint32_t prim_bits, const RefVertex& a, const RefVertex& b) {
        state(s, 6, prim_bits);
        vertex(s, a);
        vertex(s, b);
    }
    void scissor(int x0, int y0, int x1, int y1) {
        reg(0x40, uint64_t(x0) | uint64_t(x1) << 16 | uint64_t(y0) << 32 | uint64_t(y1) << 48);
    }
    // The Z buffer the draws after it test and write (its block).
    void depthBlock(uint32_t block) { depth_block_ = block; }

private:
    FrameBuffer frame_;
    uint32_t depth_block_ = kDepthBlock;

    static void reg(uint32_t address, uint64_t value) {
        rvg_record_ad(address, uint32_t(value), uint32_t(value >> 32));
    }

    void state(const RefState& s, uint32_t type, uint32_t prim_bits = 0) {
        reg(0x4C, (frame_.block / 32) | uint64_t(frame_.fbw) << 16 | uint64_t(s.fbmsk) << 32);  // FRAME_1: PSMCT32
        reg(0x4E, (depth_block_ / 32) | uint64_t(s.zte ? s.zmsk : 1) << 32);           // ZBUF_1: PSMZ32
        reg(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);                         // XYOFFSET_1
        scissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
        reg(0x42, uint64_t(s.a) | uint64_t(s.b) << 2 | uint64_t(s.c) << 4 | uint64_t(s.d) << 6 |
                      uint64_t(s.fix) << 32);                                           // ALPHA_1
        uint64_t test = uint64_t(s.ate) | uint64_t(s.atst) << 1 | uint64_t(s.aref) << 4 | uint64_t(s.afail) << 12 |
                        uint64_t(s.date) << 14 | uint64_t(s.datm) << 15 | 1ull << 16 |
                        uint64_t(s.zte ? s.ztst : 1) << 17;
        reg(0x47, test);                                                                 // TEST_1
        reg(0x22, s.scanmsk);                                                            // SCANMSK
        if (s.texels) {
            reg(0x3B, s.texa);                  // TEXA
            uint64_t clamp = 1 | 1 << 2;        // CLAMP_1: CLAMP both ways
            if (s.regionClamp[0] >= 0) {
                clamp = 2 | 2 << 2 | uint64_t(s.regionClamp[0]) << 4 | uint64_t(s.regionClamp[2]) << 14 |
                        uint64_t(s.regionClamp[1]) << 24 | uint64_t(s.regionClamp[3]) << 34;  // REGION_CLAMP
            }
            reg(0x08, clamp);
            reg(0x06, s.tex0);                  // TEX0_1, which may load the CLUT
            prim_bits |= 1u << 4 | 1u << 8;     // TME, FST: UV coordinates
        }
        reg(0x00, type | uint64_t(s.gouraud) << 3 | uint64_t(s.abe) << 6 | prim_bits);   // PRIM
    }
    static uint32_t gsx(double v) { return uint32_t(v * 16.0) + kOffset; }
    static uint32_t rgba_of(const RefVertex& v) {
        return uint32_t(v.r) | uint32_t(v.g) << 8 | uint32_t(v.b) << 16 | uint32_t(v.a) << 24;
    }
    static void vertex(const RefState& s, const RefVertex& v) {
        rvg_record_ad(0x01, rgba_of(v), 0x3F800000u);  // RGBAQ, Q 1.0
        if (s.texels) {
            // UV in 10.4: one texel a pixel from (texDx, texDy).
            uint32_t u = uint32_t((v.x - s.texDx) * 16.0), t = uint32_t((v.y - s.texDy) * 16.0);
            rvg_record_ad(0x03, u | t << 16, 0);
        }
        rvg_record_ad(0x05, gsx(v.x) | gsx(v.y) << 16, v.z);  // XYZ2
    }
};

RefVertex at(double x, double y, uint32_t rgba, uint32_t z = 0) {
    return RefVertex{x, y, z, uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16), uint8_t(rgba >> 24)};
}

// A covering sprite: the frame's first draw. Its PRIM differs from the flat draws' (Gouraud, which
// a sprite does not use) so that the draws after it are a draw of their own.
void clear_to(DualDraw& d, uint32_t rgba) {
    RefState s;
    s.gouraud = true;
    d.sprite(s, at(0, 0, rgba), at(kSize, kSize, rgba));
}

struct Drawn {
    std::vector<uint32_t> pixels;
    RvgExecCounters counts;
};

Drawn run_frame(const std::function<void()>& body, const FrameBuffer& frame = kFrame) {
    rvg_frame_begin();
    rvg_record_target(frame.block, frame.fbw, 0, frame.width, frame.height);
    body();
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    rvg_d3d_flush();
    Drawn out;
    out.counts = rvg_exec_last_frame();
    NativeTarget* t = rvg_colour_target_at(frame.block);
    if (t) out.pixels = read(t->texture.get());
    return out;
}

// The pixels that differ from the model (one step allowed in the colour of a blended pixel).
std::string differences(const Drawn& got, const RefFrame& ref) {
    const int w = ref.width(), h = ref.height();
    if (got.pixels.size() != size_t(w) * size_t(h))
        return "no " + std::to_string(w) + "x" + std::to_string(h) + " picture was read back";
    std::string text;
    int count = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t g = got.pixels[size_t(y) * w + x], r = ref.at(x, y);
            bool same = true;
            for (int k = 0; k < 4; ++k) {
                int dg = int((g >> (8 * k)) & 0xFF), dr = int((r >> (8 * k)) & 0xFF);
                int tolerance = (k < 3 && ref.blendedAt(x, y)) ? 1 : 0;
                if (dg - dr > tolerance || dr - dg > tolerance) same = false;
            }
            if (same) continue;
            if (++count <= 8) {
                char line[96];
                std::snprintf(line, sizeof line, "(%d, %d): drawn %08X, expected %08X\n", x, y, unsigned(g),
                              unsigned(r));
                text += line;
            }
        }
    }
    if (count > 8) text += std::to_string(count) + " pixels differ in all\n";
    return text;
}

class GsDraws : public NativeTargets {
protected:
    void SetUp() override {
        NativeTargets::SetUp();
        saved_ = rvg_switches();
    }
    void TearDown() override {
        rvg_executor_wait();
        rvg_switches() = saved_;
        rvg_d3d_flush();
    }
    RvgSwitches saved_;
};

struct SceneCase {
    const char* name;
    std::function<void(DualDraw&)> draw;
};

// Game memory for the pictures and CLUTs a textured frame uploads.
alignas(16) uint8_t g_texture_memory[4096];

uint64_t tex0_of(uint32_t tbp, uint32_t psm, uint32_t tfx, uint32_t cbp, uint32_t cpsm) {
    GsTex0Wide t{tbp, 2, psm, 4, 4, 1, tfx, cbp, cpsm, 0, 0, 1};  // 16 x 16, TCC 1, CLD 1: load the CLUT
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

// Two 16 x 16 palette pictures recorded as uploads: PSMT8 at block 0x200 with a 256-colour
// PSMCT32 CLUT at 0x300, PSMT4 at 0x240 with a 16-colour PSMCT16 CLUT at 0x340. Their texels as
// the synthesiser reads them: a 256-colour CLUT image of 16 x 16 holds entry i at the position
// with bits 3 and 4 of i swapped; a 16-colour one of 8 x 2 holds entry i at i; 16-bit colours
// widen by 3 bits with alpha TA1 when bit 15 is set, else TA0.
struct PaletteTextures {
    std::vector<uint32_t> t8, t4;
};
PaletteTextures record_palette_textures() {
    rvg_game_memory_set(g_texture_memory, sizeof g_texture_memory);
    // From 16 on: a reference of 0 means none.
    uint8_t* t8 = g_texture_memory + 16;                                      // 256 bytes
    uint32_t* clut32 = reinterpret_cast<uint32_t*>(g_texture_memory + 272);   // 1024 bytes
    uint8_t* t4 = g_texture_memory + 1296;                                    // 128 bytes
    uint16_t* clut16 = reinterpret_cast<uint16_t*>(g_texture_memory + 1424);  // 32 bytes
    PaletteTextures out;
    for (uint32_t p = 0; p < 256; ++p) {
        clut32[p] = (p * 7 & 0xFF) | (255 - p) << 8 | ((p * 3 ^ 0x55) & 0xFF) << 16 | (0x20 + (p & 0x3F)) << 24;
    }
    for (uint32_t i = 0; i < 16; ++i) clut16[i] = uint16_t((i & 1) << 15 | (i * 2) | (31 - i) << 5 | (i * 5 & 31) << 10);
    std::memset(t4, 0, 128);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            uint32_t n = y * 16 + x;
            uint8_t i8 = uint8_t(x * 16 + y * 5 + 7);
            t8[n] = i8;
            uint32_t at = (i8 & ~0x18u) | (i8 & 0x08u) << 1 | (i8 & 0x10u) >> 1;
            out.t8.push_back(clut32[at]);
            uint32_t i4 = (x + y * 3) & 15;
            t4[n / 2] = uint8_t(t4[n / 2] | i4 << (n % 2 * 4));
            uint32_t c = clut16[i4];
            uint32_t alpha = (c & 0x8000) ? uint32_t(kTexa >> 32) : uint32_t(kTexa & 0xFF);
            out.t4.push_back((c & 31) << 3 | ((c >> 5) & 31) << 11 | ((c >> 10) & 31) << 19 | alpha << 24);
        }
    }
    rvg_record_upload(0x200, 2, GS_PSM_T8, 0, 0, 16, 16, t8, 0);
    rvg_record_upload(0x300, 1, GS_PSM_CT32, 0, 0, 16, 16, clut32, 0);
    rvg_record_upload(0x240, 2, GS_PSM_T4, 0, 0, 16, 16, t4, 0);
    rvg_record_upload(0x340, 1, GS_PSM_CT16, 0, 0, 8, 2, clut16, 0);
    return out;
}

// A texture set at game reference 2048 whose own base is block 0x400, holding one 16 x 16
// PSMCT32 picture, recorded as uploaded; its texels as uploaded.
std::vector<uint32_t> record_texture_set() {
    rvg_game_memory_set(g_texture_memory, sizeof g_texture_memory);
    std::vector<uint32_t> texels;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t t = (i * 0x0B0503u & 0xFFFFFF) | (0x10 + (i & 0x6F)) << 24;
        texels.push_back(t);
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(t >> (8 * k)));
    }
    Tex1Build b;
    b.baseBlock = 0x400;
    b.sizeBlocks = 4;
    b.textures.push_back({});
    b.uploads.push_back({0x400, 2, uint8_t(GS_PSM_CT32), 16, 16, bytes});
    std::vector<uint8_t> set = tex1_build(b, 2048);
    std::memcpy(g_texture_memory + 2048, set.data(), std::min(set.size(), sizeof g_texture_memory - 2048));
    rvg_record_tex1_upload(g_texture_memory + 2048, 0);
    return texels;
}

const SceneCase kScenes[] = {
    {"flat and Gouraud triangles",
     [](DualDraw& d) {
         clear_to(d, 0x80102030);
         RefState flat;
         d.triangle(flat, at(2, 2, 0x80FF0000), at(30, 4, 0x8000FF00), at(6, 28, 0x800000FF));
         RefState gouraud;
         gouraud.gouraud = true;
         // Colours that change by whole steps a pixel, so every sampled colour is exact.
         d.triangle(gouraud, at(32, 32, 0x80000000), at(64, 32, 0x80000040), at(32, 64, 0x80400000));
         d.triangle(gouraud, at(40.5, 2.25, 0x40102030), at(62.75, 20, 0x80504030), at(36, 28.5, 0x20203040));
     }},
    {"points",
     [](DualDraw& d) {
         clear_to(d, 0x80102030);
         RefState s;
         d.point(s, at(5, 7, 0x80FF0000));
         d.point(s, at(6, 7, 0x8000FF00));  // its neighbour
         d.point(s, at(0, 0, 0x800000FF));  // the corners
         d.point(s, at(63, 63, 0x80FFFFFF));
         d.point(s, at(70, 3, 0x80FFFFFF));  // outside the frame: nothing
         RefState blended;
         blended.abe = true;  // (Cs - Cd) x As >> 7 + Cd at half alpha
         d.point(blended, at(20, 30, 0x40F0F0F0));
     }},
    {"sprites",
     [](DualDraw& d) {
         clear_to(d, 0x80000000);
         RefState s;
         d.sprite(s, at(3, 5, 0x80111111), at(17, 9, 0x80223344));
         d.sprite(s, at(40.5, 10.25, 0x80000000), at(20.75, 30.5, 0x40AABBCC));
         d.sprite(s, at(60, 60, 0x80000000), at(70, 70, 0x80FFFFFF));  // cut by the frame's edge
     }},
    {"lines",
     [](DualDraw& d) {
         clear_to(d, 0x80000000);
         RefState s;
         d.thinLine(s, at(8, 20, 0x80000000), at(40, 20, 0x80FFFFFF));
         d.thinLine(s, at(50, 4, 0x80000000), at(50, 30, 0x8000FF00));
         d.thickLine(s, at(8, 40, 0x80000000), at(40, 40, 0x800000FF), 3.0f);
     }},
    {"alpha test",
     [](DualDraw& d) {
         clear_to(d, 0x80000000);
         RefState keep;
         keep.gouraud = true;
         keep.ate = true;
         keep.atst = 5;  // GEQUAL
         keep.aref = 0x40;
         keep.afail = 0;  // KEEP
         d.triangle(keep, at(0, 0, 0x00FF0000), at(64, 0, 0x80FF0000), at(0, 32, 0x00FF0000));
         RefState rgb_only = keep;
         rgb_only.atst = 2;  // LESS: two passes, the failing side writes RGB alone
         rgb_only.afail = 3;
         d.triangle(rgb_only, at(0, 32, 0x0000FF00), at(64, 32, 0x8000FF00), at(0, 64, 0x0000FF00));
     }},
    {"alpha blend",
     [](DualDraw& d) {
         clear_to(d, 0x80204060);
         RefState blend;
         blend.abe = true;  // (Cs - Cd) x As >> 7 + Cd
         blend.a = 0, blend.b = 1, blend.c = 0, blend.d = 1;
         d.sprite(blend, at(4, 4, 0), at(40, 40, 0x40F0E0D0));
         RefState add = blend;
         add.a = 0, add.b = 2, add.c = 2, add.d = 1, add.fix = 0x60;  // Cs x FIX >> 7 + Cd
         d.sprite(add, at(20, 20, 0), at(60, 60, 0x80406080));
     }},
    {"destination alpha test",
     [](DualDraw& d) {
         clear_to(d, 0x00000000);
         RefState s;
         d.sprite(s, at(0, 0, 0), at(kSize, 24, 0x80101010));  // alpha bit 7 set above row 24
         d.sprite(s, at(0, 40, 0), at(kSize, kSize, 0xFF202020));
         RefState date;
         date.date = true;
         date.fbmsk = 0xFF000000;  // the test's own draws leave the alpha it reads
         d.sprite(date, at(8, 0, 0), at(24, kSize, 0x00FF0000));
         date.datm = true;
         d.sprite(date, at(40, 0, 0), at(56, kSize, 0x0000FF00));
     }},
    {"depth test",
     [](DualDraw& d) {
         RefState write;
         write.zte = true;
         write.ztst = 1;  // ALWAYS
         d.sprite(write, at(0, 0, 0x80000000, 0x20000000), at(kSize, kSize, 0x80000000, 0x20000000));
         RefState gequal = write;
         gequal.ztst = 2;
         d.sprite(gequal, at(8, 8, 0, 0x80000000), at(40, 40, 0x80FF0000, 0x80000000));
         d.sprite(gequal, at(24, 24, 0, 0x40000000), at(56, 56, 0x8000FF00, 0x40000000));
         RefState greater = write;
         greater.ztst = 3;
         d.sprite(greater, at(0, 30, 0, 0x80000000), at(20, 50, 0x800000FF, 0x80000000));
     }},
    {"the depth test without depth writes",
     [](DualDraw& d) {
         RefState write;
         write.zte = true;
         write.ztst = 1;  // ALWAYS
         d.sprite(write, at(0, 0, 0x80000000, 0x20000000), at(kSize, kSize, 0x80000000, 0x20000000));
         write.ztst = 2;  // GEQUAL
         d.sprite(write, at(8, 8, 0, 0x80000000), at(40, 40, 0x80FF0000, 0x80000000));
         // Tested but masked (ZMSK): drawn outside the square only, its depth not kept, so that the
         // next one (GREATER than the first's depth, not the masked one's) is drawn there too.
         RefState masked = write;
         masked.zmsk = true;
         d.sprite(masked, at(0, 16, 0, 0x40000000), at(kSize, 48, 0x8000FF00, 0x40000000));
         masked.ztst = 3;  // GREATER
         d.sprite(masked, at(24, 0, 0, 0x30000000), at(56, kSize, 0x800000FF, 0x30000000));
     }},
    {"a texture set",
     [](DualDraw& d) {
         static std::vector<uint32_t> texels;
         clear_to(d, 0x80000000);
         texels = record_texture_set();
         RefState decal;
         decal.texels = &texels;
         decal.texWidth = decal.texHeight = 16;
         decal.texDx = 22;
         decal.texDy = 4;
         decal.tfx = 1;
         decal.tex0 = tex0_of(0x400, GS_PSM_CT32, 1, 0, GS_PSM_CT32);
         d.sprite(decal, at(22, 4, 0x80808080), at(38, 20, 0x80808080));
     }},
    {"textures with palettes",
     [](DualDraw& d) {
         static PaletteTextures textures;
         clear_to(d, 0x80000000);
         textures = record_palette_textures();
         RefState decal;
         decal.texels = &textures.t8;
         decal.texWidth = decal.texHeight = 16;
         decal.texDx = decal.texDy = 4;
         decal.tfx = 1;
         decal.tex0 = tex0_of(0x200, GS_PSM_T8, 1, 0x300, GS_PSM_CT32);
         d.sprite(decal, at(4, 4, 0x80808080), at(20, 20, 0x80808080));
         RefState modulate;
         modulate.texels = &textures.t4;
         modulate.texWidth = modulate.texHeight = 16;
         modulate.texDx = modulate.texDy = 34;
         modulate.tfx = 0;
         modulate.tex0 = tex0_of(0x240, GS_PSM_T4, 0, 0x340, GS_PSM_CT16);
         const uint32_t c = 0x8040C080;  // MODULATE doubles green, halves blue, keeps red and alpha
         d.triangle(modulate, at(34, 34, c), at(50, 36, c), at(36, 50, c));
         // The same picture again at another place: found, not decoded again.
         decal.texDx = 40;
         decal.texDy = 4;
         d.sprite(decal, at(40, 4, 0x80808080), at(56, 20, 0x80808080));
         // A region of it: texels 4..11 across and 2..13 down, the edges repeated outside.
         RefState region = decal;
         region.texDx = 4;
         region.texDy = 36;
         region.regionClamp[0] = 4, region.regionClamp[1] = 2, region.regionClamp[2] = 11, region.regionClamp[3] = 13;
         d.sprite(region, at(4, 36, 0x80808080), at(20, 52, 0x80808080));
     }},
};

TEST_F(GsDraws, SyntheticFramesMatchTheModelPixelForPixel) {
    for (const SceneCase& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        DualDraw d;
        Drawn got = run_frame([&] { scene.draw(d); });
        EXPECT_EQ(differences(got, d.ref), "");
        EXPECT_EQ(got.counts.skip_tex, 0u);
    }
    rvg_game_memory_set(nullptr, 0);
}

TEST_F(GsDraws, EachPaletteTextureIsDecodedOnceAndNotAgainWhenUploadedUnchanged) {
    rvg_executor_wait();
    rvg_textures_reset();
    const SceneCase& scene = kScenes[std::size(kScenes) - 1];
    DualDraw first;
    Drawn got = run_frame([&] { scene.draw(first); });
    EXPECT_EQ(differences(got, first.ref), "");
    EXPECT_EQ(got.counts.counts[kCountDecodes], 3u);  // four draws of three textures (one a region)
    DualDraw again;
    got = run_frame([&] { scene.draw(again); });
    rvg_game_memory_set(nullptr, 0);
    EXPECT_EQ(differences(got, again.ref), "");
    EXPECT_EQ(got.counts.counts[kCountDecodes], 0u);
}

TEST_F(GsDraws, TexturesEvictedByTheUpkeepAreDecodedAgainToTheSamePicture) {
    rvg_executor_wait();
    rvg_textures_reset();
    // An eviction run at every frame's close over a budget of nothing: whatever the frame did not
    // draw goes.
    RvgTextures& t = rvg_textures();
    t.limits.evictionPeriod = 1;
    t.limits.evictableAge = 0.0;
    t.limits.budgetBytes = 0;
    const SceneCase& scene = kScenes[std::size(kScenes) - 1];
    DualDraw first;
    Drawn got = run_frame([&] { scene.draw(first); });
    EXPECT_EQ(differences(got, first.ref), "");
    EXPECT_EQ(got.counts.counts[kCountDecodes], 3u);
    EXPECT_EQ(t.table.size(), 3u);  // drawn in the frame that ran the upkeep: kept
    DualDraw plain;
    run_frame([&] { clear_to(plain, 0x80000000); });
    EXPECT_TRUE(t.table.empty());
    DualDraw again;
    got = run_frame([&] { scene.draw(again); });
    rvg_game_memory_set(nullptr, 0);
    EXPECT_EQ(differences(got, again.ref), "");
    EXPECT_EQ(got.counts.counts[kCountDecodes], 3u);
    rvg_executor_wait();
    rvg_textures_reset();
}

// A texture set at game reference 2048 (own base 0x400): a 16 x 16 PSMT4 picture with a
// 16-colour PSMCT32 CLUT (8 x 2, entry i at i) and a 16 x 16 PSMCT16 picture; their texels as the
// synthesiser reads them (16-bit colours widen by 3 bits with alpha TA1 when bit 15 is set, else
// TA0).
struct AheadSet {
    uint8_t* set = nullptr;
    std::vector<uint32_t> t4, c16;
};
AheadSet place_ahead_set() {
    rvg_game_memory_set(g_texture_memory, sizeof g_texture_memory);
    AheadSet out;
    std::vector<uint8_t> t4(128, 0), clut(64), c16(512);
    uint32_t colours[16];
    for (uint32_t i = 0; i < 16; ++i) {
        colours[i] = (i * 15) | (255 - i * 9) << 8 | (i * 40 & 0xFF) << 16 | (0x18 + i * 4) << 24;
        std::memcpy(&clut[4 * i], &colours[i], 4);
    }
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            const uint32_t n = y * 16 + x, i4 = (x * 5 + y * 3) & 15;
            t4[n / 2] = uint8_t(t4[n / 2] | i4 << (n % 2 * 4));
            out.t4.push_back(colours[i4]);
            const uint16_t c = uint16_t((n & 1) << 15 | (n * 7 & 31) | (31 - x) << 5 | (y * 2) << 10);
            std::memcpy(&c16[2 * n], &c, 2);
            const uint32_t alpha = (c & 0x8000) ? uint32_t(kTexa >> 32) : uint32_t(kTexa & 0xFF);
            out.c16.push_back((c & 31u) << 3 | ((c >> 5) & 31u) << 11 | ((c >> 10) & 31u) << 19 | alpha << 24);
        }
    }
    Tex1Build b;
    b.baseBlock = 0x400;
    b.sizeBlocks = 0x40;
    b.textures.push_back({tex0_of(0x400, GS_PSM_T4, 1, 0x410, GS_PSM_CT32)});
    b.textures.push_back({tex0_of(0x420, GS_PSM_CT16, 1, 0, GS_PSM_CT32)});
    b.uploads.push_back({0x400, 2, uint8_t(GS_PSM_T4), 16, 16, t4});
    b.uploads.push_back({0x410, 1, uint8_t(GS_PSM_CT32), 8, 2, clut});
    b.uploads.push_back({0x420, 2, uint8_t(GS_PSM_CT16), 16, 16, c16});
    const std::vector<uint8_t> set = tex1_build(b, 2048);
    EXPECT_LE(set.size(), sizeof g_texture_memory - 2048);
    std::memcpy(g_texture_memory + 2048, set.data(), std::min(set.size(), sizeof g_texture_memory - 2048));
    out.set = g_texture_memory + 2048;
    return out;
}

void draw_ahead_set(DualDraw& d, AheadSet& a) {
    clear_to(d, 0x80000000);
    rvg_record_tex1_upload(a.set, 0);
    RefState decal;
    decal.texels = &a.t4;
    decal.texWidth = decal.texHeight = 16;
    decal.texDx = decal.texDy = 4;
    decal.tfx = 1;
    decal.tex0 = tex0_of(0x400, GS_PSM_T4, 1, 0x410, GS_PSM_CT32);
    d.sprite(decal, at(4, 4, 0x80808080), at(20, 20, 0x80808080));
    RefState direct = decal;
    direct.texels = &a.c16;
    direct.texDx = 34;
    direct.tex0 = tex0_of(0x420, GS_PSM_CT16, 1, 0, GS_PSM_CT32);
    d.sprite(direct, at(34, 4, 0x80808080), at(50, 20, 0x80808080));
}

// A set the game loads is decoded on the worker; its draws take those textures and give the
// picture a decode at the draw gives.
TEST_F(GsDraws, ATextureSetDecodedAheadDrawsThePixelsOfOneDecodedAtItsDraw) {
    rvg_executor_wait();
    rvg_textures_reset();
    rvg_decode_ahead_start();
    ASSERT_TRUE(rvg_decode_ahead_running());
    AheadSet a = place_ahead_set();
    DualDraw first;
    const Drawn at_draw = run_frame([&] { draw_ahead_set(first, a); });
    EXPECT_EQ(differences(at_draw, first.ref), "");
    EXPECT_EQ(at_draw.counts.counts[kCountDecodes], 2u);

    rvg_executor_wait();
    rvg_textures_reset();
    rvg_current_texa().store(kTexa);  // the TEXA the game's textures were last drawn with
    rvg_tex1_set_loaded(a.set);
    for (int i = 0; i < 500 && rvg_texjobs_waiting() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(rvg_texjobs_waiting(), 2u);
    DualDraw second;
    const Drawn ahead = run_frame([&] { draw_ahead_set(second, a); });
    EXPECT_EQ(ahead.counts.counts[kCountDecodes], 0u);  // both found decoded
    EXPECT_EQ(differences(ahead, second.ref), "");
    EXPECT_EQ(ahead.pixels, at_draw.pixels);
    rvg_executor_wait();
    rvg_textures_reset();
    rvg_game_memory_set(nullptr, 0);
}

TEST_F(GsDraws, AnUpscaledTargetTakesEachGsPixelAsTwoByTwo) {
    rvg_output_scale(2.0f, 2.0f);
    DualDraw d(2);
    Drawn got = run_frame([&] {
        clear_to(d, 0x80102030);
        RefState s;
        d.sprite(s, at(3, 5, 0), at(17.5, 9.25, 0x80FFEEDD));
        d.triangle(s, at(20, 2, 0x80FF0000), at(60, 10, 0x8000FF00), at(30, 40.5, 0x800000FF));
        RefState cut = s;
        cut.scissor[0] = 10, cut.scissor[1] = 44, cut.scissor[2] = 20, cut.scissor[3] = 50;
        d.sprite(cut, at(0, 40, 0), at(64, 64, 0x80405060));
    });
    EXPECT_EQ(differences(got, d.ref), "");
    rvg_output_scale(1.0f, 1.0f);
}

// C = Ad (A Cs, B 0, C Ad, D Cd) over a target whose alpha was cleared to 0x40, 0x80 and 0xC0 in
// three bands.
void cad_scene(DualDraw& d) {
    RefState s;
    d.sprite(s, at(0, 0, 0x40000000), at(kSize, kSize, 0x40102030));
    d.sprite(s, at(0, 20, 0x80000000), at(kSize, 40, 0x80102030));
    d.sprite(s, at(0, 40, 0xC0000000), at(kSize, kSize, 0xC0102030));
    RefState cad;
    cad.abe = true;
    cad.a = 0, cad.b = 2, cad.c = 1, cad.d = 1;
    d.sprite(cad, at(8, 8, 0), at(56, 56, 0x70605040));
}

// The same bands written with their depth, a nearer square in the middle, then two C = Ad draws
// (FIX differs, which C = Ad does not read: two draws) over the same pixels, tested against the
// depth but not writing it: each is refused by the square and blends where the other blended.
void cad_over_depth_scene(DualDraw& d) {
    RefState s;
    s.zte = true;
    s.ztst = 1;  // ALWAYS
    d.sprite(s, at(0, 0, 0x40000000, 0x20000000), at(kSize, kSize, 0x40102030, 0x20000000));
    d.sprite(s, at(0, 20, 0x80000000, 0x20000000), at(kSize, 40, 0x80102030, 0x20000000));
    d.sprite(s, at(0, 40, 0xC0000000, 0x20000000), at(kSize, kSize, 0xC0102030, 0x20000000));
    d.sprite(s, at(24, 24, 0, 0x60000000), at(40, 40, 0x80000000, 0x60000000));
    RefState cad = s;
    cad.ztst = 2;  // GEQUAL
    cad.zmsk = true;
    cad.abe = true;
    cad.a = 0, cad.b = 2, cad.c = 1, cad.d = 1;
    cad.fix = 0x41;
    d.sprite(cad, at(8, 8, 0, 0x40000000), at(56, 56, 0x30605040, 0x40000000));
    cad.fix = 0x61;
    d.sprite(cad, at(4, 4, 0, 0x40000000), at(48, 48, 0x50203040, 0x40000000));
}

// Drawn as two instances of one draw or as two draws, the same picture, the model's; and again in
// a second frame over the same targets (nothing a C = Ad draw leaves in them refuses the next).
TEST_F(GsDraws, TheCAdBlendGivesOnePictureAsTwoInstancesOrAsTwoDraws) {
    const struct {
        const char* name;
        void (*scene)(DualDraw&);
        uint32_t draws;
    } cases[] = {
        {"over the alpha bands", cad_scene, 1},
        {"depth-tested, twice over the same pixels", cad_over_depth_scene, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rvg_switches().ad_inst = true;
        std::vector<uint32_t> instanced;
        for (int frame = 0; frame < 2; ++frame) {
            DualDraw one;
            Drawn got = run_frame([&] { c.scene(one); });
            EXPECT_EQ(differences(got, one.ref), "") << "frame " << frame;
            EXPECT_EQ(got.counts.counts[kCountAd2Inst], c.draws);
            EXPECT_EQ(got.counts.counts[kCountAdTwice], 0u);
            instanced = got.pixels;
        }

        rvg_switches().ad_inst = false;
        DualDraw two;
        Drawn draws = run_frame([&] { c.scene(two); });
        EXPECT_EQ(draws.counts.counts[kCountAd2Inst], 0u);
        EXPECT_EQ(draws.counts.counts[kCountAdTwice], c.draws);
        EXPECT_EQ(draws.pixels, instanced);
    }
}

// With the bound log on, each C = Ad draw is counted by its target's alpha bound and the frames'
// means are logged every 100 frames: one draw a frame into a target cleared to alpha 0x80.
TEST_F(GsDraws, TheBoundLogCountsCAdDrawsByTheirTargetsAlphaBound) {
    rvg_switches().bound_log = true;
    LogCapture log;
    for (int frame = 0; frame < 100; ++frame) {
        run_frame([] {
            DualDraw d;
            clear_to(d, 0x80000000);
            RefState cad;
            cad.abe = true;
            cad.a = 0, cad.b = 2, cad.c = 1, cad.d = 1;  // Cs x Ad + Cd
            d.sprite(cad, at(8, 8, 0), at(40, 40, 0x40806040));
        });
    }
    rvg_switches().bound_log = false;
    EXPECT_TRUE(log.contains("rvg bound: over 100 frames, a frame: alpha writes above 0x80 ")) << log.text();
    EXPECT_TRUE(log.contains("; C = Ad draws into a target bounded within 0x80: with DATE 0.0, without 1.0; into one not "
                             "so bounded: with DATE 0.0, without 0.0"))
        << log.text();
}

// C = Ad with D = 0 (Cs x Ad) replaces what is there: its two halves are two draws even with the
// two-instance form allowed, since the second instance would not add to the first. Its inexact
// form is noted once for its ALPHA whatever FIX (at or below 0x80) it has.
TEST_F(GsDraws, ACAdBlendThatReplacesTheTargetIsTwoDrawsAndNotedOnce) {
    rvg_switches().ad_inst = true;
    DualDraw d;
    LogCapture log;
    Drawn got = run_frame([&] {
        RefState s;
        d.sprite(s, at(0, 0, 0x40000000), at(kSize, kSize, 0x40102030));
        d.sprite(s, at(0, 32, 0xC0000000), at(kSize, kSize, 0xC0102030));
        RefState cad;
        cad.abe = true;
        cad.a = 0, cad.b = 2, cad.c = 1, cad.d = 2;  // ALPHA 0x98
        cad.fix = 0x41;
        d.sprite(cad, at(8, 8, 0), at(40, 56, 0x60605040));
        cad.fix = 0x61;
        d.sprite(cad, at(24, 8, 0), at(56, 56, 0x90203040));
    });
    EXPECT_EQ(differences(got, d.ref), "");
    EXPECT_EQ(got.counts.counts[kCountAd2Inst], 0u);
    EXPECT_EQ(got.counts.counts[kCountAdTwice], 2u);
    std::vector<std::string> notes;
    for (const std::string& line : log.lines())
        if (line.find("rvg: inexact GS state") != std::string::npos && line.find("ALPHA 0x98") != std::string::npos)
            notes.push_back(line);
    ASSERT_EQ(notes.size(), 1u) << log.text();
    const std::string expected =
        "rvg: inexact GS state (blend C = Ad): ALPHA 0x98 FIX 0x41, FRAME psm 0x00 FBMSK 0x00000000";
    EXPECT_NE(notes[0].find(expected), std::string::npos) << notes[0];
}

struct CoverCase {
    const char* name;
    std::vector<std::pair<RefVertex, RefVertex>> sprites;
    bool clear;
};

TEST_F(GsDraws, FlatSpritesThatCoverTheTargetAreDoneAsClears) {
    const uint32_t c = 0x80302010;
    const CoverCase cases[] = {
        {"one sprite over the whole target", {{at(0, 0, c), at(kSize, kSize, c)}}, true},
        {"two halves meeting edge to edge",
         {{at(0, 0, c), at(32, kSize, c)}, {at(32, 0, c), at(kSize, kSize, c)}},
         true},
        {"a sprite one pixel short", {{at(0, 0, c), at(kSize, kSize - 1, c)}}, false},
        {"two halves with a gap", {{at(0, 0, c), at(31, kSize, c)}, {at(32, 0, c), at(kSize, kSize, c)}}, false},
    };
    for (const CoverCase& k : cases) {
        SCOPED_TRACE(k.name);
        DualDraw d;
        Drawn got = run_frame([&] {
            clear_to(d, 0x80FFFFFF);
            for (const auto& [a, b] : k.sprites) d.sprite(RefState{}, a, b);
        });
        EXPECT_EQ(differences(got, d.ref), "");
        EXPECT_EQ(got.counts.counts[kCountFastClears], k.clear ? 2u : 1u);
        EXPECT_EQ(got.counts.counts[kCountDraws], k.clear ? 0u : 1u);
    }
}

TEST_F(GsDraws, ACoveringSpriteIsDrawnWhenFastClearsAreOff) {
    rvg_switches().fast_clear = false;
    DualDraw d;
    Drawn got = run_frame([&] { clear_to(d, 0x80405060); });
    EXPECT_EQ(differences(got, d.ref), "");
    EXPECT_EQ(got.counts.counts[kCountFastClears], 0u);
    EXPECT_EQ(got.counts.counts[kCountDraws], 1u);
}

// A texture read from a frame's blocks must find the frame's picture: every write claims the blocks
// of the channels it changed.
TEST_F(GsDraws, DrawsClaimTheirTargetsBlocksForTheChannelsTheyWrite) {
    struct Case {
        const char* name;
        FrameBuffer frame;
        uint32_t fbmsk;
        bool top;
    };
    // 64 x 64 PSMCT32 pixels at FBW 1 are two pages: 64 blocks from the frame's first.
    const Case cases[] = {
        {"a covering clear of every channel", kFrame, 0, true},
        {"a sprite that leaves alpha alone", {0x200, 1, kSize, kSize}, 0xFF000000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DualDraw d(1, c.frame);
        RefState s;
        s.fbmsk = c.fbmsk;
        run_frame([&] { d.sprite(s, at(0, 0, 0x80102030), at(kSize, kSize, 0x80102030)); }, c.frame);
        NativeTarget* t = rvg_colour_target_at(c.frame.block);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->vramOwnerId, 0u);
        const VramOwner* owner = rvg_vram_owner_find(t->vramOwnerId);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->target, t);
        for (uint32_t block : {c.frame.block, c.frame.block + 63}) {
            EXPECT_EQ(rvg_vram().ownerIds[RVG_HALF_RGB][block], t->vramOwnerId);
            EXPECT_EQ(rvg_vram().ownerIds[RVG_HALF_TOP][block] == t->vramOwnerId, c.top);
        }
    }
}

TEST_F(GsDraws, SkippedDrawsAreCountedOncePerStateAndDrawNothing) {
    DualDraw d;
    Drawn got = run_frame([&] {
        clear_to(d, 0x80123456);
        RefState never;
        never.zte = true;
        never.ztst = 0;  // nothing passes
        d.recordOnly(never, 0, at(0, 0, 0, 0), at(32, 32, 0x80FFFFFF, 0));
        d.recordOnly(never, 0, at(32, 32, 0, 0), at(64, 64, 0x80FFFFFF, 0));
        RefState inverted;
        inverted.scissor[0] = 40;
        inverted.scissor[2] = 20;
        d.recordOnly(inverted, 0, at(0, 0, 0), at(64, 64, 0x80FFFFFF));
        RefState plain;
        rvg_record_ad(0x06, 0x3000, 0);  // TEX0_1: a texture in blocks nothing wrote
        d.recordOnly(plain, 1u << 4, at(0, 0, 0), at(16, 16, 0x80FFFFFF));  // textured: no texture found
    });
    EXPECT_EQ(differences(got, d.ref), "");
    EXPECT_EQ(got.counts.skip_nopass, 1u);
    EXPECT_EQ(got.counts.skip_scissor, 1u);
    EXPECT_EQ(got.counts.skip_tex, 1u);
    EXPECT_EQ(got.counts.counts[kCountDraws], 0u);
}

TEST_F(GsDraws, DrawsThatMayWriteAlphasAbove0x80AreCountedWhenAsked) {
    rvg_switches().alpha_log = true;
    DualDraw d;
    Drawn got = run_frame([&] {
        clear_to(d, 0xC0000000);  // a clear, not a draw
        RefState s;
        d.sprite(s, at(0, 0, 0), at(8, 8, 0x80FFFFFF));
        d.sprite(s, at(8, 8, 0), at(16, 16, 0x81FFFFFF));  // the same state: one draw
        RefState masked;
        masked.fbmsk = 0x80000000;  // alpha bit 7 kept
        d.sprite(masked, at(16, 16, 0), at(24, 24, 0xFFFFFFFF));
        RefState tested;
        tested.ate = true;
        tested.atst = 3;  // LEQUAL 0x80: what passes stays at 0x80 or below
        tested.aref = 0x80;
        d.sprite(tested, at(24, 24, 0), at(32, 32, 0xF0FFFFFF));
    });
    EXPECT_EQ(differences(got, d.ref), "");
    EXPECT_EQ(got.counts.counts[kCountAlphaAbove80], 1u);
}

// An alpha test whose failing pixels are drawn without their depth (AFAIL FB_ONLY while depth is
// written) is two passes: the passing side (GEQUAL 0x81) writes 0x81..0xC0 and is counted, the
// failing side writes at most 0x80 and is not.
TEST_F(GsDraws, TheFailingSideOfAnAlphaTestWritesBelowItsReference) {
    rvg_switches().alpha_log = true;
    DualDraw d;
    Drawn got = run_frame([&] {
        clear_to(d, 0x40000000);
        RefState split;
        split.gouraud = true;
        split.zte = true;
        split.ztst = 1;  // ALWAYS, written
        split.ate = true;
        split.atst = 5;  // GEQUAL
        split.aref = 0x81;
        split.afail = 1;  // FB_ONLY
        d.triangle(split, at(0, 0, 0x40FF2010, 0x100), at(64, 0, 0xC0FF2010, 0x100), at(0, 64, 0x40FF2010, 0x100));
    });
    EXPECT_EQ(differences(got, d.ref), "");
    EXPECT_EQ(got.counts.counts[kCountAlphaAbove80], 1u);
}

// DATE draws over a target whose alpha bit 7 is set above row 24: the second DATE draw finds the
// first one's alpha (its pixels that now hold bit 7 refuse it) whether the destination alpha is
// tested through the alpha mirror in the stencil or through a copy of the target made before each
// DATE draw; the pixels whose destination alpha fails stay untouched. With the mirror, a DATE draw
// that writes alpha says once that the draws after it see its writes.
TEST_F(GsDraws, DateDrawsLeaveThePixelsWhoseDestinationAlphaFailsUntouched) {
    const struct {
        const char* name;
        bool stencil;
        int copy;
    } ways[] = {{"the alpha mirror", true, 0}, {"a copy before each DATE draw", false, 1}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        rvg_switches().date_stencil = w.stencil;
        rvg_switches().date_copy = w.copy;
        DualDraw d;
        LogCapture log;
        Drawn got = run_frame([&] {
            clear_to(d, 0x00000000);
            RefState s;
            d.sprite(s, at(0, 0, 0), at(kSize, 24, 0x80101010));  // alpha bit 7 set above row 24
            RefState date;
            date.date = true;  // DATM 0: drawn where bit 7 is clear
            d.sprite(date, at(8, 8, 0), at(40, 40, 0xFF2040C0));
            date.fix = 0x41;  // a draw of its own (FIX is not read)
            d.sprite(date, at(24, 4, 0), at(60, 60, 0x40C04020));
            date.datm = true;  // DATM 1: drawn where bit 7 is set
            d.sprite(date, at(0, 30, 0), at(20, 64, 0x30303030));
        });
        EXPECT_EQ(differences(got, d.ref), "");
        if (w.stencil) {
            EXPECT_TRUE(log.contains("rvg: DATE draws that write alpha: the draws after them in their run see those "
                                     "writes (the alpha mirror)"))
                << log.text();
        }
    }
}

// A DATE draw reads a copy of its target; a draw after it that reads none finds no copy bound, so
// that the frames after a warm-up that drew both in the other order draw no state it did not.
TEST_F(GsDraws, ADrawAfterOneThatReadsTheTargetsCopyHasTheStateItHasBeforeIt) {
    rvg_switches().date_stencil = false;
    rvg_switches().date_copy = 1;
    set_env("KZ8PC_RVG_STATE_CHECK", "1");
    DualDraw d;
    LogCapture log;
    RefState plain, date;
    plain.abe = true;  // a blend of its own: its state is not the DATE draw's
    date.date = true;
    const auto plain_sprite = [&] { d.sprite(plain, at(0, 0, 0), at(20, 20, 0x80101010)); };
    const auto date_sprite = [&] { d.sprite(date, at(8, 8, 0), at(40, 40, 0xFF2040C0)); };
    run_frame([&] {
        rvg_frame_mark_warm_up(false);
        clear_to(d, 0x00000000);
        plain_sprite();
        date_sprite();
    });
    run_frame([&] {
        clear_to(d, 0x00000000);
        date_sprite();
        plain_sprite();
    });
    set_env("KZ8PC_RVG_STATE_CHECK", "");
    const RvgDrawStateCheck& check = rvg_draw_states_check();
    EXPECT_EQ(check.drawn.size(), 2u);
    EXPECT_TRUE(check.missing.empty()) << log.text();
}

// A Gouraud draw whose alpha crosses 0x80 inside it into a target that keeps an alpha mirror: the
// mirror follows each pixel's bit (the draw writes bit 0 and a mirror pass sets bit 1 where its
// alpha is 0x80 or more), so the DATE draw after it passes exactly where the model's does. The
// mirror is kept through a large such draw only once a DATE draw has read it since the target's
// last flat write; otherwise it is let go, and the next DATE draw syncs it again from the target.
// (Each frame's first draw, a flat clear, brings the target's mirror in step.)
TEST_F(GsDraws, TheAlphaMirrorFollowsADrawWhoseAlphaBitVaries) {
    run_frame([&] {
        DualDraw first;
        RefState date;
        date.date = true;
        first.sprite(date, at(0, 0, 0), at(8, 8, 0x80FFFFFF));
    });
    const struct {
        const char* name;
        bool clear_after;
        uint32_t passes, syncs, drops;
    } cases[] = {
        {"read by DATE before: kept with a mirror pass", false, 1, 0, 0},
        {"not read since a clear: let go and synced again", true, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rvg_mirrors_mark_stale();
        rvg_switches().stats = 1;
        rvg_switches().mirror_log = true;
        LogCapture log;
        DualDraw d;
        Drawn got = run_frame([&] {
            clear_to(d, 0x00000000);
            RefState date;
            date.date = true;
            date.datm = true;
            d.sprite(date, at(0, 0, 0), at(8, 8, 0x80FFFFFF));  // nothing has bit 7: nothing drawn
            if (c.clear_after) clear_to(d, 0x00000000);
            RefState g;
            g.gouraud = true;
            d.triangle(g, at(0, 0, 0x20102030), at(64, 0, 0xE0102030), at(0, 64, 0x20102030));
            d.triangle(g, at(64, 0, 0xE0102030), at(64, 64, 0xE0102030), at(0, 64, 0x20102030));
            d.sprite(date, at(4, 4, 0), at(60, 60, 0x40FF8000));
        });
        EXPECT_EQ(differences(got, d.ref), "");
        EXPECT_EQ(got.counts.mirror_passes, c.passes);
        EXPECT_EQ(got.counts.mirror_syncs, c.syncs);
        EXPECT_EQ(got.counts.mirror_drops, c.drops);
        rvg_switches().stats = 0;
        char counts[80];
        std::snprintf(counts, sizeof counts, "), syncs %u | runs replayed", c.syncs);
        EXPECT_TRUE(log.contains(counts)) << log.text();
        EXPECT_EQ(log.contains("rvg mirror: a pass for a Gouraud draw writing alpha 32..224: vertex alpha 32..224, "
                               "no texture alpha; no DATE, ALPHA "),
                  c.passes == 1)
            << log.text();
    }
}

// A target's alpha mirror, once in step, stays so from frame to frame while nothing writes the
// target; with the mirrors re-synced at every frame (KZ8PC_RVG_MIRROR_RESYNC=1) each frame's
// first DATE draw syncs it again. The picture is the same either way.
TEST_F(GsDraws, MirrorsResyncedEveryFrameAreSyncedAgainAtEachFramesFirstDateDraw) {
    for (const bool resync : {false, true}) {
        SCOPED_TRACE(resync ? "re-synced every frame" : "kept");
        DualDraw d;
        RefState date;
        date.date = true;
        run_frame([&] { clear_to(d, 0x80000000); });
        rvg_switches().mirror_resync = resync;
        rvg_switches().stats = 1;
        for (int frame = 0; frame < 3; ++frame) {
            Drawn got = run_frame([&] { d.sprite(date, at(4, 4, 0), at(60, 60, 0x40FF8000)); });
            EXPECT_EQ(differences(got, d.ref), "") << frame;
            // The first frame brings the mirror in step in both cases.
            if (frame > 0) {
                EXPECT_EQ(got.counts.mirror_syncs, resync ? 1u : 0u) << frame;
            }
        }
        rvg_switches().mirror_resync = false;
        rvg_switches().stats = 0;
    }
}

// The alpha mirror kept in the Z buffer's stencil, and draws whose written alpha bit varies: a
// Gouraud draw tested against the Z buffer (drawn over its left half only), a C = Ad blend drawn
// as two instances and a DATE draw whose passing pixels write bit 7 on both sides. Their mirror passes drawn after them, or folded into
// them as one more instance (the draw's depth test then done by the program against the Z buffer
// bound read-only): either way the DATE draw after them passes where the model's does.
TEST_F(GsDraws, TheMirrorPassFoldedIntoItsDrawGivesThePictureOfTheDrawAndItsPass) {
    const struct {
        const char* name;
        bool fold, ad_instances;
    } ways[] = {{"mirror passes after their draws", false, true},
                {"mirror passes folded into their draws", true, true},
                {"folded, the C = Ad blend as two draws (the pass into the second)", true, false}};
    run_frame([] {});  // the first frame's close reads the statistics switch
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        rvg_switches().mirror_fold = w.fold;
        rvg_switches().ad_inst = w.ad_instances;
        rvg_switches().stats = 1;
        LogCapture log;
        DualDraw d;
        Drawn got = run_frame([&] {
            clear_to(d, 0x00000000);
            RefState z;  // depth alone: 0x40000000 on the left half, 0x80000000 on the right
            z.zte = true;
            z.ztst = 1;
            z.fbmsk = 0xFFFFFFFF;
            d.sprite(z, at(0, 0, 0, 0x40000000), at(32, kSize, 0, 0x40000000));
            d.sprite(z, at(32, 0, 0, 0x80000000), at(kSize, kSize, 0, 0x80000000));
            // A DATE draw tested against the Z buffer takes its stencil for the mirror (it draws
            // nothing: no alpha has bit 7 yet).
            RefState claim;
            claim.date = true;
            claim.datm = true;
            claim.zte = true;
            claim.ztst = 2;  // GEQUAL
            claim.zmsk = true;
            d.sprite(claim, at(0, 0, 0, 0xF0000000), at(8, 8, 0x80FFFFFF, 0xF0000000));
            RefState g = claim;  // depth-tested, no depth written: its alpha 0x20..0xE0 where z passes
            g.date = false;
            g.gouraud = true;
            const uint32_t gz = 0x60000000;
            d.triangle(g, at(0, 0, 0x20102030, gz), at(64, 0, 0xE0102030, gz), at(0, 64, 0x20102030, gz));
            d.triangle(g, at(64, 0, 0xE0102030, gz), at(64, 64, 0xE0102030, gz), at(0, 64, 0x20102030, gz));
            // A C = Ad blend (Cs x Ad + Cd) over the lower half, its alpha 0x30..0xD0 across (black:
            // the colour is kept exactly, the alpha replaced): two instances, the folded mirror pass
            // a third.
            RefState cad;
            cad.gouraud = true;
            cad.abe = true;
            cad.a = 0, cad.b = 2, cad.c = 1, cad.d = 1;
            d.triangle(cad, at(0, 32, 0x30000000), at(64, 32, 0xD0000000), at(0, 64, 0x30000000));
            d.triangle(cad, at(64, 32, 0xD0000000), at(64, 64, 0xD0000000), at(0, 64, 0x30000000));
            // DATE 1 over the lower half, drawn where bit 7 is set, writing alpha 0x40 on row 32 down
            // to 0xC0 on row 64 (bit 7 from row 48).
            RefState dv;
            dv.gouraud = true;
            dv.date = true;
            dv.datm = true;
            d.triangle(dv, at(0, 32, 0x40FF4000), at(64, 32, 0x40FF4000), at(0, 64, 0xC0FF4000));
            d.triangle(dv, at(64, 32, 0x40FF4000), at(64, 64, 0xC0FF4000), at(0, 64, 0xC0FF4000));
            RefState last;  // DATE 0: drawn where bit 7 is clear
            last.date = true;
            d.sprite(last, at(2, 2, 0), at(62, 62, 0x400040FF));
        });
        EXPECT_EQ(differences(got, d.ref), "");
        EXPECT_EQ(got.counts.mirror_passes, 3u);
        EXPECT_EQ(got.counts.mirror_folded, w.fold ? 3u : 0u);
        EXPECT_EQ(got.counts.counts[kCountMirrorFold], w.fold ? 3u : 0u);
        EXPECT_EQ(got.counts.counts[kCountMirrorPass], w.fold ? 0u : 3u);
        EXPECT_EQ(got.counts.counts[kCountAd2Inst], w.ad_instances ? 1u : 0u);
        EXPECT_EQ(got.counts.counts[kCountAdTwice], w.ad_instances ? 0u : 1u);
        rvg_switches().stats = 0;
        EXPECT_TRUE(log.contains(w.fold ? "alpha mirror passes 3 (3 folded into their draws;"
                                        : "alpha mirror passes 3 (0 folded into their draws;"))
            << log.text();
    }
}

// A Z buffer drawn as a frame (FRAME's PSM a depth format) from another Z buffer as its texture
// takes that buffer's depths: draws tested against the copy are refused where the original's
// depth refuses them (the model tests them against the original).
TEST_F(GsDraws, AZBufferDrawnAsAFrameTakesItsTexturesDepth) {
    constexpr uint32_t kCopyBlock = 0x200;
    DualDraw d;
    Drawn got = run_frame([&] {
        RefState z;
        z.zte = true;
        z.ztst = 1;  // ALWAYS, written
        z.gouraud = true;
        d.sprite(z, at(0, 0, 0x80102030, 0x20000000), at(kSize, kSize, 0x80102030, 0x20000000));
        z.gouraud = false;
        d.sprite(z, at(0, 0, 0x80405060, 0x60000000), at(32, kSize, 0x80405060, 0x60000000));
        // The copy: FRAME_1 the Z buffer at kCopyBlock as PSMZ32, textured from the one at
        // kDepthBlock (64 x 64 PSMZ32, decal), one texel a pixel; no depth test.
        auto reg = [](uint32_t address, uint64_t value) {
            rvg_record_ad(address, uint32_t(value), uint32_t(value >> 32));
        };
        reg(0x4C, (kCopyBlock / 32) | 1ull << 16 | 0x30ull << 24);
        reg(0x47, 1ull << 16 | 1ull << 17);  // TEST_1: depth test ALWAYS
        reg(0x42, 0);
        reg(0x08, 1 | 1 << 2);               // CLAMP_1
        GsTex0Wide t{kDepthBlock, 1, 0x30, 6, 6, 1, 1, 0, 0, 0, 0, 0};
        uint32_t lo, hi;
        gs_tex0_encode(t, &lo, &hi);
        reg(0x06, uint64_t(lo) | uint64_t(hi) << 32);
        reg(0x00, 6 | 1u << 4 | 1u << 8);    // PRIM: sprite, TME, FST
        for (int i = 0; i < 2; ++i) {
            const uint32_t p = uint32_t(i * kSize * 16);
            rvg_record_ad(0x01, 0x80808080u, 0x3F800000u);
            rvg_record_ad(0x03, p | p << 16, 0);
            rvg_record_ad(0x05, (kOffset + p) | (kOffset + p) << 16, 0);
        }
        // Tested against the copy (GEQUAL, not written): drawn where its depth 0x40000000 is
        // not behind the copy's.
        d.depthBlock(kCopyBlock);
        RefState tested;
        tested.zte = true;
        tested.ztst = 2;
        tested.zmsk = true;
        d.sprite(tested, at(8, 8, 0x80F0E0D0, 0x40000000), at(56, 56, 0x80F0E0D0, 0x40000000));
    });
    EXPECT_EQ(differences(got, d.ref), "");
}

// Counts the Direct3D textures it is attached to that still exist: the texture releases its
// private data when it is destroyed.
class TextureSentinel final : public IUnknown {
public:
    explicit TextureSentinel(std::atomic<int>* alive) : alive_(alive) { alive_->fetch_add(1); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id != __uuidof(IUnknown)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(refs_.fetch_add(1) + 1); }
    ULONG STDMETHODCALLTYPE Release() override {
        const int left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            alive_->fetch_sub(1);
            delete this;
        }
        return ULONG(left);
    }

private:
    std::atomic<int>* alive_;
    std::atomic<int> refs_{1};
};

constexpr GUID kSentinelGuid = {0x6b1f2a90, 0x51c3, 0x4e7d, {0x9a, 0x10, 0x2e, 0x44, 0x8c, 0x3b, 0x71, 0x05}};

// A host image drawn every frame for 1,000 frames while its owner changes a row of it each frame
// and replaces it (a new generation, every tenth time at another size) every 100 frames: each
// frame shows the picture as it is then, and no more than the one texture in use is left alive, with the Direct3D calls on the D3D thread and
// with every thread off (each release made at once).
TEST_F(GsDraws, AHostImageDrawnAThousandFramesKeepsOneTextureAlive) {
    // Registered pictures stay registered for the run: they outlive the test.
    static HostImage images[2];
    static std::vector<uint32_t> pictures[2];
    auto run = [&](int which) {
        constexpr int kSide = 32;
        std::vector<uint32_t>& pixels = pictures[which];
        pixels.assign(kSide * kSide, 0);
        HostImage& image = images[which];
        image.drawWidth = image.drawHeight = kSide;
        image.width = image.height = kSide;
        auto paint = [&](int row, uint32_t seed) {
            for (int x = 0; x < kSide; ++x) {
                const uint32_t v = seed * 2654435761u + uint32_t(row * kSide + x) * 40503u;
                pixels[size_t(row) * kSide + x] = (v & 0x00FFFFFFu) | (v >> 24 & 0x7Fu) << 24;  // alpha 0..0x7F
            }
        };
        for (int row = 0; row < kSide; ++row) paint(row, 1);
        image.pixels = pixels.data();
        const uint64_t tex0 = rvg_host_image_register(&image, 5, 5);
        ASSERT_NE(tex0, 0u);

        std::atomic<int> alive{0};
        int made = 0, replaced = 0;
        for (int frame = 0; frame < 1000; ++frame) {
            SCOPED_TRACE(frame);
            rvg_host_images_lock(&image);
            const int row = frame % kSide;
            paint(row, uint32_t(frame + 2));
            image.dirtyFirst = row;
            image.dirtyEnd = row + 1;
            if (frame % 100 == 99) {
                // A new picture: every row new, and half as tall every other time.
                for (int r = 0; r < kSide; ++r) paint(r, uint32_t(frame * 7 + r));
                image.height = (frame / 100) % 2 ? kSide / 2 : kSide;
                image.generation++;
                ++replaced;
            }
            rvg_host_images_unlock(&image);

            DualDraw d;
            RefState s;
            // The draw's texels span the whole picture whatever its size: at half height each row of
            // it is two texels tall.
            std::vector<uint32_t> shown(pixels.size());
            for (int v = 0; v < kSide; ++v) {
                const int from = v * image.height / kSide;
                std::copy_n(&pixels[size_t(from) * kSide], kSide, &shown[size_t(v) * kSide]);
            }
            s.texels = &shown;
            s.texWidth = s.texHeight = kSide;
            s.tex0 = tex0;
            Drawn got = run_frame([&] {
                clear_to(d, 0x00000000);
                d.sprite(s, at(0, 0, 0x80808080), at(kSide, kSide, 0x80808080));
            });
            if (frame % 50 == 0 || frame % 100 == 99 || frame == 999) {
                ASSERT_EQ(differences(got, d.ref), "");
            }

            RvgTextureLookup found;
            ASSERT_TRUE(rvg_host_image_texture(uint32_t(tex0), uint32_t(tex0 >> 32), &found));
            ID3D11Resource* texture = nullptr;
            static_cast<ID3D11ShaderResourceView*>(found.view)->GetResource(&texture);
            ASSERT_NE(texture, nullptr);
            // A texture met for the first time has no sentinel yet (a new one may take a freed one's
            // address).
            IUnknown* held = nullptr;
            UINT size = sizeof held;
            if (FAILED(texture->GetPrivateData(kSentinelGuid, &size, &held))) {
                ++made;
                auto* sentinel = new TextureSentinel(&alive);
                texture->SetPrivateDataInterface(kSentinelGuid, sentinel);
                sentinel->Release();
            } else if (held) {
                held->Release();
            }
            texture->Release();
            ASSERT_LE(alive.load(), 2);  // the one in use, and at most one waiting for its release
        }
        // Replaced pictures: a texture each, none kept once its release has run.
        rvg_d3d_flush();
        EXPECT_EQ(replaced, 10);
        EXPECT_EQ(made, 11);
        EXPECT_EQ(alive.load(), 1);
    };
    {
        SCOPED_TRACE("the D3D thread running");
        run(0);
    }
    rvg_submit_thread_stop();
    rvg_d3d_thread_stop();
    set_env("KZ8PC_EXEC_THREAD", "0");
    rvg_executor_start();
    {
        SCOPED_TRACE("every thread off");
        run(1);
    }
    set_env("KZ8PC_EXEC_THREAD", nullptr);
    rvg_executor_start();
    rvg_d3d_thread_start();
    rvg_submit_thread_start();
}

// A small target that takes scan-masked rows is held at one native pixel a GS pixel whatever its
// height while it is at most 64 wide; a wider one keeps the output scale.
TEST_F(GsDraws, NarrowScanMaskedTargetsAreDrawnAtGsResolution) {
    rvg_output_scale(2.0f, 2.0f);
    const struct {
        const char* name;
        FrameBuffer frame;
        bool held;
    } cases[] = {
        {"64 x 64", {0x900, 1, 64, 64}, true},
        {"64 x 128", {0x800, 1, 64, 128}, true},
        {"65 x 64", {0xA00, 2, 65, 64}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DualDraw d(c.held ? 1 : 2, c.frame);
        Drawn got = run_frame(
            [&] {
                // The target's first draws: the rows they leave keep the new target's black.
                RefState s;
                s.scissor[2] = c.frame.width - 1;
                s.scissor[3] = c.frame.height - 1;
                s.scanmsk = 2;
                d.sprite(s, at(0, 0, 0), at(c.frame.width, c.frame.height, 0x8040C0F0));
                s.scanmsk = 3;
                d.sprite(s, at(8, 8, 0), at(24, 24, 0x80F0C040));
            },
            c.frame);
        EXPECT_EQ(differences(got, d.ref), "");
    }
    rvg_output_scale(1.0f, 1.0f);
}

// A target drawn at the output scale and then held at GS resolution by a scan-masked draw of the
// same frame keeps what was drawn before, shrunk with bilinear filtering: each GS pixel the mean
// of the two by two native pixels it was drawn as.
TEST_F(GsDraws, APictureDrawnBeforeTheHoldIsShrunkIntoTheHeldTarget) {
    rvg_output_scale(2.0f, 2.0f);
    const FrameBuffer frame{0xB00, 1, 64, 64};
    DualDraw before(2, frame);
    RefFrame after(64, 64);
    Drawn got = run_frame(
        [&] {
            RefState s;
            // Its right edge halfway into GS column 20: native column 40 drawn, 41 not.
            before.sprite(s, at(0, 0, 0), at(20.5, 64, 0x80FF8040));
            before.sprite(s, at(30, 10, 0), at(50, 40, 0x8020C0F0));
            s.scanmsk = 3;
            before.recordOnly(s, 0, at(8, 44, 0), at(24, 56, 0x80F0C040));
            after.sprite(s, at(8, 44, 0), at(24, 56, 0x80F0C040));
        },
        frame);
    ASSERT_EQ(got.pixels.size(), size_t(64 * 64)) << "the target is not held at 64 x 64";
    int wrong = 0;
    std::string text;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint32_t want = after.at(x, y);
            if (want == 0) {
                want = 0;
                for (int k = 0; k < 4; ++k) {
                    int sum = 0;
                    for (int j = 0; j < 4; ++j) sum += int((before.ref.at(2 * x + j % 2, 2 * y + j / 2) >> (8 * k)) & 0xFF);
                    want |= uint32_t((sum + 2) / 4) << (8 * k);
                }
            }
            const uint32_t g = got.pixels[size_t(y) * 64 + x];
            for (int k = 0; k < 4; ++k) {
                if (std::abs(int((g >> (8 * k)) & 0xFF) - int((want >> (8 * k)) & 0xFF)) <= 1) continue;
                if (++wrong <= 8) {
                    char line[96];
                    std::snprintf(line, sizeof line, "(%d, %d): drawn %08X, expected %08X\n", x, y, unsigned(g),
                                  unsigned(want));
                    text += line;
                }
                break;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << text;
    rvg_output_scale(1.0f, 1.0f);
}

// Writes a 16 x 16 PSMCT24 picture (three bytes a texel) into game memory at `at` and records its
// upload to block 0x1000; a quarter of its texels are black. Its texels as read with TEXA: the
// alpha is TA0, or 0 for a black texel when AEM is set.
std::vector<uint32_t> record_ct24_texture(uint8_t* at) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t rgb = (i % 4 == 0) ? 0 : (i * 0x0A0703u + 0x102030u) & 0xFFFFFF;
        at[3 * i] = uint8_t(rgb);
        at[3 * i + 1] = uint8_t(rgb >> 8);
        at[3 * i + 2] = uint8_t(rgb >> 16);
    }
    rvg_record_upload(0x1000, 1, GS_PSM_CT24, 0, 0, 16, 16, at, 0);
    std::vector<uint32_t> rgb(256);
    for (uint32_t i = 0; i < 256; ++i)
        rgb[i] = uint32_t(at[3 * i]) | uint32_t(at[3 * i + 1]) << 8 | uint32_t(at[3 * i + 2]) << 16;
    return rgb;
}
std::vector<uint32_t> with_texa(const std::vector<uint32_t>& rgb, uint64_t texa) {
    const uint32_t ta0 = uint32_t(texa & 0xFF), aem = uint32_t(texa >> 15) & 1;
    std::vector<uint32_t> out;
    for (uint32_t t : rgb) out.push_back(t | ((aem && t == 0) ? 0u : ta0) << 24);
    return out;
}

// A change of TEXA or TEX0 alone, between two draws into a target larger than 64 x 64, redoes only
// the texture side of the draw state: the draws are the model's as when the whole state is
// worked out again, with one state worked out for the two textured draws after the first.
TEST_F(GsDraws, TextureRegistersAloneRedoOnlyTheTextureSide) {
    rvg_game_memory_set(g_texture_memory, sizeof g_texture_memory);
    const FrameBuffer tall{0xC00, 1, 64, 128};
    uint32_t states[2] = {};
    std::vector<uint32_t> pictures[2];
    for (int texstate = 1; texstate >= 0; --texstate) {
        SCOPED_TRACE(texstate ? "KZ8PC_RVG_TEXSTATE on" : "KZ8PC_RVG_TEXSTATE off");
        rvg_switches().texstate = texstate != 0;
        DualDraw d(1, tall);
        std::vector<uint32_t> first, second;
        Drawn got = run_frame(
            [&] {
                const std::vector<uint32_t> rgb = record_ct24_texture(g_texture_memory + 16);
                RefState plain;
                plain.scissor[3] = tall.height - 1;
                d.sprite(plain, at(0, 0, 0x80000000), at(tall.width, tall.height, 0x80203040));
                RefState decal = plain;
                decal.texa = 0x30;  // TA0 0x30, AEM 0
                first = with_texa(rgb, decal.texa);
                decal.texels = &first;
                decal.texWidth = decal.texHeight = 16;
                decal.texDx = decal.texDy = 4;
                decal.tfx = 1;
                GsTex0Wide t{0x1000, 1, GS_PSM_CT24, 4, 4, 1, 1, 0, 0, 0, 0, 0};
                uint32_t lo, hi;
                gs_tex0_encode(t, &lo, &hi);
                decal.tex0 = uint64_t(lo) | uint64_t(hi) << 32;
                d.sprite(decal, at(4, 4, 0x80808080), at(20, 20, 0x80808080));
                RefState other = decal;  // TEXA alone: TA0 0x70, AEM on
                other.texa = 0x70 | 1u << 15;
                second = with_texa(rgb, other.texa);
                other.texels = &second;
                other.texDy = 40;
                d.sprite(other, at(4, 40, 0x80808080), at(20, 56, 0x80808080));
                RefState modulate = other;  // TEX0 alone: MODULATE
                t.tfx = 0;
                gs_tex0_encode(t, &lo, &hi);
                modulate.tex0 = uint64_t(lo) | uint64_t(hi) << 32;
                modulate.tfx = 0;
                modulate.texDy = 80;
                d.sprite(modulate, at(4, 80, 0x60408020), at(20, 96, 0x60408020));
            },
            tall);
        EXPECT_EQ(differences(got, d.ref), "");
        states[texstate] = got.counts.counts[kCountStates];
        pictures[texstate] = got.pixels;
    }
    rvg_game_memory_set(nullptr, 0);
    EXPECT_EQ(states[1], 2u);
    EXPECT_EQ(states[0], 4u);
    EXPECT_EQ(pictures[0], pictures[1]);
}

// Game memory for the GIF packets a frame records by reference.
alignas(16) uint64_t g_gif_memory[256];

TEST_F(GsDraws, SpritesFromAGifPacketAreDrawnAsFromPrimitives) {
    rvg_game_memory_set(g_gif_memory, sizeof g_gif_memory);
    DualDraw d;
    const RefVertex v[4] = {at(4, 4, 0), at(20, 30, 0x80C08040), at(30, 10.5, 0), at(60, 50, 0x80204080)};
    Drawn got = run_frame([&] {
        clear_to(d, 0x80000000);
        d.gifSprites(RefState{}, v, g_gif_memory + 2);  // a reference of 0 means none
    });
    EXPECT_EQ(differences(got, d.ref), "");
    EXPECT_EQ(got.counts.counts[kCountDraws], 1u);
    rvg_game_memory_set(nullptr, 0);
}

TEST_F(GsDraws, AGifImageTransferIsUploadedOnceWhole) {
    rvg_game_memory_set(g_gif_memory, sizeof g_gif_memory);
    // 8 x 8 PSMCT32 pixels: 256 bytes, 16 quadwords, sent as 10 and 6; then 6 more with no
    // transfer left, dropped.
    uint64_t* q = g_gif_memory + 2;
    q[0] = 10 | 2ull << 58;  // IMAGE, NLOOP 10
    q[1] = 0;
    uint64_t* second = q + 2 + 20;
    second[0] = 6 | 2ull << 58;
    second[1] = 0;
    uint64_t* third = second + 2 + 12;
    third[0] = 6 | 1ull << 15 | 2ull << 58;
    third[1] = 0;
    DualDraw d;
    Drawn got = run_frame([&] {
        clear_to(d, 0x80000000);
        rvg_record_ad(0x50, 0, 0x20 | 1u << 16);  // BITBLTBUF: DBP 0x20, DBW 1, PSMCT32
        rvg_record_ad(0x51, 0, 0);                // TRXPOS
        rvg_record_ad(0x52, 8, 8);                // TRXREG: 8 x 8
        rvg_record_ad(0x53, 0, 0);                // TRXDIR: host to local
        rvg_record_gif(q, 11, 0);
        rvg_record_gif(second, 7, 0);
        rvg_record_gif(third, 7, 0);
        RefState s;
        d.sprite(s, at(2, 2, 0), at(10, 10, 0x80FFFFFF));  // draws go on after it
    });
    EXPECT_EQ(differences(got, d.ref), "");
    EXPECT_EQ(got.counts.counts[kCountUploads], 1u);
    rvg_game_memory_set(nullptr, 0);
}

// A screenshot asked for while the given buffer is displayed: the picture's RGBA bytes and size,
// or nothing when none was taken; the log of the present.
struct Shot {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    std::string log;
};

Shot screenshot_of_display(uint32_t block, const int32_t rect[4]) {
    settings_fixture files("rvg-display");
    files.read_settings(nullptr);
    const std::filesystem::path folder(paths_screenshots());
    Shot shot;
    LogCapture log;
    screenshot_hotkey();
    rvg_present_set_display(block, 0, kSize, rect);
    for (int i = 0; i < 200 && rvg_screenshot_copy_pending(); ++i) rvg_screenshot_collect();
    for (int i = 0; i < 1000 && screenshot_busy() > 0; ++i) Sleep(10);
    std::error_code none;
    for (const auto& entry : std::filesystem::directory_iterator(folder, none)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        double ratio = 0.0;
        if (!png_decode(png.data(), png.size(), &shot.pixels, &shot.width, &shot.height, &ratio)) shot.pixels.clear();
    }
    shot.log = log.text();
    return shot;
}

struct DisplayCase {
    const char* name;
    int32_t rect[4];  // DX, DY, DW, DH
};

// The menus' way of drawing a frame (a backdrop over the whole buffer, a band across it), then
// that buffer displayed: the screenshot is the drawn picture, or the shown part of it.
TEST_F(GsDraws, TheDisplayedBufferIsThePictureShownAndScreenshotted) {
    DualDraw d;
    Drawn got = run_frame([&] {
        clear_to(d, 0x80402010);
        d.sprite(RefState{}, at(0, 40, 0), at(kSize, 52, 0x802030C0));
    });
    ASSERT_EQ(differences(got, d.ref), "");
    const DisplayCase cases[] = {
        {"the whole buffer", {0, 0, kSize, kSize}},
        {"its lower half", {0, kSize / 2, kSize, kSize / 2}},
    };
    for (const DisplayCase& k : cases) {
        SCOPED_TRACE(k.name);
        Shot shot = screenshot_of_display(kFrameBlock, k.rect);
        ASSERT_EQ(shot.width, k.rect[2]) << shot.log;
        ASSERT_EQ(shot.height, k.rect[3]) << shot.log;
        size_t wrong = 0;
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                const uint8_t* p = shot.pixels.data() + (size_t(y) * size_t(shot.width) + size_t(x)) * 4;
                const uint32_t r = d.ref.at(k.rect[0] + x, k.rect[1] + y);
                for (int c = 0; c < 3; ++c) wrong += p[c] != uint8_t(r >> (8 * c)) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }

    // A buffer that no frame drew shows black, and there is no picture to take.
    const int32_t whole[4] = {0, 0, kSize, kSize};
    Shot none = screenshot_of_display(kFrameBlock + 0x400, whole);
    EXPECT_TRUE(none.pixels.empty());
    EXPECT_NE(none.log.find("rvg: the displayed buffer (block 0x480) was never drawn: black"), std::string::npos)
        << none.log;
    EXPECT_NE(none.log.find("screenshot: not taken: NO PICTURE SHOWN"), std::string::npos) << none.log;
    rvg_present_reset();
}

TEST_F(GsDraws, TheSamePictureWithEveryThreadSwitchOff) {
    DualDraw threaded;
    Drawn on = run_frame([&] { kScenes[0].draw(threaded); });
    rvg_submit_thread_stop();
    rvg_d3d_thread_stop();
    set_env("KZ8PC_EXEC_THREAD", "0");
    rvg_executor_start();
    EXPECT_FALSE(rvg_executor_running());
    EXPECT_FALSE(rvg_submit_thread_runs());
    DualDraw direct;
    Drawn off = run_frame([&] { kScenes[0].draw(direct); });
    set_env("KZ8PC_EXEC_THREAD", nullptr);
    rvg_executor_start();
    rvg_d3d_thread_start();
    rvg_submit_thread_start();
    EXPECT_EQ(differences(off, direct.ref), "");
    EXPECT_EQ(off.pixels, on.pixels);
}


// --- flare queries ---------------------------------------------------------------------------

constexpr uint32_t kStripBlock = 0x200;

// The result texel of a flare query, worked out as the console does it: the box (columns + 1 by
// rows + 1 pixels) copied with alpha 255 where the lamp's shape passed the depth test and 0
// elsewhere, halved in place with bilinear sprites down to one texel (each size n followed by
// n - 1 when odd, else n / 2; the rows following the columns while the box is at most 17 wide),
// then A rounded and the colour (Cs x A) >> 7.
uint32_t flare_texel_model(int columns, int rows, const std::function<bool(int, int)>& passes, uint32_t cs) {
    std::vector<double> img(64 * 64, 0.0);
    for (int y = 0; y <= rows && y < 64; ++y)
        for (int x = 0; x <= columns && x < 64; ++x) img[size_t(y) * 64 + x] = passes(x, y) ? 255.0 : 0.0;
    int nx = std::min(columns, 64), ny = columns > 17 ? std::min(rows, 64) : nx;
    auto next = [](int n) { return std::max(1, n % 2 ? n - 1 : n / 2); };
    auto at = [&](const std::vector<double>& p, int x, int y) {
        return p[size_t(std::clamp(y, 0, 63)) * 64 + size_t(std::clamp(x, 0, 63))];
    };
    for (int step = 0; step < 16 && columns >= 2 && (nx > 1 || ny > 1); ++step) {
        const int mx = next(nx), my = next(ny);
        std::vector<double> out = img;
        for (int m = 0; m < my; ++m) {
            for (int l = 0; l < mx; ++l) {
                const double u = double(l) * nx / mx + 0.5, v = double(m) * ny / my + 0.5;
                const int u0 = int(u), v0 = int(v);
                const double fu = u - u0, fv = v - v0;
                out[size_t(m) * 64 + l] = (1 - fv) * ((1 - fu) * at(img, u0, v0) + fu * at(img, u0 + 1, v0)) +
                                          fv * ((1 - fu) * at(img, u0, v0 + 1) + fu * at(img, u0 + 1, v0 + 1));
            }
        }
        img = out;
        nx = mx;
        ny = my;
    }
    const uint32_t a = uint32_t(std::min(255.0, std::floor(img[0] + 0.5)));
    const uint32_t c = std::min(255u, (cs * a) >> 7);
    return a << 24 | c << 16 | c << 8 | c;
}

RvgFlareQuery flare_query(int x, int y, int columns, int rows, uint32_t test, uint32_t z, uint32_t cs, uint32_t slot) {
    RvgFlareQuery q{};
    q.screen_block = kFrameBlock;
    q.screen_fbw = 1;
    q.screen_width = q.screen_height = kSize;
    q.depth_block = kDepthBlock;
    q.depth_psm = 0x30;  // PSMZ32
    q.depth_test = test;
    q.depth = z;
    q.box_x = x;
    q.box_y = y;
    q.box_columns = columns;
    q.box_rows = rows;
    q.rect_count = 1;
    q.rects[0][0] = x;
    q.rects[0][1] = y;
    q.rects[0][2] = x + columns;
    q.rects[0][3] = y + rows;
    q.colour = cs;
    q.strip_block = kStripBlock;
    q.strip_rows = 1;
    q.index = slot;
    return q;
}

struct FlareCase {
    const char* name;
    RvgFlareQuery query;
    uint32_t expected;
};

TEST_F(GsDraws, FlareQueriesSeeHowMuchOfTheLampTheNearerGeometryLeaves) {
    // The depth: far (0x20000000) everywhere, near (0x80000000) left of x = 19; the lamp lies
    // between them (0x60000000), so it is hidden behind the left part and seen in front of the rest.
    constexpr uint32_t kLamp = 0x60000000;
    auto visible_right_of = [](int box_x, int edge) { return [=](int x, int) { return box_x + x >= edge; }; };
    auto inside = [](int columns, int rows) { return [=](int x, int y) { return x < columns && y < rows; }; };
    auto none = [](int, int) { return false; };
    const FlareCase cases[] = {
        {"in front of the far geometry", flare_query(40, 10, 4, 4, 2, kLamp, 0x80, 0),
         flare_texel_model(4, 4, inside(4, 4), 0x80)},
        {"behind the near geometry", flare_query(4, 10, 4, 4, 2, kLamp, 0x80, 1), flare_texel_model(4, 4, none, 0x80)},
        {"half hidden, its colour from Cs", flare_query(16, 30, 8, 8, 2, kLamp, 0xC0, 2),
         flare_texel_model(8, 8, [&](int x, int y) { return inside(8, 8)(x, y) && visible_right_of(16, 19)(x, y); },
                           0xC0)},
        {"GREATER at the stored depth's level", flare_query(40, 40, 6, 6, 3, 0x20000000, 0x80, 3),
         flare_texel_model(6, 6, none, 0x80)},
        {"no depth test behind the near geometry", flare_query(4, 40, 4, 4, 1, kLamp, 0x80, 4),
         flare_texel_model(4, 4, inside(4, 4), 0x80)},
        {"a test code outside 1..3", flare_query(40, 20, 4, 4, 0, kLamp, 0x80, 5), flare_texel_model(4, 4, none, 0x80)},
        {"a wide box whose rows halve on their own", flare_query(30, 2, 20, 5, 2, kLamp, 0x80, 6),
         flare_texel_model(20, 5, inside(20, 5), 0x80)},
    };
    // A few sanity checks of the model itself: whole visibility of a power-of-two box is 255,
    // none is 0.
    ASSERT_EQ(cases[0].expected, 0xFFFFFFFFu);
    ASSERT_EQ(cases[1].expected, 0u);
    for (bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "in the batch" : "each a pass of its own");
        rvg_switches().flare_batch = batch;
        DualDraw d;
        run_frame([&] {
            RefState write;
            write.zte = true;
            write.ztst = 1;  // ALWAYS
            d.sprite(write, at(0, 0, 0x80000000, 0x20000000), at(kSize, kSize, 0x80000000, 0x20000000));
            d.sprite(write, at(0, 0, 0x80000000, 0x80000000), at(19, kSize, 0x80000000, 0x80000000));
            for (const FlareCase& c : cases) rvg_record_flare_query(c.query);
        });
        NativeTarget* strip = rvg_colour_target_at(kStripBlock);
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->nativeWidth, 64);
        std::vector<uint32_t> texels = read(strip->texture.get());
        ASSERT_GE(texels.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(texels[i], cases[i].expected);
        }
    }
}


// --- post effects ----------------------------------------------------------------------------

// A few flat sprites of different colours and alphas over a cleared frame.
void colour_patches(DualDraw& d) {
    clear_to(d, 0x40102030);
    RefState s;
    d.sprite(s, at(4, 4, 0x80F00010), at(30, 30, 0x80F00010));
    d.sprite(s, at(34, 4, 0x20008FFF), at(60, 30, 0x20008FFF));
    d.sprite(s, at(4, 34, 0xFF7F7F7F), at(30, 60, 0xFF7F7F7F));
    d.sprite(s, at(34, 34, 0x10FFFFFF), at(60, 60, 0x10FFFFFF));
}

// The colour correction of one pixel as its rule gives it: each input channel through the tone
// table (all three of the entry's channels) times its matrix column / 128, summed R, B, G with a
// clamp at 255 after each; the alpha kept.
uint32_t colour_corrected(uint32_t rgba, const uint8_t table[768], const uint32_t matrix[3]) {
    const uint32_t s[3] = {rgba & 0xFF, (rgba >> 8) & 0xFF, (rgba >> 16) & 0xFF};
    uint32_t out[3] = {0, 0, 0};
    for (int input : {0, 2, 1}) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t column = (matrix[input] >> (8 * k)) & 0xFF;
            out[k] = std::min(255u, out[k] + table[3 * s[input] + k] * column / 128);
        }
    }
    return (rgba & 0xFF000000u) | out[0] | out[1] << 8 | out[2] << 16;
}

TEST_F(GsDraws, ColourCorrectionFollowsTheToneTableAndTheMatrixAndKeepsAlpha) {
    uint8_t table[768];
    for (int i = 0; i < 256; ++i) {
        table[3 * i] = uint8_t(255 - i);
        table[3 * i + 1] = uint8_t(i / 2);
        table[3 * i + 2] = uint8_t(std::min(255, i * 2));
    }
    // Half saturation: o = 64, r = 64 (as the graphics library builds it), rows packed R, G, B.
    const uint32_t matrix[3] = {83u | 19u << 8 | 19u << 16, 37u | 101u << 8 | 37u << 16, 7u | 7u << 8 | 71u << 16};
    DualDraw d;
    Drawn got = run_frame([&] {
        colour_patches(d);
        // Source and destination the same frame: the pass reads a copy.
        rvg_record_pfx_colour(kFrameBlock, kFrameBlock, 1, kSize, kSize, matrix, table);
    });
    ASSERT_EQ(got.pixels.size(), size_t(kSize * kSize));
    int wrong = 0;
    for (int i = 0; i < kSize * kSize && wrong < 8; ++i) {
        const uint32_t expected = colour_corrected(d.ref.at(i % kSize, i / kSize), table, matrix);
        if (got.pixels[size_t(i)] != expected) {
            ++wrong;
            ADD_FAILURE() << "pixel " << i << ": " << std::hex << got.pixels[size_t(i)] << ", expected " << expected;
        }
    }
}

TEST_F(GsDraws, DrawsBetweenHalfStrengthsBeginAndEndShowAtHalfStrength) {
    auto half = [](uint32_t before, uint32_t drawn) {
        uint32_t out = drawn & 0xFF000000u;  // the target's alpha stays as drawn
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = (before >> (8 * k)) & 0xFF, b = (drawn >> (8 * k)) & 0xFF;
            out |= ((a + b + 1) / 2) << (8 * k);
        }
        return out;
    };
    DualDraw d;
    std::vector<uint32_t> before;
    Drawn got = run_frame([&] {
        colour_patches(d);
        for (int i = 0; i < kSize * kSize; ++i) before.push_back(d.ref.at(i % kSize, i / kSize));
        rvg_record_half_blend(1, kFrameBlock, 1, 0, kSize, kSize);
        RefState s;
        d.sprite(s, at(16, 16, 0x60204080), at(48, 48, 0x60204080));
        rvg_record_half_blend(0, kFrameBlock, 1, 0, kSize, kSize);
        // An end without its begin draws nothing.
        rvg_record_half_blend(0, kFrameBlock, 1, 0, kSize, kSize);
    });
    ASSERT_EQ(got.pixels.size(), size_t(kSize * kSize));
    int wrong = 0;
    for (int i = 0; i < kSize * kSize && wrong < 8; ++i) {
        const uint32_t expected = half(before[size_t(i)], d.ref.at(i % kSize, i / kSize));
        const uint32_t g = got.pixels[size_t(i)];
        bool alike = (g >> 24) == (expected >> 24);
        for (int k = 0; k < 3; ++k) alike = alike && std::abs(int((g >> (8 * k)) & 0xFF) - int((expected >> (8 * k)) & 0xFF)) <= 1;
        if (!alike) {
            ++wrong;
            ADD_FAILURE() << "pixel " << i << ": " << std::hex << g << ", expected " << expected;
        }
    }
}

TEST_F(GsDraws, FxaaSwitchedOffLeavesThePictureAsWithoutIt) {
    settings_fixture files("rvg-fxaa");
    DualDraw plain, with;
    Drawn without_aa = run_frame([&] { kScenes[0].draw(plain); });
    for (const char* setting : {"off"}) {
        files.read_settings((std::string("[Graphics]\nAntiAliasing=") + setting + "\n").c_str());
        ASSERT_NE(settings_anti_aliasing(), 1);
        Drawn got = run_frame([&] {
            DualDraw again;
            kScenes[0].draw(again);
            rvg_record_post_aa(kFrameBlock, kSize, kSize);
        });
        EXPECT_EQ(got.pixels, without_aa.pixels) << setting;
    }
    files.read_settings("[Graphics]\nAntiAliasing=fxaa\n");
    ASSERT_EQ(settings_anti_aliasing(), 1);
    Drawn fxaa = run_frame([&] {
        kScenes[0].draw(with);
        rvg_record_post_aa(kFrameBlock, kSize, kSize);
    });
    EXPECT_NE(fxaa.pixels, without_aa.pixels);
    files.read_settings(nullptr);
}

}  // namespace
