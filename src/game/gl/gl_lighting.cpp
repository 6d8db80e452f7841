/*
 * Turns lights, material and the model-view matrix into a block of four-float units and a program
 * number for the vertex lighting, and can also light an array on the CPU. Setters store values and
 * raise bits in lightingChanges; lightingSteps then reruns just the stages whose bits are set.
 * rvgSetupModelLighting fixes the colour scales and matrices of a model, after which
 * rvgSetupPartLighting writes the block for its parts. The environment calls keep an orientation
 * in rvgEnv, which the model set-up combines with the model-view matrix.
 */
#include "game/gl/gl_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "game/gl/vu_context.h"

RvgLighting rvgLighting;
rvgEnvRecord rvgEnv = {{}, {}, {}, {}, 0.0f, 4.0f, 0.25f};

namespace {

RvgLighting& L = rvgLighting;
uint32_t& flags() { return rvgContext.lightingChanges; }

void set4(float out[4], float a, float b, float c, float d) { out[0] = a, out[1] = b, out[2] = c, out[3] = d; }

bool nonZero3(const float* v) {
    uint32_t bits[3];
    std::memcpy(bits, v, 12);
    return (bits[0] | bits[1] | bits[2]) != 0;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// x, y, z made unit length, w scaled alike.
void normalise4(float v[4]) {
    const float k = vu_rsqrt(1.0f, dot3(v, v));
    for (int i = 0; i < 4; ++i) v[i] *= k;
}

void modelView(float m[4][4]) { vu_matrix_stack_get(&rvgVu, rvgContext.matrixMode, 0, m); }

// (x, y, z, w) through the model-view matrix; x, y, z normalised first when asked.
void toEye(float out[4], const float* v, bool normalise) {
    float m[4][4];
    modelView(m);
    vu_normal_transform(out, m, v, normalise);
}

void lightsChanged(int light) {
    if (rvgContext.lightEnabled[light]) flags() |= kLightsChanged;
}

// The colour scale of the block: x, y, z by the RGB scale, w by the alpha scale.
void scaled(float out[4], const float v[4]) {
    set4(out, v[0] * L.rgbScale, v[1] * L.rgbScale, v[2] * L.rgbScale, v[3] * L.alphaScale);
}

// Rebuilds the list of enabled lights and hands out the four slots the block has room for. Since
// the slot arrays are cleared and slot numbers may move, it raises the bits of both later stages,
// which fill the arrays again.
void rvgBuildLightList() {
    flags() = (flags() & ~uint32_t(kLightsChanged | kLightSpecular | kPositionalLight)) | kLightMatricesChanged |
              kMaterialsChanged;
    L.count = 0;
    L.slotsUsed = 0;
    // Slots without a light add nothing to the block's programs.
    std::memset(L.slotDirection, 0, sizeof L.slotDirection);
    std::memset(L.slotHalf, 0, sizeof L.slotHalf);
    std::memset(L.slotDiffuse, 0, sizeof L.slotDiffuse);
    std::memset(L.slotSpecular, 0, sizeof L.slotSpecular);
    for (int i = 0; i < 8; ++i) {
        rvgLight& l = L.light[i];
        l.slot = -1;
        if (!rvgContext.lightEnabled[i]) continue;
        // New lights go in front, so enabled lights 0, 2 and 5 are listed as 5, 2, 0 while their
        // slots still run 0, 1, 2.
        std::memmove(L.list + 1, L.list, L.count);
        L.list[0] = uint8_t(i);
        ++L.count;
        // A light with ambient alone needs no slot, because rvgLightProducts adds its ambient to
        // the scene colour. Positional lights and a fifth directional one also keep slot -1, and
        // just their ambient reaches the block.
        const bool contributes = nonZero3(l.diffuse) || nonZero3(l.specular);
        if (contributes && l.position[3] != 0.0f) flags() |= kPositionalLight;
        if (contributes && l.position[3] == 0.0f && L.slotsUsed < 4) l.slot = int8_t(L.slotsUsed++);
        if (nonZero3(l.specular)) flags() |= kLightSpecular;
    }
}

// Brings the viewer and the listed lights into object space through the inverse model-view matrix,
// so that vertices and normals can be lit untransformed. Positional lights get no half vector
// here, since their direction differs from vertex to vertex.
void rvgLightsToObject() {
    flags() &= ~uint32_t(kLightMatricesChanged);
    float mv[4][4], n[4][4];
    modelView(mv);
    vu_matrix_inverse_scaled(n, mv);
    if (rvgContext.modelScaleOn)
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) n[r][k] /= rvgContext.modelScale[r];
    vu_vector_transform(L.eyeObject, L.viewer, n);
    const float ahead[4] = {0, 0, -1, 0};
    vu_vector_transform(L.viewObject, ahead, n);
    normalise4(L.viewObject);
    for (int i = 0; i < L.count; ++i) {
        rvgLight& l = L.light[L.list[i]];
        if (l.position[3] != 0.0f) {
            vu_vector_transform(l.objectPosition, l.position, n);
            vu_vector_transform(l.objectSpot, l.spotDirection, n);
            normalise4(l.objectSpot);
            continue;
        }
        vu_vector_transform(l.objectPosition, l.position, n);
        normalise4(l.objectPosition);
        // Subtracting the viewing direction adds the direction back to the viewer: light (0, 0, 1)
        // and view (0, 0, -1) give (0, 0, 2), then (0, 0, 1).
        for (int k = 0; k < 4; ++k) l.halfVector[k] = l.objectPosition[k] - L.viewObject[k];
        normalise4(l.halfVector);
        if (l.slot < 0) continue;
        for (int k = 0; k < 3; ++k) {
            // Stored by component, so row 0 holds the x of the four slots.
            L.slotDirection[k][l.slot] = l.objectPosition[k];
            L.slotHalf[k][l.slot] = l.halfVector[k];
        }
    }
}

void rvgLightProducts() {
    const rvgMaterialRecord& m = L.front;
    flags() = nonZero3(m.specular) ? (flags() | kMaterialSpecular) : (flags() & ~uint32_t(kMaterialSpecular));
    flags() &= ~uint32_t(kMaterialsChanged);
    float ambient[4];
    std::memcpy(ambient, L.modelAmbient, 16);
    for (int i = 0; i < L.count; ++i) {
        rvgLight& l = L.light[L.list[i]];
        for (int k = 0; k < 4; ++k) {
            l.diffuseProduct[k] = m.diffuse[k] * l.diffuse[k];
            l.specularProduct[k] = m.specular[k] * l.specular[k];
            ambient[k] += l.ambient[k];
        }
        if (l.slot >= 0) {
            std::memcpy(L.slotDiffuse[l.slot], l.diffuseProduct, 16);
            std::memcpy(L.slotSpecular[l.slot], l.specularProduct, 16);
        }
    }
    for (int k = 0; k < 4; ++k) L.sceneColour[k] = m.emission[k] + m.ambient[k] * ambient[k];
}

// The order matters: the first stage raises the bits of the other two, which depend on its list
// and slots.
void lightingSteps() {
    if (flags() & kLightsChanged) rvgBuildLightList();
    if (flags() & kLightMatricesChanged) rvgLightsToObject();
    if (flags() & kMaterialsChanged) rvgLightProducts();
}

// The block's units in order.
struct BlockWriter {
    int n = 0;
    void put(const float v[4]) { std::memcpy(L.block[n++], v, 16); }
    void put(float a, float b, float c, float d) { set4(L.block[n++], a, b, c, d); }
    void putScaled(const float v[4]) { scaled(L.block[n++], v); }
    void done(uint32_t program) {
        L.blockUnits = n;
        rvgContext.lightingProgram = program;
    }
};

uint32_t byShininess(uint32_t lowest, uint32_t middle, uint32_t highest) {
    const float s = L.front.shininess;
    return s < 6.0f ? lowest : s < 12.0f ? middle : highest;
}

// Picks the smallest layout that serves the present lights and material, then writes it into
// L.block. Without specular in both the material and a listed light it is 9 units: directions,
// scene colour, four diffuse products and white. With specular and a distant viewer it is 9 units
// for up to two slots and 16 for more. L.block must therefore hold at least 16 units.
void rvgLightingProgram(bool local) {
    lightingSteps();
    BlockWriter w;
    const float white[4] = {255.0f, 255.0f, 255.0f, L.alphaScale};
    const uint32_t f = flags();
    if ((f & (kMaterialSpecular | kLightSpecular)) != (kMaterialSpecular | kLightSpecular)) {
        for (auto& row : L.slotDirection) w.put(row);
        w.putScaled(L.sceneColour);
        for (auto& d : L.slotDiffuse) w.putScaled(d);
        w.put(white);
        w.done(389);
        return;
    }
    if (local || (f & kLocalViewer)) {
        if (L.slotsUsed >= 2) {
            // An empty block with the same program number that rvgSetupModelLighting starts from.
            w.done(78);
            return;
        }
        for (auto& row : L.slotDirection) w.put(row);
        w.put(L.eyeObject);
        w.putScaled(L.slotSpecular[0]);
        w.putScaled(L.slotSpecular[1]);
        w.done(byShininess(429, 481, 538));
        return;
    }
    if (L.slotsUsed <= 2) {
        // Two directions and two half vectors share a row, which is why this layout stops at two
        // slots. An unused slot holds zeros from the list's rebuild.
        for (int r = 0; r < 3; ++r)
            w.put(L.slotDirection[r][0], L.slotDirection[r][1], L.slotHalf[r][0], L.slotHalf[r][1]);
        w.putScaled(L.sceneColour);
        w.putScaled(L.slotDiffuse[0]);
        w.putScaled(L.slotDiffuse[1]);
        w.putScaled(L.slotSpecular[0]);
        w.putScaled(L.slotSpecular[1]);
        w.put(white);
        w.done(byShininess(87, 130, 175));
        return;
    }
    for (auto& row : L.slotDirection) w.put(row);
    w.putScaled(L.sceneColour);
    for (auto& d : L.slotDiffuse) w.putScaled(d);
    for (auto& row : L.slotHalf) w.put(row);
    for (auto& s : L.slotSpecular) w.putScaled(s);
    w.put(white);
    w.done(byShininess(222, 277, 332));
}

// Writes the blocks that need no light list: four matrix rows and two level units for kinds 2 and
// 3, and three colour units otherwise.
void otherProgram(uint32_t kind) {
    BlockWriter w;
    const float(*levels)[4] = L.materialLevel;
    if (kind == 2 || kind == 3) {
        for (auto& row : kind == 2 ? L.envLightMatrix : rvgEnv.result) w.put(row);
        if (kind == 2) {
            float a[4], b[4];
            for (int k = 0; k < 4; ++k) a[k] = levels[0][k] * levels[2][k], b[k] = levels[3][k] * levels[0][k];
            w.put(a);
            w.put(b);
        } else {
            w.put(levels[2]);
            w.put(levels[3]);
        }
        w.done(kind == 2 ? 599 : 663);
        return;
    }
    w.put(L.colourScale);
    w.put(255.0f, 255.0f, 255.0f, L.alphaScale);
    w.put(L.colourOffset);
    w.done(731);
}

// The model-view rows' x, y, z (made unit length while a world scale is set) times a 3 x 3.
void rowsTimes(float out[4][4], const float mv[4][4], const float (*by)[4]) {
    // Works on a copy because the normalising is done in place. Row 3 of the output is not
    // written; the callers fill it from the inverse matrix.
    float rows[4][4];
    std::memcpy(rows, mv, sizeof rows);
    vu_normalise_scaled(rows);
    for (int r = 0; r < 3; ++r) {
        out[r][3] = rows[r][3];
        for (int k = 0; k < 3; ++k) {
            out[r][k] = by ? rows[r][0] * by[0][k] + rows[r][1] * by[1][k] + rows[r][2] * by[2][k] : rows[r][k];
        }
    }
}

// The environment turn toward v: the heading of v about the orientation's second axis.
void envTurn(const float* v) {
    // A direction with no part in this plane has no heading, so it counts as 0. Otherwise one
    // octant gives e = (1 + 1) / 8 = 0.25, a stored turn of -0.25 and an angle of 90 degrees. The
    // angle is set in the shared rvgVu, replacing what was there.
    const float a = dot3(v, rvgEnv.base[2]), b = dot3(v, rvgEnv.base[0]);
    const float octants = (a == 0.0f && b == 0.0f) ? 0.0f : vu_atan2_octants(a, b);
    const float e = (octants + 1.0f) * 0.125f;
    rvgEnv.p0 = -e;
    vu_context_set_angle(&rvgVu, 360.0f * e);
    const float s = rvgVu.angle[0][0], c = rvgVu.angle[0][1];
    float t[3][4];
    for (int j = 0; j < 3; ++j) {
        const float* r = rvgEnv.base[j];
        set4(t[j], c * r[0] + s * r[2], r[1], c * r[2] - s * r[0], 0.0f);
    }
    for (int i = 0; i < 3; ++i) {
        const float* n = rvgEnv.inverse[i];
        for (int k = 0; k < 3; ++k) rvgEnv.turned[i][k] = n[0] * t[0][k] + n[1] * t[1][k] + n[2] * t[2][k];
        rvgEnv.turned[i][3] = 0.0f;
    }
}

}  // namespace

// Lights are numbered 101 to 108. Positions and spot directions go through the model-view matrix
// current at this call, so it must be set first; a position with w = 0 is a direction and is made
// unit length.
void rvgLightfv(int light, int kind, const float* v) {
    if (light < 101 || light > 108 || !v) return;
    const int i = light - 101;
    rvgLight& l = L.light[i];
    switch (kind) {
    case 0: std::memcpy(l.ambient, v, 16); break;
    case 1: std::memcpy(l.diffuse, v, 16); break;
    case 4: std::memcpy(l.specular, v, 16); break;
    case 5: toEye(l.spotDirection, v, true); break;
    case 13: toEye(l.position, v, v[3] == 0.0f); break;
    // The spot and attenuation kinds return without raising a change bit: they are not part of the
    // block, and rvgLightArray reads them directly.
    case 6:
        l.spotExponent = std::clamp(v[0], 0.0f, 128.0f);
        l.spotCode = rvgPowCode(l.spotExponent);
        return;
    case 7:
        l.spotCutOff = v[0];
        if (v[0] != 180.0f) l.spotCosine = rvgCos(v[0]);
        return;
    case 8: l.constant = v[0]; return;
    case 9: l.linear = v[0]; return;
    case 10: l.quadratic = v[0]; return;
    default: return;
    }
    lightsChanged(i);
}

void rvgLightModelfv(int kind, const float* v) {
    if (!v) return;
    switch (kind) {
    case 0: std::memcpy(L.modelAmbient, v, 16); break;
    // rvgLightingProgram tests this bit itself whenever it runs, so no stage has to be repeated.
    case 1: flags() = v[0] != 0.0f ? (flags() | kLocalViewer) : (flags() & ~uint32_t(kLocalViewer)); break;
    case 3: std::memcpy(L.viewer, v, 16); break;
    default: break;
    }
}

void rvgResetLights() {
    std::memset(L.light, 0, sizeof L.light);
    rvgLight& l = L.light[0];
    set4(l.ambient, 0, 0, 0, 1);
    set4(l.diffuse, 1, 1, 1, 1);
    set4(l.specular, 1, 1, 1, 1);
    set4(l.position, 0, 0, 1, 0);
    set4(l.spotDirection, 0, 0, -1, 0);
    l.spotCutOff = 180.0f;
    l.constant = 1.0f;
    l.quadratic = 1.0f;
    l.spotCode = rvgPowCode(0.0f);
    set4(L.modelAmbient, 0.2f, 0.2f, 0.2f, 1);
    set4(L.viewer, 0, 0, 0, 1);
    L.normal[0] = L.normal[1] = 0.0f;
    L.normal[2] = 1.0f;
    // A plain assignment, so the local viewer and specular bits are dropped as well.
    flags() = kLightsChanged | kLightMatricesChanged | kMaterialsChanged;
}

void rvgResetMaterials() {
    rvgMaterialRecord& m = L.front;
    m = rvgMaterialRecord{};
    set4(m.ambient, 0.2f, 0.2f, 0.2f, 1);
    set4(m.diffuse, 0.8f, 0.8f, 0.8f, 1);
    set4(m.specular, 0, 0, 0, 1);
    set4(m.emission, 0, 0, 0, 1);
    m.shininessCode = rvgPowCode(0.0f);
    rvgMaterialLevel(0, 1.0f);
    rvgMaterialLevel(2, 1.0f);
    rvgMaterialLevel(3, 0.0f);
    L.colourMaterialKind = 2;
    L.faceMask = 1;
    rvgContext.colourMaterial = 0;
}

// The factors, colour scale and colour offset are set here and not in rvgResetLighting, so they
// survive a later reset.
void rvgLightingStart() {
    for (auto& f : L.materialFactor) set4(f, 1, 1, 1, 1);
    L.factorsOn = 0;
    set4(L.colourScale, 1, 1, 1, 1);
    set4(L.colourOffset, 0, 0, 0, 0);
    rvgResetLighting();
}

void rvgResetLighting() {
    rvgResetLights();
    rvgResetMaterials();
    rvgSetMaterialApply(rvgMaterial);
}

void rvgMaterialColor(int index, int kind, float r, float g, float b, float a) {
    if (index != 0) return;  // the back material is never read
    rvgMaterialRecord& m = L.front;
    switch (kind) {
    case 0: set4(m.ambient, r, g, b, a); break;
    case 1: set4(m.diffuse, r, g, b, a); break;
    case 2: set4(m.ambient, r, g, b, a), set4(m.diffuse, r, g, b, a); break;
    case 3: set4(m.emission, r, g, b, a); break;
    case 4: set4(m.specular, r, g, b, a); break;
    default: return;
    }
    flags() |= kMaterialsChanged;
}

void rvgColorMaterialApply(int faceMask, int kind, uint32_t colour) {
    // For this kind the argument is a plain number, not a packed colour. Other kinds unpack it
    // from the low byte up, so 0xFF0000FF is opaque red.
    if (kind == 11) {
        // The back material's shininess is never read.
        if (faceMask & 1) {
            L.front.shininess = std::clamp(float(colour), 0.0f, 128.0f);
            L.front.shininessCode = rvgPowCode(L.front.shininess);
        }
        flags() |= kMaterialsChanged;
        return;
    }
    float v[4];
    for (int k = 0; k < 4; ++k) v[k] = float((colour >> (8 * k)) & 0xFF) / 255.0f;
    for (int face = 1; face <= 2; ++face)
        if (faceMask & face) rvgMaterialColor(0, kind, v[0], v[1], v[2], v[3]);
}

// The record is read as four 16-byte colours in the order ambient, diffuse, specular, emission,
// then the shininess at byte 64 and flags at byte 68, so it must be at least 72 bytes long.
// Copying bytes means it needs no alignment.
void rvgMaterial(const void* record) {
    if (!record) return;
    const auto* r = static_cast<const uint8_t*>(record);
    rvgMaterialRecord& m = L.front;
    float* colours[4] = {m.ambient, m.diffuse, m.specular, m.emission};
    // Factor 0 scales the ambient, 1 the diffuse, 2 the specular and 3 the emission.
    uint32_t recordFlags;
    std::memcpy(&recordFlags, r + 68, 4);
    const bool scale = L.factorsOn && (recordFlags & 1);
    for (int k = 0; k < 4; ++k) {
        std::memcpy(colours[k], r + 16 * k, 16);
        if (scale)
            for (int i = 0; i < 4; ++i) colours[k][i] *= L.materialFactor[k][i];
    }
    std::memcpy(&m.shininess, r + 64, 4);
    flags() |= kMaterialsChanged;
}

void rvgMaterialLevel(int level, float v) {
    if (level == 0 || level == 2) set4(L.materialLevel[level], v, v, v, 1);
    else if (level == 3) set4(L.materialLevel[3], v, v, v, 0);
}

void rvgMaterialLevelv(int level, const float v[4]) {
    if (v && (level == 0 || level == 2 || level == 3)) std::memcpy(L.materialLevel[level], v, 16);
}

// Kinds follow rvgMaterialColor while factors follow the record's order, so specular is kind 4 but
// factor 2. A material already loaded is unchanged; the factors act at the next rvgMaterial whose
// record has flag bit 0 set.
void rvgMaterialFactor(int kind, float r, float g, float b, float a) {
    float(*f)[4] = L.materialFactor;
    switch (kind) {
    case 0: set4(f[0], r, g, b, a); break;
    case 1: set4(f[1], r, g, b, a); break;
    case 2: set4(f[0], r, g, b, a), set4(f[1], r, g, b, a); break;
    case 3: set4(f[3], r, g, b, a); break;
    case 4: set4(f[2], r, g, b, a); break;
    default: break;
    }
}

void rvgMaterialFactor1(int kind, float v) { rvgMaterialFactor(kind, v, v, v, 1.0f); }
void rvgMaterialFactor3(int kind, float r, float g, float b) { rvgMaterialFactor(kind, r, g, b, 1.0f); }
void rvgMaterialFactorsEnable(bool on) { L.factorsOn = on ? 1 : 0; }

void rvgColorScale(float r, float g, float b, float a) { set4(L.colourScale, r, g, b, a); }
void rvgColorOffset(float r, float g, float b, float a) {
    set4(L.colourOffset, r * 255.0f, g * 255.0f, b * 255.0f, a * 128.0f);
}

void rvgLightMatrix(const float* m) {
    if (m) std::memcpy(L.lightMatrix, m, sizeof L.lightMatrix);
}

// Builds a right-angled frame from the direction and up: s is up x d and u is d x s. For direction
// (0, 0, 1) and up (0, 1, 0), s is (1, 0, 0) and u is (0, 1, 0). u needs no normalising as d and s
// are perpendicular units. Up must not be parallel to the direction, or s has no length.
void rvgEnvLookAt(float x, float y, float z, float upX, float upY, float upZ) {
    float d[4] = {x, y, z, 0.0f};
    const float kd = vu_rsqrt(1.0f, dot3(d, d));
    for (int k = 0; k < 3; ++k) d[k] *= kd;
    float s[4] = {upY * d[2] - upZ * d[1], upZ * d[0] - upX * d[2], upX * d[1] - upY * d[0], 0.0f};
    const float ks = vu_rsqrt(1.0f, dot3(s, s));
    for (int k = 0; k < 3; ++k) s[k] *= ks;
    const float u[4] = {d[1] * s[2] - d[2] * s[1], d[2] * s[0] - d[0] * s[2], d[0] * s[1] - d[1] * s[0], 0.0f};
    std::memcpy(rvgEnv.base[0], u, 16);
    std::memcpy(rvgEnv.base[1], d, 16);
    std::memcpy(rvgEnv.base[2], s, 16);
    float mv[4][4];
    modelView(mv);
    vu_matrix_inverse_scaled(rvgEnv.inverse, mv);
    // The third row of the inverse is the eye's z axis, and the eye looks along its negative.
    const float v[3] = {-rvgEnv.inverse[2][0], -rvgEnv.inverse[2][1], -rvgEnv.inverse[2][2]};
    envTurn(v);
}

// Uses the inverse matrix saved by rvgEnvLookAt, whose last row is the eye's position, so that
// call has to come first and a later model-view change is not seen.
void rvgEnvFaceToward(const float* point) {
    if (!point) return;
    const float* at = rvgEnv.inverse[3];
    const float v[3] = {point[0] - at[0], point[1] - at[1], point[2] - at[2]};
    envTurn(v);
}

void rvgEnvParams(float p1, float p2) {
    rvgEnv.p1 = p1;
    rvgEnv.p2 = p2;
}

// Packs an exponent for rvgPow: whole part from bit 0, fraction from bit 6 with the half lowest,
// highest place from bit 16. 10.5 is 8 + 2 + 1/2, so the whole part is 10, the fraction adds 64
// and the highest place is 7, giving 0x7004A. From 64 up the half shares bit 6 with the 64.
uint32_t rvgPowCode(float e) {
    // Places 10 (64) down to 0 (1/16), taken greedily.
    uint32_t integer = 0, fraction = 0, highest = 0;
    float rest = e;
    for (int place = 10; place >= 0; --place) {
        const float value = std::ldexp(1.0f, place - 4);
        if (rest < value) continue;
        rest -= value;
        if (highest == 0) highest = uint32_t(place);
        if (place >= 4) integer |= 1u << (place - 4);
        else fraction |= 1u << (3 - place);  // 1/2 -> bit 0 .. 1/16 -> bit 3
    }
    return integer | fraction << 6 | highest << 16;
}

// Repeated squaring over the whole bits, then repeated square roots over the fraction. Code
// 0x7004A takes 4 rounds and multiplies in x^2 and x^8, then shifts 2 more to reach the half and
// multiplies in sqrt(x), giving x^10.5. For a highest place of 10 the second shift is 31, which
// drops the fraction: an exponent of 100.5 acts as 100.
float rvgPow(float x, uint32_t code) {
    float r = 1.0f;
    // Taken before the loop below squares x.
    float s = std::sqrt(x);
    const uint32_t highest = code >> 16;
    if (code >= 0x40000) {
        for (uint32_t round = 0; round < highest - 3; ++round) {
            if (code & 1) r *= x;
            code >>= 1;
            x *= x;
        }
    }
    code >>= (9 - highest) & 31;
    for (int bit = 0; bit < 5; ++bit) {
        if (code & (1u << bit)) r *= s;
        s = std::sqrt(s);
    }
    return r;
}

// Call before rvgSetupPartLighting: the scales set here are applied as the block is written. Kinds
// other than 2 and 3 need no matrix.
void rvgSetupModelLighting(uint32_t kind, uint32_t modelFlags) {
    rvgContext.lightingProgram = 78;
    L.rgbScale = (modelFlags & 1) ? 255.0f : 128.0f;
    L.alphaScale = (modelFlags & 2) ? 255.0f : 128.0f;
    const uint32_t k = kind & 0x1F;
    if (k != 2 && k != 3) return;
    float mv[4][4], inverse[4][4];
    modelView(mv);
    vu_matrix_inverse_scaled(inverse, mv);
    if (k == 2) {
        rowsTimes(L.envLightMatrix, mv, rvgContext.cap20 ? L.lightMatrix : nullptr);
        std::memcpy(L.envLightMatrix[3], inverse[3], 16);
        if (rvgContext.modelScaleOn)
            for (int i = 0; i < 3; ++i) L.envLightMatrix[3][i] /= rvgContext.modelScale[i];
        return;
    }
    rowsTimes(rvgEnv.result, mv, rvgEnv.turned);
    std::memcpy(rvgEnv.result[3], inverse[3], 16);
    // The last column carries offsets in place of the model-view values rowsTimes copied there.
    // With the turn of -0.25 from one octant the second is 0.625.
    rvgEnv.result[0][3] = -0.125f;
    rvgEnv.result[1][3] = rvgEnv.p0 + 0.875f;
    rvgEnv.result[2][3] = rvgEnv.p1 * -0.16666667f;
    rvgEnv.result[3][3] = rvgEnv.p2 + 0.5f;
}

// remaining counts the block writes still owed. A pending change writes the block and returns 1,
// so the next part writes it once more and returns 0; the part after that writes nothing. Kind 4
// is kind 1 with a local viewer forced.
int rvgSetupPartLighting(uint32_t kind, int remaining) {
    switch (kind) {
    case 1:
    case 4: {
        // Read before the program is built, because lightingSteps clears these bits.
        const bool pending = (flags() & (kLightsChanged | kLightMatricesChanged | kMaterialsChanged)) != 0;
        if (remaining > 0 || pending) rvgLightingProgram(kind == 4);
        return pending ? 1 : remaining - 1;
    }
    case 2:
    case 3:
    case 5:
        if (remaining <= 0) return remaining;
        otherProgram(kind);
        return remaining - 1;
    default: return remaining;
    }
}

// Lights vertices on the CPU in object space and returns packed colours, or null for no positions,
// no vertices or a full buffer. The result lies in the frame's packet buffer and is not to be
// freed.
uint32_t* rvgLightArray(bool textured, const float* positions, const float* normals, const uint32_t* colours,
                        int count) {
    gamePrintf("__rvgShading (): sorry.\n");
    if (!positions || count <= 0) return nullptr;
    const float a = textured ? 128.0f : 255.0f;
    lightingSteps();
    // Four colours fit a 16-byte unit, so 5 vertices take 2 units.
    auto* out = static_cast<uint32_t*>(gfx_alloc_tail(uint32_t(count + 3) / 4));
    if (!out) return nullptr;
    const rvgMaterialRecord& m = L.front;
    float base[4];
    auto makeBase = [&] {
        for (int k = 0; k < 4; ++k) base[k] = L.modelAmbient[k] * m.ambient[k] + m.emission[k];
    };
    makeBase();
    const bool local = (flags() & kLocalViewer) != 0;
    for (int v = 0; v < count; ++v) {
        const float* p = positions + 3 * v;
        const float* n = normals ? normals + 3 * v : L.normal;
        float b[4];
        std::memcpy(b, base, 16);
        if (colours && rvgContext.colourMaterial) {
            // This overwrites the front material, so the base colour must be made again, and the
            // last vertex's colour stays in the material afterwards.
            rvgColorMaterialApply(L.faceMask, L.colourMaterialKind, colours[v]);
            makeBase();
            std::memcpy(b, base, 16);
        } else if (colours) {
            for (int k = 0; k < 4; ++k) b[k] += float((colours[v] >> (8 * k)) & 0xFF) / 255.0f;
        }
        float c[3] = {b[0], b[1], b[2]};
        for (int i = 0; i < L.count; ++i) {
            const rvgLight& l = L.light[L.list[i]];
            float dir[3], attenuation = 1.0f, spot = 1.0f;
            if (l.position[3] != 0.0f) {
                for (int k = 0; k < 3; ++k) dir[k] = l.objectPosition[k] - p[k];
                const float d = std::sqrt(dot3(dir, dir));
                if (d > 1e-4f)
                    for (float& x : dir) x /= d;
                // With constant 1, linear 0 and quadratic 1, a distance of 2 gives 1 / 5 = 0.2.
                attenuation = 1.0f / ((l.quadratic * d + l.linear) * d + l.constant);
                if (l.spotCutOff != 180.0f) {
                    const float h = -dot3(dir, l.objectSpot);
                    // h is the cosine between the spot's axis and the ray to the vertex, so a
                    // value under the cut-off's cosine lies outside the cone.
                    spot = (h <= 0.0f || h < l.spotCosine) ? 0.0f : rvgPow(h, l.spotCode);
                }
            } else {
                std::memcpy(dir, l.objectPosition, 12);
            }
            const float diffuse = dot3(n, dir);
            float term[3];
            for (int k = 0; k < 3; ++k) term[k] = l.ambient[k] * m.ambient[k];
            if (diffuse > 0.0f) {
                float h[3];
                if (local) {
                    float e[3] = {p[0] - L.eyeObject[0], p[1] - L.eyeObject[1], p[2] - L.eyeObject[2]};
                    const float length = std::sqrt(dot3(e, e));
                    if (length > 1e-4f)
                        for (float& x : e) x /= length;
                    for (int k = 0; k < 3; ++k) h[k] = dir[k] - e[k];
                } else {
                    for (int k = 0; k < 3; ++k) h[k] = dir[k] - L.viewObject[k];
                }
                float power = 0.0f;
                float along = dot3(n, h);
                if (along > 0.0f) {
                    // The limit of 1 keeps rounding in the reciprocal root from making the
                    // highlight grow.
                    along = std::min(along * vu_rsqrt(1.0f, dot3(h, h)), 1.0f);
                    power = rvgPow(along, m.shininessCode);
                }
                // Multiplied out here instead of using the stored products, since colour material
                // can change m at each vertex.
                for (int k = 0; k < 3; ++k)
                    term[k] += diffuse * m.diffuse[k] * l.diffuse[k] + power * m.specular[k] * l.specular[k];
            }
            for (int k = 0; k < 3; ++k) c[k] += spot * attenuation * term[k];
        }
        uint32_t packed = 0;
        // The fraction is cut, so 0.5 at scale 255 packs as 127. Alpha comes from the base colour
        // without the lights and stops at the scale, 128 when textured.
        for (int k = 0; k < 3; ++k) packed |= uint32_t(std::clamp(c[k] * a, 0.0f, 255.0f)) << (8 * k);
        packed |= uint32_t(std::clamp(b[3] * a, 0.0f, a)) << 24;
        out[v] = packed;
    }
    return out;
}
