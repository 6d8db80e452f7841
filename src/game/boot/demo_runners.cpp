// The runners of the races nobody drives live: the attract demo the title screen falls into when
// left alone, the preview of a career race, and the replay theatre, which plays a replay from a
// memory card or one of the game data's demonstration replays.
#include <vector>

#include "base/stdlib/game_printf.h"
#include "game/cars/race_database.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/flow/race_memory.h"
#include "game/race/kinds/attract_demo.h"
#include "game/race/kinds/race_arcade.h"
#include "game/race/object/replay_theatre.h"
#include "game/race/object/saved_race_kinds.h"
#include "game/race/setup/race_information.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/race_services.h"
#include "game/save/game_status.h"
#include "game/services/flow_services.h"
#include "kernel/game_heap.h"

namespace {

constexpr uint32_t kControlBlockSize = 0x20000;
constexpr uint32_t kControlBlocks = 2;
// The card screens' icons work in a buffer of their own.
constexpr uint32_t kCardWorkBuffer = 0xd00000;

int courseKindOf(const char* course) { return course ? race_course_kind(nameToCode(course)) : 0; }

int raceCourseKindOf(const char* race) {
    RaceDataBase db;
    if (!race || !db.select(nameToCode(race))) return -1;
    return db.getCourseKind();
}

// A demo race in demo mode until it ends; its end code.
int runDemoRace(RaceArcadeDemoInformation& information) {
    RaceOrganization* organization = information.createOrganization();
    if (!organization) return 0;
    int endCode = 0;
    if (RaceArcadeDemo* race = RaceArcadeDemo::create()) {
        race->organization = organization;
        race->run(kRaceDemo, 1);
        endCode = race->endCode;
        RaceArcadeDemo::destroy(race);
    }
    delete organization;
    return endCode;
}

}  // namespace

bool runArcadeDemo() {
    const ProductConfig* config = ProductConfig::instance();
    std::vector<AttractDemoEntry> entries;
    if (config) {
        for (int i = 0; i < config->demoCount(); ++i) {
            AttractDemoEntry e;
            e.race = config->demoRace(i);
            e.course = config->demoCourse(i);
            e.shopCar = config->demoShopCar(i);
            e.shopCarPosition = config->demoShopCarPosition(i);
            e.requirement = config->demoRequirement(i);
            entries.push_back(e);
        }
    }
    const bool licenceS = gameStatus && gameStatus->hasLicenceS();
    const AttractDemoChoice choice = attractDemoChoose(entries, attractDemoIndex(), licenceS, courseKindOf, raceCourseKindOf);
    if (choice.entry < 0) {
        gamePrintf("PC: attract demo: the demo list holds no race that may be shown\n");
        return false;
    }
    raceEnter(kControlBlockSize, kControlBlocks);
    const AttractDemoEntry& e = entries[size_t(choice.entry)];
    int endCode = 0;
    {
        RaceArcadeDemoInformation information;
        const bool hasCar = e.shopCar && e.shopCar[0] && e.shopCar[0] != '-';
        information.demoCarCode = hasCar ? nameToCode(e.shopCar) : 0;
        information.demoCarCount = hasCar ? e.shopCarPosition : 0;
        information.setTimeLimit(config ? config->demoTimeLimit() : 0);
        const uint64_t race = nameToCode(e.race ? e.race : "");
        information.setEvent(race);
        // The last entry races on its race's own course; the others on the course of the entry
        // the index stepped to.
        if (choice.entry != int(entries.size()) - 1) information.setCourseCode(nameToCode(entries[size_t(choice.shown)].course));
        information.setEvent(race);
        gamePrintf("game: attract demo %d: %s on %s\n", choice.entry, e.race ? e.race : "-",
                   choice.entry != int(entries.size()) - 1 ? entries[size_t(choice.shown)].course : "its own course");
        endCode = runDemoRace(information);
    }
    raceLeave();
    return endCode != RaceArcadeDemo::kEndTimeLimit;
}

void runRacePreview() {
    const char* raceId = gameStatus ? gameStatus->menuState.raceId : "";
    RaceDataBase db;
    db.select(nameToCode(raceId));
    raceEnter(kControlBlockSize, kControlBlocks);
    {
        RaceArcadeDemoInformation information;
        information.setEvent(nameToCode(raceId));
        information.setTimeLimit(0);
        runDemoRace(information);
    }
    raceLeave();
}

void runReplayTheater(bool demonstration) {
    stopMusic();
    raceEnter(kControlBlockSize, kControlBlocks);
    void* work = gameHeapMemalign(64, kCardWorkBuffer);
    const int chosen = kzqx_menu::runMemorycardControl(demonstration ? 12 : 17, work, work ? kCardWorkBuffer : 0);
    gameHeapFree(work);
    if (chosen) playSavedRace(savedRaceReplayBuffer(), savedRaceReplayLength());
    raceLeave();
}
