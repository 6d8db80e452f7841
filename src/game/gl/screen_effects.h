// Whole-screen colour effects of the race, carried out by the renderer on the finished picture:
// the colour correction (a tone curve for each channel and a saturation matrix) and the split
// capture of the picture that the afterimage draws from. Each builds its colour table and the
// index image into graphics memory where the effect uses them and records its command.
// Addresses are in graphics-memory words (64 to a block).
#pragma once

#include <cstdint>

struct FrameBuffer;

// The tone table as last built: entry x (R, G, B) for level x.
const uint8_t* pfxToneTable();

// The tone table for the three channel parameters (0..1; 0.5 linear) between the black and white
// points, into `out` (768 bytes, level order). Also kept and uploaded by pfxBuildToneTable.
void pfxToneLevels(float red, float green, float blue, float black, float white, uint8_t out[768]);
// The saturation matrix's three words (the red, green and blue inputs' rows, first value lowest;
// 128 stands for 1).
void pfxSaturationMatrix(float saturation, uint32_t rows[3]);

void pfxBuildToneTable(uint32_t address, float red, float green, float blue, float black, float white);
void pfxBuildIdentityTable(uint32_t address);
void pfxUploadIndexImage(uint32_t address);

void pfxColourCorrect(float red, float green, float blue, float black, float white, float saturation,
                      uint32_t base);
void pfxSplit(uint32_t plane0, uint32_t plane1, uint32_t plane2, int32_t width, int32_t height, uint32_t base);

// The cut fade's capture: the frame's red, green and blue bytes into the top bytes of the three
// buffers at `planes` (width x height pixels each), through the split, its identity table in a
// page of graphics memory the screen keeps for it.
void rvgCapturePlanes(const uint32_t planes[3], int width, int height, const FrameBuffer& frame);
// The captured planes' texels u0..u1, v0..v1 drawn over the rectangle x0..x1, y0..y1 (screen
// units) of the draw buffer, each as an 8-bit top-byte texture through the identity table and its
// own channel's colour mask, blended at the fixed alpha: (plane - picture) x alpha + picture. The
// caller's state otherwise.
struct PlaneRect {
    float x0, y0, x1, y1, u0, v0, u1, v1;
};
void rvgDrawCapturedPlanes(const uint32_t planes[3], int width, int height, float alpha, const PlaneRect& rect);
