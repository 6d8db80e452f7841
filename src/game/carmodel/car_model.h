// A car's body model set with its draw state: the brake lamps, the wheels, the steering wheel,
// the moving wing and the faces that the set's command streams branch on and animate by, the
// colour drawn, the dirt, and the level of detail by projected size.
#pragma once

#include <cstdint>

#include "game/gl/model_set.h"

class CarModel : public ModelSet::Callback {
public:
    // Body model numbers of the set.
    enum { kBody = 0, kLampShadow = 1, kFrontBrake = 2, kRearBrake = 3, kGroundShadow = 5, kTintedShadow = 6 };

    int selectBranch(int type) override;
    int levelOfDetail(float size) override;

    // Attaches a set (relocated first when asked, over `bytes` of its block) and takes its
    // colour count; false when the set was refused (the model then has no set).
    bool setModel(void* set, uint32_t bytes, bool relocate);
    // Detaches the set; its texture sets are no longer drawn from its memory.
    void clearModel();
    void setColour(int n) { colour = n; }
    // This tick's brake flag: it drives branch 0 and enters the four-tick brake history.
    void setBrake(bool on);
    // The share of the last four ticks the brake was on: 0, 0.25, 0.5, 0.75 or 1.
    float brakeLevel() const;
    // The colour drawn: the colour within the set's variations (0 without any).
    int colourDrawn() const;

    void drawBody();
    void drawGroundShadowModel();
    void drawShadowModel(const float tint[4]);
    void drawLightShadowModel(const float tint[4], const float light[3], float strength);
    void drawShadowModelPlain();
    void stepAnimations();
    void applyPaletteAnimations();
    void resetAnimations(int id);

    int32_t brakeOn = 0;
    int32_t forcedLevel = -1;
    float levelThreshold = 220.0f;
    float wheel[4] = {};
    float steeringWheel = 0.5f;
    void* modelSet = nullptr;
    int32_t colour = 0;
    int32_t colourCount = 0;
    float dirt = 0;
    uint8_t brakeHistory[4] = {};
    float wing = 0;
    float faceEyeX = 0.5f, faceEyeY = 0.5f;
    int32_t face = 0;
    float faceValue = 0;
    int32_t faceNumber = 0;
    int32_t animationId = -1;

private:
    // The tint (null: the colour offset and scale are left as they are) goes through the
    // library's colour offset and scale, its alpha times the strength.
    void drawShadowPass(int model, bool flatten, const float light[3], const float* tint, float strength);
};
