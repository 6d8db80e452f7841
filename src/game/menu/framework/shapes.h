// The basic visible objects of the menus: the flat rectangle with its blur and bevelled frames,
// the picture of a Tex1 set in its three texture-coordinate modes, a picture that owns its
// unpacked set, and the cross that shades the screen around a moving window.
#pragma once

#include <cstdint>

#include "game/menu/framework/menu_object.h"

namespace kzqx_menu {

class Rectangle : public Transitive {
public:
    void draw() override;
    void setFrame(int style, float width) {
        frameStyle = style;
        frameWidth = width;
    }
    // The bevelled frame of the style (1, 2, 3; any other draws none) around the object.
    void drawFrame() const;

    int32_t frameStyle = 0;
    float frameWidth = 0;

protected:
    // The corner colours packed with the object's alpha, in the corners' order.
    void packedCorners(uint32_t out[4]) const;
    // The object's rectangle drawn sixteen times on the blur's grid of offsets, blended by the
    // first extra value; uvs: the texture extent (u, v) or null for a flat rectangle.
    void drawBlur(const float* extent) const;
};

class Image : public Rectangle {
public:
    void draw() override;
    // The object takes the picture's size.
    void programHook1() override;
    int pictureWidth() const;
    int pictureHeight() const;
    // The picture's share of its power-of-two texture.
    float extentU() const;
    float extentV() const;
    static float extentOf(int size);

    const void* texSet = nullptr;  // a relocated Tex1 set
    int32_t mode = 0;              // 0 plain, 1 rotated by the first extra value, 2 repeated
    int32_t picture = 0;

protected:
    void drawPicture();
};

// A picture whose set is unpacked from raw DEFLATE data into a block of the menu heap, freed
// with the object; disabled when the heap has no room or the data does not unpack.
class ImageGZ : public Image {
public:
    ImageGZ() = default;
    ImageGZ(const uint8_t* packed, uint32_t packedSize, uint32_t size);
    ~ImageGZ() override;

private:
    uint8_t* own_ = nullptr;
};

// Unpacks raw DEFLATE data into a new menu-heap block of exactly `size` bytes and relocates it
// as a Tex1 set; null (with the caller's log line) when there is no room or the data is bad.
uint8_t* unpackTextureSet(const uint8_t* packed, uint32_t packedSize, uint32_t size, bool* noRoom);

// v wrapped into 0..w.
float wrapInto(float v, float w);

}  // namespace kzqx_menu
