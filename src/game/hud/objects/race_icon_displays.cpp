/*
 * Runs three timed pictures: a car icon made of raw texels, a camera-mode sign between two side
 * pictures, and a logo that fades in and out. The updates move clocks and states, and the draws
 * derive visibility and opacity from them. Named pictures are looked up and kept, whereas the icon
 * is uploaded again each time it is drawn.
 */
#include "game/hud/objects/race_icon_displays.h"

#include <initializer_list>

#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_texture.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/hud_pictures.h"

namespace {

// The car icon's place in graphics memory (a word address): the last 8 KB of the 4 MB, a 64 x 32
// picture of 32-bit texels, clear of the frame and depth buffers at the bottom.
constexpr uint32_t kIconAddress = 0x100000 - 64 * 32;
constexpr uint32_t kPsm32 = 0;

}  // namespace

void RaceCarIconDisplay::update() {
    if (elapsed < duration) elapsed += kHudTick;
    if (duration >= 0.0f && blink > 0) --blink;
}

void RaceCarIconDisplay::draw() {
    if (!icon) return;
    // A duration of 0 shows the icon without end, a negative one hides it, and a negative elapsed
    // is a wait before it appears.
    const bool shown = visible && (duration == 0.0f || (duration > 0.0f && elapsed >= 0.0f && elapsed <= duration));
    // The count runs down in spans of 12: 12..23 is hidden and 0..11 shown, so a blink ends with
    // the icon visible.
    if (!shown || (blink / 12) % 2 != 0) return;
    rvgTexUpload(kIconAddress, kPsm32, 64, 0, 0, 64, 32, icon);
    rvgTexImage(0, kIconAddress, kPsm32, 64);
    rvgTexSize(64, 32);
    rvgTexClampRegion(0, 0, 63);
    rvgTexClampRegion(1, 0, 31);
    // Nearest sampling: the icon is drawn at its own size.
    rvgTexParameter(2, 0);
    rvgTexParameter(3, 0);
    rvgTexFlush();
    rvgColor(kHudWhite);
    const float left = float(hudAnchor(x + width, 64, alignX)), top = float(hudAnchor(y + height, 32, alignY));
    const float xy[8] = {left, top, left + 64, top, left, top + 32, left + 64, top + 32};
    const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    hudDrawStrip(xy, uvs, nullptr, 4);
    rvgTexParameter(2, 1);
    rvgTexParameter(3, 1);
}

void RaceReplayModeDisplay::update() { timer = timer - kHudTick > 0.0f ? timer - kHudTick : 0.0f; }

void RaceReplayModeDisplay::setMode(int newMode) {
    if (newMode == mode) return;
    mode = newMode;
    static const char* const kNames[4] = {"replay_mode_traditional", "replay_mode_avantgarde", "replay_mode_broadcast",
                                          "replay_mode_crsline"};
    modePicture = hudPicture(newMode >= 0 && newMode < 4 ? kNames[newMode] : "replay_mode_driver");
}

void RaceReplayModeDisplay::draw() {
    FontDict::end();
    if (timer <= 0.0f || !modePicture) return;
    // The flag records that the search was made, so a sign missing from the pack is not searched
    // for again at each draw.
    if (!looked_) {
        leftSign = hudPictureOrNull("replay_mode_l2");
        rightSign = hudPictureOrNull("replay_mode_r2");
        looked_ = true;
    }
    // Squaring keeps the sign opaque until the timer falls below 0.5, then fades it: 0.25 left
    // gives an alpha of 0.25, 0.1 gives 0.04.
    const float a = 4.0f * timer * timer;
    rvgColor4f(1.0f, 1.0f, 1.0f, a < 1.0f ? a : 1.0f);
    float left = x;
    for (const void* p : {leftSign, modePicture, rightSign}) {
        hudDrawPicture(p, alignX, alignY, left, y);
        int w = 0;
        hudPictureSize(p, &w, nullptr);
        left += float(w);
    }
}

void RaceDisplayLogoFader::update() {
    switch (state) {
    case 0:
        timer = 180;
        state = 1;
        [[fallthrough]];
    case 1:
    case 3:
        // Shared by the wait and the hold, each followed by its fade in the numbering. The timer
        // is lowered before the test, so a wait of 180 takes 181 ticks. State 5 returns to 1, so
        // the short first wait is not repeated.
        if (--timer < 0) ++state;
        break;
    case 2:
        alpha += 1.0f / 120.0f;
        if (alpha > 1.0f) {
            alpha = 1.0f;
            state = 3;
            timer = 1800;
        }
        break;
    case 4:
        alpha -= 1.0f / 120.0f;
        if (alpha < 0.0f) {
            alpha = 0.0f;
            state = 5;
        }
        break;
    case 5:
        state = 1;
        timer = 1800;
        break;
    default: break;
    }
}

void RaceDisplayLogoFader::draw() {
    // The first picture found is kept, so a later change of altLogo has no effect; while none is
    // found, the search repeats at each draw.
    if (!logoPicture) {
        const void* alt = altLogo ? hudPictureOrNull("kz_qline_logo_mini") : nullptr;
        logoPicture = alt ? alt : hudPictureOrNull("kz_logo_mini");
    }
    rvgBlendFunc(kHudBlendAdd, 1.0f);
    rvgColor4f(0.5f, 0.5f, 0.5f, alpha);
    hudDrawPicture(logoPicture, 5, 1, 620.0f, 420.0f);
    rvgBlendFunc(kHudBlendNormal, 0.0f);
}
