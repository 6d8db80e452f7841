// The free look: the player turns the on-board and chase views with the look stick. Each camera
// keeps a smoothed yaw and pitch that spring back to the centre when the stick is let go, and
// turns its view matrix by them, about a point of the car or in place.
#pragma once

// [Graphics] ChaseAngle in degrees: the chase view's pitch about the car.
float freelook_setting();
// The stick's response: nothing up to 15 %, then an exponential rise to 1 (sign kept).
float freelook_curve(float v);
// The look stick of a port through the response curve, negated.
void freelook_read_stick(int port, bool wheel, bool xSkip, bool ySkip, float* x, float* y);
// The road's height under a point for the eye's collision: false off the road.
using FreeLookGround = bool (*)(const void* data, float x, float y, float z, float* height);
// Turns the view (a column-major view matrix, changed in place) about the pivot by the camera's
// smoothed angles plus the base pitch, keeping the eye 0.3 m above the ground where a ground
// function is given.
void freelook_apply(const void* camera, float* view, const float* pivot, float stickX, float stickY, FreeLookGround ground,
                    const void* groundData, float defaultGround, float basePitch, bool keepAxis);
// Turns the view about its own eye.
void freelook_apply_rear(const void* camera, float* view, float stickX, float stickY);
// Gives the camera's slot back (a camera that goes away).
void freelook_release(const void* camera);
// A camera's smoothed and target angles (yaw, pitch, target yaw, target pitch), for the tests.
void freelook_angles(const void* camera, float out[4]);
