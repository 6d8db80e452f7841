// The end-of-run messages drawn over a time trial's or pod race's picture: a pale veil fades in
// with a text that closes from two copies into one, holds for three seconds and fades out again
// (or, held, stays until the race ends).
#pragma once

#include <cstdint>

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

// The veil over the whole visible screen: the frame's rectangle, or the widescreen bounds.
void examinationVeil(FrameBuffer* frame, float fade);
// A text at the frame's viewport centre, drawn twice d pixels below and above it.
void examinationClosingText(FrameBuffer* frame, const char* text, float fade);
