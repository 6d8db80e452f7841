// The library's drawing calls: clears, whole-screen blends, rectangles, lines, 2-D fans,
// vertex arrays (strips of up to 64 vertices, alone or batched) and 16-bit triangle lists.
// Each brings the state up to date first and then records its commands.
#pragma once

#include <cstdint>

#include "game/gl/gl_screen_vertex.h"

// The drawing state the vertex builders take.
RvgScreenState rvgScreenState();

// Bits: 1 colour, 2 depth, 4 the blend buffer.
void rvgClear(int flags);
void rvgScreenBlend(int kind, float strength);

void rvgDrawRect(int x0, int y0, int x1, int y1);
void rvgDrawRectColumns(int x0, int y0, int x1, int y1);
void rvgDrawTexRect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1);
void rvgDrawTexRectStrips(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1);
void rvgDrawLine3(const float* a, const float* b);
void rvgDrawLine3f(float ax, float ay, float az, float bx, float by, float bz);
// points: n (x, y) pairs, drawn in pieces of at most 256 points.
void rvgDrawLineStrip(const float* points, int n);
void rvgDrawFan2D(const float* positions, const float* uvs, const uint32_t* colours, int n);

// positions: three floats a vertex; uvs: two floats; colours: packed RGBA.
void rvgDrawArrays(const float* positions, const float* normals, const uint32_t* colours, const float* uvs, int n);
void rvgBeginBatch();
void rvgDrawBatched(const float* positions, const float* normals, const uint32_t* colours, const float* uvs, int n);
void rvgEndBatch();
void rvgDrawTriangles16(const int16_t* vertices, const void* ignored, const int16_t* uvs, const uint32_t* colours,
                        int n);

// The updates every vector-unit draw makes before it records: combined matrix, draw info,
// dirty registers, draw mode.
void rvgDrawUpdates();
