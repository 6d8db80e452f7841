// Small item kinds of the menus: the gear chart of the car setting screen (engine speed against
// road speed per gear, a gear whose ratio just changed in its own colour), the row of markers
// that follows a menu index, the circular gauge that sweeps to a car's rating, the item of the
// page class "flash_item", and the clamped store of one colour channel.
#pragma once

#include <cstdint>

#include "game/dynamics/car_gearbox.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_index.h"

class CarEquipments;

namespace kzqx_menu {

class GearChart : public Item {
public:
    GearChart(const CarEquipments* car, ItemRecord record, const PageLayout* layout);
    void update() override;
    void draw() override;
    // One update's work on a chart and the ratios (gear ratio x final drive) it was made with.
    void takeChart(const dynamics::GearChart& chart, const float ratios[8]);
    // The gear's ratio x final drive of a car's settings.
    static void ratiosOf(const CarEquipments& car, float out[8]);

    const CarEquipments* car;
    dynamics::GearChart chart{};
    uint8_t changed[8] = {};
    float lastRatio[8] = {};
    float highestRpm = 0;
};

// (context) -> the car of a gear chart, or none.
using GearChartCar = const CarEquipments* (*)(void* context);
// Object factory: argument 0 a GearChartCar.
Object* makeGearChart(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);
Object* makeFlashItem(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);

class FlashItem : public Item {
public:
    using Item::Item;
};

class MiniCursor : public Item {
public:
    MiniCursor(ItemRecord record, const PageLayout* layout, SmartIndexT<int>* index);
    ~MiniCursor() override;
    void update() override;
    void draw() override;
    void setCell(int i, ItemRecord record, const PageLayout* layout);
    void setCursorItem(const char* name, const PageLayout* layout);
    void setItem(const char* name, const PageLayout* layout);
    void setMark(int i, int flag);

    SmartIndexT<int>* index;
    Motion row;
    float gap = 4, cellWidth = 16, cellHeight = 16;
    int32_t lastValue = -1;
    float blink = 1;
    int32_t cellCount;
    Item** cells = nullptr;
    Item* cursorItem = nullptr;
    Item* markItem = nullptr;
    uint8_t* marks = nullptr;
};

// What a gauge reads of its car: the ratings bytes (0 counts as 7) and the top speed in km/h.
struct GaugeCar {
    int32_t handlingRating = 0;
    int32_t accelerationRating = 0;
    float topSpeedKmh = 0;
};

class CircleGauge : public Item {
public:
    CircleGauge(const GaugeCar& car, const char* itemName, const PageLayout* layout, int kind);
    void update() override;
    void draw() override;
    void programHook2() override { hold = 0; }
    void setKind(int kind);

    GaugeCar car;
    float fullAngle = 30, emptyAngle = 230;
    float fill = 0, scale = 1, target = 0;
    int32_t stage = 0;
    int32_t hold = 0;
};

// Stores value into colour byte `channel` (0 red .. 3 alpha) clamped to 0..maximum (255 for the
// colours, 128 for alpha), truncated.
void colourChannelStore(uint8_t* colour, int channel, float value, int maximum);

}  // namespace kzqx_menu
