/*
 * Supplies the rows that link item names of the car settings pages to factories: marks for fitted
 * parts, marks for what cannot be adjusted, value texts and a few special items. The callbacks get
 * the SettingWork as their context and read its work car, the set-up being edited, so what they
 * show follows the edits. Three constant tables hold the names and rules, and a template function
 * per row index turns them into plain callbacks. The table is built and sorted once, on first
 * request; settingItemText() and settingItemShown() answer from the same constant tables by name.
 */
#include "game/menu/car_settings/setting_items.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "game/cars/car_parts.h"
#include "game/cars/race_database.h"
#include "game/database/console_formats.h"
#include "game/database/message_tables.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_gearbox.h"
#include "game/dynamics/car_spec.h"
#include "game/gl/text_engine.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car_settings/setting_rules.h"
#include "game/menu/framework/compound_button.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/framework/small_items.h"
#include "game/menu/framework/widgets.h"
#include "game/save/game_status.h"

namespace kzqx_menu {
namespace {

constexpr const char* kNoText = "----";
constexpr int kAyc = 35;

// Bool items pass their context as an integer and text items as a pointer; both must be the
// address of a SettingWork.
SettingWork& itemWork(intptr_t context) { return *reinterpret_cast<SettingWork*>(context); }
SettingWork& itemWork(void* context) { return *static_cast<SettingWork*>(context); }

const char* settingText(int i) { return KZQXMSGSETTING::message.text(i); }
const char* levelWord() { return settingText(2); }
const char* degreeText() { return settingText(3); }

// ---- fitted-part marks: shown while work's part of the category is the row's.
struct MarkRow {
    const char* name;
    int category;
    int part;
};
// The order is free because ItemTable sorts its rows, but a row added or removed changes the total
// in the static_assert below. attach_ayc_on and attach_lsd_aycc name the same part, so they show
// together.
constexpr MarkRow kMarks[] = {
    {"attach_ayc_on", kCatLsd, 35}, {"attach_brc_off", kCatBrakeController, 2},
    {"attach_brc_on", kCatBrakeController, 3}, {"attach_brk_normal", kCatBrake, 0}, {"attach_brk_racing", kCatBrake, 1},
    {"attach_clt_big", kCatClutch, 5}, {"attach_clt_normal", kCatClutch, 4}, {"attach_clt_triple", kCatClutch, 7},
    {"attach_clt_twin", kCatClutch, 6}, {"attach_coo_1", kCatIntercooler, 24}, {"attach_coo_2", kCatIntercooler, 25},
    {"attach_coo_normal", kCatIntercooler, 23}, {"attach_cpu_off", kCatComputer, 8}, {"attach_cpu_on", kCatComputer, 9},
    {"attach_fly_crmo", kCatFlywheel, 17}, {"attach_fly_light", kCatFlywheel, 16},
    {"attach_fly_light_crmo", kCatFlywheel, 18}, {"attach_fly_normal", kCatFlywheel, 15},
    {"attach_lsd_15way", kCatLsd, 33}, {"attach_lsd_1way", kCatLsd, 31}, {"attach_lsd_2way", kCatLsd, 32},
    {"attach_lsd_aycc", kCatLsd, 35}, {"attach_lsd_normal", kCatLsd, 30}, {"attach_lsd_variable", kCatLsd, 34},
    {"attach_msn_close", kCatGear, 20}, {"attach_msn_normal", kCatGear, 19}, {"attach_msn_super_close", kCatGear, 21},
    {"attach_msn_variable", kCatGear, 22}, {"attach_muf_normal", kCatMuffler, 36}, {"attach_muf_racing", kCatMuffler, 39},
    {"attach_muf_semi_racing", kCatMuffler, 38}, {"attach_muf_sports", kCatMuffler, 37},
    {"attach_nat_off", kCatNaTune, 40}, {"attach_nat_stage1", kCatNaTune, 41}, {"attach_nat_stage2", kCatNaTune, 42},
    {"attach_nat_stage3", kCatNaTune, 43}, {"attach_sus_normal", kCatSuspension, 50},
    {"attach_sus_racing", kCatSuspension, 53}, {"attach_sus_semi_racing", kCatSuspension, 52},
    {"attach_sus_sports", kCatSuspension, 51}, {"attach_tcs_off", kCatTcsc, 54}, {"attach_tcs_on", kCatTcsc, 55},
    {"attach_tir_f_control", kCatFrontTire, 65}, {"attach_tir_f_normal", kCatFrontTire, 56},
    {"attach_tir_f_racing_h", kCatFrontTire, 59}, {"attach_tir_f_racing_m", kCatFrontTire, 61},
    {"attach_tir_f_racing_mh", kCatFrontTire, 60}, {"attach_tir_f_racing_ms", kCatFrontTire, 62},
    {"attach_tir_f_racing_s", kCatFrontTire, 63}, {"attach_tir_f_racing_sh", kCatFrontTire, 58},
    {"attach_tir_f_racing_ss", kCatFrontTire, 64}, {"attach_tir_f_sports", kCatFrontTire, 57},
    {"attach_tir_r_control", kCatRearTire, 76}, {"attach_tir_r_normal", kCatRearTire, 67},
    {"attach_tir_r_racing_h", kCatRearTire, 70}, {"attach_tir_r_racing_m", kCatRearTire, 72},
    {"attach_tir_r_racing_mh", kCatRearTire, 71}, {"attach_tir_r_racing_ms", kCatRearTire, 73},
    {"attach_tir_r_racing_s", kCatRearTire, 74}, {"attach_tir_r_racing_sh", kCatRearTire, 69},
    {"attach_tir_r_racing_ss", kCatRearTire, 75}, {"attach_tir_r_sports", kCatRearTire, 68},
    {"attach_tur_off", kCatTurbineKit, 78}, {"attach_tur_stage1", kCatTurbineKit, 79},
    {"attach_tur_stage2", kCatTurbineKit, 80}, {"attach_tur_stage3", kCatTurbineKit, 81},
    {"attach_tur_stage4", kCatTurbineKit, 82}, {"attach_vcd_off", kCatDrivetrain, 85},
    {"attach_vcd_on", kCatDrivetrain, 86}, {"attach_sms_off", kCatAscc, 83}, {"attach_sms_on", kCatAscc, 84},
    {"attach_shf_normal", kCatPropellerShaft, 46}, {"attach_shf_propeller", kCatPropellerShaft, 47},
};

bool markShown(const SettingWork& w, const MarkRow& row) {
    // Without a car no mark of the table is shown, whatever parts the work record holds.
    return w.hasCar() && w.work.getPart(row.category) == row.part;
}
// Kept out of kMarks because it does not stand for one part: it shows for each LSD part other than
// 35, and also when there is no car.
int aycOffShown(intptr_t context) {
    const SettingWork& w = itemWork(context);
    return !w.hasCar() || w.work.getPart(kCatLsd) != kAyc;
}

// ---- not-adjustable marks: shown while the condition does not hold.
struct DisableRow {
    const char* name;
    bool (*condition)(const SettingWork&);
};
// The conditions say when a value can be adjusted; disableTest() and settingItemShown() negate
// them to show the mark.
constexpr DisableRow kDisables[] = {
    {"disable_aero", isAeroAdjustable}, {"disable_asm", isAsccAdjustable}, {"disable_ayc", isAycFitted},
    {"disable_bound", isFullCustomSuspension}, {"disable_brake_balance", isBrakeBalanceAdjustable},
    {"disable_camber", isCamberAdjustable}, {"disable_damper", isDamperAdjustable},
    {"disable_gear_ratio", isFinalGearAdjustable}, {"disable_lsd_accel", isLsdAccelAdjustable},
    {"disable_lsd_decrease", isLsdDecelAdjustable}, {"disable_lsd_initial", isLsdInitialAdjustable},
    {"disable_rebound", isFullCustomSuspension}, {"disable_ride_height", isRideHeightAdjustable},
    {"disable_spring_rate", isSpringRateAdjustable}, {"disable_stabilizer", isStabilizerAdjustable},
    {"disable_tcs", isTcsAdjustable}, {"disable_toe", isToeAdjustable}, {"disable_vcd", isVcdAdjustable},
};

// ---- texts
using TextFn = void (*)(SettingWork& w, char* text, int size);
struct TextRow {
    const char* name;
    TextFn fill;
};

void putText(char* text, int size, const char* s) {
    if (size <= 0) return;
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    // With size 8 at most 7 characters are kept; a null s gives an empty text.
    std::strncpy(text, s ? s : "", size_t(size) - 1);
    text[size - 1] = 0;
}

// The short name of work's part of a category; the not-fitted text for a category the car lacks
// where that is asked for.
const char* partShort(const SettingWork& w, int category, bool noEquipText) {
    const int id = w.work.getPart(category);
    // Only the rows that ask for it replace a missing part by the not-fitted text; the others pass
    // kPartNone on to partStatusName().
    if (noEquipText && id == kPartNone) return partText("PTEXT_NO_EQUIP");
    return partStatusName(id);
}

template <int Category, bool NoEquip = false>
void partNameText(SettingWork& w, char* text, int size) {
    // Category and NoEquip are template arguments so that each instance is a plain TextFn that
    // fits a TextRow.
    if (!w.hasCar()) return putText(text, size, kNoText);
    putText(text, size, partShort(w, Category, NoEquip));
}
void turbineText(SettingWork& w, char* text, int size) {
    // The stock kit of a car that is not a turbo reads the none text.
    putText(text, size, w.hasCar() ? w.work.getTurbinePartName() : kNoText);
}
void aycPartText(SettingWork& w, char* text, int size) {
    if (!w.hasCar()) return putText(text, size, kNoText);
    // The AYC has no category of its own here: it counts as fitted when the LSD part is 35. Its
    // wording is borrowed from parts 84 and 83, the on and off parts of the ASCC category.
    putText(text, size, partStatusName(w.work.getPart(kCatLsd) == kAyc ? 84 : 83));
}
template <int Category>
void tyreText(SettingWork& w, char* text, int size) {
    if (!w.hasCar()) return putText(text, size, kNoText);
    // In a race for dirt tyres only, the front and rear rows both show part 66 when the car owns
    // it and dashes when it does not, whatever tyres are fitted.
    if (race_dirt_tire_only(settingRaceId())) return putText(text, size, w.work.ownsPart(66) ? partName(66) : kNoText);
    putText(text, size, partShort(w, Category, false));
}

// A value shown while its condition holds.
template <bool (*Condition)(const SettingWork&), int Slot>
void numberText(SettingWork& w, char* text, int size) {
    // The slot holds a number whether or not it can be adjusted, so the condition alone decides
    // between the number and the dashes.
    if (!Condition(w)) return putText(text, size, kNoText);
    rvgPrintf(text, size_t(size), "%d", w.work.settings[Slot]);
}
template <bool (*Condition)(const SettingWork&), int Slot>
void levelText(SettingWork& w, char* text, int size) {
    if (!Condition(w)) return putText(text, size, kNoText);
    rvgPrintf(text, size_t(size), "%s %d", levelWord(), w.work.settings[Slot]);
}
template <bool (*Condition)(const SettingWork&), int Slot>
void aeroText(SettingWork& w, char* text, int size) {
    if (!Condition(w)) return putText(text, size, kNoText);
    // The setting is passed as a whole number; the format places the decimal point.
    rvgPrintf(text, size_t(size), "%1.2t", w.work.settings[Slot]);
}
template <bool (*Condition)(const SettingWork&), int Slot, int Unit>
void tenthText(SettingWork& w, char* text, int size) {
    if (!Condition(w)) return putText(text, size, kNoText);
    // Unit is an index into the settings messages, not a text: the camber rows pass 3, the same
    // message degreeText() gives.
    rvgPrintf(text, size_t(size), "%.1t%s", w.work.settings[Slot], settingText(Unit));
}
template <int Slot>
void heightText(SettingWork& w, char* text, int size) {
    if (!isRideHeightAdjustable(w)) return putText(text, size, kNoText);
    rvgPrintf(text, size_t(size), "%t%s", w.work.settings[Slot], settingText(1));
}
template <int Slot>
void toeText(SettingWork& w, char* text, int size) {
    if (!isToeAdjustable(w)) return putText(text, size, kNoText);
    // The stored toe is offset so that 128 is zero: 128 * 5 - 640 = 0, 129 gives 5 and 126 gives
    // -10, the numbers handed to the format.
    rvgPrintf(text, size_t(size), "%.1t%s", w.work.settings[Slot] * 5 - 640, degreeText());
}
void asccText(SettingWork& w, char* text, int size) {
    if (!isAsccAdjustable(w)) return putText(text, size, kNoText);
    // The stored value is one above the level shown: 1 reads as level 0.
    rvgPrintf(text, size_t(size), "%s %d", levelWord(), w.work.settings[car_setting::settingASCC] - 1);
}
void tcsText(SettingWork& w, char* text, int size) {
    if (!isTcsAdjustable(w)) return putText(text, size, kNoText);
    // The stored value runs against the level shown: with 10 levels a stored 3 reads as level 7.
    // The level count comes from the car, so the same stored value can read differently on another
    // car.
    rvgPrintf(text, size_t(size), "%s %d", levelWord(), settingTcsLevels(w.car1Car()) - w.work.settings[car_setting::settingTCSC]);
}
void vcdText(SettingWork& w, char* text, int size) {
    if (!isVcdAdjustable(w)) return putText(text, size, kNoText);
    rvgPrintf(text, size_t(size), "%d %%", w.work.settings[car_setting::param4WD]);
}
void lsdInitRearText(SettingWork& w, char* text, int size) {
    if (!isLsdInitialAdjustable(w)) return putText(text, size, kNoText);
    // The rear initial slot also holds the AYC's value, which the elec_aycc row prints. With the
    // AYC fitted this row gives 0, so that value is not taken for an LSD setting.
    rvgPrintf(text, size_t(size), "%d", w.work.getPart(kCatLsd) == kAyc ? 0 : w.work.settings[car_setting::rearLSDparam]);
}

// hasCar() has to come first, as car1Car() is only asked when there is a car. A CVT has no
// separate ratios to list, so its gear, final gear and top speed rows read dashes.
bool showsGears(const SettingWork& w) { return w.hasCar() && !w.car1Car().isCvt(); }
template <int Gear>
void gearText(SettingWork& w, char* text, int size) {
    // Gear 0 skips the count test and is shown for any car with gears. On a five-gear car the row
    // of gear 6 reads dashes, since 5 < 6.
    if (!showsGears(w) || (Gear > 0 && settingGearCount(w.car1Car()) < Gear)) return putText(text, size, kNoText);
    // The ratios lie in consecutive slots, so the gear number is the offset from gearRatio.
    rvgPrintf(text, size_t(size), "%1.3t", w.work.settings[car_setting::gearRatio + Gear]);
}
void finalGearText(SettingWork& w, char* text, int size) {
    if (!showsGears(w)) return putText(text, size, kNoText);
    rvgPrintf(text, size_t(size), "%1.3t", w.work.settings[car_setting::finalGearRatio]);
}
void topSpeedText(SettingWork& w, char* text, int size) {
    if (!showsGears(w)) return putText(text, size, kNoText);
    const float speed = activeUnits.speedFromMps(settingTopSpeed(w.work));
    // The format takes a whole number with two decimals in it, so the speed is scaled by 100 and
    // truncated: 251.237 is passed as 25123.
    rvgPrintf(text, size_t(size), "%.2t%s", int(speed * 100.0f), activeUnits.speedUnit());
}
void autoLevelText(SettingWork& w, char* text, int size) {
    const uint8_t* r = w.hasCar() ? w.car1Car().getGearRecord() : nullptr;
    // The null test must come before the bytes are read. A gear record with equal bytes 42 and 43
    // gets dashes instead of a level.
    if (!r || r[42] == r[43]) return putText(text, size, kNoText);
    rvgPrintf(text, size_t(size), "%s %d", levelWord(), w.work.settings[car_setting::maxSpeed]);
}
void powerText(SettingWork& w, char* text, int size) {
    // Emptied first, so that no car or a failed power calculation leaves a blank and not the
    // previous text.
    putText(text, size, "");
    if (!w.hasCar()) return;
    kzqx_game::GarageCar car;
    // The power is worked out on a local copy of the saved car with the edited set-up stored into
    // it. The figure follows parts that are not yet saved, and the record of car1 stays unchanged.
    car.record = w.car1->record;
    storeCarInformation(car.record, w.work);
    float power = 0.0f, rpm = 0.0f;
    if (car.power(&power, &rpm)) rvgPrintf(text, size_t(size), "%d %s", int(power), activeUnits.powerUnit());
}
void carNameText(SettingWork& w, char* text, int size) { putText(text, size, w.hasCar() ? w.car1Car().getName1() : ""); }

// The damper and bound rows read the same slots and differ only in their condition: the bound and
// rebound rows need the full custom suspension, the damper rows their own rule.
constexpr TextRow kTexts[] = {
    {"parts_drv_clutch", partNameText<kCatClutch>},
    {"parts_drv_fly", partNameText<kCatFlywheel>},
    {"parts_drv_lsd", partNameText<kCatLsd>},
    {"parts_drv_mission", partNameText<kCatGear>},
    {"parts_drv_shaft", partNameText<kCatPropellerShaft, true>},
    {"parts_eng_computer", partNameText<kCatComputer>},
    {"parts_eng_displacement", partNameText<kCatDisplacement>},
    {"parts_eng_engine_balance", partNameText<kCatEngineBalance>},
    {"parts_eng_inter_cooler", partNameText<kCatIntercooler, true>},
    {"parts_eng_muffler", partNameText<kCatMuffler>},
    {"parts_eng_na_tune", partNameText<kCatNaTune>},
    {"parts_eng_port_polish", partNameText<kCatPortPolish>},
    {"parts_eng_turbine", turbineText},
    {"parts_oth_asm_s", partNameText<kCatAscc>},
    {"parts_oth_ayc_s", aycPartText},
    {"parts_oth_tcs_s", partNameText<kCatTcsc>},
    {"parts_oth_vcd_s", partNameText<kCatDrivetrain>},
    {"parts_oth_weight_r", partNameText<kCatLightweight>},
    {"parts_sus_b_balance", partNameText<kCatBrakeController>},
    {"parts_sus_b_kit", partNameText<kCatBrake>},
    {"parts_sus_s_kit", partNameText<kCatSuspension>},
    {"parts_tir_f", tyreText<kCatFrontTire>},
    {"parts_tir_r", tyreText<kCatRearTire>},
    {"aero_f", aeroText<isAeroAdjustable, car_setting::clF>},
    {"aero_r", aeroText<isAeroAdjustable, car_setting::clR>},
    {"elec_ascc", asccText},
    {"elec_aycc", numberText<isAycFitted, car_setting::rearLSDparam>},
    {"elec_tcsc", tcsText},
    {"elec_vcdc", vcdText},
    {"gear_max_speed", topSpeedText},
    {"gear_ratio_0", gearText<0>},
    {"gear_ratio_1", gearText<1>},
    {"gear_ratio_2", gearText<2>},
    {"gear_ratio_3", gearText<3>},
    {"gear_ratio_4", gearText<4>},
    {"gear_ratio_5", gearText<5>},
    {"gear_ratio_6", gearText<6>},
    {"gear_ratio_7", gearText<7>},
    {"gear_ratio_auto", autoLevelText},
    {"gear_ratio_final", finalGearText},
    {"lsd_acl_f", numberText<isLsdAccelAdjustable, car_setting::frontLSDparam2>},
    {"lsd_acl_r", numberText<isLsdAccelAdjustable, car_setting::rearLSDparam2>},
    {"lsd_dec_f", numberText<isLsdDecelAdjustable, car_setting::frontLSDparam3>},
    {"lsd_dec_r", numberText<isLsdDecelAdjustable, car_setting::rearLSDparam3>},
    {"lsd_int_f", numberText<isLsdInitialAdjustable, car_setting::frontLSDparam>},
    {"lsd_int_r", lsdInitRearText},
    {"spring_bound_f", levelText<isFullCustomSuspension, car_setting::frontDamperF1B>},
    {"spring_bound_r", levelText<isFullCustomSuspension, car_setting::rearDamperF1B>},
    {"spring_brake_f", levelText<isBrakeBalanceAdjustable, car_setting::frontABS>},
    {"spring_brake_r", levelText<isBrakeBalanceAdjustable, car_setting::rearABS>},
    {"spring_camber_f", tenthText<isCamberAdjustable, car_setting::frontCamber, 3>},
    {"spring_camber_r", tenthText<isCamberAdjustable, car_setting::rearCamber, 3>},
    {"spring_damper_f", levelText<isDamperAdjustable, car_setting::frontDamperF1B>},
    {"spring_damper_r", levelText<isDamperAdjustable, car_setting::rearDamperF1B>},
    {"spring_height_f", heightText<car_setting::frontRideheight>},
    {"spring_height_r", heightText<car_setting::rearRideheight>},
    {"spring_rate_f", tenthText<isSpringRateAdjustable, car_setting::frontSpringrate, 0>},
    {"spring_rate_r", tenthText<isSpringRateAdjustable, car_setting::rearSpringrate, 0>},
    {"spring_rebound_f", levelText<isFullCustomSuspension, car_setting::frontDamperF1R>},
    {"spring_rebound_r", levelText<isFullCustomSuspension, car_setting::rearDamperF1R>},
    {"spring_stabilizer_f", levelText<isStabilizerAdjustable, car_setting::frontStabilizer>},
    {"spring_stabilizer_r", levelText<isStabilizerAdjustable, car_setting::rearStabilizer>},
    {"spring_toe_f", toeText<car_setting::frontToe>},
    {"spring_toe_r", toeText<car_setting::rearToe>},
    {"car_current_power", powerText},
    {"user_carname", carNameText},
};

template <int Row>
int markTest(intptr_t context) {
    // The row index is a template argument because the callback receives only the context and
    // could not tell which row it serves.
    return markShown(itemWork(context), kMarks[Row]) ? 1 : 0;
}
template <int Row>
int disableTest(intptr_t context) {
    return kDisables[Row].condition(itemWork(context)) ? 0 : 1;
}
template <int Row>
void textFiller(void* context, char* text, int size) {
    // The row's fill must respect size itself; nothing is checked here.
    kTexts[Row].fill(itemWork(context), text, size);
}

const CarEquipments* chartCar(void* context) {
    SettingWork& w = itemWork(context);
    // The chart gets the edited car, not the saved one, so it follows the sliders' settings; null
    // stands for no car.
    return w.hasCar() ? &w.work : nullptr;
}

// The gear set-up: the open page's gear sliders, final gear slider and top-speed button.
Object* settingGearSetup(void* context, PageLayout*, Object*, ItemRecord, const intptr_t*) {
    // The items are found by name in the page's button list, so this row has to run after the
    // page's sliders and buttons have been added to it.
    SettingWork& w = itemWork(context);
    // Cleared first, or the links of an earlier page would remain when this page lacks some of the
    // items. Without an open page or list they stay null.
    for (Slider*& s : w.gearSlider) s = nullptr;
    w.finalSlider = nullptr;
    w.autoLevelButton = nullptr;
    ButtonList* list = w.pages ? w.pages->list() : nullptr;
    for (int i = 0; list && i < list->count(); ++i) {
        Button* b = list->button(i);
        const char* name = b->link.itemName();
        // Tested before the cast because this one is kept as a Button and need not be a Slider.
        if (!std::strcmp(name, "slider_gear_auto_level")) w.autoLevelButton = b;
        auto* slider = dynamic_cast<Slider*>(b);
        if (!slider) continue;
        // A gear slider's name is the 18-character prefix, one digit from 1 to 7 and nothing more:
        // slider_gear_ratio_3 goes to gearSlider[3], while slider_gear_ratio_10 is refused by the
        // test of name[19]. Entry 0 is never filled, so the array can be indexed by gear number.
        if (!std::strcmp(name, "slider_gear_ratio_final")) w.finalSlider = slider;
        else if (!std::strncmp(name, "slider_gear_ratio_", 18) && name[18] >= '1' && name[18] <= '7' && !name[19])
            w.gearSlider[name[18] - '0'] = slider;
    }
    // The row only links what is already on the page and adds no object of its own.
    return nullptr;
}

Object* makeTurbineZeroName(void* context, PageLayout* layout, Object*, ItemRecord, const intptr_t*) {
    SettingWork& w = itemWork(context);
    const bool turbo = w.hasCar() && w.car1Car().isTurbo();
    // Chooses one of two records in the layout: a turbo car's stock kit has a name, another car's
    // reads as none. Without a layout or the record no item is made; otherwise the new Item passes
    // to the caller.
    const ItemRecord r = layout ? layout->findItem(turbo ? "name_normal" : "name_none") : ItemRecord{};
    return r ? new Item(r, layout) : nullptr;
}

// FactoryRow carries its arguments as integers, so the callbacks are stored as numbers. The
// factory must turn each back into the exact function type, which the compiler cannot check.
intptr_t fnWord(const void* f) { return reinterpret_cast<intptr_t>(f); }

// The factory rows gathered from the three constant tables and the special items. The constructor
// appends them all and sorts last, so a row added after the sort would break the name order.
struct ItemTable {
    FactoryRow rows[170];
    int count = 0;
    template <size_t... I>
    void addMarks(std::index_sequence<I...>) {
        ((rows[count++] = FactoryRow{kMarks[I].name, makeBoolItem, {fnWord(reinterpret_cast<const void*>(&markTest<int(I)>)), 0, 0, 0}}), ...);
    }
    template <size_t... I>
    void addDisables(std::index_sequence<I...>) {
        ((rows[count++] = FactoryRow{kDisables[I].name, makeBoolItem, {fnWord(reinterpret_cast<const void*>(&disableTest<int(I)>)), 0, 0, 0}}), ...);
    }
    template <size_t... I>
    void addTexts(std::index_sequence<I...>) {
        ((rows[count++] = FactoryRow{kTexts[I].name, makeCallbackText, {fnWord(reinterpret_cast<const void*>(&textFiller<int(I)>)), 0, 0, 0}}), ...);
    }
    ItemTable() {
        addMarks(std::make_index_sequence<std::size(kMarks)>());
        // Its rule is not a single part number, so it has a callback of its own instead of a place
        // in kMarks.
        rows[count++] = {"attach_ayc_off", makeBoolItem, {fnWord(reinterpret_cast<const void*>(&aycOffShown)), 0, 0, 0}};
        addDisables(std::make_index_sequence<std::size(kDisables)>());
        addTexts(std::make_index_sequence<std::size(kTexts)>());
        rows[count++] = {"blink", makePulsingItem, {0, 0, 0, 0}};
        rows[count++] = {"gear_chart", makeGearChart, {fnWord(reinterpret_cast<const void*>(&chartCar)), 0, 0, 0}};
        rows[count++] = {"gear_setup", settingGearSetup, {0, 0, 0, 0}};
        rows[count++] = {"turbine_zero_name", makeTurbineZeroName, {0, 0, 0, 0}};
        // An insertion sort that leaves the rows in strcmp order of their names, however the
        // tables above are ordered. It runs once over 162 rows, so its quadratic cost does not
        // matter.
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && std::strcmp(rows[j - 1].name, rows[j].name) > 0; --j) std::swap(rows[j], rows[j - 1]);
    }
};
// 73 marks, the AYC-off row, 18 disable rows, 66 texts and 4 special items make 162. The rows
// array holds 170, so eight more fit before it has to grow; nothing checks that bound while the
// rows are appended.
static_assert(std::size(kMarks) + 1 + std::size(kDisables) + std::size(kTexts) + 4 == 162);

}  // namespace

const FactoryRow* settingItemRows(int* count) {
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // and the caller must not free it.
    static const ItemTable table;
    *count = table.count;
    return table.rows;
}

bool settingItemText(SettingWork& w, const char* name, char* text, int size) {
    // Searches the constant table directly, so a text can be had without a page or factory. An
    // unknown name gives false and leaves the buffer untouched.
    for (const TextRow& row : kTexts) {
        if (std::strcmp(row.name, name)) continue;
        row.fill(w, text, size);
        return true;
    }
    return false;
}

bool settingItemShown(SettingWork& w, const char* name, bool* shown) {
    const intptr_t context = reinterpret_cast<intptr_t>(&w);
    // Asked first because kMarks has no row of this name. The comma sets *shown and then returns
    // true; for a name found nowhere, *shown keeps its value.
    if (!std::strcmp(name, "attach_ayc_off")) return *shown = aycOffShown(context) != 0, true;
    for (const MarkRow& row : kMarks)
        if (!std::strcmp(row.name, name)) return *shown = markShown(w, row), true;
    for (const DisableRow& row : kDisables)
        if (!std::strcmp(row.name, name)) return *shown = !row.condition(w), true;
    return false;
}

float settingTopSpeed(const CarEquipments& car) {
    dynamics::CarSpec spec{};
    // A car that yields no build sheet gives 0, which topSpeedText() prints as a speed of zero and
    // not as dashes.
    if (!car.getSpec(spec)) return 0.0f;
    dynamics::GearChart chart{};
    dynamics::carGearChartFromSpec(spec, chart);
    // The gears are indexed from 1, so a count of 6 reads gear[6]. A count of 0 or above kMaxGears
    // falls back to entry 0, which keeps the read inside the array.
    const int top = chart.count > 0 && chart.count <= dynamics::kMaxGears ? chart.count : 0;
    return chart.gear[top].highSpeed;
}

}  // namespace kzqx_menu
