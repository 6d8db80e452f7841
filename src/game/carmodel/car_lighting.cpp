#include "game/carmodel/car_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Candidate {
    uint32_t lamp;
    float weight;
    float unit[3];
    bool point;
};

float lightingLampFloat(const uint8_t* lamp, uint32_t at) {
    float v;
    std::memcpy(&v, lamp + at, 4);
    return v;
}

}  // namespace

void CarLighting::compute(const CarLightingInput& in) {
    chosenCount = pointCount = 0;
    computed = false;
    if (!in.roadHasLamps || !in.lamps || in.lampCount == 0) {
        chosenCount = 1;
        for (int f = 0; f < 2; ++f) {
            float sum = 0;
            for (int w = 0; w < 4; ++w) sum += in.wheelFactors[w][f];
            fallback[f] = sum / 4.0f;
        }
        return;
    }
    const int32_t count = int32_t(std::min<uint32_t>(in.lampCount, 0x7FFFFFFF));
    const int32_t m = count < 10 ? count : 9;
    int32_t start = in.lampHint - 4;
    if (start <= -1) start += count;
    Candidate c[9];
    int n = 0;
    for (int32_t k = 0; k < m; ++k) {
        int64_t at = (int64_t(start) + k) % count;
        if (at < 0) at += count;
        const uint8_t* lamp = in.lamps + 32 * uint32_t(at);
        uint32_t kind;
        std::memcpy(&kind, lamp, 4);
        // A lamp of a kind the course does not have gives no light.
        if (!in.kinds || kind >= in.kindCount) continue;
        const CarLampKind& K = in.kinds[kind];
        Candidate& x = c[n++];
        x.lamp = uint32_t(at);
        x.point = lightingLampFloat(lamp, 28) != 0.0f;
        x.unit[0] = x.unit[1] = x.unit[2] = 0;
        if (!x.point) {
            x.weight = 1.0f;
            continue;
        }
        float d[3];
        for (int i = 0; i < 3; ++i) d[i] = lightingLampFloat(lamp, 16 + 4 * uint32_t(i)) - in.position[i];
        float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        float r = length > 0 ? 1.0f / length : 0.0f;
        float fall = K.c1 * length + K.c0 + K.c2 * length * length;
        x.weight = fall > 0 ? 1.0f / fall : 0.0f;
        for (int i = 0; i < 3; ++i) x.unit[i] = d[i] * r;
        if (K.cutOffDegrees != 180.0f) {
            float s = 0;
            for (int i = 0; i < 3; ++i) s += x.unit[i] * lightingLampFloat(lamp, 4 + 4 * uint32_t(i));
            s = std::max(0.0f, s);
            float edge = std::cos(K.cutOffDegrees * 3.14159265f / 180.0f);
            x.weight = edge <= s ? x.weight * std::pow(s, K.exponent) : 0.0f;
        }
    }
    // Strongest first; a candidate moves ahead only of a strictly weaker one.
    std::stable_sort(c, c + n, [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });
    chosenCount = std::min(n, 4);
    for (int j = 0; j < chosenCount; ++j) {
        const uint8_t* lamp = in.lamps + 32 * c[j].lamp;
        uint32_t kind;
        std::memcpy(&kind, lamp, 4);
        const CarLampKind& K = in.kinds[kind];
        CarLight& L = chosen[j];
        const float scale = c[j].point ? c[j].weight : 1.0f;
        for (int i = 0; i < 3; ++i) L.position[i] = c[j].point ? c[j].unit[i] : lightingLampFloat(lamp, 16 + 4 * uint32_t(i));
        L.position[3] = 0;
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < 4; ++i) L.colour[t][i] = K.colour[t][i] * scale;
        std::memcpy(L.tint, K.tint, sizeof L.tint);
        L.tint[3] = K.tint[3] * scale;
    }
    for (int j = 0; j < n && pointCount < 6; ++j) {
        if (!c[j].point) continue;
        const uint8_t* lamp = in.lamps + 32 * c[j].lamp;
        uint32_t kind;
        std::memcpy(&kind, lamp, 4);
        const CarLampKind& K = in.kinds[kind];
        CarPointLight& P = points[pointCount++];
        for (int i = 0; i < 3; ++i) P.position[i] = lightingLampFloat(lamp, 16 + 4 * uint32_t(i));
        P.position[3] = 1;
        std::memcpy(P.colour, K.colour[0], sizeof P.colour);
        P.strength = std::sqrt(c[j].weight);
        P.reach = K.reach;
    }
    computed = true;
}
