// The course's drawing: which visibility point a camera position finds and which blocks are
// then drawn, against the grid as it was built; the course lighting's fog and lights as the
// graphics library holds them, and the sun's direction against its formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "course_builder/course_builder.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/course_draw/course_draw.h"
#include "game/course_draw/course_gadgets_draw.h"
#include "game/course_draw/course_lighting.h"
#include "game/course_draw/course_visible_extended.h"
#include "game/gl/course_sprites.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/model_set.h"
#include "gl_fixture.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"
#include "files/settings/settings.h"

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
        if (block_.data) courseForgetModelSets(block_);
        setModelLodMode(0);
        GlTest::TearDown();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }

    // The frame's packet buffer and the course share the game's memory, so that what a draw
    // records of either can be read back.
    void load(const Course& c, void (*damage)(uint8_t* course) = nullptr) {
        course_ = c;
        if (block_.data) courseForgetModelSets(block_);
        std::vector<uint8_t> bytes = coursebuild::build(c);
        if (damage) damage(bytes.data());
        constexpr size_t kPackets = 1 << 20;
        storage_.assign((kPackets + bytes.size()) / 8 + 16, 0);
        uint8_t* base = reinterpret_cast<uint8_t*>(storage_.data());
        base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
        // 64-byte aligned, as the course arena gives it.
        uint8_t* data = base + kPackets;
        std::memcpy(data, bytes.data(), bytes.size());
        block_ = CourseBlock{data, uint32_t(bytes.size())};
        rvgEndFrame();
        gfx_set_buffer(base + 64, kPackets - 64);
        list_ = &begin();
        rvg_game_memory_set(base, kPackets + bytes.size());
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
    std::vector<int> drawnBlocks(size_t from = 0, uint32_t setWord = course::kMainModels) const {
        void* set = courseModelSet(block(), setWord);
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

// The layers are drawn by their own grids: layer A's lists blocks for two points here, layer B
// has none and is drawn whole. Both layers hold the main set's thirty blocks.
TEST_F(CourseDrawTest, EachLayerDrawsWhatItsOwnGridListsForTheEyeOrAllOfItWithoutOne) {
    Course c = scenery();
    for (size_t i = 0, n = c.modelSets.size(); i < n; ++i)
        if (c.modelSets[i].first == course::kMainModels) {
            c.modelSets.emplace_back(course::kLayerAModels, c.modelSets[i].second);
            c.modelSets.emplace_back(course::kLayerBModels, c.modelSets[i].second);
            break;
        }
    coursebuild::VisibilityGrid g;
    g.nx = 1, g.nz = 1;
    g.cornerX = -1000, g.cornerZ = -1000, g.factorX = 0.0005f, g.factorZ = 0.0005f;
    g.points = {{-10, 0, 0, {3}}, {10, 0, 0, {5, 4}}};
    g.cells = {{0, 1}};
    c.layerGrids = {{course::kLayerAGrid, g}};
    load(c);
    std::vector<int> every(30);
    for (int k = 0; k < 30; ++k) every[size_t(k)] = k;
    const struct {
        void (*draw)(const CourseBlock&, float, float, float);
        uint32_t set;
        float eye[3];
        std::vector<int> blocks;
    } cases[] = {
        {courseDrawLayerA, course::kLayerAModels, {9, 0, 0}, {5, 4}},
        {courseDrawLayerA, course::kLayerAModels, {-0.5f, 0, 0}, {3}},
        {courseDrawLayerA, course::kLayerAModels, {-9000, 0, 40}, {3}},  // outside the grid: its one cell
        {courseDrawLayerB, course::kLayerBModels, {9, 0, 0}, every},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.set << ": " << k.eye[0] << ", " << k.eye[2]);
        const size_t before = modelDraws();
        k.draw(block(), k.eye[0], k.eye[1], k.eye[2]);
        EXPECT_EQ(drawnBlocks(before, k.set), k.blocks);
        // Nothing of the main set.
        EXPECT_TRUE(drawnBlocks(before).empty());
    }
}

// Gadgets on a flat road, each drawn with the main set's first model (its shadow, then itself).
class GadgetsOnTheRoad : public dynamics::GadgetCourse {
public:
    explicit GadgetsOnTheRoad(void* set) : set_(set) {
        shape_.pointCount = 1;
        shape_.point[0][3] = 1.0f;
        shape_.radius = 0.25f;
        shape_.massFactor = shape_.invMass = 1.0f;
        for (float& i : shape_.inertia) i = 0.01f;
    }
    const dynamics::GadgetShape* shape(int index) const override { return index == 0 ? &shape_ : nullptr; }
    bool roadUnder(const float[3], int32_t& section, float plane[4]) const override {
        plane[0] = 0.0f, plane[1] = 1.0f, plane[2] = 0.0f, plane[3] = 0.0f;
        section = 0;
        return true;
    }
    void carHit(dynamics::CarDynamics&, float) override {}
    void visitWalls(int32_t, const float[2], const float[2], dynamics::GadgetWallFn, void*) const override {}
    void* shapeModel(int index) const override { return index == 0 ? set_ : nullptr; }

private:
    dynamics::GadgetShape shape_{};
    void* set_;
};

// A gadget out of the view is not drawn, unless every gadget is asked for (the warm-up behind a
// race's loading, which must make the draw states of those its first view does not see).
TEST_F(CourseDrawTest, GadgetsOutOfViewAreDrawnOnlyWhenEveryOneIsAskedFor) {
    load(scenery());
    GadgetsOnTheRoad course(courseModelSet(block(), course::kMainModels));
    const auto owned = std::make_unique<dynamics::RigidBodyManager>();
    dynamics::RigidBodyManager& bodies = *owned;
    bodies.reset();
    // The view is the unit box about the origin. One gadget sits in it; one has its centre outside
    // on the low side of x and of z but its box (radius 0.25) reaches in, so it may be seen; one
    // is far off. Each drawn gadget is the same number of model draws (its shadow and itself).
    const dynamics::GadgetPlacement placements[] = {{0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0},
                                                    {0, {-1.1f, 0.0f, -1.1f}, {0.0f, 0.0f, 0.0f}, 0},
                                                    {0, {0.0f, 0.0f, 500.0f}, {0.0f, 0.0f, 0.0f}, 0}};
    for (const dynamics::GadgetPlacement& p : placements) ASSERT_TRUE(bodies.spawn(p, course));
    size_t before = modelDraws();
    dynamics::gadgetsDraw(bodies, course);
    const size_t seen = modelDraws() - before;
    before = modelDraws();
    dynamics::gadgetsDraw(bodies, course, true);
    const size_t every = modelDraws() - before;
    ASSERT_GT(every, 0u);
    ASSERT_EQ(every % 3, 0u);
    EXPECT_EQ(seen, 2 * every / 3);
}

TEST_F(CourseDrawTest, ACourseWithoutVisibilityGridDrawsItsWholeMainSet) {
    Course c = scenery();
    c.hasVisibilityGrid = false;
    load(c);
    const float eye[3] = {0, 2, 0};
    courseDrawVisible(block(), course::kMainGrid, eye, 0);
    EXPECT_EQ(drawnBlocks().size(), 30u);
}

// Five points in one cell; the render distance reaches from the eye's point to the points
// within a given distance of it, whose blocks not seen already come first, in point order.
Course extendedGrid() {
    Course c = CourseDrawTest::scenery();
    c.grid.nx = 1, c.grid.nz = 1;
    c.grid.cornerX = -1000, c.grid.cornerZ = -1000, c.grid.factorX = 0.0005f, c.grid.factorZ = 0.0005f;
    c.grid.points = {{0, 0, 0, {3, 4}},     {30, 0, 0, {4, 5, 6}}, {0, 40, 0, {7, 3}},
                     {100, 0, 0, {8}},      {0, 0, -45, {6, 9}}};
    c.grid.cells = {{0, 1, 2, 3, 4}};
    c.lightingValues.emplace_back(course::kLightingViewDistance, 100.0f);
    c.layerGrids = {{course::kMainGrid2, c.grid}};  // the full-detail grid, the same points
    return c;
}

TEST_F(CourseDrawTest, TheRenderDistanceAddsTheBlocksSeenFromPointsWithinReach) {
    load(extendedGrid());
    const uint32_t grid = courseHeaderOffset(block(), course::kMainGrid);
    const struct {
        float eye[3];
        float distance;
        std::vector<uint16_t> blocks;
    } cases[] = {
        {{1, 0, 0}, 0, {3, 4}},                   // no reach: the point's own list
        {{1, 0, 0}, 50, {5, 6, 7, 9, 3, 4}},      // 100 m away stays out; 4, 3 and 6 once
        {{99, 0, 0}, 50, {8}},                    // nothing within reach of the far point
        {{99, 0, 0}, 200, {3, 4, 5, 6, 7, 9, 8}}, // everything, in point order
        {{1, 0, 0}, 40, {5, 6, 7, 3, 4}},         // 40 m reaches the point 40 m up, not 45 m off
        {{1, 0, 0}, 50, {5, 6, 7, 9, 3, 4}},      // the same again after another distance
        {{1, 0, 0}, 50, {5, 6, 7, 9, 3, 4}},      // and once more, as kept
        {{99, 0, 0}, 75, {4, 5, 6, 8}},           // from the far point only the one 70 m back
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.eye[0] << " within " << k.distance);
        const CourseVisibleList list = course_visible_cells_extended(block(), grid, k.eye[0], k.eye[1], k.eye[2], k.distance);
        ASSERT_NE(list.blocks, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(list.blocks, list.blocks + list.count), k.blocks);
    }
    EXPECT_EQ(course_visible_cells_extended(block(), grid, -9000, 0, 0, 50).count, 6u);  // outside: the edge cell
}

TEST_F(CourseDrawTest, TheMainGridIsDrawnAsFarAsTheRenderDistanceReaches) {
    load(extendedGrid());
    const float eye[3] = {1, 0, 0};
    // (150 % - 100 %) of the lighting's 100 m view distance reaches 50 m, 135 % 35 m, 400 % 300 m.
    const struct {
        int percent;
        std::vector<int> blocks;
    } cases[] = {{100, {3, 4}}, {150, {5, 6, 7, 9, 3, 4}}, {135, {5, 6, 3, 4}}, {400, {5, 6, 7, 8, 9, 3, 4}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.percent);
        settings_set_render_distance(k.percent);
        const size_t before = modelDraws();
        courseDrawVisible(block(), course::kMainGrid, eye, 0);
        EXPECT_EQ(drawnBlocks(before), k.blocks);
    }
    // Only the main grid is extended: the full-detail grid gives the point's own list.
    const CourseVisibleList own = courseVisibleFromEye(block(), course::kMainGrid2, eye);
    EXPECT_EQ(std::vector<uint16_t>(own.blocks, own.blocks + own.count), (std::vector<uint16_t>{3, 4}));
    settings_set_render_distance(100);
}

TEST_F(CourseDrawTest, ACourseLoadedInPlaceOfAnotherIsNotSeenThroughTheOthersLists) {
    load(extendedGrid());
    const uint32_t grid = courseHeaderOffset(block(), course::kMainGrid);
    EXPECT_EQ(course_visible_cells_extended(block(), grid, 1, 0, 0, 50).count, 6u);
    Course c = extendedGrid();
    c.grid.points[1].visible = {10};
    load(c);  // the same memory, the same grid offset
    const CourseVisibleList list = course_visible_cells_extended(block(), grid, 1, 0, 0, 50);
    EXPECT_EQ(std::vector<uint16_t>(list.blocks, list.blocks + list.count), (std::vector<uint16_t>{10, 7, 6, 9, 3, 4}));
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

// Set to a time, every animated set's tracks write their value there (an angle track at 350
// turning 30 a second: 365 at half a second, written as 5), and no other set's.
TEST_F(CourseDrawTest, TheAnimationTimeIsSetInEveryAnimatedSetAndNoOther) {
    std::vector<uint8_t> stream;
    modelsetbuild::op(stream, 20), modelsetbuild::f32(stream, 0), modelsetbuild::op(stream, 0);
    modelsetbuild::Spec spec;
    spec.streams = {stream};
    spec.packets.resize(1, modelsetbuild::Packet{{0}});
    spec.tracks = {modelsetbuild::Track{1, 30, 10, 350, 0, 0, {{0, 1}}}};
    modelsetbuild::Layout layout;
    modelsetbuild::build(spec, 0, &layout);
    struct Set {
        uint32_t word;
        bool animated;
    };
    const Set sets[] = {{course::kMainModels, true},   {course::kBackdropModels, true}, {course::kEnvModels, true},
                        {course::kLayerAModels, true}, {course::kLayerBModels, true},   {course::kSkyModels, false}};
    Course c = coursebuild::loop(1000.0f, 500.0f);
    for (const Set& k : sets) c.modelSets.emplace_back(k.word, spec);
    load(c);
    auto angle = [&](uint32_t word) {
        float v = -1.0f;
        const auto* set = static_cast<const uint8_t*>(courseModelSet(block(), word));
        if (set) std::memcpy(&v, set + layout.streams[0] + 1, 4);
        return v;
    };
    courseSetAnimationTime(block(), 0.5f);
    for (const Set& k : sets) {
        ASSERT_NE(courseModelSet(block(), k.word), nullptr) << k.word;
        EXPECT_FLOAT_EQ(angle(k.word), k.animated ? 5.0f : 0.0f) << k.word;
    }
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

// The sprites a frame drew after its first `from` strips: each strip's four corners, texture
// coordinates and colours as the recorded references name them in the game's memory.
struct DrawnSprite {
    std::vector<float> corners, uvs;
    std::vector<uint32_t> colours;
};
std::vector<DrawnSprite> drawnSprites(const CommandList& list, size_t from = 0) {
    std::vector<DrawnSprite> out;
    const std::vector<RvgCommand> strips = GlTest::ofKind(list, RVG_STRIP);
    for (size_t i = from; i < strips.size(); ++i) {
        const auto* p = reinterpret_cast<const RvgStripPayload*>(strips[i].payload);
        DrawnSprite d;
        EXPECT_EQ(p->count, 4);
        const auto* corners = reinterpret_cast<const float*>(rvg_game_ptr(p->positions, 48));
        const auto* uvs = reinterpret_cast<const float*>(rvg_game_ptr(p->uvs, 32));
        const auto* colours = reinterpret_cast<const uint32_t*>(rvg_game_ptr(p->colours, 16));
        if (corners) d.corners.assign(corners, corners + 12);
        if (uvs) d.uvs.assign(uvs, uvs + 8);
        if (colours) d.colours.assign(colours, colours + 4);
        out.push_back(d);
    }
    return out;
}

// The sprites of the listed blocks as they should stand for a viewer looking along `forward`:
// upright, their width across the forward direction's heading.
std::vector<DrawnSprite> expectedSprites(const coursebuild::SpriteSet& set, const std::vector<int>& blocks,
                                         const float forward[3]) {
    // Right of a heading (fx, fz) with y up: (-fz, fx) normalised.
    const double length = std::hypot(double(forward[0]), double(forward[2]));
    const double rx = -forward[2] / length, rz = forward[0] / length;
    std::vector<DrawnSprite> out;
    for (int b : blocks) {
        for (const coursebuild::SpriteItem& item : set.groups[size_t(b)]) {
            const coursebuild::SpriteEntry& e = set.entries[item.code];
            const double w = e.halfWidth, h = e.height;
            DrawnSprite d;
            d.corners = {float(item.x - rx * w), float(item.y + h), float(item.z - rz * w),
                         float(item.x - rx * w), item.y,            float(item.z - rz * w),
                         float(item.x + rx * w), float(item.y + h), float(item.z + rz * w),
                         float(item.x + rx * w), item.y,            float(item.z + rz * w)};
            d.uvs.assign(e.uvs.begin(), e.uvs.end());
            d.colours.assign(e.colours.begin(), e.colours.end());
            out.push_back(d);
        }
    }
    return out;
}

void expectSprites(const std::vector<DrawnSprite>& drawn, const std::vector<DrawnSprite>& expected) {
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "sprite " << i);
        ASSERT_EQ(drawn[i].corners.size(), 12u);
        for (size_t k = 0; k < 12; ++k) EXPECT_NEAR(drawn[i].corners[k], expected[i].corners[k], 2e-3f) << k;
        EXPECT_EQ(drawn[i].uvs, expected[i].uvs);
        EXPECT_EQ(drawn[i].colours, expected[i].colours);
    }
}

TEST_F(CourseDrawTest, SpritesOfTheVisibleBlocksStandAtTheirPointsFacingTheViewer) {
    load(scenery());
    ASSERT_NE(courseSpriteSet(block()), nullptr);
    // Eyes looking along the road, across it, up a slope and straight down the z axis.
    struct View {
        float eye[3], target[3];
    } views[] = {{{0, 2, 0}, {50, 2, 0}}, {{480, 3, -2}, {470, 1, -80}}, {{-600, 2, -300}, {-650, 40, -280}},
                 {{200, 40, -318}, {200, 30, -400}}, {{-300, 2, 1}, {-300.5f, 2, 60}}};
    for (const View& v : views) {
        SCOPED_TRACE(testing::Message() << v.eye[0] << ", " << v.eye[1] << ", " << v.eye[2]);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        rvgLookAt(v.eye[0], v.eye[1], v.eye[2], v.target[0], v.target[1], v.target[2], 0, 1, 0);
        const float forward[3] = {v.target[0] - v.eye[0], v.target[1] - v.eye[1], v.target[2] - v.eye[2]};
        const int point = expectedPoint(v.eye[0], v.eye[1], v.eye[2]);
        const std::vector<uint16_t>& visible = course_.grid.points[size_t(point)].visible;
        const std::vector<int> blocks(visible.begin(), visible.end());

        size_t before = ofKind(*list_, RVG_STRIP).size();
        courseDrawVisible(block(), course::kMainGrid, v.eye, 1);
        expectSprites(drawnSprites(*list_, before), expectedSprites(course_.sprites, blocks, forward));
        // Without bit 0 of the draw flags the blocks come without their sprites.
        before = ofKind(*list_, RVG_STRIP).size();
        courseDrawVisible(block(), course::kMainGrid, v.eye, 0xFFFFFFFEu);
        EXPECT_EQ(ofKind(*list_, RVG_STRIP).size(), before);
    }
}

TEST_F(CourseDrawTest, ACourseWithoutGridDrawsEverySpriteWhateverTheFlags) {
    Course c = scenery();
    c.hasVisibilityGrid = false;
    load(c);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgLookAt(0, 2, 0, 0, 2, -10, 0, 1, 0);
    const float eye[3] = {0, 2, 0}, forward[3] = {0, 0, -10};
    std::vector<int> every(30);
    for (int k = 0; k < 30; ++k) every[size_t(k)] = k;
    courseDrawVisible(block(), course::kMainGrid, eye, 0);
    expectSprites(drawnSprites(*list_), expectedSprites(course_.sprites, every, forward));
}

// Damaged sprite sets: each is refused whole at load (the course keeps its blocks) and nothing
// of it is drawn.
TEST_F(CourseDrawTest, ADamagedSpriteSetIsLeftOutAndTheCourseStillDraws) {
    struct Damage {
        const char* what;
        uint32_t field;  // from the set's start
        int32_t add;     // added to the word there (a count's half word when the field is below 24)
    } damages[] = {
        {"group table outside", 24, 0x10000000},
        {"entries outside", 36, -0x10000000},
        {"more entries than written past the end", 20, 0x7000},
        {"an item naming a sprite it lacks", 0, 0},
        {"a texture set outside", 28, 0x01000000},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        static Damage current;
        current = d;
        load(scenery(), [](uint8_t* course) {
            const uint32_t set = coursebuild::lastLayout().sprites;
            uint8_t* p = course + set;
            if (current.field == 0) {
                // The first item of the first group names entry 9 of 2.
                uint32_t table, self;
                std::memcpy(&table, p + 24, 4);
                std::memcpy(&self, p + 4, 4);
                uint32_t group;
                std::memcpy(&group, p + (table - self), 4);
                const uint16_t nine = 9;
                std::memcpy(p + (group - self) + 4, &nine, 2);
            } else if (current.field < 24) {
                uint16_t v;
                std::memcpy(&v, p + current.field, 2);
                v = uint16_t(v + current.add);
                std::memcpy(p + current.field, &v, 2);
            } else {
                uint32_t v;
                std::memcpy(&v, p + current.field, 4);
                v += uint32_t(current.add);
                std::memcpy(p + current.field, &v, 4);
            }
        });
        EXPECT_EQ(courseSpriteSet(block()), nullptr);
        const float eye[3] = {0, 2, 0};
        const size_t models = modelDraws(), strips = ofKind(*list_, RVG_STRIP).size();
        courseDrawVisible(block(), course::kMainGrid, eye, 1);
        EXPECT_GT(modelDraws(), models);
        EXPECT_EQ(ofKind(*list_, RVG_STRIP).size(), strips);
    }
}

TEST_F(CourseDrawTest, ASpriteSetRelocatedTwiceKeepsItsReferences) {
    load(scenery());
    void* set = courseSpriteSet(block());
    ASSERT_NE(set, nullptr);
    std::vector<uint8_t> before(static_cast<uint8_t*>(set), static_cast<uint8_t*>(set) + 44);
    ASSERT_TRUE(relocateCourseSpriteSet(set, block().size - courseHeaderOffset(block(), course::kBillboards), "again"));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(set), static_cast<uint8_t*>(set) + 44), before);
    uint32_t self;
    std::memcpy(&self, static_cast<uint8_t*>(set) + 4, 4);
    EXPECT_EQ(self, rvg_game_ref(set));
}

// A sprite set of model packets after its texture set, written as its file has it for address
// kAt: the header, a table of two packets, the texture set at 64, then the two packets
// (kSpritePackets and 48 on, one part each with its quadword of data).
constexpr uint32_t kSpritePackets = 256;

void spritePut32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

std::vector<uint8_t> packetSpriteSet(uint32_t kAt) {
    std::vector<uint8_t> b(kSpritePackets + 96, 0);
    auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    spritePut32(b, course_sprites::kSelf, kAt);
    put16(course_sprites::kPacketCount, 2);
    spritePut32(b, course_sprites::kPackets, kAt + 48);
    Tex1Build t;
    t.textures.resize(1);
    const std::vector<uint8_t> set = tex1_build(t, kAt + 64);
    EXPECT_LE(64 + set.size(), kSpritePackets);
    std::memcpy(b.data() + 64, set.data(), std::min<size_t>(set.size(), kSpritePackets - 64));
    spritePut32(b, course_sprites::kTextures, kAt + 64);
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t packet = kSpritePackets + 48 * k;
        spritePut32(b, 48 + 4 * k, kAt + packet);
        spritePut32(b, packet, kAt + packet);
        put16(packet + 10, 1);
        spritePut32(b, packet + 16, kAt + packet + 32);  // its part's data
        put16(packet + 20, 1);
    }
    return b;
}

// Packets relocate with the set on their own, the texture set before them in the block; a packet
// the table names twice is one; a packet lying over another is refused, the set left as it was.
TEST_F(CourseDrawTest, ASpriteSetsPacketsMoveWithItAndMayNotOverlap) {
    constexpr uint32_t kFile = 0x00400000, kHere = 1024, kP = kSpritePackets;
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>& b);
        bool accepted;
    };
    const Case cases[] = {
        {"two packets apart", [](std::vector<uint8_t>&) {}, true},
        {"one packet named twice", [](std::vector<uint8_t>& b) { spritePut32(b, 52, kFile + kP); }, true},
        // Packet 1 at 16 on, over packet 0's part entry, which names that place as its data.
        {"a packet over another",
         [](std::vector<uint8_t>& b) {
             spritePut32(b, 52, kFile + kP + 16);
             spritePut32(b, kP + 16, kFile + kP + 16);
             spritePut32(b, kP + 20, 0);
         },
         false},
    };
    alignas(64) static uint8_t memory[8192];
    rvg_game_memory_set(memory, sizeof memory);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = packetSpriteSet(kFile);
        c.damage(b);
        ASSERT_LE(kHere + b.size(), sizeof memory);
        std::memset(memory, 0, sizeof memory);
        uint8_t* set = memory + kHere;
        std::memcpy(set, b.data(), b.size());
        LogCapture log;
        EXPECT_EQ(relocateCourseSpriteSet(set, uint32_t(b.size()), "sprites"), c.accepted) << log.text();
        if (!c.accepted) {
            EXPECT_TRUE(log.contains("PC: course sprites sprites: its texture set and packets overlap, not used"))
                << log.text();
            EXPECT_EQ(std::memcmp(set, b.data(), b.size()), 0);
            continue;
        }
        const uint32_t here = rvg_game_ref(set);
        auto at = [&](uint32_t o) {
            uint32_t v;
            std::memcpy(&v, set + o, 4);
            return v;
        };
        EXPECT_EQ(at(course_sprites::kSelf), here);
        EXPECT_EQ(at(48), here + kP);
        EXPECT_EQ(at(52), std::string(c.name) == "two packets apart" ? here + kP + 48 : here + kP);
        // Packet 0 names its own place and its data where they lie now.
        EXPECT_EQ(at(kP), here + kP);
        EXPECT_EQ(at(kP + 16), here + kP + 32);
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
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

// A gadget's shadow: every point of the model lands on the road plane along the light, as an
// independent projection p - L (n . p + d) / (n . L) says.
TEST(CourseGadgetShadow, PointsFallOntoTheRoadAlongTheLight) {
    const float plane[4] = {0.1f, 0.99f, -0.0995f, -0.5f};
    const float light[3] = {0.4f, 0.8f, 0.3f};
    float m[16];
    ASSERT_TRUE(dynamics::gadgetShadowMatrix(plane, light, m));
    const double points[][3] = {{0, 0, 0}, {1.5, 2.0, -0.5}, {-3, 0.7, 4}};
    for (const auto& p : points) {
        double out[3];
        for (int j = 0; j < 3; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
        EXPECT_NEAR(p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15], 1.0, 1e-6);
        const double np = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
        const double nl = plane[0] * light[0] + plane[1] * light[1] + plane[2] * light[2];
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(out[j], p[j] - light[j] * np / nl, 1e-5) << j;
    }
    // A light along the road casts nothing.
    const float flat[3] = {1.0f, 0.0f, 0.0f};
    const float level[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    EXPECT_FALSE(dynamics::gadgetShadowMatrix(level, flat, m));
}
