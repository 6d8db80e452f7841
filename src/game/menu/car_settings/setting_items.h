// The car settings screen's page items: the fitted-part marks, the not-adjustable marks, the
// fitted parts' names, the setting values with their units, the gear chart, the gear set-up and
// the turbo kit's stock name.
#pragma once

#include <cstddef>

#include "game/menu/framework/page_layout.h"

class CarEquipments;

namespace kzqx_menu {

class SettingWork;

// The item factory table, sorted by name (162 rows).
const FactoryRow* settingItemRows(int* count);

// The text of one row of the table by its item name, as the page shows it; false for a name
// that is no text row.
bool settingItemText(SettingWork& w, const char* name, char* text, int size);
// Whether a mark row's item is shown; false for a name that is no mark row.
bool settingItemShown(SettingWork& w, const char* name, bool* shown);

// The speed of the car in its top gear at the rev limit, metres per second.
float settingTopSpeed(const CarEquipments& car);

}  // namespace kzqx_menu
