// The part of a car that ages with use: odometer, engine break-in and wear, oil age and dirt.
// Saved unchanged inside every garage car and every replay, so the 32 bytes keep their order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dynamics {

// The limits of the engine and oil values, converted once from the car constant table.
struct CarConditionParams {
    float breakInStart;
    float breakInLoss;
    float wearStart;
    float wearLimit;
    float wearLoss;
    float oilBonusStart;
    float oilBonus;
    float oilLimit;
    float oilWornOut;

    // Converts from the table unless its converted byte is already set.
    static void load();
    static CarConditionParams get();
};

float carConditionEngineLimit();
float carConditionOilLimit();
float carConditionBreakInStart();
float carConditionFreshOil();
float carConditionOilWornOut();

class CarCondition {
public:
    static constexpr uint32_t kOdometerMax = 3999999910u;  // steps of 2 m
    static constexpr float kDirtMax = 0.8f;

    CarCondition() { clear(); }
    void clear();

    // Adds the whole 2 m steps of the metres and returns what is left for the next call.
    float addDistance(float metres);
    void setOdometer(uint32_t steps);
    // Tenths of a kilometre (unit 0) or of a mile (unit 1).
    uint32_t odometerTenths(int distanceUnit) const;

    void addEngineWear(float metres);
    void setEngineWear(float value);
    void resetEngine();

    void ageOil(float metres);
    void setOil(float value);
    void changeOil();
    float oilLevel() const;
    bool oilWornOut() const;

    void addDirt(float amount);
    void setDirt(float value);

    uint32_t odometer;
    float engine;
    float oil;
    float dirt;
    uint8_t reserved[16];
};
static_assert(sizeof(CarCondition) == 32);
static_assert(offsetof(CarCondition, engine) == 4 && offsetof(CarCondition, oil) == 8 &&
              offsetof(CarCondition, dirt) == 12 && offsetof(CarCondition, reserved) == 16);

// Between 0.97 (a new engine) and 1.05 (fresh oil): what the engine's torque is multiplied by.
float carEnginePowerFactor(const CarCondition& condition);

// One step of a car's use: forward distance goes on the odometer (with the carried remainder)
// and the trip, which wraps at 8,000,000 m; the engine and oil wear by the distance whichever
// way the car moves, so reversing never makes them younger.
void carConditionDriveStep(CarCondition& condition, float& odometerCarry, float& tripDistance, float speed,
                           float stepTime);

}  // namespace dynamics
