// Flare queries on the device: a lamp behind nearer geometry, in the open and half hidden, each
// query's result texel read back from the strip and compared with a model of the synthesiser's
// trick (the box's alpha halved with bilinear sprites down to one texel), drawn in the frame's
// batch and as passes of their own; then flare glows that read their query's texel, over frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devices/window/window_input.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "model_context_fixture.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "model_set_builder/model_set_builder.h"
#include "settings_fixture.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "targets_fixture.h"

namespace {

constexpr uint32_t kFrameBlock = 0x80, kDepthBlock = 0x100, kStripBlock = 0x200;
constexpr int kSize = 64, kStripRows = 32;
constexpr uint32_t kOffset = 2048 << 4;
constexpr uint32_t kWallZ = 0x800000, kLampZ = 0x400000;
constexpr uint32_t kCs = 0x40;
constexpr int kBox = 10;

void reg(uint32_t address, uint64_t value) { rvg_record_ad(address, uint32_t(value), uint32_t(value >> 32)); }

// A flat sprite from (x0, y0) to (x1, y1) in GS pixels written with its depth (test ALWAYS).
void depth_sprite(int x0, int y0, int x1, int y1, uint32_t z, uint32_t rgba, uint32_t frame = kFrameBlock) {
    reg(0x4C, (frame / 32) | 1ull << 16);                                        // FRAME_1: PSMCT32
    reg(0x4E, kDepthBlock / 32);                                                 // ZBUF_1: PSMZ32, written
    reg(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);                      // XYOFFSET_1
    reg(0x40, uint64_t(kSize - 1) << 16 | uint64_t(kSize - 1) << 48);            // SCISSOR_1
    reg(0x47, 1ull << 16 | 1ull << 17);                                          // TEST_1: ZTE, ALWAYS
    reg(0x00, 6);                                                                // PRIM: sprite
    for (const int* p : {std::initializer_list<int>{x0, y0}.begin(), std::initializer_list<int>{x1, y1}.begin()}) {
        rvg_record_ad(0x01, rgba, 0x3F800000u);
        rvg_record_ad(0x05, (kOffset + uint32_t(p[0]) * 16) | (kOffset + uint32_t(p[1]) * 16) << 16, z);
    }
}

// A square lamp at the box's corner: its shape covers the box and the column and row the copy
// takes beyond it.
RvgFlareQuery lamp(int x, int y, uint32_t test, uint32_t index) {
    RvgFlareQuery q{};
    q.screen_block = kFrameBlock;
    q.screen_fbw = 1;
    q.screen_width = q.screen_height = kSize;
    q.depth_block = kDepthBlock;
    q.depth_test = test;
    q.depth = kLampZ;
    q.box_x = x;
    q.box_y = y;
    q.box_columns = q.box_rows = kBox;
    q.rects[0][0] = x;
    q.rects[0][1] = y;
    q.rects[0][2] = x + kBox + 1;
    q.rects[0][3] = y + kBox + 1;
    q.rect_count = 1;
    q.colour = kCs;
    q.strip_block = kStripBlock;
    q.strip_rows = kStripRows;
    q.index = index;
    return q;
}

// The synthesiser's trick on an alpha picture: the copied box (columns + 1 by rows + 1) halved in
// place by bilinear sprites, pixel centres on pixel centres, down to one texel; its alpha, and the
// colour (Cs x A) >> 7 the result takes.
uint32_t halved_texel(const std::vector<double>& alpha, int n) {
    std::vector<double> a = alpha;
    int w = n, h = n;  // the box is square
    auto next = [](int s) { return s % 2 ? s - 1 : s / 2; };
    int from = n - 1;  // the halving sequence starts at the box's size, the copy is one more
    while (w > 1 || h > 1) {
        const int to = from > 1 ? next(from) : 1;
        std::vector<double> out(size_t(to) * size_t(to));
        for (int y = 0; y < to; ++y) {
            for (int x = 0; x < to; ++x) {
                // Output pixel (x, y) samples the input at x * from / to + 0.5 (the sprite's UV).
                auto tap = [&](double u, double v) {
                    const int u0 = int(std::floor(u)), v0 = int(std::floor(v));
                    const double fu = u - u0, fv = v - v0;
                    auto px = [&](int i, int j) {
                        i = std::min(std::max(i, 0), w - 1);
                        j = std::min(std::max(j, 0), h - 1);
                        return a[size_t(j) * size_t(w) + size_t(i)];
                    };
                    return (1 - fu) * (1 - fv) * px(u0, v0) + fu * (1 - fv) * px(u0 + 1, v0) +
                           (1 - fu) * fv * px(u0, v0 + 1) + fu * fv * px(u0 + 1, v0 + 1);
                };
                out[size_t(y) * size_t(to) + size_t(x)] =
                    tap(double(x) * from / to + 0.5, double(y) * from / to + 0.5);
            }
        }
        a = out;
        w = h = to;
        from = to;
    }
    const int alpha_byte = std::min(255, int(std::floor(a[0] + 0.5)));
    const int c = std::min(255, int(kCs) * alpha_byte >> 7);
    return uint32_t(c) | uint32_t(c) << 8 | uint32_t(c) << 16 | uint32_t(alpha_byte) << 24;
}

// The expected texel of a lamp at (x, y) whose pixels pass where the wall (x < wall) is not.
uint32_t expected_texel(int x, int y, int wall, uint32_t test) {
    const int n = kBox + 1;
    std::vector<double> alpha(size_t(n) * size_t(n));
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const uint32_t stored = x + i < wall && y + j < kSize ? kWallZ : 0;
            const bool passes = test == 1 || (test == 2 && kLampZ >= stored) || (test == 3 && kLampZ > stored);
            alpha[size_t(j) * size_t(n) + size_t(i)] = passes ? 255.0 : 0.0;
        }
    }
    return halved_texel(alpha, n);
}

alignas(16) uint8_t g_memory[1 << 14];

class FlareDraws : public NativeTargets {
protected:
    // The flare log (read once, at its first use) notes the frames' glows.
    static void SetUpTestSuite() {
        set_env("KZ8PC_FLARE_LOG", "1");
        NativeTargets::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        set_env("KZ8PC_FLARE_LOG", nullptr);
        NativeTargets::TearDownTestSuite();
    }
    void SetUp() override {
        NativeTargets::SetUp();
        saved_ = rvg_switches();
        rvg_game_memory_set(g_memory, sizeof g_memory);
        rvg_model_set_changed(nullptr);
    }
    void TearDown() override {
        rvg_executor_wait();
        rvg_switches() = saved_;
        rvg_d3d_flush();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    RvgSwitches saved_;
};

void run_frame(const std::function<void()>& body) {
    rvg_frame_begin();
    rvg_record_target(kFrameBlock, 1, 0, kSize, kSize);
    body();
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    rvg_d3d_flush();
}

std::vector<uint32_t> strip_texels() {
    NativeTarget* t = rvg_colour_target_at(kStripBlock);
    return t ? read(t->texture.get()) : std::vector<uint32_t>{};
}

// The wall's left half in front, the rest of the frame far (depth 0).
void wall_scene() {
    depth_sprite(0, 0, kSize, kSize, 0, 0x80000000u);
    depth_sprite(0, 0, 32, kSize, kWallZ, 0x80404040u);
}

TEST_F(FlareDraws, QueriesGiveTheVisibilityOfTheirLampsInBatchAndAlone) {
    const struct {
        const char* name;
        int x, y;
        uint32_t test;
    } lamps[] = {
        {"behind the wall", 8, 20, 2},
        {"in the open", 40, 20, 2},
        {"half behind the wall", 27, 40, 2},
        {"in the open, tested GREATER", 44, 4, 3},
        {"behind the wall, tested ALWAYS", 2, 44, 1},
        {"an unknown test passes nowhere", 44, 44, 5},
    };
    for (bool batch : {true, false}) {
        rvg_switches().flare_batch = batch;
        run_frame([&] {
            wall_scene();
            uint32_t index = 0;
            for (const auto& l : lamps) rvg_record_flare_query(lamp(l.x, l.y, l.test, index++));
        });
        const std::vector<uint32_t> texels = strip_texels();
        ASSERT_EQ(texels.size(), size_t(64 * kStripRows)) << "batch " << batch;
        for (size_t i = 0; i < std::size(lamps); ++i) {
            const auto& l = lamps[i];
            const uint32_t want = l.test <= 3 ? expected_texel(l.x, l.y, 32, l.test) : 0u;
            EXPECT_EQ(texels[i], want) << l.name << (batch ? " (batch)" : " (alone)");
        }
    }
    // The model's own ends: hidden gives nothing, open gives full alpha and (Cs x 255) >> 7.
    EXPECT_EQ(expected_texel(8, 20, 32, 2), 0u);
    EXPECT_EQ(expected_texel(40, 20, 32, 2), 0xFF7F7F7Fu);
}

// A traced frame draws each query alone and works it out on the CPU from the Z buffer as well: the
// shape's pixels (the box and the column and row beyond it), those that pass, the scene's depth
// range under them, the alpha and the result (Cs x A) >> 7. The next traced frame probes the
// centre of the query that saw its lamp, not of the hidden one.
TEST_F(FlareDraws, ATracedQueryIsWorkedOutFromTheZBufferAsWell) {
    run_frame([] { wall_scene(); });
    LogCapture log;
    window_input_set_hotkey(7);  // F9: the next two frames traced
    run_frame([&] {
        wall_scene();
        rvg_record_flare_query(lamp(40, 20, 2, 0));  // in the open
        rvg_record_flare_query(lamp(8, 20, 2, 1));   // behind the wall
    });
    run_frame([] {});
    const std::string text = log.text();
    const int shape = (kBox + 1) * (kBox + 1);
    char line[160];
    std::snprintf(line, sizeof line, "light Z 0x%06X; %d px in the shape, %d passed; scene Z 0x000000 .. 0x000000; A 255, "
                  "result %u", unsigned(kLampZ), shape, shape, (255 * kCs) >> 7);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    std::snprintf(line, sizeof line, "light Z 0x%06X; %d px in the shape, 0 passed; scene Z 0x%06X .. 0x%06X; A 0, result 0",
                  unsigned(kLampZ), shape, unsigned(kWallZ), unsigned(kWallZ));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    std::snprintf(line, sizeof line, "rvg trace: probing (%d,%d), the centre of a flare query %d pixels of whose shape passed",
                  40 + kBox / 2, 20 + kBox / 2, shape);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("probing (13,25)"), std::string::npos);
}

// The frame's batch is drawn before a draw that is not its own changes the depth its queries
// read: a wall written over the whole Z buffer through another colour buffer after a query of a
// lamp in the open leaves that query's texel visible, while a query made after the wall sees the
// lamp hidden.
TEST_F(FlareDraws, ABatchIsDrawnBeforeAnotherDrawWritesItsDepth) {
    constexpr uint32_t kOtherFrame = 0x280;
    for (bool batch : {true, false}) {
        rvg_switches().flare_batch = batch;
        run_frame([&] {
            wall_scene();
            rvg_record_flare_query(lamp(40, 20, 2, 0));
            depth_sprite(0, 0, kSize, kSize, kWallZ, 0x80404040u, kOtherFrame);
            rvg_record_flare_query(lamp(40, 20, 2, 1));
        });
        const std::vector<uint32_t> texels = strip_texels();
        ASSERT_GE(texels.size(), 2u);
        EXPECT_EQ(texels[0], expected_texel(40, 20, 32, 2)) << (batch ? "batch" : "alone") << ": before the wall";
        EXPECT_EQ(texels[1], 0u) << (batch ? "batch" : "alone") << ": behind the wall";
    }
    EXPECT_EQ(expected_texel(40, 20, 32, 2), 0xFF7F7F7Fu);
}

// A flare glow quad over the frame's middle whose alpha is its query's result texel.
uint32_t place_glow_quad() {
    modelsetbuild::Vif v;
    v.cycle(4, 4);
    v.vectors(0, {-0.5f, 0.5f, 0, 1, -0.5f, -0.5f, 0, 1, 0.5f, 0.5f, 0, 1, 0.5f, -0.5f, 0, 1});
    v.vectors(64, {0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0});
    v.unpack(0x6C, 4, 128);
    for (int k = 0; k < 4; ++k)
        for (uint32_t c : {128u, 128u, 128u, 128u}) v.word(c);
    v.strips({4});
    v.tag(4, 0x4C);  // Gouraud strip, blended
    const std::vector<uint8_t> data = v.padded();
    uint8_t* at = g_memory + 256;
    std::memcpy(at, data.data(), data.size());
    const uint32_t head[6] = {0, 0, 1u << 16, 0, rvg_game_ref(at), uint32_t(data.size() / 16)};
    std::memcpy(g_memory + 64, head, sizeof head);
    return rvg_game_ref(g_memory + 64);
}


// Additive glows (blend 0x48) over a black frame that read the query made before them in the frame;
// `glow` (when not 0) the byte its glow table gives it.
void glow_frame(uint32_t test, uint8_t glow = 0) {
    run_frame([&] {
        wall_scene();
        rvg_record_flare_query(lamp(40, 20, test, 0));
        reg(0x4E, kDepthBlock / 32 | 1ull << 32);                        // ZBUF_1: not written
        reg(0x47, 1ull << 16 | 1ull << 17);                              // TEST_1: ALWAYS
        reg(0x42, 0x48 | uint64_t(0x80) << 32);                          // ALPHA_1: Cs x As + Cd
        RvgModelPart part{};
        part.model = place_glow_quad();
        part.light_program = 0x2F7;
        const float colour[4] = {255, 255, 255, 0};
        std::memcpy(part.lighting, colour, sizeof colour);
        part.lighting_units = 2;
        part.rgb_scale = part.alpha_scale = 128;
        part.flare_strip_block = kStripBlock;
        part.flare_strip_rows = kStripRows;
        part.flare_query = 0;
        if (glow) {
            const uint32_t word = glow;
            std::memcpy(g_memory + 32, &word, 4);
            part.flare_results = rvg_game_ref(g_memory + 32);
            part.flare_index = 0;
        }
        rvg_record_model(screen_context(), part, 0);
    });
}

uint32_t frame_centre() {
    NativeTarget* t = rvg_colour_target_at(kFrameBlock);
    if (!t) return 0xDEADBEEFu;
    const std::vector<uint32_t> pixels = read(t->texture.get());
    return pixels.empty() ? 0xDEADBEEFu : pixels[size_t(t->nativeHeight / 2 + 2) * size_t(t->nativeWidth) + size_t(t->nativeWidth / 2 + 2)];
}

TEST_F(FlareDraws, AGlowReadsItsQueryOverFramesWithoutSlowingThem) {
    for (bool batch : {true, false}) {
        rvg_switches().flare_batch = batch;
        glow_frame(2);  // visible: the glow adds to the frame's middle
        const uint32_t lit = frame_centre();
        EXPECT_NE(lit & 0xFFFFFFu, 0u) << (batch ? "batch" : "alone");
        glow_frame(5);  // hidden: nothing drawn
        EXPECT_EQ(frame_centre() & 0xFFFFFFu, 0u) << (batch ? "batch" : "alone");
    }
    // Frames of a visible glow take about as long as frames of a hidden one (measured, not timed
    // against a fixed limit): the texel is read on the device, never waited for.
    auto measure = [](uint32_t test) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) glow_frame(test);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double hidden = measure(5), visible = measure(2);
    RecordProperty("glow_frames_ratio", std::to_string(visible / hidden));
    std::printf("flare glow frames: visible %.3f s, hidden %.3f s for 20\n", visible, hidden);
}

// With the flare log on, the glow bytes of a frame's glows are logged in draw order at its close;
// a frame whose glows have no glow table logs none.
TEST_F(FlareDraws, AFramesGlowBytesAreLoggedInDrawOrder) {
    LogCapture log;
    const uint64_t frame = rvg_targets_frame_number();
    glow_frame(2, 0x5A);
    glow_frame(2);
    EXPECT_TRUE(log.contains("rvg flare: frame " + std::to_string(frame) + ": glows (draw order), texel R: 5A"))
        << log.text();
    EXPECT_FALSE(log.contains("rvg flare: frame " + std::to_string(frame + 1) + ": glows")) << log.text();
}

}  // namespace
