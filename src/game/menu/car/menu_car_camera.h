// The camera of a car shown on a menu page: an orbit around a look point whose every quantity
// glides towards a goal as a damped motion, started from the show-room preset of the camera's
// kind, so that the car turns slowly on its own. One update is one 1/60 s step; angles are
// degrees, lengths metres in the car's frame.
#pragma once

#include <cstdint>

#include "game/menu/framework/menu_object.h"

// What pulls a motion: its goal, stiffness and damping.
struct MenuCameraGoal {
    float x = 0, y = 0, z = 0, stiffness = 0, damping = 0;
};

class MenuCarCamera {
public:
    MenuCarCamera() = default;
    virtual ~MenuCarCamera() = default;
    // The frustum of the view window.
    virtual void applyProjection();
    // Loads the view into the model-view matrix and puts the eye into the eye motions.
    virtual void applyView();
    virtual float eyeX() const { return 0.0f; }
    virtual float eyeY() const { return 0.0f; }
    virtual float eyeZ() const { return 0.0f; }
    // One step of every motion; the control is not read.
    virtual void update(const void* control);

    // Clears every field after the kind and starts from the kind's preset (the presets loaded at
    // start-up; none loaded: all 0), then one update with the control given (the game's pad).
    void reset(const void* control = nullptr);
    void setEye(float x, float y, float z);
    void setLookPoint(float x, float y, float z);
    void setEyeGoal(float x, float y, float z, float stiffness, float damping);
    void setLookGoal(float x, float y, float z, float stiffness, float damping);

    int32_t kind = 0;  // 0..11; 2 is the mirrored split view
    kzqx_menu::Motion eye[3];
    MenuCameraGoal eyeGoal;
    kzqx_menu::Motion look[3];
    MenuCameraGoal lookGoal;
    kzqx_menu::Motion pitch, yaw;
    float pitchRate = 0, yawRate = 0, angleDamping = 0;
    kzqx_menu::Motion distance;
    float distanceGoal = 0, distanceStiffness = 0, distanceDamping = 0;
    kzqx_menu::Motion shift[2];
    float shiftGoal[2] = {}, shiftStiffness = 0, shiftDamping = 0;
    kzqx_menu::Motion tilt[2];
    float tiltGoal[2] = {}, tiltStiffness = 0, tiltDamping = 0;
    float window[7] = {};  // left, right, bottom, top, near, far, focal

    // A preset block to read instead of the loaded one (tools and tests); null: the loaded one.
    const uint8_t* presets = nullptr;
};

// A motion pulled to a goal by a stiffness, then stepped with a damping.
void menuCameraPull(kzqx_menu::Motion& m, float goal, float stiffness, float damping);
