/*
 * Every transform here edits the current matrix in the shared rvgVu context and then only marks
 * the matrices as changed in c. The costly combining waits until rvgRebuildIfChanged or a direct
 * rebuild, which clears the mark and makes the lighting and draw information stale. Vectors are
 * rows, so translation sits in row 3 and a new transform acts on points before those already in
 * force. Screen mapping is kept apart in c.screen and copied to the context on demand. World scale
 * and the random generators hold their own state.
 */
#include "game/gl/gl_matrix.h"

#include <cstring>

#include "game/gl/gl_context_ref.h"
#include "game/gl/gl_state.h"

namespace {

// State of rvgRandomRange alone; rvgRandom draws from the context's own generator. It is unsigned
// so that the multiply step wraps modulo 2^32.
uint32_t g_rangeState = 0;

using Rows = const float (*)[4];
Rows rows(const float* m) { return reinterpret_cast<Rows>(m); }

void changed() { c.matricesChanged = 1; }

// Current = m x current, as every transform applies before the current matrix.
void multiply(const float m[4][4]) {
    vu_matrix_multiply(rvgVu.current, m, rvgVu.current);
    changed();
}

// Works on three components only, so it may be given float[3] arrays.
void normalise(float* v) {
    float k = vu_rsqrt(1.0f, v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] = v[i] * k;
}

// The result is built in a temporary, so out may be the same array as a or b.
void cross(float* out, const float* a, const float* b) {
    float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, r, sizeof r);
}

}  // namespace

// A mode outside 0..2, or the one already active, changes nothing. The store call needs both the
// old and the new mode, so c.matrixMode may only be updated after it.
void rvgMatrixMode(int mode) {
    if (mode < 0 || mode > 2 || mode == c.matrixMode) return;
    vu_context_store(&rvgVu, c.matrixMode, mode);
    c.matrixMode = uint8_t(mode);
    changed();
}

void rvgPushMatrix() { vu_context_push(&rvgVu, c.matrixMode); }

void rvgPopMatrix() {
    vu_context_pop(&rvgVu, c.matrixMode);
    changed();
}

void rvgGetMatrix(float* out) { std::memcpy(out, rvgVu.current, sizeof rvgVu.current); }

void rvgLoadMatrix(const float* m) {
    std::memcpy(rvgVu.current, m, sizeof rvgVu.current);
    changed();
}

void rvgLoadIdentity() {
    vu_context_identity(&rvgVu);
    changed();
}

void rvgMultMatrix(const float* m) {
    vu_context_load(&rvgVu, rows(m));
    changed();
}

void rvgMultMatrixReverse(const float* m) {
    vu_context_mult_right(&rvgVu, rows(m));
    changed();
}

void rvgInvertMatrix() {
    vu_context_invert(&rvgVu);
    changed();
}

void rvgIdentityRotation() {
    vu_context_identity_rotation(&rvgVu);
    changed();
}

void rvgClearTranslation() {
    vu_context_clear_translation(&rvgVu);
    changed();
}

void rvgTranslate(float x, float y, float z) {
    vu_context_translate(&rvgVu, x, y, z);
    changed();
}

void rvgScale(float x, float y, float z) {
    vu_context_scale(&rvgVu, x, y, z);
    changed();
}

void rvgPixelRatio(float k) {
    vu_context_scale_y_inverse(&rvgVu, k);
    changed();
}

void rvgRotateX(float degrees) {
    vu_context_rotate(&rvgVu, degrees);
    changed();
}

void rvgRotateY(float degrees) {
    vu_context_rotate_y(&rvgVu, degrees);
    changed();
}

void rvgRotateZ(float degrees) {
    vu_context_rotate_z(&rvgVu, degrees);
    changed();
}

void rvgRotate(float degrees, float x, float y, float z) {
    vu_context_rotate_axis(&rvgVu, degrees, x, y, z);
    changed();
}

// The extents are measured at the distance focal, while near and far shape depth alone. With near
// 1 and far 3, m[2][2] is -2 and m[3][2] is -3: an eye z of -1 gives -1 / 1 = -1 and a z of -3
// gives 3 / 3 = 1. Opposite edges must differ, as must near and far, or the divisions fail.
void rvgFrustum(float left, float right, float bottom, float top, float near, float far, float focal) {
    float m[4][4] = {};
    m[0][0] = 2.0f * focal / (right - left);
    m[1][1] = 2.0f * focal / (top - bottom);
    m[2][0] = (left + right) / (right - left);
    m[2][1] = (bottom + top) / (top - bottom);
    m[2][2] = -(near + far) / (far - near);
    m[2][3] = -1.0f;
    m[3][2] = -2.0f * near * far / (far - near);
    multiply(m);
}

// Maps each range onto -1..1. With left 0 and right 640 the scale is 2/640 and the offset -1, so x
// = 640 lands on 1.
void rvgOrtho(float left, float right, float bottom, float top, float near, float far) {
    float m[4][4] = {};
    m[0][0] = 2.0f / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    m[2][2] = -2.0f / (far - near);
    m[3][0] = (left + right) / (left - right);
    m[3][1] = (bottom + top) / (bottom - top);
    m[3][2] = (near + far) / (near - far);
    m[3][3] = 1.0f;
    multiply(m);
}

void rvgLookAt(float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy, float uz) {
    float f[3] = {cx - ex, cy - ey, cz - ez};
    float u[3] = {ux, uy, uz};
    normalise(f);
    normalise(u);
    float s[3], up[3];
    cross(s, f, u);
    cross(up, s, f);
    float m[4][4] = {};
    for (int i = 0; i < 3; ++i) {
        m[i][0] = s[i];
        m[i][1] = up[i];
        m[i][2] = -f[i];
    }
    m[3][3] = 1.0f;
    multiply(m);
    // The translation comes last because later transforms reach points first: the eye is moved to
    // the origin before the axes are turned.
    rvgTranslate(-ex, -ey, -ez);
}

// Mirrors in the plane through p with normal n, which must have unit length as it is not
// normalised here. For p = n = (0, 1, 0), d is 1, m[1][1] is -1 and m[3][1] is 2, so y = 3 becomes
// -1.
void rvgReflect(float px, float py, float pz, float nx, float ny, float nz) {
    const float n[3] = {nx, ny, nz};
    float d = px * nx + py * ny + pz * nz;
    float m[4][4] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = (i == j ? 1.0f : 0.0f) - 2.0f * n[i] * n[j];
        m[3][i] = 2.0f * d * n[i];
    }
    m[3][3] = 1.0f;
    multiply(m);
}

// Recovers near and far from the depth terms rvgFrustum writes, moves both by d and writes the
// terms back, so the current matrix must be such a projection. With a = -2 and b = -3 it finds far
// 3 and near 1; a d of 1 makes them 4 and 2, giving -3 and -8.
void rvgDepthShift(float d) {
    float m[4][4];
    std::memcpy(m, rvgVu.current, sizeof m);
    float a = m[2][2], b = m[3][2];
    float far = b / (a + 1.0f) + d;
    float near = b / (a - 1.0f) + d;
    m[2][2] = -(far + near) / (far - near);
    m[3][2] = -2.0f * far * near / (far - near);
    rvgLoadMatrix(&m[0][0]);
}

void rvgTransformVector(float* out, const float* v) { vu_context_transform(&rvgVu, out, v); }

int rvgBoxClipTest(const float* a, const float* b) {
    rvgSyncScreenMatrix();
    return vu_bounding_box_clip(&rvgVu, a, b);
}

void rvgRebuildMatrices() {
    vu_context_combine(&rvgVu, c.matrixMode, c.modelScaleOn != 0, c.modelScale);
    c.lightingChanges |= 0x02;  // the lights are taken into object space again
    c.matricesChanged = 0;
    c.drawInfoCurrent = 0;
}

void rvgRebuildIfChanged() {
    if (c.matricesChanged) rvgRebuildMatrices();
}

void rvgCopyScreenRows() { std::memcpy(rvgVu.screen, c.screen, sizeof c.screen); }

void rvgSyncScreenMatrix() {
    rvgRebuildIfChanged();
    rvgCopyScreenRows();
}

void rvgModelScale(float x, float y, float z) {
    c.modelScale[0] = x;
    c.modelScale[1] = y;
    c.modelScale[2] = z;
    changed();
}

// Switching off stores ones, so the scale is neutral as well as unset. The draw mode is recomputed
// only when the mirroring flips.
void rvgWorldScale(int on, float x, float y, float z) {
    bool before = rvgWorldMirrored();
    rvgWorld.scale[0] = on ? x : 1.0f;
    rvgWorld.scale[1] = on ? y : 1.0f;
    rvgWorld.scale[2] = on ? z : 1.0f;
    rvgWorld.set = on ? 1.0f : 0.0f;
    if (rvgWorldMirrored() != before) rvgRecomputeDrawMode();
}

bool rvgWorldScaleSet() { return rvgWorld.set != 0.0f; }

// A negative product means an odd number of mirrored axes: (-1, 1, 1) mirrors, (-1, -1, 1) does
// not.
bool rvgWorldMirrored() {
    return rvgWorld.set != 0.0f && rvgWorld.scale[0] * rvgWorld.scale[1] * rvgWorld.scale[2] < 0.0f;
}

void vu_matrix_inverse_scaled(float (*out)[4], const float (*m)[4]) {
    if (rvgWorldScaleSet()) vu_matrix_inverse(out, m);
    else vu_matrix_inverse_rigid(out, m);
}

void vu_normalise_scaled(float (*m)[4]) {
    if (!rvgWorldScaleSet()) return;
    for (int i = 0; i < 3; ++i) {
        // This is the squared length, which the reciprocal square root takes directly. A zero row
        // is skipped because it has no direction and would divide by zero.
        float length = m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2];
        if (length == 0.0f) continue;
        float k = vu_rsqrt(1.0f, length);
        for (int j = 0; j < 3; ++j) m[i][j] = m[i][j] * k;
    }
}

void rvgProjectionClip(float distance) {
    float p[4][4];
    vu_matrix_stack_get(&rvgVu, c.matrixMode, 1, p);
    c.screenDepth = vu_context_projection(&rvgVu, p, c.screen, distance);
}

// Here near is the point as given and far the same point after a is added to its eye z. With
// rvgFrustum depth terms of -2 and -3, a point at eye z -2 has depth 0.5; a = 1 moves it to -1
// with depth -1, so the shift is -1.5. The new shift replaces the last one instead of adding to
// it.
void rvgDepthBiasAt(float a, float x, float y, float z) {
    float view[4][4], projection[4][4];
    vu_matrix_stack_get(&rvgVu, c.matrixMode, 0, view);
    vu_matrix_stack_get(&rvgVu, c.matrixMode, 1, projection);
    const float p[4] = {x, y, z, 1.0f};
    float eye[4], near[4], far[4];
    vu_vector_transform(eye, p, view);
    vu_vector_transform(near, eye, projection);
    eye[2] = eye[2] + a;
    vu_vector_transform(far, eye, projection);
    // The projected depths' difference: the original's own form was 0 up to rounding.
    c.depthShift = vu_div(far[2], far[3]) - vu_div(near[2], near[3]);
    rvgDepthTransform();
}

// Fills the depth scale and the depth offset of the screen rows. With near 0, far 1, a maximum of
// 1000 and no shift or offset, these are -500 and 501. It must run again after any of its inputs
// changes.
void rvgDepthTransform() {
    float maximum = c.depthMaximum;
    c.screen[0][2] = (c.depthNear - c.depthFar) * maximum * 0.5f;
    c.screen[1][2] = (1.0f - (c.depthNear + c.depthFar) * 0.5f + c.depthShift) * maximum + (c.depthOffset + 1.0f);
    c.drawInfoCurrent = 0;
}

// Leaves the first three elements of screen rows 0 and 1 alone; their depth elements come from
// rvgDepthTransform.
void rvgResetMatrices() {
    vu_context_clear(&rvgVu);
    vu_context_reset(&rvgVu);
    c.matrixMode = 0;
    c.matricesChanged = 1;
    for (int k = 0; k < 4; ++k) c.screen[2][k] = kVuMax;
    c.screen[3][0] = 0.5f;
    c.screen[3][1] = 0.5f;
    c.screen[3][2] = 1.0f;
    c.screen[3][3] = 1.0f;
    c.screen[0][3] = 0.0f;
    c.screen[1][3] = 255.0f;
    c.fogDistance = 0.0f;
    c.fogAmount = 1.0f;
    c.attribTop = 0;
}

void rvgSinCos(float degrees, float* sine, float* cosine) { vu_sin_cos(degrees, sine, cosine); }

float rvgCos(float degrees) {
    float s, k;
    vu_sin_cos(degrees, &s, &k);
    return k;
}

float rvgRandom() { return vu_random(&rvgVu); }

// The two seeds feed separate generators: a the range generator, b the context's.
void rvgSeedRandom(uint32_t a, uint32_t b) {
    vu_seed(&rvgVu, b);
    g_rangeState = a;
}

float rvgRandomRange(float lo, float hi) {
    g_rangeState = g_rangeState * 1566083941u + 1u;
    // The low 23 bits become the mantissa of a float in [1, 2), so r - 1 lies in [0, 1). Mantissa
    // bits 0x400000 give 1.5, which for the range 10 to 20 yields 15.
    float r = vu_bits_float((g_rangeState & 0x7FFFFF) | 0x3F800000);
    return (r - 1.0f) * (hi - lo) + lo;
}

void rvgSeedRandomRange(uint32_t s) { g_rangeState = s; }
