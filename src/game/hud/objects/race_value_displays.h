// The labelled read-outs of the head-up display: times, speeds, the lap counter, the race
// position, the last lap times, the odometers and the digital speed.
#pragma once

#include <cstdint>

#include "game/hud/objects/race_display_object.h"

class RaceValueDisplayBase : public RaceDisplayObjectBase {
public:
    RaceValueDisplayBase();
    using RaceDisplayObjectBase::draw;
    void draw() override = 0;

    void setLabel(const char* text);

    uint32_t colour;
    const void* sign = nullptr;  // a picture beside the value, or none
    float labelWidth = 0.0f;     // measured at the next draw when 0
    char label[32];
};

class RaceTimeDisplay : public RaceValueDisplayBase {
public:
    using RaceDisplayObjectBase::draw;
    void draw() override;

    int32_t value = -1;  // milliseconds
};

class RaceSpeedDisplay : public RaceValueDisplayBase {
public:
    using RaceDisplayObjectBase::draw;
    void draw() override;

    float value = -1.0f;  // metres a second
};

class RaceLapDisplay : public RaceDisplayObjectBase {
public:
    RaceLapDisplay();
    using RaceDisplayObjectBase::draw;
    void draw() override;

    int32_t lap = 0;
    int32_t laps = 0;  // the race's laps; 0: none shown
    float labelWidth = 0.0f;
};

class RaceRankDisplay : public RaceDisplayObjectBase {
public:
    using RaceDisplayObjectBase::draw;
    void draw() override;

    int32_t position = 0;
    float scale = 1.0f;
};

class RaceLapTimesDisplay : public RaceDisplayObjectBase {
public:
    static constexpr int kTimes = 8;

    using RaceDisplayObjectBase::draw;
    void draw() override;
    void add(int32_t time);
    void clear();

    int32_t lapsDone = 0;
    int32_t stored = 0;
    int32_t rows = 3;
    int32_t times[kTimes] = {};  // oldest first
    float rowSpacing = 0.8f;     // of the face's cell height
};

class RaceOdometer : public RaceDisplayObjectBase {
public:
    RaceOdometer();
    using RaceDisplayObjectBase::draw;
    void draw() override;
    // A zero-padded counter of n digits (a longer value prints all its digits).
    void setDigits(int n);

    int32_t value = 0;
    float textWidth = 0.0f;
    char format[8];
};

class RaceDigitalSpeedmeter : public RaceDisplayObjectBase {
public:
    using RaceDisplayObjectBase::draw;
    void draw() override;

    int32_t value = 0;
    int32_t unitDX = 0, unitDY = 0;
};
