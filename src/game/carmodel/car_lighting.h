// A car's lighting from the course's lamps: the nearest road lamps around the car's lamp hint
// are weighed by distance and spot cone, the strongest four light the car and cast its shadows,
// and up to six point lamps are painted into its reflection map. Without road lamps the course's
// own lights serve, scaled by the wheels' two lighting factors.
#pragma once

#include <cstdint>

// A kind of lamp of the course's lighting block.
struct CarLampKind {
    float colour[3][4];  // the three colour terms
    float cutOffDegrees;  // 180: all round
    float c0, c1, c2;    // constant, linear and square fall-off
    float exponent;
    float tint[4];  // the shadow tint: red, green, blue, alpha
    float reach;
};

// What the lighting reads of the course and the car.
struct CarLightingInput {
    bool roadHasLamps = false;
    const uint8_t* lamps = nullptr;  // 32-byte road lamp records
    uint32_t lampCount = 0;
    const CarLampKind* kinds = nullptr;
    uint32_t kindCount = 0;
    float position[3] = {};
    int32_t lampHint = 0;
    float wheelFactors[4][2] = {};
};

struct CarLight {
    float position[4];
    float colour[3][4];
    float tint[4];
};

struct CarPointLight {
    float position[4];
    float colour[4];
    float strength;  // the square root of the lamp's weight
    float reach;
};

class CarLighting {
public:
    void compute(const CarLightingInput& in);

    CarLight chosen[4] = {};
    CarPointLight points[6] = {};
    int32_t chosenCount = 0, pointCount = 0;
    bool computed = false;
    float fallback[2] = {};
};
