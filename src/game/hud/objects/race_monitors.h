// The panels behind the meters and the monitors of the head-up display: accelerator and
// brake, steering, tyre state and the hybrid battery.
#pragma once

#include <cstdint>

#include "game/hud/objects/race_display_object.h"

class RaceBackPanel : public RaceDisplayObjectBase {
public:
    using RaceDisplayObjectBase::draw;
    void draw() override;
    // Below 63 the pack's "panel_%d"; 64 a cut-corner box, 65 a panel narrowing to the bottom.
    void setKind(int kind);

    int32_t kind = 0;
};

class RaceABMonitor : public RaceDisplayObjectBase {
public:
    using RaceDisplayObjectBase::draw;
    void update() override;
    void draw() override;

    const void* accelGauge = nullptr;
    const void* brakeGauge = nullptr;
    float accel = 0.0f, brake = 0.0f;  // 0..1
    const void* accelSign = nullptr;
    const void* brakeSign = nullptr;
    float prevAccel = 0.0f, prevBrake = 0.0f;

private:
    bool looked_ = false;
    bool gaugesLooked_ = false;
};

class RaceSteeringDisplay : public RaceDisplayObjectBase {
public:
    static constexpr float kNoAngle = 3.4028235e38f;

    using RaceDisplayObjectBase::draw;
    void update() override;
    void draw() override;

    const void* wheelPicture = nullptr;
    float angle = 0.0f;  // -1..1
    const void* signPicture = nullptr;
    float prevAngle = kNoAngle;  // degrees

private:
    bool looked_ = false;
};

class RaceTireWearDisplay : public RaceDisplayObjectBase {
public:
    RaceTireWearDisplay();
    using RaceDisplayObjectBase::draw;
    void draw() override;

    const void* gauge = nullptr;
    uint32_t colours[4];
    uint8_t warn[4] = {};

private:
    bool looked_ = false;
};

class RaceCapacityMonitor : public RaceDisplayObjectBase {
public:
    using RaceDisplayObjectBase::draw;
    void draw() override;

    const void* sign = nullptr;
    float level = 0.0f;  // 0..1
    float state = 0.0f;  // 0..1
    uint8_t hybrid = 0;

private:
    bool looked_ = false;
};
