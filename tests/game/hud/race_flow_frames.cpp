/*
 * Builds scripted menus and drives a race without a real run loop or pad. Menu text goes through
 * the page builder into the in-memory menu files, and a car is chosen by writing its code into the
 * menu state. The frame driver reads its script from gFrames, which must be set first, and ticks
 * whatever gActive points to at that moment.
 */
#include "race_flow_frames.h"

#include <gtest/gtest.h>

#include "game/database/name_code.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_input.h"
#include "game/save/game_status.h"
#include "page_builder/page_script.h"
#include "race_pause_fixture.h"

uint64_t useCarCell(kzqx_game::GameStatus& status, const char* car) {
    kzqx_game::GarageCar& cell = status.menuState.car1Cell;
    cell.record.filled = 1;
    const uint64_t code = nameToCode(car);
    // Lowest byte first: a code of 0x0102 puts 0x02 in equipment[0] and 0x01 in equipment[1].
    for (int i = 0; i < 8; ++i) cell.record.equipment[i] = uint8_t(code >> (8 * i));
    status.menuState.car1 = &cell;
    return code;
}

RaceFrames* gFrames = nullptr;
GameObject* gActive = nullptr;

void addButtonMenu(const char* linkFile, const char* pageFile, const char* page, const std::vector<std::string>& buttons,
                   bool quickMenu, const std::string& layer) {
    std::string links = std::string("page ") + page + " 1 110\n", description = std::string("page ") + page + "\n";
    int y = 150;
    for (const std::string& b : buttons) {
        links += "link " + b + " - 2" + (quickMenu ? " callback=qm_" + b : std::string()) + "\n";
        description += "root " + b + " 220 " + std::to_string(y) + " 200 28 10 colour=E0B040FF style=4 flags=200\n";
        // Buttons sit at y 150, 114, 78 and so on; at 28 high, that leaves 8 between neighbours.
        y -= 36;
    }
    description += layer;
    std::vector<pagebuild::LinkPage> parsed;
    std::string error;
    // A failed parse returns from this helper alone, before either file is registered; the calling
    // test runs on.
    ASSERT_TRUE(pagebuild::parseLinkScript(links, &parsed, &error)) << error;
    RaceMenuFiles::files()[linkFile] = pagebuild::build(parsed);
    RaceMenuFiles::addPage(pageFile, description);
}

int runRaceFrames() {
    RaceFrames& f = *gFrames;
    // A race of the run's own has no port from the test (it may take the memory of the race it
    // replaced).
    auto* own = dynamic_cast<RaceBase*>(gActive);
    if (own && f.ownRacePort && own->raceInput() && !own->raceInput()->port) {
        f.race = own;
        f.ownRaces.push_back(own->name());
        // Once the port is set, later runs of this race skip the branch, so its name is listed
        // once.
        own->raceInput()->port = f.ownRacePort;
    }
    if (gActive && gActive != f.race) {
        // An object the race makes active before its own frames (the car icon maker).
        for (int i = 0; i < 10 && gActive && gActive != f.race; ++i) gActive->tick();
        // Leaving here keeps these ticks out of modes and the live frame count.
        return 0;
    }
    f.modes.push_back(f.race->mode);
    // The cap stops a race that never requests its end from hanging the test.
    for (int i = 0; i < 20000 && !f.race->endRequest; ++i) {
        RaceInput& input = *f.race->raceInput();
        // Only live frames advance the count, and it carries over into the next live run. Other
        // modes get no buttons.
        static_cast<ScriptedPort*>(input.port)->held = f.race->mode == kRaceLive ? f.live(f.frame++) : 0u;
        // Must follow the write to held and precede the tick, so the race sees this frame's
        // buttons.
        input.refresh();
        if (gActive) gActive->tick();
    }
    if (f.race->mode == kRaceLive && f.liveEnd) f.liveEnd();
    return 0;
}
