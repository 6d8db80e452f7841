/*
 * Keeps the state of a player's game: money and counters, the garage of cars and wheels, the cars
 * chosen in the menus, and progress through races, licences and arcade levels. Cars and wheels
 * live in cells that stay at their address; a cell is found free, filled, then linked into a list.
 * The current and selected car are kept as positions in that list, so linking and removing have to
 * correct them. Knowledge about cars comes through a table of hooks, which the code tests for null
 * before each call. GameStatus::create makes the shared object that the rest of the program
 * reaches through gameStatus.
 */
#include "game/save/game_status.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/log/log.h"
#include "base/log/service_hooks.h"
#include "base/stdlib/game_printf.h"
#include "game/database/colour_databases.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_condition.h"
#include "game/save/side_tables.h"

// Null until create has finished, and owned by create and destroyForTest.
kzqx_game::GameStatus* gameStatus = nullptr;

namespace kzqx_game {
namespace {

GameStatusHooks g_hooks;

const GameStatusHooks kStatusStandIns{};
const service_hook kStatusHookNames[] = {
    KZ8_SERVICE_HOOK(GameStatusHooks, raceRandomState, "save.gameStatus.raceRandomState"),
    KZ8_SERVICE_HOOK(GameStatusHooks, restoreRaceRandom, "save.gameStatus.restoreRaceRandom"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carSetup, "save.gameStatus.carSetup"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carSetColorIndex, "save.gameStatus.carSetColorIndex"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carSetColorCode, "save.gameStatus.carSetColorCode"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carUseStockWheel, "save.gameStatus.carUseStockWheel"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carPrice, "save.gameStatus.carPrice"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carShortName, "save.gameStatus.carShortName"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carColorCode, "save.gameStatus.carColorCode"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carModelCode, "save.gameStatus.carModelCode"),
    KZ8_SERVICE_HOOK(GameStatusHooks, menuCarShown, "save.gameStatus.menuCarShown"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carFileName, "save.gameStatus.carFileName"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carHasStockWheel, "save.gameStatus.carHasStockWheel"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carWheelName, "save.gameStatus.carWheelName"),
    KZ8_SERVICE_HOOK(GameStatusHooks, carPower, "save.gameStatus.carPower"),
    KZ8_SERVICE_HOOK(GameStatusHooks, prizeMoneyScale, "save.gameStatus.prizeMoneyScale"),
    KZ8_SERVICE_HOOK(GameStatusHooks, newGameSetup, "save.gameStatus.newGameSetup"),
};
const bool gStatusHooksListed = service_hooks_listed<g_hooks>(&kStatusStandIns, kStatusHookNames);

Serialize::Base* createGameStatus(const char*) { return new (std::nothrow) GameStatus(); }
void destroyGameStatus(Serialize::Base* object) { delete object; }
Serialize::ClassInfo g_info("GameStatus", {createGameStatus, destroyGameStatus});

// Clearing first and copying at most capacity - 1 characters keeps the text terminated and leaves
// no old bytes behind it. Null text gives an empty string. The capacity must be at least 1.
void copyText(char* out, size_t capacity, const char* text) {
    std::memset(out, 0, capacity);
    if (text) std::strncpy(out, text, capacity - 1);
}

}  // namespace

// Replaces the whole table, so a hook left null in the new one is gone even if it was set before.
void setGameStatusHooks(const GameStatusHooks& hooks) { g_hooks = hooks; }
const GameStatusHooks& gameStatusHooks() { return g_hooks; }

// The serial becomes -1 because 0 is a real one: linkCar hands out serials from 0. The list links
// lie outside the record and are not touched, so a linked cell must be taken from its list first.
void GarageCar::clear() {
    std::memset(&record, 0, sizeof record);
    record.serial = -1;
}

// Copies the record only; this cell's place in a list, or outside one, stays as it was.
void GarageCar::copyFrom(const GarageCar& other) { record = other.record; }

const char* GarageCar::makerName() const {
    if (!record.filled || !g_hooks.carShortName) return nullptr;
    return g_hooks.carShortName(record);
}

// Adds the flag word at byte 12 of the colour's database row to the given flags; an unknown colour
// gives them back unchanged.
uint32_t GarageCar::colorFlags(uint32_t flags) const {
    if (!g_hooks.carColorCode) return flags;
    const uint8_t* colour = globalCarColorDatabase.findColor(g_hooks.carColorCode(record));
    return colour ? flags | read_u32(colour + 12) : flags;
}

const char* GarageCar::modelFileName() const {
    if (!g_hooks.carFileName || !g_hooks.carModelCode) return nullptr;
    return g_hooks.carFileName(g_hooks.carModelCode(record));
}

// A car on its stock wheel gives the car's own model file name instead of a wheel name.
const char* GarageCar::wheelModelName() const {
    if (g_hooks.carHasStockWheel && g_hooks.carHasStockWheel(record)) return modelFileName();
    return g_hooks.carWheelName ? g_hooks.carWheelName(record) : nullptr;
}

// The car's condition is passed along with the record, from its place inside the information
// bytes. Without the hook the two outputs are left unwritten.
bool GarageCar::power(float* maxPower, float* rpm) const {
    if (!g_hooks.carPower) return false;
    return g_hooks.carPower(record, record.information + kCarConditionOffset, maxPower, rpm);
}

namespace {

// A car of the code in a cell; false (the cell left as it was) when the code is no car.
bool setUpCar(GarageCar* cell, uint64_t code) {
    // The hook works on a copy, so one that fails halfway cannot leave a half-built car in the
    // cell.
    GarageCarRecord car = cell->record;
    if (!g_hooks.carSetup || !g_hooks.carSetup(&car, code)) return false;
    car.filled = 1;
    cell->record = car;
    return true;
}

// Gives -1 when no price can be asked for; callers that charge or add up prices treat a negative
// one as nothing.
int64_t priceOf(const GarageCarRecord& car) { return g_hooks.carPrice ? int64_t(g_hooks.carPrice(car)) : -1; }

}  // namespace

void GarageWheel::clear() { std::memset(&record, 0, sizeof record); }

// Leaves the course name, the last link page, the memory card values and the link options alone;
// the GameStatus constructor gives those their first values.
void MenuState::reset() {
    std::memset(returnPage, 0, sizeof returnPage);
    std::memset(entryName, 0, sizeof entryName);
    returnPageValue = 0;
    std::memset(raceId, 0, sizeof raceId);
    mode = 0;
    eventMode = 0;
    arcadeReturn = 8;
    // The source tells how a player's car was chosen: 0 built from a code, 1 a cell belonging to
    // someone else, 2 a copy in the menu's own cell, 3 nothing chosen since the reset.
    car1Source = car2Source = 3;
    menuCar = &car1Cell;
    menuCarModel = nullptr;
    car1 = car2 = nullptr;
    std::memset(wheelName, 0, sizeof wheelName);
    colorIndex = 0;
    garageIndex = 0;
    wheelIndex = 0;
    partId = 88;
    arcadeLastKind = arcadeLevelFocus = arcadeLastCourse = arcadeLastClass = arcadeLastCar = 0;
    cameras[0] = -1;
    cameras[1] = 0;
}

// Keeps the pointer and not a copy, so the cell must outlive its use as the menu car. Null is
// accepted and skips the hook.
void MenuState::setMenuCar(GarageCar* cell) {
    menuCar = cell;
    if (cell && g_hooks.menuCarShown) g_hooks.menuCarShown(cell->record);
}

// A code of 0, or one that is no car, leaves car1Cell as it was and still makes it the menu car.
// Player 1's own cell is the same one, so this also changes a car chosen by setCarCode or
// setCarCopy.
void MenuState::setMenuCarCode(uint64_t carCode) {
    if (carCode) setUpCar(&car1Cell, carCode);
    setMenuCar(&car1Cell);
}

// Only the filled mark is dropped; the rest of the record stays, and the menuCarShown hook is not
// called.
void MenuState::resetMenuCar() {
    menuCar = &car1Cell;
    car1Cell.record.filled = 0;
}

void MenuState::setCar(GarageCar* cell, bool player1) {
    (player1 ? car1 : car2) = cell;
    (player1 ? car1Source : car2Source) = 1;
}

// The cell is cleared first, so after a code that is no car the player points at an empty cell,
// with filled at 0, and not at the previous car.
void MenuState::setCarCode(uint64_t carCode, bool player1) {
    GarageCar* own = player1 ? &car1Cell : &car2Cell;
    own->clear();
    setUpCar(own, carCode);
    (player1 ? car1 : car2) = own;
    (player1 ? car1Source : car2Source) = 0;
}

// Null keeps what the player's own cell already holds, and a cell copied onto itself is skipped;
// in both cases the player ends up pointing at that cell.
void MenuState::setCarCopy(const GarageCar* cell, bool player1) {
    GarageCar* own = player1 ? &car1Cell : &car2Cell;
    if (cell && cell != own) own->copyFrom(*cell);
    (player1 ? car1 : car2) = own;
    (player1 ? car1Source : car2Source) = 2;
}

void MenuState::setRaceId(const char* id) { copyText(raceId, sizeof raceId, id); }

// A null page empties the name and stores -1 as its value; returnPageOf then answers "root".
void MenuState::setReturnPage(const char* page, int32_t value) {
    copyText(returnPage, sizeof returnPage, page);
    returnPageValue = page ? value : -1;
}

void MenuState::returnPageOf(char* out, size_t capacity) const {
    copyText(out, capacity, returnPage[0] ? returnPage : "root");
}

void MenuState::setCourseName(const char* name) { copyText(courseName, sizeof courseName, name); }

// Gives first values to what reset leaves alone, then calls reset. The options are among these:
// reset does not touch them, so starting a new game keeps the player's settings. options.reset is
// used and not resetAndApply, so building a status does not change the picture.
GameStatus::GameStatus() {
    std::memset(&fixed, 0, sizeof fixed);
    std::memset(&licenses, 0, sizeof licenses);
    std::memset(events.results, 0, sizeof events.results);
    std::memset(&menuState.returnPage, 0, sizeof menuState.returnPage);
    std::memset(menuState.courseName, 0, sizeof menuState.courseName);
    std::memset(menuState.lastLinkPage, 0, sizeof menuState.lastLinkPage);
    menuState.lastLinkValue = 0;
    menuState.memorycard[0] = 0;
    menuState.memorycard[1] = 1;
    menuState.memorycard[2] = 1;
    menuState.runningKind = 0;
    for (GameOptions& o : menuState.linkOptions) o.reset();
    std::memset(&championship, 0, sizeof championship);
    options.reset();
    menuState.reset();
    reset();
}

// The lists are emptied while their cells still exist, since the cell blocks go only when the
// members are destroyed after this body.
GameStatus::~GameStatus() {
    carList.clear();
    wheelList.clear();
    record_tables_release(&events, kSideEvents);
    record_tables_release(&courseBest, kSideCourseBest);
    record_tables_release(&arcade, kSideArcade);
    record_tables_release(&freeRuns, kSideFreeRun);
    record_tables_release(&prizeFlags, kSidePrizeFlags);
    championship.release();
}

// The constructor runs while gameStatus is still null, and its reset already calls the
// newGameSetup hook. That hook must therefore use the object it is given and not the global.
void GameStatus::create() {
    if (gameStatus) return;
    gameStatus = new (std::nothrow) GameStatus();
    if (!gameStatus) gamePrintf("PC: GameStatus: no memory for the game status\n");
}

void GameStatus::destroyForTest() {
    delete gameStatus;
    gameStatus = nullptr;
}

const Serialize::ClassInfo* GameStatus::classInfo() const { return &g_info; }

// Puts the game back to day 1 with an empty garage and cleared records. Grown garage blocks are
// kept and their cells cleared with the rest.
void GameStatus::reset() {
    fixed.totalRaces = fixed.unchangedCounter = fixed.totalWins = 0;
    fixed.day = 1;
    const ProductConfig* config = saveProductConfig();
    fixed.credits = config ? int64_t(config->servicePrice("initial")) : 0;
    // The hook sees the starting credits after they are read from the configuration, so it scales
    // that amount, or 0 without a configuration.
    if (g_hooks.prizeMoneyScale) fixed.credits = g_hooks.prizeMoneyScale(fixed.credits);
    fixed.region = regionSetting.value;
    fixed.totalPrizeMoney = 0;
    fixed.totalDistance = 0;
    fixed.trophyCount = fixed.shortEndingSeen = fixed.longEndingSeen = fixed.prizeCarCount = 0;
    fixed.licenceScreenFlags = fixed.prizeScreenFlags = 0;
    fixed.nextCarSerial = fixed.carCount = fixed.wheelCount = fixed.raceRandomState = 0;
    fixed.unused56 = fixed.arcadeLevel = 0;
    std::memset(fixed.arcadeFlags, 0, sizeof fixed.arcadeFlags);

    // The list is emptied before the cells are cleared, and both come before addWheel below, which
    // takes only a cell that is neither filled nor linked.
    carList.clear();
    for (int i = 0; i < carSlots(); ++i) carCell(i)->clear();
    fixed.currentCarIndex = fixed.selectedCarIndex = -1;
    wheelList.clear();
    for (int i = 0; i < wheelSlots(); ++i) wheelCell(i)->clear();
    // A new game owns one wheel with an empty name, so wheelCount starts at 1 and not 0.
    addWheel(nullptr);

    fixed.spareByte = 0;
    std::memset(fixed.spare, 0, sizeof fixed.spare);

    licenses.reset();
    events.reset();
    courseBest.reset();
    arcade.reset();
    timeTrials.reset();
    freeRuns.reset();
    machineTests.reset();
    prizeFlags.reset();
    championship.reset();
    menuState.reset();
    // Only the game's own record gets the gameplay options' new-game garage, never a guest one.
    if ((!gameStatus || gameStatus == this) && g_hooks.newGameSetup) g_hooks.newGameSetup(this);
    licencePauseDay_ = 0;
}

// --- garage -----------------------------------------------------------------------------------

GarageCar* GameStatus::carCell(int i) {
    // Cells below kGarageBlock are in the built-in array, later ones in grown blocks. For i = 2 *
    // kGarageBlock + 1 the block is (kGarageBlock + 1) / kGarageBlock = 1 and the cell in it 1.
    if (i < 0 || i >= carSlots()) return nullptr;
    if (i < kGarageBlock) return &carCells_[i];
    return &carBlocks_[size_t((i - kGarageBlock) / kGarageBlock)][(i - kGarageBlock) % kGarageBlock];
}

GarageWheel* GameStatus::wheelCell(int i) {
    if (i < 0 || i >= wheelSlots()) return nullptr;
    if (i < kGarageBlock) return &wheelCells_[i];
    return &wheelBlocks_[size_t((i - kGarageBlock) / kGarageBlock)][(i - kGarageBlock) % kGarageBlock];
}

// Adds one block and gives its first cell, or null at the limit or without memory. The vector
// holds pointers to blocks, so growing it moves no cell and the pointers kept by the list and the
// menus stay valid.
GarageCar* GameStatus::growGarage() {
    if (carSlots() + kGarageBlock > kGarageMaxCells) return nullptr;
    std::unique_ptr<GarageCar[]> block(new (std::nothrow) GarageCar[kGarageBlock]);
    if (!block) return nullptr;
    carBlocks_.push_back(std::move(block));
    gamePrintf("PC: GameStatus: the garage grows to %d car slots\n", carSlots());
    return &carBlocks_.back()[0];
}

GarageWheel* GameStatus::growWheels() {
    if (wheelSlots() + kGarageBlock > kGarageMaxCells) return nullptr;
    std::unique_ptr<GarageWheel[]> block(new (std::nothrow) GarageWheel[kGarageBlock]);
    if (!block) return nullptr;
    wheelBlocks_.push_back(std::move(block));
    gamePrintf("PC: GameStatus: the garage grows to %d wheel slots\n", wheelSlots());
    return &wheelBlocks_.back()[0];
}

// Only finds a cell; it neither fills nor links it. Two calls with nothing done in between give
// the same cell, so each must be followed by filling and linkCar.
GarageCar* GameStatus::addCar() {
    for (int i = 0; i < carSlots(); ++i) {
        GarageCar* c = carCell(i);
        // Both tests are needed: a cell with its filled mark cleared may still be in the list, and
        // reusing it would link it twice.
        if (c->record.filled == 0 && !c->linked) return c;
    }
    GarageCar* grown = growGarage();
    if (!grown && log_once("GameStatus", "garage full"))
        gamePrintf("PC: GameStatus: the garage is full (%d cars): car not added\n", kGarageMaxCells);
    return grown;
}

void GameStatus::linkCar(GarageCar* cell) {
    if (!cell || cell->linked) return;
    // A copied record brings its source's serial along, so the new number must be written here,
    // after the copy.
    cell->record.serial = fixed.nextCarSerial++;
    cell->record.filled = 1;
    carList.pushFront(cell);
    fixed.carCount = carList.count();
    // The new car goes to the front and moves every other one back: a current car at position 2 is
    // now at 3. With no current car, -1 stays -1.
    if (fixed.currentCarIndex >= 0) ++fixed.currentCarIndex;
}

GarageWheel* GameStatus::addWheel(const char* name) {
    GarageWheel* cell = nullptr;
    for (int i = 0; i < wheelSlots() && !cell; ++i) {
        if (wheelCell(i)->record.filled == 0 && !wheelCell(i)->linked) cell = wheelCell(i);
    }
    if (!cell) cell = growWheels();
    if (!cell) return nullptr;
    copyText(cell->record.name, sizeof cell->record.name, name);
    cell->record.filled = 1;
    wheelList.pushFront(cell);
    fixed.wheelCount = wheelList.count();
    return cell;
}

GarageCar* GameStatus::addNewCar(uint64_t carCode, int colorIndex) {
    GarageCar* cell = addCar();
    if (!cell) return nullptr;
    // A refused code gives the cell back empty and unlinked, and no serial is used up.
    if (!setUpCar(cell, carCode)) {
        cell->clear();
        return nullptr;
    }
    if (g_hooks.carSetColorIndex) g_hooks.carSetColorIndex(&cell->record, colorIndex);
    linkCar(cell);
    return cell;
}

GarageCar* GameStatus::addCarCopy(const GarageCar* source) {
    if (!source) return nullptr;
    GarageCarRecord copy = source->record;  // the source may move when the garage grows
    GarageCar* cell = addCar();
    if (!cell) return nullptr;
    cell->record = copy;
    if (g_hooks.carUseStockWheel) g_hooks.carUseStockWheel(&cell->record);
    linkCar(cell);
    return cell;
}

GarageCar* GameStatus::addPrizeCar(uint64_t carCode, uint32_t colorCode) {
    GarageCar* cell = addCar();
    if (!cell) return nullptr;
    if (!setUpCar(cell, carCode)) {
        cell->clear();
        return nullptr;
    }
    if (g_hooks.carSetColorCode) g_hooks.carSetColorCode(&cell->record, colorCode);
    ++fixed.prizeCarCount;
    linkCar(cell);
    return cell;
}

GarageCar* GameStatus::buyCar(uint64_t carCode, int colorIndex) {
    GarageCar* cell = addNewCar(carCode, colorIndex);
    if (!cell) return nullptr;
    // A car without a price costs nothing. The amount is taken without looking at the balance, so
    // whether the car can be paid for is decided before the call.
    fixed.credits -= priceOf(cell->record) < 0 ? 0 : priceOf(cell->record);
    dynamics::CarCondition condition;
    // The condition is kept as raw bytes in the record, so it is copied out, changed as an object
    // and copied back. buyCarCopy does no such reset and keeps the source's engine condition.
    std::memcpy(&condition, cell->condition(), sizeof condition);
    condition.resetEngine();
    std::memcpy(cell->condition(), &condition, sizeof condition);
    return cell;
}

GarageCar* GameStatus::buyCarCopy(const GarageCar* source) {
    GarageCar* cell = addCarCopy(source);
    if (cell) fixed.credits -= priceOf(cell->record) < 0 ? 0 : priceOf(cell->record);
    return cell;
}

void GameStatus::sellCar(int position) {
    GarageCar* car = carList.at(position);
    if (!car) return;
    // A quarter of the price, rounded down: 4,999 pays 1,249. An unknown price of -1 pays 0, as -1
    // / 4 is 0. This comes before removeCar, which wipes the record.
    fixed.credits += priceOf(car->record) / 4;
    removeCar(car);
}

int64_t GameStatus::totalCarValue() const {
    int64_t total = 0;
    for (GarageCar* c = carList.head(); c; c = c->next) {
        int64_t price = priceOf(c->record);
        if (price > 0) total += price;
    }
    return total;
}

void GameStatus::selectCarByCode(uint64_t carCode) {
    menuState.setCarCode(carCode, true);
    // The car is in the menu's own cell and not in the garage list, so it has no position.
    fixed.selectedCarIndex = -1;
}

void GameStatus::selectCarCopy(const GarageCar* cell) {
    menuState.setCarCopy(cell, true);
    fixed.selectedCarIndex = -1;
}

void GameStatus::removeCar(GarageCar* cell) {
    if (!cell || !cell->linked) return;
    // The position must be taken before the car leaves the list. With the current car at 3,
    // removing position 1 makes it 2, and removing 3 itself leaves none. The selection then
    // follows the current car.
    int p = carList.positionOf(cell);
    if (p == fixed.currentCarIndex) fixed.currentCarIndex = -1;
    else if (p < fixed.currentCarIndex) --fixed.currentCarIndex;
    fixed.selectedCarIndex = fixed.currentCarIndex;
    carList.remove(cell);
    fixed.carCount = carList.count();
    // Done last: with filled at 0 and the links gone, addCar can use the cell again.
    cell->clear();
}

void GameStatus::removeWheel(GarageWheel* cell) {
    if (!cell || !cell->linked) return;
    wheelList.remove(cell);
    fixed.wheelCount = wheelList.count();
    cell->clear();
}

static int64_t wheelPrice() {
    const ProductConfig* c = saveProductConfig();
    return c ? int64_t(c->servicePrice("wheel")) : 0;
}

GarageWheel* GameStatus::buyWheel(const char* name) {
    GarageWheel* w = addWheel(name);
    if (w) fixed.credits -= wheelPrice();
    return w;
}

void GameStatus::sellWheel(int position) {
    GarageWheel* w = wheelList.at(position);
    if (!w) return;
    fixed.credits += wheelPrice() / 4;
    removeWheel(w);
}

bool GameStatus::hasWheel(const char* name) const {
    for (GarageWheel* w = wheelList.head(); w; w = w->next) {
        if (name && std::strncmp(w->record.name, name, sizeof w->record.name) == 0) return true;
    }
    return false;
}

// The position is stored first because currentCar is asked for the cell right after.
void GameStatus::setCurrentCar(int position) {
    fixed.currentCarIndex = position;
    selectCar(currentCar());
}

void GameStatus::selectCar(GarageCar* cell) {
    menuState.setCar(cell, true);
    if (!cell) {
        fixed.selectedCarIndex = -1;
        return;
    }
    int p = carList.positionOf(cell);
    // A cell outside the list gets the number of cars, one past the last position: with 5 cars, 0
    // to 4 are garage cars and 5 means a car from elsewhere.
    fixed.selectedCarIndex = p >= 0 ? p : carList.count();
}

// Stops at the first growth that fails, and blocks already added stay. A false answer can thus
// still leave more cells than before.
bool GameStatus::growTo(int cars, int wheels) {
    while (carSlots() < cars && growGarage()) {
    }
    while (wheelSlots() < wheels && growWheels()) {
    }
    return carSlots() >= cars && wheelSlots() >= wheels;
}

// --- progress ---------------------------------------------------------------------------------

int GameStatus::winRate() const { return fixed.totalRaces ? fixed.totalWins * 100 / fixed.totalRaces : 0; }

int GameStatus::arcadeFlag(int n) {
    // Level 0 is open without any flag, so flag n is stored at n - 1.
    if (n == 0) return 1;
    if (n >= 1 && n <= 12) return fixed.arcadeFlags[n - 1];
    char key[32];
    std::snprintf(key, sizeof key, "%d", n);
    if (log_once("GameStatus arcade flag", key))
        gamePrintf("PC: GameStatus: arcade level %d outside the save's %d level flags: closed\n", n, 12);
    return 0;
}

bool GameStatus::arcadeLevelWon(const char* raceId, int level) {
    const ProductConfig* c = saveProductConfig();
    int courses = c ? c->courseCount("SINGLE_RACE") : 0;
    int d = -1;
    if (raceId && raceId[0]) {
        const char* letters = "ENHP";
        // The second letter of the race id picks the difficulty: "ANCT0001" gives 1 and "AHCT0001"
        // gives 2. An unknown letter leaves -1, which the loop below counts as not won.
        for (int i = 0; i < 4; ++i) d = raceId[1] == letters[i] ? i : d;
    }
    for (int i = 0; i < courses; ++i) {
        if (c->courseLevel(i, "SINGLE_RACE") != level) continue;
        // The table holds every course of one difficulty before the next: with 10 courses, course
        // 3 at difficulty 2 is entry 23. A result of 0 is a win.
        if (d < 0 || arcade.entry(i + courses * d)->result != 0) return false;
    }
    return true;
}

void GameStatus::updateArcadeProgress() {
    const ProductConfig* c = saveProductConfig();
    int courses = c ? c->courseCount("SINGLE_RACE") : 0;
    int maxLevel = c ? c->courseMaxLevel("SINGLE_RACE") : -1;
    // The search begins at the level already reached, so arcadeLevel can only go up here.
    int level = fixed.arcadeLevel;
    for (; level <= maxLevel; ++level) {
        bool open = false;
        for (int i = 0; i < courses && !open; ++i) {
            if (c->courseLevel(i, "SINGLE_RACE") != level) continue;
            bool won = false;
            // For moving on, a win at any one of the three difficulties is enough for a course.
            for (int d = 0; d < 3; ++d) won = won || arcade.entry(i + courses * d)->result == 0;
            open = !won;
        }
        if (open) break;
    }
    // This is the first level with a course still to win, or one past the highest when none is
    // left.
    fixed.arcadeLevel = level;
    for (int l = 0; l <= 5; ++l) {
        if (arcadeLevelWon("ANCT0001", l)) fixed.arcadeFlags[l] = 1;
        // A level won at H also counts as won at N. Winning level 2 at H sets entries 8 and 2,
        // which arcadeFlag reads as 9 and 3. Flags are only set here, never cleared.
        if (arcadeLevelWon("AHCT0001", l)) fixed.arcadeFlags[l + 6] = fixed.arcadeFlags[l] = 1;
    }
}

// Each course is worth up to three points, and a win counts for the easier difficulties too: a
// single win at difficulty 2 adds 1 + 1 + 1.
float GameStatus::completion() {
    const ProductConfig* c = saveProductConfig();
    int eventCount = c ? c->eventCount() : 0;
    int courses = c ? c->courseCount("SINGLE_RACE") : 0;
    long done = events.wonCount();
    for (int i = 0; i < courses; ++i) {
        bool won[3];
        for (int d = 0; d < 3; ++d) won[d] = arcade.entry(i + courses * d)->result == 0;
        done += (won[0] || won[1] || won[2]) + (won[1] || won[2]) + won[2];
    }
    for (const TimeTrialTable& t : timeTrials.tables) done += t.bestPlayerRank == 0;
    done += licenses.countPassed();
    long total = long(eventCount) + 3L * courses + 10 + 48;
    if (done == total) return 1.0f;
    float ratio = float(done) / float(total);
    // Only a complete game reaches 1: with 399 of 400 done the ratio is 0.9975 and 0.99 is given,
    // so it cannot be rounded up to full.
    return ratio > 0.99f ? 0.99f : ratio;
}

}  // namespace kzqx_game

void arcade_progress_changed(ArcadeRecords* table) {
    // Acts only for the table inside the shared status, so changes to another object's records
    // leave its progress alone. While create is still building the status the pointer is null and
    // nothing is done.
    if (gameStatus && &gameStatus->arcade == table) gameStatus->updateArcadeProgress();
}
