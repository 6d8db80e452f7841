/*
 * Turns the car's state at each frame into samples at fixed distance steps, and answers the
 * graphs' queries on them. A sampler is bound to a track by begin; each sample call then
 * integrates speed and pedals over the distance covered and writes out the steps the car has
 * passed. Smoothing follows once the track is finished. Queries turn a distance into an index
 * through the area's step, which therefore must not change while the samples are in use.
 */
#include "game/hud/logger/logger_samples.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxSpeedField = 8191;
constexpr int kMaxPoints = 1000;

// Truncated toward zero; below 1 (negatives included) gives 0; at most the limit.
unsigned quantise(float value, unsigned limit) {
    const float v = std::min(value, float(limit));
    return v < 1.0f ? 0u : unsigned(v);
}

int sampleIndex(const LoggerSampleArea& area, int track, float distance) {
    const int count = area.counts[track];
    if (count <= 0) return -1;
    const float d = std::min(std::max(distance, 0.0f), float(count - 1) * area.step);
    // The second limit keeps a rounded-up quotient from passing the last sample.
    return std::min(int(d / area.step), count - 1);
}

}  // namespace

// The line through (a, va) and (b, vb) read at x: from 20 at 10 to 28 at 14, x = 11 gives 22. It
// divides by b - a, so the two ends must differ.
float loggerLerpAt(float a, float b, float va, float vb, float x) {
    return (b * va - a * vb + (vb - va) * x) / (b - a);
}

// The trapezoid under the part of the segment that lies within s0 to s1. From 10 at 0 to 14 at 2,
// cut to 0.5 to 1, the ends become 11 and 12 and the area 5.75.
float loggerSegmentIntegral(float a, float b, float va, float vb, float s0, float s1) {
    if (b < s0 || a > s1) return 0.0f;
    float a2 = a, b2 = b, va2 = va, vb2 = vb;
    if (a2 < s0) {
        va2 = loggerLerpAt(a, b, va, vb, s0);
        a2 = s0;
    }
    if (b2 > s1) {
        vb2 = loggerLerpAt(a, b, va, vb, s1);
        b2 = s1;
    }
    return (b2 - a2) * (va2 + vb2) / 2.0f;
}

// An 8000 m lap keeps the 0.5 m minimum, while 20000 m gives about 1.22 m.
float loggerStepFor(float courseLength) { return std::max(courseLength / 16383.0f, 0.5f); }

void LoggerTrackSampler::begin(LoggerSampleArea& area, int track, float length) {
    *this = LoggerTrackSampler{};
    samples = area.tracks[track];
    count = &area.counts[track];
    *count = 0;
    step = area.step;
    inverseStep = 1.0f / step;
    courseLength = length;
}

void LoggerTrackSampler::keep(float distance, const LoggerCarFrame& car) {
    previousDistance = distance;
    previousSpeed = car.speed;
    previousThrottle = car.throttle;
    previousBrake = car.brake;
    previousX = car.x;
    previousZ = car.z;
}

void LoggerTrackSampler::sample(const LoggerCarFrame& car) {
    if (*count >= LoggerSampleArea::kSamples) return;
    // Distance runs on over the laps: 100 m into lap 2 of a 4000 m course is 4100. Lap 0 gives a
    // value below zero, which fills no step.
    const float d = float(car.lap - 1) * courseLength + car.courseDistance;
    if (firstFrame) {
        firstFrame = false;
        // A car first seen past the line is taken to be at 0, so the first step is covered from
        // its beginning.
        furthest = std::min(0.0f, d);
        keep(furthest, car);
        return;
    }
    // A car standing still or going backwards adds nothing, but its speed, pedals and position are
    // refreshed, so the next segment starts from the current values. The segment's ends also stay
    // distinct, as the interpolation needs.
    if (d <= furthest) {
        keep(furthest, car);
        return;
    }
    furthest = d;
    int n = *count;
    float s0 = float(n) * step, s1 = s0 + step;
    const float a = previousDistance;
    auto integrate = [&] {
        speedIntegral += loggerSegmentIntegral(a, d, previousSpeed, car.speed, s0, s1);
        throttleIntegral += loggerSegmentIntegral(a, d, previousThrottle, car.throttle, s0, s1);
        brakeIntegral += loggerSegmentIntegral(a, d, previousBrake, car.brake, s0, s1);
    };
    integrate();
    // One frame may close several steps. With a step of 0.5, moving from 0.3 to 1.2 closes those
    // ending at 0.5 and 1.0, and the last 0.2 m stays in the integrals for the next frame.
    while (d >= s1) {
        LoggerSample& s = samples[n];
        // The integral over the step's length is the mean, and 0.5 rounds it. A mean of 50 m/s
        // gives 2000, packed with gear 3 as 16003.
        const unsigned speed = quantise(speedIntegral * 40.0f / step + 0.5f, kMaxSpeedField);
        s.gearSpeed = uint16_t((speed << 3) | unsigned(car.gear & 7));
        s.throttle = uint8_t(quantise(throttleIntegral * 255.0f / step + 0.5f, 255));
        s.brake = uint8_t(quantise(brakeIntegral * 255.0f / step + 0.5f, 255));
        // The position is that at the step's end, so sample n belongs to (n + 1) steps, while its
        // speed and pedals are means over the step.
        s.x = int16_t(int32_t(loggerLerpAt(a, d, previousX, car.x, s1)));
        s.z = int16_t(int32_t(loggerLerpAt(a, d, previousZ, car.z, s1)));
        *count = n + 1;
        if (*count >= LoggerSampleArea::kSamples) return;
        ++n;
        s0 += step;
        s1 += step;
        speedIntegral = throttleIntegral = brakeIntegral = 0.0f;
        integrate();
    }
    keep(d, car);
}

int loggerSmoothTrack(LoggerSample* samples, int count) {
    if (count >= 3) {
        // Holds the previous sample as it was before smoothing, so the 1-2-1 weights work on
        // recorded values: 40, 80, 40 makes the middle 60. The first and last samples, the gears
        // and the positions stay as recorded.
        LoggerSample before = samples[0];
        for (int i = 1; i <= count - 2; ++i) {
            const LoggerSample own = samples[i], next = samples[i + 1];
            const int speed = (before.speedField() + 2 * own.speedField() + next.speedField()) >> 2;
            samples[i].gearSpeed = uint16_t((speed << 3) | own.gear());
            samples[i].throttle = uint8_t((before.throttle + 2 * own.throttle + next.throttle) >> 2);
            samples[i].brake = uint8_t((before.brake + 2 * own.brake + next.brake) >> 2);
            before = own;
        }
    }
    // The last sample's index, or -1 for an empty track.
    return count - 1;
}

float loggerSpeedAt(const LoggerSampleArea& area, int track, float distance) {
    const int i = sampleIndex(area, track, distance);
    return i < 0 ? 0.0f : float(area.tracks[track][i].speedField()) / 40.0f;
}

int loggerPosXAt(const LoggerSampleArea& area, int track, float distance) {
    // One step back, because a position is stored for its step's end: with a step of 0.5, distance
    // 10 reads sample 19, which ends at 10.
    const int i = sampleIndex(area, track, distance - area.step);
    return i < 0 ? 0 : area.tracks[track][i].x;
}

int loggerPosZAt(const LoggerSampleArea& area, int track, float distance) {
    const int i = sampleIndex(area, track, distance - area.step);
    return i < 0 ? 0 : area.tracks[track][i].z;
}

float loggerMeanSpeed(const LoggerSampleArea& area, int track, float from, float to) {
    if (from > to) std::swap(from, to);
    const int count = area.counts[track];
    // The first and last 5 m are left out of the mean. With 2001 samples of 0.5 m, a range of 0 to
    // 1000 averages samples 10 to 1990.
    const float upper = float(count - 1) * area.step - 5.0f;
    if (count <= 0 || from > upper || to < 0.0f) return 0.0f;
    const int first = int(std::max(from, 5.0f) / area.step);
    const int last = std::min(int(std::min(to, upper) / area.step), count - 1);
    // A range that ends within the first 5 m holds no sample.
    if (last < first) return 0.0f;
    double sum = 0;
    for (int i = first; i <= last; ++i) sum += area.tracks[track][i].speedField();
    return float(sum / double(last - first + 1)) / 40.0f;
}

int loggerGraphSpan(const LoggerSampleArea& area, int track, float left, float right, int* first, int* stride) {
    const int count = area.counts[track];
    *first = 0;
    *stride = 1;
    if (count <= 0) return 0;
    // One sample more on each side, where there is one, carries the line to the graph's edges.
    const int from = std::clamp(int(std::floor(left / area.step)) - 1, 0, count - 1);
    const int to = std::clamp(int(std::floor(right / area.step)) + 1, 0, count - 1);
    const int samples = to - from + 1;
    // Rounded up so that at most 1000 points are drawn: 2500 samples give a stride of 3 and 834
    // points.
    const int m = (samples + kMaxPoints - 1) / kMaxPoints;
    *first = from;
    *stride = m;
    return (samples + m - 1) / m;
}

void loggerSpeedPoint(const LoggerSampleArea& area, int track, int i, float base, float height, float span, float* x,
                      float* y) {
    // A stored 2000 is 50 m/s or 180 km/h; with height 100 and span 300 it lies 60 from the base.
    // The index is not checked against the count.
    const float kmh = float(area.tracks[track][i].speedField()) / 40.0f * 3.6f;
    *x = float(i) * area.step;
    *y = base + kmh * height / span;
}
