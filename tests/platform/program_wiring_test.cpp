// The program's start-up wiring, called as the program calls it before its first game thread:
// the hooks it leaves at their stand-ins are exactly the declared list (the one the end-to-end
// walk and CONTRIBUTING.md's "Not built yet" hold), and the hooks whose neighbours exist reach them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/log/service_hooks.h"
#include "base/numbers/race_random.h"
#include "game/carmodel/car_model_index.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/dynamics/course_files.h"
#include "game/hud/objects/race_display_events.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/race/conductor/conductor_services.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"
#include "kernel/static_init.h"
#include "kz8pc/startup.h"
#include "support/log_capture.h"

namespace {

// A list, so that an empty one (every hook set) is still one.
const std::vector<std::string> kDeclaredAtDefault = {
#include "hooks_at_default.inc"
};

// The game's whole code linked as in the program, so that every area's hooks are registered.
void (*volatile gWiringGameThread)(void*) = game_thread_main;

std::set<std::string> wiringAtDefault() {
    const char* names[512];
    const int n = service_hooks_at_default(names, 512);
    EXPECT_LE(n, 512);
    return std::set<std::string>(names, names + std::min(n, 512));
}

// Four region folders of one course file each.
class WiringCourseFolders : public CourseFileSystem {
public:
    bool folderExists(const char* path) override {
        for (const char* f : {"courses/JP", "courses/US", "courses/UK", "courses/EU"})
            if (std::strcmp(path, f) == 0) return true;
        return false;
    }
    void listFolder(const char*, void (*each)(const char* name, void* user), void* user) override { each("a", user); }
    uint32_t fileSize(const char*) override { return 64; }
    bool loadFile(const char*, void*, uint32_t) override { return true; }
};

}  // namespace

TEST(ProgramWiring, LeavesExactlyTheDeclaredHooksAtTheirStandIns) {
    ASSERT_NE(gWiringGameThread, nullptr);
    program_wiring_install();
    const std::set<std::string> declared(kDeclaredAtDefault.begin(), kDeclaredAtDefault.end());
    const std::set<std::string> found = wiringAtDefault();
    for (const std::string& name : found)
        EXPECT_TRUE(declared.count(name)) << name << ": at its stand-in after the wiring, and not declared";
    for (const std::string& name : declared)
        EXPECT_TRUE(found.count(name)) << name << ": declared, but the wiring sets it (or no such hook)";
}

// Region 0 takes course region 1 (JP), region 1 takes 2 (US), region 2 takes 3 (UK) and regions
// 3 to 6 take 4 (Europe); the course list then reads that region's folder.
TEST(ProgramWiring, TheRegionChosenAtBootPicksItsCourseFolder) {
    program_wiring_install();
    const char* const expected[7] = {"courses/JP/a", "courses/US/a", "courses/UK/a", "courses/EU/a",
                                     "courses/EU/a", "courses/EU/a", "courses/EU/a"};
    const int32_t kept = regionSetting.value;
    WiringCourseFolders folders;
    for (int region = 0; region < 7; ++region) {
        regionSelect(region);
        courseRegionFolderFrom(folders);
        char path[256];
        ASSERT_NE(courseFilePath(nameToCode("a"), path), nullptr);
        EXPECT_STREQ(path, expected[region]) << "region " << region;
    }
    courseFilesReset();
    regionSelect(kept);
}

TEST(ProgramWiring, TheConductorsTimingReachesTheDisplay) {
    program_wiring_install();
    RaceOrganization race;
    conductorServices().displayEvent(race, kDisplayLapTime, 1, 3, 0);
    conductorServices().displayEvent(race, kDisplayGeneralTime, 1, 61234, 0);
    RaceDisplayLapTimeEvent lap;
    ASSERT_EQ(lap.peek(race.queue, 0), 1);
    EXPECT_EQ(lap.car, 1);
    EXPECT_EQ(lap.lap, 3);
    RaceDisplayGeneralTimeEvent time;
    time.car = 1;
    ASSERT_EQ(time.peek(race.queue, 0), 1);
    EXPECT_EQ(time.time(), 61234);
}

// A garage car's model file comes from the car models' index, and the menus' car holder shows the
// car the menu state is given.
TEST(ProgramWiring, GarageCarsReachTheModelIndexAndTheMenuCar) {
    program_wiring_install();
    carNameIndexLoadFrom([](const char*, void (*each)(const char*, void*), void* user) {
        each("supra", user);
        each("r34", user);
    });
    ASSERT_NE(kzqx_game::gameStatusHooks().carFileName, nullptr);
    EXPECT_STREQ(kzqx_game::gameStatusHooks().carFileName(nameToCode("r34")), "r34");
    EXPECT_STREQ(kzqx_game::gameStatusHooks().carFileName(nameToCode("supra")), "supra");
    carNameIndexReset();

    MenuCarHolder* holder = MenuCarHolder::create();
    ASSERT_NE(holder, nullptr);
    kzqx_game::MenuState state{};
    state.reset();
    kzqx_game::GarageCar cell;
    cell.record.equipment[0] = 9;
    state.setMenuCar(&cell);
    ASSERT_NE(holder->shownEquipment(), nullptr);
    EXPECT_EQ(holder->shownEquipment()->equipment[0], 9);
    MenuCarHolder::destroyForTest();
}

// A game status saved keeps the race's random sequence where it stood, and loading it puts the
// sequence back there.
TEST(ProgramWiring, SavesCarryTheRacesRandomSequence) {
    program_wiring_install();
    const kzqx_game::GameStatusHooks& hooks = kzqx_game::gameStatusHooks();
    ASSERT_NE(hooks.raceRandomState, nullptr);
    ASSERT_NE(hooks.restoreRaceRandom, nullptr);
    RaceRandom::setState(0x13579BDu);
    EXPECT_EQ(hooks.raceRandomState(), 0x13579BD);
    const float next = RaceRandom::draw(1);
    hooks.restoreRaceRandom(0x13579BD);
    EXPECT_EQ(RaceRandom::draw(1), next) << "the sequence goes on from the saved state";
}

// Every console unit of the program registers its initialiser, each in the console's list; their
// tables fill the same whether they run once or again.
TEST(ProgramWiring, EveryConsoleUnitRunsItsInitialiser) {
    LogCapture log;
    static_init_run();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"static init: 49 initialisers run"});
}
