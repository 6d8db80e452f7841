// The data logger's course map file: its header read and its picture's set placed in the file's
// own buffer; damaged files refused whole with a log line; the demo disc's maps put each point of
// the loop on its road in its sector's colour number, by the placement the screens use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "course_builder/course_builder.h"
#include "demo_logger_maps.h"
#include "demo_race_files.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/gl_tex1.h"
#include "game/hud/logger/logger_course_map.h"
#include "tex1_builder/tex1_builder.h"

namespace {

class LoggerCourseMapTest : public testing::Test {
protected:
    void SetUp() override { rvg_game_memory_set(memory_, sizeof memory_); }
    void TearDown() override { rvg_game_memory_set(nullptr, uint64_t(1) << 32); }
    // The file copied into the game's memory, 64-byte aligned as the race's buffer is.
    uint8_t* place(const std::string& file) {
        uint8_t* at = memory_ + (64 - reinterpret_cast<uintptr_t>(memory_) % 64) % 64;
        std::memcpy(at, file.data(), file.size());
        return at;
    }
    alignas(64) uint8_t memory_[1 << 18] = {};
};

uint32_t get32(const std::string& b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void put32(std::string& b, uint32_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void putf(std::string& b, uint32_t at, float v) { std::memcpy(&b[at], &v, 4); }

// A map of a 64 x 32 picture placed 80 bytes into its file, made for address 0x1000.
std::string smallMap() {
    Tex1Build t;
    t.textures.resize(1);
    t.variationTable = true;
    t.variations.assign(3, {0});
    const std::vector<uint8_t> set = tex1_build(t, 80);
    std::string file(80, '\0');
    put32(file, 4, 0x1000);
    put32(file, 16, 64);
    put32(file, 20, 32);
    putf(file, 24, 10.0f);
    putf(file, 28, -5.0f);
    putf(file, 32, 0.5f);
    putf(file, 36, 90.0f);
    put32(file, 48, 0x1000 + 80);
    file.append(set.begin(), set.end());
    return file;
}

TEST_F(LoggerCourseMapTest, AMapsHeaderPlacesTheCourseOnItsPicture) {
    const std::string file = smallMap();
    uint8_t* at = place(file);
    LoggerCourseMap map;
    ASSERT_TRUE(loggerCourseMapRead(at, uint32_t(file.size()), "logger/x", &map));
    EXPECT_EQ(map.width, 64u);
    EXPECT_EQ(map.height, 32u);
    EXPECT_EQ(map.set, at + 80);
    EXPECT_EQ(texture_set_clut_variations(map.set), 3);
    // A quarter turn: (x, z) = (20, 4) turns to (-4, 20); less the origin (10, -5), by 0.5, from
    // the picture's middle (32, 16).
    float u, v;
    loggerCourseMapPoint(map, 20, 4, &u, &v);
    EXPECT_NEAR(u, (-4 - 10) * 0.5f + 32, 1e-4);
    EXPECT_NEAR(v, (20 + 5) * 0.5f + 16, 1e-4);
}

TEST_F(LoggerCourseMapTest, ADamagedMapIsRefusedWhole) {
    struct Case {
        const char* what;
        void (*damage)(std::string&);
        uint32_t cutTo;  // 0: the whole file
    };
    const Case cases[] = {
        {"shorter than its header", [](std::string&) {}, 40},
        {"no picture width", [](std::string& f) { put32(f, 16, 0); }, 0},
        {"a picture wider than 2048", [](std::string& f) { put32(f, 16, 2049); }, 0},
        {"a scale that is no number", [](std::string& f) { put32(f, 32, 0x7FC00000u); }, 0},
        {"the set before the header's end", [](std::string& f) { put32(f, 48, 0x1000 + 32); }, 0},
        {"the set past the file's end", [](std::string& f) { put32(f, 48, 0x1000 + 0x10000); }, 0},
        {"the set below the base", [](std::string& f) { put32(f, 48, 0x0FF0); }, 0},
        {"no set there", [](std::string& f) { f[80] = 'X'; }, 0},
        {"the file cut inside its set", [](std::string&) {}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = smallMap();
        c.damage(file);
        uint8_t* at = place(file);
        const std::string before(reinterpret_cast<char*>(at), file.size());
        LoggerCourseMap map;
        map.width = 7;
        EXPECT_FALSE(loggerCourseMapRead(at, c.cutTo ? c.cutTo : uint32_t(file.size()), "logger/x", &map));
        EXPECT_EQ(map.width, 7u) << "nothing taken";
        EXPECT_EQ(std::string(reinterpret_cast<char*>(at), file.size()), before) << "nothing changed";
    }
}

// The demo's map of the loop: every 50 m of the centre line (away from the sectors' ends) lands on a road pixel numbered 1 +
// its sector (the course's key-1 markers start the sectors after the first), by the game's
// placement of a point; one colour table a sector and one for none.
TEST_F(LoggerCourseMapTest, TheDemoMapShowsTheLoopsSectorsWhereTheCourseIs) {
    demo_disc::DemoFiles files;
    demo_disc::add_logger_maps(files);
    std::string file;
    for (const auto& [path, bytes] : files)
        if (path == "logger/a") file = bytes;
    ASSERT_FALSE(file.empty());
    // The picture's colour numbers, 128 a row, as the file holds them.
    const uint32_t uploads = get32(file, 64 + 28);
    const std::string pixels = file.substr(get32(file, uploads));

    const coursebuild::Course course = demo_disc::demo_course();
    std::vector<float> starts;
    for (const coursebuild::Marker& m : course.markers)
        if (m.kind == 2 && m.key == 1) starts.push_back(m.value);
    ASSERT_EQ(starts.size(), 1u);

    uint8_t* at = place(file);
    LoggerCourseMap map;
    ASSERT_TRUE(loggerCourseMapRead(at, uint32_t(file.size()), "logger/a", &map));
    EXPECT_EQ(texture_set_clut_variations(map.set), 3);
    // Points away from the sectors' ends: the road's band is some 20 m wide on the map.
    std::vector<float> along = {25};
    for (float s = 100; s < course.length - 50; s += 50) along.push_back(s);
    for (float s : along) {
        double x, z, dx, dz;
        coursebuild::loopCentre(demo_disc::kDemoStraight, demo_disc::kDemoHalfCircle, s, x, z, dx, dz);
        float u, v;
        loggerCourseMapPoint(map, float(x), float(z), &u, &v);
        ASSERT_GE(u, 0);
        ASSERT_GE(v, 0);
        ASSERT_LT(u, float(map.width));
        ASSERT_LT(v, float(map.height));
        const int expected = 1 + (s >= starts[0] ? 1 : 0);
        EXPECT_EQ(int(uint8_t(pixels[size_t(int(v)) * 128 + size_t(int(u))])), expected) << "at " << s << " m";
    }
}

}  // namespace
