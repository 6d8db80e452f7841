// The race course: loading into the course arena (with the unit grown for a larger course),
// refusal of what cannot be raced, gadgets and the road answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "base/memory/unit_arena.h"
#include "camera_track_builder/camera_track_builder.h"
#include "course_builder/course_builder.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/database/name_code.h"
#include "game/dynamics/course_files_fake.h"
#include "game/flow/race_memory.h"
#include "game/race/course/race_course.h"
#include "kernel/game_heap.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"

namespace {

// The unit is 13 MiB (13 * 1048576 = 13631488), and the block that holds it is 128 bytes larger.
// The growth tests below depend on their course files being larger than this unit.
constexpr uint32_t kUnit = 13631488, kBlock = 13631616;

// Each test gets its own arena block with a single unit, a fake file store that already holds the
// "loop" course, and an unloaded course. Tests that need more files add them and then call list()
// before loading.
class RaceCourseTest : public ::testing::Test {
protected:
    void SetUp() override {
        courseFilesReset();
        void* block = gameHeapAlloc(kBlock);
        ASSERT_NE(block, nullptr);
        // What attachBlock hands back goes straight to the game heap. From here the arena holds
        // the new block until TearDown detaches it.
        gameHeapFree(raceCourseArena().attachBlock(block, kBlock, kUnit));
        coursebuild::Options options;
        // The address the course file is built for: pointer words in the file are this base plus
        // an offset, so tests that patch or append pointers have to use the same value.
        options.base = 0x00C00000;
        files.add("courses/US", "loop", coursebuild::build(coursebuild::loop(1000.0f, 500.0f), options));
    }
    void TearDown() override {
        // The course goes first because its data lies inside the arena's block; detaching and
        // freeing the block before that would leave the course pointing into freed memory.
        course.freeData();
        if (void* block = raceCourseArena().detachBlock()) gameHeapFree(block);
        courseFilesReset();
    }
    void list() { courseRegionFolderFrom(files); }
    FakeCourseFiles files;
    RaceCourse course;
};

// Stands in for the gadget pool: it accepts gadgets until room is reached and refuses the rest.
// The comma expression counts an accepted gadget and yields true; a refused one leaves taken
// unchanged.
struct Taker : CourseGadgetTaker {
    int room = 1, taken = 0;
    bool spawn(const uint8_t*) override { return taken < room ? (++taken, true) : false; }
    int capacity() const override { return room; }
};

}  // namespace

TEST_F(RaceCourseTest, LoadsRelocatesAndAnswersTheRoad) {
    list();
    LogCapture log;
    ASSERT_TRUE(course.load(nameToCode("loop")));
    // The arena has one unit and the loaded course holds it; the count returns to 1 at the end of
    // the test, after freeData.
    EXPECT_EQ(raceCourseArena().freeCount(), 0);
    EXPECT_EQ(course.length(), 3000.0f);
    const float on[3] = {123.0f, 5.0f, -1.0f}, off[3] = {0.0f, 5.0f, -100.0f};
    // The hint is passed by reference and carried between road queries. It starts at -1 for no
    // known place, becomes 1 after the hit on the road, and goes back to -1 when the second point
    // misses it.
    int32_t hint = -1;
    int16_t code = -1;
    float plane[4];
    EXPECT_EQ(course.surfaceAt(on, hint, &code, plane), 3);
    EXPECT_EQ(hint, 1);
    EXPECT_EQ(code, 3);
    // The upward part of a unit normal on a slope of 0.05: 1 / sqrt(1 + 0.05 * 0.05), about
    // 0.99875.
    EXPECT_NEAR(plane[1], 1.0 / std::sqrt(1.0025), 1e-6);
    // Off the road the surface is 0 and the plane is still filled in, as level ground with its
    // normal straight up, so a caller never reads a stale plane.
    EXPECT_EQ(course.surfaceUnder(off, hint, plane), 0);
    EXPECT_EQ(hint, -1);
    EXPECT_EQ(plane[0], 0.0f);
    EXPECT_EQ(plane[1], 1.0f);
    EXPECT_EQ(plane[3], 0.0f);
    EXPECT_NEAR(course.locate(123.0f, 0.0f, -1.0f, -1), 123.0f, 1e-3);
    // A quarter turn plus a half turn, about 4.712 radians.
    EXPECT_NEAR(course.startHeading(1), 1.5707964f + 3.1415927f, 1e-6);
    EXPECT_FALSE(log.contains("damaged"));
    // A second code while loaded changes nothing.
    files.add("courses/US", "other", files.files["courses/US/loop"]);
    list();
    const void* first = course.block().data;
    EXPECT_TRUE(course.load(nameToCode("other")));
    EXPECT_EQ(course.block().data, first);
    course.freeData();
    EXPECT_EQ(raceCourseArena().freeCount(), 1);
}

TEST_F(RaceCourseTest, ALargerCourseGrowsTheUnit) {
    auto big = files.files["courses/US/loop"];
    big.resize(14u << 20);  // 14 MiB: the header's blocks stay where they were
    files.add("courses/US", "big", big);
    list();
    LogCapture log;
    ASSERT_TRUE(course.load(nameToCode("big")));
    // The unit grows to the size of the file, 14 * 1048576 = 14680064 bytes, which is 1 MiB more
    // than it had.
    EXPECT_EQ(raceCourseArena().unitSize(), 14u << 20);
    EXPECT_TRUE(log.contains("PC: course courses/US/big: 14680064 bytes, the course arena's unit grown from 13631488"));
    EXPECT_EQ(course.length(), 3000.0f);
}

TEST_F(RaceCourseTest, ALargerCourseWithoutMemoryIsNotRaced) {
    auto big = files.files["courses/US/loop"];
    // 14680064 + 1000 is 14681064 bytes, yet the message expected below says 14681088: the size is
    // rounded up before it is reported, the odd 1000 bytes becoming 1024.
    big.resize((14u << 20) + 1000);
    files.add("courses/US", "big", big);
    list();
    // Hold the rest of the game heap so that the unit cannot grow.
    std::vector<void*> held;
    // Each pass takes the largest free piece less 1024 bytes. Once that piece is 4096 bytes or
    // smaller, the request becomes 1 MiB, which cannot fit, so the null result ends the loop. It
    // also stops as soon as no free piece of 15 MiB is left.
    while (void* p = gameHeapAlloc(gameHeapLargestFree() > 4096 ? gameHeapLargestFree() - 1024 : 1 << 20)) {
        held.push_back(p);
        if (gameHeapLargestFree() < (15u << 20)) break;
    }
    LogCapture log;
    EXPECT_FALSE(course.load(nameToCode("big")));
    // The check above is an EXPECT, so this runs even when it fails and the heap is given back for
    // the tests that follow.
    for (void* p : held) gameHeapFree(p);
    EXPECT_TRUE(log.contains("PC: course courses/US/big: 14681088 bytes, no memory to grow the course arena's unit (13631488)"));
    EXPECT_TRUE(log.contains("too large, not loaded"));
    EXPECT_FALSE(course.loaded());
    EXPECT_EQ(raceCourseArena().freeCount(), 1);
}

TEST_F(RaceCourseTest, ADamagedCourseIsRefusedAndItsUnitGivenBack) {
    auto bad = files.files["courses/US/loop"];
    // An address 64 bytes past the end of the file, counted from the base the file was built for.
    // Written over the header word at 112, it makes the range check on the header's pointers fail.
    uint32_t past = 0x00C00000 + uint32_t(bad.size()) + 64;
    std::memcpy(bad.data() + 112, &past, 4);
    files.add("courses/US", "bad", bad);
    list();
    LogCapture log;
    EXPECT_FALSE(course.load(nameToCode("bad")));
    EXPECT_TRUE(log.contains("PC: course courses/US/bad: damaged (header pointer), not used"));
    EXPECT_EQ(raceCourseArena().freeCount(), 1);
}

TEST_F(RaceCourseTest, GadgetsThePoolRefusesAreCounted) {
    list();
    ASSERT_TRUE(course.load(nameToCode("loop")));
    Taker taker;
    // The taker has to be linked before placeGadgets, which offers it the loop's two gadgets. With
    // room for one, the second is refused and counted in the message.
    course.linkGadgets(&taker);
    LogCapture log;
    course.placeGadgets();
    EXPECT_EQ(taker.taken, 1);
    EXPECT_TRUE(log.contains("PC: course gadgets: 1 of 2 left out (the pool holds 1)"));
}

namespace {

// The loop course with a camera-track set appended and the header's camera word pointing at
// it; the set is built for the address it will have in the course file, as a course ships it.
std::vector<uint8_t> courseWithCameras(const std::vector<uint8_t>& course, uint32_t base, bool damaged) {
    std::vector<uint8_t> bytes = course;
    // Rounds the course up to a multiple of 64 so that the camera set starts aligned; 1000 bytes
    // would become 1063 / 64 * 64 = 1024.
    bytes.resize((bytes.size() + 63) / 64 * 64);
    const uint32_t at = uint32_t(bytes.size());
    camtrackbuild::Set set;
    // Has to be set before build, since the set's own pointers are made from it: the course's base
    // plus the set's offset in the file.
    set.base = base + at;
    set.lapLength = 3000;
    set.endPosition = 9000;
    set.tracks = {camtrackbuild::straightTrack(100, 700, 0, 0, 1), camtrackbuild::straightTrack(500, 1500, 0, 0, 1)};
    std::vector<uint8_t> cameras = camtrackbuild::build(set);
    // Only the count is changed, to 1000 while the set holds two tracks, so the list would run
    // past its data.
    if (damaged) camtrackbuild::put32(cameras, camtrackbuild::kTrackCount, 1000);
    bytes.insert(bytes.end(), cameras.begin(), cameras.end());
    camtrackbuild::put32(bytes, 136, base + at);
    return bytes;
}

TEST_F(RaceCourseTest, TheCourseCamerasAreRelocatedWithIt) {
    files.add("courses/US", "cams", courseWithCameras(files.files["courses/US/loop"], 0x00C00000, false));
    list();
    ASSERT_TRUE(course.load(nameToCode("cams")));
    const CameraTrackRecord* found[CameraTrack::kCourseCapacity];
    // 600 m lies in both stretches; the search starts at the later one.
    ASSERT_EQ(course.camerasAt(found, 600), 1);
    EXPECT_EQ(found[0]->start, 500.0f);
    // 50 m lies before the first stretch, which starts at 100 m.
    EXPECT_EQ(course.camerasAt(found, 50), 0);
    // Lap 3000 m, end 9000 m, first start 100 m: 3 - 0 - 1 = 2 lap steps.
    EXPECT_EQ(course.cameraTrackSteps(), 2);
}

TEST_F(RaceCourseTest, DamagedCourseCamerasAreDroppedAndTheCourseRaced) {
    files.add("courses/US", "badcams", courseWithCameras(files.files["courses/US/loop"], 0x00C00000, true));
    list();
    LogCapture log;
    ASSERT_TRUE(course.load(nameToCode("badcams")));
    EXPECT_TRUE(log.contains("PC: camera tracks courses/US/badcams: damaged (track list), not used")) << log.text();
    EXPECT_EQ(course.cameraTracks().data, nullptr);
    const CameraTrackRecord* found[CameraTrack::kCourseCapacity];
    EXPECT_EQ(course.camerasAt(found, 600), 0);
    // Without camera tracks the step count falls back to 1, not 0.
    EXPECT_EQ(course.cameraTrackSteps(), 1);
    EXPECT_EQ(course.length(), 3000.0f);
}

}  // namespace

TEST_F(RaceCourseTest, TheLightingBlocksFlagsAreReadWhereTheyLie) {
    coursebuild::Course evening = coursebuild::loop(1000.0f, 500.0f);
    evening.lightingFlags = 0x88000;
    coursebuild::Options options;
    options.base = 0x00C00000;
    files.add("courses/US", "eve", coursebuild::build(evening, options));
    coursebuild::Course unlit = coursebuild::loop(1000.0f, 500.0f);
    unlit.hasLighting = false;
    files.add("courses/US", "unlit", coursebuild::build(unlit, options));
    list();
    ASSERT_TRUE(course.load(nameToCode("eve")));
    ASSERT_NE(course.lighting(), nullptr);
    EXPECT_EQ(course.lightingFlags(), 0x88000u);
    // Needed before the second load, because loading while a course is held keeps the one already
    // there.
    course.freeData();
    ASSERT_TRUE(course.load(nameToCode("unlit")));
    EXPECT_EQ(course.lighting(), nullptr);
    EXPECT_EQ(course.lightingFlags(), 0u);
}

namespace {

// A map section: placement, then at 48 a one-texture set of a 96 x 80 picture whose offsets
// count from the section's start.
std::vector<uint8_t> courseMiniMapBytes() {
    Tex1Build b;
    Tex1BuildTexture t;
    // The largest u sits at bit 14 and the largest v at bit 34, so the picture is one more each
    // way: 95 + 1 = 96 wide and 79 + 1 = 80 high. The 64-bit casts keep the shift by 34 in range.
    t.clamp = uint64_t(95) << 14 | uint64_t(79) << 34;
    b.textures = {t};
    std::vector<uint8_t> out(48, 0);
    const float placement[4] = {10.0f, 20.0f, 0.5f, 90.0f};
    std::memcpy(out.data() + 24, placement, sizeof placement);
    // Used twice: stored at 40 as the place of the texture set, and given to the builder so that
    // the set's inner offsets start from the same origin.
    const uint32_t at = 48;
    std::memcpy(out.data() + 40, &at, 4);
    const std::vector<uint8_t> set = tex1_build(b, at);
    out.insert(out.end(), set.begin(), set.end());
    return out;
}

// Adds the game heap's range to the renderer for courses with a map, since the map's texture set
// lies in the course's block, which comes from that heap.
class RaceCourseMapTest : public RaceCourseTest {
protected:
    void SetUp() override {
        RaceCourseTest::SetUp();
        uint32_t size = 0;
        void* heap = game_heap(&size);
        rvg_game_memory_set(heap, size);
    }
    void TearDown() override {
        RaceCourseTest::TearDown();
        // Puts back a range from address zero over 4 GiB; the 64-bit type is needed because that
        // length does not fit in 32 bits.
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    void addCourse(const std::vector<uint8_t>& map) {
        coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
        c.miniMap = map;
        coursebuild::Options options;
        options.base = 0x00C00000;
        files.add("courses/US", "mapped", coursebuild::build(c, options));
        list();
    }
};

}  // namespace

TEST_F(RaceCourseMapTest, TheMapIsRelocatedWithTheCourse) {
    addCourse(courseMiniMapBytes());
    LogCapture log;
    ASSERT_TRUE(course.load(nameToCode("mapped")));
    const MiniMapSection& map = course.miniMap();
    ASSERT_TRUE(map.valid());
    // lastLayout describes the most recent build, so this holds only while addCourse's course is
    // the last one built.
    EXPECT_EQ(map.data, course.block().data + coursebuild::lastLayout().miniMap);
    EXPECT_EQ(map.scale(), 0.5f);
    int w = 0, h = 0;
    miniMapPictureSize(map, &w, &h);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 80);
    EXPECT_FALSE(log.contains("damaged"));
    course.freeData();
    EXPECT_FALSE(course.miniMap().valid());
}

TEST_F(RaceCourseMapTest, ADamagedMapLeavesTheCourseWithoutAMap) {
    std::vector<uint8_t> map = courseMiniMapBytes();
    // An offset of 1 GiB, far beyond the section. The rest of the map stays intact, so the refusal
    // comes from this word alone, and the course itself still loads.
    const uint32_t outside = 1u << 30;
    std::memcpy(map.data() + 40, &outside, 4);
    addCourse(map);
    LogCapture log;
    ASSERT_TRUE(course.load(nameToCode("mapped")));
    EXPECT_FALSE(course.miniMap().valid());
    EXPECT_TRUE(log.contains("hud: course mini map damaged"));
    // A course without a map section has no map and says nothing of it.
    course.freeData();
    list();
    LogCapture quiet;
    ASSERT_TRUE(course.load(nameToCode("loop")));
    EXPECT_FALSE(course.miniMap().valid());
    EXPECT_FALSE(quiet.contains("mini map"));
}

// The gadgets' and the options' walk over the walls: the loop's two edge rings are met, each
// point with its side's flag, and a box away from the road meets none.
TEST_F(RaceCourseTest, TheWallsAreVisitedWithinABox) {
    list();
    ASSERT_TRUE(course.load(nameToCode("loop")));
    struct Seen {
        int points = 0, left = 0, right = 0;
    };
    // The lambda captures nothing so that it can be passed as a plain function pointer; the
    // counters travel through the user pointer instead.
    auto count = [](const course::WallPoint* p, void* user) {
        Seen& s = *static_cast<Seen*>(user);
        ++s.points;
        // Each comparison adds 0 or 1, so a point that carries both side flags would count on both
        // sides.
        s.left += (p->flags & 1) != 0;
        s.right += (p->flags & 2) != 0;
    };
    Seen all;
    // The box reaches 5000 each way from the origin and takes in the loop; the second box starts
    // at 90000, well away from it.
    course.visit(count, &all, -1, -5000.0f, -5000.0f, 5000.0f, 5000.0f);
    EXPECT_GT(all.left, 0);
    EXPECT_GT(all.right, 0);
    Seen none;
    course.visit(count, &none, -1, 90000.0f, 90000.0f, 91000.0f, 91000.0f);
    EXPECT_EQ(none.points, 0);
    course.setScale(1.5f, 0.8f, 0.0f);
    EXPECT_EQ(course.scaleX(), 1.5f);
    EXPECT_EQ(course.scaleZ(), 0.8f);
}
