/*
 * Reads floats and words out of the course's lighting block by byte offset and passes them to the
 * graphics library as lights, fog and environment settings. courseLightingApply is the combined
 * call, made of courseLightsApply, the main fog and the environment values; the parts can also be
 * called alone. Functions that take a block do nothing, or give 0, when it is null, and no state
 * is kept here between calls.
 */
#include "game/course_draw/course_lighting.h"

#include <cstring>

#include "base/numbers/fast_math.h"
#include "game/dynamics/course_layout.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/particle_field.h"

namespace course {

float lightingFloat(const uint8_t* lighting, uint32_t offset) {
    float v = 0.0f;
    // memcpy lets the offset be unaligned. A read that would pass the block's end gives 0, as a
    // null block does.
    if (lighting && offset + 4 <= kLightingSize) std::memcpy(&v, lighting + offset, 4);
    return v;
}

uint32_t lightingWord(const uint8_t* lighting, uint32_t offset) {
    uint32_t v = 0;
    if (lighting && offset + 4 <= kLightingSize) std::memcpy(&v, lighting + offset, 4);
    return v;
}

}  // namespace course

using namespace course;

void courseFogApply(const uint8_t* fog, float scale) {
    if (!fog) return;
    float f[6];
    std::memcpy(f, fog, sizeof f);
    rvgFogRange(f[4] * scale, f[5]);
    rvgFogColor3f(f[0], f[1], f[2]);
}

void courseMainFogApply(const uint8_t* lighting, float scale) {
    if (lighting) courseFogApply(lighting + kLightingMainFog, scale);
}

void courseLightsApply(const uint8_t* lighting) {
    if (!lighting) return;
    const float ambient[4] = {0, 0, 0, 1}, viewer[4] = {0, 2, 0, 1};
    rvgLightModelfv(0, ambient);
    rvgLightModelfv(3, viewer);
    const uint32_t flags = lightingWord(lighting, kLightingFlags);
    constexpr int kKinds[4] = {13, 0, 1, 4};
    for (uint32_t j = 0; j < 4; ++j) {
        const int light = 101 + int(j);
        if (!(flags & (1u << (kLightingFirstCourseLight + j)))) {
            rvgDisable(light);
            continue;
        }
        rvgEnable(light);
        for (uint32_t k = 0; k < 4; ++k) {
            float v[4];
            // Each light takes 80 bytes, of which the four vectors use the first 64: light 2's
            // second vector starts at 2768 + 160 + 16 = 2944.
            for (uint32_t n = 0; n < 4; ++n) v[n] = lightingFloat(lighting, kLightingCourseLights + kCourseLightSize * j + 16 * k + 4 * n);
            rvgLightfv(light, kKinds[k], v);
        }
    }
}

void particleFieldApply(const uint8_t* lighting, ParticleField* field) {
    if (!lighting || !field) return;
    float v[6];
    for (uint32_t i = 0; i < 6; ++i) v[i] = course::lightingFloat(lighting, course::kLightingFieldParameters + 4 * i);
    particleFieldSet(field, v[0], v[1], v[2], v[3], v[4], v[5]);
}

void courseLightsAllOn() {
    for (int light = 101; light <= 104; ++light) rvgEnable(light);
}

void sunDirection(float elevation, float azimuth, float out[3]) {
    // At elevation 90 the result is close to (0, 1, 0); at elevation 0 and azimuth 90 it is close
    // to (-1, 0, 0).
    const float e = -elevation * 3.1415927f / 180.0f, a = -azimuth * 3.1415927f / 180.0f;
    const float ce = fastCos(e);
    out[0] = fastSin(a) * ce;
    out[1] = -fastSin(e);
    out[2] = fastCos(a) * ce;
}

void courseLightingApply(const uint8_t* lighting) {
    if (!lighting) return;
    courseLightsApply(lighting);
    courseMainFogApply(lighting, 1.0f);
    rvgEnvLookAt(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    rvgEnvParams(lightingFloat(lighting, kLightingEnvValues), lightingFloat(lighting, kLightingEnvValues + 4));
}
