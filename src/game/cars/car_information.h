// A car the player owns: its equipment plus the record of which parts were bought for it and
// its condition (odometer, engine wear, oil, dirt); 508 bytes in a save. Prices of the car and
// its parts.
#pragma once

#include <cstdint>

#include "game/cars/car_equipments.h"
#include "game/dynamics/car_condition.h"

struct CarSaveInformation {
    uint8_t ownedParts[12] = {};  // bit (id % 8) of byte (id / 8): part id owned
    dynamics::CarCondition condition;
};
static_assert(sizeof(CarSaveInformation) == 44);

class CarInformation : public CarEquipments, public CarSaveInformation {
public:
    static constexpr uint32_t kSaveSize = 508;

    CarInformation() = default;
    explicit CarInformation(const CarDataBase& db) { copy(db); }
    ~CarInformation() override = default;
    CarInformation(const CarInformation& other) = default;
    CarInformation& operator=(const CarInformation& other) = default;

    static uint32_t saveSize() { return kSaveSize; }
    const uint8_t* readSave(const uint8_t* source);
    uint8_t* writeSave(uint8_t* destination) const;

    // The car in its stock form, owning the parts it carries (a rally car also its dirt tyres).
    bool setCar(uint64_t code);
    bool setCar(const char* name);
    void addOwnedPart(int id);
    void removeOwnedPart(int id);
    bool ownsPart(int id) const;
    void addFittedParts();

    // Prices in credits (x 100 in the Japanese region); -1 for a part without one.
    int32_t getPrice() const;
    int32_t getSellPrice() const { return getPrice() / 4; }
    int32_t getPartPrice(int id) const;
    int32_t getPartSellPrice(int id) const { return getPartPrice(id) / 4; }
};
