// The game's region and its display units: which names, prices, locks and texts a region
// shows, and the unit conversions and unit names of the displays.
#pragma once

#include <cstdint>

class RegionSetting {
public:
    // Stores the region and selects that language's texts in every message table.
    void set(int32_t region);
    const char* name() const;

    int32_t value = 1;  // US until the region is chosen
};
extern RegionSetting regionSetting;

bool isJapan();
bool isRegionUs();
bool isUK();
bool isEurope();
// Whether a car of that RegionLock value is locked out in the current region.
bool region_lock_check(int32_t regionLock);

class UnitSettings {
public:
    void select(int32_t unitKind);
    float powerFromPs(float ps) const;
    float speedFromMps(float metresPerSecond) const;
    float torqueFromKgfm(float kgfm) const;
    float distanceFromMetres(float metres) const;
    int32_t convertDistance(int32_t value, int32_t system) const;
    const char* distanceUnit() const;
    const char* shortDistanceUnit() const;
    const char* speedUnit() const;
    const char* powerUnit() const;
    const char* torqueUnit() const;

    int32_t system = 0;  // 0 metric, 1 imperial
    int32_t power = 0;   // 0 PS, 1 HP, 2 BHP, 3 CV, 4 kW
    int32_t torque = 0;  // 0 kgf.m, 1 ft.lb, 2 Nm
};
extern UnitSettings regionUnits;
extern UnitSettings activeUnits;

// The language's units of that kind (by the region code), then units_apply.
void units_select(int32_t unitKind);
// The active units: the language's, with each of the settings' SpeedUnit, PowerUnit and TorqueUnit
// that is not auto over them; logged.
void units_apply();
// Once a frame tick: units_apply when a unit setting changed since the last one.
void units_refresh();

// Where the course region index goes (the course files' folder); set by the course code at
// start, so that this layer does not call up into it.
void region_set_course_region_hook(void (*setCourseRegion)(int32_t index));
void regionSelect(int32_t region);
