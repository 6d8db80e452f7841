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

// The lamp kinds of the course's lighting block: four records of 128 bytes from 720, each the
// three colour terms (four floats each), then the cut-off angle, c0, c1, c2, the exponent, the
// shadow tint (red, green, blue, alpha) and the reach, floats; the rest not read.
constexpr uint32_t kLightingLampKinds = 720, kLampKindSize = 128, kLampKindCount = 4;
// Fills the kinds from a lighting block (3920 bytes); the number filled (0 without a block).
uint32_t carLampKindsOf(const uint8_t* lighting, CarLampKind out[kLampKindCount]);
// The car's lamp hint: the road lamp nearest the position (32-byte records), 0 without lamps.
int32_t carLampHint(const uint8_t* lamps, uint32_t count, const float position[3]);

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
    // The course's lighting block (3920 bytes), null when it has none.
    const uint8_t* lighting = nullptr;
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

// The shadow a car's shadow draws take: the tint (red, green, blue, alpha), the shadow light's
// point and its strength.
struct CarShadowLight {
    float tint[4] = {0, 0, 0, 1};
    float point[3] = {0, 1, 0};
    float strength = 1.0f;
};

// A car light's colour for the weights t and k and its kind's factors p and q, times s; the alpha
// is kept.
void carLightBlend(float out[4], const float colour[4], float t, float p, float k, float q, float s);
// The course's car lights 0..3 (lights 101..104) for the weights t and k: each light whose
// flag bit is set is switched on with its position and its three colours blended by their
// kinds' factors; the others are switched off.
void carLightsApply(const uint8_t* lighting, float t, float k);
// ((brightness at full light - at no light) x t + at no light) x k.
float carModelBrightness(const uint8_t* lighting, float t, float k);

class CarLighting {
public:
    void compute(const CarLightingInput& in);
    // The car's lights: the ambient colour, then the chosen lights (the others off), or the
    // course's car lights for the fallback weights when the road has no lamps.
    void apply() const;
    // The shadow of the course's car-model colour and brightness.
    void applyShadowDefault();
    // The shadow cast by chosen light j (the default one when nothing was computed).
    void applyShadowLight(int j);
    // Paints the point lamps into the car's reflection map in the current draw buffer: each a
    // disc at the sphere-map point of its direction seen through the environment camera's view
    // (16 floats, row vectors), its lamp's colour fading to nothing at its rim. Nothing when
    // the lights were not computed. The draw state and matrices are put back.
    void drawReflectionMap(const float view[16]) const;

    CarLight chosen[4] = {};
    CarPointLight points[6] = {};
    int32_t chosenCount = 0, pointCount = 0;
    bool computed = false;
    float fallback[2] = {};
    const uint8_t* lighting = nullptr;
    // How far back along a chosen light's direction its shadow point lies.
    float shadowDistance = 1.0f;
    CarShadowLight shadow;
};
