// The meters of the head-up display: a value on a scale drawn as a bar (the digital display's
// tachometer) or as a dial picture with a dashed scale ring and a needle (the tachometers of the
// on-board and remote sets, the speedometer, the boost meter). A round meter draws in two
// passes: its dial with the other meters, its ring and needle after every dial.
#pragma once

#include <cstdint>

#include "game/hud/objects/race_display_object.h"

class RaceMeterBase : public RaceDisplayObjectBase {
public:
    RaceMeterBase();
    // The second pass of a round meter (its ring and needle); nothing here.
    virtual void drawNeedle() {}
    virtual void setValue(float v) { value = v; }
    virtual void setTop(float t) { top = t; }
    // picture = the pack's picture of that name (null when the pack lacks it), when the meter
    // has a pack.
    void setPicture(const char* name);
    // The pack's picture of that name, null when there is no pack or the pack lacks it.
    const void* packPicture(const char* name) const;

    float value = 0.0f;
    float top = 1.0f;  // never 0: the needle and the bar divide by it
    uint32_t dialColour = 0x80FFFFFFu;
};

// A bar whose picture's alpha grows along it: the part below the value is drawn.
class RaceBarMeter : public RaceMeterBase {
public:
    using RaceDisplayObjectBase::draw;
    void draw(FrameBuffer* frame) override;
};

class RaceRoundMeterBase : public RaceMeterBase {
public:
    // Angles in degrees as the dial is drawn; they are kept 90 degrees on (0 points down).
    RaceRoundMeterBase(float centreX = 0.5f, float centreY = 0.5f, float radius = 150.0f, float start = 65.0f,
                       float end = 295.0f, float inner = -0.1f, float outer = 0.95f);
    using RaceDisplayObjectBase::draw;
    void draw(FrameBuffer* frame) override;  // the dial picture
    void drawNeedle() override;     // the ring and the needle, in the dial's frame
    virtual void drawScale() {}
    virtual void drawNeedleQuad();
    // The needle's angle for the current value (degrees).
    float currentAngle() const;

    static constexpr float kNoAngle = 3.4028235e38f;
    float needleAngle = kNoAngle;  // the angle drawn last, for the motion smear
    float centreX, centreY;        // the dial centre's offset from the rectangle's middle, dial pixels
    float radiusX, radiusY;
    float startAngle, endAngle;
    float needleInner, needleOuter;  // fractions of the radius
};

// A round meter with its dashed scale ring, built into one of two buffers of its own so that
// the ring drawn this frame is never the one being rebuilt.
class RaceRoundMeter : public RaceRoundMeterBase {
public:
    RaceRoundMeter(float centreX = 0.5f, float centreY = 0.5f, float radius = 150.0f, float start = 65.0f,
                   float end = 295.0f, float inner = -0.1f, float outer = 0.95f);
    // Builds the ring from the scale, the red zone and the current mark colours.
    void buildRing();
    void drawScale() override;
    bool ringBuilt() const { return ringModel != nullptr; }

    static constexpr uint32_t kRingBufferBytes = 6144;
    int ringBuffer = -1;  // the buffer built last
    float redFrom = 0.75f;
    float ringInner = 0.95f, ringWidth = 0.03f, dashFraction = 0.75f, step = 0.1f;
    uint32_t markColour = 0x80D0D0D0u, redColour = 0x800000FFu;
    const void* ringModel = nullptr;
    uint32_t builtMark = 0, builtRed = 0;  // the colours the ring was built with
    alignas(16) uint8_t ringBuffers[2][kRingBufferBytes];
};

class RaceOnboardSpeedmeter : public RaceRoundMeter {
public:
    RaceOnboardSpeedmeter();
    // The dial and the scale of a unit and a top speed.
    void setScale(bool miles, float top);
};

class RaceBoostmeter : public RaceRoundMeterBase {
public:
    RaceBoostmeter();
    using RaceDisplayObjectBase::draw;
    void draw(FrameBuffer* frame) override;
    void drawNeedle() override;

    bool shown = false;  // the followed car has a turbocharger
};

// A round tachometer: an inner round meter that draws, the dial chosen by the scale's top, and
// a glyph beside it.
class RaceRoundTachometerBase : public RaceMeterBase {
public:
    RaceRoundTachometerBase(const char* prefix, int8_t glyphX, int8_t glyphY, float centreX, float centreY,
                            float radius, float start, float end, float inner, float outer);
    using RaceDisplayObjectBase::draw;
    void draw(FrameBuffer* frame) override;
    void drawNeedle() override;
    void setValue(float v) override;
    void setTop(float t) override;  // the dial of the first threshold that reaches t
    void setPosition(int x, int y) override;
    void setSize(int w, int h) override;
    void setAlign(int ax, int ay) override;
    void setRect(int x, int y, int w, int h) override;

    RaceRoundMeter meter;
    uint8_t glyph = 0;  // the car entry's meter flag: "=" when set, else ">"
    int8_t glyphDX, glyphDY;
    const char* prefix;  // "rev_" or "revb_"
};

class RaceOnboardTachometer : public RaceRoundTachometerBase {
public:
    RaceOnboardTachometer();
};

class RaceRemoteTachometer : public RaceRoundTachometerBase {
public:
    RaceRemoteTachometer();
};

// The digital display's tachometer: a bar with the glyph beside it.
class RaceBattleTachometer : public RaceMeterBase {
public:
    using RaceDisplayObjectBase::draw;
    void draw(FrameBuffer* frame) override;
    void setValue(float v) override { bar.setValue(v); }
    void setTop(float t) override;  // the bar's picture "meter_mini"
    void setPosition(int x, int y) override;
    void setSize(int w, int h) override;
    void setAlign(int ax, int ay) override;
    void setRect(int x, int y, int w, int h) override;

    RaceBarMeter bar;
    int32_t glyph = 0;
};
