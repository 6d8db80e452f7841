// The data logger's samples of two recorded runs (track A and track B) along the race
// distance: one 8-byte sample a fixed step of distance, holding the gear, the mean speed,
// throttle and brake over the step and the car's position at its end; the sampling of a car
// frame by frame as its replay plays, the smoothing after a complete recording, the queries
// the logger's screens make, and the points its graphs draw.
#pragma once

#include <cstddef>
#include <cstdint>

struct LoggerSample {
    uint16_t gearSpeed;  // bits 0-2 the gear, bits 3-15 the speed in 1/40 m/s
    uint8_t throttle;
    uint8_t brake;
    int16_t x;
    int16_t z;

    int gear() const { return gearSpeed & 7; }
    int speedField() const { return gearSpeed >> 3; }
};
static_assert(sizeof(LoggerSample) == 8);

struct LoggerSampleArea {
    static constexpr int kSamples = 16384;
    LoggerSample tracks[2][kSamples];
    int32_t counts[2];
    float step;
};
static_assert(sizeof(LoggerSampleArea) == 2 * 16384 * 8 + 12);

// A car's state in one frame, as the recorder reads it.
struct LoggerCarFrame {
    float courseDistance;
    int16_t lap;
    int gear;
    float speed;     // m/s, as the head-up display shows it
    float throttle;  // 0..1
    float brake;     // 0..1
    float x, z;
};

// The value at x on the line through (a, va) and (b, vb).
float loggerLerpAt(float a, float b, float va, float vb, float x);
// The integral of that line over [a, b] cut to [s0, s1].
float loggerSegmentIntegral(float a, float b, float va, float vb, float s0, float s1);
// The step of a course length: L / 16383, at least 0.5 m.
float loggerStepFor(float courseLength);

class LoggerTrackSampler {
public:
    // Over one track of the area; the area's step must be set.
    void begin(LoggerSampleArea& area, int track, float courseLength);
    // One frame of the replay: the samples the car's progress completes are written.
    void sample(const LoggerCarFrame& car);

    float furthest = 0;
    float speedIntegral = 0, throttleIntegral = 0, brakeIntegral = 0;
    float previousDistance = 0, previousSpeed = 0, previousThrottle = 0, previousBrake = 0;
    float previousX = 0, previousZ = 0;
    LoggerSample* samples = nullptr;
    int32_t* count = nullptr;
    float step = 1, inverseStep = 1, courseLength = 0;
    bool firstFrame = true;

private:
    void keep(float distance, const LoggerCarFrame& car);
};

// The smoothing pass: speed, throttle and brake of every inner sample become (prev + 2 x own
// + next) / 4 of the unsmoothed values; the gears and positions stay. Returns count - 1.
int loggerSmoothTrack(LoggerSample* samples, int count);

// Queries on the samples of a track (0 A, 1 B).
float loggerSpeedAt(const LoggerSampleArea& area, int track, float distance);
float loggerMeanSpeed(const LoggerSampleArea& area, int track, float from, float to);
int loggerPosXAt(const LoggerSampleArea& area, int track, float distance);
int loggerPosZAt(const LoggerSampleArea& area, int track, float distance);

// The samples a graph's curve draws between two distances: from one before the left edge to
// one past the right edge (within the recorded ones), every stride-th sample with the least
// stride that keeps at most 1000 points. Returns the number of points written into first,
// stride: the first sample index and the stride.
int loggerGraphSpan(const LoggerSampleArea& area, int track, float left, float right, int* first, int* stride);
// A speed curve's point of sample i: (i x step, base + km/h x height / span).
void loggerSpeedPoint(const LoggerSampleArea& area, int track, int i, float base, float height, float span, float* x,
                      float* y);
