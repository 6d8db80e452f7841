// GS vertices in a native target's space, and the shapes the pending draw takes from them: the
// vertex conversion and thick lines drawn as quads.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/rvg/exec/rvg_gs_file.h"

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
// s and t divided by q (a q of 0 counts as 1), q then 1.
void rvg_vertex_project(RvgPendingVertex& v);

// A textured sprite's texel alignment, on its two converted vertices before they become corners:
// `gs` are the two GS vertices (their X and Y give the sprite's size in GS pixels), `centre` and
// `scale_x`, `scale_y` the target's pixel-centre offset and native pixels per GS pixel, `design_x`,
// `design_y` the design scale. Texture coordinates move by (centre / scale - l / 2) texels of the
// sprite's span per GS pixel, l being 1 for a texture that is a render target and the design
// scale otherwise; a render target's texture is first clamped to the texel centres the sprite
// reads (its last u less one step), so that an upscaled copy does not reach the texels beside it.
void rvg_sprite_align(RvgPendingVertex& first, RvgPendingVertex& second, const RvgGsVertex gs[2], float centre,
                      float scale_x, float scale_y, bool from_target, float design_x, float design_y);

// The sprites of a pending draw textured from a render target, for their seams.
struct RvgSpriteRecord {
    uint32_t first;  // the first of its six pending vertices
    float x[2], y[2], u[2], v[2];  // at its first and second vertex
};
// Records the sprite whose six vertices start at `first` and opens the clamps of the edges it
// shares with earlier sprites of the draw (same place within 0.001, overlapping, texture
// coordinates that meet within 0.001), on both sprites: strips copied side by side from an
// upscaled target then meet without a seam.
void rvg_sprite_seams(RvgPendingVertex* pending, std::vector<RvgSpriteRecord>& sprites, uint32_t first,
                      const RvgPendingVertex& a, const RvgPendingVertex& b);
