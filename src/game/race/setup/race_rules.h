// The race's rules as an event row gives them: the start, laps and licence, the computer cars'
// grip and skill, their catch-up, the tyre wear and the time limit.
#pragma once

#include <cstdint>

// A race's rule options from its EVENT row; all unsigned bytes unless told.
struct RaceRuleOptions {
    uint8_t launchSpeed;  // km/h; non-zero: a rolling start
    uint8_t laps;
    uint8_t licenseType;
    uint8_t enemyMuVolumeF[4], enemyMuVolumeR[4];
    uint8_t enemySkillA[4], enemySkillB[4], enemySkillC[4], enemySkillC2[4];
    uint8_t enemyDtMasterVolume;
    uint8_t enemyBoostType;  // 0 chain, 1 against the reference car, 2 neighbours, 255 none
    uint8_t fastEnemyRestrainMax, fastEnemyRestrainThreshold1, fastEnemyRestrainThreshold2;
    uint8_t slowEnemyBoostMax, slowEnemyBoostThreshold1, slowEnemyBoostThreshold2;
    uint8_t twMaxTireWear, twMaxTireGripDown, twPitTireGripDown, twInitialTireWear, twInitialTireGripDown;
    uint16_t tyreWearMode;
    uint8_t twTerminalTireWear, twTerminalTireGripDown;
    // The good wear between the terminal and the maximum wear, which the tyre wear needs.
    uint8_t twGoodTireWear, twGoodTireGripDown;
    uint16_t timeLimit;  // minutes; 0 none
    int16_t launchPoint;  // m along the racing line
};
