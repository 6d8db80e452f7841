// The drawing helpers every part of the head-up display shares (the display objects, the
// meters, the examination displays and the result boards): anchoring in the 640 x 448 design
// screen, the time and speed texts, ordinal positions, and flat and picture quads whose
// vertices go into the frame's packet buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// One tick of the race (the objects' timers run in seconds).
constexpr float kHudTick = 1.0f / 60.0f;
// Blend selectors: normal source-alpha blending, additive, blending by the fixed alpha.
constexpr uint32_t kHudBlendNormal = 68, kHudBlendAdd = 72, kHudBlendFixed = 100;
constexpr uint32_t kHudWhite = 0x80FFFFFFu;
// The display's own numbers for its switches (the menus') call 3 the alpha test, 4 blending and
// 6 texturing: it draws with the library's names for them (gl_context.h; a textured quad keeps
// its texture whatever the texturing switch says).

// Anchors: 0 the position is the start, 1 the end, 2 (and 3) the middle; with 4 added the
// object moves out with the screen's side on a screen wider than 4:3 (the middle never moves).
int hudAnchor(int position, int size, int anchor);
float hudAnchorf(float position, float size, int anchor);

// A time read-out: at least kHudTimeText bytes ("999'59.999" and its end). A negative time or
// 359999999 (no time) gives the blank pattern of 0x7F codes.
constexpr size_t kHudTimeText = 16;
constexpr int32_t kHudNoTime = 359999999;
void hudFormatTime(char* buffer, size_t size, int32_t milliseconds);
// A speed read-out ("999.9"); 0 or less, or kHudNoSpeed, gives the blank pattern.
constexpr size_t kHudSpeedText = 16;
constexpr float kHudNoSpeed = 3.4028235e38f;
void hudFormatSpeed(char* buffer, size_t size, float speed);

// The ordinal of a race position: 1..12 from the text table, 13..999 built with the table's
// suffixes, the empty text otherwise. The result stays valid for three more calls.
const char* hudOrdinal(int position);
// Copies the twelve ordinals from the text table (the display does it at its start, after the
// language is chosen).
void hudOrdinalsLoad();

// A text of the race display's text table by its id ("LapCountLabel"); empty when unknown.
const char* hudText(const char* id);

// Copies at most size - 1 characters and ends the destination; a null text copies the empty
// text; a negative size copies the whole text.
void hudCopyText(char* destination, const char* text, int size);

// A picture of the head-up display's pack (a one-picture texture set): its drawn size.
void hudPictureSize(const void* picture, int* width, int* height);
// The picture at its drawn size, anchored at (x, y), in the current colour. Nothing for null.
void hudDrawPicture(const void* picture, int anchorX, int anchorY, float x, float y);
// The same quad stretched to the given size.
void hudDrawPictureRect(const void* picture, float x, float y, float width, float height, int anchorX, int anchorY);
// An untextured quad in the current colour.
void hudFillRect(float x, float y, float width, float height);
// An untextured octagon over the rectangle, each corner cut by cut pixels.
void hudDrawCutBox(float x, float y, float width, float height, float cut);
// A bar growing up from the rectangle's bottom: solid to the lower value, fading to clear
// black at the higher (both clamped to 0..1).
void hudDrawBar(uint32_t colour, float x, float y, float width, float height, float valueA, float valueB);
// The 2-D sprite state of the head-up display.
void hudBeginSprites();
// A strip of n (3..64) vertices given as (x, y) pairs, with texture coordinates (u, v pairs,
// 0..1 over the texture) and packed colours when given; copied into the frame's packet buffer.
void hudDrawStrip(const float* xy, const float* uvs, const uint32_t* colours, int n);

// The eight shifts of the drawing origin that spread eight passes of a soft sign over the
// pixel grid (they add up to no shift).
extern const float kHudSubPixelOffsets[8][2];
