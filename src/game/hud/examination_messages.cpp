/*
 * Runs a full-screen message as a small state machine and draws it. showText arms it, messageStep
 * moves the fades by a sixtieth a call, tick counts the wait down, and drawMessage paints the veil
 * and then the text from the current fades. Both messageStep and tick have to be called, as the
 * full-strength phase ends only when tick has used up the counter.
 */
#include "game/hud/examination_messages.h"

#include "game/gl/font_dict.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/widescreen.h"
#include "game/hud/hud_draw.h"

namespace {

constexpr uint32_t kExamVeilColour = 0xFFA0A0u, kExamTextColour = 0x40C0A0u;
constexpr int kExamCentred = 15;

}  // namespace

void TimeTrialExaminationMessages::showText(const char* t) {
    started = 1;
    finished = 0;
    phase = 0;
    veilFade = textFade = 0.0f;
    held = 0;
    text = t;
}

void TimeTrialExaminationMessages::messageStep(RaceOrganization*) {
    switch (phase) {
    case 0:
        veilFade = textFade = 0.0f;
        phase = 1;
        [[fallthrough]];
    case 1:
        veilFade += 1.0f / 60.0f;
        textFade += 1.0f / 60.0f;
        if (veilFade >= 1.0f) {
            counter = 180;
            phase = 2;
        }
        break;
    case 2:
        // With hold set the phase stays at 2, so held is simply raised again at each later step.
        if (counter > 0) break;
        veilFade = textFade = 1.0f;
        if (hold) {
            held = 1;
        } else {
            phase = 3;
        }
        break;
    case 3:
        veilFade -= 1.0f / 60.0f;
        textFade -= 1.0f / 60.0f;
        if (veilFade < 0.0f) {
            counter = 120;
            finished = 1;
            phase = 4;
        }
        break;
    default: break;
    }
}

void examinationVeil(FrameBuffer* frame, float fade) {
    // The closing text sets no face of its own and is printed in this one, so the veil has to be
    // drawn first.
    FontDict::setFace("sw_20");
    rvgBlendFunc(66, 0.0f);
    // The veil gets half the text's alpha: a fade of 1 gives 128 / 2 = 64.
    rvgColor(kExamVeilColour | (uint32_t(int(fade * 128.0f)) / 2) << 24);
    if (widescreen_active()) {
        int x = 0, y = 0, w = 0, h = 0;
        widescreen_screen_bounds(&x, &y, &w, &h);
        hudFillRect(float(x), float(y), float(w), float(h));
    } else if (frame) {
        hudFillRect(0.0f, 0.0f, float(frame->width), float(frame->drawHeight()));
    }
    rvgBlendFunc(68, 1.0f);
}

void examinationClosingText(FrameBuffer* frame, const char* text, float fade) {
    FontDict::setCharSize(1.5f, 1.5f);
    FontDict::setAlign(kExamCentred);
    FontDict::setColor(kExamTextColour | uint32_t(int(fade * 128.0f)) << 24);
    float w = 640.0f, h = 448.0f;
    if (frame) {
        w = float(frame->viewport[2] ? frame->viewport[2] : frame->width);
        h = float(frame->viewport[3] ? frame->viewport[3] : frame->drawHeight());
    }
    // The copies start 30 pixels from the centre and are 15 away at a fade of 0.5; at 0 a single
    // copy is drawn.
    const int d = int((1.0f - fade) * 30.0f);
    FontDict::locatef(w / 2, h / 2 + float(d));
    FontDict::printf("%s", text);
    if (d != 0) {
        FontDict::locatef(w / 2, h / 2 - float(d));
        FontDict::printf("%s", text);
    }
    FontDict::setCharSize(1.0f, 1.0f);
    FontDict::setAlign(0);
}

void TimeTrialExaminationMessages::drawMessage(FrameBuffer* frame) {
    examinationVeil(frame, veilFade);
    if (text) examinationClosingText(frame, text, textFade);
}
