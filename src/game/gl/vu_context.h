// A set of matrices as the vector unit kept them: the current matrix, a saved matrix per mode
// (0 model-view, 1 projection, 2 texture), three stacks in one 256-row memory and the combined
// matrix draws transform by. Every transform applies before the current matrix
// (current = T x current).
#pragma once

#include <cstdint>

#include "game/gl/vu_math.h"

struct VuContext {
    float constant[4];
    float angle[4][4];  // sine and cosine of the last angle; also the scratch matrix S
    float screen[4][4];  // scale, offset, limit and spare rows of the screen transform
    float combined[4][4];
    float current[4][4];
    float inverseW;
    uint32_t random;
    uint16_t slotRow;
    uint16_t stack[3];
    // Rows 4 + 4m..7 + 4m: the saved matrix of mode m; the stacks from rows 16, 80 and 96. The
    // stacks share the memory unchecked, as on the console: 16, 4 and 40 matrices deep.
    float rows[256][4];
};

void vu_context_clear(VuContext* c);
void vu_context_reset(VuContext* c);
void vu_context_identity(VuContext* c);
void vu_context_identity_rotation(VuContext* c);
void vu_context_clear_translation(VuContext* c);
void vu_context_store(VuContext* c, int save, int load);
void vu_matrix_stack_get(const VuContext* c, int currentMode, int mode, VuMatrix out);
void vu_context_push(VuContext* c, int mode);
void vu_context_pop(VuContext* c, int mode);
void vu_context_get(const VuContext* c, VuMatrix out);
void vu_context_set_matrix(VuContext* c, const VuMatrix m);
void vu_context_load(VuContext* c, const VuMatrix m);
void vu_context_mult_right(VuContext* c, const VuMatrix m);
void vu_context_update(VuContext* c);
void vu_context_translate(VuContext* c, float x, float y, float z);
void vu_context_scale(VuContext* c, float x, float y, float z);
void vu_context_scale_y_inverse(VuContext* c, float k);
void vu_context_set_angle(VuContext* c, float degrees);
void vu_context_rotate(VuContext* c, float degrees);
void vu_context_rotate_y(VuContext* c, float degrees);
void vu_context_rotate_z(VuContext* c, float degrees);
void vu_context_rotate_axis(VuContext* c, float degrees, float x, float y, float z);
void vu_context_transform(const VuContext* c, float* out, const float* v);
void vu_context_invert(VuContext* c);
void vu_context_transpose(VuContext* c);
void vu_context_combine(VuContext* c, int mode, bool scaled, const float* scale);
uint32_t vu_context_projection(VuContext* c, const VuMatrix projection, const VuMatrix screen, float distance);
uint32_t vu_transform_point(const VuContext* c, float x, float y, float z);
int vu_bounding_box_clip(const VuContext* c, const float* a, const float* b);
float vu_random(VuContext* c);
void vu_seed(VuContext* c, uint32_t s);
