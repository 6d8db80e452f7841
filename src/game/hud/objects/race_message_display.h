// Timed messages of the head-up display: a text or picture that waits, fades in, shows and
// fades out (with an optional shadow and blinking), and the event board of eight such lines
// queued one after another in time.
#pragma once

#include <cstdint>

#include "game/hud/objects/race_display_object.h"

class RaceMessageDisplay : public RaceDisplayObjectBase {
public:
    RaceMessageDisplay();
    using RaceDisplayObjectBase::draw;
    void update() override;
    void draw() override;

    // With a positive duration the message waits start seconds and then shows for duration
    // seconds; otherwise only the text changes. "@name" shows the HUD picture of that name;
    // null leaves the content.
    void show(const char* text, float duration, float start);
    void setFace(const char* name);
    bool isShown() const;

    float elapsed = 0.0f;
    float duration = 0.0f;  // 0: shown without end; negative: hidden
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    uint32_t colour;
    int32_t blink = 0;  // ticks
    float textWidth = 0.0f;  // measured at the next draw when 0
    float textScale = 1.0f;
    char face[16];
    char text[96];
    int32_t shadow = 0;
    const void* messagePicture = nullptr;

private:
    void drawPicture();
    void drawText();
};

class RaceEventDisplay : public RaceDisplayObjectBase {
public:
    static constexpr int kLines = 8;

    RaceEventDisplay();
    using RaceDisplayObjectBase::draw;
    void update() override;
    void draw() override;

    void setFace(const char* name);
    // A line for duration seconds: after the queued lines (delay 0), or delay seconds after
    // the last added line started (a negative delay: together with it). Dropped when all eight
    // lines still show.
    void add(const char* text, float duration, float delay);
    void reset();

    int32_t nextDX = 0, nextDY = 0;  // the next line's offset from the board; cleared by add
    uint32_t colour;
    float lastStart = 0.0f;
    float queueEnd = 0.0f;
    char face[16];
    RaceMessageDisplay lines[kLines];
};
