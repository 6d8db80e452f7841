// The cars' environment map made by the graphics library and executed by the renderer, from a
// course whose environment-map sky holds one box in a known direction. The box must land where
// a car's reflecting part looks for that direction: the sphere-map point of the direction in the
// view's frame, (x, y) / |(x, y, z + 1)|, with the map's window of 0.9 either way. The other two
// thirds of the map, that point turned 120 and 240 degrees about the centre, stay dark.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "course_builder/course_builder.h"
#include "demo_race_files.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/course_draw/course_draw.h"
#include "game/course_draw/course_lighting.h"
#include "game/dynamics/course_data.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/model_set.h"
#include "game/race/envmap/dynamic_envmap.h"
#include "model_set_builder/model_set_builder.h"
#include "targets_fixture.h"

namespace {

constexpr int kMap = 256;
// Words of graphics memory: the map, then the two work buffers.
constexpr int32_t kMapAddress = 0, kWorkAddress = kMap * kMap;
// The box's distance and half size (m): about 8 degrees across each way.
constexpr float kDistance = 60.0f, kHalf = 4.0f;
// The course files' places in the game's memory: each case's course at a place of its own, as
// the renderer keeps a model's packets by their address.
constexpr uint32_t kCourseAt = 1u << 20, kCourseRoom = 512u << 10;
constexpr int kCourseCases = 10;
// The demo disc's course after them, with the rest of the memory as its room.
constexpr uint32_t kDemoCourseAt = 8u << 20;
static_assert(kCourseAt + kCourseCases * kCourseRoom <= kDemoCourseAt);

alignas(64) uint8_t g_envMemory[16u << 20];

class DynamicEnvmapRender : public GameMemoryTargets {};

// The sky: one box about a point, its faces turned both ways, unlit in the parts' own grey.
modelsetbuild::Spec skyWithBox(const float centre[3]) {
    modelsetbuild::Spec spec;
    const float lo[3] = {centre[0] - kHalf, centre[1] - kHalf, centre[2] - kHalf};
    const float hi[3] = {centre[0] + kHalf, centre[1] + kHalf, centre[2] + kHalf};
    modelsetbuild::Packet packet;
    for (bool inward : {false, true}) {
        std::vector<float> corners;
        modelsetbuild::boxTriangles(lo, hi, inward, corners);
        packet.data.push_back(modelsetbuild::trianglePart(corners));
        packet.materials.push_back(0);
    }
    spec.packets.push_back(packet);
    std::vector<uint8_t> stream;
    modelsetbuild::op(stream, 4), modelsetbuild::u8(stream, 0), modelsetbuild::op(stream, 0);
    spec.streams.push_back(stream);
    return spec;
}

// How a case draws the map from its course: the map's camera, or the race's pass.
using MapDraw = void (*)(const FrameBuffer& map, const CourseBlock& course);

void drawFromOrigin(const FrameBuffer& map, const CourseBlock& course) {
    DynamicEnvmapCamera camera;
    camera.tilt = 0.0f;
    camera.setPosition(0.0f, 0.0f, 0.0f);
    renderDynamicEnvmap(map, course, camera, kWorkAddress);
}

// The course's bytes placed at a room of their own (index -1: the demo course's), relocated, and
// the map drawn from it, read back one 0xAABBGGRR a pixel at the map's own size.
std::vector<uint32_t> mapOfCourse(const std::vector<uint8_t>& bytes, int index, MapDraw draw) {
    const uint32_t courseAt = index < 0 ? kDemoCourseAt : kCourseAt + uint32_t(index) * kCourseRoom;
    const size_t room = index < 0 ? sizeof g_envMemory - kDemoCourseAt : kCourseRoom;
    if (index >= kCourseCases || bytes.size() > room) return {};

    rvg_game_memory_set(g_envMemory, sizeof g_envMemory);
    std::memcpy(g_envMemory + courseAt, bytes.data(), bytes.size());
    CourseBlock block{g_envMemory + courseAt, uint32_t(bytes.size())};
    EXPECT_TRUE(courseRelocate(block, "envmap.crs"));
    courseRelocateModelSets(block, "envmap.crs");
    EXPECT_NE(courseModelSet(block, course::kEnvSkyModels), nullptr);

    rvgContext.attribTop = 0;
    rvgContextReset();
    rvgWorldScale(0, 1, 1, 1);
    gfx_set_buffer(g_envMemory + 64, 512 * 1024);
    FrameBuffer map;
    map.psm = 0, map.width = kMap, map.height = kMap;
    map.setAddress(kMapAddress);

    rvgBeginFrame();
    rvgMatrixMode(0);
    rvgLoadIdentity();
    envMapModelRelocate();
    draw(map, block);
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();
    NativeTarget* t = rvg_colour_target_at(uint32_t(kMapAddress / 64));
    std::vector<uint32_t> native = t ? read(t->texture.get()) : std::vector<uint32_t>{};
    // Back to the map's size: the renderer may hold it at a multiple.
    const int side = int(std::lround(std::sqrt(double(native.size()))));
    std::vector<uint32_t> out;
    if (side < kMap || side % kMap) return out;
    const int k = side / kMap;
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) out.push_back(native[size_t(y * k + k / 2) * side + size_t(x * k + k / 2)]);
    return out;
}

// A course whose environment-map sky holds the box toward a direction, its map colour white at
// brightness 1, with further lighting flags.
std::vector<uint8_t> courseWithBox(const float direction[3], int index, uint32_t flags = 0) {
    const float centre[3] = {direction[0] * kDistance, direction[1] * kDistance, direction[2] * kDistance};
    coursebuild::Course course = coursebuild::loop(200.0f, 100.0f);
    course.hasVisibilityGrid = false;
    course.modelSets.push_back({92, skyWithBox(centre)});
    for (uint32_t offset : {56u, 60u, 64u, 68u}) course.lightingValues.push_back({offset, 1.0f});
    course.lightingValues.push_back({36, 1.0f});
    course.lightingFlags |= flags;
    coursebuild::Options options;
    options.base = kCourseAt + uint32_t(index) * kCourseRoom;
    return coursebuild::build(course, options);
}

std::vector<uint32_t> mapWithBoxAt(const float direction[3], int index) {
    return mapOfCourse(courseWithBox(direction, index), index, drawFromOrigin);
}

bool bright(uint32_t p) { return (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF) > 90; }

struct Case {
    const char* name;
    float direction[3];
    float courseScaleX = 1.0f;  // the course scale's x factor pushed around the map's course draws
};

float g_scaleX = 1.0f;
void pushTestScale(const CourseBlock&) {
    rvgPushMatrix();
    rvgScale(g_scaleX, 1.0f, 1.0f);
}
void popTestScale(const CourseBlock&) { rvgPopMatrix(); }

// The sphere-map pixel a reflection toward w reads: (x, y) / |(x, y, z + 1)|, the window 0.9,
// turned by the sector's 120 degrees.
void spherePixel(const float w[3], int turn, int* px, int* py) {
    const float m = std::sqrt(w[0] * w[0] + w[1] * w[1] + (w[2] + 1.0f) * (w[2] + 1.0f));
    const float sx = w[0] / m / 0.9f, sy = w[1] / m / 0.9f;
    const float a = float(turn) * 2.0943951f;
    const float tx = sx * std::cos(a) - sy * std::sin(a), ty = sx * std::sin(a) + sy * std::cos(a);
    *px = int(std::floor((tx + 1.0f) * 0.5f * kMap));
    *py = int(std::floor((1.0f - ty) * 0.5f * kMap));
}

int litAround(const std::vector<uint32_t>& map, int px, int py) {
    int lit = 0;
    for (int y = py - 1; y <= py + 1; ++y)
        for (int x = px - 1; x <= px + 1; ++x) lit += bright(map[size_t(y) * kMap + size_t(x)]);
    return lit;
}

TEST_F(DynamicEnvmapRender, ABoxInOneDirectionLandsWhereTheCarsLookForIt) {
    const Case cases[] = {
        {"above", {0.0f, 1.0f, 0.0f}},
        {"below and behind", {0.0f, -0.8f, 0.6f}},
        {"left", {-0.9f, 0.0f, 0.44f}},
        {"behind the viewer", {0.2f, 0.1f, 0.97f}},
        {"right", {0.9f, 0.1f, 0.42f}},
        // The course at half its width: the box drawn at half its x, so seen further back.
        {"left, the course scaled to half its width", {-0.9f, 0.0f, 0.44f}, 0.5f},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float* d = c.direction;
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float w[3] = {d[0] / n, d[1] / n, d[2] / n};
        g_scaleX = c.courseScaleX;
        EnvmapScaleHooks hooks;
        if (c.courseScaleX != 1.0f) hooks.push = pushTestScale, hooks.pop = popTestScale;
        setEnvmapScaleHooks(hooks);
        const std::vector<uint32_t> map = mapWithBoxAt(w, index++);
        setEnvmapScaleHooks(EnvmapScaleHooks{});
        ASSERT_EQ(map.size(), size_t(kMap) * kMap);
        const float s[3] = {w[0] * c.courseScaleX, w[1], w[2]};
        const float sn = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        const float seen[3] = {s[0] / sn, s[1] / sn, s[2] / sn};
        for (int turn = 0; turn < 3; ++turn) {
            int px = 0, py = 0;
            spherePixel(seen, turn, &px, &py);
            ASSERT_TRUE(px >= 2 && px < kMap - 2 && py >= 2 && py < kMap - 2);
            const int lit = litAround(map, px, py);
            if (turn == 0) EXPECT_EQ(lit, 9) << "the box at " << px << "," << py << ": " << std::hex << map[size_t(py) * kMap + size_t(px)];
            else EXPECT_EQ(lit, 0) << "turned " << turn * 120 << " at " << px << "," << py;
        }
        if (c.courseScaleX != 1.0f) {
            // Not where the unscaled course would put it.
            int px = 0, py = 0;
            spherePixel(w, 0, &px, &py);
            EXPECT_EQ(litAround(map, px, py), 0) << "unscaled place " << px << "," << py;
        }
    }
}


// The race's pass: with the lighting's flag 20 the map is only cleared in full-detail mode; the
// flag alone or full detail alone draws it. The box straight above shows whatever the map
// camera's tilt.
bool g_fullDetail = false;
void drawRacePass(const FrameBuffer& map, const CourseBlock& course) {
    DynamicEnvmapCamera view;  // the identity: a view along -z from the origin
    dynamicEnvmapPass(map, course, view, nullptr, kWorkAddress, 0.0f, g_fullDetail);
}

TEST_F(DynamicEnvmapRender, TheLightingsFlagTwentyClearsTheMapInFullDetailOnly) {
    const struct {
        const char* name;
        bool flag, fullDetail, drawn;
    } cases[] = {{"flag in full detail", true, true, false},
                 {"flag without full detail", true, false, true},
                 {"full detail without the flag", false, true, true}};
    int index = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float up[3] = {0.0f, 1.0f, 0.0f};
        g_fullDetail = c.fullDetail;
        const std::vector<uint32_t> map =
            mapOfCourse(courseWithBox(up, index, c.flag ? course::kLightingEnvMapClearedInFullDetail : 0u), index, drawRacePass);
        ++index;
        ASSERT_EQ(map.size(), size_t(kMap) * kMap);
        int lit = 0;
        for (uint32_t p : map) lit += bright(p);
        if (c.drawn) EXPECT_GT(lit, 20);
        else EXPECT_EQ(lit, 0);
    }
}

// The demo disc's course seen from 0.8 m above its start line (the first straight runs along +x
// at z = 0, the road 10 m wide): straight up its environment sky's zenith (blue above all),
// straight down the road (grey: no channel far from the others), and across the road 6 degrees
// below the horizon, past the road's edge 8 m away, the sky's ground (green above all).
TEST_F(DynamicEnvmapRender, TheDemoCoursesMapShowsItsSkyAndRoad) {
    demo_disc::DemoFiles files;
    demo_disc::add_race_files(files);
    std::vector<uint8_t> bytes;
    for (const auto& [path, file] : files)
        if (path == "courses/US/a") bytes.assign(file.begin(), file.end());
    ASSERT_FALSE(bytes.empty());
    const std::vector<uint32_t> map = mapOfCourse(bytes, -1, drawFromOrigin);
    ASSERT_EQ(map.size(), size_t(kMap) * kMap);
    enum Expect { kBlue, kGrey, kGreen };
    const struct {
        const char* name;
        float direction[3];
        Expect expect;
    } cases[] = {{"up", {0.0f, 1.0f, 0.0f}, kBlue}, {"down", {0.0f, -1.0f, 0.0f}, kGrey}, {"across, below the horizon", {0.0f, -0.1f, 0.995f}, kGreen}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float* d = c.direction;
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float w[3] = {d[0] / n, d[1] / n, d[2] / n};
        int px = 0, py = 0;
        spherePixel(w, 0, &px, &py);
        const uint32_t p = map[size_t(py) * kMap + size_t(px)];
        const int r = int(p & 0xFF), g = int(p >> 8 & 0xFF), b = int(p >> 16 & 0xFF);
        EXPECT_TRUE(bright(p)) << std::hex << p;
        const bool seen = c.expect == kBlue   ? b > g && b > 2 * r
                          : c.expect == kGrey ? std::abs(r - b) * 5 < r + b && std::abs(r - g) * 5 < r + g
                                              : g > r && g > b;
        EXPECT_TRUE(seen) << std::hex << p;
    }
}

}  // namespace
