// The drawing of a menu car: its body and four menu tyres at the show-room car's rest places,
// lit by the show-room preset of the camera's kind, seen through the menu car camera. Each pass
// draws the car into a pass buffer (over a copy of the screen, or, for the floor reflection,
// alone) and is averaged into an accumulation buffer, the first passes in one colour and the
// rest in the other while a new paint cross-fades over the old; the average is then laid over
// the screen at the car's alpha (the reflection added, fainter). Without graphics memory for the
// two buffers the car is drawn straight into the frame in the colour most passes would show.
#pragma once

#include <cstdint>

#include "game/gl/frame_buffer.h"

class CarModel;
class MenuCarCamera;
class MenuTireModel;
class ShowRoomCar;

// How the passes of a draw share the two colours: n passes, the switch to the second colour at
// pass s (n 1 and s 1: one pass in the first colour).
struct ShowRoomPassPlan {
    int count = 1;
    int switchAt = 1;
};
ShowRoomPassPlan showRoomPassPlan(int passes, float fade);
// The weight pass w is blended into the average with.
float showRoomPassWeight(const ShowRoomPassPlan& plan, int w, float fade);
// The colour drawn in one pass: the one most of the plan's passes show (the first on a tie).
int showRoomColourShown(const ShowRoomPassPlan& plan, int colourFrom, int colourTo);

class ShowRoomView {
public:
    ShowRoomView(const ShowRoomCar* car, MenuCarCamera* camera) : showRoomCar(car), camera(camera) {}
    ShowRoomView(const ShowRoomView&) = delete;
    ShowRoomView& operator=(const ShowRoomView&) = delete;

    void draw(CarModel& carModel, MenuTireModel* tyres, int colourFrom, int colourTo, bool mirrorPass, bool brakeOn,
              bool tyreFlag, float alpha, float fade, int passes);
    // The pass and accumulation buffers, of the screen's geometry, around each draw of the car.
    void allocateBuffers();
    void releaseBuffers();
    bool buffersAllocated() const;

    const ShowRoomCar* showRoomCar;
    MenuCarCamera* camera;
    const void* textures = nullptr;  // the environment texture set, may be null
    bool clearDepth = true;  // false: drawn into the depth of a car drawn before
    int32_t lightCount = 3;  // the preset's lights used, from light 1
    float ambientLevel = 1;  // the preset's ambient colour scaled
    // false: every draw straight into the frame (the car-won screen's cars, which lay their own
    // pictures over the screen).
    bool passBuffers = true;
    // A picture set whose first picture lies flat on the floor under the car (null: none), over
    // the car's half length and half width in metres.
    const void* floorShadow = nullptr;
    float floorHalfLength = 0, floorHalfWidth = 0;
    int32_t flags[2] = {1, 1};
    float shares[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float halfWidth = 320, halfHeight = 112, width = 640, height = 224;

private:
    void drawCar(CarModel& carModel, MenuTireModel* tyres, bool mirrorPass, bool tyreFlag);
    void drawStraight(CarModel& carModel, MenuTireModel* tyres, int colour, bool mirrorPass, bool tyreFlag,
                      float alpha);
    void applyProjection();
    void setUpLights(bool mirrorPass);
    void applyEnvironment();
    void drawFloorShadow();

    FrameBuffer pass_, accumulation_;
};
