/*
 * Runs the car settings screen in a loop, doing the card work between passes, and then copies the
 * car into the race. Each pass returns an action that picks the next step: load, save or leave.
 * The car itself lives in the game status's menu state, so a load writes there and
 * settingCarIntoRace afterwards carries it into entry 0. The course code and the current setting
 * are published through setters while they are in use and cleared before the code returns.
 */
#include "game/race/kinds/setting_run.h"

#include <new>

#include "base/memory/unit_arena.h"
#include "base/stdlib/game_printf.h"
#include "game/cars/race_database.h"
#include "game/database/race_names.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car_settings/setting_serialize.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/menu/screens/setting_screen.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kSettingHeap = 1048576;

kzqx_game::GarageCar* raceCar() { return gameStatus ? gameStatus->menuState.car1 : nullptr; }

// One pass of the screen in its own menu heap; the action the player asked for, or -1 when
// there was no room.
int screenPass(int32_t warnOnStart, int32_t* changed) {
    resetView();
    void* block = gameHeapMemalign(64, kSettingHeap);
    if (!block) {
        gamePrintf("menus: car settings: no room for the screen's menu heap\n");
        return -1;
    }
    menu_heap_push(block, kSettingHeap);
    // The inner block ends the control's life before its heap is popped and freed; without it the
    // destructor would run on freed memory.
    int action = 0;
    {
        SettingControl control;
        *changed = control.run(warnOnStart);
        waitFields(1);
        action = control.requestedAction;
    }
    menu_heap_pop();
    gameHeapFree(block);
    return action;
}

// 1 when a setting was loaded; *partial when it applied only in part (or to another car).
bool loadSetting(uint64_t courseCode, bool* partial) {
    kzqx_game::GarageCar* car1 = raceCar();
    if (!car1) return false;
    auto* setting = new (std::nothrow) SettingSerialize;
    if (!setting) return false;
    CarInformation car = carInformationOf(car1->record);
    // The setting is published before the card screen opens and withdrawn before the delete, so
    // the shared pointer does not outlive the object.
    setCurrentSettingSerialize(setting);
    // The walk waits for the card screen's two lines.
    gamePrintf("menus: car settings: the card screen to load a setting\n");
    const int32_t loaded = runMemorycardControl(23, uint32_t(courseCode), uint32_t(courseCode >> 32), uint32_t(car.carCode),
                                                uint32_t(car.carCode >> 32), nullptr, nullptr, 0, 0, 0, nullptr);
    if (loaded) {
        // Zero means the setting applied in full, a positive count means it applied with
        // differences, and a negative value leaves the car's record untouched. Both nonzero cases
        // set *partial, and the function still returns true because a setting was loaded.
        const int32_t applied = setting->applyTo(car);
        if (applied >= 0) storeCarInformation(car1->record, car);
        *partial = applied != 0;
        gamePrintf("menus: car settings: a setting loaded (%d part groups differ)\n", int(applied));
    }
    setCurrentSettingSerialize(nullptr);
    delete setting;
    return loaded != 0;
}

void saveSetting(uint64_t courseCode, RaceOrganization* organization) {
    kzqx_game::GarageCar* car1 = raceCar();
    if (!car1) return;
    auto* setting = new (std::nothrow) SettingSerialize;
    if (!setting) return;
    const CarInformation car = carInformationOf(car1->record);
    // Only the CarEquipments part of the car goes into the setting; the cast selects that base for
    // the assignment.
    static_cast<CarEquipments&>(setting->equipments) = car;
    setting->courseCode = courseCode;
    setCurrentSettingSerialize(setting);
    int type = 0, number = 0;
    race_name_split(gameStatus->menuState.raceId, &type, &number);
    const MemorycardNameRecord mode{raceTypeName(type), number, type};
    void* unit = nullptr;
    uint32_t unitSize = 0;
    // The course is unloaded so that one unit of its arena can serve the card screen as a buffer.
    // Without an organization, or when no unit is free, the screen gets null and size 0.
    _UnitArenaBase* arena = organization ? &organization->unloadCourse() : nullptr;
    if (arena) {
        unit = arena->alloc();
        unitSize = unit ? arena->unitSize() : 0;
    }
    gamePrintf("menus: car settings: the card screen to save the setting\n");
    runMemorycardControl(22, uint32_t(courseCode), uint32_t(courseCode >> 32), uint32_t(car.carCode),
                         uint32_t(car.carCode >> 32), const_cast<MemorycardNameRecord*>(&mode), unit, unitSize, 0, 0,
                         nullptr);
    // The unit goes back to the arena once the card screen has returned, as the screen works with
    // it until then.
    if (unit) arena->free(unit);
    setCurrentSettingSerialize(nullptr);
    delete setting;
}

}  // namespace

// Action 0 opens the screen, 1 loads and 2 saves; after a load or save the action returns to 0 and
// the screen opens again. A pass that answers 0 or -1 ends the loop, so a failed heap allocation
// also leaves. For example, answers 1 then 0 give screen, load, screen, end. The result stays 1
// once any pass or load has set it.
int32_t runSettingControl(uint32_t courseLow, uint32_t courseHigh, RaceOrganization* organization) {
    const uint64_t courseCode = uint64_t(courseHigh) << 32 | courseLow;
    setSettingCourseCode(courseCode);
    int32_t result = 0, warnOnStart = 0;
    for (int action = 0;;) {
        if (action == 0) {
            int32_t changed = 0;
            action = screenPass(warnOnStart, &changed);
            if (changed) result = 1;
            if (action <= 0) break;
            continue;
        }
        if (action == 1) {
            bool partial = false;
            if (loadSetting(courseCode, &partial)) {
                // Tells the next pass whether to warn about a setting that did not fully apply; a
                // failed load keeps the earlier value.
                warnOnStart = partial ? 1 : 0;
                result = 1;
            }
        } else if (action == 2) {
            saveSetting(courseCode, organization);
        }
        waitFields(1);
        action = 0;
    }
    setSettingCourseCode(0);
    return result;
}

}  // namespace kzqx_menu

// The car is put into entry 0 before resetEntries(0), so the reset works on the new car. Nothing
// is changed when the player has no car or the race has no such entry.
bool settingCarIntoRace(RaceOrganization& organization) {
    kzqx_game::GarageCar* car1 = gameStatus ? gameStatus->menuState.car1 : nullptr;
    if (!car1 || !organization.entry(0)) return false;
    organization.setEntryCar(0, kzqx_menu::carInformationOf(car1->record));
    organization.resetEntries(0);
    gamePrintf("game: the car settings went into the race's car\n");
    return true;
}

// An unchanged car returns 0 early, which spares the race's entry a needless reset.
int raceCarSettings(RaceOrganization& organization) {
    const uint64_t course = organization.courseCode;
    if (!kzqx_menu::runSettingControl(uint32_t(course), uint32_t(course >> 32), &organization)) return 0;
    return settingCarIntoRace(organization) ? 1 : 0;
}
