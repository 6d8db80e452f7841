/*
 * Runs the end-of-run messages as small phase machines. showText or setup rewinds the phase; a
 * step method then moves the fades and, where a hold begins, loads counter, which tick lowers, so
 * a hold ends only if tick is called along with the step. The draw methods read the fades and
 * change no phase. The licence display adds a prize model and a time text whose fade the steps
 * start and tick carries on.
 */
#include "game/hud/display/examination_messages.h"

#include "game/fonts/font_dict.h"
#include "game/fonts/widescreen.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/hud/objects/hud_draw.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"

namespace {

// Red sits in the lowest byte, so the text colour is red 160, green 192, blue 64; the alpha byte
// is 0 and is put in when drawing.
constexpr uint32_t kExamVeilColour = 0xFFA0A0u, kExamTextColour = 0x40C0A0u;
constexpr int kExamCentred = 15;
constexpr float kFadeTick = 1.0f / 60.0f, kFastFadeTick = 1.0f / 30.0f;
constexpr int kMedalMusicEvent = 20;

// Red goes lowest: rgb(255, 215, 0) gives 0x00D7FF, with the alpha byte left 0 for the caller.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }
// A fade's alpha at the console's scale, kept within 0..128.
uint32_t alphaOf(float fade) { return uint32_t(int(fade < 0.0f ? 0.0f : fade > 1.0f ? 128.0f : fade * 128.0f)); }
// The medal of a prize rank as the race keeps it: 1 gold, 2 silver, 3 bronze; -1 for any other.
int medalOf(int kind) { return kind >= 1 && kind <= 3 ? kind - 1 : -1; }

// The rectangle over the whole visible screen: the widescreen bounds, else the frame's.
void fillScreen(FrameBuffer* frame) {
    if (widescreen_active()) {
        int x = 0, y = 0, w = 0, h = 0;
        widescreen_screen_bounds(&x, &y, &w, &h);
        hudFillRect(float(x), float(y), float(w), float(h));
    } else if (frame) {
        hudFillRect(0.0f, 0.0f, float(frame->width), float(frame->drawHeight()));
    }
}

// A text centred at (x, y) in size 1.25: black, then 2 pixels right and up in the colour.
void drawRaisedText(const char* text, float x, float y, uint32_t colour, uint32_t alpha) {
    FontDict::setFace("sw_20");
    FontDict::setAlign(kExamCentred);
    FontDict::setCharSize(1.25f, 1.25f);
    FontDict::setColor(alpha << 24);
    FontDict::locatef(x, y);
    FontDict::printf("%s", text);
    FontDict::setColor(colour | alpha << 24);
    FontDict::locatef(x + 2.0f, y - 2.0f);
    FontDict::printf("%s", text);
    // Size and alignment belong to FontDict as a whole, so they go back to their defaults here;
    // the face and the colour stay as set.
    FontDict::setCharSize(1.0f, 1.0f);
    FontDict::setAlign(0);
}

}  // namespace

// Only the pointer is kept, so the string has to outlive the message. hold is not touched, and
// counter is loaded later, when phase 1 ends.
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
        // The first step already counts as a fade step, so both fades leave it at 1/60.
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
        if (counter > 0) break;
        veilFade = textFade = 1.0f;
        // A held message stays in phase 2 and passes here on each step; once hold is cleared, the
        // next step moves on to the fade-out.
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
    // The closing text sets no face of its own and relies on this one, so the veil has to be drawn
    // before it.
    FontDict::setFace("sw_20");
    rvgBlendFunc(66, 0.0f);
    // At full fade 128 is halved to 64, an alpha of 0x40.
    rvgColor(kExamVeilColour | (uint32_t(int(fade * 128.0f)) / 2) << 24);
    fillScreen(frame);
    rvgBlendFunc(68, 1.0f);
}

void examinationClosingText(FrameBuffer* frame, const char* text, float fade) {
    float w = 640.0f, h = 448.0f;
    if (frame) {
        // A viewport size of 0 falls back to the frame's own, and no frame at all to 640 x 448,
        // whose centre is (320, 224).
        w = float(frame->viewport[2] ? frame->viewport[2] : frame->width);
        h = float(frame->viewport[3] ? frame->viewport[3] : frame->drawHeight());
    }
    examinationClosingTextAt(text, fade, w / 2, h / 2);
}

void examinationClosingTextAt(const char* text, float fade, float x, float y) {
    FontDict::setCharSize(1.5f, 1.5f);
    FontDict::setAlign(kExamCentred);
    FontDict::setColor(kExamTextColour | uint32_t(int(fade * 128.0f)) << 24);
    // The copies start 30 pixels to either side and close in: fade 0.5 gives 15. Above 29/30 the
    // distance truncates to 0 and the text is drawn once.
    const int d = int((1.0f - fade) * 30.0f);
    FontDict::locatef(x, y + float(d));
    FontDict::printf("%s", text);
    if (d != 0) {
        FontDict::locatef(x, y - float(d));
        FontDict::printf("%s", text);
    }
    FontDict::setCharSize(1.0f, 1.0f);
    FontDict::setAlign(0);
}

void TimeTrialExaminationMessages::drawMessage(FrameBuffer* frame) {
    examinationVeil(frame, veilFade);
    if (text) examinationClosingText(frame, text, textFade);
}

// --- the licence test ---------------------------------------------------------------------------

const char* LicensePrize::name() const {
    static const char* const kIds[3] = {"PrizeGold", "PrizeSilver", "PrizeBronze"};
    return medal >= 0 && medal < 3 ? hudText(kIds[medal]) : "NO PRIZE";
}

LicenseExaminationMessages::LicenseExaminationMessages() {
    // The medal number goes in first because loadModel builds the prize from it.
    for (int m = 0; m < 3; ++m) {
        prizes[m].medal = m;
        prizes[m].loadModel();
    }
}

// A kind of 0 or less leaves prize on the one it had. It points into prizes from construction on,
// which is why tick and stop use it without a null test.
void LicenseExaminationMessages::setup(int k, int32_t time, int registerFlag, const char* t, int timeShown) {
    kind = k;
    text = t;
    registerRun = uint8_t(registerFlag ? 1 : 0);
    started = 1;
    finished = 0;
    phase = 0;
    veilFade = textFade = prizeFade = 0.0f;
    timeMessage.time = time;
    timeMessage.fade = 0.0f;
    timeMessage.fadeState = LicenseTimeMessage::kStill;
    timeMessage.shown = uint8_t(timeShown ? 1 : 0);
    if (k > 0) {
        prize = &prizes[medalOf(k) >= 0 ? medalOf(k) : 2];  // any other rank takes the bronze prize
        prize->reset();
    }
}

void LicenseExaminationMessages::stop() {
    ExaminationDisplayer::stop();
    prize->stop();
}

// The time text comes in when the hold begins and starts to leave when the veil is gone, so tick
// has to go on for about a second after finished is set for it to fade out.
void LicenseExaminationMessages::messageStep(RaceOrganization*) {
    switch (phase) {
    case 0:
        veilFade = textFade = 0.0f;
        phase = 1;
        [[fallthrough]];
    case 1:
        veilFade += kFadeTick;
        textFade += kFadeTick;
        if (veilFade >= 1.0f) {
            counter = 180;
            phase = 2;
            timeMessage.fadeState = LicenseTimeMessage::kFadingIn;
        }
        break;
    case 2:
        if (counter > 0) break;
        veilFade = textFade = 1.0f;
        phase = 3;
        break;
    case 3:
        veilFade -= kFadeTick;
        textFade -= kFadeTick;
        if (veilFade < 0.0f) {
            counter = 120;
            finished = 1;
            phase = 4;
            timeMessage.fadeState = LicenseTimeMessage::kFadingOut;
        }
        break;
    default: break;
    }
}

// The veil takes about 30 steps, then a gold medal waits 180 ticks and any other rank 30. The
// prize and the time start together, the name fades in over about 30 steps, and 300 ticks later
// finished is set.
void LicenseExaminationMessages::resultStep(RaceOrganization* race) {
    switch (phase) {
    case 0:
        veilFade = textFade = 0.0f;
        phase = 1;
        [[fallthrough]];
    case 1:
        veilFade += kFastFadeTick;
        if (veilFade >= 1.0f) {
            veilFade = 1.0f;
            const int medal = medalOf(kind);
            // The phase changes just below, so the music and the status bit are given once per
            // medal.
            if (registerRun && medal >= 0) {
                // Gold, silver and bronze: music 29, 30, 31 and status bits 0x20000, 0x40000, 0x80000.
                if (race) race->postEvent(kMedalMusicEvent, 29 + medal, 0);
                if (gameStatus) gameStatus->fixed.licenceScreenFlags |= 0x20000u << medal;
            }
            counter = medal == 0 ? 180 : 30;
            phase = 2;
        }
        break;
    case 2:
        if (counter > 0) break;
        prize->start();
        prizeFade = 0.0f;
        timeMessage.fadeState = LicenseTimeMessage::kFadingIn;
        phase = 3;
        break;
    case 3:
        textFade += kFastFadeTick;
        if (textFade > 1.0f) {
            textFade = 1.0f;
            counter = 300;
            phase = 4;
        }
        break;
    case 4:
        if (counter > 0) break;
        finished = 1;
        phase = 5;
        break;
    default: break;
    }
    // This runs after the switch, so the prize's fade starts in the step that enters phase 3 and
    // goes on through the later phases, reaching 1 after about 60 steps.
    if (phase >= 3) prizeFade = prizeFade + kFadeTick > 1.0f ? 1.0f : prizeFade + kFadeTick;
}

void LicenseExaminationMessages::tick() {
    prize->step();
    // It falls in every phase, also below zero; the waiting phases test for more than 0 and load
    // it beforehand.
    --counter;
    LicenseTimeMessage& t = timeMessage;
    if (t.fadeState == LicenseTimeMessage::kFadingIn) {
        t.fade += kFadeTick;
        if (t.fade >= 1.0f) {
            t.fade = 1.0f;
            t.fadeState = LicenseTimeMessage::kStill;
        }
    } else if (t.fadeState == LicenseTimeMessage::kFadingOut) {
        t.fade -= kFadeTick;
        if (t.fade <= 0.0f) {
            t.fade = 0.0f;
            t.fadeState = LicenseTimeMessage::kStill;
        }
    }
}

uint32_t LicenseExaminationMessages::medalColour() const {
    switch (medalOf(kind)) {
    case 0: return rgb(255, 215, 0);
    case 1: return rgb(224, 238, 224);
    case 2: return rgb(208, 150, 122);
    default: return rgb(154, 255, 154);
    }
}

void LicenseExaminationMessages::drawTime(float x, float y, uint32_t colour) const {
    // tick ends a fade-out at exactly 0, so the equality test is enough to drop the text.
    if (timeMessage.fade == 0.0f || !timeMessage.shown) return;
    char shown[kHudTimeText];
    hudFormatTime(shown, sizeof shown, timeMessage.time);
    drawRaisedText(shown, x, y, colour, alphaOf(timeMessage.fade));
}

void LicenseExaminationMessages::drawMessage(FrameBuffer* frame) {
    examinationVeil(frame, veilFade);
    if (text) examinationClosingTextAt(text, textFade, 320.0f, 224.0f);
    drawTime(320.0f, 140.0f, rgb(160, 192, 64));
}

// shown here is LicensePrize's own flag, which hides the MiniPrize member of the same name.
void LicenseExaminationMessages::drawResult(FrameBuffer* frame) {
    // The fixed blend factor stops at a third when the veil is full.
    rvgBlendFunc(kHudBlendFixed, veilFade / 3.0f);
    rvgColor(0x80000000u);
    fillScreen(frame);
    // The medal over the darkened picture at the prize's fade; the sprite state is then set again
    // for the texts over it.
    if (prize->shown && prize->model) drawPrizeModel(*prize, prizeFade, 0.0f, 0.0f);
    hudBeginSprites();
    const uint32_t colour = medalColour();
    drawRaisedText(prize->name(), 320.0f, 336.0f, colour, alphaOf(textFade));
    drawTime(320.0f, 112.0f, colour);
}
