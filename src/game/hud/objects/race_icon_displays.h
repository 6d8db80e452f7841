// Timed pictures of the head-up display: a car's icon, the replay camera-mode sign, and the
// replay logo's fader.
#pragma once

#include <cstdint>

#include "game/hud/objects/race_display_object.h"

class RaceCarIconDisplay : public RaceDisplayObjectBase {
public:
    using RaceDisplayObjectBase::draw;
    void update() override;
    void draw() override;

    const void* icon = nullptr;  // a car icon record: its 64 x 32 image (32-bit texels) first
    float elapsed = 0.0f;
    float duration = 0.0f;
    int32_t blink = 0;
};

class RaceReplayModeDisplay : public RaceDisplayObjectBase {
public:
    using RaceDisplayObjectBase::draw;
    void update() override;
    void draw() override;
    void setMode(int mode);

    const void* leftSign = nullptr;
    const void* rightSign = nullptr;
    const void* modePicture = nullptr;
    float timer = 0.0f;
    int32_t mode = -1;

private:
    bool looked_ = false;
};

// The replay logo: waits, fades in, stays, fades out and waits again (ticks of 1/60 s).
struct RaceDisplayLogoFader {
    void update();
    void draw();

    int32_t state = 0;
    int32_t timer = 0;
    float alpha = 0.0f;
    const void* logoPicture = nullptr;
    int32_t altLogo = 0;
};
