// What the replay director watches: per view, which cars are fighting for a place (the battle
// tracker) and how interesting each car is to show (the interest scores); and the search for a
// track camera that will still hold a car when the next cut comes.
#pragma once

#include <cstdint>

#include "base/numbers/random.h"

class RaceOrganization;
class CameraCourse;
class CameraView;
class CarProgressTable;
struct CameraTrackRecord;

enum : int { kDirectorCars = 32 };

// A car's pursuit: 0 none, 1 approaching (not shown), 2 battle, 3 following (both shown).
struct BattleEntry {
    int16_t active = 0, changed = 0;
    uint8_t partner = 255, state = 0;
    int16_t stateFrames = 0;
    uint8_t previousPartner = 255, previousState = 0;
    int16_t framesSinceChange = 0;
};

class BattleTracker {
public:
    void reset();
    // One frame: the relations from the cars' pair codes (overtaking states 1..3, [i][j]; none
    // gives distance alone) and places, then every car's pursuit. Frozen holds the pairs while
    // the camera is not settled.
    void update(RaceOrganization* organization, const uint8_t (*pairCodes)[kDirectorCars], bool frozen);
    // The partner of a shown pair, else -1.
    int partner(int car) const;
    int findPartner(int car, int a, int b) const;
    int place(int car) const { return car >= 0 && car < kDirectorCars ? placeByCar[car] : -1; }

    BattleEntry entries[kDirectorCars];
    int32_t coolDown[kDirectorCars] = {};
    uint8_t relation[kDirectorCars][kDirectorCars] = {};
    int16_t carByPlace[kDirectorCars] = {}, placeByCar[kDirectorCars] = {};
    int16_t previousCarByPlace[kDirectorCars] = {}, previousPlaceByCar[kDirectorCars] = {};

private:
    void enter(int car, int state, int partner);
    float distanceSquared(int i, int j) const;
    float position_[kDirectorCars][3] = {};
    int count_ = 0;
};

struct InterestEntry {
    float score = 0, bonus = 0;
    int32_t hold = 0;
};

class InterestScores {
public:
    // Sub-choice 0 watches the subject, 1 the leader, 2 whoever the scores pick.
    void init(RaceOrganization* organization, int subject, int subChoice);
    void update(RaceOrganization* organization, const CameraView& target, const BattleTracker& tracker,
                int subChoice);
    void afterCut(RaceOrganization* organization, const BattleTracker& tracker);

    InterestEntry entries[kDirectorCars];
    omkstd::Random random{0x87654321u};
    int32_t frames = 0;
    uint8_t chosen = 0, previous = 0;
    uint8_t pending = 0;
};

// The base score of a race place (0 the leader; later places and none take the last row).

// The director's search for a track camera ahead of car `car`: lap steps from the one after the
// car's, the first camera other than `current` (and not within 15 m of it) that covers the car
// and will not lose it within `cueTime` seconds. The lap step is written out (0 when none).
const CameraTrackRecord* directorTrackAhead(const CameraCourse& course, const CarProgressTable& table, int car,
                                            const CameraTrackRecord* current, int& lap, float cueTime);
