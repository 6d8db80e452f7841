// A car on the car-won screen's turntable drawn by the show-room view through the screen's
// camera and executed by the renderer, against a projection of this test's own: a box the size
// of a car standing at its place on the table, turned by its heading, seen from the camera's
// settled eye for one car (above and behind, looking at the table's centre) through the 40-degree
// frustum with the console's pixel ratio. Inside the box's outline the picture is lit, outside
// it is the background; lowered by the sink, the box moves down the screen by the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/carmodel/car_model.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/car/showroom_presets.h"
#include "game/menu/screens/car_get_turntable.h"
#include "game/menu/screens/show_room_view.h"
#include "model_set_builder/model_set_builder.h"
#include "pixel_hull.h"
#include "targets_fixture.h"

namespace {

namespace msb = modelsetbuild;

constexpr int kW = 640, kH = 448;
constexpr uint32_t kBackground = 0xFF402010u;  // 0xAABBGGRR
constexpr uint32_t kSetAt = 1u << 20;
constexpr double kPi = 3.14159265358979;
// The box: half width, height and half length of a car, in metres.
constexpr float kHalfX = 0.9f, kTop = 1.3f, kHalfZ = 2.2f;

alignas(64) uint8_t g_memory[4u << 20];

class CarGetRender : public GameMemoryTargets {};

// Model 0 the lit box in a white material whose ambient part is 0.5.
std::vector<uint8_t> boxSet(uint32_t address) {
    msb::Spec s;
    s.streams = {{4, 0, 0}};
    msb::Packet lit{{1u << 9}};
    lit.lighting = 1;
    lit.data = {msb::boxStripPart(kHalfX, kTop, kHalfZ, true, 24)};
    s.packets = {lit};
    s.materials = 1;
    s.materialValues = {0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
    return msb::build(s, address);
}

// The presets with slot 8 (the car-won screen's) lit by its ambient colour alone.
std::vector<uint8_t> presets() {
    std::vector<uint8_t> block(size_t(kShowroomPresetCount) * kShowroomPresetSize, 0);
    const float ambient[4] = {0.8f, 0.8f, 0.8f, 1};
    std::memcpy(block.data() + 8 * kShowroomPresetSize + 16, ambient, sizeof ambient);
    return block;
}

struct View {
    double eye[3], look[3];
};

// The test's own projection: a point of the car (heading h degrees about y, then moved to its
// place) seen from the eye towards the look point with y up as near as the line of sight allows,
// the frustum's focal length 320 / tan 20 degrees across, its height grown by the pixel ratio.
Pixel project(const View& v, const double p[3], double h, const double place[3]) {
    const double c = std::cos(h * kPi / 180), s = std::sin(h * kPi / 180);
    const double w[3] = {p[0] * c + p[2] * s + place[0], p[1] + place[1], -p[0] * s + p[2] * c + place[2]};
    double f[3], len = 0;
    for (int i = 0; i < 3; ++i) f[i] = v.look[i] - v.eye[i], len += f[i] * f[i];
    len = std::sqrt(len);
    for (double& x : f) x /= len;
    // Right = forward x world up, then the camera's up.
    double r[3] = {-f[2], 0, f[0]};
    const double rl = std::hypot(r[0], r[2]);
    for (double& x : r) x /= rl;
    const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const double d[3] = {w[0] - v.eye[0], w[1] - v.eye[1], w[2] - v.eye[2]};
    const double x = d[0] * r[0] + d[1] * r[1] + d[2] * r[2];
    const double y = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
    const double z = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
    const double focal = 320 / std::tan(20 * kPi / 180);
    return {kW / 2.0 + x / z * focal, kH / 2.0 - y / z * focal / 1.098};
}

std::vector<Pixel> boxOutline(const View& v, double h, const double place[3]) {
    std::vector<Pixel> p;
    for (double x : {-kHalfX, kHalfX})
        for (double y : {0.0, double(kTop)})
            for (double z : {-kHalfZ, kHalfZ}) {
                const double q[3] = {x, y, z};
                p.push_back(project(v, q, h, place));
            }
    return hull(p);
}

// How the car is drawn: straight into the frame (no passes), or through the view's pass and
// accumulation buffers as a menu page draws its car, at its alpha, after its floor reflection
// when reflected.
struct Draw {
    int passes = 0;
    float alpha = 1;
    bool reflected = false;
};

// The picture after the car is drawn over a plain background.
std::vector<uint32_t> drawn(kzqx_menu::CarGetMenuCamera& camera, const ShowRoomCar& car, float ambientLevel = 1,
                            Draw how = {}) {
    rvg_game_memory_set(g_memory, sizeof g_memory);
    const std::vector<uint8_t> set = boxSet(uint32_t(reinterpret_cast<uintptr_t>(g_memory + kSetAt)));
    std::memcpy(g_memory + kSetAt, set.data(), set.size());
    CarModel model;
    EXPECT_TRUE(model.setModel(g_memory + kSetAt, uint32_t(set.size()), true));

    rvgContext.attribTop = 0;
    rvgContextReset();
    rvgLightingStart();
    rvgWorldScale(0, 1, 1, 1);
    gfx_set_buffer(g_memory + 64, 512 * 1024);
    FrameBuffer screen, depth;
    screen.create(0, kW, kH);
    depth.create(0x32, kW, kH);
    screenBuffers().fieldDepth.psm = 0x32;
    screenBuffers().fieldDepth.setAddress(depth.address);

    rvgBeginFrame();
    vramAllocator().lock();
    screen.drawInto();
    rvgClearColor(kBackground);
    rvgClear(1);
    ShowRoomView view(&car, &camera);
    view.ambientLevel = ambientLevel;
    view.lightCount = 1;
    if (how.passes > 0) view.allocateBuffers();
    if (how.reflected) view.draw(model, nullptr, 0, 0, true, false, false, how.alpha, 0, 1);
    view.draw(model, nullptr, 0, 0, false, false, false, how.alpha, 0, how.passes > 0 ? how.passes : 1);
    view.releaseBuffers();
    vramAllocator().unlock();
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();
    model.clearModel();
    NativeTarget* t = rvg_colour_target_at(uint32_t(screen.address / 64));
    std::vector<uint32_t> native = t ? read(t->texture.get()) : std::vector<uint32_t>{};
    std::vector<uint32_t> out;
    if (native.empty() || native.size() % (size_t(kW) * kH)) return out;
    const int k = int(std::lround(std::sqrt(double(native.size() / (size_t(kW) * kH)))));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) out.push_back(native[size_t(y * k + k / 2) * size_t(kW * k) + size_t(x * k + k / 2)]);
    return out;
}

int channel(uint32_t p, int c) { return int(p >> (8 * c) & 0xFF); }
bool sameColour(uint32_t got, uint32_t want, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(channel(got, c) - channel(want, c)) > tolerance) return false;
    return true;
}

// Inside the box's outline every pixel is lit, outside it every pixel is the background.
void expectCarAlone(const std::vector<uint32_t>& picture, const std::vector<Pixel>& box) {
    int inside = 0, lit = 0, outside = 0, wrong = 0;
    for (int py = 0; py < kH; ++py)
        for (int px = 0; px < kW; ++px) {
            const uint32_t got = picture[size_t(py) * kW + size_t(px)];
            const double d = depthIn(box, px + 0.5, py + 0.5);
            if (d > 2) {
                ++inside;
                if (!sameColour(got, kBackground, 4)) ++lit;
            } else if (d < -2) {
                ++outside;
                if (!sameColour(got, kBackground, 2) && wrong++ < 6)
                    ADD_FAILURE() << "not the background outside the car at " << px << "," << py << ": " << std::hex
                                  << got;
            }
        }
    EXPECT_GT(inside, 3000);
    EXPECT_EQ(lit, inside);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(outside, 100000);
}

float half() { return 0.5f; }

TEST_F(CarGetRender, TheCarStandsOnTheTableWhereTheCameraLooksAndSinksDownTheScreen) {
    const std::vector<uint8_t> block = presets();
    ShowRoomCar car;
    dynamics::CarSpec spec{};
    car.setupFromSpec(spec, nullptr);
    float pitch = 0;
    const double ride = car.bodyHeight(car.params().gearbox.tyreRadius[0], &pitch);
    ASSERT_NEAR(pitch, 0, 1e-3) << "a level body keeps the test's box upright";

    // Two cars of the box's size; the camera settled as it is while the roulette runs.
    const float halfLengths[4] = {kHalfZ, kHalfZ}, widths[4] = {2 * kHalfX, 2 * kHalfX};
    kzqx_menu::Turntable table;
    table.place(halfLengths, widths, 2, half);
    const double a = table.span, b = table.width, c = a * 0.5 + table.radius;
    const View v{{0, 2 * b, 2.4 * c}, {0, 0, 0}};
    kzqx_menu::CarGetMenuCamera camera;
    camera.presets = block.data();
    camera.setEye(float(v.eye[0]), float(v.eye[1]), float(v.eye[2]));
    camera.setLookPoint(0, 0, 0);

    const struct {
        int car;
        float sink;
    } cases[] = {{0, 0}, {1, 0}, {1, -1}};
    for (const auto& each : cases) {
        const int i = each.car;
        const float sink = each.sink;
        SCOPED_TRACE(testing::Message() << "car " << i << " sink " << sink);
        float x = 0, z = 0;
        table.carPlace(i, &x, &z);
        camera.placeCar(x, sink, z, table.carAngles[i]);
        const std::vector<uint32_t> picture = drawn(camera, car);
        ASSERT_EQ(picture.size(), size_t(kW) * kH);
        const double place[3] = {x, sink + ride, z};
        const std::vector<Pixel> box = boxOutline(v, table.carAngles[i], place);
        expectCarAlone(picture, box);
    }

    // Alone, the car's ambient light rises with the light level: at half, the faces lit by the
    // ambient colour alone are half as bright (the ambient 0.8 on the material's ambient part 0.5,
    // of the full level 128).
    camera.placeCar(0, 0, 0, 0);
    const std::vector<uint32_t> halfLit = drawn(camera, car, 0.5f);
    ASSERT_EQ(halfLit.size(), size_t(kW) * kH);
    const double centre[3] = {0, ride, 0};
    const Pixel middle = project(v, std::array<double, 3>{0, kTop * 0.5, kHalfZ}.data(), 0, centre);
    const uint32_t p = halfLit[size_t(middle.y) * kW + size_t(middle.x)];
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(p, ch), 0.5 * 0.8 * 0.5 * 128, 2) << ch << " " << std::hex << p;
}

// The test body standing on its wheels at the origin, unturned, the camera at (0, 3, 9) looking
// at the origin.
struct CarOnShow {
    std::vector<uint8_t> block = presets();
    ShowRoomCar car;
    View v{{0, 3, 9}, {0, 0, 0}};
    kzqx_menu::CarGetMenuCamera camera;
    double place[3] = {0, 0, 0};
    CarOnShow() {
        dynamics::CarSpec spec{};
        car.setupFromSpec(spec, nullptr);
        float pitch = 0;
        place[1] = car.bodyHeight(car.params().gearbox.tyreRadius[0], &pitch);
        camera.presets = block.data();
        camera.setEye(float(v.eye[0]), float(v.eye[1]), float(v.eye[2]));
        camera.setLookPoint(float(v.look[0]), float(v.look[1]), float(v.look[2]));
        camera.placeCar(0, 0, 0, 0);
    }
};

// A menu page's car goes through the pass and accumulation buffers: each pass drawn over a copy
// of the page, the passes averaged, the average laid over the page. The page keeps its colours
// around the car, and the car, the same in every pass, keeps the colour one straight draw gives
// it (the ambient 0.8 on the material's ambient share of 0.5, of the full level 128).
TEST_F(CarGetRender, ThroughThePassBuffersTheCarLiesOverThePageWhereItStands) {
    CarOnShow shown;
    ShowRoomCar& car = shown.car;
    const View& v = shown.v;
    kzqx_menu::CarGetMenuCamera& camera = shown.camera;
    const double* place = shown.place;
    for (int passes : {1, 4}) {
        SCOPED_TRACE(testing::Message() << passes << " passes");
        const std::vector<uint32_t> picture = drawn(camera, car, 1, Draw{passes});
        ASSERT_EQ(picture.size(), size_t(kW) * kH);
        expectCarAlone(picture, boxOutline(v, 0, place));
        const Pixel middle = project(v, std::array<double, 3>{0, kTop * 0.5, kHalfZ}.data(), 0, place);
        const uint32_t p = picture[size_t(middle.y) * kW + size_t(middle.x)];
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(p, ch), 0.8 * 0.5 * 128, 3) << ch << " " << std::hex << p;
    }
}

// A menu page's car fading in after its reflection: above the floor and away from the car the
// page is as it was; the car's roof is the page and its lit colour mixed by the alpha.
TEST_F(CarGetRender, AFadingMenuPageCarAfterItsReflectionLeavesThePageAboveIt) {
    CarOnShow shown;
    ShowRoomCar& car = shown.car;
    const View& v = shown.v;
    kzqx_menu::CarGetMenuCamera& camera = shown.camera;
    const double* place = shown.place;
    const std::vector<Pixel> box = boxOutline(v, 0, place);
    // The roof's middle: above the reflection, which the car's lower faces lie over.
    const Pixel middle = project(v, std::array<double, 3>{0, kTop, 0}.data(), 0, place);
    // The floor's line: the box's nearest bottom edge; the reflection lies below it.
    const Pixel floor = project(v, std::array<double, 3>{0, 0, kHalfZ}.data(), 0, place);
    for (float alpha : {1.0f, 0.5f, 0.25f}) {
        SCOPED_TRACE(testing::Message() << "alpha " << alpha);
        const std::vector<uint32_t> picture = drawn(camera, car, 1, Draw{4, alpha, true});
        ASSERT_EQ(picture.size(), size_t(kW) * kH);
        int wrong = 0;
        for (int py = 0; py < int(floor.y) - 4; ++py)
            for (int px = 0; px < kW; ++px) {
                const uint32_t got = picture[size_t(py) * kW + size_t(px)];
                if (depthIn(box, px + 0.5, py + 0.5) < -2 && !sameColour(got, kBackground, 2) && wrong++ < 6)
                    ADD_FAILURE() << "not the page at " << px << "," << py << ": " << std::hex << got;
            }
        EXPECT_EQ(wrong, 0);
        const uint32_t p = picture[size_t(middle.y) * kW + size_t(middle.x)];
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(channel(p, ch), (1 - alpha) * channel(kBackground, ch) + alpha * 0.8 * 0.5 * 128, 3)
                << ch << " " << std::hex << p;
    }
}

}  // namespace
