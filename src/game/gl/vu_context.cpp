/*
 * Keeps a current matrix that the transform calls change in place, and multiplies it with the
 * saved ones into the combined matrix used for points and boxes. Vectors are rows, so a matrix on
 * the left acts first. The angle matrix is shared scratch: setting an angle, loading, updating and
 * drawing a random number all overwrite it. Stacks are ready after vu_context_reset, not after
 * vu_context_clear alone, and vu_context_combine must run before points or boxes are tested.
 */
#include "game/gl/vu_context.h"

#include <cstring>

namespace {

const float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// The mask wraps the index inside the 256 rows, so a stack that runs past the end continues at row
// 0.
float* row(VuContext* c, uint32_t index) { return c->rows[index & 0xFF]; }

// Two rows mixed by the last angle: a' = cos a + sin b, b' = -sin a + cos b.
void turn(VuContext* c, float* a, float* b) {
    // The sine and cosine must have been put there by vu_context_set_angle just before.
    float s = c->angle[0][0], k = c->angle[0][1];
    for (int i = 0; i < 4; ++i) {
        float x = a[i], y = b[i];
        a[i] = k * x + s * y;
        b[i] = -s * x + k * y;
    }
}

}  // namespace

void vu_context_clear(VuContext* c) {
    std::memset(c, 0, sizeof *c);
    c->constant[3] = 1.0f;
    // The exponent bits are those of 1.0, so the state read as a float lies in [1, 2), as
    // vu_random needs.
    c->random = 0x3FAC1E41;
}

// The random state, the angle matrix and the combined matrix are left alone.
void vu_context_reset(VuContext* c) {
    std::memcpy(c->current, kIdentity, sizeof kIdentity);
    for (int m = 0; m < 3; ++m) std::memcpy(row(c, 4 + 4 * m), kIdentity, sizeof kIdentity);
    c->stack[0] = 16;
    c->stack[1] = 80;
    c->stack[2] = 96;
    c->slotRow = 16;
}

void vu_context_identity(VuContext* c) { std::memcpy(c->current, kIdentity, sizeof kIdentity); }

void vu_context_identity_rotation(VuContext* c) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c->current[i][j] = kIdentity[i][j];
}

void vu_context_clear_translation(VuContext* c) { c->current[3][0] = c->current[3][1] = c->current[3][2] = 0.0f; }

// Saving comes before loading, so one call switches modes: store(c, 0, 1) writes current to rows
// 4-7, reads rows 8-11 and leaves slotRow at 12. A mode outside 0..2 skips its half.
void vu_context_store(VuContext* c, int save, int load) {
    if (save >= 0 && save <= 2) {
        std::memcpy(row(c, 4 + 4 * save), c->current, sizeof c->current);
        c->slotRow = uint16_t(4 * save + 8);
    }
    if (load >= 0 && load <= 2) {
        std::memcpy(c->current, row(c, 4 + 4 * load), sizeof c->current);
        c->slotRow = uint16_t(4 * load + 8);
    }
}

void vu_matrix_stack_get(const VuContext* c, int currentMode, int mode, VuMatrix out) {
    // The saved rows of the mode in use may be older than the current matrix, so that mode is
    // answered from current. An out-of-range mode gets current too.
    if (mode == currentMode || mode < 0 || mode > 2) std::memcpy(out, c->current, sizeof c->current);
    else std::memcpy(out, c->rows[4 + 4 * mode], sizeof c->current);
}

// Current stays as it was. From stack[0] = 16 a push fills rows 16-19 and leaves 20; the pop reads
// 19 down to 16 and leaves 16. Neither checks the depth.
void vu_context_push(VuContext* c, int mode) {
    if (mode < 0 || mode > 2) return;
    uint16_t p = c->stack[mode];
    for (int n = 0; n < 4; ++n) std::memcpy(row(c, p + n), c->current[n], 16);
    c->stack[mode] = uint16_t(p + 4);
}

void vu_context_pop(VuContext* c, int mode) {
    if (mode < 0 || mode > 2) return;
    for (int n = 3; n >= 0; --n) {
        c->stack[mode] = uint16_t(c->stack[mode] - 1);
        std::memcpy(c->current[n], row(c, c->stack[mode]), 16);
    }
}

void vu_context_get(const VuContext* c, VuMatrix out) { std::memcpy(out, c->current, sizeof c->current); }
void vu_context_set_matrix(VuContext* c, const VuMatrix m) { std::memcpy(c->current, m, sizeof c->current); }

// Multiplies rather than replaces: the result is m x current. vu_context_set_matrix is the one
// that replaces.
void vu_context_load(VuContext* c, const VuMatrix m) {
    std::memcpy(c->angle, m, sizeof c->angle);
    vu_context_update(c);
}

// The exception to the usual order: m acts after the current matrix.
void vu_context_mult_right(VuContext* c, const VuMatrix m) { vu_matrix_multiply(c->current, c->current, m); }

// The angle matrix ends up as a copy of the result, so it must be filled again before the next
// update; a second call in a row would square the matrix.
void vu_context_update(VuContext* c) {
    vu_matrix_multiply(c->current, c->angle, c->current);
    std::memcpy(c->angle, c->current, sizeof c->angle);
}

// Adds x, y and z times rows 0, 1 and 2 to row 3, which is the product T x current without the
// full multiplication.
void vu_context_translate(VuContext* c, float x, float y, float z) {
    for (int j = 0; j < 4; ++j) {
        float sum = x * c->current[0][j];
        sum = sum + y * c->current[1][j];
        sum = sum + z * c->current[2][j];
        c->current[3][j] = c->current[3][j] + sum;
    }
}

void vu_context_scale(VuContext* c, float x, float y, float z) {
    const float k[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) c->current[i][j] = c->current[i][j] * k[i];
}

// vu_div turns k = 0 into a scale of kVuMax instead of infinity.
void vu_context_scale_y_inverse(VuContext* c, float k) { vu_context_scale(c, 1.0f, vu_div(1.0f, k), 1.0f); }

void vu_context_set_angle(VuContext* c, float degrees) {
    float s, k;
    vu_sin_cos(degrees, &s, &k);
    c->angle[0][0] = s;
    c->angle[0][1] = k;
    c->angle[0][2] = 0.0f;
    c->angle[0][3] = 0.0f;
}

void vu_context_rotate(VuContext* c, float degrees) {
    vu_context_set_angle(c, degrees);
    turn(c, c->current[1], c->current[2]);
}

void vu_context_rotate_y(VuContext* c, float degrees) {
    vu_context_set_angle(c, degrees);
    // The row order sets the direction of the turn: rows 2, 0 here, where 0, 2 would turn the
    // other way.
    turn(c, c->current[2], c->current[0]);
}

void vu_context_rotate_z(VuContext* c, float degrees) {
    vu_context_set_angle(c, degrees);
    turn(c, c->current[0], c->current[1]);
}

// Builds cos I + (1 - cos) n n^T + sin skew for the unit axis n. Axis (0, 0, 1) at 90 degrees
// gives rows (0, 1, 0) and (-1, 0, 0), the same turn as vu_context_rotate_z.
void vu_context_rotate_axis(VuContext* c, float degrees, float x, float y, float z) {
    float k = vu_rsqrt(1.0f, x * x + y * y + z * z);
    float n[3] = {x * k, y * k, z * k};
    vu_context_set_angle(c, degrees);
    // Read out now because the finished matrix is copied over the angle matrix below.
    float s = c->angle[0][0], co = c->angle[0][1];
    float one = 1.0f - co;
    const float skew[3][3] = {{0, n[2], -n[1]}, {-n[2], 0, n[0]}, {n[1], -n[0], 0}};
    float m[4][4];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = co * kIdentity[i][j] + one * n[i] * n[j] + s * skew[i][j];
        m[i][3] = 0.0f;
    }
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
    std::memcpy(c->angle, m, sizeof m);
    vu_context_update(c);
}

void vu_context_transform(const VuContext* c, float* out, const float* v) { vu_vector_transform(out, v, c->current); }

// Holds for a rotation with a translation; a scale in the matrix is not undone.
void vu_context_invert(VuContext* c) { vu_matrix_inverse_rigid(c->current, c->current); }

void vu_context_transpose(VuContext* c) {
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
            float t = c->current[i][j];
            c->current[i][j] = c->current[j][i];
            c->current[j][i] = t;
        }
}

// Forms model-view x projection, where mode names the matrix now in current; the other comes from
// its saved rows. Mode 2 takes both from the saved rows, and any other mode leaves combined
// unchanged.
void vu_context_combine(VuContext* c, int mode, bool scaled, const float* scale) {
    if (mode == 0) vu_matrix_multiply(c->combined, c->current, c->rows + 8);
    else if (mode == 1) vu_matrix_multiply(c->combined, c->rows + 4, c->current);
    else if (mode == 2) vu_matrix_multiply(c->combined, c->rows + 4, c->rows + 8);
    else return;
    if (!scaled) return;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) c->combined[i][j] = c->combined[i][j] * scale[i];
}

// Projects the point at distance d in front of the eye and packs its integer depth with the fog in
// the top 8 bits. The rows of s are scale, offset and limit; the limit is applied before the
// division by w.
uint32_t vu_context_projection(VuContext* c, const VuMatrix p, const VuMatrix s, float d) {
    const float eye[4] = {0.0f, 0.0f, -d, 1.0f};
    float v[4];
    vu_vector_transform(v, eye, p);
    float r = vu_div(1.0f, v[3]);
    c->inverseW = r;
    float z = (v[2] < s[2][2] ? v[2] : s[2][2]) * r;
    if (z > 1.0f) z = 1.0f;
    if (z < -1.0f) z = -1.0f;
    float depth = z * s[0][2] + s[1][2];
    float fog = (v[3] < s[2][3] ? v[3] : s[2][3]) * r * s[0][3] + s[1][3];
    uint32_t f = d <= 0.0f ? 255u : uint32_t(vu_ftoi(fog, 0));
    return uint32_t(vu_ftoi(depth, 0)) | f << 24;
}

uint32_t vu_transform_point(const VuContext* c, float x, float y, float z) {
    const float p[4] = {x, y, z, 1.0f};
    float v[4];
    vu_vector_transform(v, p, c->combined);
    return vu_clip_code(v);
}

int vu_bounding_box_clip(const VuContext* c, const float* a, const float* b) {
    const float corners[8][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {a[0], a[1], b[2]}, {b[0], b[1], a[2]},
                                 {a[0], b[1], a[2]}, {b[0], a[1], b[2]}, {a[0], b[1], b[2]}, {b[0], a[1], a[2]}};
    // Keeps the planes that all corners so far lie outside of. Once none is left the box may be
    // visible and the answer is 1; a bit that survives all eight means wholly outside, and 0.
    uint32_t all = 63;
    for (const auto& p : corners) {
        all &= vu_transform_point(c, p[0], p[1], p[2]);
        if (all == 0) return 1;
    }
    return 0;
}

float vu_random(VuContext* c) {
    c->random = vu_random_step(c->random);
    float f = vu_bits_float(c->random);
    // This overwrites the sine of the last angle.
    c->angle[0][0] = f;
    return f - 1.0f;
}

void vu_seed(VuContext* c, uint32_t s) {
    c->angle[0][0] = vu_bits_float(s);
    // Keeps the low 23 bits of the seed and forces the exponent of 1.0.
    c->random = (s & 0x7FFFFF) | 0x3F800000;
}
