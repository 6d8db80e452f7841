// The course scale: a loop course scaled and mirrored (its lap, distances along it, start places,
// road, walls and racing lines against plane geometry), the settings' and the saved race's
// scale, and a replay racing under the scale it was saved with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../dynamics/course_files_fake.h"
#include "base/memory/unit_arena.h"
#include "camera_track_builder/camera_track_builder.h"
#include "course_builder/course_builder.h"
#include "files/settings/settings.h"
#include "game/camera/tracks/camera_track.h"
#include "game/database/name_code.h"
#include "game/dynamics/course_data.h"
#include "game/dynamics/course_road.h"
#include "game/dynamics/racing_lines.h"
#include "game/flow/race_memory.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/model_set.h"
#include "game/options/course_scale.h"
#include "game/options/pc_challenge.h"
#include "game/race/course/race_course.h"
#include "game/race/options/race_options.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/race_services.h"
#include "game/race/setup/saved_race.h"
#include "game/race/setup/saved_race_options.h"
#include "game/save/game_status.h"
#include "game/sound/course_ambience.h"
#include "kernel/game_heap.h"
#include "support/log_capture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kStraight = 1000.0f, kHalfCircle = 500.0f;

coursebuild::Course loopCourse() {
    coursebuild::Course c = coursebuild::loop(kStraight, kHalfCircle);
    coursebuild::addLoopLines(c, kStraight, kHalfCircle);
    coursebuild::roadSideWalls(c);
    c.starts.push_back({30.0f, 0.5f, -4.0f, 0.6f});
    const float cone[3] = {100.0f, 0.5f, -3.0f};
    std::memcpy(c.gadgets[1].data() + 4, cone, sizeof cone);
    c.flareSources = {{{0, {0, 0, 0}, {0, 1, 0}, 0}, {0, {10.0f, 2.0f, -3.0f}, {0.48f, 0.6f, 0.64f}, 0}}};
    return c;
}

// A loop course loaded and relocated in a block of its own.
struct LoadedCourse {
    std::vector<uint32_t> words;
    CourseBlock block;
    explicit LoadedCourse(const coursebuild::Course& course = loopCourse()) {
        coursebuild::Options options;
        options.base = 0x00C00000;
        const std::vector<uint8_t> bytes = coursebuild::build(course, options);
        words.resize((bytes.size() + 3) / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        block = CourseBlock{reinterpret_cast<uint8_t*>(words.data()), uint32_t(bytes.size())};
        EXPECT_TRUE(courseRelocate(block, "loop"));
    }
    CourseRoadView road() const { return courseRoadView(block); }
};

// The scaled centre line's length by plane geometry: the straights stretch by |x|, each half
// circle of radius R becomes half an ellipse of semi-axes R|x| and R|z| (summed finely).
double scaledLap(double x, double z) {
    const double r = kHalfCircle / kPi;
    double half = 0;
    const int steps = 200000;
    for (int i = 0; i < steps; ++i) {
        const double f = (i + 0.5) * kPi / steps;
        half += std::hypot(x * r * std::cos(f), z * r * std::sin(f)) * kPi / steps;
    }
    return 2 * kStraight * std::fabs(x) + 2 * half;
}

double halfEllipse(double x, double z) { return (scaledLap(x, z) - 2 * kStraight * std::fabs(x)) / 2; }

// The distance of a ground point on the road, or NaN when no section holds it.
float distanceAt(const CourseRoadView& road, float x, float z) {
    RoadSurfaceQuery q{};
    q.x = x;
    q.z = z;
    q.section = -1;
    return roadFindSection(road, q) ? q.distance : NAN;
}

// The ground-plane area of each wall ring (positive: wound counter-clockwise in x, z).
std::vector<double> ringAreas(const CourseRoadView& road) {
    std::vector<double> areas;
    const auto* w = reinterpret_cast<const course::WallPoint*>(road.base + road.header->walls);
    uint32_t i = 0;
    for (int ring = 0; ring < 2; ++ring) {
        const int n = w[i].link;
        if (n <= 0) break;
        double a = 0;
        for (int k = 0; k < n; ++k) {
            const course::WallPoint& p = w[i + uint32_t(k)];
            const course::WallPoint& q = w[i + uint32_t((k + 1) % n)];
            a += double(p.x) * q.z - double(q.x) * p.z;
        }
        areas.push_back(a / 2);
        i += uint32_t(n);
    }
    return areas;
}

// The difference of two headings, within -pi..pi.
double turn(double a, double b) { return std::remainder(a - b, 2 * kPi); }

class CourseScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        course_scale_reset();
        for (int axis = 0; axis < 3; ++axis) settings_set_course_scale(axis, 100);
    }
    void TearDown() override {
        for (int axis = 0; axis < 3; ++axis) settings_set_course_scale(axis, 100);
        carAi::setRacingLineScale(nullptr);
        course_scale_reset();
    }
    // The course scaled by the settings' percentages.
    void scale(LoadedCourse& c, int x, int y, int z) {
        settings_set_course_scale(0, x);
        settings_set_course_scale(1, y);
        settings_set_course_scale(2, z);
        course_scale_choose(&c, nullptr);
        course_scale_apply(&c, c.block, CameraTrackSet{});
    }
};

}  // namespace

TEST_F(CourseScaleTest, LapDistancesAndStartPlacesFollowTheGeometry) {
    struct Case {
        int x, y, z;
    };
    const Case cases[] = {{150, 100, 150}, {200, 50, 100}, {100, 100, 50}, {-100, 100, 100}, {70, 300, -130}};
    for (const Case& k : cases) {
        const double x = k.x / 100.0, y = k.y / 100.0, z = k.z / 100.0;
        LoadedCourse c;
        const course::RoadHeader before = *c.road().header;
        const auto* start = roadStartRecord(c.road(), 4);
        ASSERT_NE(start, nullptr);
        const course::StartRecord place = *start;
        LogCapture log;
        scale(c, k.x, k.y, k.z);
        const CourseRoadView road = c.road();
        const double lap = scaledLap(x, z);
        EXPECT_NEAR(road.length(), lap, lap * 2e-4) << k.x << " " << k.z;
        char line[128];
        std::snprintf(line, sizeof line, "PC: course scale x %g y %g z %g: lap 3000.0 m -> %d", double(float(x)),
                      double(float(y)), double(float(z)), int(std::lround(lap) / 10));
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
        // Along the lap: the first straight's half, the first half circle, the back straight, laps over.
        const double straight = std::fabs(x) * kStraight / 2, curve = halfEllipse(x, z);
        const struct {
            float at;
            double want;
        } along[] = {
            {250.0f, std::fabs(x) * 250},
            {500.0f, straight},
            {1000.0f, straight + curve},
            {1500.0f, straight + curve + std::fabs(x) * 500},
            {4500.0f, lap + straight + curve + std::fabs(x) * 500},
            {-1500.0f, -lap + straight + curve + std::fabs(x) * 500},
            {2985.0f, lap - std::fabs(x) * 15},  // between the lap's last two cross lines
        };
        for (const auto& a : along)
            EXPECT_NEAR(course_scale_distance(c.block, a.at), a.want, lap * 2e-4) << k.x << " " << k.z << " at " << a.at;
        // The marker of kind 2 at the first half circle's end moves with the lap; the finish stays absent.
        const auto* markers = c.block.at<course::RoadMarker>(road.header->markers, road.header->markerCount);
        ASSERT_NE(markers, nullptr);
        EXPECT_NEAR(markers[0].value, straight + curve, lap * 2e-4);
        EXPECT_EQ(markers[1].value, 123.0f);  // kind 1: not a distance
        EXPECT_EQ(road.header->finish, before.finish);
        // A start place: scaled, and its heading turned as the ground is stretched.
        const course::StartRecord* s = roadStartRecord(road, 4);
        EXPECT_FLOAT_EQ(s->x, float(place.x * x));
        EXPECT_FLOAT_EQ(s->y, float(place.y * y));
        EXPECT_FLOAT_EQ(s->z, float(place.z * z));
        EXPECT_NEAR(turn(s->heading, std::atan2(std::sin(0.6) * x, std::cos(0.6) * z)), 0.0, 2e-3);
        // A gadget keeps its size and moves with the road.
        const auto* gadget = c.block.at<float>(road.header->gadgets + 32 + 4, 3);
        ASSERT_NE(gadget, nullptr);
        EXPECT_FLOAT_EQ(gadget[0], float(100.0 * x));
        EXPECT_FLOAT_EQ(gadget[1], float(0.5 * y));
        EXPECT_FLOAT_EQ(gadget[2], float(-3.0 * z));
        // A flare source: its place scaled, its direction stretched and of unit length again.
        const uint32_t table = c.block.word(c.block.word(course::kFlares) + course::kFlareTable);
        const auto* flare = c.block.at<float>(c.block.word(table + 4) + 4 + 32 + 4, 6);
        ASSERT_NE(flare, nullptr);
        EXPECT_FLOAT_EQ(flare[0], float(10.0 * x));
        EXPECT_FLOAT_EQ(flare[1], float(2.0 * y));
        EXPECT_FLOAT_EQ(flare[2], float(-3.0 * z));
        const double length = std::sqrt(0.48 * x * 0.48 * x + 0.6 * y * 0.6 * y + 0.64 * z * 0.64 * z);
        EXPECT_NEAR(flare[3], 0.48 * x / length, 1e-6);
        EXPECT_NEAR(flare[4], 0.6 * y / length, 1e-6);
        EXPECT_NEAR(flare[5], 0.64 * z / length, 1e-6);
        EXPECT_NEAR(course_scale_lap_ratio(c.block), lap / 3000.0, 1e-3);
        EXPECT_FLOAT_EQ(course_scale_max_factor(c.block), float(std::max({std::fabs(x), std::fabs(y), std::fabs(z), 1.0})));
    }
}

TEST_F(CourseScaleTest, TheScaledRoadAnswersWhereTheCourseNowLies) {
    struct Case {
        int x, z;
    };
    for (const Case& k : {Case{150, 150}, Case{-100, 100}, Case{100, -200}, Case{-80, -120}}) {
        const double x = k.x / 100.0, z = k.z / 100.0;
        LoadedCourse c;
        const std::vector<double> ringsBefore = ringAreas(c.road());
        scale(c, k.x, 100, k.z);
        const CourseRoadView road = c.road();
        // Points of the centre line, where they now lie, are on the road at their mapped distance.
        for (double s : {250.0, 700.0, 1300.0, 2200.0, 2900.0}) {
            double px, pz, dx, dz;
            coursebuild::loopCentre(kStraight, kHalfCircle, s, px, pz, dx, dz);
            const float d = distanceAt(road, float(px * x), float(pz * z));
            EXPECT_NEAR(d, course_scale_distance(c.block, float(s)), 0.5) << k.x << " " << k.z << " at " << s;
            RoadContact contact{};
            contact.x = float(px * x), contact.y = 5.0f, contact.z = float(pz * z), contact.section = -1;
            roadContact(road, contact);
            EXPECT_EQ(contact.offRoad, 0) << k.x << " " << k.z << " at " << s;
            // The road's normal still points up: its triangles kept their facing.
            EXPECT_GT(contact.plane[1], 0.9f) << k.x << " " << k.z << " at " << s;
        }
        // The walls the road's cells list near a point are the walls there.
        for (double at : {250.0, 1300.0, 2900.0}) {
            double px, pz, dx, dz;
            coursebuild::loopCentre(kStraight, kHalfCircle, at, px, pz, dx, dz);
            struct Near {
                float x, z, farthest = 0;
                int seen = 0;
            } near{float(px * x), float(pz * z)};
            roadWalkWalls(
                road,
                [](const course::WallPoint* p, void* user) {
                    Near& n = *static_cast<Near*>(user);
                    n.farthest = std::max(n.farthest, std::hypot(p->x - n.x, p->z - n.z));
                    ++n.seen;
                },
                &near, -1, near.x - 1, near.z - 1, near.x + 1, near.z + 1);
            EXPECT_GT(near.seen, 0) << k.x << " " << k.z << " at " << at;
            EXPECT_LT(near.farthest, 250.0f) << k.x << " " << k.z << " at " << at;
        }
        // The walls keep the road on the same side: each ring keeps its winding.
        const std::vector<double> ringsAfter = ringAreas(road);
        ASSERT_EQ(ringsAfter.size(), ringsBefore.size());
        for (size_t i = 0; i < ringsAfter.size(); ++i)
            EXPECT_EQ(ringsAfter[i] > 0, ringsBefore[i] > 0) << k.x << " " << k.z << " ring " << i;
    }
}

TEST_F(CourseScaleTest, RacingLinesAreScaledAndAMirrorSwapsTheSideLines) {
    carAi::setRacingLineScale([](DriverLines& lines) { return course_scale_transform(lines.block, lines); });
    LoadedCourse plain;
    DriverLines own;
    carAi::attachRacingLines(own, plain.block, plain.road());
    struct Case {
        int x, z;
        bool swapped;
    };
    for (const Case& k : {Case{200, 200, false}, Case{-100, 100, true}, Case{150, 100, false}}) {
        LoadedCourse c;
        scale(c, k.x, 100, k.z);
        DriverLines lines;
        carAi::attachRacingLines(lines, c.block, c.road());
        for (int n : {1, 2, 6}) {
            const int from = k.swapped && n != 6 ? 3 - n : n;
            ASSERT_EQ(lines.counts[n], own.counts[from]);
            for (int i = 0; i < lines.counts[n]; i += 7) {
                const course::LinePoint& p = lines.points[n][i];
                const course::LinePoint& o = own.points[from][i];
                EXPECT_FLOAT_EQ(p.x, float(o.x * k.x / 100.0));
                EXPECT_FLOAT_EQ(p.y, float(o.y * k.z / 100.0));
                EXPECT_NEAR(turn(p.heading, std::atan2(std::sin(o.heading) * k.x / 100.0, std::cos(o.heading) * k.z / 100.0)), 0.0,
                            2e-3);
                // Every point still lies on the scaled road.
                EXPECT_GE(p.section, 0) << n << " " << i;
            }
        }
        // A uniform scale keeps the curves' turn and multiplies their radius.
        if (k.x == k.z) {
            for (int i = 0; i < lines.counts[6]; ++i)
                EXPECT_FLOAT_EQ(lines.points[6][i].radius, own.points[6][i].radius * k.x / 100.0f) << i;
        }
    }
}

// A road without cross lines has no lap map: its distances stay, its lap is estimated along the
// ground.
TEST_F(CourseScaleTest, ARoadWithoutCrossLinesKeepsItsDistances) {
    course::RoadHeader header{};
    header.length = 1000.0f;
    CourseRoadView road;
    road.header = &header;
    const LapMap map = lapMapOf(road, CourseScale{2.0f, 1.0f, 2.0f});
    EXPECT_FLOAT_EQ(map.scaledLap, 2000.0f);
    for (float d : {0.0f, 500.0f, 2500.0f, -10.0f}) EXPECT_EQ(map.map(d), d);
}

TEST_F(CourseScaleTest, AtItsOwnSizeNothingChanges) {
    LoadedCourse c;
    const std::vector<uint32_t> before = c.words;
    LogCapture log;
    scale(c, 100, 100, 100);
    EXPECT_EQ(c.words, before);
    EXPECT_FALSE(log.contains("course scale")) << log.text();
    EXPECT_EQ(course_scale_distance(c.block, 1234.5f), 1234.5f);
    EXPECT_EQ(course_scale_max_factor(c.block), 1.0f);
    EXPECT_EQ(course_scale_cell_size(c.block), 8.0f);
    SavedRaceOptions saved;
    course_scale_to_saved_race(saved, &c);
    EXPECT_FALSE(saved.scaled);
}

TEST_F(CourseScaleTest, TheSettingsScaleIsClampedAsRead) {
    struct Case {
        int axis, percent;
        float want[3];
    };
    const Case cases[] = {
        {1, 0, {1.0f, 0.05f, 1.0f}},   {0, -100, {-1.0f, 1.0f, 1.0f}}, {2, 3, {1.0f, 1.0f, 0.05f}},
        {2, -3, {1.0f, 1.0f, -0.05f}}, {0, 2500, {10.0f, 1.0f, 1.0f}}, {1, -150, {1.0f, 0.05f, 1.0f}},
    };
    for (const Case& k : cases) {
        for (int axis = 0; axis < 3; ++axis) settings_set_course_scale(axis, 100);
        settings_set_course_scale(k.axis, k.percent);
        const CourseScale s = course_scale_from_settings();
        EXPECT_FLOAT_EQ(s.x, k.want[0]) << k.axis << " " << k.percent;
        EXPECT_FLOAT_EQ(s.y, k.want[1]) << k.axis << " " << k.percent;
        EXPECT_FLOAT_EQ(s.z, k.want[2]) << k.axis << " " << k.percent;
    }
}

TEST_F(CourseScaleTest, TheSavedRaceCarriesTheScaleInHundredthsOrThousandths) {
    struct Case {
        int32_t scale[3];  // thousandths
        const char* tag;
        int16_t stored[3];
    };
    const Case cases[] = {
        {{1234, 1000, 1000}, "CSCT", {1234, 1000, 1000}},
        {{1250, 1250, 1250}, "CSCL", {125, 125, 125}},
        {{-1000, 50, 2000}, "CSCL", {-100, 5, 200}},
        {{1000, 1000, 1000}, nullptr, {0, 0, 0}},
    };
    int key = 0;
    for (const Case& k : cases) {
        SavedRaceOptions chosen;
        chosen.scaled = true;
        std::memcpy(chosen.scale, k.scale, sizeof chosen.scale);
        course_scale_choose(&key, &chosen);
        SavedRaceOptions written;
        course_scale_to_saved_race(written, &key);
        uint8_t area[saved_race::kOptionAreaSize] = {};
        savedRaceOptionsWrite(area, written);
        if (!k.tag) {
            for (int i = 0; i < 10; ++i) EXPECT_EQ(area[i], 0) << i;
            continue;
        }
        EXPECT_EQ(std::memcmp(area, k.tag, 4), 0) << k.tag;
        for (int i = 0; i < 3; ++i) {
            int16_t v;
            std::memcpy(&v, area + 4 + 2 * i, 2);
            EXPECT_EQ(v, k.stored[i]) << k.tag << " " << i;
        }
        SavedRaceOptions read;
        savedRaceOptionsRead(area, &read);
        EXPECT_TRUE(read.scaled);
        EXPECT_EQ(std::memcmp(read.scale, k.scale, sizeof read.scale), 0) << k.tag;
        course_scale_choose(&key, &read);
        const CourseScale s = course_scale_chosen(&key);
        EXPECT_FLOAT_EQ(s.x, k.scale[0] / 1000.0f);
        EXPECT_FLOAT_EQ(s.z, k.scale[2] / 1000.0f);
    }
}

// A race saved on a course at 1.5 is played back at 1.5 with the settings at 100; one saved
// at the course's own size plays at it with the settings at 200.
TEST_F(CourseScaleTest, AReplayRacesUnderTheScaleItWasSavedWith) {
    installGameplayOptions();
    constexpr uint32_t kUnit = 13631488, kBlock = 13631616;
    void* arena = gameHeapAlloc(kBlock);
    ASSERT_NE(arena, nullptr);
    gameHeapFree(raceCourseArena().attachBlock(arena, kBlock, kUnit));
    FakeCourseFiles files;
    coursebuild::Options options;
    options.base = 0x00C00000;
    files.add("courses/US", "loop", coursebuild::build(loopCourse(), options));
    courseFilesReset();
    courseRegionFolderFrom(files);
    const SavedRaceOptionHooks& hooks = savedRaceOptionHooks();
    ASSERT_TRUE(hooks.inForce && hooks.take);

    struct Case {
        int recorded, replayed;
        float lap;
    };
    for (const Case& k : {Case{150, 100, 4500.0f}, Case{100, 200, 3000.0f}}) {
        // The live race.
        RaceOrganization race;
        race.setCourse(new RaceCourse);
        RaceCourse& live = *race.course;
        for (int axis = 0; axis < 3; ++axis) settings_set_course_scale(axis, k.recorded);
        course_scale_choose(race.course);
        ASSERT_TRUE(live.load(nameToCode("loop")));
        EXPECT_NEAR(live.length(), k.lap, 0.5f);
        EXPECT_FLOAT_EQ(live.scaleX(), k.recorded / 100.0f);
        uint8_t area[saved_race::kOptionAreaSize] = {};
        savedRaceOptionsWrite(area, savedRaceOptionsInForce(race));
        live.freeData();

        // Its replay, with the settings changed since.
        for (int axis = 0; axis < 3; ++axis) settings_set_course_scale(axis, k.replayed);
        RaceOrganization replay;
        replay.setCourse(new RaceCourse);
        RaceCourse& played = *replay.course;
        course_scale_choose(replay.course);
        SavedRaceOptions read;
        savedRaceOptionsRead(area, &read);
        LogCapture log;
        hooks.take(replay, read);
        ASSERT_TRUE(played.load(nameToCode("loop")));
        EXPECT_NEAR(played.length(), k.lap, 0.5f) << k.recorded;
        EXPECT_NEAR(played.scaledDistance(1000.0f), 1000.0f * k.lap / 3000.0f, 0.5f) << k.recorded;
        EXPECT_EQ(log.contains("PC: course scale: the saved race's own, x 1.5 y 1.5 z 1.5"), k.recorded != 100) << log.text();
        played.freeData();
    }
    courseFilesReset();
    if (void* block = raceCourseArena().detachBlock()) gameHeapFree(block);
}

// The course's models are drawn through the scale: the matrix scaled, the world scale set (a
// mirrored one turning the culled face), the projected-size factor raised by the largest factor;
// all put back when the drawing ends. An unscaled course changes nothing; nested pushes unwind.
TEST_F(CourseScaleTest, TheCourseIsDrawnThroughTheScale) {
    LoadedCourse scaled, plain;
    scale(scaled, 200, 50, -100);
    course_scale_choose(&plain, nullptr);
    settings_set_course_scale(0, 100), settings_set_course_scale(1, 100), settings_set_course_scale(2, 100);
    course_scale_apply(&plain, plain.block, CameraTrackSet{});
    rvgMatrixMode(0);
    rvgLoadIdentity();
    setLodProjectionScale(3.0f);
    float m[16];
    course_scale_push_transform(plain.block);
    rvgGetMatrix(m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_FALSE(rvgWorldScaleSet());
    course_scale_push_transform(scaled.block);
    rvgGetMatrix(m);
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    EXPECT_FLOAT_EQ(m[5], 0.5f);
    EXPECT_FLOAT_EQ(m[10], -1.0f);
    EXPECT_TRUE(rvgWorldScaleSet());
    EXPECT_TRUE(rvgWorldMirrored());
    EXPECT_FLOAT_EQ(lodProjectionScale(), 6.0f);
    course_scale_pop_transform(scaled.block);
    rvgGetMatrix(m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_FALSE(rvgWorldScaleSet());
    EXPECT_FALSE(rvgWorldMirrored());
    EXPECT_FLOAT_EQ(lodProjectionScale(), 3.0f);
    course_scale_pop_transform(plain.block);
    course_scale_pop_transform(plain.block);  // one pop too many changes nothing
    rvgGetMatrix(m);
    EXPECT_EQ(m[0], 1.0f);
    setLodProjectionScale(1.0f);
}

// Course Shrinkage in a career event scales every axis by the day's size, whatever the settings
// say; outside the career the settings' scale holds.
TEST_F(CourseScaleTest, CourseShrinkageScalesEveryAxisByTheDaysSize) {
    kzqx_game::GameStatus status;
    status.reset();
    kzqx_game::GameStatus* const before = gameStatus;
    gameStatus = &status;
    settings_set_challenge(2, true);
    settings_set_course_scale(0, 150);
    struct Case {
        int state, day;
        float want[3];
        const char* line;
    };
    const Case cases[] = {
        {2, 2, {0.998f, 0.998f, 0.998f}, "PC: course scale: Course Shrinkage, 99.8 % on every axis"},
        {3, 11, {0.98f, 0.98f, 0.98f}, "PC: course scale: Course Shrinkage, 98.0 % on every axis"},
        {2, 400, {0.25f, 0.25f, 0.25f}, "PC: course scale: Course Shrinkage, 25.0 % on every axis"},
        {0, 2, {1.5f, 1.0f, 1.0f}, nullptr},
        {1, 2, {1.5f, 1.0f, 1.0f}, nullptr},
    };
    int key = 0;
    for (const Case& k : cases) {
        status.fixed.day = k.day;
        challenge_set_state(k.state);
        LogCapture log;
        course_scale_choose(&key, nullptr);
        const CourseScale s = course_scale_chosen(&key);
        EXPECT_FLOAT_EQ(s.x, k.want[0]) << k.state << " " << k.day;
        EXPECT_FLOAT_EQ(s.y, k.want[1]) << k.state << " " << k.day;
        EXPECT_FLOAT_EQ(s.z, k.want[2]) << k.state << " " << k.day;
        if (k.line) EXPECT_TRUE(log.contains(k.line)) << log.text();
        else EXPECT_FALSE(log.contains("Course Shrinkage")) << log.text();
    }
    challenge_set_state(0);
    settings_set_challenge(2, false);
    gameStatus = before;
}

// A ghost saved at the course's own size, raced on a course at 0.9: only a warning.
TEST_F(CourseScaleTest, AGhostSavedAtAnotherScaleIsReported) {
    installGameplayOptions();
    RaceOrganization race;
    race.setCourse(new RaceCourse);
    struct Case {
        int percent;
        bool warned;
    };
    for (const Case& k : {Case{90, true}, Case{100, false}}) {
        for (int axis = 0; axis < 3; ++axis) settings_set_course_scale(axis, k.percent);
        course_scale_choose(race.course);
        LogCapture log;
        savedRaceOptionsCheckGhost(SavedRaceOptions{}, race);
        EXPECT_EQ(log.contains("PC: course scale: the ghost was saved at x 1 y 1 z 1, the course is at x 0.9 y 0.9 z 0.9: it "
                               "will not follow the road"),
                  k.warned)
            << log.text();
        EXPECT_EQ(log.contains("course scale"), k.warned) << log.text();
    }
}

// The course's replay cameras follow the scale: their lap and ranges along the lap through the
// lap map (250 m into the first straight is 1.5 x as far), their position and look curves by
// x, y, z unless the camera is fixed (bits 0-1), the zoom range and curve by the horizontal
// mean when bits 2-3 ask (the curve not with bit 4); a zone's range through the lap map too.
TEST_F(CourseScaleTest, TheCameraTracksFollowTheScale) {
    camtrackbuild::Set set;
    set.lapLength = 3000;
    set.endPosition = 3000;
    const uint32_t flags[] = {0, 1, 4, 4 | 16};
    for (uint32_t f : flags) {
        camtrackbuild::Track t = camtrackbuild::straightTrack(250, 400, 10, 100, 2);
        t.flags = f;
        t.zoomMin = 1;
        t.zoomMax = 3;
        set.tracks.push_back(t);
    }
    set.zones.push_back({250, 400, 0});
    const std::vector<uint8_t> bytes = camtrackbuild::build(set);
    std::vector<uint32_t> words((bytes.size() + 3) / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    const CameraTrackSet cameras{reinterpret_cast<uint8_t*>(words.data()), uint32_t(bytes.size())};
    ASSERT_TRUE(CameraTrack::relocate(cameras, "test"));
    uint32_t count = 0;
    const CameraTrackRecord* records = CameraTrack::tracks(cameras, count);
    ASSERT_EQ(count, 4u);
    auto values = [&](int record, int which) {
        std::vector<float> v;
        const CameraCurve c = CameraTrack::curve(cameras, records[record], which);
        for (uint32_t k = 0; k < c.count; ++k) v.push_back(c.points[k].value);
        return v;
    };
    std::vector<std::vector<float>> before[4];
    const int curves[] = {kCurvePositionX, kCurvePositionY, kCurvePositionZ, kCurveLookX, kCurveLookY, kCurveLookZ, kCurveZoom};
    for (int r = 0; r < 4; ++r) {
        for (int which : curves) before[r].push_back(values(r, which));
    }

    LoadedCourse c;
    settings_set_course_scale(0, 150);
    settings_set_course_scale(1, 50);
    settings_set_course_scale(2, 200);
    course_scale_choose(&c, nullptr);
    course_scale_apply(&c, c.block, cameras);
    const double x = 1.5, y = 0.5, z = 2.0, h = std::sqrt(x * z), lap = scaledLap(x, z);
    const CameraTrackHeader* header = CameraTrack::header(cameras);
    EXPECT_NEAR(header->lapLength, lap, lap * 2e-4);
    EXPECT_NEAR(header->endPosition, lap, lap * 2e-4);
    const double axis[7] = {x, y, z, x, y, z, 1.0};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(flags[r]);
        EXPECT_NEAR(records[r].start, 250 * x, 0.5);
        EXPECT_NEAR(records[r].end, 400 * x, 0.5);
        const bool moves = (flags[r] & 3) == 0, zooms = (flags[r] & 12) != 0;
        EXPECT_FLOAT_EQ(records[r].zoomMin, zooms ? float(1 * h) : 1.0f);
        EXPECT_FLOAT_EQ(records[r].zoomMax, zooms ? float(3 * h) : 3.0f);
        for (int k = 0; k < 7; ++k) {
            const double factor = k < 6 ? (moves ? axis[k] : 1.0) : (zooms && !(flags[r] & 16) ? h : 1.0);
            const std::vector<float> now = values(r, curves[k]);
            ASSERT_EQ(now.size(), before[r][size_t(k)].size()) << k;
            for (size_t p = 0; p < now.size(); ++p) EXPECT_FLOAT_EQ(now[p], float(before[r][size_t(k)][p] * factor)) << k << " " << p;
        }
    }
    uint32_t zones = 0;
    const CameraZone* zone = CameraTrack::zones(cameras, zones);
    ASSERT_EQ(zones, 1u);
    EXPECT_NEAR(zone->from, 250 * x, 0.5);
    EXPECT_NEAR(zone->to, 400 * x, 0.5);
}

// The ambient sound sources move with the course: every group's two anchors and its points, by
// x, y, z, each group once; here air with two groups and the crowds with one.
TEST_F(CourseScaleTest, TheSoundSourcesFollowTheScale) {
    coursebuild::Course course = loopCourse();
    course.hasSound = true;
    coursebuild::SoundGroup a, b, crowd;
    a.anchor0 = {10, 1, 20};
    a.anchor1 = {30, 2, 40};
    a.points = {{{5, 1, -7, 0.5f}}, {{-6, 2, 8, 1.0f}}};
    b.anchor0 = {-100, 3, 50};
    b.anchor1 = {100, 4, -50};
    b.points = {{{0, 0, 0, 1.0f}}};
    crowd.anchor0 = {200, 0, 10};
    crowd.anchor1 = {400, 0, -10};
    crowd.points = {{{300, 5, 0, 0.8f}}, {{310, 6, -2, 0.8f}}, {{320, 7, -4, 0.8f}}};
    course.sound.sources[0] = {a, b};
    course.sound.sources[3] = {crowd};
    LoadedCourse loaded(course);
    const CourseBlock& block = loaded.block;
    ASSERT_TRUE(kzqx_sound::courseSoundRelocate({block.data, block.size, block.word(140)}, "loop"));
    // Every point of every group of the five lists, in order: the two anchors, then its points.
    auto points = [&]() {
        std::vector<float> out;
        const uint32_t sound = block.word(140);
        for (uint32_t k = 0; k < 5; ++k) {
            const uint32_t list = block.word(sound + 20 + 4 * k);
            if (!list) continue;
            for (uint32_t i = 0; i < block.word(list); ++i) {
                const uint32_t group = block.word(list + 4 + 4 * i);
                const uint32_t n = block.word(group);
                for (uint32_t at : {16u, 32u}) {
                    const float* p = block.at<float>(group + at, 3);
                    out.insert(out.end(), p, p + 3);
                }
                for (uint32_t j = 0; j < n; ++j) {
                    const float* p = block.at<float>(group + 48 + 16 * j, 4);
                    out.insert(out.end(), p, p + 4);
                }
            }
        }
        return out;
    };
    const std::vector<float> before = points();
    ASSERT_EQ(before.size(), 42u);  // two anchors (3 values) and the points (4) of each group
    settings_set_course_scale(0, 150);
    settings_set_course_scale(1, 50);
    settings_set_course_scale(2, -200);
    course_scale_choose(&loaded, nullptr);
    course_scale_apply(&loaded, block, CameraTrackSet{});
    const std::vector<float> after = points();
    ASSERT_EQ(after.size(), before.size());
    // The layout above: anchors are three values, points four (the volume unscaled).
    const float factor[3] = {1.5f, 0.5f, -2.0f};
    size_t i = 0;
    for (const auto& groups : {std::vector<size_t>{2, 1}, std::vector<size_t>{3}}) {
        for (size_t n : groups) {
            for (int anchor = 0; anchor < 2; ++anchor, i += 3)
                for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(after[i + k], before[i + k] * factor[k]) << i + k;
            for (size_t j = 0; j < n; ++j, i += 4) {
                for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(after[i + k], before[i + k] * factor[k]) << i + k;
                EXPECT_EQ(after[i + 3], before[i + 3]) << "the volume";
            }
        }
    }
    EXPECT_EQ(i, after.size());
}

// The course's lights follow the scale (x 1.5, y 0.5, z 2): the draw distance by the largest
// factor (at least 1), the horizontal sizes by the horizontal mean, each light's range by the
// volume mean and its fall-offs by its inverse and inverse square, a light's or a lamp's place
// by the three factors when its fourth value marks it as placed.
TEST_F(CourseScaleTest, TheLightsFollowTheScale) {
    const double x = 1.5, y = 0.5, z = 2.0, d = 2.0, h = std::sqrt(x * z), v = std::cbrt(x * y * z);
    std::vector<std::pair<uint32_t, double>> scaled = {{32, d}, {112, h}, {2720, h}, {3152, h}};
    std::vector<std::pair<uint32_t, float>> values;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t r = 208 + 128 * i;
        scaled.insert(scaled.end(), {{r + 64, v}, {r + 88, 1 / v}, {r + 92, 1 / (v * v)}});
        const bool placed = i != 2;
        values.push_back({r + 12, placed ? 1.0f : 0.0f});
        for (uint32_t k = 0; k < 3; ++k) scaled.push_back({r + 4 * k, placed ? (k == 0 ? x : k == 1 ? y : z) : 1.0});
        const uint32_t lamp = 2768 + 80 * i;
        values.push_back({lamp + 12, placed ? 2.0f : 0.0f});
        for (uint32_t k = 0; k < 3; ++k) scaled.push_back({lamp + 4 * k, placed ? (k == 0 ? x : k == 1 ? y : z) : 1.0});
    }
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t r = 3168 + 64 * i;
        scaled.insert(scaled.end(), {{r + 20, v}, {r + 36, 1 / v}, {r + 40, 1 / (v * v)}, {r + 48, d}});
    }
    for (const auto& [offset, factor] : scaled) values.push_back({offset, 3.0f + float(offset % 97)});
    coursebuild::Course course = loopCourse();
    course.lightingValues = values;
    LoadedCourse loaded(course);
    const CourseBlock& block = loaded.block;
    const uint32_t lighting = block.word(128);
    ASSERT_NE(lighting, 0u);
    auto at = [&](uint32_t offset) { return *block.at<float>(lighting + offset); };
    std::vector<float> before;
    for (const auto& s : scaled) {
        before.push_back(at(s.first));
        ASSERT_EQ(before.back(), 3.0f + float(s.first % 97)) << "offset " << s.first;
    }
    settings_set_course_scale(0, 150);
    settings_set_course_scale(1, 50);
    settings_set_course_scale(2, 200);
    course_scale_choose(&loaded, nullptr);
    course_scale_apply(&loaded, block, CameraTrackSet{});
    for (size_t i = 0; i < scaled.size(); ++i) {
        EXPECT_NEAR(at(scaled[i].first), before[i] * scaled[i].second, 1e-5 * std::fabs(before[i] * scaled[i].second))
            << "offset " << scaled[i].first;
    }
}
