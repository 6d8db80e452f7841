/*
 * Draws a car's body model set and answers what the set asks back while it is drawn. Each draw
 * registers the object as the set's callback, draws one model number and takes the callback off
 * again, so selectBranch and levelOfDetail answer from the fields as they stand at that moment.
 * Without a set from setModel, the draws and animation steps do nothing. setBrake feeds both the
 * brake branch and the lamp glow of drawBody.
 */
#include "game/carmodel/car_model.h"

#include <algorithm>
#include <cstring>

#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_texture.h"
#include "game/gl/vu_math.h"

// The result picks the branch. Types 1 to 8 also set the animation fraction as a side effect, and
// an unknown type takes branch 0.
int CarModel::selectBranch(int type) {
    switch (type) {
    case 0: return brakeOn;
    case 1: case 2: case 3: case 4: setModelAnimationFraction(wheel[type - 1]); return 0;
    case 5: setModelAnimationFraction(steeringWheel); return 0;
    case 6: setModelAnimationFraction(wing); return 0;
    case 7:
        // The eyes look along x until x rests at its middle; then the y pose is drawn instead.
        if (faceEyeX == 0.5f) {
            setModelAnimationFraction(faceEyeY);
            return 1;
        }
        setModelAnimationFraction(faceEyeX);
        return 0;
    case 8: setModelAnimationFraction(faceValue); return face;
    case 9: return faceNumber;
    case 10: return animationId;
    default: return 0;
    }
}

int CarModel::levelOfDetail(float size) {
    if (forcedLevel >= 0) return forcedLevel;
    // Single precision throughout: 200 x 0.33 is exactly 66.
    const float t = levelThreshold;
    const float third = t * 0.33f;
    // With the default threshold of 220 the limits are 220 and about 72.6: size 300 gives level 0,
    // 100 gives 1 and 50 gives 2. A size equal to a limit takes the higher level number.
    return size > t ? 0 : size > third ? 1 : 2;
}

bool CarModel::setModel(void* set, uint32_t bytes, bool relocate) {
    modelSet = nullptr;
    colourCount = 0;
    if (!set) return false;
    if (relocate && !relocateModelSet(set, bytes, "car body")) return false;
    modelSet = set;
    colourCount = modelSetClutVariations(set);
    return true;
}

void CarModel::clearModel() {
    if (modelSet) modelSetForgetTextures(modelSet);
    modelSet = nullptr;
    colourCount = 0;
}

void CarModel::setBrake(bool on) {
    brakeOn = on ? 1 : 0;
    // The oldest tick drops off the front: 0,1,1,0 with the brake now on becomes 1,1,0,1, and
    // brakeLevel gives 0.75. The ranges overlap, hence memmove.
    std::memmove(brakeHistory, brakeHistory + 1, 3);
    brakeHistory[3] = uint8_t(brakeOn);
}

float CarModel::brakeLevel() const {
    int n = 0;
    for (uint8_t b : brakeHistory) n += b != 0;
    return float(n) / 4.0f;
}

int CarModel::colourDrawn() const {
    if (colourCount <= 0) return 0;
    if (colour >= 0 && colour < colourCount) return colour;
    // The remainder keeps the sign of the colour: with 4 variations, 6 gives 2, while -1 gives -1
    // and is brought up to 3.
    int c = colour % colourCount;
    return c < 0 ? c + colourCount : c;
}

void CarModel::drawBody() {
    if (!modelSet) return;
    int c = colourDrawn();
    selectModelSetClutVariation(modelSet, c);
    selectModelSetMaterials(modelSet, c);
    setModelSetCallback(this);
    // The body's materials at full ambient, diffuse and specular; the brake lamps glow with
    // the brake history.
    rvgOverrideEnable(4097);
    rvgMaterialFactor1(2, 1.0f);
    rvgMaterialFactor1(4, 1.0f);
    rvgMaterialFactor1(3, brakeLevel());
    drawModelSetModel(modelSet, kBody);
    rvgOverrideDisable(4097);
    setModelSetCallback(nullptr);
}

// The light is read only when flattening, so it may be null otherwise.
void CarModel::drawShadowPass(int model, bool flatten, const float light[3], const float* tint, float strength) {
    if (!modelSet) return;
    if (tint) {
        rvgColorOffset(tint[0], tint[1], tint[2], 0.0f);
        rvgColorScale(1.0f, 1.0f, 1.0f, tint[3] * strength);
    }
    setModelSetCallback(this);
    float lightInModel[4] = {0, 0, 0, 1};
    if (flatten) {
        float m[4][4], inverse[4][4];
        // Read before the lift and the flattening change the matrix; its inverse brings the light
        // into the model's own space.
        rvgGetMatrix(&m[0][0]);
        vu_matrix_inverse(inverse, m);
        const float l[4] = {light[0], light[1], light[2], 1.0f};
        vu_vector_transform(lightInModel, l, inverse);
    }
    // The shadow lies just above the ground: its depth range moves and it is lifted 2 cm.
    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgDepthShift(0.005f);
    rvgMatrixMode(0);
    rvgPushMatrix();
    rvgTranslate(0.0f, 0.02f, 0.0f);
    if (flatten) {
        // Slides each point along x and z by its height times the light's x and z, then sets the
        // height to 0: with light x 0.5 and z -0.25, point (1, 2, 3) lands on (2, 0, 2.5).
        // Multiplied after the translation, it acts on the points first, so the lift is kept.
        const float f[16] = {1, 0, 0, 0, lightInModel[0], 0, lightInModel[2], 0, 0, 0, 1, 0, 0, 0, 0, 1};
        rvgMultMatrix(f);
    }
    drawModelSetModel(modelSet, model);
    rvgPopMatrix();
    // Each matrix is popped in the mode it was pushed in, and mode 0 is left current.
    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(0);
    setModelSetCallback(nullptr);
}

void CarModel::drawGroundShadowModel() { drawShadowPass(kGroundShadow, false, nullptr, nullptr, 1.0f); }

void CarModel::drawShadowModel(const float tint[4]) { drawShadowPass(kTintedShadow, false, nullptr, tint, 1.0f); }

void CarModel::drawLightShadowModel(const float tint[4], const float light[3], float strength) {
    drawShadowPass(kLampShadow, true, light, tint, strength);
}

void CarModel::drawShadowModelPlain() {
    if (!modelSet) return;
    // A neutral offset and scale, so that a tint from an earlier shadow does not carry over.
    rvgColorOffset(0.0f, 0.0f, 0.0f, 0.0f);
    rvgColorScale(1.0f, 1.0f, 1.0f, 1.0f);
    setModelSetCallback(this);
    drawModelSetModel(modelSet, kTintedShadow);
    setModelSetCallback(nullptr);
}

void CarModel::stepAnimations() {
    if (modelSet) stepModelSetAnimations(modelSet, 1.0f / 60.0f, animationId);
}

void CarModel::applyPaletteAnimations() {
    if (modelSet) applyModelSetPaletteAnims(modelSet);
}

void CarModel::resetAnimations(int id) {
    if (!modelSet) return;
    // Kept for stepAnimations and for branch type 10, which both use the id later.
    animationId = id;
    resetModelSetPaletteAnims(modelSet, id);
}
