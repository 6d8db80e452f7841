/*
 * Reads the menu settings anew at each call and turns them into plain answers for the drawing
 * code. The one state kept here is the level of detail in force: menu_race_model_lod_end has to
 * follow the drawing, or the override stays on.
 */
#include "game/carmodel/menu_model_switches.h"

#include <algorithm>

#include "files/settings/settings.h"
#include "game/carmodel/car_part_files.h"
#include "game/gl/model_set.h"

namespace {

// Set by the menu code on the game threads, which run one at a time.
int g_raceModelLod = -1;

}  // namespace

bool menu_tires_on() {
    const CarModelSettings& s = carModelSettings();
    return s.menuTires && s.menuTires();
}

bool menu_wheels_on() {
    const CarModelSettings& s = carModelSettings();
    return s.menuWheels && s.menuWheels();
}

int menu_wheels_speed() {
    const CarModelSettings& s = carModelSettings();
    return s.menuWheelsSpeed ? s.menuWheelsSpeed() : 0;
}

bool race_wheel_at_speed(bool raceWheelLast, float kmh) {
    const int threshold = menu_wheels_speed();
    if (threshold <= 0) return false;
    const float t = float(threshold);
    // The lower bound stops flicker around the threshold: with 100 km/h the race wheel comes on at
    // 100 and stays until the speed falls below 85.
    return kmh >= t || (raceWheelLast && kmh >= 0.85f * t);
}

int menu_race_model_on() { return settings_menu_race_model() ? 1 : 0; }

int menu_car_model_set() { return menu_race_model_on() ? 0 : 2; }

void menu_race_model_lod_begin(int flag) {
    if (!flag) return;
    const int lod = settings_menu_race_model_lod();
    model_lod_override_set(lod);
    // A negative setting is kept as 0, because a value below 0 here means none in force and the
    // end would skip its reset.
    g_raceModelLod = std::max(lod, 0);
}

void menu_race_model_lod_end() {
    if (g_raceModelLod < 0) return;
    model_lod_override_set(-1);
    g_raceModelLod = -1;
}

int menu_race_model_lod() { return g_raceModelLod; }
