// The base of every object of the head-up display: a placed rectangle in the 640 x 448 design
// screen with its anchors and visible flag, ticked and drawn by its owner.
#pragma once

#include <cstdint>

struct FrameBuffer;

class RaceDisplayObjectBase {
public:
    RaceDisplayObjectBase() = default;
    virtual ~RaceDisplayObjectBase() = default;

    // Kept for the objects' shape; the display never calls them.
    virtual int query() { return 0; }
    virtual void prepare() {}
    // One tick of the object's own timing.
    virtual void update() {}
    virtual void draw() {}
    // The meters draw into the frame; the other objects only draw.
    virtual void draw(FrameBuffer* frame);
    virtual void setPosition(int x, int y);
    virtual void setSize(int width, int height);
    virtual void setAlign(int alignX, int alignY);
    virtual void setRect(int x, int y, int width, int height);

    void* pictures = nullptr;        // the shared pack; set only on the meters
    const void* picture = nullptr;   // the current panel or dial picture
    int16_t x = 0, y = 0;
    int16_t width = 0, height = 0;
    uint8_t alignX = 2, alignY = 2;
    uint8_t visible = 0;
};
