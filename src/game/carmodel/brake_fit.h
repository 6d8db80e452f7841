// The brake fit: a wheel of another shape than the brake was placed for can cut through the
// brake disc and caliper. The wheel model is measured (where its back, the side facing the car,
// lies at each distance from the axle) and the brake is moved toward the car just enough to
// clear it, within limits. Distances are in rim radii, x along the axle from the tyre's outer face.
#pragma once

#include <cstdint>

enum : int { kBrakeBands = 64, kBrakeCells = 512, kBrakeSectors = 32, kBrakeRuns = 8 };
constexpr float kBrakeBandSize = 1.28f / 64.0f;

// Read once from KZ8PC_BRAKE_FIT (default on) and KZ8PC_BRAKE_FIT_LOG (default off).
bool brakeFitEnabled();
bool brakeFitLogEnabled();
void brakeFitReadSwitchesAgain();

struct BrakeProfile {
    float minX[kBrakeBands];
    float maxX[kBrakeBands];
    uint8_t used[kBrakeBands];
    BrakeProfile();
    // Marks x in the bands that the radial distances from..to cover.
    void mark(float x, float from, float to);
};
// The race brake: its disc of radius D at offset o and, with a caliper, the caliper's rectangle
// {half z, half y, centre z, centre y} in disc radii. Sizes in metres.
BrakeProfile raceBrakeProfile(float rim, float width, float discRadius, float discOffset, const float* caliper);

struct BandRun {
    int16_t start, end;
};
// The runs of set cells of one band (cells as 512 bytes, non-zero set): more than 5 free cells
// start a new run while there are fewer than 8.
int brakeBandRuns(const uint8_t* cells, BandRun* out);

struct WheelMeasurement {
    float minX[kBrakeBands], maxX[kBrakeBands];
    uint8_t used[kBrakeBands];
    float sectorMin[kBrakeBands][kBrakeSectors];
    uint32_t sectorMask[kBrakeBands];
    uint8_t grid[kBrakeBands][kBrakeCells];
    uint32_t triangles = 0, axleFacing = 0;
    uint32_t parts = 0, openParts = 0;
    uint8_t hasBack[kBrakeBands];
    float backX[kBrakeBands], limit[kBrakeBands];
    uint8_t bySectors[kBrakeBands];

    void clear();
    // Adds one triangle of the wheel model (rim units).
    void addTriangle(const float* a, const float* b, const float* c);
    // Finds runs, parts, backs and limits once every triangle is in.
    void analyse();
};

// Measurements cached by wheel model: 4 entries, the least recently used replaced. The hash is
// FNV-1a over the model's bytes (the caller's); a miss measures with the caller's walk.
struct WheelModelKey {
    const void* set;
    int32_t model;
    int32_t level;
    uint32_t hash;
};
uint32_t brakeFitHash(uint32_t hash, const void* bytes, uint32_t size);
constexpr uint32_t kBrakeFitHashStart = 0x811C9DC5u;
// Adds every triangle of the wheel model at a level of detail.
using WheelTriangleWalk = void (*)(void* user, int level, WheelMeasurement& into);
const WheelMeasurement* wheelMeasurement(const WheelModelKey& key, WheelTriangleWalk walk, void* user);
uint32_t wheelMeasurementsMade();  // misses so far
void wheelMeasurementsForget();

struct BrakeFitReport {
    float gap = 0;  // metres
    bool limited = false;
    bool ownBrake = false;
};
// A wheel model and the walk over its triangles.
struct WheelModelSource {
    const void* set;
    int32_t model;
    uint32_t hash;
    WheelTriangleWalk walk;
    void* user;
};

// The move back in metres.
float brakeFitMove(const WheelMeasurement* m, const BrakeProfile& brake, float rim, float width, BrakeFitReport& report);

// The walk over the triangles of a model of a relocated model set at a level of detail, adding
// each to the measurement (the wheel model's units are rim radii): the graphics library's
// `modelTriangles` unless another is set (null sets it back).
using ModelSetTriangleWalk = void (*)(const void* set, int model, int level, WheelMeasurement& into);
void setModelSetTriangleWalk(ModelSetTriangleWalk walk);
ModelSetTriangleWalk modelSetTriangleWalk();
// One model of a model set under a triangle walk; `each` walks it as a measurement's source
// (its user pointer the ModelSetWalk).
struct ModelSetWalk {
    ModelSetTriangleWalk fn;
    const void* set;
    int model;
    static void each(void* user, int level, WheelMeasurement& into);
};
// The content hash that keys a model's measurement: the set's counts, its packets' heads (and
// their entries when there are at most 64) and the model's first command bytes.
uint32_t wheelModelHash(const void* set, int model);
