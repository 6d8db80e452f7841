// The rear-view mirror: the view behind the current camera, flipped left to right as a mirror
// shows it, drawn into its rectangle of the scene with its own near course blocks, sky, cars and
// smoke, then framed in black.
#include <cmath>
#include <cstdint>

#include "game/camera/view/pc_debugcam.h"
#include "game/camera/view/view_settings.h"
#include "game/app/pc_frame.h"
#include "game/course_draw/course_draw.h"
#include "game/course_draw/course_lighting.h"
#include "game/course_draw/course_particles.h"
#include "game/fonts/widescreen.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/options/course_scale.h"
#include "game/race/course/race_course.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_organization.h"

namespace {

constexpr float kMirrorScreenWidth = 640.0f, kMirrorScreenHeight = 448.0f;
constexpr float kMirrorPixelRatio = 1.098f;
// How far the mirror sees, in metres, before the render distance and the course's scale.
constexpr float kMirrorDistance = 120.0f;
// The fog, draw buffer, depth buffer, blend buffer, viewport and scissor.
constexpr uint32_t kMirrorKeptGroups = 0x8C7;
constexpr int kMirrorTexturing = 2, kMirrorDepthTest = 5, kMirrorBlending = 6, kMirrorFog = 8;
// The matrix history of the mirror of view v between ticks is kept under v + 4.
constexpr int32_t kMirrorViewIds = 4;

}  // namespace

void RacePS2Base::mirrorViewport(const FrameBuffer& frame, int out[4]) const {
    // Centred as the widescreen fit narrows the picture; in the frame's own rows (a field's 448
    // screen rows are its buffer's 224).
    const float sx = widescreen_scale_x(), sy = widescreen_scale_y();
    const float x = kMirrorScreenWidth / 2.0f + (mirrorRect[0] - kMirrorScreenWidth / 2.0f) * sx, width = mirrorRect[2] * sx;
    const float rows = float(frame.drawHeight()) / kMirrorScreenHeight;
    const float columns = float(frame.hasViewport ? frame.viewport[2] : frame.width) / kMirrorScreenWidth;
    out[0] = int(std::lround(x * columns));
    out[1] = int(std::lround(mirrorRect[1] * sy * rows));
    out[2] = int(std::lround(width * columns));
    out[3] = int(std::lround(mirrorRect[3] * sy * rows));
}

void RacePS2Base::drawMirror(FrameBuffer* frame, int flag) {
    const RaceCourse* course = organization && organization->course && organization->course->loaded()
                                   ? organization->course
                                   : nullptr;
    if (!course || !frame) return;
    (void)flag;  // the full-detail mode's nearer mirror grid and distance (none runs here)
    const uint8_t* lighting = course->lighting();
    int v[4];
    mirrorViewport(*frame, v);
    if (v[2] <= 2 || v[3] <= 2) return;
    rvgPushAttrib(kMirrorKeptGroups);
    // Only the mirror's rectangle is cleared and drawn: the viewport's scissor holds every draw in it.
    rvgViewport(v[0], v[1], v[2], v[3]);
    rvgClearColor(0);
    rvgClear(3);

    // The camera's own projection out to the mirror's distance, the rectangle's shape kept at
    // the main view's proportions and its field `ratio` times narrower.
    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgLoadIdentity();
    const CameraFrustum kept = cameras_.window();
    cameras_.setFar(kMirrorDistance * draw_distance_factor() * course_scale_max_factor(course->block()));
    cameras_.applyProjection();
    cameras_.setFar(kept.farPlane);
    rvgPixelRatio(kMirrorPixelRatio);
    // The rectangle's shape on the screen: a 24-bit field's rows are the screen's; each row of a
    // buffer drawn whole (the work buffer) two of its 448.
    const float zoom = mirrorRect[4], screenRows = frame->halfHeight ? 1.0f : 2.0f;
    rvgScale(zoom, zoom * (kMirrorScreenHeight / kMirrorScreenWidth) * (float(v[2]) / (float(v[3]) * screenRows)), 1.0f);
    updateLodProjection(1.0f);
    // Looking back: the view turned about its up axis, then flipped left to right, is the view
    // with its depth axis reversed; the faces' winding turns with it.
    rvgMatrixMode(0);
    rvgPushMatrix();
    rvgLoadIdentity();
    rvgScale(1.0f, 1.0f, -1.0f);
    cameras_.applyView();
    const auto identity = reinterpret_cast<uintptr_t>(cameras_.set(cameras_.currentView()).current);
    frame_interp_view(kMirrorViewIds + cameras_.currentView(), int32_t(identity ^ uint64_t(identity) >> 32));
    const int cull = rvgGetCullFace();
    rvgCullFace(cull == 1 ? 2 : cull == 2 ? 1 : cull);

    courseLightingApply(lighting);
    courseFogApply(lighting + course::kLightingMirrorFog, 1.0f);
    course->pushScale();
    if (!courseDrawModel(course->block(), course::kMirrorSkyModels)) courseDrawModel(course->block(), course::kSkyModels);
    course->popScale();
    rvgClear(2);
    const float eye[3] = {cameras_.eyeX(), cameras_.eyeY(), cameras_.eyeZ()};
    course->pushScale();
    courseDrawVisible(course->block(), course::kMirrorGrid, eye,
                      course::lightingWord(lighting, course::kLightingDrawFlagsMirror));
    course->popScale();
    rvgColorMaskBits(0xFF000000u);
    rvgClearColor(0x80000000u);
    rvgClear(1);
    rvgColorMaskBits(0xFFFFFFFFu);
    rvgClearColor(0);
    // Behind the loading every car with a model, as the scene draws them there.
    if (warmingUp_) drawCarsEveryLevel();
    else drawCars(2, 1);
    if (particles()) particles()->draw(nullptr, 0);

    rvgCullFace(cull);
    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(0);
    rvgPopMatrix();
    updateLodProjection(1.0f);

    // A black frame one pixel wide round the mirror, then its depth cleared inside it.
    rvgDisable(kMirrorTexturing);
    rvgDisable(kMirrorBlending);
    rvgDisable(kMirrorFog);
    rvgDisable(kMirrorDepthTest);
    rvgColor(0x80000000u);
    rvgViewport(0, 0, frame->width, frame->drawHeight());
    const int x0 = v[0], y0 = v[1], x1 = v[0] + v[2], y1 = v[1] + v[3];
    rvgDrawRect(x0, y0, x1, y0 + 1);
    rvgDrawRect(x0, y1 - 1, x1, y1);
    rvgDrawRect(x0, y0, x0 + 1, y1);
    rvgDrawRect(x1 - 1, y0, x1, y1);
    rvgEnable(kMirrorDepthTest);
    rvgViewport(x0 + 1, y0 + 1, v[2] - 2, v[3] - 2);
    rvgClear(2);
    rvgPopAttrib();
}
