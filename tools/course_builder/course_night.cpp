// The night for loop(): lamps along the road that light the cars and glow as flares, a lighting
// of moonlight and dark haze, and the night sky.
#include <algorithm>
#include <cmath>

#include "course_builder/course_builder.h"

namespace coursebuild {

void addLoopNight(Course& c, float straight, float halfCircle) {
    const double length = 2.0 * straight + 2.0 * halfCircle;
    const int blocks = int(std::lround(length / 100.0));
    if (c.flareCounts.size() < size_t(blocks)) c.flareCounts.resize(size_t(blocks), -1);
    if (c.flareSources.size() < c.flareCounts.size()) c.flareSources.resize(c.flareCounts.size());
    // A lamp every kLampStep metres, in course order, on posts outside the loop's right edge.
    for (double s = kLampStep / 2; s < length; s += kLampStep) {
        double x, z, dx, dz;
        loopCentre(straight, halfCircle, s, x, z, dx, dz);
        Course::RoadLamp lamp{};
        lamp.kind = 0;
        lamp.position[0] = float(x - kLampSide * dz);
        lamp.position[1] = kLampHeight;
        lamp.position[2] = float(z + kLampSide * dx);
        lamp.direction[1] = -1.0f;  // straight down (a lamp of kind 0 lights all round)
        lamp.point = 1.0f;
        c.roadLamps.push_back(lamp);
        // Its glow, facing the cars that come up behind it: back along the road and a little down.
        Course::FlareSource f{};
        f.type = kLampFlareType;
        for (int k = 0; k < 3; ++k) f.position[k] = lamp.position[k];
        const double n = std::sqrt(0.81 + 0.09);
        f.direction[0] = float(-0.9 * dx / n);
        f.direction[1] = float(-0.3 / n);
        f.direction[2] = float(-0.9 * dz / n);
        const size_t block = size_t(std::min(blocks - 1, int(s / 100.0)));
        c.flareSources[block].push_back(f);
        c.flareCounts[block] = int32_t(c.flareSources[block].size());
    }
    c.lampsLight = true;

    // Night: no sun; car light 0 and course light 0 a faint moonlight from high up (its direction
    // towards the moon, y up); the road lamps light the cars (kind 0: a warm white, all round,
    // half strength at 16 m, so that a car midway between two lamps keeps a quarter of a lamp's
    // light) and their flares are drawn.
    c.lightingFlags &= ~(1u << 10);
    c.lightingFlags |= 1u << 0 | 1u << 11 | 1u << 15 | 1u << 21;
    auto set = [&](uint32_t at, std::initializer_list<float> values) {
        for (float v : values) c.lightingValues.emplace_back(at, v), at += 4;
    };
    const std::initializer_list<float> moon = {-0.5f, 0.8f, 0.33f, 0.0f, 0.06f, 0.06f, 0.09f, 1.0f,
                                               0.12f, 0.13f, 0.18f, 1.0f, 0.05f, 0.05f, 0.06f, 1.0f};
    set(208, moon);
    set(2768, moon);
    set(96, {0.02f, 0.03f, 0.06f, 0.0f, 900.0f, 0.5f});
    set(36, {0.5f});
    // Lamp kind 0: ambient, diffuse and specular; cut-off 180 (all round), fall-off 1 + d^2 / 250,
    // exponent 1, a shadow tint of black at half strength, a reach of 2 m.
    set(kLampKindsAt, {0.25f, 0.2f, 0.12f, 1.0f, 1.0f, 0.86f, 0.62f, 1.0f, 0.7f, 0.62f, 0.5f, 1.0f,
                       180.0f, 1.0f, 0.0f, 0.004f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 2.0f});
    // The lamps' flare type: colour, intensity, flare size, halo size, halo strength, facing
    // exponent, attenuation k0, k1, k2, distance, value, blink period (none).
    set(3168 + 64 * uint32_t(kLampFlareType),
        {1.0f, 0.85f, 0.6f, 1.0f, 0.25f, 3.0f, 0.5f, 2.0f, 1.0f, 0.003f, 0.0f, 600.0f, 1.0f, 0.0f});
    addLoopNightSky(c);
}

}  // namespace coursebuild
