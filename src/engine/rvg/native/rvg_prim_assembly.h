// GS vertices in a native target's space, and the shapes the pending draw takes from them: the
// vertex conversion and thick lines drawn as quads.
#pragma once

#include <cstdint>

#include "engine/rvg/native/rvg_gs_file.h"

// One vertex of the pending GS draw, in the input layout of the GS-space vertex stage.
struct RvgPendingVertex {
    float x, y, z, q;  // native pixels, depth 0..1
    float s, t;        // texels for UV coordinates, S and T scaled by the texture's size for STQ
    uint32_t rgba;
    float fog;         // 0..255
    float clamp[4];    // min u, min v, max u, max v; kRvgUnclamped outward when not clamped
};
static_assert(sizeof(RvgPendingVertex) == 48, "the GS-space input layout takes 48 bytes a vertex");

constexpr float kRvgUnclamped = 1e30f;

// What the conversion takes from the draw state.
struct RvgVertexSpace {
    uint32_t ofx = 0, ofy = 0;        // XYOFFSET, 12.4 fixed point
    float scale_x = 1, scale_y = 1;   // native pixels per GS pixel
    float centre = 0;                 // the pixel-centre offset
    uint32_t depth_psm = 0x30;
    enum Texturing : uint8_t { kNone, kUv, kStq } texturing = kNone;
    float width_factor = 1, height_factor = 1;  // STQ: the texture's size
};

RvgPendingVertex rvg_vertex_convert(const RvgGsVertex& v, const RvgVertexSpace& space);

// A line of `width` native pixels: with a width of at most 1 the two vertices (2 returned), else
// a quad of two triangles (6 returned) widened and lengthened by half the width at each side; a
// line shorter than 0.0001 is taken along x. `out` holds 6.
int rvg_line_vertices(const RvgPendingVertex& first, const RvgPendingVertex& second, float width,
                      RvgPendingVertex out[6]);

// A sprite's two converted vertices as two triangles (corners 0, 1, 2 and 1, 3, 2): corner i
// takes x and s from the second vertex when i & 1, y and t when i & 2, else from the first;
// colour, fog, depth, q and the texel clamp from the second. With `stq` each vertex's s and t are
// divided by its q first (a q of 0 counts as 1) and q becomes 1. `out` holds 6.
void rvg_sprite_vertices(RvgPendingVertex first, RvgPendingVertex second, bool stq, RvgPendingVertex out[6]);
