// Drawing the course gadgets: each body in view with its shadow flattened onto the road under
// it along the light.
#pragma once

#include "game/dynamics/course_gadgets.h"

namespace dynamics {

// The direction the shadows are cast along (towards the light or away from it alike).
void gadgetsSetLight(const float direction[3]);
// Every active body whose box (its position plus and minus its radius) may be seen, in list
// order: first its shadow (depth writes off, the depth range moved by 0.005), then the model
// with the body's transform; a shape without a model is not drawn. With `seenOrNot` every body
// is drawn, in view or not (the race's warm-up, which makes the draw states of those its first
// view does not see).
void gadgetsDraw(const RigidBodyManager& bodies, const GadgetCourse& course, bool seenOrNot = false);

// The matrix (rows: x, y, z, translation, as the library's matrices) that flattens points onto
// the plane n . p + d = 0 along the light; false (the identity) when the light runs along the
// plane, which casts no shadow.
bool gadgetShadowMatrix(const float plane[4], const float light[3], float m[16]);

}  // namespace dynamics
