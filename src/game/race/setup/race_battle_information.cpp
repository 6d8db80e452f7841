/*
 * Turns the players' records into race entries for the split-screen and link battles. As the entry
 * list grows, onEntryAdded gives each entry its player's car, choices and input number. In the
 * link battle, nodes that take no part are only noted then; arrangeEntries later chooses cars for
 * them and orders the grid, so it has to run after the entries are added.
 */
#include "game/race/setup/race_battle_information.h"

#include <new>

#include "console/link/link_node.h"
#include "console/link/link_race.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/race_services.h"
#include "game/save/game_status.h"

RaceEntryBase* newBattleEntryList() { return new (std::nothrow) RaceEntryPS2(); }

void RaceSplitBattleInformation::onEntryAdded(RaceEntryCar& entry) {
    const int i = entry.index;
    if (i < 0 || i >= kPlayers) return;
    const RaceBattlePlayer& p = players[i];
    // Assigns the CarEquipments part alone, so the other fields of the information are left as
    // they are.
    static_cast<CarEquipments&>(entry.information) = p.car;
    entry.information.inputId = 256 + i;
    if (p.carCode) {
        entry.setupValue1 = p.gearChoice;
        entry.setupValue2 = p.tyreChoice;
    }
}

namespace {

// The race settings the link battle takes from the first console's options.
constexpr int kLinkRaceOptions[6] = {kOptRaceLaps, kOptTyreDamage, kOptSplitLaps, kOptSplitTyreDamage, kOptSplitHandicap, kOptSplitBoost};

const GameOptions* linkNodeOptions(int node) {
    // Null tells the callers to keep the values they already have.
    if (!gameStatus || node < 0 || node >= kLinkNodes) return nullptr;
    return &gameStatus->menuState.linkOptions[node];
}

}  // namespace

RaceLinkBattleInformation::RaceLinkBattleInformation() {
    entryCount_ = 6;
    if (const GameOptions* o = linkNodeOptions(0))
        for (int i = 0; i < 6; ++i) raceOptions_[i] = o->values[kLinkRaceOptions[i]];
}

void RaceLinkBattleInformation::setCourseCode(uint64_t code) {
    courseOverride = code;
    if (race_course_kind(code) == 2) entryCount_ = 2;
}

void RaceLinkBattleInformation::onEntryAdded(RaceEntryCar& entry) {
    const int a = entry.index;
    if (a < 0 || a >= kPlayers) return;
    if (!linkNodeTakesPart(a)) {
        absent[absentCount++] = a;
        return;
    }
    const RaceBattlePlayer& p = players[a];
    entry.information.setCar(p.carCode);
    entry.information.setColorCode(int32_t(car_color_code(entry.information.getModelCode(), p.colorIndex)));
    entry.setupValue1 = p.gearChoice;
    entry.setupValue2 = p.tyreChoice;
    entry.vibration = p.vibration;
    entry.information.inputId = 256 + a;
    if (const GameOptions* o = linkNodeOptions(a)) {
        entry.wheelMode = o->values[kOptSteerAssist1];
        entry.aidsAllowed = o->values[kOptAsm] != 0;
        entry.tractionAllowed = o->values[kOptTcs] != 0;
    }
}

void RaceLinkBattleInformation::arrangeEntries(RaceOrganization& organization) {
    // The seed must be set before the opponents are chosen, so that their draw follows from the
    // link handshake.
    seedOpponentRandom(linkHandshakeSum());
    chooseOpponents(organization, absent, absentCount);
    organization.numberEntries();
    int racing = 0, absentNumber = linkFirstPeerNode();
    if (absentNumber < 0) absentNumber = 0;
    for (int a = 0; a < organization.entryCount(); ++a) {
        const bool takesPart = a < kPlayers && linkNodeTakesPart(a);
        // Two counters share the grid. If nodes 0, 1 and 3 race among six entries and absentNumber
        // starts at 3, entries 0, 1 and 3 get 0, 1 and 2, and entries 2, 4 and 5 get 3, 4 and 5.
        organization.setStartNumber(a, takesPart ? racing++ : absentNumber++);
    }
}
