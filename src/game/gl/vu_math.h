// The console's vector-unit arithmetic as plain functions over 32-bit floats: the game's
// camera paths, clip decisions and colours were tuned against these approximations, so they
// are kept (polynomial sine and arc tangent, reciprocals that saturate instead of failing).
// Vectors are four floats (x, y, z, w); matrices four rows of four, applied to row vectors.
#pragma once

#include <cstdint>

using VuVec = float[4];
using VuMatrix = float[4][4];

constexpr float kVuMax = 3.4028235e38f;

float vu_div(float a, float x);
float vu_rsqrt(float a, float b);
int32_t vu_ftoi(float x, int n);
float vu_sin_poly(float t);
float vu_atan2(float y, float x);
float vu_atan2_octants(float a, float b);

// Sine and cosine of an angle in degrees, as the unit reduced it.
void vu_sin_cos(float degrees, float* sine, float* cosine);

uint32_t vu_clip(const float* v, float w);
uint32_t vu_clip_code(const float* v);
// Clips the homogeneous segment in place; 0 when something remains, else the OR of the codes.
uint32_t vu_clip_segment(float* p, float* q);

// A projected point through the screen rows (0 scale, 1 offset, 2 limit): screen x, y, depth
// and fog.
void vu_screen_point(float* out, const float* p, const VuMatrix screen);

struct VuPacked {
    uint16_t x, y;
    uint32_t depth;
    uint8_t fog;
    uint8_t beyond;  // bit 15 of the fixed-point fog: the point lies past a plane
};
VuPacked vu_pack_vertex(const float* p);

void vu_matrix_multiply(VuMatrix out, const VuMatrix a, const VuMatrix b);
void vu_vector_transform(float* out, const float* v, const VuMatrix m);
void vu_matrix_inverse_rigid(VuMatrix out, const VuMatrix m);
void vu_matrix_inverse(VuMatrix out, const VuMatrix m);
void vu_normal_transform(float* out, const VuMatrix m, const float* v, bool normalise);

// The unit's random register: a float in [1, 2) stepped by a shift and a feedback bit.
uint32_t vu_random_step(uint32_t r);
float vu_bits_float(uint32_t bits);
