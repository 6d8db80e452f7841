// The course map of the head-up display: the course's map picture with a dot for every car of
// the race, the followed car's drawn last.
#pragma once

#include <cstdint>

#include "game/hud/objects/race_display_object.h"
#include "game/hud/scales/mini_map_section.h"

namespace dynamics {
struct CarDynamics;
}

// The cars as the map reads them, in the race's list order.
struct MiniMapCars {
    const dynamics::CarDynamics* const* cars = nullptr;
    int count = 0;
    bool raceBegun = true;
    // The course's scale factors on x and z (1 when the course is not scaled).
    float courseScaleX = 1.0f, courseScaleZ = 1.0f;
};

class RaceMiniMap : public RaceDisplayObjectBase {
public:
    // Takes the dot pictures, the course's section and the map picture's size.
    void setup(const MiniMapSection& courseMap);
    void draw(const MiniMapCars& cars, int followedCar);
    using RaceDisplayObjectBase::draw;

    float scaleX = 1.0f, scaleY = 1.0f;
    int16_t mapWidth = 0, mapHeight = 0;
    MiniMapSection section;
    const void* playerDot = nullptr;
    const void* otherDot = nullptr;
    const void* pointer = nullptr;  // null when the pack lacks it: the dots carry their colours

private:
    void drawDot(const dynamics::CarDynamics& car, bool raceBegun, const MiniMapCars& cars, bool followed,
                 uint32_t colour);
};

// A car's position on the ground (x, z of the drawing frame) for the map.
void miniMapCarPosition(const dynamics::CarDynamics& car, float* x, float* z);
