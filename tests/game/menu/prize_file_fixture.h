// A prize model file for the tests: a box standing on the floor plane (x and z from -0.5 to 0.5,
// y from 0 to 1), model 0 lit in a white material, model 1 the same box unlit in a grey for its
// shadow; matrix A turned about x by a tilt, lifted and put a distance away, matrix B the
// identity; the lights as given (position, diffuse, ambient, specular). The lit box's colour
// range is 128 for full light unless it is built with the full-range colour flag (255). Built
// to be loaded at a given address in game memory.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "model_set_builder/model_set_builder.h"

namespace prizefixture {

struct Pose {
    float tilt = 25.0f;  // degrees, the top towards the viewer
    float lift = -0.7f;
    float distance = 5.0f;
};

inline void put(std::vector<uint8_t>& b, uint32_t at, const void* v, size_t n) { std::memcpy(b.data() + at, v, n); }

inline std::vector<uint8_t> boxSet(uint32_t address, uint8_t shadowLevel, bool fullRange = false) {
    namespace msb = modelsetbuild;
    msb::Spec s;
    s.streams = {{4, 0, 0}, {4, 1, 0}};
    msb::Packet lit{{1u << 9}};
    lit.lighting = 1;
    lit.flags = fullRange ? 1 : 0;
    lit.data = {msb::boxStripPart(0.5f, 1.0f, 0.5f, true, shadowLevel)};
    msb::Packet flat{{0}};
    flat.data = {msb::boxStripPart(0.5f, 1.0f, 0.5f, false, shadowLevel)};
    s.packets = {lit, flat};
    s.materials = 1;
    // An ambient part that only an ambient light would show: the prize's lights have none, and
    // the scene's ambient is black.
    s.materialValues = {0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
    return msb::build(s, address);
}

inline std::vector<uint8_t> prizeFile(uint32_t address, const std::vector<std::vector<float>>& lights,
                                      uint8_t shadowLevel, const Pose& pose = {}, bool fullRange = false) {
    const uint32_t keysAt = 64, lightsAt = keysAt + 128, setAt = lightsAt + 8 * 64;
    std::vector<uint8_t> set = boxSet(address + setAt, shadowLevel, fullRange);
    std::vector<uint8_t> b(setAt, 0);
    b.insert(b.end(), set.begin(), set.end());
    const uint32_t base = address, count = uint32_t(lights.size()), flags = 3;
    const float start = 0, last = 0, loop = 0, speed = 60;
    const uint32_t keysA = address + keysAt, keysB = keysA + 64, setP = address + setAt, lightsP = address + lightsAt;
    put(b, 4, &base, 4), put(b, 16, &start, 4), put(b, 20, &last, 4), put(b, 24, &loop, 4), put(b, 28, &speed, 4);
    put(b, 32, &count, 4), put(b, 36, &keysA, 4), put(b, 40, &keysB, 4), put(b, 44, &setP, 4), put(b, 48, &lightsP, 4);
    put(b, 52, &flags, 4);
    const float radians = pose.tilt * 3.14159265f / 180, s = std::sin(radians), c = std::cos(radians);
    const float a[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, pose.lift, -pose.distance, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    put(b, keysAt, a, 64), put(b, keysAt + 64, identity, 64);
    for (uint32_t i = 0; i < count; ++i) put(b, lightsAt + 64 * i, lights[i].data(), 64);
    return b;
}

}  // namespace prizefixture
