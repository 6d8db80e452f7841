/*
 * Turns the course's lighting block and road lamp records into the lights, shadow values and
 * reflection spots of one car. compute runs first: it weighs a short window of lamps around the
 * hint and leaves the strongest in chosen and points, or, without road lamps, averages the wheel
 * factors into fallback. The computed flag then steers the later calls: apply and applyShadowLight
 * take either the chosen lights or the course's own, and drawReflectionMap draws nothing when it
 * is false. The block pointer is kept, not copied, so the block must outlive those calls.
 */
#include "game/carmodel/car_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_texture.h"

namespace {

// One lamp of the window while it is being ranked. unit runs from the car toward a point lamp and
// stays zero for the others, whose direction is read from the record again later.
struct Candidate {
    uint32_t lamp;
    float weight;
    float unit[3];
    bool point;
};

// Copies the bytes out, so a record needs no float alignment.
float lightingLampFloat(const uint8_t* lamp, uint32_t at) {
    float v;
    std::memcpy(&v, lamp + at, 4);
    return v;
}

}  // namespace

uint32_t carLampKindsOf(const uint8_t* lighting, CarLampKind out[kLampKindCount]) {
    if (!lighting) return 0;
    for (uint32_t k = 0; k < kLampKindCount; ++k) {
        const uint8_t* r = lighting + kLightingLampKinds + kLampKindSize * k;
        CarLampKind& K = out[k];
        std::memcpy(K.colour, r, sizeof K.colour);
        K.cutOffDegrees = lightingLampFloat(r, 48);
        K.c0 = lightingLampFloat(r, 52);
        K.c1 = lightingLampFloat(r, 56);
        K.c2 = lightingLampFloat(r, 60);
        K.exponent = lightingLampFloat(r, 64);
        std::memcpy(K.tint, r + 68, sizeof K.tint);
        K.reach = lightingLampFloat(r, 84);
    }
    return kLampKindCount;
}

int32_t carLampHint(const uint8_t* lamps, uint32_t count, const float position[3]) {
    int32_t best = 0;
    float nearest = 0;
    // The scan stops after 32768 lamps. On equal distances the earlier lamp stays, and null lamps
    // leave the result at 0.
    for (uint32_t i = 0; lamps && i < count && i < 0x8000; ++i) {
        float d2 = 0;
        for (int k = 0; k < 3; ++k) {
            const float d = lightingLampFloat(lamps + 32 * i, 16 + 4 * uint32_t(k)) - position[k];
            d2 += d * d;
        }
        if (i == 0 || d2 < nearest) best = int32_t(i), nearest = d2;
    }
    return best;
}

void CarLighting::compute(const CarLightingInput& in) {
    chosenCount = pointCount = 0;
    computed = false;
    lighting = in.lighting;
    if (!in.roadHasLamps || !in.lamps || in.lampCount == 0) {
        // One light is counted although chosen is not filled; with computed false,
        // applyShadowLight(0) gives the default shadow.
        chosenCount = 1;
        for (int f = 0; f < 2; ++f) {
            float sum = 0;
            for (int w = 0; w < 4; ++w) sum += in.wheelFactors[w][f];
            fallback[f] = sum / 4.0f;
        }
        return;
    }
    const int32_t count = int32_t(std::min<uint32_t>(in.lampCount, 0x7FFFFFFF));
    // At most nine lamps, which is the size of c, and never more than count, so the wrapping
    // window meets no lamp twice.
    const int32_t m = count < 10 ? count : 9;
    // Puts the hint in the middle of a full window. With 20 lamps and hint 2, start is -2, becomes
    // 18, and the window is 18, 19, 0 to 6.
    int32_t start = in.lampHint - 4;
    if (start <= -1) start += count;
    Candidate c[9];
    int n = 0;
    for (int32_t k = 0; k < m; ++k) {
        // The sum is taken in 64 bits so that it can't overflow. A remainder keeps the sign of a
        // negative start, hence the second wrap below.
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
            // A lamp that is not a point lamp has no fall-off, so it ranks below a point lamp
            // whose weight exceeds 1.
            x.weight = 1.0f;
            continue;
        }
        float d[3];
        for (int i = 0; i < 3; ++i) d[i] = lightingLampFloat(lamp, 16 + 4 * uint32_t(i)) - in.position[i];
        float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        float r = length > 0 ? 1.0f / length : 0.0f;
        // With c0 1, c1 0 and c2 0.01, a lamp 10 away gives a fall of 2 and a weight of 0.5. A
        // fall of zero or less gives weight 0 rather than a division by zero.
        float fall = K.c1 * length + K.c0 + K.c2 * length * length;
        x.weight = fall > 0 ? 1.0f / fall : 0.0f;
        for (int i = 0; i < 3; ++i) x.unit[i] = d[i] * r;
        // The cone test compares cosines. For a cut-off of 60 degrees the edge is 0.5: at s 0.8
        // and exponent 2 the weight is multiplied by 0.64, at s 0.4 it becomes 0.
        if (K.cutOffDegrees != 180.0f) {
            float s = 0;
            for (int i = 0; i < 3; ++i) s += x.unit[i] * lightingLampFloat(lamp, 4 + 4 * uint32_t(i));
            // A negative base with a fractional exponent would make pow return NaN.
            s = std::max(0.0f, s);
            float edge = std::cos(K.cutOffDegrees * 3.14159265f / 180.0f);
            x.weight = edge <= s ? x.weight * std::pow(s, K.exponent) : 0.0f;
        }
    }
    // Strongest first; a candidate moves ahead only of a strictly weaker one.
    std::stable_sort(c, c + n, [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });
    // Lamps of weight 0 are ranked, not dropped, so they can fill places here with black light. If
    // every lamp was skipped the count is 0 and apply switches all eight lights off.
    chosenCount = std::min(n, 4);
    for (int j = 0; j < chosenCount; ++j) {
        const uint8_t* lamp = in.lamps + 32 * c[j].lamp;
        uint32_t kind;
        std::memcpy(&kind, lamp, 4);
        const CarLampKind& K = in.kinds[kind];
        CarLight& L = chosen[j];
        const float scale = c[j].point ? c[j].weight : 1.0f;
        for (int i = 0; i < 3; ++i) L.position[i] = c[j].point ? c[j].unit[i] : lightingLampFloat(lamp, 16 + 4 * uint32_t(i));
        // A w of 0 marks a direction, so even a point lamp lights the whole car from one side; its
        // distance is already in the scaled colours.
        L.position[3] = 0;
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < 4; ++i) L.colour[t][i] = K.colour[t][i] * scale;
        std::memcpy(L.tint, K.tint, sizeof L.tint);
        // Only the alpha of the tint follows the weight: a distant lamp casts a fainter shadow of
        // the same hue.
        L.tint[3] = K.tint[3] * scale;
    }
    // Goes through all the candidates, not just the four chosen, still strongest first. The colour
    // is stored unscaled because strength carries the weight: 0.25 becomes 0.5.
    for (int j = 0; j < n && pointCount < 6; ++j) {
        if (!c[j].point) continue;
        const uint8_t* lamp = in.lamps + 32 * c[j].lamp;
        uint32_t kind;
        std::memcpy(&kind, lamp, 4);
        const CarLampKind& K = in.kinds[kind];
        CarPointLight& P = points[pointCount++];
        for (int i = 0; i < 3; ++i) P.position[i] = lightingLampFloat(lamp, 16 + 4 * uint32_t(i));
        // A true position this time, so that the translation of the view applies to it in
        // drawReflectionMap.
        P.position[3] = 1;
        std::memcpy(P.colour, K.colour[0], sizeof P.colour);
        P.strength = std::sqrt(c[j].weight);
        P.reach = K.reach;
    }
    computed = true;
}

namespace {

float lightingBlockFloat(const uint8_t* lighting, uint32_t at) {
    float v;
    std::memcpy(&v, lighting + at, 4);
    return v;
}

uint32_t lightingBlockFlags(const uint8_t* lighting) {
    uint32_t v;
    std::memcpy(&v, lighting + 16, 4);
    return v;
}

// The light kinds of a car light's three colours and where their factors p and q lie.
struct CarLightColourKind {
    int kind;
    uint32_t p, q;
};
constexpr CarLightColourKind kCarLightColours[3] = {{0, 2760, 2764}, {1, 2740, 2748}, {4, 2752, 2756}};

}  // namespace

// p is the floor for t, and q the floor for the whole. With t 0.5, p 0.5, q 0.2, k 1 and s 1 the
// scale is 0.75 x 0.8 + 0.2 = 0.95. The scale is complete before out is written, so out may be the
// same array as colour.
void carLightBlend(float out[4], const float colour[4], float t, float p, float k, float q, float s) {
    const float scale = ((1.0f - (1.0f - t) * (1.0f - p)) * (1.0f - q) * k + q) * s;
    for (int n = 0; n < 3; ++n) out[n] = colour[n] * scale;
    out[3] = colour[3];
}

void carLightsApply(const uint8_t* lighting, float t, float k) {
    if (!lighting) return;
    const uint32_t flags = lightingBlockFlags(lighting);
    for (int i = 0; i < 4; ++i) {
        const int light = 101 + i;
        if (!(flags & (1u << i))) {
            rvgDisable(light);
            continue;
        }
        rvgEnable(light);
        // Each record holds the position, then three colours of 16 bytes each. Four records from
        // 208 end at 720, where the lamp kinds start.
        const uint32_t record = 208 + 128 * uint32_t(i);
        float v[4];
        for (int n = 0; n < 4; ++n) v[n] = lightingBlockFloat(lighting, record + 4 * uint32_t(n));
        rvgLightfv(light, 13, v);
        for (int c = 0; c < 3; ++c) {
            const CarLightColourKind& K = kCarLightColours[c];
            const float p = lightingBlockFloat(lighting, K.p), q = lightingBlockFloat(lighting, K.q);
            float colour[4];
            for (int n = 0; n < 4; ++n)
                colour[n] = lightingBlockFloat(lighting, record + 16 + 16 * uint32_t(c) + 4 * uint32_t(n));
            carLightBlend(v, colour, t, p, k, q, 1.0f);
            rvgLightfv(light, K.kind, v);
        }
    }
}

// With 1.0 at full light, 0.4 at none, t 0.5 and k 0.8 the result is 0.7 x 0.8 = 0.56. Without a
// block k passes through unchanged.
float carModelBrightness(const uint8_t* lighting, float t, float k) {
    if (!lighting) return k;
    const float full = lightingBlockFloat(lighting, 2736), none = lightingBlockFloat(lighting, 2744);
    return ((full - none) * t + none) * k;
}

void CarLighting::apply() const {
    const float ambient[4] = {0, 0, 0, 1};
    rvgLightModelfv(0, ambient);
    if (!computed) {
        carLightsApply(lighting, fallback[0], fallback[1]);
        return;
    }
    // Runs over eight lights although at most four are chosen, so that lights left on by earlier
    // draws do not reach the car.
    for (int j = 0; j < 8; ++j) {
        const int light = 101 + j;
        if (j >= chosenCount) {
            rvgDisable(light);
            continue;
        }
        rvgEnable(light);
        rvgLightfv(light, 13, chosen[j].position);
        rvgLightfv(light, 0, chosen[j].colour[0]);
        rvgLightfv(light, 1, chosen[j].colour[1]);
        rvgLightfv(light, 4, chosen[j].colour[2]);
    }
}

// Leaves the shadow's point as it was, and without a block its tint too; the strength is then
// fallback[1].
void CarLighting::applyShadowDefault() {
    if (lighting) {
        for (int i = 0; i < 3; ++i) shadow.tint[i] = lightingBlockFloat(lighting, 2656 + 4 * uint32_t(i));
        shadow.tint[3] = lightingBlockFloat(lighting, 2668);
    }
    shadow.strength = carModelBrightness(lighting, fallback[0], fallback[1]);
}

void CarLighting::applyShadowLight(int j) {
    if (!computed || j < 0 || j >= chosenCount) {
        applyShadowDefault();
        return;
    }
    // The position points toward the lamp, so the negative distance puts the point on the far
    // side: (0, 1, 0) at distance 2 gives (0, -2, 0). The caller must have the intended matrix
    // current before this call.
    const CarLight& L = chosen[j];
    // The light's point, kept through the current matrix as the shadow draws expect it.
    const float p[4] = {L.position[0] * -shadowDistance, L.position[1] * -shadowDistance,
                        L.position[2] * -shadowDistance, 1.0f};
    float out[4];
    rvgTransformVector(out, p);
    for (int i = 0; i < 3; ++i) shadow.point[i] = out[i];
    std::memcpy(shadow.tint, L.tint, sizeof shadow.tint);
    // The lamp's weight is already in the tint's alpha, so it must not be applied again here.
    shadow.strength = 1.0f;
}

void CarLighting::drawReflectionMap(const float view[16]) const {
    if (!computed || pointCount == 0 || !view) return;
    rvgPushAttrib(0x887);
    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgLoadIdentity();
    rvgOrtho(-0.9f, 0.9f, -0.9f, 0.9f, -1.0f, 1.0f);
    rvgMatrixMode(0);
    rvgPushMatrix();
    rvgLoadIdentity();
    // The vertices all have z 0, so what shows of this is the mirroring of x.
    rvgScale(-1.0f, 1.0f, -1.0f);
    for (int e = 0; e < pointCount; ++e) {
        const CarPointLight& P = points[e];
        // The lamp in the camera's view: v its direction, d its distance.
        float p[4];
        for (int j = 0; j < 4; ++j) {
            p[j] = 0;
            for (int i = 0; i < 4; ++i) p[j] += P.position[i] * view[4 * i + j];
        }
        const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (!(d > 0.0f)) continue;
        const float v[3] = {p[0] / d, p[1] / d, p[2] / d};
        // Sphere mapping: a lamp along +z has m 2 and lands in the centre, one along +x lands at
        // 0.707. Along -z m is 0 and the direction has no single point on the map, so the lamp is
        // skipped.
        const float m = std::sqrt(v[0] * v[0] + v[1] * v[1] + (v[2] + 1.0f) * (v[2] + 1.0f));
        if (!(m > 0.0f)) continue;
        const float cx = v[0] / m, cy = v[1] / m, r = P.reach / d;
        const uint32_t centre = rvgPackColor(P.colour[0], P.colour[1], P.colour[2], P.strength * P.colour[3], 255.0f);
        // The rim keeps the lamp's colour and drops only the alpha, so the disc fades without
        // shifting in hue.
        const uint32_t rim = rvgPackColor(P.colour[0], P.colour[1], P.colour[2], 0.0f, 255.0f);
        // The fan of ten 36-degree segments as one strip: rim, centre, rim, ... (21 vertices).
        // The vertices live in the frame's packet buffer, where the recorded draw reads them.
        auto* positions = static_cast<float*>(gfx_alloc_tail((21 * 3 * 4 + 15) / 16));
        auto* colours = static_cast<uint32_t*>(gfx_alloc_tail((21 * 4 + 15) / 16));
        // Leaves the loop instead of returning, because the matrices and attributes pushed above
        // still have to be popped.
        if (!positions || !colours) break;
        // Eleven rim points and ten centres make the 21 vertices. The last rim point, at 360
        // degrees, repeats the first and closes the disc; the triangles with two centres have no
        // area.
        for (int k = 0; k <= 10; ++k) {
            const float a = float(k) * 36.0f * 3.1415927f / 180.0f;
            float* rp = positions + 3 * (2 * k);
            rp[0] = cx + r * std::cos(a), rp[1] = cy + r * std::sin(a), rp[2] = 0.0f;
            colours[2 * k] = rim;
            if (k < 10) {
                float* cp = positions + 3 * (2 * k + 1);
                cp[0] = cx, cp[1] = cy, cp[2] = 0.0f;
                colours[2 * k + 1] = centre;
            }
        }
        rvgDrawArrays(positions, nullptr, colours, nullptr, 21);
    }
    // The model-view matrix is still the current mode here, so it is popped before switching to
    // the projection.
    rvgPopMatrix();
    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(0);
    rvgPopAttrib();
    rvgTexFlush();
}
