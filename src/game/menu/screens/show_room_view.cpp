/*
 * Draws a menu car and its tyres, either several times into an off-screen buffer and averaged, or
 * once straight into the frame. draw is the entry: it saves the matrices, buffers and texture
 * table, asks showRoomPassPlan how many passes to make and where the paint changes, then calls
 * drawCar for each pass. allocateBuffers has to run before it, while the screen is still the draw
 * buffer, or the averaged path is not taken. Both paths share applyProjection, setUpLights and
 * drawCar, so a change there shows in the car and in its reflection alike.
 */
#include "game/menu/screens/show_room_view.h"

#include <cstring>

#include "game/carmodel/car_model.h"
#include "game/carmodel/tyre_model.h"
#include "game/fonts/widescreen.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/screen_buffers.h"
#include "game/menu/car/menu_car_camera.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/car/showroom_presets.h"
#include "game/menu/framework/menu_resident.h"
#include "base/log/log.h"
#include "base/stdlib/game_printf.h"

namespace {

constexpr float kDegrees = 57.29578f;
constexpr int kDepthTest = 5, kAlphaTest = 4, kBlending = 6, kFog = 8;
constexpr uint32_t kPsm32 = 0;
// Blend selectors: the source over the drawing at a fixed strength, and the source added.
constexpr uint32_t kBlendFixed = 100, kBlendAddFixed = 104, kBlendSourceAlpha = 0x44;
constexpr int kScreenBlendLerp = 5;
constexpr int kArrayLightingCap = 100;
constexpr int kDecal = 1;
constexpr float kMirrorLevel = 0.65f;
// Attribute groups: draw, depth and blend buffers, viewport, scissor.
constexpr uint32_t kBufferGroups = 0x887;

// The buffer drawn into now, as a frame buffer.
void currentDrawBuffer(FrameBuffer* screen) {
    uint32_t address = 0, psm = 0;
    int w = 0, h = 0;
    rvgGetDrawBuffer(&address, &psm, &w, &h);
    screen->psm = psm, screen->width = w, screen->height = h;
    screen->setAddress(int32_t(address));
}

// Exchanges 1 and 2 and returns other values as they came.
int otherFace(int face) { return face == 1 ? 2 : face == 2 ? 1 : face; }

// One buffer laid whole over another, texel for texel: its colours alone (the target's alpha and
// depth kept), or blended by the selector at a fixed strength.
void copyPicture(const FrameBuffer& source, const FrameBuffer& target, bool blended, uint32_t selector = 0,
                 float strength = 1) {
    source.bindAsTexture();
    target.drawInto();
    rvgTexParameter(3, 0);
    rvgTexParameter(2, 0);
    rvgTexFunction(kDecal);
    rvgDisable(kAlphaTest);
    rvgDisable(kDepthTest);
    rvgDisable(kFog);
    rvgDepthMask(0);
    if (blended) {
        rvgEnable(kBlending);
        rvgBlendFunc(selector, strength);
    } else {
        rvgDisable(kBlending);
        rvgColorMask(1, 1, 1, 0);
    }
    rvgColor4f(1, 1, 1, 1);
    rvgDrawTexRectStrips(0, 0, float(target.width), float(target.height), 0, 0, float(source.width),
                         float(source.height));
    // These go back to fixed defaults, not to what the caller had set. The alpha test, depth test
    // and fog stay off, so a caller that goes on to draw a car must enable the depth test again.
    rvgColorMask(1, 1, 1, 1);
    rvgDepthMask(1);
    rvgDisable(kBlending);
    rvgTexFunction(0);
}

}  // namespace

// The switch moves towards the first pass as fade grows. With 4 passes and fade 0.5, int(3 * 0.5)
// + 1 = 2: passes 0 and 1 take the first colour, 2 and 3 the second. At fade 0 the switch would
// fall at the end, so the default plan of a single pass is kept and no time goes into equal
// passes.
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

// The weights 1, 1/2, 1/3 and so on keep a running average: each pass ends with an equal share,
// and the first replaces whatever the accumulation held before.
float showRoomPassWeight(const ShowRoomPassPlan& plan, int w, float fade) {
    float weight = 1.0f / float(w + 1);
    // Two passes can only switch at 1, so the fade has to come from the weight instead: 1/2 * fade
    // / (1/2) gives the second colour a share of exactly fade.
    if (plan.count == 2 && w >= plan.switchAt) weight *= fade / (float(plan.switchAt) / float(plan.count));
    return weight;
}

void ShowRoomView::applyProjection() {
    rvgMatrixMode(1);
    rvgLoadIdentity();
    if (camera) camera->applyProjection();
    rvgPixelRatio(1.098f);
    if (widescreen_scale_x() != 1.0f) rvgScale(widescreen_scale_x(), 1, 1);
    // With the default 640 by 224 this factor is 640 * 0.35 / 224 = 1, so it changes the picture
    // only for other proportions of width and height.
    rvgScale(1, width * 0.35f / height, 1);
    rvgMatrixMode(0);
}

// The lights are set under an identity matrix of their own, before drawCar applies the camera's
// view. For the reflection that matrix is flipped in y, to match the flipped car.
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
        // The ambient colour takes values 0 to 3 and each light the next 16, so the lights start
        // at 4, 20 and 36. A light that is missing, beyond lightCount or flagged off is disabled
        // explicitly, because an earlier draw may have left it on.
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
        // The inversion is done on a pushed copy, so the view the car is drawn with stays as it
        // is.
        rvgPushMatrix();
        rvgInvertMatrix();
        rvgGetMatrix(inverse);
        rvgPopMatrix();
        rvgLightMatrix(inverse);
    } else {
        carModel.drawShadowModelPlain();
        // Both shadows are drawn before the ride height and pitch are applied, so they stay on the
        // floor while the body moves. The reflection has neither.
        drawFloorShadow();
    }
    const ShowRoomCar* car = showRoomCar;
    float pitch = 0;
    const float ride = car ? car->bodyHeight(car->params().gearbox.tyreRadius[0], &pitch) : 0.0f;
    rvgTranslate(0, ride, 0);
    rvgRotateX(pitch);
    carModel.drawBody();
    for (int i = 0; tyres && car && i < 4; ++i) {
        rvgPushMatrix();
        // The wheels are placed inside the body's raised and pitched matrix, so their positions
        // are relative to the body and not to the floor. Without a show-room car there are no
        // places to read, and the tyres are left out.
        rvgTranslate(car->wheelX(i), car->wheelHeight(i), car->wheelZ(i));
        tyres[i].draw(car->wheelSteer(i) * kDegrees, car->wheelCamber(i) * kDegrees, true, tyreFlag);
        rvgPopMatrix();
    }
    rvgCullFace(cull);
    rvgPopMatrix();
    rvgMaterialLevel(0, 1.0f);
}

// With 4 passes and the switch at 1, three passes against one give the second colour; with the
// switch at 2 the count is even and the first colour stays.
int showRoomColourShown(const ShowRoomPassPlan& plan, int colourFrom, int colourTo) {
    if (plan.count <= 1) return colourFrom;
    return plan.count - plan.switchAt > plan.switchAt ? colourTo : colourFrom;
}

void ShowRoomView::allocateBuffers() {
    FrameBuffer screen;
    currentDrawBuffer(&screen);
    const int w = screen.width, h = screen.height;
    // A negative address marks a buffer that holds no memory. Buffers that already match the
    // screen's size are kept, so repeated calls cost nothing, and a change of size makes them
    // anew.
    if (pass_.address < 0 || pass_.width != w || pass_.height != h) pass_.createLike(screen, kPsm32, "menu car pass");
    if (accumulation_.address < 0 || accumulation_.width != w || accumulation_.height != h)
        accumulation_.createLike(screen, kPsm32, "menu car accumulation");
}

void ShowRoomView::releaseBuffers() {
    pass_.releaseVram();
    accumulation_.releaseVram();
    pass_.reset();
    accumulation_.reset();
}

bool ShowRoomView::buffersAllocated() const { return pass_.address >= 0 && accumulation_.address >= 0; }

// The environment texture set, resident, as the first record of the texture table (the number
// the reflecting parts name) and the far wheel faces' texture.
void ShowRoomView::applyEnvironment() {
    // Static because the tyre settings keep a pointer to the record after this method returns; a
    // local would leave them pointing at a dead stack slot.
    static RvgTexRecord environment;
    if (!textures) return;
    kzqx_menu::makeResident(textures);
    if (!texture_set_record(textures, 0, &environment)) return;
    rvgSetTextureTable(&environment, 1);
    tyreDrawSettings().environment = &environment;
}

// The floor picture: a quad just above the floor, as long and wide as the car, blended over
// what is drawn by its alpha; depth tested, not written. Its arrays live in the frame's buffer
// (the strip is recorded by reference).
void ShowRoomView::drawFloorShadow() {
    RvgTexRecord picture;
    if (!floorShadow || floorHalfLength <= 0 || floorHalfWidth <= 0) return;
    kzqx_menu::makeResident(floorShadow);
    if (!texture_set_record(floorShadow, 0, &picture)) return;
    // The counts agree with units of 16 bytes for four corners: 12 floats of position make 3, 8
    // floats of texture coordinates make 2 and 4 packed colours make 1.
    auto* positions = static_cast<float*>(gfx_alloc_tail(3));
    auto* uvs = static_cast<float*>(gfx_alloc_tail(2));
    auto* colours = static_cast<uint32_t*>(gfx_alloc_tail(1));
    if (!positions || !uvs || !colours) return;
    const float w = floorHalfWidth, l = floorHalfLength, y = 0.01f;
    const float corners[12] = {-w, y, -l, w, y, -l, -w, y, l, w, y, l};
    const float texels[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    std::memcpy(positions, corners, sizeof corners);
    std::memcpy(uvs, texels, sizeof texels);
    for (int i = 0; i < 4; ++i) colours[i] = 0x80808080u;
    rvgBindTexture(&picture);
    rvgTexFunction(0);
    rvgEnable(kBlending);
    rvgBlendFunc(kBlendSourceAlpha, 1);
    rvgDepthMask(0);
    // The picture's own colours: not lit by the show-room lights.
    const bool arrayLit = (rvgContext.lightingChanges & kArrayLighting) != 0;
    rvgDisable(kArrayLightingCap);
    rvgDrawArrays(positions, nullptr, colours, uvs, 4);
    if (arrayLit) rvgEnable(kArrayLightingCap);
    rvgDepthMask(1);
    rvgDisable(kBlending);
}

void ShowRoomView::drawStraight(CarModel& carModel, MenuTireModel* tyres, int colour, bool mirrorPass, bool tyreFlag,
                                float alpha) {
    carModel.setColour(colour);
    for (int i = 0; tyres && i < 4; ++i) tyres[i].colour = uint32_t(colour);
    depthOf(screenBuffers().fieldDepth).apply();
    // When clearDepth is false the depth of the car drawn before is kept, so the two cars can hide
    // each other correctly.
    if (clearDepth) rvgClear(2);
    applyProjection();
    // There is no average to blend here, so alpha darkens the car's colours instead of letting the
    // screen through. A reflection at alpha 0.5 is drawn at 0.5 * 0.65 = 0.325.
    const float level = mirrorPass ? alpha * kMirrorLevel : alpha;
    rvgColorScale(level, level, level, 1);
    rvgEnable(kDepthTest);
    drawCar(carModel, tyres, mirrorPass, tyreFlag);
    rvgDisable(kDepthTest);
    rvgColorScale(1, 1, 1, 1);
}

void ShowRoomView::draw(CarModel& carModel, MenuTireModel* tyres, int colourFrom, int colourTo, bool mirrorPass,
                        bool brakeOn, bool tyreFlag, float alpha, float fade, int passes) {
    FrameBuffer screen;
    // Taken before any other buffer is selected, since the averaged path draws into pass_ and
    // needs this record to find its way back to the screen.
    currentDrawBuffer(&screen);
    // Leaving here is balanced, because nothing else has been pushed or changed yet.
    if (!rvgPushAttrib(kBufferGroups)) return;
    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgMatrixMode(0);
    rvgPushMatrix();
    int tableCount = 0;
    const RvgTexRecord* table = rvgGetTextureTable(&tableCount);
    const RvgTexRecord* tyreEnvironment = tyreDrawSettings().environment;

    carModel.setBrake(brakeOn);
    // The whole history gets the present state, so no brake state from earlier frames is mixed in.
    for (uint8_t& b : carModel.brakeHistory) b = brakeOn ? 1 : 0;
    carModel.setColour(colourFrom);
    for (int i = 0; tyres && i < 4; ++i) tyres[i].colour = uint32_t(colourFrom);
    applyEnvironment();

    const ShowRoomPassPlan plan = showRoomPassPlan(passes, fade);
    if (!passBuffers) {
        drawStraight(carModel, tyres, showRoomColourShown(plan, colourFrom, colourTo), mirrorPass, tyreFlag, alpha);
    } else if (!buffersAllocated()) {
        if (log_once("menu car passes", ""))
            gamePrintf("PC: menu car: no graphics memory for its pass buffers: drawn straight into the frame\n");
        drawStraight(carModel, tyres, showRoomColourShown(plan, colourFrom, colourTo), mirrorPass, tyreFlag, alpha);
    } else {
        // Each pass into the pass buffer over the frame's depth, averaged into the accumulation.
        pass_.drawInto();
        accumulation_.setAsSource();
        depthOf(screenBuffers().fieldDepth).apply();
        applyProjection();
        for (int pass = 0; pass < plan.count; ++pass) {
            // A plan of one pass has its switch at 1, which the loop does not reach, so the car
            // keeps the first colour.
            if (pass == plan.switchAt) {
                carModel.setColour(colourTo);
                for (int i = 0; tyres && i < 4; ++i) tyres[i].colour = uint32_t(colourTo);
            }
            rvgClearColor(0);
            // Each pass starts from an empty buffer, or the car of the pass before would stay in
            // the picture. clearDepth is not consulted on this path.
            rvgClear(3);
            // The car stands over the picture behind it; its reflection is added over it later.
            if (!mirrorPass) copyPicture(screen, pass_, false);
            // Has to follow copyPicture, which leaves the depth test off.
            rvgEnable(kDepthTest);
            drawCar(carModel, tyres, mirrorPass, tyreFlag);
            rvgDisable(kDepthTest);
            rvgScreenBlend(kScreenBlendLerp, showRoomPassWeight(plan, pass, fade));
        }
        // The average over the screen: the car at its alpha, the reflection added fainter.
        screen.drawInto();
        copyPicture(accumulation_, screen, true, mirrorPass ? kBlendAddFixed : kBlendFixed,
                    mirrorPass ? alpha * kMirrorLevel : alpha);
    }
    // The lights, the texture table and the tyres' environment are not covered by the pushed
    // attribute groups as this method uses them, so they are put back by hand.
    for (int light = 101; light <= 104; ++light) rvgDisable(light);
    rvgSetTextureTable(table, tableCount);
    tyreDrawSettings().environment = tyreEnvironment;

    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(0);
    rvgPopMatrix();
    rvgPopAttrib();
}
