// The cars' environment map, made every drawn frame from a point at the viewed car: three views
// 120 degrees apart about the environment camera's axis, each of the course's environment-map
// sky and its simplified environment-map model set, folded into one 256 x 256 sphere map by a
// fixed mesh. The map is centred on the direction back toward the viewer, the frame the cars'
// reflecting parts sample it in.
#pragma once

#include <cstdint>

#include "game/camera/race/variable_camera.h"
#include "game/dynamics/course_data.h"

struct FrameBuffer;
namespace dynamics {
struct CarDynamics;
}

class DynamicEnvmapCamera : public CameraBase {
public:
    DynamicEnvmapCamera();
    // Multiplies the current matrix by the camera's.
    void applyView() override;
    // The camera keeps the current matrix's rotation, turned half round about y and tilted by
    // -tilt about x, and puts its eye heightOffset above (x, y, z).
    void setPosition(float x, float y, float z);
    void setFromCar(const dynamics::CarDynamics& car, float fraction);
    // The view's rotation (the camera's view set-up from the identity) at the car's place.
    void setFromView(CameraBase& view, const dynamics::CarDynamics* car, float fraction);

    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float tilt = 15.0f;
    float heightOffset = 0.8f;
    float position[3] = {};
};

// The fold mesh: each view's 128 x 256 picture mapped into its 120-degree sector of the map.
// Made at every race start.
void envMapModelRelocate();
// Whether the mesh was made.

// Draws one view of the environment-map scene through the camera: the sky around the eye, then
// the listed blocks of the environment-map model set (all of them without a list).
struct CourseVisibleList;
void courseEnvDraw(const CourseBlock& course, const CameraBase& camera, const CourseVisibleList* list);

// Renders the map into target (256 x 256). The two 128 x 256 work buffers (colour, then depth
// right behind it) lie at the graphics memory address, or get memory of their own when it is
// negative. The course scale's largest factor stretches the views' far distance.
void renderDynamicEnvmap(const FrameBuffer& target, const CourseBlock& course, const DynamicEnvmapCamera& camera,
                         int32_t address, float scaleFactor = 1.0f);
// A camera set from the view at the car, then the map rendered (the far distance stretched by
// the course scale's largest factor).
void drawDynamicEnvmap(const FrameBuffer& target, const CourseBlock& course, CameraBase& view,
                       const dynamics::CarDynamics* car, int32_t address, float fraction);

// The map only cleared to its clear colour (black, alpha 0x80), the draw state kept.
void clearDynamicEnvmap(const FrameBuffer& target);
// The race's environment-map pass: in full-detail mode a course whose lighting has flag 20
// clears the map instead of drawing it; otherwise drawDynamicEnvmap.
void dynamicEnvmapPass(const FrameBuffer& target, const CourseBlock& course, CameraBase& view,
                       const dynamics::CarDynamics* car, int32_t address, float fraction, bool fullDetail);

// The course scale around the map's course draws and its largest factor; the gameplay options set
// them (unset, the course is drawn at its own size).
struct EnvmapScaleHooks {
    void (*push)(const CourseBlock& course) = nullptr;
    void (*pop)(const CourseBlock& course) = nullptr;
    float (*largest)(const CourseBlock& course) = nullptr;
};
void setEnvmapScaleHooks(const EnvmapScaleHooks& hooks);

// The environment-map colour of the course's lighting: the four factors times the brightness
// as the colour scale, no colour offset.
void envMapColourApply(const uint8_t* lighting);
