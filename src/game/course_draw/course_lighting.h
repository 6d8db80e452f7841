// The course's lighting block: a fixed record of floats and words read where it lies (nothing in
// it is relocated). These calls hand its course lights, fog, sun and draw settings to the
// graphics library; the car lights of the same block are the car models' (car_lighting).
#pragma once

#include <cstdint>

namespace course {

// Fields of the lighting block read here (byte offsets).
enum LightingField : uint32_t {
    kLightingFlags = 16,
    kLightingViewDistance = 32,
    kLightingEnvBrightness = 36,
    kLightingEnvSkyTurn = 40,
    kLightingEnvColour = 56,
    kLightingEnvSkyTilt = 72,
    kLightingSceneValue = 80,
    kLightingMainFog = 96,
    kLightingFieldCount = 176,
    kLightingFieldParameters = 180,
    kLightingDofFNumber = 2352,
    kLightingDofFocalLength = 2356,
    kLightingDofFocus = 2360,
    kLightingSunColour = 2496,
    kLightingSunDiscValue = 2520,
    kLightingSunDiscSize = 2516,
    kLightingSunElevation = 2524,
    kLightingSunAzimuth = 2528,
    kLightingSunTestSize = 2508,
    kLightingSunFlareSize = 2512,
    kLightingSunTexture = 2532,
    kLightingSunTestValue = 2536,
    kLightingCarFlare = 2544,
    kLightingProjectedElevation = 2672,
    kLightingProjectedAzimuth = 2676,
    kLightingProjectedDistance = 2680,
    kLightingMirrorFog = 2704,
    kLightingCourseLights = 2768,
    kLightingLayerABlend = 3104,      // word: the blend selector over the frame
    kLightingLayerAWidth = 3108,      // the reflected scene's buffer
    kLightingLayerAHeight = 3112,
    kLightingLayerASmoothing = 3116,  // word: the smoothing passes (bit 0 also the final offset)
    kLightingLayerAFog = 3136,
    kLightingGlare = 3680,            // colour r, g, b, intensity, then four settings
    kLightingEnvValues = 3776,
    kLightingDrawFlags = 3888,
    kLightingDrawFlagsFullDetail = 3892,
    kLightingDrawFlagsMirror = 3896,
};
constexpr uint32_t kCourseLightSize = 80;
// Flag bits of the word at 16.
constexpr uint32_t kLightingParticleField = 1u << 5;
constexpr uint32_t kLightingDepthOfField = 1u << 8;
// The cars' ground shadows (their models' model 5) are drawn under them.
constexpr uint32_t kLightingGroundShadow = 1u << 9;
constexpr uint32_t kLightingSunShown = 1u << 10;
constexpr uint32_t kLightingNight = 1u << 15;  // also: the cars' lamps flare
// The reflected scene's two further passes: the cars' mirror images and their lamps' glare.
constexpr uint32_t kLightingCarReflections = 1u << 16;
constexpr uint32_t kLightingRoadReflections = 1u << 17;
constexpr uint32_t kLightingFullDetailNoFlares = 1u << 22;
// In full-detail mode the cars' environment map is cleared instead of drawn.
constexpr uint32_t kLightingEnvMapClearedInFullDetail = 1u << 20;
constexpr uint32_t kLightingCourseFlares = 1u << 21;
constexpr uint32_t kLightingFirstCourseLight = 11;

// A float or word of the block (0 without a block).
float lightingFloat(const uint8_t* lighting, uint32_t offset);
uint32_t lightingWord(const uint8_t* lighting, uint32_t offset);

}  // namespace course

// A fog record (colour r, g, b, 4 bytes not read, distance, amount): the distance times scale
// and the amount to the fog range, the colour (each clamped to 0..1) to the fog colour.
void courseFogApply(const uint8_t* fog, float scale);
void courseMainFogApply(const uint8_t* lighting, float scale);
// Light model kinds 0 = (0, 0, 0, 1) and 3 = (0, 2, 0, 1); course light j (lights 101..104)
// enabled with its position and three colours when flag bit 11 + j is set, else disabled.
void courseLightsApply(const uint8_t* lighting);
// Lights 101..104 enabled, as the race leaves them when it finishes.
void courseLightsAllOn();
struct ParticleField;
// The field's six parameters from the block (drop size, box size, vertical box size, distance,
// velocity range, vertical velocity); nothing without a block.
void particleFieldApply(const uint8_t* lighting, ParticleField* field);
// The unit vector of a sun at an elevation and azimuth in degrees.
void sunDirection(float elevation, float azimuth, float out[3]);
// The course lights, the main fog at scale 1, and the environment's reference axis (0, 1, 0)
// with (1, 0, 0) and the block's two environment values. Nothing without a block.
void courseLightingApply(const uint8_t* lighting);
