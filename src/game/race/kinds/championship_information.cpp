/*
 * Keeps a championship's cars, points and grid orders while its rounds change, and works out grids
 * for single career races too. begin sets the ids and clears the points, arrangeEntries draws the
 * computer cars once and later puts the same ones back, scoreRace adds a round's points and
 * nextRace moves the id on. The grid methods rank through rankGridOrders; the member versions also
 * keep the orders in the entrants, where a later arrangeEntries reads them. save and restore carry
 * ids, counters, cars and points through the game status, but not the grid orders.
 */
#include "game/race/kinds/championship_information.h"

#include <cstdio>
#include <cstring>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/cars/race_database.h"
#include "game/database/name_code.h"
#include "game/dynamics/car_spec.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"

namespace {

void copyId(char* out, const char* id) { std::snprintf(out, RaceChampionshipInformation::kIdSize, "%s", id ? id : ""); }

int digit(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

}  // namespace

void rankGridOrders(const int64_t* measure, int first, int n, int32_t* orders) {
    constexpr int kMost = RaceChampionshipInformation::kEntrants;
    if (n > kMost) n = kMost;
    bool taken[kMost] = {};
    for (int i = 0; i < first; ++i) {
        // An order of -1 (not set yet) or past the table is skipped, as it would index outside
        // taken.
        if (orders[i] >= 0 && orders[i] < kMost) taken[orders[i]] = true;
    }
    // With first 1, orders[0] 3 and measures 5, 5, 7 for entries 1 to 3, the counts are 0, 0 and
    // 2; entry 2 finds 0 taken and moves up to 1, so the orders become 0, 1 and 2.
    for (int i = first; i < n; ++i) {
        int rank = 0;
        for (int j = first; j < n; ++j) {
            if (measure[j] < measure[i]) ++rank;
        }
        while (rank < kMost - 1 && taken[rank]) ++rank;
        taken[rank] = true;
        orders[i] = rank;
    }
}

namespace {

// A missing entry or one without dynamics counts as having no time, so it sorts behind the cars
// with a lap.
int64_t carBestLap(const RaceEntryCar* e) { return e && e->dynamics ? e->dynamics->bestLap : kNoRaceTime; }

}  // namespace

void gridByBestLap(RaceOrganization& organization) {
    int n = organization.entryCount();
    if (n > RaceChampionshipInformation::kEntrants) n = RaceChampionshipInformation::kEntrants;
    // Without a lap by the player the start numbers stay as they were.
    if (n < 1 || carBestLap(organization.entry(0)) >= kNoRaceTime) return;
    int64_t lap[RaceChampionshipInformation::kEntrants] = {};
    int32_t orders[RaceChampionshipInformation::kEntrants] = {};
    for (int i = 0; i < n; ++i) lap[i] = carBestLap(organization.entry(i));
    rankGridOrders(lap, 0, n, orders);
    for (int i = 0; i < n; ++i) organization.setStartNumber(i, orders[i]);
}

void gridByPerformance(RaceOrganization& organization) {
    int n = organization.entryCount();
    if (n > RaceChampionshipInformation::kEntrants) n = RaceChampionshipInformation::kEntrants;
    if (n < 1) return;
    int64_t ratio[RaceChampionshipInformation::kEntrants] = {};
    int32_t orders[RaceChampionshipInformation::kEntrants] = {};
    for (int i = 0; i < n; ++i) ratio[i] = carWeightPerPower(organization.entry(i)->information);
    // The player's order is fixed first and ranking starts at entry 1, so the others share 0 to n
    // - 2 and the player's own ratio has no effect.
    orders[0] = n - 1;
    rankGridOrders(ratio, 1, n, orders);
    for (int i = 0; i < n; ++i) organization.setStartNumber(i, orders[i]);
}

int carWeightPerPower(const CarEquipments& car) {
    dynamics::CarSpec spec{};
    const int weight = car.getSpec(spec) ? spec.weight : 0;
    const int power = car.getMaxPower();
    // Whole-number division makes close cars tie: 1200 over 300 and 1400 over 300 both give 4, and
    // entry order then decides.
    return power > 0 ? weight / power : 0x7fffffff;
}

void RaceChampionshipInformation::setPlayerCar(const CarEquipments& car) {
    setCar(car);
    entrants_[0].car = car;
}

void RaceChampionshipInformation::begin(const char* id, bool resume) {
    setEvent(nameToCode(id));
    // A resumed championship has its ids, counters and points from restore; going on would reset
    // them.
    if (resume) return;
    copyId(raceId_, id);
    copyId(championshipId_, id);
    const size_t length = std::strlen(championshipId_);
    // The last character goes down by one, so an id ending in 0501 is kept as 0500; restore adds
    // the one back.
    if (length > 0) --championshipId_[length - 1];
    raceCounter_ = 0;
    // Last round as a counter from 0: an id ending in 0501 gives 05 - 1 = 4. An id too short to
    // hold the count gives -1.
    lastRace_ = length >= 4 ? digit(championshipId_[length - 4]) * 10 + digit(championshipId_[length - 3]) - 1 : -1;
    for (Entrant& e : entrants_) e.points = 0;
}

void RaceChampionshipInformation::nextRace() {
    ++raceCounter_;
    const size_t length = std::strlen(raceId_);
    if (length >= 2) {
        // The counter starts at 0 but the id's round number at 1: after the first round the
        // counter is 1 and the id ends in 02.
        const int number = raceCounter_ + 1;
        raceId_[length - 2] = char('0' + number / 10 % 10);
        raceId_[length - 1] = char('0' + number % 10);
    }
    setEvent(nameToCode(raceId_));
}

int RaceChampionshipInformation::entryValue(int index) const {
    return index >= 0 && index < kEntrants ? entrants_[index].points : 0;
}

const CarEquipments& RaceChampionshipInformation::entryByOrder(int order) {
    for (int i = 0; i < kEntrants; ++i) {
        if (entrants_[i].gridOrder != order) continue;
        // The lookup also changes state: finding entrant 0 marks it as the player.
        if (i == 0) entrants_[0].player = 1;
        return entrants_[i].car;
    }
    if (log_once("championship order", "no entry"))
        gamePrintf("PC: RaceChampionshipInformation::getEntryByOrder: no entry of order %d (a zeroed entry instead of address 0)\n",
                   order);
    // Shared by failed lookups and cleared on each one, so the returned reference must not be kept
    // as a car of its own.
    static CarEquipments none;
    none = CarEquipments();
    return none;
}

void RaceChampionshipInformation::scoreRace(RaceOrganization& organization, bool withPlayer) {
    if (!organization.entries) return;
    // The walk below follows the position links, so they must be sorted first.
    organization.entries->sortByPosition();
    int place = 0;
    for (const RaceEntryCar* e = organization.entries->positionFirst; e; e = e->behindCar, ++place) {
        if (e->index < 0 || e->index >= kEntrants) continue;
        // A skipped entry still uses up its place: with an unfinished player in third, the next
        // car scores as fourth.
        if (e->index == 0 && !withPlayer) continue;
        entrants_[e->index].points += championshipPoints(place);
    }
}

bool RaceChampionshipInformation::playerLeads() const {
    for (int i = 1; i < kEntrants; ++i) {
        // A tie is not a lead. Unused slots are compared as well, so a player on 0 points does not
        // lead while one of them holds 0.
        if (entrants_[i].points >= entrants_[0].points) return false;
    }
    return true;
}

int RaceChampionshipInformation::entriesOf(const RaceOrganization& organization) const {
    const int n = organization.entryCount();
    return n < kEntrants ? n : kEntrants;
}

void RaceChampionshipInformation::assignOrders(int first, int n, const int64_t* measure) {
    int32_t orders[kEntrants];
    for (int i = 0; i < n; ++i) orders[i] = entrants_[i].gridOrder;
    rankGridOrders(measure, first, n, orders);
    for (int i = first; i < n; ++i) entrants_[i].gridOrder = orders[i];
}

void RaceChampionshipInformation::giveStartNumbers(RaceOrganization& organization, int n) {
    for (int i = 0; i < n; ++i) organization.setStartNumber(i, entrants_[i].gridOrder);
}

void RaceChampionshipInformation::gridByPerformance(RaceOrganization& organization) {
    const int n = entriesOf(organization);
    if (n < 1) return;
    int64_t ratio[kEntrants] = {};
    for (int i = 0; i < n; ++i) ratio[i] = carWeightPerPower(organization.entry(i)->information);
    entrants_[0].gridOrder = n - 1;
    assignOrders(1, n, ratio);
    giveStartNumbers(organization, n);
}

void RaceChampionshipInformation::gridByBestLap(RaceOrganization& organization) {
    const int n = entriesOf(organization);
    if (n < 1 || carBestLap(organization.entry(0)) >= kNoRaceTime) return;
    int64_t lap[kEntrants] = {};
    // Cars without a time share the largest measure and line up at the back in entry order: laps
    // 90, none, 85, none give orders 1, 2, 0, 3.
    for (int i = 0; i < n; ++i) lap[i] = carBestLap(organization.entry(i));
    assignOrders(0, n, lap);
    giveStartNumbers(organization, n);
}

void RaceChampionshipInformation::drawMissingEntrants(RaceOrganization& organization, int n) {
    int first = 1;
    while (first < n && entrants_[first].car.carCode != 0) ++first;
    if (first >= n) return;
    gamePrintf("PC: championship: entries %d..%d have no car (a save of fewer entrants): drawn\n", first, n - 1);
    // This draws over all entries from the first gap on, including those whose entrant has a car;
    // copyEntrantCars, run afterwards, puts the kept cars back.
    fillEntries(organization, first, n);
    for (int j = first; j < n; ++j) {
        if (entrants_[j].car.carCode != 0) continue;
        entrants_[j].car = organization.entry(j)->information;
        entrants_[j].points = 0;
    }
}

void RaceChampionshipInformation::copyEntrantCars(RaceOrganization& organization, int n) {
    for (int i = 1; i < n; ++i) organization.setEntryCar(i, entrants_[i].car);
}

void RaceChampionshipInformation::arrangeEntries(RaceOrganization& organization) {
    const int n = entriesOf(organization);
    // Only a new championship's first round draws its field; filled_ then makes later calls, even
    // for the same round made again, reuse those cars.
    if (raceCounter_ == 0 && !filled_) {
        fillEntries(organization, 1, n);
        for (int i = 1; i < n; ++i) entrants_[i].car = organization.entry(i)->information;
        filled_ = true;
        organization.numberEntries();
        organization.moveStartNumber(0, n - 1);
        return;
    }
    drawMissingEntrants(organization, n);
    copyEntrantCars(organization, n);
    organization.numberEntries();
    // The first round made again, or restored before it was run, gets its grid worked out from the
    // cars.
    if (raceCounter_ == 0) {
        gridByPerformance(organization);
        return;
    }
    // Later rounds take the orders as they stand, so a grid method must have set them; after a
    // restore they are not yet known.
    for (int i = 0; i < n; ++i) organization.entry(i)->startNumber = entrants_[i].gridOrder;
}

uint64_t RaceChampionshipInformation::championshipCarCode(int i) const {
    return i >= 0 && i < kEntrants ? entrants_[i].car.carCode : 0;
}

void RaceChampionshipInformation::save(kzqx_game::GameStatus& status) const {
    ChampionshipSave& saved = status.championship;
    saved.head.stored = 1;
    std::snprintf(saved.head.returnPage, sizeof saved.head.returnPage, "%s", status.menuState.returnPage);
    std::memcpy(saved.head.raceCode, championshipId_, sizeof saved.head.raceCode);
    std::memcpy(saved.head.secondRaceCode, raceId_, sizeof saved.head.secondRaceCode);
    saved.head.values[0] = raceCounter_;
    saved.head.values[1] = lastRace_;
    // Trailing slots without a car are left out, but the count does not go below kInline: a last
    // car in slot 9 gives 10 or kInline, whichever is larger.
    int last = kEntrants - 1;
    while (last > 0 && entrants_[last].car.carCode == 0) --last;
    const int count = last + 1 < ChampionshipSave::kInline ? ChampionshipSave::kInline : last + 1;
    saved.setCount(count);
    for (int i = 0; i < count; ++i) {
        ChampionshipEntrant e{};
        entrants_[i].car.writeSave(e.car);
        e.value = entrants_[i].points;
        saved.setEntrant(i, e);
    }
}

bool RaceChampionshipInformation::restore(kzqx_game::GameStatus& status) {
    ChampionshipSave& saved = status.championship;
    if (!saved.head.stored) return false;
    // One byte longer than the saved field and zeroed, so a page name that fills the field still
    // ends in a terminator.
    char page[sizeof saved.head.returnPage + 1] = {};
    std::memcpy(page, saved.head.returnPage, sizeof saved.head.returnPage);
    status.menuState.setReturnPage(page, -1);
    copyId(championshipId_, saved.head.raceCode);
    copyId(raceId_, saved.head.secondRaceCode);
    char begun[kIdSize];
    copyId(begun, championshipId_);
    // Turns the kept id back into the first round's, 0500 into 0501, the form begin takes.
    if (const size_t length = std::strlen(begun)) ++begun[length - 1];
    status.menuState.setRaceId(begun);
    status.menuState.mode = 2;
    raceCounter_ = saved.head.values[0];
    lastRace_ = saved.head.values[1];
    const int count = saved.count() < kEntrants ? saved.count() : kEntrants;
    for (int i = 0; i < count; ++i) {
        ChampionshipEntrant e{};
        // Entrants from an unreadable one on keep what they had; those without a car are drawn by
        // arrangeEntries.
        if (!saved.entrant(i, &e)) break;
        entrants_[i].car.readSave(e.car);
        entrants_[i].points = e.value;
    }
    filled_ = true;
    // The save is used up here: another restore fails until save sets the flag again.
    saved.head.stored = 0;
    return true;
}

void RaceChampionshipInformation::forget(kzqx_game::GameStatus& status) { status.championship.head.stored = 0; }
