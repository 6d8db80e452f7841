/*
 * Draws flat shapes and pictures as triangle strips and writes the time and speed read-outs.
 * Rectangles, cut boxes, bars and picture quads all end in hudDrawStrip, which copies their
 * vertices into the frame's packet buffer before recording the draw. A picture is first made
 * resident and bound, then anchored by its size. Shapes without packed colours take the current
 * colour, and hudBeginSprites resets that colour, so a tint has to be set after it.
 */
#include "game/hud/objects/hud_draw.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "game/file/image_pack_load.h"
#include "game/fonts/font_dict.h"
#include "game/fonts/widescreen.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/hud/objects/hud_pictures.h"

// Applied one after another, the shifts visit eight different points: x alternates between 0.5 and
// 0 while y runs 0, 0.5, 0.5, 0.25, 0.25, 0.75, 0.75, 0. The last one returns the origin to its
// start, so changing one entry means rebalancing the others.
const float kHudSubPixelOffsets[8][2] = {{0.5f, 0.0f},  {-0.5f, 0.5f}, {0.5f, 0.0f}, {-0.5f, -0.25f},
                                         {0.5f, 0.0f},  {-0.5f, 0.5f}, {0.5f, 0.0f}, {-0.5f, -0.75f}};

// With an offset of 50, position 640, size 100 and anchor 5 give 640 + 50 - 100 = 590. An odd size
// halves downwards here: size 5 centred at 100 starts at 98, where hudAnchorf gives 97.5.
int hudAnchor(int position, int size, int anchor) {
    const int offset = (anchor & 4) ? int(widescreen_x_offset()) : 0;
    switch (anchor & 3) {
    case 0: return position - offset;
    case 1: return position + offset - size;
    default: return position - (size >> 1);
    }
}

float hudAnchorf(float position, float size, int anchor) {
    const float offset = (anchor & 4) ? widescreen_x_offset() : 0.0f;
    switch (anchor & 3) {
    case 0: return position - offset;
    case 1: return position + offset - size;
    default: return position - size * 0.5f;
    }
}

// 83456 ms is written as 1'23.456; the cap of 59999999 comes out as 999'59.999.
void hudFormatTime(char* buffer, size_t size, int32_t milliseconds) {
    if (!buffer || size == 0) return;
    if (milliseconds < 0 || milliseconds == kHudNoTime) {
        std::snprintf(buffer, size, "\x7F'\x7F\x7F.\x7F\x7F\x7F");
        return;
    }
    // Three digits of minutes are all the read-outs have room for.
    const int32_t t = milliseconds > 59999999 ? 59999999 : milliseconds;
    std::snprintf(buffer, size, "%d'%02d.%03d", int(t / 60000), int(t / 1000 % 60), int(t % 1000));
}

void hudFormatSpeed(char* buffer, size_t size, float speed) {
    if (!buffer || size == 0) return;
    // Written as a negated test so that a speed that is not a number also gets the blank pattern.
    if (!(speed > 0.0f) || speed >= kHudNoSpeed) {
        std::snprintf(buffer, size, "\x7F\x7F\x7F.\x7F");
        return;
    }
    // Capped before formatting, because 999.96 would otherwise round up to 1000.0 and take one
    // character too many.
    std::snprintf(buffer, size, "%.1f", double(speed < 999.9f ? speed : 999.9f));
}

void hudCopyText(char* destination, const char* text, int size) {
    if (!destination || size == 0) return;
    if (!text) text = "";
    // With a negative size nothing bounds the copy: the destination must hold the whole text and
    // its end.
    if (size < 0) {
        std::memmove(destination, text, std::strlen(text) + 1);
        return;
    }
    size_t n = std::strlen(text);
    if (n > size_t(size - 1)) n = size_t(size - 1);
    std::memmove(destination, text, n);
    destination[n] = 0;
}

// Either result pointer may be null; a null picture gives 0 by 0.
void hudPictureSize(const void* picture, int* width, int* height) {
    int w = 0, h = 0;
    if (picture) image_pack_picture_size(picture, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

// A count outside 3 to 64 draws nothing. The caller's arrays are copied, so they may be locals.
void hudDrawStrip(const float* xy, const float* uvs, const uint32_t* colours, int n) {
    if (n < 3 || n > 64) return;
    // The strip is recorded by reference: its arrays must live in the frame's packet buffer.
    auto* positions = static_cast<float*>(gfx_alloc_tail(uint32_t(3 * n + 3) / 4));
    // Space is asked for in groups of four 32-bit values, rounded up: 6 vertices need 12
    // coordinates, so (12 + 3) / 4 = 3 groups.
    float* texels = uvs ? static_cast<float*>(gfx_alloc_tail(uint32_t(2 * n + 3) / 4)) : nullptr;
    uint32_t* packed = colours ? static_cast<uint32_t*>(gfx_alloc_tail(uint32_t(n + 3) / 4)) : nullptr;
    // If any array that is needed has no room, the whole strip is dropped rather than drawn
    // without its texture or colours.
    if (!positions || (uvs && !texels) || (colours && !packed)) return;
    for (int i = 0; i < n; ++i) {
        positions[3 * i] = xy[2 * i];
        positions[3 * i + 1] = xy[2 * i + 1];
        positions[3 * i + 2] = 0.0f;
    }
    if (texels) std::memcpy(texels, uvs, sizeof(float) * 2 * size_t(n));
    if (packed) std::memcpy(packed, colours, sizeof(uint32_t) * size_t(n));
    rvgDrawArrays(positions, nullptr, packed, texels, n);
}

namespace {

// The texture-coordinate extent of a side: its texels over the power of two the texture
// takes (at most 1024).
float hudTexExtent(int texels) {
    if (texels <= 0) return 0.0f;
    // A side of 48 texels sits in a texture of 64, so its extent is 0.75; 640 sits in 1024 and
    // gives 0.625.
    int p = 1;
    while (p < texels && p < 1024) p <<= 1;
    return float(texels) / float(p);
}

// Binds the picture's texture; false when it has none.
bool hudBindPicture(const void* picture, float* u, float* v) {
    RvgTexRecord record{};
    if (!picture) return false;
    // Made resident first: that gives the set its place, which its record then names.
    hudMakeResident(picture);
    // The record's clamp word holds the last texel column from bit 14 and the last row from bit
    // 34, ten bits each; adding one turns them into the picture's size.
    if (!texture_set_record(picture, 0, &record)) return false;
    rvgBindTexture(&record);
    rvgTexFlush();
    *u = hudTexExtent(int((record.clamp >> 14) & 0x3FF) + 1);
    *v = hudTexExtent(int((record.clamp >> 34) & 0x3FF) + 1);
    return true;
}

void hudQuad(float x0, float y0, float width, float height, const float* uvs) {
    // Corners go top left, top right, bottom left, bottom right, the order in which a strip's two
    // triangles fill the rectangle. Texture coordinates must follow the same order.
    const float xy[8] = {x0, y0, x0 + width, y0, x0, y0 + height, x0 + width, y0 + height};
    hudDrawStrip(xy, uvs, nullptr, 4);
}

}  // namespace

// The anchors work on the stretched size, not the picture's own, and the texture must be bound
// before the quad is recorded.
void hudDrawPictureRect(const void* picture, float x, float y, float width, float height, int anchorX, int anchorY) {
    float u = 0, v = 0;
    if (!hudBindPicture(picture, &u, &v)) return;
    const float uvs[8] = {0, 0, u, 0, 0, v, u, v};
    hudQuad(hudAnchorf(x, width, anchorX), hudAnchorf(y, height, anchorY), width, height, uvs);
}

void hudDrawPicture(const void* picture, int anchorX, int anchorY, float x, float y) {
    if (!picture) return;
    int w = 0, h = 0;
    hudPictureSize(picture, &w, &h);
    hudDrawPictureRect(picture, x, y, float(w), float(h), anchorX, anchorY);
}

void hudFillRect(float x, float y, float width, float height) { hudQuad(x, y, width, height, nullptr); }

// The strip forms three bands: a box 100 wide and 40 high with cut 8 has a top edge from 8 to 92
// and its full width between 8 and 32 down. A cut above half the shorter side would make the edges
// cross.
void hudDrawCutBox(float x, float y, float width, float height, float cut) {
    const float w = width, h = height, c = cut;
    // The top edge, the upper cut, the lower cut, the bottom edge.
    const float xy[16] = {x + c, y,         x + w - c, y,         x,     y + c, x + w,     y + c,
                          x,     y + h - c, x + w,     y + h - c, x + c, y + h, x + w - c, y + h};
    hudDrawStrip(xy, nullptr, nullptr, 8);
}

// The two values may come in either order. With y 0, height 100 and values 0.7 and 0.4, the solid
// part runs from 100 up to 60 and the fade from 60 up to 30.
void hudDrawBar(uint32_t colour, float x, float y, float width, float height, float valueA, float valueB) {
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    float a = clamp01(valueA), b = clamp01(valueB);
    const float low = a < b ? a : b, high = a < b ? b : a;
    const float bottom = y + height, mid = bottom - height * low, top = bottom - height * high;
    const float xy[12] = {x, bottom, x + width, bottom, x, mid, x + width, mid, x, top, x + width, top};
    // Only the top pair is clear, so interpolating between the middle and top pairs makes the
    // fade.
    const uint32_t colours[6] = {colour, colour, colour, colour, 0u, 0u};
    hudDrawStrip(xy, nullptr, colours, 6);
}

void hudBeginSprites() {
    rvgColor(0x80FFFFFFu);
    // Pictures blend over the race: their clear pixels let it show through.
    rvgDisable(kRvgTexturing);
    for (int capability : {kRvgFog, kRvgDepthTest, kRvgBlending, kRvgAlphaTest}) rvgEnable(capability);
    rvgBlendFunc(kHudBlendNormal, 0.0f);
    rvgTexParameter(2, 1);
    rvgTexParameter(3, 1);
    // The font's alignment and size are shared state, so values left by an earlier text are put
    // back here.
    FontDict::setAlign(0);
    FontDict::setCharSize(1.0f, 1.0f);
}
