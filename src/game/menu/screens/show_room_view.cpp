#include "game/menu/screens/show_room_view.h"

#include "game/carmodel/car_model.h"
#include "game/carmodel/tyre_model.h"
#include "game/fonts/widescreen.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_texture.h"
#include "game/gl/screen_buffers.h"
#include "game/menu/car/menu_car_camera.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/car/showroom_presets.h"

namespace {

constexpr float kDegrees = 57.29578f;
constexpr int kDepthTest = 5;
// Attribute groups: draw, depth and blend buffers, viewport, scissor.
constexpr uint32_t kBufferGroups = 0x887;

int otherFace(int face) { return face == 1 ? 2 : face == 2 ? 1 : face; }

}  // namespace

ShowRoomPassPlan showRoomPassPlan(int passes, float fade) {
    ShowRoomPassPlan plan;
    if (passes < 1) passes = 1;
    const int t = int(float(passes - 1) * (1.0f - fade)) + 1;
    if (t < passes) {
        plan.count = passes;
        plan.switchAt = t;
    }
    return plan;
}

float showRoomPassWeight(const ShowRoomPassPlan& plan, int w, float fade) {
    float weight = 1.0f / float(w + 1);
    if (plan.count == 2 && w >= plan.switchAt) weight *= fade / (float(plan.switchAt) / float(plan.count));
    return weight;
}

void ShowRoomView::applyProjection() {
    rvgMatrixMode(1);
    rvgLoadIdentity();
    if (camera) camera->applyProjection();
    rvgPixelRatio(1.098f);
    if (widescreen_scale_x() != 1.0f) rvgScale(widescreen_scale_x(), 1, 1);
    rvgScale(1, width * 0.35f / height, 1);
    rvgMatrixMode(0);
}

void ShowRoomView::setUpLights(bool mirrorPass) {
    const uint8_t* presets = camera && camera->presets ? camera->presets : showroomPresets();
    const int slot = showroomPresetOf(camera ? camera->kind : 0);
    rvgMatrixMode(0);
    rvgPushMatrix();
    rvgLoadIdentity();
    if (mirrorPass) rvgScale(1, -1, 1);
    if (const float* ambient = showroomPresetValue(presets, 0, slot)) {
        const float scaled[4] = {ambient[0] * ambientLevel, ambient[1] * ambientLevel, ambient[2] * ambientLevel,
                                 ambient[3]};
        rvgLightModelfv(0, scaled);
    }
    for (int k = 0; k < 3; ++k) {
        const int light = 101 + k;
        const float* first = showroomPresetValue(presets, 4 + 16 * k, slot);
        if (!first || k >= lightCount || !showroomPresetFlag(presets, k, slot)) {
            rvgDisable(light);
            continue;
        }
        rvgLightfv(light, 0, first);
        rvgLightfv(light, 1, first + 4);
        rvgLightfv(light, 4, first + 8);
        rvgLightfv(light, 13, first + 12);
        rvgEnable(light);
    }
    rvgPopMatrix();
}

void ShowRoomView::drawCar(CarModel& carModel, MenuTireModel* tyres, bool mirrorPass, bool tyreFlag) {
    rvgMaterialLevel(0, 1.0f - carModel.dirt);
    setUpLights(mirrorPass);
    rvgMatrixMode(0);
    rvgPushMatrix();
    if (camera) camera->applyView();
    const int cull = rvgGetCullFace();
    if (mirrorPass) {
        rvgScale(1, -1, 1);
        // Mirrored, the faces turn the other way round.
        rvgCullFace(otherFace(cull));
        float inverse[16];
        rvgPushMatrix();
        rvgInvertMatrix();
        rvgGetMatrix(inverse);
        rvgPopMatrix();
        rvgLightMatrix(inverse);
    } else {
        carModel.drawShadowModelPlain();
    }
    const ShowRoomCar* car = showRoomCar;
    float pitch = 0;
    const float ride = car ? car->bodyHeight(car->params().gearbox.tyreRadius[0], &pitch) : 0.0f;
    rvgTranslate(0, ride, 0);
    rvgRotateX(pitch);
    carModel.drawBody();
    for (int i = 0; tyres && car && i < 4; ++i) {
        rvgPushMatrix();
        rvgTranslate(car->wheelX(i), car->wheelHeight(i), car->wheelZ(i));
        tyres[i].draw(car->wheelSteer(i) * kDegrees, car->wheelCamber(i) * kDegrees, true, tyreFlag);
        rvgPopMatrix();
    }
    rvgCullFace(cull);
    rvgPopMatrix();
    rvgMaterialLevel(0, 1.0f);
}

int showRoomColourShown(const ShowRoomPassPlan& plan, int colourFrom, int colourTo) {
    if (plan.count <= 1) return colourFrom;
    return plan.count - plan.switchAt > plan.switchAt ? colourTo : colourFrom;
}

void ShowRoomView::draw(CarModel& carModel, MenuTireModel* tyres, int colourFrom, int colourTo, bool mirrorPass,
                        bool brakeOn, bool tyreFlag, float alpha, float fade, int passes) {
    if (!rvgPushAttrib(kBufferGroups)) return;
    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgMatrixMode(0);
    rvgPushMatrix();

    carModel.setBrake(brakeOn);
    for (uint8_t& b : carModel.brakeHistory) b = brakeOn ? 1 : 0;
    const int colour = showRoomColourShown(showRoomPassPlan(passes, fade), colourFrom, colourTo);
    carModel.setColour(colour);
    for (int i = 0; tyres && i < 4; ++i) tyres[i].colour = uint32_t(colour);

    // Straight into the frame over the display's depth buffer, cleared alone: the picture behind
    // stays. The reflection is fainter; both fade in with the car.
    depthOf(screenBuffers().fieldDepth).apply();
    if (clearDepth) rvgClear(2);
    applyProjection();
    const float level = mirrorPass ? alpha * 0.65f : alpha;
    rvgColorScale(level, level, level, 1);
    rvgEnable(kDepthTest);
    drawCar(carModel, tyres, mirrorPass, tyreFlag);
    rvgDisable(kDepthTest);
    rvgColorScale(1, 1, 1, 1);
    for (int light = 101; light <= 104; ++light) rvgDisable(light);

    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(0);
    rvgPopMatrix();
    rvgPopAttrib();
}
