// The course's drawing: which visibility point a camera position finds and which blocks are
// then drawn, against the grid as it was built; the course lighting's fog and lights as the
// graphics library holds them, and the sun's direction against its formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "course_builder/course_builder.h"
#include "engine/rvg/native/rvg_record.h"
#include "game/dynamics/course_draw.h"
#include "game/dynamics/course_lighting.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/model_set.h"
#include "gl_fixture.h"

namespace {

using coursebuild::Course;

// The demo's loop with its scenery, built and relocated in the game's memory with its sets.
class CourseDrawTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        list_ = &begin();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        setModelSetCallback(nullptr);
        setModelLodMode(2);
    }
    void TearDown() override {
        setModelLodMode(0);
        GlTest::TearDown();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }

    void load(const Course& c) {
        course_ = c;
        const std::vector<uint8_t> bytes = coursebuild::build(c);
        // 64-byte aligned, as the course arena gives it.
        storage_.assign(bytes.size() / 8 + 16, 0);
        uint8_t* data = reinterpret_cast<uint8_t*>(storage_.data());
        data += (64 - reinterpret_cast<uintptr_t>(data) % 64) % 64;
        std::memcpy(data, bytes.data(), bytes.size());
        block_ = CourseBlock{data, uint32_t(bytes.size())};
        rvg_game_memory_set(data, bytes.size());
        ASSERT_TRUE(courseRelocate(block_, "test.crs"));
        courseRelocateModelSets(block_, "test.crs");
    }
    static Course scenery() {
        Course c = coursebuild::loop(1000.0f, 500.0f);
        coursebuild::addLoopScenery(c, 1000.0f, 500.0f);
        return c;
    }
    const CourseBlock& block() const { return block_; }

    // The index of a point of the main grid, -1 for none.
    int pointIndex(const course::VisibilityPoint* p) const {
        if (!p) return -1;
        const auto* g = block().at<course::VisibilityGridHeader>(courseHeaderOffset(block(), course::kMainGrid));
        return int((reinterpret_cast<const uint8_t*>(p) - block().data - g->points) / sizeof(course::VisibilityPoint));
    }

    // The point the built grid gives for an eye: its cell by the corner and factors (a far eye
    // clamped to the edge cell), then the nearest of its points, the first of equals.
    int expectedPoint(double x, double y, double z) const {
        const coursebuild::VisibilityGrid& g = course_.grid;
        auto index = [](double offset, int n, double factor) {
            double f = std::trunc(offset * n * factor);
            if (!(f > 0)) return 0;
            return int(std::min(f, double(n - 1)));
        };
        const int col = index(x - g.cornerX, g.nx, g.factorX), row = index(z - g.cornerZ, g.nz, g.factorZ);
        int best = -1;
        double bestDistance = 0;
        for (uint16_t k : g.cells[size_t(col + row * g.nx)]) {
            const coursebuild::VisibilityPoint& p = g.points[k];
            const double d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) + (p.z - z) * (p.z - z);
            if (best < 0 || d < bestDistance) best = k, bestDistance = d;
        }
        return best;
    }

    size_t modelDraws() const { return ofKind(*list_, RVG_MODEL).size(); }
    // The blocks of the main set the frame drew after its first `from` model draws, in order
    // (each block once however many parts it has).
    std::vector<int> drawnBlocks(size_t from = 0) const {
        void* set = courseModelSet(block(), course::kMainModels);
        std::map<uint32_t, int> packets;  // a packet's game reference -> its block
        const uint8_t* s = static_cast<const uint8_t*>(set);
        uint32_t table, self;
        std::memcpy(&table, s + ModelSet::kPacketTable, 4);
        std::memcpy(&self, s + ModelSet::kSelf, 4);
        for (int k = 0; k < modelSetModelCount(set); ++k) {
            uint32_t ref;
            std::memcpy(&ref, s + (table - self) + 4 * k, 4);
            packets[ref] = k;
        }
        std::vector<int> out;
        const std::vector<RvgCommand> draws = ofKind(*list_, RVG_MODEL);
        for (size_t i = from; i < draws.size(); ++i) {
            const RvgCommand& c = draws[i];
            const auto it = packets.find(reinterpret_cast<const RvgModelPayload*>(c.payload)->part.model);
            if (it != packets.end() && (out.empty() || out.back() != it->second)) out.push_back(it->second);
        }
        return out;
    }

    CommandList* list_ = nullptr;
    Course course_;
    std::vector<uint64_t> storage_;
    CourseBlock block_;
    GameFpMode fp_;
};

TEST_F(CourseDrawTest, TheEyeFindsTheNearestPointOfItsCellAndItsBlocksAreDrawnInListOrder) {
    load(scenery());
    const float inf = std::numeric_limits<float>::infinity();
    // Eyes on the course, between cells, on the grid's corner and far outside every edge.
    const float eyes[][3] = {{0, 2, 0},       {-37.9f, 1.2f, 4.5f}, {480, 3, -2},   {659, 2, -159},   {-600, 2, -300},
                             {-800, 0, -600}, {-799.9f, 0, 199.9f}, {5000, 2, -150}, {-5000, 2, -150}, {0, 2, 9000},
                             {0, 2, -9000},   {1e30f, 0, -1e30f},   {-inf, 0, inf},  {200, 40, -318}, {-300, 2, 1}};
    for (const auto& e : eyes) {
        SCOPED_TRACE(testing::Message() << e[0] << ", " << e[1] << ", " << e[2]);
        const int expected = expectedPoint(e[0], e[1], e[2]);
        const course::VisibilityPoint* p =
            courseVisibilityAt(block(), courseHeaderOffset(block(), course::kMainGrid), e[0], e[1], e[2]);
        ASSERT_EQ(pointIndex(p), expected);
        const CourseVisibleList list = courseVisibleList(block(), p);
        const std::vector<uint16_t>& visible = course_.grid.points[size_t(expected)].visible;
        ASSERT_EQ(std::vector<uint16_t>(list.blocks, list.blocks + list.count), visible);

        const size_t before = modelDraws();
        courseDrawVisible(block(), course::kMainGrid, e, 1);
        EXPECT_EQ(drawnBlocks(before), std::vector<int>(visible.begin(), visible.end()));
    }
}

TEST_F(CourseDrawTest, OfTwoPointsAsNearTheFirstListedIsTakenAndACourseWithoutGridDrawsEveryBlock) {
    Course c = scenery();
    c.grid.nx = 1, c.grid.nz = 1;
    c.grid.cornerX = -1000, c.grid.cornerZ = -1000, c.grid.factorX = 0.0005f, c.grid.factorZ = 0.0005f;
    c.grid.points = {{-10, 0, 0, {3}}, {10, 0, 0, {5, 4}}, {0, 25, 30, {6}}, {0, 0, 30, {7}}};
    c.grid.cells = {{1, 0, 2, 3}};
    load(c);
    const uint32_t grid = courseHeaderOffset(block(), course::kMainGrid);
    EXPECT_EQ(pointIndex(courseVisibilityAt(block(), grid, 0, 0, 0)), 1);
    EXPECT_EQ(pointIndex(courseVisibilityAt(block(), grid, -0.01f, 0, 0)), 0);
    // Heights count: of two points as near across the ground, the one at the eye's height.
    EXPECT_EQ(pointIndex(courseVisibilityAt(block(), grid, 0, 25, 26)), 2);
    EXPECT_EQ(pointIndex(courseVisibilityAt(block(), grid, 0, 0, 26)), 3);
    const float eye[3] = {0, 0, 0};
    courseDrawVisible(block(), course::kMainGrid, eye, 0);
    EXPECT_EQ(drawnBlocks(), (std::vector<int>{5, 4}));

    const size_t before = modelDraws();
    courseDrawBlocks(block(), nullptr, 0);
    std::vector<int> every(30);
    for (int k = 0; k < 30; ++k) every[size_t(k)] = k;
    EXPECT_EQ(drawnBlocks(before), every);
}

TEST_F(CourseDrawTest, ACourseWithoutVisibilityGridDrawsItsWholeMainSet) {
    Course c = scenery();
    c.hasVisibilityGrid = false;
    load(c);
    const float eye[3] = {0, 2, 0};
    courseDrawVisible(block(), course::kMainGrid, eye, 0);
    EXPECT_EQ(drawnBlocks().size(), 30u);
}

// The model matrices the frame's draws after its first `from` were recorded with.
std::vector<std::vector<float>> drawnMatrices(const CommandList& list, size_t from) {
    std::vector<std::vector<float>> out;
    const std::vector<RvgCommand> draws = GlTest::ofKind(list, RVG_MODEL);
    for (size_t i = from; i < draws.size(); ++i) {
        const float* m = reinterpret_cast<const RvgModelPayload*>(draws[i].payload)->context.matrix;
        out.emplace_back(m, m + 16);
    }
    return out;
}

TEST_F(CourseDrawTest, TheSkyIsDrawnAroundTheEyeAndTheBackdropAtAHundredthOfItsDistance) {
    load(scenery());
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgTranslate(5, 6, 7);  // a view 5, 6, 7 from the world's origin
    size_t before = modelDraws();
    EXPECT_EQ(courseDrawModel(block(), course::kSkyModels), 1);
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<std::vector<float>> drawn = drawnMatrices(*list_, before);
    ASSERT_FALSE(drawn.empty());
    for (const auto& m : drawn) EXPECT_EQ(m, identity);

    before = modelDraws();
    courseDrawBackdrop(block());
    // Row vectors: the view's translation first, then everything scaled by 0.01 about the eye.
    const std::vector<float> hundredth = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0.05f, 0.06f, 0.07f, 1};
    drawn = drawnMatrices(*list_, before);
    ASSERT_FALSE(drawn.empty());
    for (const auto& m : drawn)
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[size_t(k)], hundredth[size_t(k)], 1e-6f) << k;
    // The matrix is put back.
    float after[16];
    rvgGetMatrix(after);
    EXPECT_FLOAT_EQ(after[12], 5.0f);
    EXPECT_FLOAT_EQ(after[0], 1.0f);
}

TEST_F(CourseDrawTest, ACourseWithoutModelSetsDrawsNothing) {
    Course c = scenery();
    c.hasModelSets = false;
    load(c);
    EXPECT_EQ(courseModelSet(block(), course::kSkyModels), nullptr);
    EXPECT_EQ(courseModelSet(block(), course::kMainModels), nullptr);
    const size_t before = modelDraws();
    EXPECT_EQ(courseDrawModel(block(), course::kSkyModels), 0);
    courseDrawBackdrop(block());
    const float eye[3] = {0, 2, 0};
    courseDrawVisible(block(), course::kMainGrid, eye, 1);
    EXPECT_EQ(modelDraws(), before);
}

// A lighting block with its fields set at their offsets.
struct Lighting {
    alignas(16) uint8_t bytes[course::kLightingSize] = {};
    void set(uint32_t at, std::initializer_list<float> values) {
        for (float v : values) std::memcpy(bytes + at, &v, 4), at += 4;
    }
    void flags(uint32_t f) { std::memcpy(bytes + 16, &f, 4); }
};

TEST_F(CourseDrawTest, FogTakesTheScaledDistanceTheAmountAndTheClampedColour) {
    Lighting l;
    l.set(96, {1.5f, 0.2f, -0.3f, 7.0f, 2000.0f, 0.25f});
    courseMainFogApply(l.bytes, 0.01f);
    EXPECT_FLOAT_EQ(rvgContext.fogDistance, 20.0f);
    EXPECT_FLOAT_EQ(rvgContext.fogAmount, 0.25f);
    EXPECT_EQ(rvgGetFogColor() & 0xFFFFFFu, 255u | 51u << 8 | 0u << 16);
    courseFogApply(l.bytes + 96, 1.0f);
    EXPECT_FLOAT_EQ(rvgContext.fogDistance, 2000.0f);
}

TEST_F(CourseDrawTest, CourseLightsFollowTheirFlagBitsWhateverTheirRecordsHold) {
    rvgResetLights();
    Lighting l;
    for (uint32_t j = 0; j < 4; ++j) {
        const float f = float(j + 1);
        l.set(2768 + 80 * j, {f, 2 * f, 3 * f, 0, 0.1f * f, 0.1f * f, 0.1f * f, 1, 0.2f * f, 0.2f * f, 0.2f * f, 1});
    }
    for (int j = 101; j <= 104; ++j) rvgEnable(j);
    l.flags(1u << 11 | 1u << 13 | 1u << 10 | 0xFu);
    courseLightsApply(l.bytes);
    EXPECT_FLOAT_EQ(rvgLighting.modelAmbient[3], 1.0f);
    EXPECT_FLOAT_EQ(rvgLighting.modelAmbient[0], 0.0f);
    auto enabled = [] {
        std::vector<int> on;
        for (int i = 0; i < 8; ++i)
            if (rvgContext.lightEnabled[i]) on.push_back(i);
        return on;
    };
    EXPECT_EQ(enabled(), (std::vector<int>{0, 2}));  // lights 101 and 103
    for (int j : {0, 2}) {
        const float f = float(j + 1);
        // Directions through the identity view stay as they are.
        EXPECT_NEAR(rvgLighting.light[j].position[1], 2 * f / std::sqrt(14 * f * f), 1e-5f);
        EXPECT_EQ(rvgLighting.light[j].position[3], 0.0f);
        EXPECT_NEAR(rvgLighting.light[j].ambient[0], 0.1f * f, 1e-6f);
        EXPECT_NEAR(rvgLighting.light[j].diffuse[1], 0.2f * f, 1e-6f);
    }
    // When the race finishes the four are left on.
    courseLightsAllOn();
    EXPECT_EQ(enabled(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(CourseSun, DirectionAgainstItsFormula) {
    GameFpMode fp;
    const float angles[][2] = {{0, 0}, {90, 0}, {40, 35}, {-10, 200}, {30, -90}, {75, 359}};
    for (const auto& a : angles) {
        const double e = -a[0] * 3.14159265358979 / 180.0, z = -a[1] * 3.14159265358979 / 180.0;
        float d[3];
        sunDirection(a[0], a[1], d);
        EXPECT_NEAR(d[0], std::sin(z) * std::cos(e), 2e-3) << a[0] << " " << a[1];
        EXPECT_NEAR(d[1], -std::sin(e), 2e-3) << a[0] << " " << a[1];
        EXPECT_NEAR(d[2], std::cos(z) * std::cos(e), 2e-3) << a[0] << " " << a[1];
    }
}

}  // namespace
