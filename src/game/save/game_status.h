// The player's progress: day, money, counters, the garage of cars and wheels (200 cells of each
// inline, growing in blocks of 200 up to 100000), the record tables, prize flags, the
// championship in progress and the options; and the unsaved menu state through which a screen
// hands its choice to the game loop. Saved as version 8; version 7 is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/save/game_options.h"
#include "game/save/prize_sets.h"
#include "game/save/record_tables.h"
#include "game/save/save_header.h"

struct SaveCursor;

namespace kzqx_game {

constexpr int kGarageBlock = 200;
constexpr int kGarageMaxCells = 100000;

// The saved car: its equipment and its information (owned parts, then the condition at byte 12
// of the information), then the cell's marks.
struct GarageCarRecord {
    uint8_t equipment[464];
    uint8_t information[44];
    int32_t filled;
    int32_t serial;
};
static_assert(sizeof(GarageCarRecord) == 516);
constexpr int kCarConditionOffset = 12;  // within the information
constexpr int kGarageConditionSize = 32;
static_assert(kCarConditionOffset + kGarageConditionSize == sizeof(GarageCarRecord::information));

struct GarageWheelRecord {
    char name[64];
    int32_t filled;
};
static_assert(sizeof(GarageWheelRecord) == 68);

template <class T>
struct ListCell {
    T* prev = nullptr;
    T* next = nullptr;
    bool linked = false;
};

class GarageCar : public ListCell<GarageCar> {
public:
    GarageCar() { clear(); }
    void clear();
    void copyFrom(const GarageCar& other);
    // The car's label text; null when the cell is empty.
    const char* makerName() const;
    // flags ORed with the fourth word of the car's colour record.
    uint32_t colorFlags(uint32_t flags) const;
    // The car's model file name by its model code; null without the car data.
    const char* modelFileName() const;
    // The model file of the wheels the car wears: the car's own with the stock wheel, else the
    // aftermarket wheel's.
    const char* wheelModelName() const;
    // Maximum power (in the power unit in effect) and its rpm, of a show-room car built with the
    // cell's condition; false without the car models.
    bool power(float* maxPower, float* rpm) const;
    uint8_t* condition() { return record.information + kCarConditionOffset; }
    GarageCarRecord record;
};

class GarageWheel : public ListCell<GarageWheel> {
public:
    GarageWheel() { clear(); }
    void clear();
    // The name, or null when it is empty.
    const char* name() const { return record.name[0] ? record.name : nullptr; }
    GarageWheelRecord record;
};

// Cells linked in garage order; a list position counts from the head.
template <class T>
class CellList {
public:
    void clear() {
        while (head_) remove(head_);
    }
    void pushFront(T* cell) {
        cell->prev = nullptr;
        cell->next = head_;
        if (head_) head_->prev = cell;
        else tail_ = cell;
        head_ = cell;
        cell->linked = true;
        ++count_;
    }
    void pushBack(T* cell) {
        cell->next = nullptr;
        cell->prev = tail_;
        if (tail_) tail_->next = cell;
        else head_ = cell;
        tail_ = cell;
        cell->linked = true;
        ++count_;
    }
    void remove(T* cell) {
        if (!cell || !cell->linked) return;
        if (cell->prev) cell->prev->next = cell->next;
        else head_ = cell->next;
        if (cell->next) cell->next->prev = cell->prev;
        else tail_ = cell->prev;
        cell->prev = cell->next = nullptr;
        cell->linked = false;
        --count_;
    }
    T* at(int position) const {
        if (position < 0) return nullptr;
        T* c = head_;
        while (c && position--) c = c->next;
        return c;
    }
    int positionOf(const T* cell) const {
        int p = 0;
        for (T* c = head_; c; c = c->next, ++p) {
            if (c == cell) return p;
        }
        return -1;
    }
    T* head() const { return head_; }
    int count() const { return count_; }

private:
    T* head_ = nullptr;
    T* tail_ = nullptr;
    int count_ = 0;
};

// The fixed part of the record, saved as one 304-byte block.
struct GameStatusFixed {
    int32_t day;
    int32_t totalRaces;
    int32_t unchangedCounter;
    int32_t totalWins;
    int64_t credits;
    int64_t totalPrizeMoney;
    int32_t totalDistance;
    int32_t nextCarSerial;
    int32_t currentCarIndex;
    int32_t selectedCarIndex;
    int32_t carCount;
    int32_t wheelCount;
    int32_t unused56;
    int32_t arcadeLevel;
    int32_t arcadeFlags[12];
    uint8_t spareByte;
    uint8_t carried[63];
    int32_t trophyCount;
    int32_t shortEndingSeen;
    int32_t longEndingSeen;
    int32_t prizeCarCount;
    uint32_t licenceScreenFlags;
    uint32_t prizeScreenFlags;
    int32_t region;
    int32_t raceRandomState;
    uint8_t spare[96];
};
static_assert(sizeof(GameStatusFixed) == 304);

}  // namespace kzqx_game

namespace kzqx_menu {
class Car;
}

namespace kzqx_game {

struct MenuState {
    void reset();
    // The car the menus show, also handed to the menus' car holder.
    void setMenuCar(GarageCar* cell);
    // A car of the code (when one is given) in car1Cell, shown.
    void setMenuCarCode(uint64_t carCode);
    // car1Cell shown again, marked empty.
    void resetMenuCar();
    // The race car of player 1 (or 2): a garage car (source 1), a car built from a code in the
    // own cell (source 0) or a copy of a cell in the own cell (source 2).
    void setCar(GarageCar* cell, bool player1);
    void setCarCode(uint64_t carCode, bool player1);
    void setCarCopy(const GarageCar* cell, bool player1);
    void setRaceId(const char* id);
    void setReturnPage(const char* page, int32_t value);
    // The page to return to, "root" when none is set.
    void returnPageOf(char* out, size_t capacity) const;
    void setCourseName(const char* name);

    char returnPage[64];
    int32_t returnPageValue;
    char raceId[64];
    char courseName[64];
    int32_t mode;
    int32_t eventMode;
    int32_t arcadeReturn;
    int32_t car1Source;
    int32_t car2Source;
    GarageCar car1Cell;
    GarageCar car2Cell;
    GarageCar* menuCar;
    kzqx_menu::Car* menuCarModel;
    GarageCar* car1;
    GarageCar* car2;
    char wheelName[64];
    int32_t colorIndex;
    int32_t garageIndex;
    int32_t wheelIndex;
    char lastLinkPage[64];
    int32_t lastLinkValue;
    // The last name the name entry took, its starting text the next time.
    char entryName[16];
    int32_t partId;
    int32_t arcadeLastKind, arcadeLevelFocus, arcadeLastCourse, arcadeLastClass, arcadeLastCar;
    int32_t memorycard[3];
    // The options of the players of a link battle: defaults when the record is made, kept
    // through a reset.
    GameOptions linkOptions[8];
    int32_t cameras[2];
    // The kind of play being run, written by the game loop and read by screens and races.
    int32_t runningKind;
};

class GameStatus;

// The race random generator's state belongs to the game flow, the car objects to the car data
// and the shown car to the menus; they hand their calls in here. The garage keeps cars in their
// saved form; without the car data no code is a car.
struct GameStatusHooks {
    int32_t (*raceRandomState)() = nullptr;
    void (*restoreRaceRandom)(int32_t state) = nullptr;
    // A car of the code with its current parts owned and colour 0; false when the code is no car.
    bool (*carSetup)(GarageCarRecord* car, uint64_t code) = nullptr;
    void (*carSetColorIndex)(GarageCarRecord* car, int index) = nullptr;
    void (*carSetColorCode)(GarageCarRecord* car, uint32_t code) = nullptr;
    // The copy of a car gets the stock wheel.
    void (*carUseStockWheel)(GarageCarRecord* car) = nullptr;
    // The car's price, -1 when it has none.
    int32_t (*carPrice)(const GarageCarRecord& car) = nullptr;
    const char* (*carShortName)(const GarageCarRecord& car) = nullptr;
    uint32_t (*carColorCode)(const GarageCarRecord& car) = nullptr;
    uint64_t (*carModelCode)(const GarageCarRecord& car) = nullptr;
    // The menus' car holder shows the car.
    void (*menuCarShown)(const GarageCarRecord& car) = nullptr;
    // The car models' index: the file name of a model code.
    const char* (*carFileName)(uint64_t modelCode) = nullptr;
    bool (*carHasStockWheel)(const GarageCarRecord& car) = nullptr;
    const char* (*carWheelName)(const GarageCarRecord& car) = nullptr;
    // A show-room car built with the condition: its maximum power in the power unit in effect
    // and the rpm of it.
    bool (*carPower)(const GarageCarRecord& car, const uint8_t* condition, float* maxPower, float* rpm) = nullptr;
    // The gameplay options: a new game's money scaled by the setting's factor, and the new
    // game's garage and arcade set-up on the game's own record.
    int64_t (*prizeMoneyScale)(int64_t money) = nullptr;
    void (*newGameSetup)(GameStatus* status) = nullptr;
};
void setGameStatusHooks(const GameStatusHooks& hooks);
const GameStatusHooks& gameStatusHooks();

class GameStatus : public Serialize::Base {
public:
    static constexpr uint16_t kVersion = 8;
    static constexpr uint16_t kOldVersion = 7;
    static constexpr uint32_t kOldFixedBody = 70332;
    static constexpr uint32_t kSectionLicencePause = 8;

    GameStatus();
    ~GameStatus() override;
    GameStatus(const GameStatus&) = delete;
    GameStatus& operator=(const GameStatus&) = delete;

    static void create();
    static void destroyForTest();

    // Serialize::Base
    const Serialize::ClassInfo* classInfo() const override;
    uint32_t bodySize() override;
    uint16_t version() const override { return kVersion; }
    uint16_t subVersion() const override { return 0; }
    int checkHeader(const uint8_t* block) const override;
    const uint8_t* load(const uint8_t* data, size_t length, Serialize::Base* other) override;
    uint8_t* save(uint8_t* block) override;
    void describe(uint8_t* out) override { summary(out); }

    void writeBody(SaveCursor* cursor);
    const uint8_t* readSections(const uint8_t* position, const uint8_t* end);
    void summary(uint8_t* out);

    void reset();
    float completion();
    int winRate() const;
    int arcadeFlag(int n);
    // Run whenever an arcade result improves: the first level not yet won, and the level flags.
    void updateArcadeProgress();
    bool arcadeLevelWon(const char* difficultyRaceId, int level);

    int carSlots() const { return kGarageBlock * (1 + int(carBlocks_.size())); }
    int wheelSlots() const { return kGarageBlock * (1 + int(wheelBlocks_.size())); }
    GarageCar* carCell(int i);
    GarageWheel* wheelCell(int i);
    GarageCar* growGarage();
    GarageWheel* growWheels();
    GarageCar* addCar();
    void linkCar(GarageCar* cell);
    GarageWheel* addWheel(const char* name);
    GarageCar* addNewCar(uint64_t carCode, int colorIndex);
    GarageCar* addCarCopy(const GarageCar* cell);
    GarageCar* addPrizeCar(uint64_t carCode, uint32_t colorCode);
    // Money: the screens check the credits; these only pay, and only when a cell was had.
    GarageCar* buyCar(uint64_t carCode, int colorIndex);
    GarageCar* buyCarCopy(const GarageCar* cell);
    void sellCar(int position);
    int64_t totalCarValue() const;
    bool hasLicenceS() { return licenses.isCleared(4, false); }
    void selectCarByCode(uint64_t carCode);
    void selectCarCopy(const GarageCar* cell);
    void removeCar(GarageCar* cell);
    void removeWheel(GarageWheel* cell);
    // Money: a wheel costs the service price "wheel"; a sold one gives a quarter of it back.
    GarageWheel* buyWheel(const char* name);
    void sellWheel(int position);
    bool hasWheel(const char* name) const;
    GarageCar* currentCar() const { return carList.at(fixed.currentCarIndex); }
    void setCurrentCar(int position);
    void clearCurrentCar() { setCurrentCar(-1); }
    void selectCar(GarageCar* cell);
    GarageCar* garageCar(int i) const { return carList.at(i); }
    GarageWheel* garageWheel(int i) const { return wheelList.at(i); }
    int carCount() const { return carList.count(); }
    int wheelCount() const { return wheelList.count(); }
    bool isGarageFull() const { return carList.count() > kGarageMaxCells - 1; }

    int32_t licencePauseDay() const { return licencePauseDay_; }
    void setLicencePauseDay(int32_t day) { licencePauseDay_ = day; }

    GameStatusFixed fixed;
    CellList<GarageCar> carList;
    CellList<GarageWheel> wheelList;
    LicenseRecords licenses;
    EventResults events;
    CourseBestTimes courseBest;
    ArcadeRecords arcade;
    TimeTrialRecords timeTrials;
    FreeRunRecords freeRuns;
    MachineTestRecords machineTests;
    PrizeSetFlags prizeFlags;
    ChampionshipSave championship;
    GameOptions options;
    MenuState menuState;

private:
    bool growTo(int cars, int wheels);
    bool walkLayout(const uint8_t* body, const uint8_t* end, uint32_t cars, uint32_t wheels);

    GarageCar carCells_[kGarageBlock];
    GarageWheel wheelCells_[kGarageBlock];
    std::vector<std::unique_ptr<GarageCar[]>> carBlocks_;
    std::vector<std::unique_ptr<GarageWheel[]>> wheelBlocks_;
    int32_t licencePauseDay_ = 0;
};

}  // namespace kzqx_game

extern kzqx_game::GameStatus* gameStatus;
