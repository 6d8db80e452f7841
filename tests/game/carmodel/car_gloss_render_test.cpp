// The demo car's body drawn by the graphics library from above, executed by the renderer and
// read back: its roof shows the environment map the texture table holds laid over its paint, a
// green map turning the red roof greener than a black map leaves it, and the road around the
// car is the background either way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../game_heap_memory.h"
#include "base/memory/game_heap_block.h"
#include "demo_car_models.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/carmodel/race_car_model.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "kernel/game_heap.h"
#include "targets_fixture.h"

namespace {

constexpr uint32_t kGlossFrameBlock = 0x80, kGlossMapBlock = 0x3000;
constexpr int kGlossW = 640, kGlossH = 448;
constexpr float kGlossFocal = 320.0f;
constexpr uint32_t kGlossBackground = 0x80404040u;  // 0xAABBGGRR

class CarGlossRender : public GameMemoryTargets {};

// The frame of the car drawn 10 m below the eye, its map cleared to the colour first.
std::vector<uint32_t> drawnWithMap(RaceCarModel& car, uint32_t mapColour) {
    rvgContext.attribTop = 0;
    rvgContextReset();
    rvgWorldScale(0, 1, 1, 1);
    void* packets = gameHeapMemalign(64, 1 << 20);
    if (!packets) return {};
    gfx_set_buffer(packets, 1 << 20);
    rvgBeginFrame();
    // The map: 64 x 64 at a place of its own, past the frame.
    FrameBuffer map;
    map.address = int32_t(kGlossMapBlock * 64);
    map.psm = 0;
    map.width = map.height = 64;
    RvgTexRecord record{};
    map.describeTexture(&record);
    rvgDrawBuffer(uint32_t(map.address), 0, 64, 64);
    rvgClearColor(mapColour);
    rvgClear(1);
    rvgDrawBuffer(kGlossFrameBlock * 64, 0, kGlossW, kGlossH);
    rvgClearColor(kGlossBackground);
    rvgClear(1);
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgFrustum(-kGlossW / 2.0f, kGlossW / 2.0f, -kGlossH / 2.0f, kGlossH / 2.0f, 0.1f, 750.0f, kGlossFocal);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgLookAt(0, 10, 0, 0, 0, 0, 0, 0, -1);
    rvgResetLighting();
    rvgEnable(101);  // the light from the eye
    rvgEnable(6);    // blended, as the race draws models
    rvgSetTextureTable(&record, 1);
    car.drawBody(nullptr);
    rvgSetTextureTable(nullptr, 0);
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();
    std::vector<uint32_t> pixels;
    if (NativeTarget* t = rvg_colour_target_at(kGlossFrameBlock)) pixels = read(t->texture.get());
    gameHeapFree(packets);
    return pixels;
}

int channel(uint32_t p, int k) { return int(p >> (8 * k) & 0xFF); }

TEST_F(CarGlossRender, TheRoofShowsTheEnvironmentMapOverItsPaint) {
    gameHeapAsGameMemory();
    demo_disc::DemoFiles files;
    demo_disc::add_night_car_models(files);
    const std::string* model = nullptr;
    for (const auto& [path, bytes] : files)
        if (path == "cars/night/car_a") model = &bytes;
    ASSERT_NE(model, nullptr);
    RaceCarModel car;
    ASSERT_TRUE(car.load(reinterpret_cast<const uint8_t*>(model->data()), uint32_t(model->size()), "cars/night/car_a"));
    const std::vector<uint32_t> green = drawnWithMap(car, 0x8000FF00u), black = drawnWithMap(car, 0x80000000u);
    car.release();
    tex1NoVramClear();
    ASSERT_EQ(green.size(), size_t(kGlossW) * kGlossH);
    ASSERT_EQ(black.size(), green.size());
    // The roof's middle (the car 1.25 m high, 8.75 m below the eye: its roof 0.85 m either side
    // and 2.2 m ahead and behind, about 31 by 80 pixels each way).
    const size_t roof = size_t(kGlossH / 2) * kGlossW + kGlossW / 2;
    const uint32_t g = green[roof], b = black[roof];
    EXPECT_NE(b & 0xFFFFFF, kGlossBackground & 0xFFFFFF) << std::hex << b;
    EXPECT_GT(channel(b, 0), channel(b, 1) + 40) << std::hex << b;  // the red paint under a black map
    // Seen face on the map lies half over the paint at a sixteenth of its brightness: the green
    // map adds about 0.5 x 0.0625 x 255 = 8 to the roof's green; the red is the same under either.
    EXPECT_GT(channel(g, 1), channel(b, 1) + 4) << std::hex << g << " " << b;
    EXPECT_LT(channel(g, 1), channel(b, 1) + 16) << std::hex << g << " " << b;
    EXPECT_NEAR(channel(g, 0), channel(b, 0), 3) << std::hex << g << " " << b;
    // Beside the car the background, whatever the map.
    const size_t road = size_t(kGlossH / 2) * kGlossW + kGlossW / 2 + 60;
    EXPECT_EQ(green[road] & 0xFFFFFF, kGlossBackground & 0xFFFFFF) << std::hex << green[road];
    EXPECT_EQ(black[road] & 0xFFFFFF, kGlossBackground & 0xFFFFFF) << std::hex << black[road];
}

}  // namespace
