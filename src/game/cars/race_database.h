// The race database: one race of the EVENT table selected by its code, with its course, its
// opponents and their colours, the cars allowed to enter, its rules, target times and prizes;
// and the free helpers that read races and courses by code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/database/car_database.h"

class CarEquipments;

class RaceDataBase : public CarDataBase {
public:
    // The block references of the global car database; no race selected.
    RaceDataBase();
    ~RaceDataBase() override = default;
    RaceDataBase(const RaceDataBase&) = default;
    RaceDataBase& operator=(const RaceDataBase&) = default;

    // The race of the code; false (the selection kept) when the database has no such race.
    bool select(uint64_t code);
    uint64_t setCourse(uint64_t code) { return courseCode = code; }
    // The course put there, else the race's own.
    uint64_t getCourse() const;
    // A course's COURSE row values; the race's course when none is given. The name is null when
    // the course has no row; the kind is 0 tarmac, 1 wet, 2 dirt.
    const char* getCourseName(uint64_t course) const;
    const char* getCourseName() const { return getCourseName(courseCode); }
    int getCourseKind(uint64_t course) const;
    int getCourseKind() const { return getCourseKind(courseCode); }
    const char* getCourseFilename(uint64_t course) const;
    const char* getCourseFilename() const { return getCourseFilename(courseCode); }
    const char* getCourseUnk0E(uint64_t course) const;

    // Opponent n (0..31): its ENEMY_CARS code and colour code (-1 none).
    uint64_t getEntryCar(int n) const;
    int32_t getEntryColor(int n) const;
    // The opponents listed before the first "-"; 32 without one.
    int getNumEntryCars() const;
    // Makes opponent n's car from its preset in the race's colour; false when it has none.
    bool setupEntryCar(int n, CarEquipments& car) const;
    uint64_t getOpponentModelCode(int n) const;

    // The allowed cars: none (0) when any car may enter.
    int getNumRegulatedCars() const;
    uint64_t getRegulatedCar(int n) const;
    // "first second" names of allowed car n; empty when any car may enter.
    void getRegulatedCarName(char* buffer, size_t size, int n) const;
    const char* getRegulatedCarName1(int n) const;
    uint32_t getRegulationLow() const;

    // Money in credits (x 100 in the Japanese region).
    int32_t getPrize(int place) const;
    int32_t getSeriesChampBonus() const;
    bool hasSeriesChampBonus() const { return getSeriesChampBonus() != 0; }
    // Target times in milliseconds.
    uint32_t getGoldTime() const;
    uint32_t getSilverTime() const;
    uint32_t getBronzeTime() const;
    uint64_t getRaceModeCode() const;
    int getEntries() const;
    int getNumberOfLaps() const;
    int getLaunchPoint() const;

    // The u8 columns as stored.
#define KZ8_EVENT_U8(column, offset) \
    int get##column() const { return u8(offset); }
    KZ8_EVENT_U8(LaunchSpeed, 408)
    KZ8_EVENT_U8(LicenseType, 410)
    KZ8_EVENT_U8(NeedLicense, 411)
    KZ8_EVENT_U8(EnemyMuVolumeF_RWD, 412)
    KZ8_EVENT_U8(EnemyMuVolumeF_FWD, 413)
    KZ8_EVENT_U8(EnemyMuVolumeF_4WD, 414)
    KZ8_EVENT_U8(EnemyMuVolumeF_GTR, 415)
    KZ8_EVENT_U8(EnemyMuVolumeR_RWD, 416)
    KZ8_EVENT_U8(EnemyMuVolumeR_FWD, 417)
    KZ8_EVENT_U8(EnemyMuVolumeR_4WD, 418)
    KZ8_EVENT_U8(EnemyMuVolumeR_GTR, 419)
    KZ8_EVENT_U8(EnemySkillA_RWD, 420)
    KZ8_EVENT_U8(EnemySkillA_FWD, 421)
    KZ8_EVENT_U8(EnemySkillA_4WD, 422)
    KZ8_EVENT_U8(EnemySkillA_GTR, 423)
    KZ8_EVENT_U8(EnemySkillB_RWD, 424)
    KZ8_EVENT_U8(EnemySkillB_FWD, 425)
    KZ8_EVENT_U8(EnemySkillB_4WD, 426)
    KZ8_EVENT_U8(EnemySkillB_GTR, 427)
    KZ8_EVENT_U8(EnemySkillC_RWD, 428)
    KZ8_EVENT_U8(EnemySkillC_FWD, 429)
    KZ8_EVENT_U8(EnemySkillC_4WD, 430)
    KZ8_EVENT_U8(EnemySkillC_GTR, 431)
    KZ8_EVENT_U8(EnemySkillC2_RWD, 432)
    KZ8_EVENT_U8(EnemySkillC2_FWD, 433)
    KZ8_EVENT_U8(EnemySkillC2_4WD, 434)
    KZ8_EVENT_U8(EnemySkillC2_GTR, 435)
    KZ8_EVENT_U8(EnemyDtMasterVolume, 436)
    KZ8_EVENT_U8(EnemyBoostType, 438)
    KZ8_EVENT_U8(FastEnemyRestrainMax, 439)
    KZ8_EVENT_U8(FastEnemyRestrainThreshold1, 440)
    KZ8_EVENT_U8(FastEnemyRestrainThreshold2, 441)
    KZ8_EVENT_U8(SlowEnemyBoostThreshold1, 442)
    KZ8_EVENT_U8(SlowEnemyBoostThreshold2, 443)
    KZ8_EVENT_U8(SlowEnemyBoostMax, 444)
    KZ8_EVENT_U8(TwMaxTireWear, 445)
    KZ8_EVENT_U8(TwMaxTireGripDown, 446)
    KZ8_EVENT_U8(TwPitTireGripDown, 447)
    KZ8_EVENT_U8(TwInitialTireWear, 448)
    KZ8_EVENT_U8(TwInitialTireGripDown, 449)
    KZ8_EVENT_U8(TwTerminalTireWear, 450)
    KZ8_EVENT_U8(TwTerminalTireGripDown, 451)
    KZ8_EVENT_U8(NeedTire, 466)
    KZ8_EVENT_U8(TrophyType, 467)
    KZ8_EVENT_U8(TwGoodTireWear, 480)
    KZ8_EVENT_U8(TwGoodTireGripDown, 481)
    KZ8_EVENT_U8(LimitTime, 484)
    KZ8_EVENT_U8(Difficulty, 485)
    KZ8_EVENT_U8(CountDown, 498)
    KZ8_EVENT_U8(StartAction, 499)
    KZ8_EVENT_U8(NeedTuning, 500)
    KZ8_EVENT_U8(NeedAspiration, 501)
    KZ8_EVENT_U8(NeedDrivetrain, 502)
#undef KZ8_EVENT_U8

    static constexpr uint32_t kEventSize = 504;
    static constexpr int kRegulatedCars = 32;  // the longest allowed-car list

    uint64_t raceCode = 0;
    const uint8_t* event = nullptr;  // the selected race's EVENT row
    uint64_t courseCode = 0;

private:
    int u8(int offset) const { return event ? event[offset] : 0; }
    uint32_t targetTime(int offset) const;
    const uint8_t* row(int table, uint64_t code) const;
    const uint8_t* regulationList() const;
};

// The points of a finishing place: 10, 6, 4, 3, 2, 1 for places 0..5 (lower places clamp to
// 0), 1 for every place after the sixth.
int championshipPoints(int place);
// The race's Name text and the course's Filename text; null without a row.
const char* db_race_name(uint64_t race);
const char* db_course_name(uint64_t course);
// The race of the name asks for dirt tyres owned.
bool race_dirt_tire_only(const char* race);
// The text of a race type (1..17); null for any other.
const char* raceTypeName(int type);
// The category (league) of a race and its three target times, for the saved record tables.
int race_category(const char* race);
bool race_preset_times(const char* race, uint32_t times[3]);
