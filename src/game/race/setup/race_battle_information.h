// What a race between players is made from: a record a player (the car and the player's
// choices), the entries of link nodes that take no part, and a course of the race's own. The
// split-screen battle holds two players; the link battle eight consoles, one car each.
#pragma once

#include <cstdint>

#include "game/race/setup/race_information.h"

struct RaceBattlePlayer {
    uint64_t carCode = 0;  // 0: none
    int32_t colorIndex = -1;
    int32_t gearChoice = 0;  // 1: the player shifts by hand
    int32_t tyreChoice = 0;
    int32_t vibration = 0;  // the link battle's only
    CarEquipments car;
};

// The entry list of a battle (null when out of memory).
RaceEntryBase* newBattleEntryList();

template <int N>
class RaceBattleInformationT : public RaceInformation {
public:
    static constexpr int kPlayers = N;

    RaceBattleInformationT() { usesGridCarCount_ = false; }
    RaceEntryBase* newEntryList() override { return newBattleEntryList(); }

    // The player's car by its code, which carries the player's gear and tyre choices.
    void setPlayerCar(int i, uint64_t code) {
        if (i < 0 || i >= N) return;
        players[i].carCode = code;
        players[i].car.setCar(code);
    }
    void setPlayerColor(int i, int index) {
        if (i < 0 || i >= N) return;
        players[i].colorIndex = index;
        players[i].car.setColorIndex(index);
    }

    RaceBattlePlayer players[N];
    int32_t absent[N] = {};
    int32_t absentCount = 0;
    uint64_t courseOverride = 0;  // 0: the event's course
};

// Two players on one screen: entry i is player i's car, read through input 256 + i.
class RaceSplitBattleInformation : public RaceBattleInformationT<2> {
public:
    RaceSplitBattleInformation() { entryCount_ = 2; }
    void onEntryAdded(RaceEntryCar& entry) override;
};

// The link battle: entry a is the car of link node a when that node takes part, else a computer
// car placed on the grid after the nodes' cars.
class RaceLinkBattleInformation : public RaceBattleInformationT<8> {
public:
    RaceLinkBattleInformation();
    uint64_t courseCode() const override { return courseOverride ? courseOverride : RaceInformation::courseCode(); }
    // A dirt course holds two cars.
    void setCourseCode(uint64_t code) override;
    void onEntryAdded(RaceEntryCar& entry) override;
    void arrangeEntries(RaceOrganization& organization) override;
};
