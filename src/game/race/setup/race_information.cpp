/*
 * Turns the settings of a race mode into a race organisation with its course, race database and
 * list of cars. createOrganization is the fixed sequence: it hands over event and course, settles
 * the number of cars, adds the entries, then applies options and arranges the grid. The modes
 * change the result through virtual hooks: newEntryList gives the list, onEntryAdded fills a car
 * as it joins, and arrangeEntries draws the opponents and sets the start numbers. The opponent
 * draw needs the database and event row, so both are set before the grid is arranged.
 */
#include "game/race/setup/race_information.h"

#include <new>

#include "base/stdlib/game_printf.h"
#include "game/database/name_code.h"
#include "game/race/course/race_course.h"
#include "game/race/setup/race_organization.h"

RaceInformation::RaceInformation() { raceOptionsFromGameStatus(raceOptions_); }

// One generator serves every race information, so a seed given through seedOpponentRandom fixes
// the opponent and colour draws of whichever race is built next.
omkstd::Random& RaceInformation::opponentRandom() {
    static omkstd::Random random;
    return random;
}

void RaceInformation::setEvent(uint64_t code) {
    eventCode_ = code;
    raceDataBase_.select(code);
    if (const RaceEventRow* row = race_event_row(code)) {
        // The event can only lower the car count: a row of 4 cuts 6 to 4, a row of 8 leaves 6.
        if (row->carCount < entryCount_) entryCount_ = row->carCount;
    }
}

void RaceInformation::arrangeEntries(RaceOrganization& organization) { organization.numberEntries(); }

void RaceInformation::takeOptions(RaceOrganization& organization) {
    course_scale_choose(organization.course);
    race_apply_forcers(organization, *this);
    car_multipliers_from_settings(organization, *this);
    rev_limiter_from_settings(organization, *this);
    gear_shift_race_start(organization, *this);
}

void RaceInformation::fillEntries(RaceOrganization& organization, int first, int end) {
    if (end - first < 1) return;
    int indices[RaceEntryPS2::kCapacity];
    int count = 0;
    // The list's capacity bounds the index array, whatever range the caller passes.
    for (int i = first; i < end && count < RaceEntryPS2::kCapacity; ++i) indices[count++] = i;
    chooseOpponents(organization, indices, count);
}

void RaceInformation::chooseOpponents(RaceOrganization& organization, const int* entries, int count) {
    const RaceDataBase* db = organization.raceDataBase;
    const RaceEventRow* row = organization.eventRow();
    if (!db || !row) return;
    const uint64_t dash = nameToCode("-");
    int n = 0;
    while (n < 32 && row->opponents[n] != dash) ++n;
    // With no opponent listed every entry would be drawn from nothing: leave them as they are.
    if (n == 0) return;
    // Locked cars count as used from the start, so the draw passes over them while another car is
    // free.
    bool used[32] = {};
    int free = n;
    for (int i = 0; i < n; ++i) {
        if (db_car_is_locked(row->opponents[i])) {
            used[i] = true;
            --free;
        }
    }
    omkstd::Random& random = opponentRandom();
    for (int e = 0; e < count; ++e) {
        RaceEntryCar* car = organization.entry(entries[e]);
        int k = static_cast<int>(random.nextFloat() * static_cast<float>(n));
        // The product can round up to n itself, which would index past the last opponent.
        if (k >= n) k = n - 1;
        // A used opponent moves the draw on to the next unused one, wrapping at the end: with n =
        // 5, a random 0.5 gives 2, and with 2 and 3 used the entry gets 4. free above 0 guarantees
        // that the search ends; once it reaches 0 the draw stands as it is and opponents can
        // repeat.
        if (free > 0) {
            while (used[k]) k = (k + 1) % n;
            used[k] = true;
            --free;
        }
        if (!car) continue;
        if (db->setupEntryCar(k, car->information)) {
            const char* name = car->information.getShortName();
            gamePrintf("PC: race entry %d: opponent %d, car %s\n", entries[e], k + 1, name ? name : "?");
        } else {
            gamePrintf("PC: race entry %d: opponent %d has no car in the race database\n", entries[e], k + 1);
        }
    }
    // This pass covers every entry, the player's included, and picks a random colour just where
    // the colour code is still -1.
    for (int i = 0; i < organization.entryCount(); ++i) {
        CarEquipments& car = organization.entry(i)->information;
        if (car.colorCode != -1) continue;
        const int colours = car_color_count(car.getModelCode());
        if (colours <= 0) continue;
        int pick = static_cast<int>(random.nextFloat() * static_cast<float>(colours));
        if (pick >= colours) pick = colours - 1;
        car.setColorCode(int32_t(car_color_code(car.getModelCode(), pick)));
    }
}

RaceOrganization* RaceInformation::createOrganization() {
    // Must come before courseCode() is read below.
    course_force(*this);
    RaceCourse* course = new (std::nothrow) RaceCourse();
    RaceDataBase* db = new (std::nothrow) RaceDataBase();
    RaceEntryBase* list = newEntryList();
    RaceOrganization* organization = new (std::nothrow) RaceOrganization();
    // A null list is not a failure here, since the base newEntryList returns none; the race is
    // then built without adding entries. Nothing has been handed over yet, so each object is
    // deleted on its own.
    if (!course || !db || !organization) {
        gamePrintf("PC: race organisation: out of memory\n");
        delete course;
        delete db;
        delete list;
        delete organization;
        return nullptr;
    }
    organization->setRaceDataBase(db);
    for (int i = 0; i < 6; ++i) organization->raceOptions[i] = raceOptions_[i];
    organization->setEntries(list);
    organization->setCourse(course);
    organization->setEvent(eventCode());
    organization->setCourseCode(courseCode());
    organization->timeLimitSeconds = timeLimit();

    int n = entryCount();
    if (usesGridCarCount_) {
        int cars = 0;
        bool championship = false;
        // Entrant 0, the player, is counted without a look at its code; counting stops at the
        // first entrant without a car. Codes for entrants 1 to 5 and 0 for entrant 6 give 6 cars.
        if (hasChampionshipCars()) {
            cars = 1;
            while (cars < 32 && championshipCarCode(cars) != 0) ++cars;
            championship = true;
        }
        if (cars == 0) {
            cars = grid_car_count(n);
            championship = false;
        }
        if (cars != n) {
            gamePrintf("PC: race cars: %d (the race's own %d%s)\n", cars, n, championship ? "; the championship's" : "");
            n = cars;
        }
    }
    if (list) {
        for (int i = 0; i < n; ++i) {
            RaceEntryCar* car = list->newEntry();
            if (!car) break;
            // The hook runs after add because the modes tell the player's entry by its index. A
            // refused car still belongs to this loop and is deleted.
            if (list->add(car) >= 0) {
                onEntryAdded(*car);
            } else {
                delete car;
            }
        }
    }
    takeOptions(*organization);
    arrangeEntries(*organization);
    // Waits until arrangeEntries has given the opponents their cars and colour codes.
    for (int i = 0; i < organization->entryCount(); ++i) organization->entry(i)->updateColorIndex();
    return organization;
}

RaceKZmodeInformation::RaceKZmodeInformation() {
    entryCount_ = 6;
    usesGridCarCount_ = true;
}

RaceEntryBase* RaceKZmodeInformation::newEntryList() { return new (std::nothrow) RaceEntryPS2(); }

void RaceKZmodeInformation::onEntryAdded(RaceEntryCar& entry) {
    if (entry.index != 0) return;
    // The cast assigns just the equipment part, so the input is set separately.
    static_cast<CarEquipments&>(entry.information) = car_;
    entry.information.inputId = 256;
}

void RaceKZmodeInformation::arrangeEntries(RaceOrganization& organization) {
    fillEntries(organization, 1, organization.entryCount());
    organization.numberEntries();
    // Has to follow numberEntries, which would otherwise number over the move. With 6 entries the
    // player goes to start number 5.
    organization.moveStartNumber(0, organization.entryCount() - 1);
}

void RaceKZmodeInformation::setCarByCode(uint64_t code) {
    car_.setCar(code);
    // The model code comes from the car just set, so setCar has to run first.
    car_.setColorCode(car_color_code(car_.getModelCode(), 0));
}

RaceSinglePlayerInformation::RaceSinglePlayerInformation() {
    entryCount_ = 6;
    usesGridCarCount_ = true;
}

// Kinds other than 1 and 2 leave the entry count as it stands.
void RaceSinglePlayerInformation::setCourseCode(uint64_t code) {
    raceDataBase_.setCourse(code);
    switch (race_course_kind(code)) {
    case 1: entryCount_ = 4; break;
    case 2: entryCount_ = 2; break;
    default: break;
    }
}

RaceEntryBase* RaceSinglePlayerInformation::newEntryList() { return new (std::nothrow) RaceEntryPS2(); }

void RaceSinglePlayerInformation::onEntryAdded(RaceEntryCar& entry) {
    if (entry.index == 0) givePlayerCar(entry, 256);
}

void RaceSinglePlayerInformation::givePlayerCar(RaceEntryCar& entry, int inputId) {
    static_cast<CarEquipments&>(entry.information) = car_;
    entry.information.inputId = inputId;
    // Set by setCar(code) alone; a car filled through car() leaves the entry's setup values
    // untouched.
    if (playerChoices_) {
        entry.setupValue1 = gearChoice_;
        entry.setupValue2 = tyreChoice_;
    }
}

void RaceSinglePlayerInformation::arrangeEntries(RaceOrganization& organization) {
    fillEntries(organization, 1, organization.entryCount());
    organization.numberEntries();
    organization.moveStartNumber(0, organization.entryCount() - 1);
}

RaceSolitaireInformation::RaceSolitaireInformation() {
    entryCount_ = 1;
    usesGridCarCount_ = false;
}

void RaceSolitaireInformation::onEntryAdded(RaceEntryCar& entry) {
    // Every entry gets the player's car, and the index decides whether the player or the ghost
    // drives it. Start numbers are set here because this mode's arrangeEntries does nothing.
    givePlayerCar(entry, entry.index == 0 ? 256 : 1);
    entry.startNumber = 0;
}

void RaceArcadeDemoInformation::onEntryAdded(RaceEntryCar& entry) {
    RaceSinglePlayerInformation::onEntryAdded(entry);
    if (demoCarCode == 0) return;
    // Replaces the car the base call gave entry 0, but that entry keeps input 256.
    entry.information.setCar(demoCarCode);
    entry.information.setColorIndex(0);
}

void RaceArcadeDemoInformation::arrangeEntries(RaceOrganization& organization) {
    const int n = organization.entryCount();
    // With a demo car, entry 0 stays out of the opponent draw; without one the draw starts at
    // entry 0.
    fillEntries(organization, demoCarCode != 0 ? 1 : 0, n);
    organization.numberEntries();
    // Entry 0 starts last among the demo cars: a count of 4 in a field of 6 gives 3, while 0 or a
    // count of 6 and more gives 5.
    const int last = (demoCarCount > 0 && demoCarCount < n ? demoCarCount : n) - 1;
    organization.moveStartNumber(0, last);
}

void RaceSinglePlayerInformation::setCar(uint64_t code) {
    carCode_ = code;
    car_.setCar(code);
    playerChoices_ = true;
}

void RaceSinglePlayerInformation::setColor(int index) {
    colorIndex_ = index;
    car_.setColorIndex(index);
}
