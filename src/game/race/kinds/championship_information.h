// A career championship's series of races: the entrants' cars kept for the whole series with
// their points and grid orders, the rounds numbered through the event id, each round's entries
// and grid, and a championship left unfinished saved into the game status and taken back.
#pragma once

#include <cstdint>

#include "game/race/setup/race_information.h"

namespace kzqx_game {
class GameStatus;
}

// The weight in kg over the maximum power in the language's unit (whole-number division) of a
// car as a new car: the grid's measure of performance, smaller is quicker. A car of no power
// ranks last.
int carWeightPerPower(const CarEquipments& car);

// Grid orders from measures (smaller ahead): each of entries first..n-1 counts the others of them
// with a smaller measure (equal measures count for neither), then in entry order takes that order
// or the next free one above it; orders[0..first-1] are already taken. n is at most 32.
void rankGridOrders(const int64_t* measure, int first, int n, int32_t* orders);
// The career race's grid: the player last, the others by weight per power, the quicker ahead.
void gridByPerformance(RaceOrganization& organization);
// The career race's grid after a practice in which the player set a time: every entry by its
// car's best lap, as its start number.
void gridByBestLap(RaceOrganization& organization);

class RaceChampionshipInformation : public RaceKZmodeInformation {
public:
    static constexpr int kEntrants = 32;
    static constexpr int kIdSize = 32;

    struct Entrant {
        CarEquipments car;
        int32_t points = 0;
        int32_t gridOrder = -1;
        int32_t player = 0;
    };

    // The player's car, also entrant 0's.
    void setPlayerCar(const CarEquipments& car);
    // The championship begun with this event id (its last two characters the round number, the
    // two before them the number of rounds); with resume a restored championship keeps its state.
    void begin(const char* id, bool resume);
    // The next round's id and event.
    void nextRace();
    // Entry i's value word: its entrant's points.
    int entryValue(int index) const override;
    // The car of the entrant of that grid order (an all-zero car when none has it).
    const CarEquipments& entryByOrder(int order);
    // Each entry gains the points of its place in race order; without the player entrant 0 is
    // left out (the player did not finish).
    void scoreRace(RaceOrganization& organization, bool withPlayer);
    // Whether entrant 0 has more points than every other entrant.
    bool playerLeads() const;
    // The player starts last; the others by weight per power, the quicker ahead.
    void gridByPerformance(RaceOrganization& organization);
    // After a practice in which the player set a time: every entry by its best lap.
    void gridByBestLap(RaceOrganization& organization);
    void arrangeEntries(RaceOrganization& organization) override;
    bool hasChampionshipCars() const override { return filled_; }
    uint64_t championshipCarCode(int i) const override;

    // The championship into the status's saved championship (its flag set) and back (only when
    // the flag is set; false otherwise). Forget clears the flag.
    void save(kzqx_game::GameStatus& status) const;
    bool restore(kzqx_game::GameStatus& status);
    static void forget(kzqx_game::GameStatus& status);

    const char* championshipId() const { return championshipId_; }
    const char* raceId() const { return raceId_; }
    int raceCounter() const { return raceCounter_; }
    int lastRace() const { return lastRace_; }
    const Entrant& entrant(int i) const { return entrants_[i]; }
    Entrant& entrant(int i) { return entrants_[i]; }

private:
    int entriesOf(const RaceOrganization& organization) const;
    void drawMissingEntrants(RaceOrganization& organization, int n);
    void copyEntrantCars(RaceOrganization& organization, int n);
    void assignOrders(int first, int n, const int64_t* measure);
    void giveStartNumbers(RaceOrganization& organization, int n);

    char championshipId_[kIdSize] = {};
    char raceId_[kIdSize] = {};
    int32_t raceCounter_ = 0;
    int32_t lastRace_ = 0;
    bool filled_ = false;
    Entrant entrants_[kEntrants];
};
