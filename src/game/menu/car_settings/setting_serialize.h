// A car's setting as a saved kind ("SettingSerialize"): the car's 464-byte saved equipment,
// stored on a card for one car and course, and its application back onto the same car part
// group by part group. The car settings screen makes one for each card save or load and makes it
// the current object, which the kind's registered create routine hands to the memory-card screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/cars/car_equipments.h"
#include "game/save/save_header.h"

namespace kzqx_menu {

class SettingSerialize : public Serialize::Base {
public:
    static constexpr uint32_t kBodySize = 464;

    const Serialize::ClassInfo* classInfo() const override;
    uint32_t bodySize() override { return kBodySize; }
    uint16_t version() const override { return 1; }
    uint16_t subVersion() const override { return 2087; }
    const uint8_t* load(const uint8_t* data, size_t length, Base* other) override;
    uint8_t* save(uint8_t* block) override;
    // The card file's summary: kind 1, the car, the course and the car's power in PS as new.
    void describe(uint8_t* out) override;

    // Copies the setting's groups whose part matches the car's: -1 for another car (nothing
    // copied), else the number of groups whose part differed.
    int32_t applyTo(CarEquipments& car) const;

    CarEquipments equipments;
    uint64_t courseCode = 0;
};

// The object the registered kind hands out (null when no card operation of a setting runs).
SettingSerialize* currentSettingSerialize();
void setCurrentSettingSerialize(SettingSerialize* setting);

}  // namespace kzqx_menu
