/*
 * Runs the race around its entries: start sequence, countdown, time limit, running order, records,
 * ghost and recordings. reset() prepares the state, the first step() posts the start events, and
 * afterStep() sorts the cars and takes events 8 and 13 from the queue. The organization owns its
 * course, entry list and database, and the list owns its cars. Inputs belong to the race object
 * and are reached through the function given to bindInputs(), which setupGhost() uses again later.
 */
#include "game/race/setup/race_organization.h"

#include <cmath>
#include <new>

#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_dynamics.h"
#include <cstring>

#include "game/control/race_control_record.h"
#include "game/flow/race_memory.h"
#include "game/race/course/race_course.h"

RaceEntryBase::~RaceEntryBase() {
    for (int i = 0; i < count; ++i) delete items[i];
    count = 0;
}

RaceEntryCar* RaceEntryBase::newEntry() { return new (std::nothrow) RaceEntryCar(); }

// A car's index is its slot in items. On -1 the list has not taken the car, and the caller still
// has to delete it.
int RaceEntryBase::add(RaceEntryCar* car) {
    if (!car || !canAdd()) return -1;
    items[count] = car;
    car->index = count;
    return count++;
}

// Rebuilds the linked order from scratch by insertion; items itself never moves, so indices stay
// valid. Positions 2, 1, 1 for cars 0, 1, 2 link as 1, 2, 0.
void RaceEntryBase::sortByPosition() {
    positionFirst = positionLast = nullptr;
    for (int i = 0; i < count; ++i) {
        RaceEntryCar* car = items[i];
        const int position = car->racePosition();
        // After every linked entry whose position is lower or equal: ties keep index order.
        RaceEntryCar* before = positionFirst;
        while (before && before->racePosition() <= position) before = before->behindCar;
        car->behindCar = before;
        // The neighbour ahead must be read before before->aheadCar is overwritten below. With no
        // car behind, the new one goes after the current last.
        car->aheadCar = before ? before->aheadCar : positionLast;
        if (car->aheadCar) car->aheadCar->behindCar = car; else positionFirst = car;
        if (before) before->aheadCar = car; else positionLast = car;
    }
}

// Same insertion as sortByPosition(), on separate links, so both orders exist side by side.
void RaceEntryBase::sortByDistance(float x, float y, float z) {
    nearestFirst = nearestLast = nullptr;
    for (int i = 0; i < count; ++i) {
        RaceEntryCar* car = items[i];
        // The point (x, y, z) is in the drawing frame, as the camera's eye is.
        float at[3] = {x, y, z};
        // at starts as the point itself, so a car without dynamics gets distance 0 and sorts to
        // the front.
        if (car->dynamics) dynamics::carDrawingPosition(*car->dynamics, at);
        const float dx = at[0] - x, dy = at[1] - y, dz = at[2] - z;
        car->distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        RaceEntryCar* before = nearestFirst;
        while (before && !(before->distance > car->distance)) before = before->fartherCar;
        car->fartherCar = before;
        car->nearerCar = before ? before->nearerCar : nearestLast;
        if (car->nearerCar) car->nearerCar->fartherCar = car; else nearestFirst = car;
        if (before) before->nearerCar = car; else nearestLast = car;
    }
}

RaceOrganization::RaceOrganization() { queue.clear(); }

namespace {
// A plain pointer that owns nothing; the destructor clears it if it names the organization being
// destroyed.
RaceOrganization* gCurrentOrganization = nullptr;
}
RaceOrganization* currentRaceOrganization() { return gCurrentOrganization; }
void setCurrentRaceOrganization(RaceOrganization* organization) { gCurrentOrganization = organization; }

RaceOrganization::~RaceOrganization() {
    if (gCurrentOrganization == this) gCurrentOrganization = nullptr;
    delete course;
    delete entries;
    delete raceDataBase;
}

// Takes ownership of db and deletes the one it replaces. Passing the same pointer again must not
// free it, hence the comparison. setEntries() and setCourse() work the same way.
void RaceOrganization::setRaceDataBase(RaceDataBase* db) {
    if (db != raceDataBase) delete raceDataBase;
    raceDataBase = db;
}

void RaceOrganization::setEntries(RaceEntryBase* list) {
    if (list != entries) delete entries;
    entries = list;
}

void RaceOrganization::setCourse(RaceCourse* c) {
    if (c != course) delete course;
    course = c;
}

void RaceOrganization::setEvent(uint64_t code) {
    // The code is kept even without a database, and setRaceDataBase() does not select it
    // afterwards, so the database should be set first.
    eventCode = code;
    if (raceDataBase) raceDataBase->select(code);
}

void RaceOrganization::setCourseCode(uint64_t code) {
    courseCode = code;
    if (raceDataBase) raceDataBase->setCourse(code);
}

const RaceEventRow* RaceOrganization::eventRow() const { return raceDataBase ? race_event_row(eventCode) : nullptr; }

void RaceOrganization::reset() {
    recordPlace = -2;
    recordTime = kNoRaceTime;
    saveGhost = 0;
    newRecord = 0;
    queue.clear();
    // Without an EVENT row the race starts at once, with no countdown.
    const RaceEventRow* row = eventRow();
    startStyle = row ? row->startStyle : 0;
    countdownSeconds = row ? row->countdown : 0;
    // The start events wait for the first step(), because reset() empties the queue.
    startPending = 1;
    // Limits count steps at 60 a second: 90 seconds become 5400. A limit of 0 means none.
    timeLimitFrames = timeLimitSeconds * 60;
    playerLapRecorded = 0;
    timeLimitActive = timeLimitFrames != 0;
}

// Runs the start sequence once, then the countdown, and the time limit only when the countdown is
// over.
void RaceOrganization::step() {
    if (startPending) {
        startPending = 0;
        // Style 0 and unlisted styles keep the event row's countdown, 1 and 2 force 4 and 10
        // seconds, and -1 and 3 drop it.
        switch (startStyle) {
        case 0:
            if (countdownSeconds != 0) postEvent(2, 0, 0);
            break;
        case 1:
            countdownSeconds = 4;
            postEvent(2, 0, 0);
            postEvent(20, 27, 0);
            break;
        case 2:
            countdownSeconds = 10;
            postEvent(2, 0, 0);
            postEvent(20, 18, 0);
            break;
        case -1:
            postEvent(20, 20, 0);
            countdownSeconds = 0;
            break;
        case 3:
            countdownSeconds = 0;
            break;
        default:
            break;
        }
        countdownFrames = countdownSeconds * 60;
        gamePrintf("race: the start sequence (%d s count-down)\n", int(countdownSeconds));
        courseSetCountdown(course, static_cast<float>(countdownSeconds));
    }
    if (countdownFrames != 0) {
        // Fires as the count goes from 1 to 0. A 4 second countdown is 240 steps: step 240 posts
        // event 4, and step 241 takes the first frame off the time limit. With no countdown, event
        // 4 is not posted here.
        if (countdownFrames-- == 1) postEvent(4, 0, 0);
    } else if (timeLimitActive) {
        if (timeLimitFrames-- == 1) {
            timeLimitActive = 0;
            postEvent(7, 0, 0);
        }
    }
}

void RaceOrganization::afterStep() {
    if (entries) entries->sortByPosition();
    // Event 8 stops the time limit for the rest of the race.
    if (queue.take(8, nullptr, 1)) timeLimitActive = 0;
    playerLapRecorded = 0;
    intptr_t car = 0;
    // Takes out all the waiting lap events, so none is left for a later step. The flag is raised
    // for car 0 alone and lasts until the next afterStep().
    while (queue.take(13, &car, 1)) {
        if (car == 0) playerLapRecorded = 1;
    }
}

// A negative index resets the whole list; one past the end is ignored.
void RaceOrganization::resetEntries(int index) {
    if (!entries || index >= entries->count) return;
    if (index < 0) {
        for (int i = 0; i < entries->count; ++i) entries->items[i]->reset();
    } else {
        entries->items[index]->reset();
    }
}

void RaceOrganization::numberEntries() {
    for (int i = 0; i < entryCount(); ++i) entries->items[i]->startNumber = i;
}

// Moves one car in the starting order and closes the gap it leaves. With numbers 0 to 3, moving 3
// to 1 turns 1 and 2 into 2 and 3; moving 0 to 2 turns 1 and 2 into 0 and 1.
void RaceOrganization::moveStartNumber(int from, int to) {
    if (from == to || !entries) return;
    int t = to;
    if (t > entries->count - 1) t = entries->count - 1;
    if (t < 0) t = 0;
    // The car is found before the numbers shift, since afterwards another car may carry the same
    // number.
    RaceEntryCar* moved = nullptr;
    for (int i = 0; i < entries->count; ++i) {
        if (entries->items[i]->startNumber == from) moved = entries->items[i];
    }
    for (int i = 0; i < entries->count; ++i) {
        RaceEntryCar* car = entries->items[i];
        const int c = car->startNumber;
        if (car == moved) continue;
        if (from < to && c > from && c <= t) car->startNumber = c - 1;
        if (from > to && c >= t && c < from) car->startNumber = c + 1;
    }
    if (moved) moved->startNumber = t;
}

void RaceOrganization::setEntryCar(int index, const CarEquipments& car) {
    // Assigns just the CarEquipments part, leaving the other fields of information as they were.
    if (RaceEntryCar* e = entry(index)) static_cast<CarEquipments&>(e->information) = car;
}
// Like the setters around it, does nothing when entry() returns null for the index.
void RaceOrganization::setStartNumber(int index, int n) {
    if (RaceEntryCar* e = entry(index)) e->startNumber = n;
}
void RaceOrganization::setEntrySetupValue1(int value, int index) {
    if (RaceEntryCar* e = entry(index)) e->setupValue1 = value;
}
void RaceOrganization::setEntryWheelMode(int value, int index) {
    if (RaceEntryCar* e = entry(index)) e->wheelMode = value;
}
void RaceOrganization::setEntryAidsAllowed(int value, int index) {
    if (RaceEntryCar* e = entry(index)) e->aidsAllowed = value != 0;
}
void RaceOrganization::setEntryTractionAllowed(int value, int index) {
    if (RaceEntryCar* e = entry(index)) e->tractionAllowed = value != 0;
}
void RaceOrganization::setEntryVibration(int value, int index) {
    if (RaceEntryCar* e = entry(index)) e->vibration = value;
}

int32_t RaceOrganization::recordLap(int index, uint32_t lapTime, int update) {
    RaceEntryCar* e = entry(index);
    if (!e) return static_cast<int32_t>(kNoRaceTime);
    e->currentSplits.times[LapSplitTimes::kLap] = lapTime;
    // The car's own best is updated whatever update says; that flag governs the race's best alone.
    e->bestSplits.takeIfBetter(e->currentSplits);
    // Compared before bestTimes changes, otherwise a new best would be measured against itself and
    // show 0. Negative means faster.
    const int32_t diff = timeDiff(lapTime, bestTimes.lap());
    if (update) bestTimes.takeIfBetter(e->currentSplits);
    return diff;
}

int32_t RaceOrganization::recordSplit(int index, int split, uint32_t time) {
    RaceEntryCar* e = entry(index);
    // The lap slot is refused here; recordLap() fills it, and compares as it does so.
    if (!e || split < 0 || split >= LapSplitTimes::kLap) return static_cast<int32_t>(kNoRaceTime);
    e->currentSplits.times[split] = time;
    // Compares with the split stored in the best record, which need not be the fastest split
    // driven.
    return timeDiff(time, bestTimes.times[split]);
}

float RaceOrganization::recordSpeed() const {
    TopSpeedRecord best;
    for (int i = 0; i < entryCount(); ++i) {
        const RaceEntryCar* e = entry(i);
        // An unset speed is the largest float, so passing it to update() would record 999.9. If no
        // car has a speed, the result stays at that unset value.
        if (e && e->topSpeed.speed != TopSpeedRecord{}.speed) best.update(e->topSpeed.speed);
    }
    return best.speed;
}

// Ranks 1 to 3 read rankTimes 0 to 2; 0 means there is no event row or no such rank.
uint32_t RaceOrganization::rankTimeLimit(int rank) const {
    const RaceEventRow* row = eventRow();
    if (!row || rank < 1 || rank > 3) return 0;
    return row->rankTimes[rank - 1];
}

void RaceOrganization::setRecordingRun(int flag) {
    // Reaches the list held now; a list given to setEntries() later is not told.
    if (entries) entries->setRecordingRun(flag);
    recordingRun = flag;
}

// Makes entry 1 the ghost of entry 0, adding a car if the player is alone. A live ghost needs race
// mode 0 and the ghost option. Null means no ghost was set up.
RaceEntryCar* RaceOrganization::setupGhost(int kind, int live) {
    if (live && (raceMode != 0 || !ghost_option_on())) return nullptr;
    if (!entries || entries->count == 0) return nullptr;
    if (entries->count == 1) {
        RaceEntryCar* car = entries->newEntry();
        if (!car) return nullptr;
        if (entries->add(car) < 0) {
            delete car;
            return nullptr;
        }
    }
    saveGhost = 0;
    RaceEntryCar* ghost = entries->items[1];
    // Kind 2 leaves the car and its recording as they already are.
    if (kind != 2) {
        ghost->copyFrom(*entries->items[0], live);
        copyGhostRecording(kind, raceControlBlocks(), raceControlBlockSize(), raceControlBlockCount());
    }
    // The ghost takes input 1 directly, not through information.inputId as bindInputs() does.
    // Without an earlier bindInputs() it gets none.
    RaceEntryInput* input = entryInputOf && race ? entryInputOf(race, 1) : nullptr;
    ghost->input = input;
    if (input) input->clearEnded();
    if (live) {
        ghost->modelReady = 0;
        // Resetting for playback keeps the lap times, so later laps are only counted.
        ghost->lapTimes.reset(1);
        if (input) input->recordManager().restart();
    }
    return ghost;
}

// The blocks lie back to back, size bytes each: the player's first, the ghost's second. With fewer
// than two there is nowhere to copy to.
void RaceOrganization::copyGhostRecording(int kind, uint8_t* blocks, uint32_t size, uint32_t count) {
    if (!blocks || count < 2) return;
    uint8_t* ghostBlock = blocks + size;
    if (kind == 0) {
        // Copies the whole block, where kind 1 below moves a single lap entry within the ghost's
        // own block. Its size test makes sure the third entry exists, and the two entries don't
        // overlap, so memcpy is allowed.
        std::memcpy(ghostBlock, blocks, size);  // the player's recording
    } else if (kind == 1 && size >= 3 * AutomobileControlRecord::kLapEntrySize) {
        // The stored best lap, kept in the third lap entry, becomes the first.
        std::memcpy(ghostBlock, ghostBlock + 2 * AutomobileControlRecord::kLapEntrySize,
                    AutomobileControlRecord::kLapEntrySize);
    }
}

void RaceOrganization::bindInputs(void* raceObject, EntryInputOf entryInput) {
    // Both values are kept for setupGhost() and collectBestLap(), which run after this call.
    race = raceObject;
    entryInputOf = entryInput;
    for (int i = 0; i < entryCount(); ++i) {
        RaceEntryCar* e = entry(i);
        e->input = entryInput ? entryInput(raceObject, e->information.inputId) : nullptr;
        // Entries without an input in use are skipped, so their recordings are not restarted.
        if (!e->input || !e->input->inUse()) continue;
        // In other race modes the input's vibration setting stays as it was.
        if (raceMode == 0) e->input->setVibration(e->vibration != 0);
        e->input->recordManager().restart();
    }
}

void RaceOrganization::finishRecordings() {
    for (int i = 0; i < entryCount(); ++i) {
        RaceEntryCar* e = entry(i);
        if (e->input && e->input->inUse()) e->input->recordManager().recorder.finish();
    }
}

void RaceOrganization::collectBestLap() {
    // The hook runs first, so a best lap it changes in the car's dynamics is picked up by the copy
    // below.
    if (collectBestLapHook && race) collectBestLapHook(race);
    RaceEntryCar* first = entry(0);
    if (first && first->dynamics) first->bestLap = first->dynamics->bestLap;
}

int RaceOrganization::roadSectionsOfKind(int key) const {
    // The leading :: reaches the free function; without it the member of the same name would hide
    // it.
    return course ? ::roadSectionsOfKind(course->road(), key) : 0;
}

float RaceOrganization::roadSectionValue(int n, int key) const {
    return course ? ::roadSectionValue(course->road(), n, key) : 0.0f;
}

// Frees the course's data but keeps the course object, and returns the arena even when there is no
// course.
_UnitArenaBase& RaceOrganization::unloadCourse() {
    if (course) course->freeData();
    return raceCourseArena();
}
