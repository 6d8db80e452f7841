// The gameplay options as the race's organisation takes them (the rev cut and the clutch
// shifting from the settings, never for a replay or the demo), the course mode's lines handed
// to the conductor, and the grid's places beyond the course's own read off the race's road and
// walls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../dynamics/course_files_fake.h"
#include "course_builder/course_builder.h"
#include "files/settings/settings.h"
#include "game/database/name_code.h"
#include "game/flow/race_memory.h"
#include "game/options/gear_shift.h"
#include "game/options/race_grid.h"
#include "game/options/rev_limiter.h"
#include "game/race/conductor/conductor_services.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/course/race_course.h"
#include "game/race/object/race_replay_information.h"
#include "game/race/options/race_options.h"
#include "game/race/setup/race_information.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"
#include "game/race/setup/race_services.h"
#include "kernel/game_heap.h"
#include "support/log_capture.h"

namespace {

// The three kinds of race information: a race of the player's, the arcade demo and a replay.
struct Informations {
    RaceArcadeInformation race;
    RaceArcadeDemoInformation demo;
    std::vector<uint8_t> saved = std::vector<uint8_t>(65536, 0);
    saved_race::View view;
    RaceReplayInformation replay{[this] {
        view.data = saved.data();
        view.size = view.headerSize = uint32_t(saved.size());
        return view;
    }()};
};

TEST(RaceOptions, TheRealisticRevCutIsTheSettingsForThePlayersRacesOnly) {
    Informations info;
    struct Case {
        int revCut;
        RaceInformation* information;
        bool realistic;
    };
    const Case cases[] = {
        {1, &info.race, true}, {0, &info.race, false}, {1, &info.demo, false}, {1, &info.replay, false},
        {0, &info.replay, false},
    };
    const int kept = settings_rev_cut();
    for (const Case& k : cases) {
        RaceOrganization organization;
        settings_set_rev_cut(k.revCut);
        rev_limiter_from_settings(organization, *k.information);
        EXPECT_EQ(rev_limiter_realistic(&organization), k.realistic) << k.revCut << " " << (k.information == &info.race);
        rev_limiter_set(organization, false, "test");
    }
    settings_set_rev_cut(kept);
}

// The settings' shift behaviour (1 realistic, 2 the clutch, with the H-shifter bit) goes to the
// player's race; a replay and the demo get none, whatever the settings say, and keep the players'
// flags of the race before.
TEST(RaceOptions, TheShiftModeOfTheSettingsNeverReachesAReplayOrTheDemo) {
    Informations info;
    struct Case {
        int behaviour;
        bool hShifter;
        RaceInformation* information;
        int flags;
    };
    const Case cases[] = {
        {0, false, &info.race, 0}, {1, false, &info.race, 1}, {2, false, &info.race, 3}, {2, true, &info.race, 7},
        {2, true, &info.demo, 0},  {2, true, &info.replay, 0}, {1, false, &info.replay, 0},
    };
    const int keptBehaviour = settings_shift_behavior();
    const bool keptShifter = settings_h_shifter();
    int players = 0;
    for (const Case& k : cases) {
        RaceOrganization organization;
        settings_set_shift_behavior(k.behaviour);
        settings_set_h_shifter(k.hShifter);
        LogCapture log;
        gear_shift_race_start(organization, *k.information);
        const bool clutch = log.contains("PC: gear shift: the clutch mode - the players' manual gearboxes worked by their clutch\n");
        const bool shifter = log.contains(
            "PC: gear shift: the clutch mode - the players' manual gearboxes worked by their clutch, their gears from their H-shifters\n");
        EXPECT_EQ(clutch, k.flags == 3) << log.text();
        EXPECT_EQ(shifter, k.flags == 7) << log.text();
        EXPECT_EQ(gear_shift_flags_of(&organization), k.flags) << k.behaviour << " " << k.hShifter;
        if (k.information == &info.race) players = k.flags;
        EXPECT_EQ(gear_shift_players_flags(), players) << k.behaviour << " " << k.hShifter;
        gear_shift_set(organization, 0, "test");
    }
    settings_set_shift_behavior(keptBehaviour);
    settings_set_h_shifter(keptShifter);
}

// The conductor's lines of a course mode are the mode's checkpoints, each one.
TEST(RaceOptions, TheConductorTakesEveryLineOfTheCourseMode) {
    installGameplayOptions();
    ASSERT_NE(conductorServices().courseModeLines, nullptr);
    const struct {
        int mode;
        std::vector<float> lines;
    } rows[] = {{0, {}}, {2, {400.0f}}, {3, {400.0f, 1000.0f}}, {4, {400.0f, 1000.0f, 6845.0f}}};
    for (const auto& r : rows) {
        RaceOrganization organization;
        organization.courseMode = r.mode;
        float lines[3] = {-7.0f, -7.0f, -7.0f};
        EXPECT_EQ(conductorServices().courseModeLines(organization, 10000.0f, lines), int(r.lines.size())) << r.mode;
        for (size_t n = 0; n < 3; ++n) EXPECT_EQ(lines[n], n < r.lines.size() ? r.lines[n] : -7.0f) << r.mode << " line " << n;
    }
}

// The synthetic loop (3000 m, 10 m wide; the start line at the origin on a straight from x -500
// to 500 m, left-hand bends of radius R = 500 / pi m), with its racing lines and four start
// places 10 m apart, alternately the given distance to the right and the left of the line: on the
// straight before the line (300 to 330 m before it) or in the bend before that straight (560 to
// 590 m before the line).
class GridRace {
public:
    static constexpr uint32_t kUnit = 13631488, kBlock = 13631616;
    static constexpr double kR = 500.0 / 3.14159265358979323846;

    GridRace(bool walls, float across, bool bend) : bend_(bend) {
        void* block = gameHeapAlloc(kBlock);
        gameHeapFree(raceCourseArena().attachBlock(block, kBlock, kUnit));
        coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
        coursebuild::addLoopLines(c, 1000.0f, 500.0f);
        if (walls) {
            coursebuild::roadSideWalls(c);
        } else {
            c.walls.clear();
        }
        for (coursebuild::Section& s : c.sections) {
            for (coursebuild::Triangle& t : s.triangles) t.second &= ~1, t.surface = 0;
        }
        c.starts.clear();
        for (int i = 0; i < 4; ++i) {
            const double right = i % 2 ? -across : across;
            double x, y;
            at(bend ? 560.0 + 10.0 * i : 300.0 + 10.0 * i, right, x, y);
            c.starts.push_back({float(x), 0.25f, float(-y), 0.0f});  // the physics frame's y is -z
        }
        coursebuild::Options options;
        options.base = 0x00C00000;
        courseFilesReset();
        files.add("courses/US", "loop", coursebuild::build(c, options));
        courseRegionFolderFrom(files);
        organization.setEntries(&entries);
        organization.setCourse(&course);
        organization.courseCode = nameToCode("loop");
        loaded = course.load(organization.courseCode);
        organization.reset();
        conductor.setOrganization(&organization);
        conductor.count = 0;
        conductor.initialize(0);
        grid_forget();
    }
    ~GridRace() {
        grid_forget();
        course.freeData();
        if (void* block = raceCourseArena().detachBlock()) gameHeapFree(block);
        courseFilesReset();
    }
    // The point `before` metres before the start line, `right` metres to the right of the
    // centre line (physics frame).
    static void at(double before, double right, double& x, double& y) {
        if (before <= 500.0) {
            x = -before, y = -right;
            return;
        }
        // The bend, driven anticlockwise round (-500, R): the right side is outwards.
        const double theta = (before - 500.0) / kR, r = kR + right;
        x = -500.0 - r * std::sin(theta);
        y = kR - r * std::cos(theta);
    }
    // Car a's grid place: how far right of the centre line it stands, and how far before the
    // start line.
    void place(int a, double& right, double& before) {
        float p[3] = {0, 0, 0};
        float heading = 0.0f;
        conductorServices().gridPlace(conductor, organization, a, p, heading);
        if (!bend_) {
            right = -p[1];
            before = -p[0];
            return;
        }
        const double dx = p[0] + 500.0, dy = p[1] - kR;
        right = std::hypot(dx, dy) - kR;
        before = 500.0 + kR * std::atan2(-dx, -dy);
    }

    FakeCourseFiles files;
    RaceCourse& course = *new RaceCourse();
    RaceEntryPS2& entries = *new RaceEntryPS2();
    RaceOrganization organization;
    DynamicsConductor conductor;
    bool loaded = false;

private:
    bool bend_;
};

// Behind the course's four places the rows go on every 20 m, the cars alternately right and left
// at the grid's distance across, as far as the road under a car and the walls beside it allow:
// else nearer the line (three quarters, a half, ... of the distance).
TEST(RaceOptions, GridPlacesBeyondTheCoursesOwnStandOnTheRoadClearOfTheWalls) {
    installGameplayOptions();
    struct Case {
        bool walls, bend;
        float across;  // of the course's places
        float made;    // of the places made behind them
    };
    const Case cases[] = {
        {true, false, 2.5f, 2.5f},
        // 3.9 m across: a car reaches to 5.1 m (its box 1.2 m each side), into the wall at 5 m;
        // at three quarters of it (2.925 m) it is clear.
        {true, false, 3.9f, 2.925f},
        {false, false, 3.9f, 3.9f},
        // 6 m across stands off the road (its probes 1 m each side); 4.5 m still does; 3 m not.
        {false, false, 6.0f, 3.0f},
        {true, true, 2.5f, 2.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.walls ? "walls, " : "no walls, ") << (k.bend ? "bend, " : "straight, ") << k.across
                                        << " m across");
        GridRace race(k.walls, k.across, k.bend);
        ASSERT_TRUE(race.loaded);
        for (int a = 4; a < 8; ++a) {
            double right = 0.0, before = 0.0;
            race.place(a, right, before);
            const int row = (a - 4) / 2 + 1;
            // The third and fourth places are the last row; each made row is 20 m behind it.
            const double expected = (k.bend ? 560.0 : 300.0) + (a % 2 == 0 ? 20.0 : 30.0) + 20.0 * row;
            EXPECT_NEAR(before, expected, 0.1) << "place " << a + 1;
            EXPECT_NEAR(right, a % 2 == 0 ? k.made : -k.made, 0.05) << "place " << a + 1;
        }
    }
}

}  // namespace
