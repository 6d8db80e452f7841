// The wheel calibration bars of the option screen: the steering range, the steering centre, the
// accelerator and the brake of the wheel on the screen's wheel port. Each bar records the range
// the player sweeps and stores it in the working controller configuration; while any bar lives
// the wheel's values reach the game uncalibrated and the stored block is not in use.
#pragma once

#include <cstdint>

#include "game/control/control.h"
#include "game/menu/framework/item.h"

struct ControllerConfig;

namespace kzqx_menu {

class OptionControl;

class CalibrationItem : public Item {
public:
    enum Bar { kSteeringRange, kSteeringCentre, kAccelerator, kBrake };
    static constexpr uint32_t kMinimumRange = 64;

    CalibrationItem(OptionControl* screen, int bar, PageLayout* layout, ItemRecord record);
    ~CalibrationItem() override;
    void update() override;
    void draw() override;
    // One frame's values of the wheel: steering 0..1024, the pedals 0..255.
    void record(uint32_t steering, uint32_t accelerator, uint32_t brake);
    int32_t* block(int word);
    // How many bars live (the option screen's pages hold at most four).
    static int alive();

    OptionControl* screen;
    ControllerConfig* config;
    int32_t port;
    int32_t kind;
    int32_t bar;
    ::Control control;
    Item* pinch = nullptr;
    uint32_t minimum = 0, maximum = 0, centre = 0;
    float anchor = 0, length = 0;
};

// The identification of the wheel on a port (0 none): its maker and model.
uint32_t wheelIdentification(int port);

}  // namespace kzqx_menu
