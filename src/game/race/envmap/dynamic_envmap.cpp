// The cars' environment map: three views rendered into a work buffer one after another, each
// folded into its sector of the sphere map through the fixed mesh.
#include "game/race/envmap/dynamic_envmap.h"

#include <cmath>
#include <cstring>

#include "game/course_draw/course_draw.h"
#include "game/course_draw/course_lighting.h"
#include "game/dynamics/car_readouts.h"
#include "game/dynamics/course_layout.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "game/gl/model_set.h"

namespace {

// The views' frustum and turn.
constexpr float kViewLeft = -0.5f, kViewRight = 0.5f, kViewBottom = -0.753778f, kViewTop = 0.904534f;
constexpr float kViewNear = 0.005f, kViewFar = 200.0f, kViewFocal = 0.1599f;
constexpr float kViewTilt = 79.97501f;
// The map's orthographic window.
constexpr float kMapWindow = 0.9f;
constexpr int kViewWidth = 128, kViewHeight = 256;
constexpr uint32_t kViewColourFormat = 0, kViewDepthFormat = 49;
constexpr uint32_t kMapClearColour = 0x80000000u;
// Graphics-library groups saved around the map, and its capabilities.
constexpr uint32_t kMapKeptGroups = 0x887, kFogGroup = 0x40;
constexpr int kMapCulling = 15;
constexpr int kMapTexturing = 2, kMapAlphaTest = 4, kMapDepthTest = 5, kMapBlending = 6, kMapFog = 8;

// The mesh: rings from the map's centre out to its rim, each a strip across the sector.
constexpr int kMeshRings = 8, kMeshSteps = 8;
constexpr int kStripVertices = 2 * (kMeshSteps + 1);
struct EnvMesh {
    float positions[kMeshRings][kStripVertices][3];
    float uvs[kMeshRings][kStripVertices][2];
    bool ready = false;
};
EnvMesh g_envMesh;

// The library's matrix for a list of turns from the identity (row vectors, each turn applied
// before the ones already there).
void envTurnMatrix(float out[16], float aboutX, float aboutZ) {
    rvgMatrixMode(0);
    rvgPushMatrix();
    rvgLoadIdentity();
    rvgRotateX(aboutX);
    rvgRotateZ(aboutZ);
    rvgGetMatrix(out);
    rvgPopMatrix();
}

void rowTimes(const float v[3], const float m[16], float out[3]) {
    for (int j = 0; j < 3; ++j) out[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j];
}

// Where a map point (within the unit disc) lands in view 0's picture, as texture coordinates.
// The map point s of a direction v of the camera's frame is (-vx, vy) / |(vx, vy, vz - 1)|: the
// centre looks along the camera's -z, the rim along +z.
void envViewTexel(float sx, float sy, const float view[16], float uv[2]) {
    const float r2 = std::fmin(sx * sx + sy * sy, 1.0f);
    const float k = 2.0f * std::sqrt(1.0f - r2);
    const float v[3] = {-sx * k, sy * k, -(1.0f - 2.0f * r2)};
    float e[3];
    rowTimes(v, view, e);
    // The frustum's projection; a direction behind the view keeps to the picture's edge.
    const float w = std::fmax(-e[2], 1e-4f);
    const float x = 2.0f * kViewFocal / (kViewRight - kViewLeft) * e[0] / w + (kViewLeft + kViewRight) / (kViewRight - kViewLeft) * e[2] / w;
    const float y = 2.0f * kViewFocal / (kViewTop - kViewBottom) * e[1] / w + (kViewBottom + kViewTop) / (kViewTop - kViewBottom) * e[2] / w;
    uv[0] = std::fmin(std::fmax(0.5f + 0.5f * x, 0.0f), 1.0f);
    uv[1] = std::fmin(std::fmax(0.5f - 0.5f * y, 0.0f), 1.0f);
}

void buildEnvMesh() {
    // View 0 and the fold's mesh frame: the map turned by 240 degrees holds view 0's sector
    // where the mesh lies; the other views' turns keep to the same mesh.
    float view[16], fold[16];
    envTurnMatrix(view, kViewTilt, 0.0f);
    envTurnMatrix(fold, 0.0f, 240.0f);
    // The sector's middle: the map point of view 0's forward direction, in the mesh's frame.
    const float forwardView[3] = {0.0f, 0.0f, -1.0f};
    float forward[3];
    // Back from the view's frame (a pure turn: its transpose).
    for (int j = 0; j < 3; ++j)
        forward[j] = forwardView[0] * view[4 * j] + forwardView[1] * view[4 * j + 1] + forwardView[2] * view[4 * j + 2];
    const float m = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + (forward[2] - 1.0f) * (forward[2] - 1.0f));
    const float mapX = -forward[0] / m, mapY = forward[1] / m;
    // Into the mesh's frame: the fold's turn undone (its transpose).
    const float meshX = mapX * fold[0] + mapY * fold[1], meshY = mapX * fold[4] + mapY * fold[5];
    const float middle = std::atan2(meshY, meshX);
    constexpr float kThird = 2.0943951f;
    for (int ring = 0; ring < kMeshRings; ++ring) {
        for (int step = 0; step <= kMeshSteps; ++step) {
            const float a = middle - kThird * 0.5f + kThird * float(step) / kMeshSteps;
            for (int side = 0; side < 2; ++side) {
                const float radius = float(ring + side) / kMeshRings;
                float* p = g_envMesh.positions[ring][2 * step + side];
                p[0] = radius * std::cos(a);
                p[1] = radius * std::sin(a);
                p[2] = 0.0f;
                // The map point that vertex folds to, then its place in view 0.
                const float sx = p[0] * fold[0] + p[1] * fold[4], sy = p[0] * fold[1] + p[1] * fold[5];
                envViewTexel(sx, sy, view, g_envMesh.uvs[ring][2 * step + side]);
            }
        }
    }
    g_envMesh.ready = true;
}

void drawEnvMesh() {
    for (int ring = 0; ring < kMeshRings; ++ring) {
        // Recorded by reference: the strip's arrays live in the frame's packet buffer.
        auto* positions = static_cast<float*>(gfx_alloc_tail(uint32_t(3 * kStripVertices + 3) / 4));
        auto* uvs = static_cast<float*>(gfx_alloc_tail(uint32_t(2 * kStripVertices + 3) / 4));
        if (!positions || !uvs) return;
        const float* p = &g_envMesh.positions[ring][0][0];
        const float* t = &g_envMesh.uvs[ring][0][0];
        for (int i = 0; i < 3 * kStripVertices; ++i) positions[i] = p[i];
        for (int i = 0; i < 2 * kStripVertices; ++i) uvs[i] = t[i];
        rvgDrawArrays(positions, nullptr, nullptr, uvs, kStripVertices);
    }
}

const uint8_t* envCourseLighting(const CourseBlock& c) {
    const uint32_t at = courseHeaderOffset(c, course::kLighting);
    return at && c.fits(at, course::kLightingSize) ? c.data + at : nullptr;
}

// The draw state the map changes beyond the library's attribute groups: the capabilities it
// switches, the depth writes, the colour and the colour scale and offset, put back after it.
struct EnvDrawState {
    bool texturing, alphaTest, depthTest, blending, fog, culling, depthWrites;
    uint32_t colour;
    float scale[4], offset[4];

    EnvDrawState() {
        const RvgContext& c = rvgContext;
        texturing = c.primAttributes & 0x10;
        blending = c.primAttributes & 0x40;
        fog = c.primAttributes & 0x20;
        alphaTest = c.context[GS_TEST] & 1;
        depthTest = c.depthTestOn;
        culling = c.culling;
        depthWrites = !c.depthWritesOff;
        colour = c.colour;
        std::memcpy(scale, rvgLighting.colourScale, sizeof scale);
        std::memcpy(offset, rvgLighting.colourOffset, sizeof offset);
    }
    static void set(int capability, bool on) {
        if (on) rvgEnable(capability);
        else rvgDisable(capability);
    }
    void restore() const {
        set(kMapTexturing, texturing);
        set(kMapBlending, blending);
        set(kMapFog, fog);
        set(kMapAlphaTest, alphaTest);
        set(kMapDepthTest, depthTest);
        set(kMapCulling, culling);
        rvgDepthMask(depthWrites ? 1 : 0);
        rvgColor(colour);
        std::memcpy(rvgLighting.colourScale, scale, sizeof scale);
        std::memcpy(rvgLighting.colourOffset, offset, sizeof offset);
    }
};

void bindEnvView(const FrameBuffer& colour) {
    RvgTexRecord r;
    colour.describeTexture(&r);
    rvgTexRecordParameter(&r, 2, 1);
    rvgTexRecordParameter(&r, 3, 1);
    rvgBindTexture(&r);
    rvgTexFunction(1);
}

}  // namespace

DynamicEnvmapCamera::DynamicEnvmapCamera() = default;

void DynamicEnvmapCamera::applyView() { rvgMultMatrix(matrix); }

void DynamicEnvmapCamera::setPosition(float x, float y, float z) {
    position[0] = x, position[1] = y, position[2] = z;
    rvgPushMatrix();
    rvgClearTranslation();
    rvgRotateY(180.0f);
    rvgRotateX(-tilt);
    rvgTranslate(-x, -y - heightOffset, -z);
    rvgGetMatrix(matrix);
    rvgPopMatrix();
}

void DynamicEnvmapCamera::setFromCar(const dynamics::CarDynamics& car, float fraction) {
    setPosition(dynamics::carDynamicsPosXAt(car, fraction), dynamics::carDynamicsPosYAt(car, fraction),
                dynamics::carDynamicsPosZAt(car, fraction));
}

void DynamicEnvmapCamera::setFromView(CameraBase& view, const dynamics::CarDynamics* car, float fraction) {
    rvgMatrixMode(0);
    rvgPushMatrix();
    rvgLoadIdentity();
    view.applyView();
    if (car) setFromCar(*car, fraction);
    else setPosition(position[0], position[1], position[2]);
    rvgPopMatrix();
}

void envMapModelRelocate() { buildEnvMesh(); }


void envMapColourApply(const uint8_t* lighting) {
    using namespace course;
    rvgColorOffset(0.0f, 0.0f, 0.0f, 0.0f);
    const float b = lightingFloat(lighting, kLightingEnvBrightness);
    rvgColorScale(lightingFloat(lighting, kLightingEnvColour) * b, lightingFloat(lighting, kLightingEnvColour + 4) * b,
                  lightingFloat(lighting, kLightingEnvColour + 8) * b, lightingFloat(lighting, kLightingEnvColour + 12) * b);
}

namespace {
EnvmapScaleHooks gScale;

void pushScale(const CourseBlock& c) {
    if (gScale.push) gScale.push(c);
}

void popScale(const CourseBlock& c) {
    if (gScale.pop) gScale.pop(c);
}
}  // namespace

void setEnvmapScaleHooks(const EnvmapScaleHooks& hooks) { gScale = hooks; }

void courseEnvDraw(const CourseBlock& c, const CameraBase& camera, const CourseVisibleList* list) {
    const uint8_t* lighting = envCourseLighting(c);
    rvgEnable(kMapDepthTest);
    rvgClear(3);
    // Unfogged, as the course's sky.
    rvgPushAttrib(kFogGroup);
    rvgFogRange(0.0f, 1.0f);
    rvgPushMatrix();
    const_cast<CameraBase&>(camera).applyView();
    // The sky stays around the eye.
    rvgPushMatrix();
    rvgClearTranslation();
    pushScale(c);
    rvgRotateX(course::lightingFloat(lighting, course::kLightingEnvSkyTilt));
    rvgRotateY(course::lightingFloat(lighting, course::kLightingEnvSkyTurn));
    setModelSetCallback(nullptr);
    if (void* sky = courseModelSet(c, course::kEnvSkyModels)) drawModelSet(sky);
    popScale(c);
    rvgPopMatrix();
    rvgClear(2);
    pushScale(c);
    if (void* set = courseModelSet(c, course::kEnvModels)) {
        if (list && list->blocks) {
            beginModelSetDraw(set);
            const int models = modelSetModelCount(set);
            for (uint32_t i = 0; i < list->count; ++i)
                if (list->blocks[i] < models) drawModel(set, list->blocks[i]);
            endModelSetDraw();
        } else {
            drawModelSet(set);
        }
    }
    popScale(c);
    rvgPopMatrix();
    rvgPopAttrib();
}

void renderDynamicEnvmap(const FrameBuffer& target, const CourseBlock& course, const DynamicEnvmapCamera& camera,
                         int32_t address, float scaleFactor) {
    if (target.address < 0) return;
    if (!g_envMesh.ready) buildEnvMesh();
    const EnvDrawState kept;
    rvgPushAttrib(kMapKeptGroups);
    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgMatrixMode(0);
    rvgPushMatrix();
    envMapColourApply(envCourseLighting(course));
    target.drawInto();
    rvgClearColor(kMapClearColour);
    rvgClear(1);

    FrameBuffer colour, depth;
    if (address < 0) {
        colour.create(kViewColourFormat, kViewWidth, kViewHeight, "environment map view");
        depth.create(kViewDepthFormat, kViewWidth, kViewHeight, "environment map depth");
    } else {
        colour.psm = kViewColourFormat, colour.width = kViewWidth, colour.height = kViewHeight;
        colour.setAddress(address);
        depth.psm = kViewDepthFormat, depth.width = kViewWidth, depth.height = kViewHeight;
        depth.setAddress(address + kViewWidth * kViewHeight);
    }
    if (colour.address >= 0 && depth.address >= 0) {
        CourseVisibleList list;
        const bool listed = courseHeaderOffset(course, course::kEnvGrid) != 0;
        if (listed)
            list = courseVisibleList(course, courseVisibilityAt(course, courseHeaderOffset(course, course::kEnvGrid), camera.position[0],
                                                                camera.position[1], camera.position[2]));
        for (int i = 0; i < 3; ++i) {
            rvgMatrixMode(1);
            rvgLoadIdentity();
            rvgFrustum(kViewLeft, kViewRight, kViewBottom, kViewTop, kViewNear, kViewFar * scaleFactor, kViewFocal);
            rvgMatrixMode(0);
            rvgLoadIdentity();
            rvgRotateX(kViewTilt);
            rvgRotateZ(float(i) * -120.0f);
            colour.drawInto();
            depthOf(depth).apply();
            rvgClearColor(kMapClearColour);
            courseEnvDraw(course, camera, listed ? &list : nullptr);
            rvgTexFlush();

            // The view folded into its sector of the map.
            target.drawInto();
            rvgPushAttrib(kMapKeptGroups);
            rvgDisable(kMapDepthTest);
            rvgDisable(kMapCulling);
            rvgDepthMask(0);
            rvgDisable(kMapBlending);
            rvgDisable(kMapAlphaTest);
            rvgDisable(kMapFog);
            rvgEnable(kMapTexturing);
            rvgColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            bindEnvView(colour);
            rvgMatrixMode(1);
            rvgLoadIdentity();
            rvgOrtho(-kMapWindow, kMapWindow, -kMapWindow, kMapWindow, -1.0f, 1.0f);
            rvgMatrixMode(0);
            rvgLoadIdentity();
            rvgRotateZ(240.0f - float(i) * 120.0f);
            drawEnvMesh();
            rvgTexFunction(0);
            rvgPopAttrib();
        }
    }
    rvgTexFlush();
    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(0);
    rvgPopMatrix();
    rvgPopAttrib();
    kept.restore();
    if (address < 0) {
        colour.releaseVram();
        depth.releaseVram();
    }
}

void drawDynamicEnvmap(const FrameBuffer& target, const CourseBlock& course, CameraBase& view,
                       const dynamics::CarDynamics* car, int32_t address, float fraction) {
    DynamicEnvmapCamera camera;
    camera.setFromView(view, car, fraction);
    renderDynamicEnvmap(target, course, camera, address, gScale.largest ? gScale.largest(course) : 1.0f);
}

void clearDynamicEnvmap(const FrameBuffer& target) {
    if (target.address < 0) return;
    rvgPushAttrib(kMapKeptGroups);
    target.drawInto();
    rvgClearColor(kMapClearColour);
    rvgClear(1);
    rvgPopAttrib();
}

void dynamicEnvmapPass(const FrameBuffer& target, const CourseBlock& course, CameraBase& view,
                       const dynamics::CarDynamics* car, int32_t address, float fraction, bool fullDetail) {
    const uint32_t flags = course::lightingWord(envCourseLighting(course), course::kLightingFlags);
    if (fullDetail && (flags & course::kLightingEnvMapClearedInFullDetail)) clearDynamicEnvmap(target);
    else drawDynamicEnvmap(target, course, view, car, address, fraction);
}
