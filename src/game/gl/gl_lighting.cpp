#include "game/gl/gl_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"

RvgLighting rvgLighting;

namespace {

void lightingSet4(float out[4], float a, float b, float c, float d) {
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

// (x, y, z, w) through the model-view matrix; x, y, z normalised first when asked.
void lightingToEye(float out[4], const float* v, bool normalise) {
    float in[4] = {v[0], v[1], v[2], v[3]};
    if (normalise) {
        const float n = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
        if (n > 0.0f)
            for (int i = 0; i < 3; ++i) in[i] /= n;
    }
    rvgTransformVector(out, in);
}

void lightingChanged() { rvgContext.lightingChanges |= 0x01; }

}  // namespace

void rvgLightfv(int light, int kind, const float* v) {
    if (light < 101 || light > 108 || !v) return;
    RvgLight& l = rvgLighting.light[light - 101];
    switch (kind) {
    case 0: std::memcpy(l.ambient, v, 16); break;
    case 1: std::memcpy(l.diffuse, v, 16); break;
    case 4: std::memcpy(l.specular, v, 16); break;
    case 5: {
        const float d[4] = {v[0], v[1], v[2], v[3]};
        lightingToEye(l.spotDirection, d, true);
        break;
    }
    case 13: lightingToEye(l.position, v, v[3] == 0.0f); break;
    case 6: l.spotExponent = std::clamp(v[0], 0.0f, 128.0f); return;
    case 7:
        l.spotCutOff = v[0];
        if (v[0] != 180.0f) l.spotCosine = std::cos(v[0] * 3.1415927f / 180.0f);
        return;
    case 8: l.constant = v[0]; return;
    case 9: l.linear = v[0]; return;
    case 10: l.quadratic = v[0]; return;
    default: return;
    }
    if (rvgContext.lightEnabled[light - 101]) lightingChanged();
}

void rvgLightModelfv(int kind, const float* v) {
    if (!v) return;
    switch (kind) {
    case 0: std::memcpy(rvgLighting.modelAmbient, v, 16); break;
    case 1: rvgLighting.localViewer = v[0] != 0.0f; break;
    case 3: std::memcpy(rvgLighting.viewer, v, 16); break;
    default: break;
    }
}

void rvgResetLights() {
    std::memset(rvgLighting.light, 0, sizeof rvgLighting.light);
    RvgLight& l = rvgLighting.light[0];
    lightingSet4(l.ambient, 0, 0, 0, 1);
    lightingSet4(l.diffuse, 1, 1, 1, 1);
    lightingSet4(l.specular, 1, 1, 1, 1);
    lightingSet4(l.position, 0, 0, 1, 0);
    lightingSet4(l.spotDirection, 0, 0, -1, 0);
    l.spotCutOff = 180.0f;
    l.constant = 1.0f;
    l.quadratic = 1.0f;
    lightingSet4(rvgLighting.modelAmbient, 0.2f, 0.2f, 0.2f, 1);
    lightingSet4(rvgLighting.viewer, 0, 0, 0, 1);
    rvgLighting.localViewer = 0;
    lightingChanged();
}

void rvgResetMaterials() {
    RvgMaterialRecord& m = rvgLighting.front;
    m = RvgMaterialRecord{};
    lightingSet4(m.ambient, 0.2f, 0.2f, 0.2f, 1);
    lightingSet4(m.diffuse, 0.8f, 0.8f, 0.8f, 1);
    lightingSet4(m.specular, 0, 0, 0, 1);
    lightingSet4(m.emission, 0, 0, 0, 1);
    rvgMaterialLevel(0, 1.0f);
    rvgMaterialLevel(2, 1.0f);
    rvgMaterialLevel(3, 0.0f);
    for (auto& f : rvgLighting.materialFactor) lightingSet4(f, 1, 1, 1, 1);
    rvgLighting.factorsOn = 0;
    lightingSet4(rvgLighting.colourScale, 1, 1, 1, 1);
    lightingSet4(rvgLighting.colourOffset, 0, 0, 0, 0);
}

void rvgResetLighting() {
    rvgResetLights();
    rvgResetMaterials();
    rvgSetMaterialApply(rvgMaterial);
}

void rvgMaterialColor(int index, int kind, float r, float g, float b, float a) {
    if (index != 0) return;  // the back material is never read
    RvgMaterialRecord& m = rvgLighting.front;
    switch (kind) {
    case 0: lightingSet4(m.ambient, r, g, b, a); break;
    case 1: lightingSet4(m.diffuse, r, g, b, a); break;
    case 2: lightingSet4(m.ambient, r, g, b, a), lightingSet4(m.diffuse, r, g, b, a); break;
    case 3: lightingSet4(m.emission, r, g, b, a); break;
    case 4: lightingSet4(m.specular, r, g, b, a); break;
    default: return;
    }
    rvgContext.lightingChanges |= 0x04;
}

void rvgMaterial(const void* record) {
    if (!record) return;
    const auto* r = static_cast<const uint8_t*>(record);
    RvgMaterialRecord& m = rvgLighting.front;
    float* colours[4] = {m.ambient, m.diffuse, m.specular, m.emission};
    // Factor 0 scales the ambient, 1 the diffuse, 2 the specular and 3 the emission.
    uint32_t flags;
    std::memcpy(&flags, r + 68, 4);
    const bool scaled = rvgLighting.factorsOn && (flags & 1);
    for (int k = 0; k < 4; ++k) {
        std::memcpy(colours[k], r + 16 * k, 16);
        if (scaled)
            for (int i = 0; i < 4; ++i) colours[k][i] *= rvgLighting.materialFactor[k][i];
    }
    std::memcpy(&m.shininess, r + 64, 4);
    rvgContext.lightingChanges |= 0x04;
}

void rvgMaterialLevel(int level, float v) {
    if (level == 0 || level == 2) lightingSet4(rvgLighting.materialLevel[level], v, v, v, 1);
    else if (level == 3) lightingSet4(rvgLighting.materialLevel[3], v, v, v, 0);
}

void rvgMaterialLevelv(int level, const float v[4]) {
    if (v && (level == 0 || level == 2 || level == 3)) std::memcpy(rvgLighting.materialLevel[level], v, 16);
}

void rvgMaterialFactor(int kind, float r, float g, float b, float a) {
    float(*f)[4] = rvgLighting.materialFactor;
    switch (kind) {
    case 0: lightingSet4(f[0], r, g, b, a); break;
    case 1: lightingSet4(f[1], r, g, b, a); break;
    case 2: lightingSet4(f[0], r, g, b, a), lightingSet4(f[1], r, g, b, a); break;
    case 3: lightingSet4(f[3], r, g, b, a); break;
    case 4: lightingSet4(f[2], r, g, b, a); break;
    default: break;
    }
}

void rvgMaterialFactor1(int kind, float v) { rvgMaterialFactor(kind, v, v, v, 1.0f); }
void rvgMaterialFactor3(int kind, float r, float g, float b) { rvgMaterialFactor(kind, r, g, b, 1.0f); }
void rvgMaterialFactorsEnable(bool on) { rvgLighting.factorsOn = on ? 1 : 0; }

void rvgColorScale(float r, float g, float b, float a) { lightingSet4(rvgLighting.colourScale, r, g, b, a); }
void rvgColorOffset(float r, float g, float b, float a) {
    lightingSet4(rvgLighting.colourOffset, r * 255.0f, g * 255.0f, b * 255.0f, a * 128.0f);
}
