/*
 * Shows timed texts and pictures, singly or through a board that hands texts to a fixed set of
 * messages. A message has one clock: show sets it, update counts it up, and draw takes visibility
 * and fading from it. The board's add takes a finished line, copies its own look and place into
 * it, and works out the start from two counters. Its update runs those down together with the
 * lines, so they stay relative to the present tick.
 */
#include "game/hud/objects/race_message_display.h"

#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/hud/objects/hud_colors.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/hud_pictures.h"

namespace {
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
}  // namespace

RaceMessageDisplay::RaceMessageDisplay() : colour(hud_colour_bgr(kHudColourMessages, 0x80C0C0C0u)) {
    hudCopyText(face, "sw_16", sizeof face);
    text[0] = 0;
}

void RaceMessageDisplay::update() {
    if (elapsed < duration) elapsed += kHudTick;
    if (duration >= 0.0f && blink > 0) --blink;
}

void RaceMessageDisplay::show(const char* newText, float newDuration, float start) {
    if (newDuration > 0.0f) {
        duration = newDuration;
        // A negative clock is the wait: a start of 2 and a duration of 3 begin at -2, show from 0
        // and end at 3.
        elapsed = -start;
    }
    if (newText) {
        if (newText[0] == '@') {
            messagePicture = hudPicture(newText + 1);
            text[0] = 0;
        } else {
            hudCopyText(text, newText, sizeof text);
            messagePicture = nullptr;
        }
    }
    textWidth = 0.0f;
}

void RaceMessageDisplay::setFace(const char* name) { hudCopyText(face, name, sizeof face); }

bool RaceMessageDisplay::isShown() const {
    return visible && (duration == 0.0f || (duration > 0.0f && elapsed >= 0.0f && elapsed <= duration));
}

void RaceMessageDisplay::draw() {
    if (!isShown() || (blink / 12) % 2 != 0) return;
    if (messagePicture) {
        drawPicture();
    } else {
        drawText();
    }
}

void RaceMessageDisplay::drawPicture() {
    FontDict::end();
    rvgColor(colour);
    hudDrawPicture(messagePicture, alignX, alignY, x, y);
}

void RaceMessageDisplay::drawText() {
    FontDict::setFace(face);
    if (textWidth == 0.0f) {
        const float measured = FontDict::textWidth(text) / FontDict::layoutScaleX();
        textScale = 1.0f;
        textWidth = measured;
        // A message wider than its box is narrowed to fit.
        if (width > 0 && measured > 0.0f) {
            // A box of 200 and a text of 250 give a scale of 0.8 and a width of 200; the cap at 1
            // keeps short texts from being stretched.
            textScale = float(width) / measured < 1.0f ? float(width) / measured : 1.0f;
            textWidth = measured * textScale;
        }
    }
    FontDict::setCharSize(textScale, 1.0f);
    float m = 1.0f;
    if (fadeIn > 0.0f && elapsed < fadeIn) m = elapsed / fadeIn;
    // Stays above 1 until the last fadeOut seconds, and the clamp below cuts that to 1. With a
    // duration of 3 and a fadeOut of 0.5, 2.75 gives 0.5, squared to 0.25.
    if (elapsed > fadeIn && fadeOut > 0.0f) m = (duration - elapsed) / fadeOut;
    m = clamp01(m * m);
    const float a = float(colour >> 24);
    const float left = hudAnchorf(x, textWidth, alignX), top = y;
    if (shadow == 1) {
        // The shadow goes before the text does: it is gone at an m of 0.3, half strength at 0.65
        // and full at 1.
        const uint32_t shadowAlpha = uint32_t(clamp01((m - 0.3f) * 1.4285715f) * a);
        FontDict::setColor(shadowAlpha << 24);
        FontDict::locatef(left + 2.0f * textScale, top + 2.0f * textScale);
        FontDict::printf("%s", text);
    }
    FontDict::setColor((colour & 0x00FFFFFFu) | uint32_t(a * m) << 24);
    FontDict::locatef(left, top);
    FontDict::printf("%s", text);
    FontDict::setCharSize(1.0f, 1.0f);
}

RaceEventDisplay::RaceEventDisplay() : colour(hud_colour_bgr(kHudColourEvents, 0x802BCC49u)) {
    hudCopyText(face, "sw_16", sizeof face);
    reset();
}

void RaceEventDisplay::setFace(const char* name) { hudCopyText(face, name, sizeof face); }

void RaceEventDisplay::reset() {
    nextDX = nextDY = 0;
    for (RaceMessageDisplay& line : lines) {
        line.text[0] = 0;
        line.messagePicture = nullptr;
        // Negative, so the line is hidden and also passes add's test for a finished line.
        line.duration = -1.0f;
        line.elapsed = -0.0f;
    }
    lastStart = queueEnd = 0.0f;
}

void RaceEventDisplay::add(const char* newText, float newDuration, float delay) {
    RaceMessageDisplay* line = nullptr;
    for (RaceMessageDisplay& l : lines) {
        // A line still waiting has a negative clock below its duration, so it is not taken for a
        // finished one.
        if (l.elapsed >= l.duration) {
            line = &l;
            break;
        }
    }
    if (line) {
        line->visible = 1;
        line->colour = colour;
        line->setFace(face);
        line->setPosition(x + nextDX, y + nextDY);
        line->setSize(width, height);
        line->setAlign(alignX, alignY);
        float start;
        if (delay == 0.0f) {
            // With queueEnd at 2, a line of 3 starts at 2 and moves queueEnd to 5. A line of 1
            // added next with a delay of 1 starts at 3 and leaves queueEnd at 5.
            start = queueEnd;
            queueEnd = start + newDuration;
        } else {
            start = (delay > 0.0f ? delay : 0.0f) + lastStart;
            queueEnd = start + newDuration > queueEnd ? start + newDuration : queueEnd;
        }
        lastStart = start;
        line->show(newText, newDuration, start);
    }
    // Cleared even when the text was dropped, so its offset does not pass to the next one.
    nextDX = nextDY = 0;
}

void RaceEventDisplay::update() {
    for (RaceMessageDisplay& line : lines) line.update();
    lastStart = lastStart - kHudTick > 0.0f ? lastStart - kHudTick : 0.0f;
    queueEnd = queueEnd - kHudTick > 0.0f ? queueEnd - kHudTick : 0.0f;
}

void RaceEventDisplay::draw() {
    for (RaceMessageDisplay& line : lines) line.draw();
}
