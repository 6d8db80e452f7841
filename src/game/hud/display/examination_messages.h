// The end-of-run messages drawn over a time trial's, pod race's or licence test's picture: a pale
// veil fades in with a text that closes from two copies into one, holds for three seconds and
// fades out again (or, held, stays until the race ends); a licence test's medal darkens the
// picture, names the medal and shows the run's time.
#pragma once

#include <cstdint>

#include "game/hud/display/mini_prize.h"

class RaceOrganization;
struct FrameBuffer;

class ExaminationDisplayer {
public:
    virtual void resultStep(RaceOrganization*) {}
    virtual void messageStep(RaceOrganization*) {}
    virtual void tick() {}
    virtual void drawResult(FrameBuffer*) {}
    virtual void drawMessage(FrameBuffer*) {}
    virtual ~ExaminationDisplayer() = default;
    virtual void begin() {
        started = 1;
        finished = 0;
    }
    virtual void stop() { started = 0; }

    uint8_t started = 0, finished = 0;
};

class TimeTrialExaminationMessages : public ExaminationDisplayer {
public:
    // One step a tick: fade in over a second, hold 3 s, fade out over a second (a held message
    // stays at full strength).
    void messageStep(RaceOrganization* race) override;
    void tick() override { --counter; }
    void drawMessage(FrameBuffer* frame) override;
    void showText(const char* text);

    int32_t counter = -1;
    uint8_t phase = 0;
    float veilFade = 0.0f, textFade = 0.0f;
    const char* text = nullptr;
    uint8_t hold = 0, held = 0;
};

// A medal's prize of the licence display: set up hidden, reset to its first frame, started (shown
// and animating), stepped each tick while it animates, and stopped. Its name is the medal's.
class LicensePrize : public MiniPrize {
public:
    // Medal 0 gold, 1 silver, 2 bronze.
    explicit LicensePrize(int medal = 0) : medal(medal) {}
    // The medal's model, "race/gold.prm", "race/silver.prm" or "race/bronze.prm".
    void loadModel() { setPrize(Prize{0, medal}, nullptr, 0, 0); }
    void reset() {
        frame = 0;
        shown = animating = 0;
        PrizeBase::stop();
        resetPose();
        pose();
    }
    void start() {
        frame = 0;
        shown = animating = 1;
        PrizeBase::start();
        pose();
    }
    void step() {
        if (!shown || !animating) return;
        ++frame;
        PrizeBase::step();
    }
    void stop() {
        shown = animating = 0;
        PrizeBase::stop();
    }
    // "GOLD", "SILVER", "BRONZE" from the display's texts; "NO PRIZE" past them.
    const char* name() const;

    int32_t medal = 0;
    int32_t frame = 0;
    uint8_t shown = 0, animating = 0;
};

// The time shown under a licence test's message or medal, fading in and out on its own.
struct LicenseTimeMessage {
    enum : uint8_t { kStill = 0, kFadingIn = 1, kFadingOut = 2 };
    int32_t time = 0;  // milliseconds
    float fade = 0.0f;
    uint8_t fadeState = kStill;
    uint8_t shown = 0;
};

class LicenseExaminationMessages : public ExaminationDisplayer {
public:
    LicenseExaminationMessages();
    // The medal's build-up: the picture darkens, the medal's music (registered runs), the prize
    // and the time come in, the medal's name fades in, and after five seconds it is finished.
    void resultStep(RaceOrganization* race) override;
    // The failure message: as the time trial's, never held, with the time coming and going with
    // the veil.
    void messageStep(RaceOrganization* race) override;
    void tick() override;
    void drawResult(FrameBuffer* frame) override;
    void drawMessage(FrameBuffer* frame) override;
    // Also hides and halts the current prize.
    void stop() override;
    // A new message (kind -1) or medal (kind = the race's prize rank): 1 gold, 2 silver, 3 bronze.
    virtual void setup(int kind, int32_t time, int registerRun, const char* text, int timeShown);

    // The medal's colour of the current kind (0xAABBGGRR without alpha).
    uint32_t medalColour() const;

    int32_t counter = -1;
    uint8_t phase = 0;
    float veilFade = 0.0f, textFade = 0.0f, prizeFade = 0.0f;
    int32_t kind = 0;
    const char* text = nullptr;
    LicenseTimeMessage timeMessage;
    LicensePrize prizes[3];
    LicensePrize* prize = &prizes[0];
    uint8_t registerRun = 0;

private:
    void drawTime(float x, float y, uint32_t colour) const;
};

// The veil over the whole visible screen: the frame's rectangle, or the widescreen bounds.
void examinationVeil(FrameBuffer* frame, float fade);
// A text at the frame's viewport centre, drawn twice d pixels below and above it.
void examinationClosingText(FrameBuffer* frame, const char* text, float fade);
// The same centred at (x, y).
void examinationClosingTextAt(const char* text, float fade, float x, float y);
