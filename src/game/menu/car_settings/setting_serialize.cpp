/*
 * Saves a car's setting as a block with a header and a fixed-size body, reads it back and copies
 * it onto a car. The kind registered here does not build objects: its create routine returns
 * whatever setCurrentSettingSerialize last stored, so that pointer must be set before a card
 * operation starts and its object must outlive it. After load has filled `equipments`, applyTo
 * transfers only the settings whose part is the same on both cars.
 */
#include "game/menu/car_settings/setting_serialize.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/menu/car/menu_car_data.h"
#include "game/save/game_status.h"

namespace kzqx_menu {
namespace {

// Not owned here; null makes the create routine return null.
SettingSerialize* gCurrent = nullptr;

Serialize::Base* createCurrent(const char*) { return gCurrent; }
// The settings screen owns the object.
void keep(Serialize::Base*) {}

Serialize::ClassInfo gInfo("SettingSerialize", {createCurrent, keep});

struct SettingGroup {
    int field;  // the part code compared
    // A group is a run of consecutive slots, so the order of the car_setting indexes matters:
    // first Boost1 with count 6 covers Boost1 to Boost1 + 5.
    int first;  // its settings
    int count;
};
// Gear: ratios, final gear, top-speed level, and the final gear the ranges use; then drive
// train, brake controller, aerodynamics, turbo, suspension (camber to dampers and anti-roll
// bars), differential, stability control, traction control.
constexpr SettingGroup kGroups[] = {
    {kFieldGear, car_setting::gearRatio, 10},
    {kFieldDrivetrain, car_setting::param4WD, 1},
    {kFieldBrakeController, car_setting::frontABS, 2},
    {kFieldRacingModify, car_setting::clF, 2},
    {kFieldTurbine, car_setting::Boost1, 6},
    {kFieldSuspension, car_setting::frontCamber, 20},
    {kFieldLsd, car_setting::frontLSDparam, 6},
    {kFieldAscc, car_setting::settingASCC, 4},
    {kFieldTcsc, car_setting::settingTCSC, 1},
};

void putU32(uint8_t* at, uint32_t v) {
    // Writes the lowest byte first whatever the machine's own order: 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
void putU64(uint8_t* at, uint64_t v) {
    putU32(at, uint32_t(v));
    putU32(at + 4, uint32_t(v >> 32));
}

}  // namespace

const Serialize::ClassInfo* SettingSerialize::classInfo() const { return &gInfo; }

const uint8_t* SettingSerialize::load(const uint8_t* data, size_t length, Base*) {
    // The length is checked first because splitHeader reads the header fields from the data.
    if (!data || length < Serialize::kHeaderFieldsSize) return nullptr;
    Serialize::SaveHeader h;
    Serialize::splitHeader(&h, data);
    // headerLength is compared with length before the subtraction, which would otherwise wrap
    // around to a huge unsigned value and let a short block through.
    if (h.bodyLength != kBodySize || h.headerLength < Serialize::kHeaderFieldsSize || h.headerLength > length ||
        length - h.headerLength < kBodySize) {
        gamePrintf("PC: car setting: a body of %u bytes (%u expected): damaged, not loaded\n", unsigned(h.bodyLength),
                   unsigned(kBodySize));
        return nullptr;
    }
    // The body is found by the header's own stated length, so a header longer than the basic
    // fields is skipped correctly.
    return equipments.readSave(data + h.headerLength);
}

// writeHeader runs first and returns the place where the body begins.
uint8_t* SettingSerialize::save(uint8_t* block) { return equipments.writeSave(writeHeader(block)); }

void SettingSerialize::describe(uint8_t* out) {
    // Bytes 4 to 7 are not written and keep what the caller had there.
    putU32(out, 1);
    putU64(out + 8, equipments.carCode);
    putU64(out + 16, courseCode);
    // A blank record carrying only the equipment keeps the garage car's condition out of the power
    // figure.
    kzqx_game::GarageCarRecord record{};
    equipments.writeSave(record.equipment);
    float ps = 0.0f, rpm = 0.0f, weight = 0.0f;
    if (!showRoomCarFigures(record, nullptr, &ps, &rpm, &weight)) ps = 0.0f;
    std::memcpy(out + 24, &ps, 4);
}

int32_t SettingSerialize::applyTo(CarEquipments& car) const {
    // Checked before anything is copied, so another car is left untouched.
    if (car.carCode != equipments.carCode) return -1;
    int32_t differing = 0;
    for (const SettingGroup& g : kGroups) {
        if (car.parts[g.field] != equipments.parts[g.field]) {
            // Setting values only make sense within their part's ranges, so the car keeps its own
            // for this group. If only the suspension and the differential differ, the result is 2
            // and the other seven groups are copied.
            ++differing;
            continue;
        }
        for (int i = 0; i < g.count; ++i) car.settings[g.first + i] = equipments.settings[g.first + i];
    }
    // The gear group also carries the final gear its ranges were made with.
    if (car.parts[kFieldGear] == equipments.parts[kFieldGear])
        car.settings[car_setting::gearAutoFinal] = equipments.settings[car_setting::gearAutoFinal];
    return differing;
}

SettingSerialize* currentSettingSerialize() { return gCurrent; }
void setCurrentSettingSerialize(SettingSerialize* setting) { gCurrent = setting; }

}  // namespace kzqx_menu
