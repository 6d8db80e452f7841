// The vector-unit draw path's arithmetic, kept portable: the vertices and triangle-list indices of
// the "strip" and "tri16" commands (model packets read into meshes are rvg_meshes), the
// lighting program a part names, the bounding-box test against the screen, the screen mapping,
// depth scale and cull mode of a draw. The Direct3D side is rvg_vu_draw_win.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/rvg/record/rvg_record.h"

// The vertex stream's format for vector-unit draws: two positions, two normals, two texture
// coordinates and two RGBA8 colours (the second of each the morph target).
struct RvgVuVertex {
    float pos[3], pos2[3], nrm[3], nrm2[3], st[2], st2[2];
    uint32_t rgba, rgba2;
};
static_assert(sizeof(RvgVuVertex) == 72);

// The VU1 vertex programs' constants (their CbVu1 constant buffer).
struct RvgVu1Constants {
    float clip[4][4];
    float view_scale[4], view_center[4], limits[4], ndc_map[4];
    float morph, z_norm, flare_o, flare_gpu;
    int32_t format;
    float flare_x, flare_y;
    int32_t pad0;
    float hide_c[4], hide_h[4];
    int32_t program, spec_exp, pad1, pad2;
    float lighting[16][4];
};
static_assert(sizeof(RvgVu1Constants) == 464, "the VU1 constants take 464 bytes");

// The lighting kind and specular exponent of a VU1 program start address; false (kind 0,
// exponent 16) for an unknown one.
bool rvg_vu1_program_kind(uint32_t program, int* kind, int* exponent);

// Appends the triangles of a strip of `count` vertices starting at vertex `first`.
void rvg_strip_indices(uint32_t first, uint32_t count, std::vector<uint32_t>& out);
// The box of both positions of every vertex (empty: minimum 1e30, maximum -1e30).
void rvg_part_bounds_box(const RvgVuVertex* vertices, uint32_t count, float minimum[3], float maximum[3]);
// The lowest and highest alpha over both colours (0..255 without vertices).
void rvg_part_vertex_alpha(const RvgVuVertex* vertices, uint32_t count, int32_t* lowest, int32_t* highest);
// A mesh batch's the same over the vertices `indices` name, and the largest squared length of
// their normals (both of each vertex; 0 without vertices).
void rvg_batch_vertex_alpha(const RvgVuVertex* vertices, const uint32_t* indices, uint32_t count, int32_t* lowest,
                            int32_t* highest, float* normal_square);
// All three of `count` vertices from the first in one pass: the box of both positions, the alpha
// range over both colours and the largest squared length of both normals.
void rvg_batch_extent(const RvgVuVertex* vertices, uint32_t count, float box_min[3], float box_max[3],
                      int32_t* lowest, int32_t* highest, float* normal_square);
// The mean of each colour byte (R, G, B, A) over the first colours of `count` vertices from
// `first` (zeros without vertices).
void rvg_batch_mean_colour(const RvgVuVertex* vertices, uint32_t first, uint32_t count, float out[4]);
// The lowest and highest alpha a part's lighting program (`kind`, `exponent`, the 256-byte
// lighting block of 16 four-float rows) can give vertices whose alphas lie in low..high and whose
// normals' squared lengths are at most `normal_square`: within 0..255, the low end rounded down and
// the high end up. Kind 0 keeps low..high. Results are kept per thread under `key` (and every
// input); a negative key computes without keeping.
void rvg_part_alpha_range(int32_t key, int kind, int exponent, const uint8_t* block, int32_t low, int32_t high,
                          float normal_square, int32_t* out_low, int32_t* out_high);

// A command's vertices and triangle-list indices (numbered from 0); false when it draws nothing.
// Its arrays are read through the game memory; arrays that do not lie in it draw nothing.
bool rvg_strip_build(const RvgStripPayload& strip, std::vector<RvgVuVertex>& vertices,
                     std::vector<uint32_t>& indices);
bool rvg_tri16_build(const RvgTri16Payload& tri16, std::vector<RvgVuVertex>& vertices,
                     std::vector<uint32_t>& indices);

// The depth buffer's unit: 2^-32 for a 32-bit Z format, 2^-24 for 24-bit, 2^-16 otherwise.
float rvg_depth_scale(uint32_t zbuf_psm);
// The rasteriser's cull mode (0 none, 1 front, 2 back) of a draw mode and the screen transform's
// x and y scales.
int rvg_cull_mode(int32_t draw_mode, float scale_x, float scale_y);

// The depth-from-w analysis of a context's matrix. When its z column is a multiple u of its w
// column (over the first three rows, within a squared residual of 1e-10 of the z column's squared
// length), the depth is affine in w, z = u w + t: mode 1 when the context's own depth-from-w
// coefficients agree with u and t within a relative 1e-5 (theirs are given), else mode 2 (u and t
// given); otherwise mode 0 (none).
struct RvgMatrixAnalysis {
    int mode = 0;
    float slope = 0, offset = 0;
};
RvgMatrixAnalysis rvg_matrix_analysis(const RvgModelContext& context);

// The target a draw goes to, in what the screen mapping needs.
struct RvgTargetSpace {
    float scale_x, scale_y, centre;
    int32_t width, height;     // native pixels
    uint32_t ofx, ofy;         // XYOFFSET, 1/16 pixel
};
// The vertex stage's map from clip x, y (over w) to the target's normalised coordinates:
// x' = m0 x / w + m1 - 1, y' = 1 - (m2 y / w + m3).
void rvg_screen_mapping(const float screen[16], const RvgTargetSpace& target, float out[4]);

// Why a draw's box is not wholly inside the clipper's planes.
enum : uint32_t {
    kRvgClipNoBox = 1, kRvgClipBehind = 2, kRvgClipNear = 4, kRvgClipXY = 8, kRvgClipFar = 16,
};
struct RvgPartRect {
    int32_t x0, y0, x1, y1;
};
struct RvgPartBounds {
    bool has_rect = false;
    RvgPartRect rect{};
    bool inside = false;
    uint32_t flags = 0;
};
// The box taken to clip space by the context's matrix: inside when every corner lies within the
// planes the clipper cuts at, and the native rectangle it covers (with 2 pixels to spare) when no
// corner is behind the eye. `box` null: no box.
RvgPartBounds rvg_part_bounds_rect(const RvgModelContext& context, const float mapping[4], int32_t width,
                                   int32_t height, const float* box_min, const float* box_max);
// Whether a draw of the environment-map lighting programs (kinds 5 and 6) is a small reflection
// to drop: its rectangle known and, in GS pixels (native pixels over each axis's scale), both
// narrower and lower than `threshold` (0: nothing is dropped).
bool rvg_small_draw_test(int program, bool rect_valid, const RvgPartRect& rect, float scale_x, float scale_y,
                         int32_t threshold);
// The count of a VU1 draw's clip reason (an index into the executor's counts): "VU1 DIRECT" for
// none, else the first reason that applies.
int rvg_vu1_clip_count(const RvgPartBounds& bounds);
