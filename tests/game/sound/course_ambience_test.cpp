// Course ambience: a course sound block made here, moved to where its course was loaded and
// refused when damaged; the levels, Doppler pitch, crowd gates, tunnels and reverb worked out
// here from the emitters' positions against what the frame plays.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sound/spu2.h"
#include "game/sound/course_ambience.h"
#include "log_capture.h"

using namespace kzqx_sound;

namespace {

class AmbienceFpMode {
public:
    AmbienceFpMode() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~0x6000u) | 0x6000u | 0x8040u); }
    ~AmbienceFpMode() { _mm_setcsr(saved_); }
    AmbienceFpMode(const AmbienceFpMode&) = delete;
    AmbienceFpMode& operator=(const AmbienceFpMode&) = delete;

private:
    unsigned saved_;
};

constexpr double kPi = 3.141592653589793;
constexpr uint32_t kBlock = 256;     // where the sound block lies in the course
constexpr uint32_t kBase = 0x40000;  // the address it was written for

struct Point {
    float x, y, z, volume;
};
struct Group {
    int source;
    float anchor0[3], anchor1[3];
    std::vector<Point> points;
    float gate = 0;
};

// A course holding a sound block whose pointers are addresses relative to kBase.
struct Course {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> groupAt;  // each group's offset in the course
    CourseSoundBlock block() { return {bytes.data(), uint32_t(bytes.size()), kBlock}; }
    void put(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void putf(uint32_t at, float v) { std::memcpy(&bytes[at], &v, 4); }
    uint32_t get(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
    float getf(uint32_t at) const {
        float v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
};

Course makeCourse(const std::vector<Group>& groups) {
    Course c;
    c.bytes.assign(kBlock + 40, 0);
    std::memcpy(&c.bytes[kBlock], "AMBI", 4);
    c.put(kBlock + 4, kBase);
    for (int s = 0; s < kAmbientSources; ++s) {
        std::vector<const Group*> mine;
        for (const Group& g : groups)
            if (g.source == s) mine.push_back(&g);
        if (mine.empty()) continue;
        const uint32_t list = uint32_t(c.bytes.size());
        c.bytes.resize(list + 4 + 4 * mine.size());
        c.put(kBlock + 20 + 4 * uint32_t(s), list - kBlock + kBase);
        c.put(list, uint32_t(mine.size()));
        for (size_t i = 0; i < mine.size(); ++i) {
            const uint32_t at = uint32_t(c.bytes.size());
            c.bytes.resize(at + 48 + 16 * mine[i]->points.size());
            c.put(list + 4 + 4 * uint32_t(i), at - kBlock + kBase);
            c.put(at, uint32_t(mine[i]->points.size()));
            c.putf(at + 12, mine[i]->gate);
            std::memcpy(&c.bytes[at + 16], mine[i]->anchor0, 12);
            std::memcpy(&c.bytes[at + 32], mine[i]->anchor1, 12);
            std::memcpy(&c.bytes[at + 48], mine[i]->points.data(), 16 * mine[i]->points.size());
            c.groupAt.push_back(at);
        }
    }
    return c;
}

// The test's road: a point's course distance is its x, off the road below 0.
bool roadByX(void*, float x, float, float, float* distance) {
    if (x < 0) return false;
    *distance = x;
    return true;
}

struct AmbienceTest : ::testing::Test {
    AmbienceFpMode fp;
    AmbientSound a;
    void SetUp() override {
        setEffectsLevel(1.0f);
        setEffectsMuted(false);
        setRaceEffects(1.0f, true);
        initRaceAmbientSound(a);
        startAmbientSound(a);
    }
    Course placed(const std::vector<Group>& groups, float length = 1000.0f) {
        Course c = makeCourse(groups);
        EXPECT_TRUE(courseSoundRelocate(c.block(), "test"));
        courseSoundPlace(c.block(), length, roadByX, nullptr);
        return c;
    }
};

TEST_F(AmbienceTest, RelocationMovesEveryPointerToTheLoadedCourse) {
    Course c = makeCourse({{4, {}, {}, {{1, 2, 3, 0.5f}}}, {4, {}, {}, {{4, 5, 6, 0.25f}}}, {0, {}, {}, {{0, 0, 0, 1}}}});
    ASSERT_TRUE(courseSoundRelocate(c.block(), "test"));
    EXPECT_EQ(c.get(kBlock + 4), kBlock);
    const uint32_t sea = c.get(kBlock + 20 + 16);
    ASSERT_EQ(c.get(sea), 2u);
    EXPECT_EQ(c.get(sea + 4), c.groupAt[1]);
    EXPECT_EQ(c.get(sea + 8), c.groupAt[2]);
    EXPECT_EQ(c.get(c.get(kBlock + 20)) , 1u);
    EXPECT_EQ(c.get(c.get(kBlock + 20) + 4), c.groupAt[0]);
    EXPECT_EQ(c.get(kBlock + 24), 0u);  // no city
}

TEST_F(AmbienceTest, ADamagedBlockIsRefusedWithALogLineAndLeftAsItWas) {
    struct Damage {
        const char* what;
        void (*spoil)(Course&);
    };
    const Damage cases[] = {
        {"group count", [](Course& c) { c.put(c.get(kBlock + 36) - kBase + kBlock, 1000000); }},
        {"group outside", [](Course& c) { c.put(c.get(kBlock + 36) - kBase + kBlock + 4, kBase + 0x100000); }},
        {"point count", [](Course& c) { c.put(c.groupAt[0], 2); }},
        {"negative points", [](Course& c) { c.put(c.groupAt[0], 0xFFFFFFFFu); }},
        {"source outside", [](Course& c) { c.put(kBlock + 20, kBase + 0x7FFFFFF0u); }},
        {"shared list", [](Course& c) { c.put(kBlock + 20, c.get(kBlock + 36)); }},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        Course c = makeCourse({{4, {}, {}, {{1, 2, 3, 0.5f}}}});
        d.spoil(c);
        const std::vector<uint8_t> before = c.bytes;
        LogCapture log;
        EXPECT_FALSE(courseSoundRelocate(c.block(), "course9"));
        EXPECT_TRUE(log.contains("PC: course sound course9: damaged")) << log.text();
        EXPECT_EQ(c.bytes, before);
    }
    // A block past the course's end.
    Course c = makeCourse({});
    LogCapture log;
    EXPECT_FALSE(courseSoundRelocate({c.bytes.data(), kBlock + 20, kBlock}, "short"));
    EXPECT_TRUE(log.contains("PC: course sound short: damaged")) << log.text();
}

// One view at the origin, its right along +x; the level of one sea emitter by where it lies.
TEST_F(AmbienceTest, LevelsFollowDistanceAndSide) {
    struct Case {
        Point p;
        double left, right;
    };
    const double s45 = std::sin(kPi / 4);
    const Case cases[] = {
        {{0, 0, 64, 1.0f}, s45 * 0.5, s45 * 0.5},  // ahead at 64: half its volume, centred
        {{0, 0, 10, 1.0f}, s45, s45},              // at 10: its full volume
        {{10, 0, 0, 0.5f}, 0.0, 0.5},              // to the right
        {{-96, 0, 0, 0.9f}, 0.3, 0.0},             // to the left at 96: a third
        {{0, 0, 0, 0.4f}, s45 * 0.4, s45 * 0.4},   // at the listener
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.p.x + k.p.z);
        Course c = placed({{4, {}, {}, {k.p}}});
        AmbientRace race;
        updateAmbientSound(a, c.block(), race);
        EXPECT_NEAR(a.last.left[4], k.left, 1e-4);
        EXPECT_NEAR(a.last.right[4], k.right, 1e-4);
        EXPECT_NEAR(a.last.doppler[4], 1.0, 1e-6);
        const double m = std::max(k.left, k.right);
        EXPECT_EQ(a.last.priority[4], m >= 1 ? 0 : std::min(255, int((1 - m) * 255)));
    }
}

// With the sound trace on, every 60th frame (every 300th at its first level) logs the sources'
// levels and pitch in thousandths: here the sea to the right at 10 m, silent left, half right.
TEST_F(AmbienceTest, TheSoundTraceLogsTheLevelsInThousandths) {
    spu2::set_trace(2, [](const char*) {});
    Course c = placed({{4, {}, {}, {{10, 0, 0, 0.5f}}}});
    AmbientRace race;
    LogCapture log;
    for (int f = 0; f < 59; ++f) updateAmbientSound(a, c.block(), race);
    EXPECT_FALSE(log.contains("snd: ambient")) << log.text();
    updateAmbientSound(a, c.block(), race);
    spu2::set_trace(0, nullptr);
    EXPECT_TRUE(log.contains("snd: ambient: views 1, gain 1000, ")) << log.text();
    // Thousandths cut down: the half a float's rounding below 0.5 shows as 499.
    const std::string text = log.text();
    const size_t at = text.find(", sea ");
    ASSERT_NE(at, std::string::npos) << text;
    int left = -1, right = -1, pitch = -1;
    ASSERT_EQ(std::sscanf(text.c_str() + at, ", sea %d %d %d", &left, &right, &pitch), 3) << text;
    EXPECT_EQ(left, 0);
    EXPECT_NEAR(right, 500, 1);
    EXPECT_EQ(pitch, 1000);
}

TEST_F(AmbienceTest, DopplerFollowsTheListenersMotionAndLevelsClamp) {
    // Moving toward a point ahead at 1 a frame, away from one behind: each term weighted by
    // its level, averaged over the group's points.
    Course c = placed({{4, {}, {}, {{0, 0, 10, 1.0f}, {0, 0, -10, 0.5f}}}, {3, {}, {}, {{0, 0, 5, 3.0f}}}});
    AmbientRace race;
    race.view[0].velocity[2] = 1.0f;
    updateAmbientSound(a, c.block(), race);
    const double k = 5.524167;
    const double term = ((k / (k - 1) - 1) * 1.0 + (k / (k + 1) - 1) * 0.5) / 2;
    EXPECT_NEAR(a.last.doppler[4], 1 + term, 1e-5);
    // The crowds' 3 x sin(45 degrees) each side is held at full level.
    EXPECT_FLOAT_EQ(a.last.left[3], 1.0f);
    EXPECT_EQ(a.last.priority[3], 0);
    // Air and city with groups are heard everywhere at full level.
    Course air = placed({{0, {}, {}, {{500, 0, 500, 0.1f}}}});
    updateAmbientSound(a, air.block(), race);
    EXPECT_FLOAT_EQ(a.last.left[0], 1.0f);
    EXPECT_FLOAT_EQ(a.last.right[0], 1.0f);
    EXPECT_FLOAT_EQ(a.last.doppler[0], 1.0f);
    EXPECT_FLOAT_EQ(a.last.left[1], 0.0f);
}

TEST_F(AmbienceTest, CrowdGatesFollowTheCarsInTheirSection) {
    struct Case {
        float a0, a1;
        std::vector<float> cars;  // race-position order
        double target;
    };
    const Case cases[] = {
        {100, 200, {150, 500}, 1.0},       // the leader inside
        {200, 100, {500, 150}, 0.8},       // only the second car
        {100, 200, {500, 600, 120}, 0.64}, // only the third
        {950, 50, {990, 500}, 1.0},        // a section over the start line
        {950, 50, {500, 10}, 0.8},
        {950, 50, {500, 600}, 0.0},
        {100, 700, {300, 800}, 0.8},       // the shorter arc passes the start line
        {700, 600, {100, 650}, 0.8},       // a short arc late in the lap
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.a0 * 1000 + k.a1);
        Group g{3, {k.a0, 0, 0}, {k.a1, 0, 0}, {{0, 0, 5, 1.0f}}};
        Course c = placed({g});
        AmbientRace race;
        race.carCount = int32_t(k.cars.size());
        race.carDistance = k.cars.data();
        double gate = 0;
        for (int f = 0; f < 70; ++f) {
            updateAmbientSound(a, c.block(), race);
            gate = std::min(k.target, gate + 1.0 / 60);
            ASSERT_NEAR(c.getf(c.groupAt[0] + 12), gate, 1e-4) << "frame " << f;
        }
        EXPECT_NEAR(a.last.left[3], std::sin(kPi / 4) * k.target, 1e-4);
    }
    // An anchor off the road, or equal anchors: no gating.
    for (float off : {-5.0f, 100.0f}) {
        Course c = placed({{3, {100, 0, 0}, {off, 0, 0}, {{0, 0, 5, 1.0f}}}});
        AmbientRace race;
        updateAmbientSound(a, c.block(), race);
        EXPECT_NEAR(a.last.left[3], std::sin(kPi / 4), 1e-5);
    }
}

TEST_F(AmbienceTest, TunnelsDriveTheirNotesAndTheReverb) {
    Course c = placed({{4, {}, {}, {{0, 0, 10, 1.0f}}}});
    struct Case {
        int views;
        int32_t surface;
        double tunnel, tunnel2, reverbTarget;
    };
    const Case cases[] = {
        {1, 0x08, 1, 0, 0.5}, {1, 0x10, 0, 1, 0.25}, {1, 0x18, 0, 0, 0.25},
        {1, 0x07, 0, 0, 0.125}, {2, 0x08, 1, 0, 0.125}, {1, -1, 0, 0, 0.125},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.surface * 10 + k.views);
        initRaceAmbientSound(a);
        AmbientRace race;
        race.viewCount = k.views;
        race.view[0].eye[0] = -50;  // the first view hears the sea on its right
        race.view[k.views - 1].surface = k.surface;
        double depth = 0.125;
        for (int f = 0; f < 20; ++f) {
            updateAmbientSound(a, c.block(), race);
            depth += std::max(-1.0 / 36, std::min(1.0 / 36, k.reverbTarget - depth));
            ASSERT_NEAR(a.reverb_depth, depth, 1e-5);
        }
        EXPECT_FLOAT_EQ(a.last.tunnel, float(k.tunnel));
        EXPECT_FLOAT_EQ(a.last.tunnel2, float(k.tunnel2));
        if (k.views > 1) {
            // Split screen: mono, the louder side of the two views' sums, no Doppler.
            EXPECT_FLOAT_EQ(a.last.left[4], a.last.right[4]);
            EXPECT_GT(a.last.left[4], a.last.right[4] - 1e-6f);
            EXPECT_FLOAT_EQ(a.last.doppler[4], 1.0f);
        }
    }
    stopAmbientSound(a);
    EXPECT_EQ(a.active, 0u);
    EXPECT_FLOAT_EQ(a.reverb_depth, 0.125f);
}

TEST_F(AmbienceTest, NoSoundBlockMeansNothingHappens) {
    AmbientRace race;
    race.view[0].surface = 0x08;
    updateAmbientSound(a, CourseSoundBlock{}, race);
    EXPECT_EQ(a.frames, 0u);
    EXPECT_FLOAT_EQ(a.reverb_depth, 0.125f);
    EXPECT_FLOAT_EQ(a.last.tunnel, 0.0f);
}

TEST_F(AmbienceTest, TheCourseSoundLineCountsSourcesEmittersAndSections) {
    spu2::set_trace(1, [](const char*) {});
    LogCapture log;
    Course c = makeCourse({{3, {100, 0, 0}, {200, 0, 0}, {{0, 0, 5, 0.25f}, {1, 0, 0, 1.5f}}},
                           {3, {100, 0, 0}, {-1, 0, 0}, {{0, 0, 5, NAN}}},
                           {4, {}, {}, {{0, 0, 5, 0.5f}}}});
    ASSERT_TRUE(courseSoundRelocate(c.block(), "test"));
    courseSoundPlace(c.block(), 1000.0f, roadByX, nullptr);
    spu2::set_trace(0, nullptr);
    EXPECT_TRUE(log.contains("snd: course sound AMBI (no samples: it places the ambient effects): sources air 0, city 0, "
                             "group 2 0, crowds 2, sea 1; 4 emitters, volume 25..150 % (some not finite); crowds sections "
                             "on the runway 1 of 2"))
        << log.text();
}

}  // namespace
