// What a race is made from before anything of it exists: the event of the race database, the
// course, the number of cars and their list, the time limit, and how entries are filled and
// numbered. Each race mode derives its own information.
#pragma once

#include <cstdint>

#include "base/numbers/random.h"
#include "game/race/setup/race_services.h"

class RaceEntryBase;
class RaceEntryCar;
class RaceOrganization;

class RaceInformation {
public:
    RaceInformation();
    virtual ~RaceInformation() = default;
    RaceInformation(const RaceInformation&) = delete;
    RaceInformation& operator=(const RaceInformation&) = delete;

    virtual uint64_t eventCode() const { return eventCode_; }
    virtual uint64_t courseCode() const { return raceDataBase_.getCourse(); }
    virtual void setCourseCode(uint64_t code) { raceDataBase_.setCourse(code); }
    virtual RaceEntryBase* newEntryList() { return nullptr; }
    virtual int laps() const { return laps_; }
    virtual int timeLimit() const { return timeLimit_; }
    virtual void setEntryCount(int n) { entryCount_ = n; }
    virtual int entryCount() const { return entryCount_; }
    virtual int entryValue(int) const { return 0; }
    virtual void onEntryAdded(RaceEntryCar&) {}
    virtual void arrangeEntries(RaceOrganization& organization);
    // The gameplay options the race runs under: the settings' (a saved race takes back its own).
    virtual void takeOptions(RaceOrganization& organization);
    virtual void chooseOpponents(RaceOrganization& organization, const int* entries, int count);
    virtual void fillEntries(RaceOrganization& organization, int first, int end);
    virtual RaceDataBase& raceDataBase() { return raceDataBase_; }
    // A championship whose entrants are filled answers their cars (entrant 0 the player, 0 an
    // entrant without a car); its races run with as many cars as it has.
    virtual bool hasChampionshipCars() const { return false; }
    virtual uint64_t championshipCarCode(int) const { return 0; }
    // The machine test runs its own lines: the lap, time and course mode forcers leave it.
    virtual bool isMachineTest() const { return false; }

    void setEvent(uint64_t code);
    void setLaps(int laps) { laps_ = laps; }
    void setTimeLimit(int seconds) { timeLimit_ = seconds; }
    int lapsOr(int fallback) const { return defaulted(laps_, fallback); }
    int timeLimitOr(int fallback) const { return defaulted(timeLimit_, fallback); }
    const int32_t* raceOptions() const { return raceOptions_; }
    // Whether the settings' car count replaces the race's own (career and single-player races,
    // not the arcade demo).
    bool usesGridCarCount() const { return usesGridCarCount_; }
    void setUsesGridCarCount(bool on) { usesGridCarCount_ = on; }

    static void seedOpponentRandom(uint32_t seed) { opponentRandom().seed(seed); }
    static omkstd::Random& opponentRandom();

    // Builds the organisation of the race this information describes; null when out of memory.
    RaceOrganization* createOrganization();

protected:
    static int defaulted(int value, int fallback) { return value < 0 ? 0 : value == 0 ? fallback : value; }

    RaceDataBase raceDataBase_;
    int32_t raceOptions_[6] = {};
    uint64_t eventCode_ = 0;
    int32_t entryCount_ = 0;
    int32_t laps_ = 0;
    int32_t timeLimit_ = 0;
    bool usesGridCarCount_ = false;
};

// The career's races: the player's car enters first and starts last.
class RaceKZmodeInformation : public RaceInformation {
public:
    RaceKZmodeInformation();

    RaceEntryBase* newEntryList() override;
    void onEntryAdded(RaceEntryCar& entry) override;
    void arrangeEntries(RaceOrganization& organization) override;

    void setCar(const CarEquipments& car) { car_ = car; }
    void setCarByCode(uint64_t code);
    const CarEquipments& car() const { return car_; }
    int optionA() const { return optionA_; }
    int optionB() const { return optionB_; }
    void setOptionA(int v) { optionA_ = v & 0xFF; }
    void setOptionB(int v) { optionB_ = v & 0xFF; }

private:
    int32_t optionA_ = 0;
    int32_t optionB_ = 0;
    CarEquipments car_;
};

// One player's race among computer cars (single races, arcade and the championship's races).
class RaceSinglePlayerInformation : public RaceInformation {
public:
    RaceSinglePlayerInformation();

    // Wet courses hold 4 cars, dirt courses 2.
    void setCourseCode(uint64_t code) override;
    RaceEntryBase* newEntryList() override;
    void onEntryAdded(RaceEntryCar& entry) override;
    void arrangeEntries(RaceOrganization& organization) override;

    void setCar(uint64_t code);
    void setColor(int index);
    void setGearChoice(int v) { gearChoice_ = v; }
    void setTyreChoice(int v) { tyreChoice_ = v; }
    void setVibration(int v) { vibration_ = v; }
    uint64_t carCode() const { return carCode_; }
    int colorIndex() const { return colorIndex_; }
    int gearChoice() const { return gearChoice_; }
    int tyreChoice() const { return tyreChoice_; }
    int vibration() const { return vibration_; }
    CarEquipments& car() { return car_; }

protected:
    // The entry's car becomes the player's, read through the input of that id, with the gear and
    // tyre choices when the car carries them.
    void givePlayerCar(RaceEntryCar& entry, int inputId);

private:
    uint64_t carCode_ = 0;
    int32_t colorIndex_ = -1;
    int32_t gearChoice_ = 0;
    int32_t tyreChoice_ = 0;
    int32_t vibration_ = 0;
    bool playerChoices_ = false;  // the car carries the player's gear and tyre choices
    CarEquipments car_;
};

// The arcade's races: a single player's race with nothing added.
class RaceArcadeInformation : public RaceSinglePlayerInformation {};

// The attract demo's race and the career race's preview: computer cars only, every one the demo
// car when one is given (in its model's first colour), on a grid of the demo car count (0: as
// many as the race holds).
class RaceArcadeDemoInformation : public RaceArcadeInformation {
public:
    RaceArcadeDemoInformation() { usesGridCarCount_ = false; }
    // A negative time limit runs with none.
    int timeLimit() const override { return timeLimit_ < 0 ? 0 : timeLimit_; }
    void onEntryAdded(RaceEntryCar& entry) override;
    void arrangeEntries(RaceOrganization& organization) override;

    uint64_t demoCarCode = 0;
    int32_t demoCarCount = 0;
};

// A race of the player alone against the clock (the time trial): the player's record as above,
// one entry; any further entry is the ghost, driven by the ghost's input.
class RaceSolitaireInformation : public RaceSinglePlayerInformation {
public:
    RaceSolitaireInformation();
    // The course's surface does not change the entry count.
    void setCourseCode(uint64_t code) override { raceDataBase_.setCourse(code); }
    void onEntryAdded(RaceEntryCar& entry) override;
    void arrangeEntries(RaceOrganization&) override {}
};

// The free run: the player and the ghost.
class RaceFreeRunInformation : public RaceSolitaireInformation {
public:
    RaceFreeRunInformation() { entryCount_ = 2; }
};
