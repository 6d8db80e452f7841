// A race's rules and settings while it runs: the event and course, the entered cars, the race
// option words, the start countdown, the time limit, the record it is run for, the flags of how
// it runs, the race's best lap and its event queue.
#pragma once

#include <cstdint>

#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_event_queue.h"
#include "game/race/setup/race_lap_time.h"
#include "game/race/setup/race_services.h"

class RaceCourse;
class RaceBGMBase;
class RaceDataBase;
class _UnitArenaBase;

// The entered cars in start order, with the position and distance orders.
class RaceEntryBase {
public:
    RaceEntryBase() = default;
    virtual ~RaceEntryBase();
    RaceEntryBase(const RaceEntryBase&) = delete;
    RaceEntryBase& operator=(const RaceEntryBase&) = delete;

    virtual RaceEntryCar* newEntry();
    virtual bool canAdd() const { return capacity <= 0 || count < capacity; }
    virtual int add(RaceEntryCar* car);
    virtual void setRecordingRun(int) {}

    RaceEntryCar* at(int i) const { return i >= 0 && i < count ? items[i] : nullptr; }
    void sortByPosition();
    void sortByDistance(float x, float y, float z);

    int32_t count = 0;
    int32_t capacity = 0;
    RaceEntryCar** items = nullptr;
    RaceEntryCar* nearestFirst = nullptr;
    RaceEntryCar* nearestLast = nullptr;
    RaceEntryCar* positionFirst = nullptr;
    RaceEntryCar* positionLast = nullptr;
};

class RaceEntryPS2 : public RaceEntryBase {
public:
    static constexpr int kCapacity = 32;
    RaceEntryPS2() {
        capacity = kCapacity;
        items = slots_;
    }

private:
    RaceEntryCar* slots_[kCapacity] = {};
};

class RaceOrganization;
// The organisation of the race started last: the saved-race kinds reach the running race through
// it. Null before any start and once that organisation is destroyed.
RaceOrganization* currentRaceOrganization();
void setCurrentRaceOrganization(RaceOrganization* organization);

class RaceOrganization {
public:
    RaceOrganization();
    virtual ~RaceOrganization();
    RaceOrganization(const RaceOrganization&) = delete;
    RaceOrganization& operator=(const RaceOrganization&) = delete;

    void setRaceDataBase(RaceDataBase* db);
    void setEntries(RaceEntryBase* list);
    void setCourse(RaceCourse* course);
    void setEvent(uint64_t code);
    void setCourseCode(uint64_t code);
    const RaceEventRow* eventRow() const;

    void reset();
    void step();
    void afterStep();

    void resetEntries(int index);
    void numberEntries();
    void moveStartNumber(int from, int to);
    RaceEntryCar* entry(int index) const { return entries ? entries->at(index) : nullptr; }
    int entryCount() const { return entries ? entries->count : 0; }
    void setEntryCar(int index, const CarEquipments& car);
    void setStartNumber(int index, int n);
    void setEntrySetupValue1(int value, int index);
    void setEntryWheelMode(int value, int index);
    void setEntryAidsAllowed(int value, int index);
    void setEntryTractionAllowed(int value, int index);
    void setEntryVibration(int value, int index);

    int32_t recordLap(int index, uint32_t lapTime, int update);
    int32_t recordSplit(int index, int split, uint32_t time);
    uint32_t rankTimeLimit(int rank) const;
    // The race's record speed: the highest of its cars' top-speed records, which the conductor's
    // speed reports raise (m/s; 3.4028235e38 when no car has one).
    float recordSpeed() const;
    static int rankCount() { return 5; }
    void setRecordingRun(int flag);
    // Makes entry 1 a ghost of entry 0 (kind 0 the player's run, 1 the stored best lap, 2 a
    // ghost loaded from a save, which copies nothing); with live only in a live race with the
    // ghost option on. The ghost of a live race shares entry 0's model. Null when nothing was made.
    RaceEntryCar* setupGhost(int kind, int live);
    // Frees the course's data; the course arena it leaves.
    _UnitArenaBase& unloadCourse();

    // The race gives each entry its input by the entry's input id; the organisation keeps the
    // race's answer for the ghost it may set up later.
    using EntryInputOf = RaceEntryInput* (*)(void* race, int inputId);
    void bindInputs(void* raceObject, EntryInputOf entryInput);
    void finishRecordings();
    // The race kind's hook, then entry 0's best lap from its car.
    void collectBestLap();
    // The data logger's course map: the road's marked sections of a key (0 or 1) and their values.
    int roadSectionsOfKind(int key) const;
    float roadSectionValue(int n, int key) const;

    // The race's event queue.
    int takeEvent(int type, intptr_t* out) { return queue.take(type, out, 0); }
    int takeAndRemoveEvent(int type, intptr_t* out) { return queue.take(type, out, 1); }
    int peekEvent(int type, intptr_t* out, int n) const { return queue.peek(type, out, n); }
    int postEvent(int type, intptr_t value, int framesToLive) { return queue.post(type, value, framesToLive); }
    int eventCount(int type) const { return queue.typeCount(type); }

    // The ghost's control recording (the second of the race's per-car blocks): kind 0 takes the
    // player's, kind 1 its own stored best lap from its third lap entry.
    static void copyGhostRecording(int kind, uint8_t* blocks, uint32_t blockSize, uint32_t blockCount);

    int32_t raceOptions[6] = {};
    // The laps and minutes a played-back race was saved under (0: the race's own), so it is run
    // to the same end as it was recorded.
    int32_t forcedLaps = 0;
    int32_t forcedMinutes = 0;
    // The course mode the race runs to (0 none, 1 the course's own finish line, 2..4 the 400 m,
    // 1000 m and 6845 m lines), whether its lines were logged, and the course file loaded in place
    // of the race's own (0 none).
    int32_t courseMode = 0;
    bool courseModeLogged = false;
    uint64_t forcedCourseFile = 0;
    RaceEntryBase* entries = nullptr;
    uint64_t eventCode = 0;
    RaceDataBase* raceDataBase = nullptr;
    uint64_t courseCode = 0;
    RaceCourse* course = nullptr;
    void* race = nullptr;  // the race object, set by its start
    // A licence test's prize rank: 1 gold, 2 silver, 3 bronze, 0 time over, -1 failed, -2 none.
    int32_t recordPlace = -2;
    uint32_t recordTime = kNoRaceTime;
    int32_t saveGhost = 0;
    int32_t newRecord = 0;
    int32_t startPending = 0;
    int32_t startStyle = 0;
    int32_t countdownSeconds = 0;
    int32_t countdownFrames = 0;
    int32_t timeLimitActive = 1;
    int32_t timeLimitSeconds = 0;
    int32_t timeLimitFrames = 0;
    int32_t noDisplay = 0;
    int32_t recordingRun = 0;
    int32_t fullRecord = 0;
    int32_t playerLapRecorded = 0;
    int32_t unranked = 0;
    int32_t practice = 0;
    RaceEventQueue queue;
    LapSplitTimes bestTimes;
    int32_t raceMode = 0;      // 0 live, 1 replay, 2 demo; set with the race
    RaceBGMBase* bgm = nullptr;  // the race's music; the shared default when null
    EntryInputOf entryInputOf = nullptr;  // the race's inputs by id, kept by bindInputs
    void (*collectBestLapHook)(void* race) = nullptr;  // the race kind's part of collectBestLap
};
