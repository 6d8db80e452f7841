// The car settings screen's slider table: each setting's range from car1's part rows, its
// starting value and its writer into the working copy.
#include <cstring>

#include "game/cars/car_parts.h"
#include "game/database/console_formats.h"
#include "game/menu/car_settings/setting_rules.h"

namespace kzqx_menu {
namespace {

constexpr int kNone = -1;
// The same part number as kAycDifferential in the rules; change both together.
constexpr int kSliderAyc = 35;

// A setting whose range is a pair of columns (min and max, both included) or, without a min
// column, the levels 1..the max column.
struct RangeRow {
    const char* name;
    int category;
    // Both columns are byte offsets into the category's part row, also when the values there are
    // 16-bit.
    int minColumn;  // kNone: levels from 1
    int maxColumn;
    bool wide;       // 16-bit columns
    // Entries past slotCount are zero-filled and must not be used, since 0 is also an index.
    int slots[4];    // written, the first also read
    int slotCount;
};

// clang-format off
constexpr RangeRow kRanges[] = {
    {"slider_aero_f", kCatRacingModify, 17, 18, false, {car_setting::clF}, 1},
    {"slider_aero_r", kCatRacingModify, 58, 59, false, {car_setting::clR}, 1},
    {"slider_bound_f", kCatSuspension, kNone, 43, false, {car_setting::frontDamperF1B, car_setting::frontDamperF2B}, 2},
    {"slider_bound_r", kCatSuspension, kNone, 57, false, {car_setting::rearDamperF1B, car_setting::rearDamperF2B}, 2},
    {"slider_brake_f", kCatBrakeController, kNone, 17, false, {car_setting::frontABS}, 1},
    {"slider_brake_r", kCatBrakeController, kNone, 21, false, {car_setting::rearABS}, 1},
    {"slider_camber_f", kCatSuspension, 17, 18, false, {car_setting::frontCamber}, 1},
    {"slider_camber_r", kCatSuspension, 20, 21, false, {car_setting::rearCamber}, 1},
    {"slider_damper_f", kCatSuspension, kNone, 43, false,
     {car_setting::frontDamperF1B, car_setting::frontDamperF2B, car_setting::frontDamperF1R, car_setting::frontDamperF2R}, 4},
    {"slider_damper_r", kCatSuspension, kNone, 57, false,
     {car_setting::rearDamperF1B, car_setting::rearDamperF2B, car_setting::rearDamperF1R, car_setting::rearDamperF2R}, 4},
    {"slider_elec_ascc", kCatAscc, kNone, 17, false, {car_setting::settingASCC}, 1},
    {"slider_elec_aycc", kCatLsd, 29, 30, false, {car_setting::rearLSDparam}, 1},
    {"slider_elec_vcdc", kCatDrivetrain, 17, 18, false, {car_setting::param4WD}, 1},
    {"slider_height_f", kCatSuspension, 80, 82, true, {car_setting::frontRideheight}, 1},
    {"slider_height_r", kCatSuspension, 86, 88, true, {car_setting::rearRideheight}, 1},
    {"slider_lsd_accl_f", kCatLsd, 22, 23, false, {car_setting::frontLSDparam2}, 1},
    {"slider_lsd_accl_r", kCatLsd, 32, 33, false, {car_setting::rearLSDparam2}, 1},
    {"slider_lsd_decl_f", kCatLsd, 25, 26, false, {car_setting::frontLSDparam3}, 1},
    {"slider_lsd_decl_r", kCatLsd, 35, 36, false, {car_setting::rearLSDparam3}, 1},
    {"slider_lsd_init_f", kCatLsd, 19, 20, false, {car_setting::frontLSDparam}, 1},
    {"slider_lsd_init_r", kCatLsd, 29, 30, false, {car_setting::rearLSDparam}, 1},
    {"slider_rate_f", kCatSuspension, 33, 34, false, {car_setting::frontSpringrate}, 1},
    {"slider_rate_r", kCatSuspension, 36, 37, false, {car_setting::rearSpringrate}, 1},
    {"slider_rebound_f", kCatSuspension, kNone, 50, false, {car_setting::frontDamperF1R, car_setting::frontDamperF2R}, 2},
    {"slider_rebound_r", kCatSuspension, kNone, 64, false, {car_setting::rearDamperF1R, car_setting::rearDamperF2R}, 2},
    {"slider_stabilizer_f", kCatSuspension, kNone, 71, false, {car_setting::frontStabilizer}, 1},
    {"slider_stabilizer_r", kCatSuspension, kNone, 75, false, {car_setting::rearStabilizer}, 1},
    {"slider_toe_f", kCatSuspension, 23, 24, false, {car_setting::frontToe}, 1},
    {"slider_toe_r", kCatSuspension, 26, 27, false, {car_setting::rearToe}, 1},
};
// clang-format on
constexpr int kRangeCount = int(sizeof kRanges / sizeof kRanges[0]);

// Compares by hand so that it can run at compile time, where std::strcmp is not usable. It gives
// -1 for an unknown name, which equals no row number.
constexpr int rangeIndex(const char* name) {
    for (int i = 0; i < kRangeCount; ++i) {
        const char* a = kRanges[i].name;
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        // The loop stops at the first difference or at the end of the table's name, so equality
        // here means both strings ended together. "slider_rate" does not match "slider_rate_f",
        // because an end meets an underscore.
        if (*a == *b) return i;
    }
    return -1;
}

// The cast is unchecked: the context handed to the table's functions has to be a SettingWork
// pointer.
SettingWork& sliderWork(void* context) { return *static_cast<SettingWork*>(context); }

using Writer = int (*)(void* context, int value, int set);
void sliderOnePosition(SliderDescription* d, Writer writer) {
    *d = SliderDescription{};
    // Each describe function calls this first, so one that returns early, without a car or a row,
    // still leaves a default description with a working setter.
    d->setter = writer;
}

// The writers that pass the race's regulations: 0 without a car or when the car breaks them.
int sliderRegulated(SettingWork& w, const int* slots, int count, int value) {
    if (!w.hasCar()) return 0;
    // The value goes into each slot before the check, because the regulations judge the whole
    // working copy with the change in it. A combined damper slider moves four slots at once this
    // way.
    for (int i = 0; i < count; ++i) w.work.settings[slots[i]] = value;
    return isSettingRegulationOk(w.work) ? 1 : 0;
}

// A Writer is a plain function pointer with no room for a row number, so the row is built into the
// function as a template argument.
template <int Row>
int writeRange(void* context, int value, int) {
    return sliderRegulated(sliderWork(context), kRanges[Row].slots, kRanges[Row].slotCount, value);
}

bool sliderIsAyc(const CarInformation& car) { return car.getPart(kCatLsd) == kSliderAyc; }

// Range and starting value both come from car1, not from `work`, so edits that have not been
// committed do not appear in a newly described slider. The gear sliders further down take their
// values from `work` instead.
template <int Row>
void describeRange(SliderDescription* d, void* context) {
    const RangeRow& row = kRanges[Row];
    sliderOnePosition(d, writeRange<Row>);
    SettingWork& w = sliderWork(context);
    if (!w.hasCar()) return;
    const CarInformation car = w.car1Car();
    // With the AYC differential the rear initial torque is the AYC level, edited elsewhere.
    if (Row == rangeIndex("slider_lsd_init_r") && sliderIsAyc(car)) return;
    // Null when the car has no part row in this category; the lines below then give the single
    // position 0.
    const uint8_t* r = car.partRecord(row.category);
    auto at = [&](int column) { return row.wide ? int(read_u16_le(r + column)) : int(r[column]); };
    // The end is one past the last value. A minimum of 5 and a maximum of 20 give first 5 and end
    // 21; a level row whose column holds 10 gives 1 to 11. The minimum column is not read for
    // level rows, as kNone is no offset.
    d->first = r ? (row.minColumn == kNone ? 1 : at(row.minColumn)) : 0;
    d->end = r ? at(row.maxColumn) + 1 : 1;
    // A row with several slots shows only its first one, so differing bound and rebound values
    // appear as the front or rear bound value until the slider is moved.
    d->value = car.settings[row.slots[0]];
}

// Traction control: position 1 is the highest level.
int writeTcs(void* context, int value, int) {
    SettingWork& w = sliderWork(context);
    if (!w.hasCar()) return 0;
    const int slot = car_setting::settingTCSC;
    // Mirrors the position into a level, the inverse of describeTcs. With 5 levels, position 1
    // stores 5 and position 5 stores 1. Both sides must use the same level count, or the slider
    // would come back in another place than it was left.
    return sliderRegulated(w, &slot, 1, settingTcsLevels(w.car1Car()) - value + 1);
}
void describeTcs(SliderDescription* d, void* context) {
    sliderOnePosition(d, writeTcs);
    SettingWork& w = sliderWork(context);
    if (!w.hasCar()) return;
    const CarInformation car = w.car1Car();
    const int levels = settingTcsLevels(car);
    d->first = 1;
    d->end = levels + 1;
    // With 5 levels a stored 4 is shown at position 2.
    d->value = levels - car.settings[car_setting::settingTCSC] + 1;
}

// The gear sliders: never refused; the ratio writers store only a gear the car has.
template <int Gear>
int writeGear(void* context, int value, int) {
    SettingWork& w = sliderWork(context);
    // Gear 0, the reverse, is exempt from the count. A forward gear beyond the count is ignored
    // but still reported as accepted, and no regulation check is made.
    if (w.hasCar() && (Gear == 0 || settingGearCount(w.car1Car()) >= Gear)) w.work.settings[car_setting::gearRatio + Gear] = value;
    return 1;
}
template <int Gear>
void describeGear(SliderDescription* d, void* context) {
    sliderOnePosition(d, writeGear<Gear>);
    SettingWork& w = sliderWork(context);
    // A five-speed car leaves the sliders of gears 6 and 7 at the default description.
    if (!w.hasCar() || (Gear > 0 && settingGearCount(w.car1Car()) < Gear)) return;
    // The range is computed from `work`, so it follows a top-speed level that has been changed but
    // not committed.
    const GearRatioRange r = settingGearRatioRange(w.work, Gear);
    d->first = r.scaleFirst;
    d->end = r.scaleLast + 1;
    // The slider spans the scale shared by the gears, but its value may only move within this
    // gear's own part of it.
    d->allowedFirst = r.allowedFirst;
    d->allowedEnd = r.allowedLast + 1;
    d->value = w.work.settings[car_setting::gearRatio + Gear];
}

// Stores the ratio without a regulation check and leaves the gear sliders' ranges alone;
// settingApplyTopSpeed is what renews those.
int writeFinal(void* context, int value, int) {
    SettingWork& w = sliderWork(context);
    if (w.hasCar()) w.work.settings[car_setting::finalGearRatio] = value;
    return 1;
}
void describeFinal(SliderDescription* d, void* context) {
    sliderOnePosition(d, writeFinal);
    SettingWork& w = sliderWork(context);
    if (!w.hasCar()) return;
    const uint8_t* r = w.car1Car().getGearRecord();
    if (!r) return;
    // The minimum is at the higher offset, 38, and the maximum at 36. Values of 2500 and 5500
    // there would give first 2500 and end 5501.
    d->first = read_u16_le(r + 38);
    d->end = read_u16_le(r + 36) + 1;
    d->value = w.work.settings[car_setting::finalGearRatio];
}

// Moving this slider also changes the range and value of the open page's gear sliders, and is
// refused only when there is no car.
int writeTopSpeed(void* context, int value, int) { return settingApplyTopSpeed(sliderWork(context), value); }
void describeTopSpeed(SliderDescription* d, void* context) {
    sliderOnePosition(d, writeTopSpeed);
    SettingWork& w = sliderWork(context);
    if (!w.hasCar()) return;
    const uint8_t* r = w.car1Car().getGearRecord();
    if (!r) return;
    // Single bytes, unlike the final gear's 16-bit columns just before them.
    d->first = r[42];
    d->end = r[43] + 1;
    d->value = w.work.settings[car_setting::maxSpeed];
}

template <int... Rows>
struct RangeRows {
    // The comma fold runs from left to right, so each n++ finishes before the next and the rows
    // land in the order of the indexes.
    static void add(SliderRow* out, int& n) { ((out[n++] = SliderRow{kRanges[Rows].name, describeRange<Rows>}), ...); }
};

struct SliderTable {
    // Filled without a bounds check; the assertion below the table is what ties the row count to
    // this size.
    SliderRow rows[40];
    int count = 0;
    SliderTable() {
        // The indexes are template arguments and so are listed by hand. A row added to kRanges
        // needs its index here too, or it would have no slider.
        RangeRows<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                  28>::add(rows, count);
        // Rows may be appended in whatever order, as the sort below places them. This one moves
        // from index 29 to 12, between "slider_elec_aycc" and "slider_elec_vcdc".
        rows[count++] = {"slider_elec_tcsc", describeTcs};
        rows[count++] = {"slider_gear_auto_level", describeTopSpeed};
        rows[count++] = {"slider_gear_ratio_0", describeGear<0>};
        rows[count++] = {"slider_gear_ratio_1", describeGear<1>};
        rows[count++] = {"slider_gear_ratio_2", describeGear<2>};
        rows[count++] = {"slider_gear_ratio_3", describeGear<3>};
        rows[count++] = {"slider_gear_ratio_4", describeGear<4>};
        rows[count++] = {"slider_gear_ratio_5", describeGear<5>};
        rows[count++] = {"slider_gear_ratio_6", describeGear<6>};
        rows[count++] = {"slider_gear_ratio_7", describeGear<7>};
        rows[count++] = {"slider_gear_ratio_final", describeFinal};
        // Sorted by bytes, as the pages bisect it.
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && std::strcmp(rows[j - 1].name, rows[j].name) > 0; --j) {
                // Swaps neighbours until the new row meets a name that is not greater. Digits sort
                // before letters, so "slider_gear_ratio_7" stays ahead of
                // "slider_gear_ratio_final".
                const SliderRow t = rows[j];
                rows[j] = rows[j - 1];
                rows[j - 1] = t;
            }
    }
};
// Stops the build when kRanges changes size, as a reminder to adjust the index list and the array.
// It does not count the rows appended by hand, so adding one of those means raising 40 yourself.
static_assert(kRangeCount == 29, "the range rows, with the traction control's and the gears' 11, make 40");

}  // namespace

const SliderRow* settingSliderRows(int* count) {
    // Built and sorted once, on the first call; the returned pointer stays valid for the rest of
    // the run.
    static const SliderTable table;
    *count = table.count;
    return table.rows;
}

}  // namespace kzqx_menu
