/*
 * Keeps a single holder with its own copy of the car the menus show, and answers colour and figure
 * questions about that car through hooks set from outside. Setting a car stores the copy, points
 * shown_ at it and then calls the set-up hook, so the hook sees the finished record. Colour
 * questions go from the shown car to its model code and from there to the colour database; without
 * a shown car or a model code hook the code is 0.
 */
#include "game/menu/car/menu_car_holder.h"

#include <cstring>
#include <new>

#include "base/log/service_hooks.h"
#include "base/stdlib/game_printf.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"

namespace {

MenuCarHolder* g_instance = nullptr;
MenuCarHolder::ShowRoomSetup g_setup = nullptr;
MenuCarHolder::FigureSource g_figures = nullptr;

const bool gShowRoomHookListed = service_hook_slot_listed<g_setup>("menu.carHolder.showRoomSetup");
const bool gFigureHookListed = service_hook_slot_listed<g_figures>("menu.carHolder.figures");

// Put together byte by byte as little-endian, so p needs no alignment.
uint32_t readWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void MenuCarHolder::setShowRoomSetup(ShowRoomSetup setup) { g_setup = setup; }
void MenuCarHolder::setFigureSource(FigureSource source) { g_figures = source; }

MenuCarFigures MenuCarHolder::figures() const {
    MenuCarFigures f;
    // A source that fails may have filled part of f, so a fresh empty set goes back instead.
    if (!shown_ || !g_figures || !g_figures(*shown_, &f)) return MenuCarFigures();
    f.driveTrain[sizeof f.driveTrain - 1] = 0;  // a source that fills every byte still ends the text
    return f;
}

MenuCarHolder* MenuCarHolder::create() {
    if (g_instance) return g_instance;
    g_instance = new (std::nothrow) MenuCarHolder();
    if (!g_instance) {
        gamePrintf("PC: MenuCarHolder: no memory for the menus' car\n");
        return nullptr;
    }
    return g_instance;
}

void MenuCarHolder::show(const kzqx_game::GarageCarRecord& car) {
    // A car shown before create() has succeeded is dropped, not kept for later.
    if (g_instance) g_instance->setCar(car);
}

MenuCarHolder* MenuCarHolder::instance() { return g_instance; }

void MenuCarHolder::destroyForTest() {
    delete g_instance;
    g_instance = nullptr;
}

void MenuCarHolder::setCar(const kzqx_game::GarageCarRecord& car) {
    // A caller may hand back the record from shownEquipment(); the copy is then skipped, but the
    // set-up hook still runs and rebuilds the car.
    if (&car != &equipment_) equipment_ = car;
    shown_ = &equipment_;
    if (g_setup) g_setup(equipment_, equipment_.information + kzqx_game::kCarConditionOffset);
}

bool MenuCarHolder::setCarByCode(const char* code) {
    const kzqx_game::GameStatusHooks& hooks = kzqx_game::gameStatusHooks();
    // The hook works on a copy, so a code it refuses leaves the shown car as it was. What the hook
    // does not write carries over from the previous equipment.
    kzqx_game::GarageCarRecord car = equipment_;
    if (!code || !hooks.carSetup || !hooks.carSetup(&car, nameToCode(code))) return false;
    // A new car's condition: cleared.
    std::memset(car.information + kzqx_game::kCarConditionOffset, 0, 32);
    equipment_ = car;
    shown_ = &equipment_;
    if (g_setup) g_setup(equipment_, equipment_.information + kzqx_game::kCarConditionOffset);
    return true;
}

uint64_t MenuCarHolder::modelCode() const {
    const kzqx_game::GameStatusHooks& hooks = kzqx_game::gameStatusHooks();
    return shown_ && hooks.carModelCode ? hooks.carModelCode(*shown_) : 0;
}

int MenuCarHolder::colorCount() const { return globalCarColorDatabase.colorCount(modelCode()); }

const char* MenuCarHolder::colorName(int i) const {
    if (i < 0 || i >= colorCount()) return nullptr;
    return globalCarColorDatabase.colorName(uint32_t(globalCarColorDatabase.colorCode(modelCode(), i)));
}

int MenuCarHolder::colorValues(uint32_t* out, int capacity, uint32_t mask) const {
    int n = colorCount();
    int written = 0;
    for (int i = 0; i < n && written < capacity; ++i) {
        const uint8_t* colour = globalCarColorDatabase.findColor(uint32_t(globalCarColorDatabase.colorCode(modelCode(), i)));
        // A colour the database lacks still takes its place in the list, as the mask alone, so
        // that out[i] stays colour i.
        out[written++] = (colour ? readWord(colour + 12) : 0) | mask;
    }
    return written;
}
