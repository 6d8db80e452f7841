/*
 * Walks the rigid bodies' list and draws each gadget that has a model, first as a dark flattened
 * copy on its own ground plane and then as itself. gadgetsSetLight keeps the direction in gLight,
 * which gadgetsDraw hands to gadgetShadowMatrix, so a new light has to be set before the draw it
 * is meant for. Both passes use the same body matrix.
 */
#include "game/course_draw/course_gadgets_draw.h"

#include <cmath>

#include "game/gl/gl_context.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/model_set.h"

namespace dynamics {

namespace {

float gLight[3] = {0.0f, 1.0f, 0.0f};

// The body's transform: its rotation's columns as the rows of the library's matrix, then its
// position.
void bodyMatrix(const RigidBody& b, float m[16]) {
    float r[3][3];
    bodyRotation(b.angles, r);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[4 * i + j] = r[j][i];
        m[4 * i + 3] = 0.0f;
        m[12 + i] = b.position[i];
    }
    m[15] = 1.0f;
}

}  // namespace

void gadgetsSetLight(const float direction[3]) {
    for (int i = 0; i < 3; ++i) gLight[i] = direction[i];
}

bool gadgetShadowMatrix(const float plane[4], const float light[3], float m[16]) {
    // A point p goes to p - light (plane . p) / (plane . light).
    const float along = plane[0] * light[0] + plane[1] * light[1] + plane[2] * light[2];
    // The identity is written first so that a refused light still leaves m filled.
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    if (!(std::fabs(along) > 1e-6f)) return false;
    // With the plane (0, 1, 0, -2) and the light (0, 1, 0), m[5] becomes 0 and m[13] becomes 2, so
    // a point at whatever height lands at y = 2.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m[4 * i + j] -= plane[i] * light[j] / along;
    return true;
}

void gadgetsDraw(const RigidBodyManager& bodies, const GadgetCourse& course, bool seenOrNot) {
    rvgMatrixMode(0);
    for (const RigidBody* b = bodies.first(); b; b = b->next) {
        const GadgetShape* s = course.shape(b->shape);
        void* model = s ? course.shapeModel(b->shape) : nullptr;
        if (!model) continue;
        const float lo[3] = {b->position[0] - s->radius, b->position[1] - s->radius, b->position[2] - s->radius};
        const float hi[3] = {b->position[0] + s->radius, b->position[1] + s->radius, b->position[2] + s->radius};
        if (!seenOrNot && !rvgBoxClipTest(lo, hi)) continue;
        float body[16], shadow[16];
        bodyMatrix(*b, body);
        const float plane[4] = {b->groundNormal[0], b->groundNormal[1], b->groundNormal[2], b->groundD};
        // The shadow: flattened, dark, just in front of the road, writing no depth.
        if (gadgetShadowMatrix(plane, gLight, shadow)) {
            // The depth shift is made inside this push, so the pop below takes it away before the
            // gadget itself is drawn.
            rvgMatrixMode(1);
            rvgPushMatrix();
            rvgDepthShift(0.005f);
            rvgMatrixMode(0);
            rvgPushMatrix();
            // The body's matrix is multiplied in last and so acts first: the plane is in world
            // space, and the points must be there before they are flattened.
            rvgMultMatrix(shadow);
            rvgMultMatrix(body);
            rvgColorScale(0.0f, 0.0f, 0.0f, 0.5f);
            beginModelSetDraw(model);
            rvgDepthMask(0);
            drawModel(model, 0);
            endModelSetDraw();
            rvgColorScale(1.0f, 1.0f, 1.0f, 1.0f);
            rvgPopMatrix();
            rvgMatrixMode(1);
            rvgPopMatrix();
            rvgMatrixMode(0);
        }
        // The gadget itself.
        rvgPushMatrix();
        rvgMultMatrix(body);
        rvgDepthMask(1);
        drawModelSetModel(model, 0);
        rvgPopMatrix();
    }
}

}  // namespace dynamics
