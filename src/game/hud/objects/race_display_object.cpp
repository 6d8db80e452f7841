/*
 * Forwards a draw into a frame to the plain draw, and narrows placement to 16 bits and alignment
 * to 8, so callers must stay within those ranges.
 */
#include "game/hud/objects/race_display_object.h"

void RaceDisplayObjectBase::draw(FrameBuffer*) { draw(); }

void RaceDisplayObjectBase::setPosition(int x_, int y_) {
    x = int16_t(x_);
    y = int16_t(y_);
}

void RaceDisplayObjectBase::setSize(int width_, int height_) {
    width = int16_t(width_);
    height = int16_t(height_);
}

void RaceDisplayObjectBase::setAlign(int alignX_, int alignY_) {
    alignX = uint8_t(alignX_);
    alignY = uint8_t(alignY_);
}

void RaceDisplayObjectBase::setRect(int x_, int y_, int width_, int height_) {
    setPosition(x_, y_);
    setSize(width_, height_);
}
