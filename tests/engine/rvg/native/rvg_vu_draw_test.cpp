// Vector-unit draws recorded, executed and read back from their target, compared with the
// independent model of the console's pipeline (gs_reference) and a model of the lights: strips
// with restarts, 16-bit triangles, a triangle through the near plane, merged draws against the
// same parts drawn one by one, and a lit model part read from its console packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devices/window/window_input.h"
#include "engine/diag/rvg_flicker.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/gs/rvg_gs.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/meshes/rvg_decode_ahead.h"
#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "model_context_fixture.h"
#include "engine/rvg/exec/rvg_vu_path.h"
#include "engine/rvg/record/rvg_services.h"
#include "gs_reference.h"
#include "model_set_builder/model_set_builder.h"
#include "settings_fixture.h"
#include "support/test_env.h"
#include "targets_fixture.h"

namespace {

constexpr uint32_t kFrameBlock = 0x80, kDepthBlock = 0x100;
constexpr int kSize = 64;
constexpr uint32_t kOffset = 2048 << 4;
constexpr int kCountDraws = 0, kCountVu1Clipped = 20, kCountMerged = 21, kCountClipBehind = 22, kCountAd2Inst = 44,
              kCountAdTwice = 45, kCountAdDouble = 62;

void reg(uint32_t address, uint64_t value) { rvg_record_ad(address, uint32_t(value), uint32_t(value >> 32)); }

// Context 1's drawing registers for the 64 x 64 PSMCT32 frame (a 32-bit depth buffer, no depth
// test), with the state's blend.
void draw_registers(const RefState& s) {
    reg(0x4C, (kFrameBlock / 32) | 1ull << 16);                                               // FRAME_1
    reg(0x4E, (kDepthBlock / 32) | 1ull << 32);                                               // ZBUF_1, ZMSK
    reg(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);                                  // XYOFFSET_1
    reg(0x40, uint64_t(kSize - 1) << 16 | uint64_t(kSize - 1) << 48);                        // SCISSOR_1
    reg(0x42, uint64_t(s.a) | uint64_t(s.b) << 2 | uint64_t(s.c) << 4 | uint64_t(s.d) << 6 |
                  uint64_t(s.fix) << 32);                                                    // ALPHA_1
    reg(0x47, uint64_t(s.date) << 14 | uint64_t(s.datm) << 15 | 1ull << 16 | 1ull << 17);  // TEST_1
}

RefVertex at(double x, double y, uint32_t rgba) {
    return RefVertex{x, y, 0, uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16), uint8_t(rgba >> 24)};
}

// A covering flat sprite through the GS path, in the frame and the model.
void clear_to(RefFrame& ref, uint32_t rgba) {
    RefState s;
    draw_registers(s);
    RvgPrimVertex v[2] = {};
    for (int i = 0; i < 2; ++i) {
        v[i].x = uint16_t(kOffset + uint32_t(i * kSize * 16));
        v[i].y = v[i].x;
        v[i].rgba = rgba;
        v[i].kick = 1;
    }
    rvg_record_prim(6, v, 2, 0);
    ref.sprite(s, at(0, 0, rgba), at(kSize, kSize, rgba));
}


// A point of the model in GS pixels, as the screen transform above places it.
double gs_x(double x) { return 32 * x + 32; }
double gs_y(double y) { return 32 - 32 * y; }

struct Drawn {
    std::vector<uint32_t> pixels;
    RvgExecCounters counts;
};

Drawn run_frame(const std::function<void()>& body, int height = kSize) {
    rvg_frame_begin();
    rvg_record_target(kFrameBlock, 1, 0, kSize, height);
    body();
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    rvg_d3d_flush();
    Drawn out;
    out.counts = rvg_exec_last_frame();
    NativeTarget* t = rvg_colour_target_at(kFrameBlock);
    if (t) out.pixels = read(t->texture.get());
    return out;
}

std::string differences(const Drawn& got, const RefFrame& ref) {
    const int w = ref.width(), h = ref.height();
    if (got.pixels.size() != size_t(w) * size_t(h)) return "no picture was read back";
    std::string text;
    int count = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t g = got.pixels[size_t(y) * w + x], r = ref.at(x, y);
            bool same = true;
            for (int k = 0; k < 4; ++k) {
                const int dg = int((g >> (8 * k)) & 0xFF), dr = int((r >> (8 * k)) & 0xFF);
                const int tolerance = (k < 3 && ref.blendedAt(x, y)) ? 1 : 0;
                if (dg - dr > tolerance || dr - dg > tolerance) same = false;
            }
            if (same) continue;
            if (++count <= 8) {
                char line[96];
                std::snprintf(line, sizeof line, "(%d, %d): drawn %08X, expected %08X\n", x, y, unsigned(g), unsigned(r));
                text += line;
            }
        }
    }
    if (count > 8) text += std::to_string(count) + " pixels differ in all\n";
    return text;
}

// The game memory the commands' arrays and packets lie in.
alignas(16) uint8_t g_memory[1 << 16];
uint32_t g_used = 0;

template <class T>
const T* place(const std::vector<T>& values) {
    uint8_t* at = g_memory + g_used;
    std::memcpy(at, values.data(), values.size() * sizeof(T));
    g_used += uint32_t((values.size() * sizeof(T) + 15) & ~size_t(15));
    return reinterpret_cast<const T*>(at);
}

class VuDraws : public NativeTargets {
protected:
    void SetUp() override {
        NativeTargets::SetUp();
        saved_ = rvg_switches();
        rvg_game_memory_set(g_memory, sizeof g_memory);
        g_used = 16;
        rvg_model_set_changed(nullptr);  // packets an earlier test placed at the same addresses are read again
    }
    void TearDown() override {
        rvg_executor_wait();
        rvg_switches() = saved_;
        rvg_d3d_flush();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    RvgSwitches saved_;
};

// Gouraud strips: 4 vertices, then 3, then a length of 4 with 2 vertices left (no triangle).
void record_strips(RefFrame& ref) {
    // No pixel centre lies on the right edge of the last triangle: on such ties the device's rule
    // under Wine is not Direct3D's.
    const double p[9][2] = {{-1, 1}, {-1, 0}, {0, 1}, {0.5, -0.25}, {0.25, -0.5}, {1, -0.7421875}, {-0.5, -1},
                            {0.9, 0.9}, {0.8, 0.1}};
    const uint32_t colours[9] = {0x80FF0000u, 0x8000FF00u, 0x800000FFu, 0x80808080u, 0x80102030u,
                                 0x80F0E0D0u, 0x80406080u, 0x80FFFFFFu, 0x80FFFFFFu};
    std::vector<float> positions;
    for (const auto& q : p) positions.insert(positions.end(), {float(q[0]), float(q[1]), 0.0f});
    const uint8_t lengths[3] = {4, 3, 4};
    RefState s;
    s.gouraud = true;
    draw_registers(s);
    rvg_record_strip(screen_context(), 0xC, place(positions), nullptr,
                     place(std::vector<uint32_t>(colours, colours + 9)), 0, 9, lengths, 3, 0);
    auto v = [&](int i) { return at(gs_x(p[i][0]), gs_y(p[i][1]), colours[i]); };
    ref.triangle(s, v(2), v(0), v(1));
    ref.triangle(s, v(3), v(2), v(1));
    ref.triangle(s, v(6), v(4), v(5));
}

// Two 16-bit triangles, positions in 1/32 of the model's clip units.
void record_tri16(RefFrame& ref) {
    const int16_t p[6][3] = {{-30, 28, 0}, {20, 30, 0}, {-10, -25, 0}, {31, -31, 0}, {0, 10, 0}, {25, 16, 0}};
    const uint32_t colours[6] = {0x80FF8000u, 0x80000080u, 0x8040FF40u, 0x80203040u, 0x80FFFF00u, 0x8000FFFFu};
    std::vector<int16_t> positions;
    for (const auto& q : p) positions.insert(positions.end(), q, q + 3);
    RvgModelContext c = screen_context();
    c.matrix[0] = c.matrix[5] = c.matrix[10] = 1.0f / 32;
    RefState s;
    s.gouraud = true;
    draw_registers(s);
    rvg_record_tri16(c, 0xB, place(positions), nullptr, place(std::vector<uint32_t>(colours, colours + 6)), 2, 0);
    auto v = [&](int i) { return at(gs_x(p[i][0] / 32.0), gs_y(p[i][1] / 32.0), colours[i]); };
    ref.triangle(s, v(2), v(0), v(1));
    ref.triangle(s, v(5), v(3), v(4));
}

TEST_F(VuDraws, StripsWithRestartsAndSixteenBitTrianglesMatchTheModel) {
    const struct {
        const char* name;
        void (*record)(RefFrame&);
    } cases[] = {{"strips with restarts", record_strips}, {"16-bit triangles", record_tri16}};
    for (const auto& c : cases) {
        RefFrame ref(kSize, kSize);
        Drawn got = run_frame([&] {
            clear_to(ref, 0x80000000u);
            c.record(ref);
        });
        EXPECT_EQ(differences(got, ref), "") << c.name;
        EXPECT_EQ(got.counts.counts[kCountDraws], 1u) << c.name;  // the clear is not a draw
    }
}

// A context whose clip space is the model's (x, y, w) taken to (x, y, w - 0.5, w): the near plane
// (w + z >= 0) lies at w = 0.25.
RvgModelContext eye_context() {
    RvgModelContext c = screen_context();
    c.matrix[10] = 1;
    c.matrix[11] = 1;
    c.matrix[14] = -0.5f;
    c.matrix[15] = 0;
    return c;
}

// One Gouraud triangle drawn by a strip command from its corners at screen (x, y) and depth w,
// its corners taken in each turn (the strip draws its first triangle from the third corner).
Drawn draw_eye_triangle(const double (&corners)[3][3], const uint32_t (&colours)[3], int turn) {
    std::vector<float> positions;
    std::vector<uint32_t> turned;
    for (int k = 0; k < 3; ++k) {
        const double* q = corners[(k + turn) % 3];
        positions.insert(positions.end(), {float(q[0] * q[2]), float(q[1] * q[2]), float(q[2])});
        turned.push_back(colours[(k + turn) % 3]);
    }
    g_used = 16;
    return run_frame([&] {
        RefFrame unused(kSize, kSize);
        clear_to(unused, 0x80000000u);
        RefState s;
        s.gouraud = true;
        draw_registers(s);
        rvg_record_strip(eye_context(), 0xC, place(positions), nullptr, place(turned), 0, 3, nullptr, 0, 0);
    });
}

// A flat triangle with a corner behind the camera (w -1). Cut at the near plane and at the guard
// band (2w +- x, 2w +- y), what is left runs from the frame's bottom corners out past its sides
// and top: every pixel is drawn, in the corners' colour, whichever corner comes first, and none
// of it wraps around through the camera.
TEST_F(VuDraws, ATriangleThroughTheNearPlaneIsDrawnWhole) {
    const uint32_t colour = 0x80102030u;
    const double corners[3][3] = {{1, -1, 1}, {-1, -1, 1}, {0, -3, -1}};
    for (int turn = 0; turn < 3; ++turn) {
        Drawn got = draw_eye_triangle(corners, {colour, colour, colour}, turn);
        ASSERT_EQ(got.pixels.size(), size_t(kSize) * kSize);
        EXPECT_EQ(std::count(got.pixels.begin(), got.pixels.end(), colour), kSize * kSize) << "turn " << turn;
        EXPECT_EQ(got.counts.counts[kCountVu1Clipped], 1u);
        EXPECT_EQ(got.counts.counts[kCountClipBehind], 1u);
    }
}

// Triangles in front of the camera, inside the guard band but out past two of the frame's edges,
// their corners at different depths (a sky or hill part across a corner of the picture): the
// frame shows what the model's triangle covers, in its screen-linear colours, whichever corner
// comes first.
TEST_F(VuDraws, ATriangleAcrossAPictureCornerCoversItsPart) {
    const uint32_t colours[3] = {0x80F01008u, 0x8010E020u, 0x802040D0u};
    const struct {
        const char* name;
        double corners[3][3];  // screen x, y (-1..1 across the frame), depth w
    } cases[] = {
        {"top left", {{-1.81, 1.93, 0.3}, {0.613, 1.71, 1}, {-1.73, -0.417, 1.6}}},
        {"top right", {{1.91, 1.83, 0.4}, {1.63, -0.311, 1}, {-0.523, 1.92, 2}}},
        {"across the top", {{-1.93, 1.52, 0.3}, {1.91, 1.61, 1.5}, {0.213, -0.217, 0.8}}},
    };
    for (const auto& c : cases) {
        RefFrame ref(kSize, kSize);
        clear_to(ref, 0x80000000u);
        RefState s;
        s.gouraud = true;
        auto v = [&](int k) { return at(gs_x(c.corners[k][0]), gs_y(c.corners[k][1]), colours[k]); };
        ref.triangle(s, v(0), v(1), v(2));
        for (int turn = 0; turn < 3; ++turn) {
            Drawn got = draw_eye_triangle(c.corners, colours, turn);
            EXPECT_EQ(differences(got, ref), "") << c.name << ", turn " << turn;
            EXPECT_EQ(got.counts.counts[kCountVu1Clipped], 1u) << c.name;
        }
    }
}

// Eight overlapping translucent strips of one state: merged into one draw, or drawn one by one
// with merging off, the picture is the model's either way.
TEST_F(VuDraws, MergedDrawsGiveThePixelsOfSeparateOnes) {
    RefState s;
    s.gouraud = true;
    s.abe = true;  // (Cs - Cd) x As >> 7 + Cd
    auto record = [&](RefFrame& ref) {
        clear_to(ref, 0x80204060u);
        draw_registers(s);
        for (int k = 0; k < 8; ++k) {
            const double x0 = -1 + 0.125 * k, y0 = 1 - 0.125 * k;
            const double p[4][2] = {{x0, y0}, {x0, y0 - 0.75}, {x0 + 0.75, y0}, {x0 + 0.75, y0 - 0.75}};
            const uint32_t colour = 0x40000000u | uint32_t(30 * k) | uint32_t(255 - 30 * k) << 8 | 0x80u << 16;
            std::vector<float> positions;
            for (const auto& q : p) positions.insert(positions.end(), {float(q[0]), float(q[1]), 0.0f});
            rvg_record_strip(screen_context(), 0x4C, place(positions), nullptr, nullptr, colour, 4, nullptr, 0, 0);
            auto v = [&](int i) { return at(gs_x(p[i][0]), gs_y(p[i][1]), colour); };
            ref.triangle(s, v(2), v(0), v(1));
            ref.triangle(s, v(3), v(2), v(1));
        }
    };
    RefFrame merged_ref(kSize, kSize), single_ref(kSize, kSize);
    rvg_switches().merge = true;
    Drawn merged = run_frame([&] { record(merged_ref); });
    rvg_switches().merge = false;
    g_used = 16;
    Drawn single = run_frame([&] { record(single_ref); });
    EXPECT_EQ(differences(merged, merged_ref), "");
    EXPECT_EQ(merged.pixels, single.pixels);
    EXPECT_EQ(merged.counts.counts[kCountMerged], 7u);
    EXPECT_EQ(merged.counts.counts[kCountDraws], 1u);  // the clear is not a draw
    EXPECT_EQ(single.counts.counts[kCountMerged], 0u);
    EXPECT_EQ(single.counts.counts[kCountDraws], 8u);
}

// A model part of two batches, each a Gouraud quad of 4 vertices in its own band of the frame,
// with `gap` batches between them that draw nothing (a strip of 2 vertices).
uint32_t place_two_batch_packet(int gap = 0) {
    modelsetbuild::Vif v;
    v.cycle(4, 4);
    for (int b = 0; b < 2; ++b) {
        for (int k = 0; b == 1 && k < gap; ++k) {
            v.vectors(0, {0, 0, 0, 1, 0, 0, 0, 1});
            v.strips({2});
            v.tag(2, 0xC);
            v.word(0x14000000u);
        }
        const float y = b == 0 ? 0.75f : -0.125f;
        v.vectors(0, {-0.75f, y, 0, 1, -0.75f, y - 0.5f, 0, 1, 0.5f, y, 0, 1, 0.5f, y - 0.5f, 0, 1});
        v.vectors(64, {0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0});
        v.unpack(0x6C, 4, 128);
        const uint32_t colours[4] = {0x80806040u, 0x80408060u, 0x80604080u, 0x80808080u};
        for (uint32_t c : colours)
            for (int i = 0; i < 4; ++i) v.word((c >> (8 * i)) & 0xFF);
        v.strips({4});
        v.tag(4, 0xC);
        if (b == 0) v.word(0x14000000u);  // MSCAL: the batch is drawn, the next one begins
    }
    const std::vector<uint8_t> data = v.padded();
    const uint8_t* at = place(data);
    std::vector<uint32_t> head = {0, 0, 1u << 16, 0, rvg_game_ref(at), uint32_t(data.size() / 16)};
    return rvg_game_ref(place(head));
}

// A quad strip of the given colour at (x, y) (its top left corner, in the model's units) under a
// context.
void record_quad(const RvgModelContext& context, float x, float y, uint32_t colour) {
    const float p[4][2] = {{x, y}, {x, y - 0.5f}, {x + 0.5f, y}, {x + 0.5f, y - 0.5f}};
    std::vector<float> positions;
    for (const auto& q : p) positions.insert(positions.end(), {q[0], q[1], 0.0f});
    rvg_record_strip(context, 0xC, place(positions), nullptr, nullptr, colour, 4, nullptr, 0, 0);
}

// Parts drawn one after another join the open merged draw, or do not for the reason each case
// gives; merged or drawn one by one with merging off, the picture is the same.
TEST_F(VuDraws, PartsJoinAMergedDrawOrAreCountedByWhyNot) {
    const struct {
        const char* name;
        void (*record)();
        int reason;  // why the second part is not merged, 0: every part is
        uint32_t draws, merges, separate;  // merged: draws and merges; merging off: draws
    } cases[] = {
        {"the two batches of one part",
         [] {
             RvgModelPart part{};
             part.model = place_two_batch_packet();
             part.light_program = 78;
             rvg_record_model(screen_context(), part, 0);
         },
         0, 1, 1, 2},
        {"a part drawn twice",
         [] {
             RvgModelPart part{};
             part.model = place_two_batch_packet();
             part.light_program = 78;
             rvg_record_model(screen_context(), part, 0);
             RvgModelContext moved = screen_context();
             moved.matrix[12] = 0.25f;
             rvg_record_model(moved, part, 0);
         },
         5, 2, 2, 4},
        {"two batches of a part with 3 batches between them that draw nothing",
         [] {
             RvgModelPart part{};
             part.model = place_two_batch_packet(3);
             part.light_program = 78;
             rvg_record_model(screen_context(), part, 0);
         },
         0, 1, 1, 2},
        {"two batches 33 numbers apart",
         [] {
             RvgModelPart part{};
             part.model = place_two_batch_packet(32);
             part.light_program = 78;
             rvg_record_model(screen_context(), part, 0);
         },
         6, 2, 0, 2},
        {"strips of two blends",
         [] {
             record_quad(screen_context(), -0.75f, 0.75f, 0x40806040u);
             reg(0x42, 0 | 1 << 2 | 0 << 4 | 1 << 6);  // ALPHA_1: (Cs - Cd) x As + Cd
             record_quad(screen_context(), 0.0f, 0.75f, 0x40806040u);
         },
         2, 2, 0, 2},
        {"strips of two cull modes",
         [] {
             record_quad(screen_context(), -0.75f, 0.75f, 0x80806040u);
             RvgModelContext culled = screen_context();
             culled.draw_mode = 820;
             record_quad(culled, 0.0f, 0.75f, 0x80806040u);
         },
         3, 2, 0, 2},
        {"strips under two matrices",
         [] {
             record_quad(screen_context(), -0.75f, 0.75f, 0x80806040u);
             RvgModelContext moved = screen_context();
             moved.matrix[13] = -0.5f;
             record_quad(moved, -0.75f, 0.5f, 0x80806040u);
         },
         12, 2, 0, 2},
    };
    for (const auto& c : cases) {
        auto record = [&] {
            RefFrame unused(kSize, kSize);
            clear_to(unused, 0x80204060u);
            RefState s;
            s.gouraud = true;
            draw_registers(s);
            c.record();
        };
        rvg_switches().merge = true;
        g_used = 16;
        const Drawn merged = run_frame(record);
        rvg_switches().merge = false;
        g_used = 16;
        const Drawn single = run_frame(record);
        rvg_model_set_changed(nullptr);
        EXPECT_EQ(merged.pixels, single.pixels) << c.name;
        EXPECT_LT(std::count(merged.pixels.begin(), merged.pixels.end(), 0x80204060u), kSize * kSize) << c.name;
        EXPECT_EQ(merged.counts.counts[kCountDraws], c.draws) << c.name;
        EXPECT_EQ(merged.counts.counts[kCountMerged], c.merges) << c.name;
        EXPECT_EQ(merged.counts.not_merged[c.reason], c.reason ? 1u : 0u) << c.name;
        EXPECT_EQ(single.counts.counts[kCountDraws], c.separate) << c.name;
        EXPECT_EQ(single.counts.not_merged[1], c.separate) << c.name;  // merging off: no mergeable open draw
    }
}

// A packet the game loads is decoded ahead on the worker and its first draw takes that mesh: the
// picture is the one a mesh read at the draw gives.
TEST_F(VuDraws, AModelDecodedAheadDrawsThePixelsOfOneReadAtItsDraw) {
    rvg_decode_ahead_start();
    ASSERT_TRUE(rvg_decode_ahead_running());
    const uint32_t packet = place_two_batch_packet();
    auto record = [packet] {
        RefFrame unused(kSize, kSize);
        clear_to(unused, 0x80204060u);
        RefState s;
        s.gouraud = true;
        draw_registers(s);
        RvgModelPart part{};
        part.model = packet;
        part.light_program = 78;
        rvg_record_model(screen_context(), part, 0);
    };
    const Drawn at_draw = run_frame(record);
    EXPECT_LT(std::count(at_draw.pixels.begin(), at_draw.pixels.end(), 0x80204060u), kSize * kSize);

    rvg_model_set_loaded(g_memory + packet);  // as the relocation of its model set reports it
    for (int i = 0; i < 500 && rvg_meshes_ahead_ready() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(rvg_meshes_ahead_ready(), 1u);
    const Drawn ahead = run_frame(record);
    EXPECT_EQ(rvg_meshes_ahead_ready(), 0u);  // taken by the draw
    EXPECT_EQ(ahead.pixels, at_draw.pixels);
    EXPECT_EQ(ahead.counts.counts[kCountDraws], at_draw.counts.counts[kCountDraws]);
}

// The lights model: each light's colour times the cosine between the normal and its direction
// (nothing from behind), added to the ambient colour and held to the limit.
struct Light {
    float direction[3];
    float colour[4];
};
struct Lit {
    float ambient[4], limit[4];
    std::vector<Light> lights;
};

uint32_t lit_colour(const Lit& l, const float normal[3]) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        float c = l.ambient[k];
        for (const Light& light : l.lights) {
            const float cosine = normal[0] * light.direction[0] + normal[1] * light.direction[1] +
                                 normal[2] * light.direction[2];
            c += light.colour[k] * std::max(cosine, 0.0f);
        }
        c = std::min(std::max(c, 0.0f), l.limit[k]);
        out |= uint32_t(c) << (8 * k);
    }
    return out;
}

// The lighting block of the directional-lights program: rows 0..2 the lights' directions by
// axis (a light a column), row 3 the ambient colour, rows 4..7 the lights' colours, row 8 the limit.
void fill_block(const Lit& l, uint8_t block[256]) {
    float rows[16][4] = {};
    for (size_t i = 0; i < l.lights.size(); ++i) {
        for (int axis = 0; axis < 3; ++axis) rows[axis][i] = l.lights[i].direction[axis];
        std::memcpy(rows[4 + i], l.lights[i].colour, 16);
    }
    std::memcpy(rows[3], l.ambient, 16);
    std::memcpy(rows[8], l.limit, 16);
    std::memcpy(block, rows, 256);
}

// A model packet of one part lit by directional lights: a quad of 4 vertices, all with `normal`,
// moved `shift` along x.
uint32_t place_lit_packet(const float normal[3], float shift = 0) {
    modelsetbuild::Vif v;
    v.cycle(4, 4);
    const float l = -0.5f + shift, r = 0.75f + shift;
    v.vectors(0, {l, 0.75f, 0, 1, l, -0.25f, 0, 1, r, 0.75f, 0, 1, r, -0.25f, 0, 1});
    v.vectors(64, std::vector<float>(16, 0.0f));
    std::vector<float> normals;
    for (int i = 0; i < 4; ++i) normals.insert(normals.end(), {normal[0], normal[1], normal[2], 0});
    v.vectors(128, normals);
    v.strips({4});
    v.tag(4, 0xC);
    const std::vector<uint8_t> data = v.padded();
    const uint8_t* at = place(data);
    std::vector<uint32_t> head = {0, 0, 1u | 1u << 16, 0, rvg_game_ref(at), uint32_t(data.size() / 16)};
    return rvg_game_ref(place(head));
}

// The lit quad of `place_lit_packet` drawn as one model part lit by `lit`, and the same quad in
// `colour` drawn into `ref` by the model.
Drawn draw_lit_quad(const Lit& lit, const float normal[3], uint32_t colour, RefFrame& ref) {
    return run_frame([&] {
        clear_to(ref, 0x80000000u);
        RefState s;
        s.gouraud = true;
        draw_registers(s);
        RvgModelPart part{};
        part.model = place_lit_packet(normal);
        part.light_program = 389;
        fill_block(lit, part.lighting);
        rvg_record_model(screen_context(), part, 0);
        const RefVertex a = at(gs_x(-0.5), gs_y(0.75), colour), b = at(gs_x(-0.5), gs_y(-0.25), colour),
                        d = at(gs_x(0.75), gs_y(0.75), colour), e = at(gs_x(0.75), gs_y(-0.25), colour);
        ref.triangle(s, d, a, b);
        ref.triangle(s, e, d, b);
    });
}

// A reflection part (lighting kind 5, the environment matrix) 10 x 8 GS pixels large, drawn into
// a frame 512 or 64 GS pixels wide under each car-reflection setting: dropped (the frame keeps
// its clear colour) only on the wide frame and only when smaller than the setting's size.
TEST_F(VuDraws, SmallReflectionsAreDroppedOnWideFramesByTheSetting) {
    const struct {
        const char* setting;
        int32_t width;
        bool dropped;
    } cases[] = {
        {"all", 512, false}, {"large", 512, true}, {"none", 512, true}, {"none", 64, false}, {"large", 64, false},
    };
    constexpr int32_t kHeight = 32;
    const float normal[3] = {0, 0, 1};
    for (const auto& c : cases) {
        settings_fixture files("rvg-reflections");
        files.read_settings((std::string("[Graphics]\nCarReflections=") + c.setting + "\n").c_str());
        g_used = 16;
        const uint32_t fbw = uint32_t(c.width / 64);
        rvg_frame_begin();
        rvg_record_target(kFrameBlock, fbw, 0, c.width, kHeight);
        RvgPrimVertex v[2] = {};
        for (int i = 0; i < 2; ++i) {
            v[i].x = uint16_t(kOffset + uint32_t(i * c.width * 16));
            v[i].y = uint16_t(kOffset + uint32_t(i * kHeight * 16));
            v[i].rgba = 0x80000000u;
            v[i].kick = 1;
        }
        RefState s;
        s.gouraud = true;
        draw_registers(s);
        reg(0x4C, (kFrameBlock / 32) | uint64_t(fbw) << 16);
        reg(0x40, uint64_t(c.width - 1) << 16 | uint64_t(kHeight - 1) << 48);
        rvg_record_prim(6, v, 2, 0);
        RvgModelPart part{};
        part.model = place_lit_packet(normal);
        part.light_program = 599;
        RvgModelContext context = screen_context();
        context.screen[0] = 8;
        context.screen[1] = -8;
        context.screen[5] = 2048 + 16;
        rvg_record_model(context, part, 0);
        rvg_frame_end();
        rvg_frame_kick();
        rvg_executor_wait();
        rvg_d3d_flush();
        const RvgExecCounters counts = rvg_exec_last_frame();
        EXPECT_EQ(counts.skip_reflections, c.dropped ? 1u : 0u) << c.setting << " " << c.width;
        EXPECT_EQ(counts.counts[kCountDraws], c.dropped ? 0u : 1u) << c.setting << " " << c.width;
        NativeTarget* t = rvg_colour_target_at(kFrameBlock);
        ASSERT_TRUE(t);
        const std::vector<uint32_t> pixels = read(t->texture.get());
        const bool cleared = std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0x80000000u; });
        EXPECT_EQ(cleared, c.dropped) << c.setting << " " << c.width;
    }
}

// A strip writes alpha 0x20 over part of a frame cleared to alpha 0x80; a covering flat sprite
// then writes RGB alone (FBMSK keeps alpha): the frame keeps the alpha each pixel had, the
// strip's where it drew, not the clear's everywhere.
TEST_F(VuDraws, ACoveringSpriteAfterVectorUnitDrawsKeepsTheAlphaTheyWrote) {
    RefFrame ref(kSize, kSize);
    Drawn got = run_frame([&] {
        clear_to(ref, 0x80000000u);
        RefState s;
        s.gouraud = true;
        draw_registers(s);
        const float p[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.25f}, {0.5f, 0.5f}, {0.5f, -0.25f}};
        const uint32_t colour = 0x20406080u;
        std::vector<float> positions;
        for (const auto& q : p) positions.insert(positions.end(), {q[0], q[1], 0.0f});
        const uint8_t lengths[1] = {4};
        rvg_record_strip(screen_context(), 0xC, place(positions), nullptr,
                         place(std::vector<uint32_t>(4, colour)), 0, 4, lengths, 1, 0);
        auto v = [&](int i) { return at(gs_x(p[i][0]), gs_y(p[i][1]), colour); };
        ref.triangle(s, v(2), v(0), v(1));
        ref.triangle(s, v(3), v(2), v(1));

        RefState masked;
        masked.fbmsk = 0xFF000000u;
        reg(0x4C, (kFrameBlock / 32) | 1ull << 16 | uint64_t(masked.fbmsk) << 32);
        RvgPrimVertex corners[2] = {};
        for (int i = 0; i < 2; ++i) {
            corners[i].x = uint16_t(kOffset + uint32_t(i * kSize * 16));
            corners[i].y = corners[i].x;
            corners[i].rgba = 0xFF102030u;
            corners[i].kick = 1;
        }
        rvg_record_prim(6, corners, 2, 0);
        ref.sprite(masked, at(0, 0, 0xFF102030u), at(kSize, kSize, 0xFF102030u));
    });
    EXPECT_EQ(differences(got, ref), "");
}

// A flat GS sprite over GS pixels x0..x1, y0..y1, in the frame and the model.
void band(RefFrame& ref, int x0, int y0, int x1, int y1, uint32_t rgba) {
    RefState s;
    draw_registers(s);
    RvgPrimVertex v[2] = {};
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    for (int i = 0; i < 2; ++i) {
        v[i].x = uint16_t(kOffset + uint32_t(xs[i] * 16));
        v[i].y = uint16_t(kOffset + uint32_t(ys[i] * 16));
        v[i].rgba = rgba;
        v[i].kick = 1;
    }
    rvg_record_prim(6, v, 2, 0);
    ref.sprite(s, at(x0, y0, rgba), at(x1, y1, rgba));
}

// A flat quad of the model from (x0, y0) to (x1, y1) (clip units) drawn as one strip with the state.
void strip_quad(RefFrame& ref, const RefState& s, double x0, double y0, double x1, double y1, uint32_t colour) {
    draw_registers(s);
    const double p[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    std::vector<float> positions;
    for (const auto& q : p) positions.insert(positions.end(), {float(q[0]), float(q[1]), 0.0f});
    rvg_record_strip(screen_context(), 0xC | (s.abe ? 0x40u : 0u), place(positions), nullptr, nullptr, colour, 4,
                     nullptr, 0, 0);
    auto v = [&](int i) { return at(gs_x(p[i][0]), gs_y(p[i][1]), colour); };
    ref.triangle(s, v(2), v(0), v(1));
    ref.triangle(s, v(3), v(2), v(1));
}

// A part blended by the destination alpha (A Cs, B 0, C Ad, D Cd or 0) over bands of alpha 0x40,
// 0x80 and 0xC0: drawn as two instances of one draw or as two draws, the model's pixels.
TEST_F(VuDraws, APartBlendedByTheDestinationAlphaGivesTheModelsPixelsInEachForm) {
    const struct {
        const char* name;
        bool instances;
        uint8_t d;
        uint32_t two_instances, two_draws;
    } cases[] = {
        {"two instances", true, 1, 1, 0},
        {"two draws (the switch off)", false, 1, 0, 1},
        {"D = 0: two draws whatever the switch", true, 2, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rvg_switches().ad_inst = c.instances;
        RefFrame ref(kSize, kSize);
        Drawn got = run_frame([&] {
            band(ref, 0, 0, kSize, 20, 0x40102030u);
            band(ref, 0, 20, kSize, 40, 0x80102030u);
            band(ref, 0, 40, kSize, kSize, 0xC0102030u);
            RefState cad;
            cad.abe = true;
            cad.a = 0, cad.b = 2, cad.c = 1, cad.d = c.d;
            strip_quad(ref, cad, -0.75, 0.75, 0.75, -0.75, 0x70605040u);
        });
        EXPECT_EQ(differences(got, ref), "");
        EXPECT_EQ(got.counts.counts[kCountAd2Inst], c.two_instances);
        EXPECT_EQ(got.counts.counts[kCountAdTwice], c.two_draws);
    }
}

// A model packet of `count` flat-coloured parts (colour `rgba`), part k a quad of 16 x 16 GS
// pixels at column k % 4, row k / 4 of the frame.
uint32_t place_colour_parts(int count, uint32_t rgba) {
    std::vector<uint32_t> head = {0, 0, uint32_t(count) << 16, 0};
    for (int k = 0; k < count; ++k) {
        const float l = float(16 * (k % 4) - 32) / 32, r = l + 0.5f, t = float(32 - 16 * (k / 4)) / 32, b = t - 0.5f;
        modelsetbuild::Vif v;
        v.cycle(4, 4);
        v.vectors(0, {l, t, 0, 1, l, b, 0, 1, r, t, 0, 1, r, b, 0, 1});
        v.vectors(64, std::vector<float>(16, 0.0f));
        v.unpack(0x6C, 4, 128);  // R, G, B, A a word each
        for (int i = 0; i < 4; ++i)
            for (int byte = 0; byte < 4; ++byte) v.word((rgba >> (8 * byte)) & 0xFF);
        v.strips({4});
        v.tag(4, 0x44);  // blended
        const std::vector<uint8_t> data = v.padded();
        head.insert(head.end(), {rvg_game_ref(place(data)), uint32_t(data.size() / 16)});
    }
    return rvg_game_ref(place(head));
}

// The parts of one packet blended by the destination alpha (A Cs, B 0, C Ad, D Cd) over bands of
// alpha 0x40, 0x80 and 0xC0, with no alpha mirror: each part's two halves are one draw of its
// mesh's doubled indices, which the next parts join, so the packet is one draw; with the doubled
// form off each part is two instances of a draw of its own. The model's pixels either way.
TEST_F(VuDraws, PartsBlendedByTheDestinationAlphaAreOneDrawOfTheDoubledIndices) {
    constexpr int kParts = 8;
    constexpr uint32_t kColour = 0x30506070u;
    const struct {
        const char* name;
        bool doubled;
        uint32_t merged, doubles, instanced;
    } cases[] = {
        {"doubled", true, kParts - 1, kParts, 1},  // the parts after the first join its draw
        {"the doubled form off", false, 0, 0, kParts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rvg_switches().ad_double = c.doubled;
        rvg_switches().ad_inst = true;
        rvg_switches().merge = true;
        RefFrame ref(kSize, kSize);
        Drawn got = run_frame([&] {
            band(ref, 0, 0, kSize, 20, 0x40102030u);
            band(ref, 0, 20, kSize, 40, 0x80102030u);
            band(ref, 0, 40, kSize, kSize, 0xC0102030u);
            RefState cad;
            cad.abe = true;
            cad.a = 0, cad.b = 2, cad.c = 1, cad.d = 1;
            draw_registers(cad);
            RvgModelPart part{};
            part.model = place_colour_parts(kParts, kColour);  // a packet of its own: its mesh made anew
            for (int k = 0; k < kParts; ++k) {
                part.index = k;
                rvg_record_model(screen_context(), part, 0);
                const double x = 16 * (k % 4), y = 16 * (k / 4);
                ref.triangle(cad, at(x + 16, y, kColour), at(x, y, kColour), at(x, y + 16, kColour));
                ref.triangle(cad, at(x + 16, y + 16, kColour), at(x + 16, y, kColour), at(x, y + 16, kColour));
            }
        });
        EXPECT_EQ(differences(got, ref), "");
        EXPECT_EQ(got.counts.counts[kCountAdDouble], c.doubles);
        EXPECT_EQ(got.counts.counts[kCountAd2Inst], c.instanced);
        EXPECT_EQ(got.counts.counts[kCountMerged], c.merged);
    }
}

// A DATE part (DATM 0) blended by the destination alpha whose alpha 0xF0 flips the mirror's bit
// at every pixel it draws: as two instances counted in the stencil, or as the keep and invert
// pair of draws, it draws where bit 7 was clear, and the DATE sprite after it finds the bits it
// left; the model's pixels either way.
TEST_F(VuDraws, ADatePartThatFlipsTheMirrorsBitIsDrawnOnceAndLeavesTheBitFlipped) {
    const struct {
        const char* name;
        bool pair_switch;
        uint32_t two_instances, two_draws;
    } cases[] = {
        {"two instances", true, 1, 0},
        {"the keep and invert pair", false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rvg_switches().ad_inst = true;
        rvg_switches().date_pair = c.pair_switch;
        RefFrame ref(kSize, kSize);
        Drawn got = run_frame([&] {
            band(ref, 0, 0, 32, kSize, 0x20304050u);
            band(ref, 32, 0, kSize, kSize, 0xA0304050u);
            RefState cad;
            cad.abe = true;
            cad.a = 0, cad.b = 2, cad.c = 1, cad.d = 1;
            cad.date = true;
            strip_quad(ref, cad, -0.75, 0.75, 0.25, -0.25, 0xF0604020u);
            RefState date;
            date.date = true;
            strip_quad(ref, date, -1, 1, 1, -1, 0x10FF0000u);
        });
        EXPECT_EQ(differences(got, ref), "");
        EXPECT_EQ(got.counts.counts[kCountAd2Inst], c.two_instances);
        EXPECT_EQ(got.counts.counts[kCountAdTwice], c.two_draws);
    }
}

// The frame's Z buffer takes the alpha mirror: a DATE sprite (DATM 1) tested against it, which
// draws nothing over a target whose alpha is below 0x80.
void claim_mirror_in_z() {
    reg(0x4C, (kFrameBlock / 32) | 1ull << 16);                        // FRAME_1
    reg(0x4E, (kDepthBlock / 32) | 1ull << 32);                        // ZBUF_1, ZMSK
    reg(0x40, uint64_t(kSize - 1) << 16 | uint64_t(kSize - 1) << 48);  // SCISSOR_1
    reg(0x47, 1ull << 14 | 1ull << 15 | 1ull << 16 | 2ull << 17);      // TEST_1: DATE, DATM 1, ZTST GEQUAL
    RvgPrimVertex v[2] = {};
    for (int i = 0; i < 2; ++i) {
        v[i].x = uint16_t(kOffset + uint32_t(i * 8 * 16));
        v[i].y = v[i].x;
        v[i].rgba = 0x80FFFFFFu;
        v[i].kick = 1;
    }
    rvg_record_prim(6, v, 2, 0);
}

// A Gouraud quad of the model from (x0, y0) to (x1, y1) (clip units) as one strip, its alpha
// `left` on its left edge and `right` on its right.
void gouraud_quad(RefFrame& ref, double x0, double y0, double x1, double y1, uint32_t rgb, uint32_t left,
                  uint32_t right) {
    RefState s;
    s.gouraud = true;
    draw_registers(s);
    const double p[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    const uint32_t colours[4] = {rgb | left << 24, rgb | left << 24, rgb | right << 24, rgb | right << 24};
    std::vector<float> positions;
    for (const auto& q : p) positions.insert(positions.end(), {float(q[0]), float(q[1]), 0.0f});
    rvg_record_strip(screen_context(), 0xC, place(positions), nullptr,
                     place(std::vector<uint32_t>(colours, colours + 4)), 0, 4, nullptr, 0, 0);
    auto v = [&](int i) { return at(gs_x(p[i][0]), gs_y(p[i][1]), colours[i]); };
    ref.triangle(s, v(2), v(0), v(1));
    ref.triangle(s, v(3), v(2), v(1));
}

// Two parts whose alpha crosses 0x80 from left to right, into a target whose alpha mirror is the
// Z buffer's stencil: each with its mirror pass after it (a part with a mirror pass opens no
// merged draw), or, with the fold, one merged draw of two instances. The DATE part after them
// passes where bit 7 was written either way, as in the model.
TEST_F(VuDraws, PartsWithTheirMirrorPassFoldedInAreOneMergedDraw) {
    const struct {
        const char* name;
        bool fold;
        uint32_t merges, folded, reason1;  // reason1: parts that found no mergeable open draw
    } cases[] = {
        {"mirror passes after each part", false, 0, 0, 3},
        {"mirror passes folded into a merged draw", true, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rvg_switches().mirror_fold = c.fold;
        rvg_switches().merge = true;
        g_used = 16;
        RefFrame ref(kSize, kSize);
        Drawn got = run_frame([&] {
            band(ref, 0, 0, kSize, kSize, 0x20203040u);
            claim_mirror_in_z();
            // 16 GS pixels wide, alpha 0x20 + 12 a pixel: exact at every pixel centre.
            gouraud_quad(ref, -0.75, 0.75, -0.25, -0.75, 0x00806040u, 0x20, 0xE0);
            gouraud_quad(ref, 0.25, 0.75, 0.75, -0.75, 0x00406080u, 0x20, 0xE0);
            RefState date;
            date.date = true;
            date.datm = true;
            strip_quad(ref, date, -1, 0.5, 1, -0.5, 0x30FF0000u);
        });
        EXPECT_EQ(differences(got, ref), "");
        EXPECT_EQ(got.counts.counts[kCountMerged], c.merges);
        EXPECT_EQ(got.counts.mirror_passes, 2u - c.merges);
        EXPECT_EQ(got.counts.mirror_folded, c.folded);
        EXPECT_EQ(got.counts.not_merged[1], c.reason1);
    }
}

TEST_F(VuDraws, AModelPartIsLitByOneTwoAndThreeLights) {
    // Cosines of 0.75, 0.5, 0.5 and -0.5: every product is exact.
    const float normal[3] = {0, 0.5f, 0.75f};
    const Light red{{0, 0, 1}, {100, 12, 0, 0}}, green{{0, 1, 0}, {0, 40, 20, 0}},
                blue{{0, -0.5f, 1}, {8, 20, 88, 0}}, away{{0, -1, 0}, {200, 200, 200, 200}};
    const struct {
        const char* name;
        Lit lit;
    } cases[] = {
        {"one light", {{10, 20, 30, 128}, {255, 255, 255, 255}, {red}}},
        {"two lights", {{10, 20, 30, 128}, {255, 255, 255, 255}, {red, green}}},
        {"three lights", {{10, 20, 30, 128}, {255, 255, 255, 255}, {red, green, blue}}},
        {"three lights at the limit", {{10, 20, 30, 128}, {60, 40, 255, 100}, {red, green, blue}}},
        {"a light from behind", {{10, 20, 30, 128}, {255, 255, 255, 255}, {away}}},
    };
    for (const auto& c : cases) {
        g_used = 16;
        const uint32_t colour = lit_colour(c.lit, normal);
        RefFrame ref(kSize, kSize);
        Drawn got = draw_lit_quad(c.lit, normal, colour, ref);
        EXPECT_EQ(differences(got, ref), "") << c.name << std::hex << " lit " << colour;
    }
}

// A traced frame draws a part as an untraced one does and writes the part's line: "vu1", the
// indices of its two triangles, its lighting program.
TEST_F(VuDraws, ATracedPartIsDrawnAlikeAndWritesItsLine) {
    const float normal[3] = {0, 0.5f, 0.75f};
    const Lit lit{{10, 20, 30, 128}, {255, 255, 255, 255}, {Light{{0, 0, 1}, {100, 12, 0, 0}}}};
    g_used = 16;
    const uint32_t colour = lit_colour(lit, normal);
    RefFrame ref(kSize, kSize);
    LogCapture log;
    window_input_set_hotkey(7);  // F9: the next two frames traced
    Drawn got = draw_lit_quad(lit, normal, colour, ref);
    run_frame([] {});
    EXPECT_EQ(differences(got, ref), "");
    bool found = false;
    for (const std::string& line : log.lines()) {
        if (line.rfind("rvg trace ", 0) != 0 || line.find(": vu1 6 program ") == std::string::npos) continue;
        found = true;
        EXPECT_NE(line.find("| untextured"), std::string::npos) << line;
    }
    EXPECT_TRUE(found) << log.text();
}

// With the flicker analysis on, a part's record carries a hash of what it drew with (its vertex
// buffer, indices and constants): the same part drawn in the next frame gives the same hash, so
// that only a change shows as one.
TEST_F(VuDraws, WithTheFlickerAnalysisOnAPartDrawnAgainKeepsItsDataHash) {
    set_env("KZ8PC_FLICKER", "30");
    rvg_flicker_reset();
    ASSERT_TRUE(rvg_flicker_enabled());
    set_env("KZ8PC_FLICKER", nullptr);
    const float up[3] = {0, 0.5f, 0.75f};
    const Lit red{{10, 20, 30, 128}, {255, 255, 255, 255}, {Light{{0, 0, 1}, {100, 12, 0, 0}}}};
    std::vector<uint32_t> hashes;
    for (const float* normal : {up, up}) {
        g_used = 16;
        RefFrame ref(kSize, kSize);
        const uint64_t frame = rvg_targets_frame_number();
        draw_lit_quad(red, normal, lit_colour(red, normal), ref);
        for (uint32_t i = 0; i < 4; ++i) {
            const FlickerDraw* d = rvg_flicker_kept_draw(frame, i);
            if (d && d->kind == 1) hashes.push_back(d->data);
        }
    }
    rvg_flicker_reset();  // off again (the setting is gone)
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[0], hashes[1]);
}

// With the alpha log on, a lit part whose light raises its alpha above 0x80 is counted; the same
// light held to 0x80 by the block's limit is not.
TEST_F(VuDraws, ALitPartThatMayWriteAlphasAbove0x80IsCounted) {
    constexpr int kCountAlphaAbove80 = 43;
    const float normal[3] = {0, 0.5f, 0.75f};
    const Light up{{0, 0, 1}, {0, 0, 0, 40}};
    const struct {
        const char* name;
        Lit lit;
        uint32_t counted;
    } cases[] = {
        {"raised to 158", {{10, 20, 30, 128}, {255, 255, 255, 255}, {up}}, 1},
        {"held at 128", {{10, 20, 30, 128}, {255, 255, 255, 128}, {up}}, 0},
    };
    for (const auto& c : cases) {
        rvg_switches().alpha_log = true;
        g_used = 16;
        const uint32_t colour = lit_colour(c.lit, normal);
        RefFrame ref(kSize, kSize);
        Drawn got = draw_lit_quad(c.lit, normal, colour, ref);
        EXPECT_EQ(differences(got, ref), "") << c.name << std::hex << " lit " << colour;
        EXPECT_EQ(got.counts.counts[kCountAlphaAbove80], c.counted) << c.name;
    }
}

// A lit model packet of one part a band: part k a quad from x = lefts[k] to lefts[k] + 0.5, all
// with `normal`, their data one after another.
uint32_t place_lit_parts(const float normal[3], const std::vector<float>& lefts) {
    std::vector<uint32_t> head = {0, 0, 1u | uint32_t(lefts.size()) << 16, 0};
    for (float l : lefts) {
        modelsetbuild::Vif v;
        v.cycle(4, 4);
        const float r = l + 0.5f;
        v.vectors(0, {l, 0.75f, 0, 1, l, -0.25f, 0, 1, r, 0.75f, 0, 1, r, -0.25f, 0, 1});
        v.vectors(64, std::vector<float>(16, 0.0f));
        std::vector<float> normals;
        for (int i = 0; i < 4; ++i) normals.insert(normals.end(), {normal[0], normal[1], normal[2], 0});
        v.vectors(128, normals);
        v.strips({4});
        v.tag(4, 0xC);
        const std::vector<uint8_t> data = v.padded();
        head.insert(head.end(), {rvg_game_ref(place(data)), uint32_t(data.size() / 16)});
    }
    return rvg_game_ref(place(head));
}

// The parts of one packet drawn one after another, each lit by its own lighting block: one draw
// whose parts read their blocks through their records, the lights model's picture either way.
TEST_F(VuDraws, PartsOfOnePacketWithTheirOwnLightsAreOneDraw) {
    const float normal[3] = {0, 0.5f, 0.75f};
    const Light red{{0, 0, 1}, {100, 12, 0, 0}}, green{{0, 1, 0}, {0, 40, 20, 0}};
    const Lit lits[3] = {{{10, 20, 30, 128}, {255, 255, 255, 255}, {red}},
                         {{40, 0, 60, 128}, {255, 255, 255, 255}, {green}},
                         {{10, 20, 30, 128}, {90, 255, 40, 255}, {red, green}}};
    const std::vector<float> lefts = {-0.875f, -0.25f, 0.375f};
    auto record = [&](RefFrame& ref) {
        clear_to(ref, 0x80000000u);
        RefState s;
        s.gouraud = true;
        draw_registers(s);
        RvgModelPart part{};
        part.model = place_lit_parts(normal, lefts);
        part.light_program = 389;
        for (int k = 0; k < 3; ++k) {
            part.index = k;
            fill_block(lits[k], part.lighting);
            rvg_record_model(screen_context(), part, 0);
            const uint32_t colour = lit_colour(lits[k], normal);
            const double l = lefts[size_t(k)], r = l + 0.5;
            const RefVertex a = at(gs_x(l), gs_y(0.75), colour), b = at(gs_x(l), gs_y(-0.25), colour),
                            d = at(gs_x(r), gs_y(0.75), colour), e = at(gs_x(r), gs_y(-0.25), colour);
            ref.triangle(s, d, a, b);
            ref.triangle(s, e, d, b);
        }
    };
    RefFrame merged_ref(kSize, kSize), single_ref(kSize, kSize);
    rvg_switches().merge = true;
    g_used = 16;
    const Drawn merged = run_frame([&] { record(merged_ref); });
    rvg_switches().merge = false;
    g_used = 16;
    rvg_model_set_changed(nullptr);
    const Drawn single = run_frame([&] { record(single_ref); });
    EXPECT_EQ(differences(merged, merged_ref), "");
    EXPECT_EQ(differences(single, single_ref), "");
    EXPECT_EQ(merged.counts.counts[kCountDraws], 1u);
    EXPECT_EQ(merged.counts.counts[kCountMerged], 2u);
    EXPECT_EQ(single.counts.counts[kCountDraws], 3u);
}

// A model packet of `count` parts, part k a quad of 8 x 8 GS pixels at column k % 8, row k / 8
// of the frame, its texture coordinates 0..0.5 across it.
uint32_t place_tile_parts(int count) {
    std::vector<uint32_t> head = {0, 0, uint32_t(count) << 16, 0};
    for (int k = 0; k < count; ++k) {
        const float l = float(8 * (k % 8) - 32) / 32, r = l + 0.25f, t = float(32 - 8 * (k / 8)) / 32, b = t - 0.25f;
        modelsetbuild::Vif v;
        v.cycle(4, 4);
        v.vectors(0, {l, t, 0, 1, l, b, 0, 1, r, t, 0, 1, r, b, 0, 1});
        v.vectors(64, {0, 0, 1, 0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0, 0.5f, 0.5f, 1, 0});
        v.unpack(0x6C, 4, 128);
        for (int i = 0; i < 16; ++i) v.word(0x80);
        v.strips({4});
        v.tag(4, 0x1C);  // textured
        const std::vector<uint8_t> data = v.padded();
        head.insert(head.end(), {rvg_game_ref(place(data)), uint32_t(data.size() / 16)});
    }
    return rvg_game_ref(place(head));
}

// The parts of one packet drawn one after another, each with a texture of its own (TEX0 alone
// changes between them, on a frame 128 GS pixels tall): one draw whose parts take their textures
// from its 16 slots, a second draw from the seventeenth texture on, the model's picture either way.
TEST_F(VuDraws, PartsOfOnePacketWithTheirOwnTexturesShareADrawUpToSixteen) {
    constexpr int kParts = 17, kTall = 2 * kSize;
    // PSMCT24 pictures, their alpha TEXA's TA0 (0x80).
    std::vector<std::vector<uint32_t>> texels(kParts);
    std::vector<std::vector<uint8_t>> bytes(kParts);
    for (int k = 0; k < kParts; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t rgb = (i * 0x0B0503u + uint32_t(k) * 0x3F1D27u) & 0xFFFFFFu;
            texels[size_t(k)].push_back(rgb | 0x80000000u);
            bytes[size_t(k)].insert(bytes[size_t(k)].end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)});
        }
    }
    auto record = [&](RefFrame& ref) {
        RefState s;
        s.scissor[3] = kTall - 1;
        reg(0x4C, (kFrameBlock / 32) | 1ull << 16);                                // FRAME_1
        reg(0x4E, (kDepthBlock / 32) | 1ull << 32);                                // ZBUF_1, ZMSK
        reg(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);                   // XYOFFSET_1
        reg(0x40, uint64_t(kSize - 1) << 16 | uint64_t(kTall - 1) << 48);         // SCISSOR_1
        reg(0x47, 1ull << 16 | 1ull << 17);                                       // TEST_1
        RvgPrimVertex corners[2] = {};
        corners[1].x = uint16_t(kOffset + kSize * 16);
        corners[1].y = uint16_t(kOffset + kTall * 16);
        corners[0].x = corners[0].y = uint16_t(kOffset);
        for (RvgPrimVertex& c : corners) {
            c.rgba = 0x80204060u;
            c.kick = 1;
        }
        rvg_record_prim(6, corners, 2, 0);
        ref.sprite(s, at(0, 0, 0x80204060u), at(kSize, kTall, 0x80204060u));
        for (int k = 0; k < kParts; ++k) {
            const uint32_t block = 0x1000 + 32 * uint32_t(k);
            rvg_record_upload(block, 1, GS_PSM_CT24, 0, 0, 16, 16, place(bytes[size_t(k)]), 0);
        }
        reg(0x3B, 0x80);  // TEXA: TA0 0x80, AEM 0
        RvgModelPart part{};
        part.model = place_tile_parts(kParts);
        for (int k = 0; k < kParts; ++k) {
            const uint32_t block = 0x1000 + 32 * uint32_t(k);
            GsTex0Wide t{block, 1, GS_PSM_CT24, 4, 4, 1, 1, 0, 0, 0, 0, 0};  // 16 x 16, TCC, DECAL
            uint32_t lo, hi;
            gs_tex0_encode(t, &lo, &hi);
            reg(0x06, uint64_t(lo) | uint64_t(hi) << 32);  // TEX0_1
            part.index = k;
            rvg_record_model(screen_context(), part, 0);
            RefState textured = s;
            textured.texels = &texels[size_t(k)];
            textured.texWidth = textured.texHeight = 16;
            textured.texDx = 8 * (k % 8);
            textured.texDy = 8 * (k / 8);
            textured.tfx = 1;
            const double x = textured.texDx, y = textured.texDy;
            const uint32_t c = 0x80808080u;
            ref.triangle(textured, at(x + 8, y, c), at(x, y, c), at(x, y + 8, c));
            ref.triangle(textured, at(x + 8, y + 8, c), at(x + 8, y, c), at(x, y + 8, c));
        }
    };
    RefFrame merged_ref(kSize, kTall), single_ref(kSize, kTall);
    rvg_switches().merge = true;
    g_used = 16;
    const Drawn merged = run_frame([&] { record(merged_ref); }, kTall);
    rvg_switches().merge = false;
    g_used = 16;
    rvg_model_set_changed(nullptr);
    const Drawn single = run_frame([&] { record(single_ref); }, kTall);
    EXPECT_EQ(differences(merged, merged_ref), "");
    EXPECT_EQ(differences(single, single_ref), "");
    EXPECT_EQ(merged.counts.counts[kCountDraws], 2u);
    EXPECT_EQ(merged.counts.counts[kCountMerged], uint32_t(kParts - 2));
    EXPECT_EQ(merged.counts.not_merged[9], 1u);
    EXPECT_EQ(single.counts.counts[kCountDraws], uint32_t(kParts));
}

// Two tile parts of one packet (TEX0 alone changes between them), the first textured from an
// upload, the second from a 16 x 16 target drawn before them (its texture a target's), into a
// frame whose alpha mirror is the Z buffer's stencil; a DATE sprite (DATM 1) after them. With
// alpha that varies in both textures, the parts need their mirror passes: folded in, the target's
// texture joins the first part's merged draw; else the first part opens none. With one alpha (the
// first part's vertex alpha 0x80, the target read as PSMCT24 with TA0 0x90) no mirror pass is
// wanted, the first part's draw is open but not folded, and the target's texture cannot join it
// (why: 10). The model's picture in every case.
TEST_F(VuDraws, ATargetsTextureJoinsAMergedDrawOnlyWithTheMirrorPassFoldedIn) {
    // A frame taller than 64 GS pixels: a change of TEX0 alone keeps the draw state.
    constexpr int kTall = 2 * kSize;
    constexpr uint32_t kTextureTarget = 0x200, kUpload = 0x1000;
    const struct {
        const char* name;
        bool fold;
        bool tcc0;     // the first part reads its texture's alpha (any alpha: an upload's)
        uint32_t psm;  // the second part's read of the target (PSMCT24: TA0 0x90)
        uint32_t merges, folded;
        int reason;  // why the second part did not join
    } cases[] = {
        {"alpha varies, the mirror pass folded in", true, true, GS_PSM_CT32, 1, 1, 0},
        {"alpha varies, mirror passes after the parts", false, true, GS_PSM_CT32, 0, 0, 1},
        {"one alpha, no mirror pass to fold", true, false, GS_PSM_CT24, 0, 0, 10},
    };
    // The frame's registers: TEST_1's DATE, DATM and depth test (ZTST) as given, no depth written.
    auto frame_registers = [](bool date, bool datm, uint32_t ztst) {
        reg(0x4C, (kFrameBlock / 32) | 1ull << 16);                                // FRAME_1
        reg(0x4E, (kDepthBlock / 32) | 1ull << 32);                                // ZBUF_1, ZMSK
        reg(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);                   // XYOFFSET_1
        reg(0x40, uint64_t(kSize - 1) << 16 | uint64_t(kTall - 1) << 48);         // SCISSOR_1
        reg(0x42, 0 | 1 << 2 | 0 << 4 | 1 << 6);                                  // ALPHA_1
        reg(0x47, uint64_t(date) << 14 | uint64_t(datm) << 15 | 1ull << 16 | uint64_t(ztst) << 17);  // TEST_1
    };
    auto sprite = [](int x0, int y0, int x1, int y1, uint32_t rgba) {
        RvgPrimVertex v[2] = {};
        v[0].x = uint16_t(kOffset + uint32_t(x0 * 16));
        v[0].y = uint16_t(kOffset + uint32_t(y0 * 16));
        v[1].x = uint16_t(kOffset + uint32_t(x1 * 16));
        v[1].y = uint16_t(kOffset + uint32_t(y1 * 16));
        v[0].rgba = v[1].rgba = rgba;
        v[0].kick = v[1].kick = 1;
        rvg_record_prim(6, v, 2, 0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rvg_switches().mirror_fold = c.fold;
        rvg_switches().merge = true;
        g_used = 16;
        rvg_model_set_changed(nullptr);
        const bool ta0 = c.psm == GS_PSM_CT24;
        // Both pictures: alpha 0x20 in columns 0..3, 0xE0 from column 4 (the target's TA0 0x90 read
        // as PSMCT24).
        std::vector<uint32_t> target_texels(256), upload_texels(256);
        std::vector<uint8_t> upload_bytes;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t alpha = (i % 16) < 4 ? 0x20u : 0xE0u;
            target_texels[i] = ((i % 16) < 4 ? 0x00C08040u : 0x004080C0u) | (ta0 ? 0x90u : alpha) << 24;
            const uint32_t u = (i * 0x0B0503u & 0xFFFFFF) | alpha << 24;
            upload_texels[i] = u;
            for (int k = 0; k < 4; ++k) upload_bytes.push_back(uint8_t(u >> (8 * k)));
        }
        RefState s;
        s.scissor[3] = kTall - 1;
        RefFrame ref(kSize, kTall);
        Drawn got = run_frame(
            [&] {
                frame_registers(false, false, 1);
                sprite(0, 0, kSize, kTall, 0x20203040u);
                ref.sprite(s, at(0, 0, 0x20203040u), at(kSize, kTall, 0x20203040u));
                // The texture target (the model keeps its texels above).
                reg(0x4C, (kTextureTarget / 32) | 1ull << 16);        // FRAME_1
                reg(0x40, uint64_t(15) << 16 | uint64_t(15) << 48);  // SCISSOR_1: 16 x 16
                sprite(0, 0, 4, 16, 0x20C08040u);
                sprite(4, 0, 16, 16, 0xE04080C0u);
                rvg_record_upload(kUpload, 1, GS_PSM_CT32, 0, 0, 16, 16, place(upload_bytes), 0);
                // A DATE sprite tested against the Z buffer gives it the mirror (it draws nothing).
                frame_registers(true, true, 2);
                sprite(0, 0, 8, 8, 0x80FFFFFFu);
                frame_registers(false, false, 1);
                reg(0x3B, 0x90);  // TEXA: TA0 0x90, AEM 0
                RvgModelPart part{};
                part.model = place_tile_parts(2);
                const uint32_t blocks[2] = {kUpload, kTextureTarget}, psms[2] = {GS_PSM_CT32, c.psm};
                const bool tcc[2] = {c.tcc0, true};
                const std::vector<uint32_t>* texels[2] = {&upload_texels, &target_texels};
                for (int k = 0; k < 2; ++k) {
                    GsTex0Wide t{blocks[k], 1, psms[k], 4, 4, tcc[k], 1, 0, 0, 0, 0, 0};  // 16 x 16, DECAL
                    uint32_t lo, hi;
                    gs_tex0_encode(t, &lo, &hi);
                    reg(0x06, uint64_t(lo) | uint64_t(hi) << 32);  // TEX0_1
                    part.index = k;
                    rvg_record_model(screen_context(), part, 0);
                    RefState textured = s;
                    textured.texels = texels[k];
                    textured.texWidth = textured.texHeight = 16;
                    textured.texDx = 8 * k;
                    textured.tfx = 1;
                    textured.tcc = tcc[k];
                    const double x = textured.texDx;
                    const uint32_t w = 0x80808080u;
                    ref.triangle(textured, at(x + 8, 0, w), at(x, 0, w), at(x, 8, w));
                    ref.triangle(textured, at(x + 8, 8, w), at(x + 8, 0, w), at(x, 8, w));
                }
                // DATE 1 over both tiles: drawn where they wrote bit 7.
                frame_registers(true, true, 1);
                sprite(0, 0, 16, 8, 0x30FF0000u);
                RefState date = s;
                date.date = true;
                date.datm = true;
                ref.sprite(date, at(0, 0, 0x30FF0000u), at(16, 8, 0x30FF0000u));
            },
            kTall);
        EXPECT_EQ(differences(got, ref), "");
        EXPECT_EQ(got.counts.counts[kCountMerged], c.merges);
        EXPECT_EQ(got.counts.mirror_folded, c.folded);
        if (c.reason) {
            EXPECT_EQ(got.counts.not_merged[c.reason], c.reason == 1 ? 2u : 1u);
        }
        EXPECT_EQ(got.counts.not_merged[10], c.reason == 10 ? 1u : 0u);
    }
}

// A model set changed in place: the part's mesh is read again, and the frame after draws its new
// vertices, not those of the buffers made from the old ones.
TEST_F(VuDraws, APartChangedInPlaceDrawsItsNewShape) {
    const float normal[3] = {0, 0, 1};
    const Lit lit{{10, 20, 30, 128}, {255, 255, 255, 255}, {}};
    const uint32_t colour = lit_colour(lit, normal);
    for (const double shift : {0.0, -0.375, 0.25}) {
        g_used = 16;
        RefFrame ref(kSize, kSize);
        Drawn got = run_frame([&] {
            clear_to(ref, 0x80000000u);
            RefState s;
            s.gouraud = true;
            draw_registers(s);
            RvgModelPart part{};
            part.model = place_lit_packet(normal, float(shift));
            rvg_model_set_changed(nullptr);
            part.light_program = 389;
            fill_block(lit, part.lighting);
            rvg_record_model(screen_context(), part, 0);
            const double l = -0.5 + shift, r = 0.75 + shift;
            const RefVertex a = at(gs_x(l), gs_y(0.75), colour), b = at(gs_x(l), gs_y(-0.25), colour),
                            d = at(gs_x(r), gs_y(0.75), colour), e = at(gs_x(r), gs_y(-0.25), colour);
            ref.triangle(s, d, a, b);
            ref.triangle(s, e, d, b);
        });
        EXPECT_EQ(differences(got, ref), "") << "moved " << shift;
    }
}

}  // namespace

namespace {

double seconds_now() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return double(t.QuadPart) / double(f.QuadPart);
}

// A part of eight batches, each a strip of 64 vertices (62 triangles) in a band of the screen,
// split by program calls as the console's packets are.
std::vector<uint8_t> benchmark_part(int part) {
    modelsetbuild::Vif v;
    v.cycle(4, 4);
    for (int b = 0; b < 8; ++b) {
        std::vector<float> positions, uvs;
        std::vector<uint32_t> colours;
        for (int k = 0; k < 64; ++k) {
            const float x = -0.9f + 1.8f * float(k / 2) / 31.0f, y = 0.9f - 1.8f * float((part * 8 + b) % 97) / 97.0f;
            positions.insert(positions.end(), {x, y - 0.02f * float(k & 1), 0.0f, 1.0f});
            uvs.insert(uvs.end(), {0, 0, 1, 0});
            colours.push_back(0x80000000u | (uint32_t(part * 40503 + b * 977 + k) & 0xFFFFFFu));
        }
        v.vectors(0, positions);
        v.vectors(64, uvs);
        v.unpack(0x6C, 64, 128);
        for (uint32_t c : colours)
            for (int i = 0; i < 4; ++i) v.word((c >> (8 * i)) & 0xFF);
        v.strips({64});
        v.tag(64, 0xC);
        if (b < 7) v.word(0x14000000u);  // MSCAL: the batch is drawn, the next one begins
    }
    return v.padded();
}

}  // namespace

// Not a timed test: a frame of 200 model parts (99,200 triangles) recorded and executed. Prints,
// with merging and without: the executor's own time a frame (from the frame's opening until it
// has handed its last command's draws on, before it waits for the submit side), the time from
// the kick until the executor is done (the submit and D3D threads' work included), and the draws
// issued; and, as the reference for both, the time to copy the frame's vertices once on this
// machine. The meshes are read and the call queues' memory touched by frames run beforehand, as
// a running game has them.
TEST_F(VuDraws, AFrameOfTwoHundredModelPartsIsDrawnAndMeasured) {
    constexpr int kParts = 200;
    std::vector<uint8_t> memory(size_t(8) << 20);
    uint8_t* base = memory.data() + (16 - reinterpret_cast<uintptr_t>(memory.data()) % 16) % 16;
    rvg_game_memory_set(base, memory.size() - 16);
    uint32_t used = 16;
    std::vector<uint32_t> heads;
    for (int p = 0; p < kParts; ++p) {
        const std::vector<uint8_t> data = benchmark_part(p);
        std::memcpy(base + used, data.data(), data.size());
        const uint32_t head[6] = {0, 0, 1u << 16, 0, rvg_game_ref(base + used), uint32_t(data.size() / 16)};
        used += uint32_t(data.size());
        std::memcpy(base + used, head, sizeof head);
        heads.push_back(rvg_game_ref(base + used));
        used += 32;
    }
    auto frame = [&] {
        RefFrame unused(kSize, kSize);
        clear_to(unused, 0x80000000u);
        RefState s;
        s.gouraud = true;
        draw_registers(s);
        RvgModelPart part{};
        part.light_program = 78;
        for (uint32_t head : heads) {
            part.model = head;
            rvg_record_model(screen_context(), part, 0);
        }
        reg(0x47, 1ull << 16 | 1ull << 17);  // a last command: the executor's walk ends as it begins
    };
    // The executor's own time: from its frame's opening to the start of the frame's last command.
    struct WalkTimer : RvgExecObserver {
        double opened = 0, last = 0, total = 0;
        void frameOpen() override { opened = last = seconds_now(); }
        void command(const RvgCommand&, int) override { last = seconds_now(); }
        void frameClose() override { total += last - opened; }
    } walk;
    struct Figures {
        double walk_ms, kick_ms;
        RvgExecCounters counts;
    };
    auto measure = [&](bool merge) {
        rvg_switches().merge = merge;
        constexpr int kWarm = 40, kFrames = 10;
        for (int i = 0; i < kWarm; ++i) run_frame(frame);
        walk.total = 0;
        double total = 0;
        rvg_exec_set_observer(&walk);
        for (int i = 0; i < kFrames; ++i) {
            rvg_frame_begin();
            rvg_record_target(kFrameBlock, 1, 0, kSize, kSize);
            frame();
            rvg_frame_end();
            const double start = seconds_now();
            rvg_frame_kick();
            rvg_executor_wait();
            total += seconds_now() - start;
            rvg_d3d_flush();
        }
        rvg_exec_set_observer(nullptr);
        return Figures{1000 * walk.total / kFrames, 1000 * total / kFrames, rvg_exec_last_frame()};
    };
    measure(true);  // the first frames of a run are slower, whichever way they are drawn
    const Figures single = measure(false), merged = measure(true);
    std::vector<uint8_t> from(size_t(kParts) * 8 * 64 * 72, 1), to(from.size());
    double copy_ms = 1e30;
    for (int i = 0; i < 5; ++i) {
        const double copy_start = seconds_now();
        std::memcpy(to.data(), from.data(), from.size());
        copy_ms = std::min(copy_ms, 1000 * (seconds_now() - copy_start));
    }
    std::printf("200 model parts, 99200 triangles, a frame: merged (%u draws, %u merges): the executor %.2f ms "
                "(%.1f x the reference), kick to done %.2f ms (%.1f x); unmerged (%u draws): the executor %.2f ms "
                "(%.1f x), kick to done %.2f ms (%.1f x); reference: copying the frame's %zu vertex bytes once "
                "%.2f ms\n",
                merged.counts.counts[kCountDraws], merged.counts.counts[kCountMerged], merged.walk_ms,
                merged.walk_ms / copy_ms, merged.kick_ms, merged.kick_ms / copy_ms, single.counts.counts[kCountDraws],
                single.walk_ms, single.walk_ms / copy_ms, single.kick_ms, single.kick_ms / copy_ms, from.size(),
                copy_ms);
    EXPECT_EQ(merged.counts.counts[4], uint32_t(kParts));
    EXPECT_EQ(merged.counts.counts[kCountDraws] + merged.counts.counts[kCountMerged], uint32_t(kParts * 8));
    EXPECT_EQ(single.counts.counts[kCountDraws], uint32_t(kParts * 8));
    // Each part's batches, in its mesh's own buffers one after another, are drawn as one draw.
    EXPECT_EQ(merged.counts.counts[kCountDraws], uint32_t(kParts));
}

