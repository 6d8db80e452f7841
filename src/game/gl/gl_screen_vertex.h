// Builders of the synthesiser's 24-byte screen vertices for the library's 2-D draws: window
// and viewport coordinates to 12.4 fixed point, rectangles cut into 64- or 32-pixel columns,
// clipped 3-D lines and line strips. Each returns the PRIM value in the low word and the
// vertex count in the high word.
#pragma once

#include <cstdint>

#include "engine/rvg/record/rvg_record.h"
#include "game/gl/vu_context.h"

struct RvgScreenState {
    uint16_t offsetX, offsetY;
    int32_t viewX, viewY;
    uint8_t fieldDrawing;
    uint32_t colour;
    uint32_t consoleColour;
    uint32_t depth;  // Z in bits 0..23, fog in 24..31
    uint32_t attributes;
    float screen[4][4];
};

inline uint32_t rvgPrimOf(uint64_t built) { return uint32_t(built); }
inline int32_t rvgCountOf(uint64_t built) { return int32_t(built >> 32); }

int32_t rvg_column_count_64(int32_t a, int32_t b);
int32_t rvg_column_count_32(const RvgScreenState& s, float x0, float x1);

uint64_t rvg_build_rect(const RvgScreenState& s, int x0, int y0, int x1, int y1, RvgPrimVertex* out);
uint64_t rvg_build_rect_columns(const RvgScreenState& s, int x0, int y0, int x1, int y1, RvgPrimVertex* out);
uint64_t rvg_build_line_2d(const RvgScreenState& s, int x0, int y0, int x1, int y1, RvgPrimVertex* out);
uint64_t rvg_build_line_2d_f(const RvgScreenState& s, float x0, float y0, float x1, float y1, RvgPrimVertex* out);
uint64_t rvg_build_tex_rect(const RvgScreenState& s, int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1,
                            RvgPrimVertex* out);
uint64_t rvg_build_tex_rect_f(const RvgScreenState& s, float x0, float y0, float x1, float y1, float u0, float v0,
                              float u1, float v1, RvgPrimVertex* out);
uint64_t rvg_build_tex_rect_strips(const RvgScreenState& s, float x0, float y0, float x1, float y1, float u0, float v0,
                                   float u1, float v1, RvgPrimVertex* out);
uint64_t rvg_build_line_3d(const RvgScreenState& s, const VuContext& vu, const float* p, const float* q,
                           RvgPrimVertex* out);
// points: n (x, y) pairs.
uint64_t rvg_build_line_strip(const RvgScreenState& s, const VuContext& vu, const float* points, int n,
                              RvgPrimVertex* out);
// positions: n (x, y) pairs; uvs: n (u, v) pairs or null; colours: n packed colours or null.
uint64_t rvg_build_array(const RvgScreenState& s, const float* positions, const float* uvs, const uint32_t* colours,
                         int n, RvgPrimVertex* out);
