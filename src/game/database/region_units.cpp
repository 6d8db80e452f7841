/*
 * Holds the current region and turns it into text language, course region, car locks and display
 * units. Two unit sets are kept: regionUnits follows the region alone, and activeUnits is a copy
 * of it with the player's unit settings laid over. regionSelect drives the whole chain, ending in
 * units_apply, which rebuilds activeUnits; units_refresh repeats that step when the settings have
 * moved. The conversions and unit names read whichever set they are called on.
 */
#include "game/database/region_units.h"

#include "base/log/log.h"
#include "base/log/service_hooks.h"
#include "files/settings/settings.h"
#include "game/database/message_text.h"

RegionSetting regionSetting;
UnitSettings regionUnits;
UnitSettings activeUnits;

namespace {
// Both sets start as the unit kind of the US region.
struct StartUnits {
    // Both objects are defined above in this file, so they are already initialised when this
    // constructor runs.
    StartUnits() {
        regionUnits.select(2);
        activeUnits.select(2);
    }
} g_startUnits;

// The settings' choice version the active units were made from.
int32_t g_appliedVersion = -1;
// Null until the course code registers itself; regionSelect then skips the call.
void (*g_setCourseRegion)(int32_t) = nullptr;

const bool gCourseRegionHookListed = service_hook_slot_listed<g_setCourseRegion>("database.region.setCourseRegion");
}  // namespace

void RegionSetting::set(int32_t region) {
    value = region;
    realtime_text_select_language(region);
}

// Null for a value outside 0..6, which set stores unchecked.
const char* RegionSetting::name() const {
    static const char* const names[] = {"JP", "US", "BR", "FR", "GR", "IT", "SP"};
    return value >= 0 && value <= 6 ? names[value] : nullptr;
}

bool isJapan() { return regionSetting.value == 0; }
bool isRegionUs() { return regionSetting.value == 1; }
bool isUK() { return regionSetting.value == 2; }
// Everything but 0 and 1 counts, so region 2 is both isUK and isEurope, and so is any value past 6
// Europe.
bool isEurope() { return regionSetting.value != 0 && regionSetting.value != 1; }

// True means locked out. Odd values lock out every region except the one named, even values lock
// out just that one: lock 5 in region 0 gives true, lock 6 there gives false. Any other value
// locks nobody out.
bool region_lock_check(int32_t regionLock) {
    switch (regionLock) {
        case 1: return !isUK();
        case 2: return isUK();
        case 3: return !isRegionUs();
        case 4: return isRegionUs();
        case 5: return !isEurope();
        case 6: return isEurope();
        case 7: return !isJapan();
        case 8: return isJapan();
        default: return false;
    }
}

// The kind is the region plus 1. Kind 0, which regionSelect passes for an unknown region, lands in
// the default with kW and Nm.
void UnitSettings::select(int32_t unitKind) {
    switch (unitKind) {
        case 1:
        case 5: system = 0, power = 0, torque = 0; break;
        case 2: system = 1, power = 1, torque = 1; break;
        case 3:
        case 6:
        case 7: system = 0, power = 2, torque = 0; break;
        case 4: system = 0, power = 3, torque = 0; break;
        default: system = 0, power = 4, torque = 2; break;
    }
}

float UnitSettings::powerFromPs(float ps) const {
    if (power == 1 || power == 2) return ps * 0.98619f;
    if (power == 4) return ps * 0.7355f;
    return ps;
}

// Goes through km/h for both systems: 10 m/s is 36 km/h or about 22.37 mph.
float UnitSettings::speedFromMps(float mps) const {
    if (system == 0) return mps * 3.6f;
    if (system == 1) return mps * 3.6f * 0.62139f;
    return mps;
}

float UnitSettings::torqueFromKgfm(float kgfm) const {
    if (torque == 1) return kgfm * 7.2329f;
    if (torque == 2) return kgfm * 9.8f;
    return kgfm;
}

float UnitSettings::distanceFromMetres(float metres) const { return system == 1 ? metres * 0.00062139f : metres * 0.001f; }

// Converts only when the value's system differs from this one. The added 0.5 makes the truncating
// cast round a positive value to the nearest whole: 100 miles become 161 km, 100 km become 62
// miles.
int32_t UnitSettings::convertDistance(int32_t value, int32_t fromSystem) const {
    if (system == 0 && fromSystem != 0) return int32_t(float(value) * 1.609f + 0.5f);
    if (system == 1 && fromSystem != 1) return int32_t(float(value) * 0.62139f + 0.5f);
    return value;
}

const char* UnitSettings::distanceUnit() const { return system == 0 ? "km" : system == 1 ? "miles" : "DDD"; }
const char* UnitSettings::shortDistanceUnit() const { return system == 0 ? "m" : system == 1 ? "miles" : "DDD"; }
const char* UnitSettings::speedUnit() const { return system == 0 ? "km/h" : system == 1 ? "mph" : "VVV"; }

const char* UnitSettings::powerUnit() const {
    static const char* const names[] = {"PS", "HP", "BHP", "CV", "kW"};
    return power >= 0 && power <= 4 ? names[power] : "PPP";
}

const char* UnitSettings::torqueUnit() const {
    static const char* const names[] = {"kgf.m", "ft.lb", "Nm"};
    return torque >= 0 && torque <= 2 ? names[torque] : "TTT";
}

void units_select(int32_t unitKind) {
    regionUnits.select(unitKind);
    units_apply();
}

namespace {
// The unit settings as they were when the units were last applied (-1: the language's).
struct UnitChoices {
    int speed = -1, power = -1, torque = -1;
    bool operator==(const UnitChoices& o) const { return speed == o.speed && power == o.power && torque == o.torque; }
};
UnitChoices g_appliedChoices;

UnitChoices unit_choices() { return {settings_speed_unit(), settings_power_unit(), settings_torque_unit()}; }
}  // namespace

// Any choice setting moves the version: the units are applied again only when one of theirs moved.
void units_refresh() {
    const int32_t version = settings_choice_version.load();
    if (version == g_appliedVersion) return;
    // Stored before the choices are compared, so a change to some unrelated setting costs one
    // comparison and not one every tick.
    g_appliedVersion = version;
    if (!(unit_choices() == g_appliedChoices)) units_apply();
}

void units_apply() {
    // The version is read ahead of the settings: if it moves after this point, the next
    // units_refresh sees a difference and compares again.
    g_appliedVersion = settings_choice_version.load();
    g_appliedChoices = unit_choices();
    // Starting from the full region set lets a setting that went back to -1 fall back to the
    // region's unit.
    activeUnits = regionUnits;
    if (settings_speed_unit() != -1) activeUnits.system = settings_speed_unit();
    if (settings_power_unit() != -1) activeUnits.power = settings_power_unit();
    if (settings_torque_unit() != -1) activeUnits.torque = settings_torque_unit();
    log_printf("PC: units: %s, %s, %s (the language's: %s, %s, %s)\n", activeUnits.speedUnit(), activeUnits.powerUnit(),
               activeUnits.torqueUnit(), regionUnits.speedUnit(), regionUnits.powerUnit(), regionUnits.torqueUnit());
}

void region_set_course_region_hook(void (*setCourseRegion)(int32_t)) { g_setCourseRegion = setCourseRegion; }

void regionSelect(int32_t region) {
    regionSetting.set(region);
    // Regions 3 to 6 share course region 4. An unknown region leaves the course region as it was.
    static const int32_t courseRegions[] = {1, 2, 3, 4, 4, 4, 4};
    if (region >= 0 && region <= 6 && g_setCourseRegion) g_setCourseRegion(courseRegions[region]);
    units_select(region >= 0 && region <= 6 ? region + 1 : 0);
}
