// A race car's visible model: its car model file (relocated in place, body model set attached),
// the body's draw state, the four race tyres, the lamps and their blinking, and the race's
// drawing operations on the car (body, shadows, mirror image, lamp flares). The race gives the
// car's pose and this tick's controls as plain values, so the model needs no dynamics of its own.
#pragma once

#include <cstdint>

#include "game/carmodel/car_model.h"
#include "game/carmodel/car_model_file.h"
#include "game/carmodel/tyre_model.h"

// A car pose: position and the rotation angles in radians.
struct CarModelPose {
    float position[3] = {};
    float yaw = 0, pitch = 0, roll = 0;
};

// What a tick hands the model.
struct CarModelTick {
    float brake = 0;           // the brake control
    float wheelAnimation[4] = {};  // each wheel's animation value, -1..1
    float dirt = 0;
    bool cleanCars = false;    // the conductor's car-spec mode: drawn clean
    float steeringWheel = 0.5f;
    int specialKind = 0;
    float wing = 0;            // the moving-wing value of the winged kinds
};

// The wheels as the race gives them for a frame (already interpolated): each wheel's place
// beside the car's centre line and its suspension drop (metres), its steer, camber and spin
// (degrees) and its brake heat; the front wheels lie half the wheelbase ahead (+z), the rear
// ones half behind. spinAt gives a wheel's spin at an earlier fraction of the frame, for the
// blur; k1 and k2 are the course's blur constants.
struct CarWheelDraw {
    float lateral = 0, drop = 0;
    float steer = 0, camber = 0, spin = 0;
    float brakeHeat = 0;
};
struct CarWheelsDraw {
    CarModelPose body;
    float halfWheelbase = 0;
    CarWheelDraw wheel[4];
    float (*spinAt)(void* user, int wheel, float fraction) = nullptr;
    void* user = nullptr;
    float k1 = 0, k2 = 0;
};

// The car at the fraction a frame between ticks is drawn at: each wheel's animation value
// (-1..1) and the steering wheel.
struct CarModelAt {
    float wheelAnimation[4] = {};
    float steeringWheel = 0.5f;
};

// A lamp flare asked for: the lamp's 128-byte record, its level and its flag.
using CarLampSink = void (*)(void* user, const uint8_t* lamp, float level, int flag);

// The level of a blinking lamp (kinds 1 and 2) at a timer and phase, in seconds.
float carLampBlink(int kind, float timer, float phase);

// Reads a car model file whole into a 64-aligned game-heap block handed to the caller (its
// size into *size), or null; the race sets the file layer's reader.
using CarModelFileRead = uint8_t* (*)(const char* path, uint32_t* size);
void setCarModelFileReader(CarModelFileRead reader);

class RaceCarModel {
public:
    RaceCarModel() = default;
    virtual ~RaceCarModel();
    RaceCarModel(const RaceCarModel&) = delete;
    RaceCarModel& operator=(const RaceCarModel&) = delete;

    // Takes a loaded file (copied into a 64-aligned block of the game heap), relocates it and
    // attaches its body model set; false (logged) when there is no memory or the file or its set
    // is damaged: the car then has no model and draws nothing.
    bool load(const uint8_t* bytes, uint32_t size, const char* name);
    // Loads the file at path through the file reader; nothing when the model has a block.
    bool load(const char* path);
    bool loaded() const { return hasModel(); }
    // The car's tyre parts, kept for the tyre loads, and its wheel when it is not the stock one
    // (up to 63 characters of its name).
    void setTyres(int32_t front, int32_t rear, bool rain);
    void setWheel(const char* name);
    // Takes ownership of a 64-aligned game-heap block holding a loaded file.
    bool attachModel(uint8_t* block, uint32_t size, const char* name);
    // A copy of another car's model (the ghost car): the block copied and relocated again.
    bool copyModel(const RaceCarModel& other);
    void release();
    bool hasModel() const { return block_ != nullptr; }

    // The tyres' sizes per axle (width, radius, sidewall height, metres) and their packets; the
    // model's animated textures, tracks and blinking lamps are logged first for a special kind.
    void setUpTyres(const float sizes[2][3], int specialKind = 0);
    // Logs "[enhanced] car model: ..." when the kind, the animated textures or the blinking lamps
    // are not 0; false when nothing was logged.
    bool logEnhancements(int specialKind) const;

    void tick(const CarModelTick& t);

    // A frame drawn between ticks, offset by o seconds (negative: back from the tick): the
    // wheels, the steering wheel and the blink timers take their values at o, the animation
    // tracks their time o; save keeps what is put back. Nothing (save[0] 0) when o is 0 or
    // there is no car to read (at null).
    void beginInterpolatedDraw(float save[8], float o, const CarModelAt* at);
    void endInterpolatedDraw(const float save[8]);
    // The palette animations stepped by the offset o (on), or by 0 (off); on with o 0 does nothing.
    void stepInterpolatedAnimations(bool on, float o);
    // The lamp flares of the three lists (blinking, brake, always lit) for a car in state 2 or 3.
    void addLampFlares(int state, CarLampSink sink, void* user) const;
    void drawLampReflections(CarLampSink sink, void* user) const;

    // The race's draws; pose is the car's body, ground the wheels' ground plane.
    void drawBody(const CarModelPose* pose);
    void drawShadow(const CarModelPose& ground, const float tint[4]);
    void drawGroundShadow(const CarModelPose& ground);
    void drawLightShadow(const CarModelPose& ground, const float tint[4], const float light[3], float strength);
    // The four tyres far (the mirror images); and blurred, each at its level (negative: chosen by
    // its size), the blur by the race's blur index, the brakes glowing by heat squared x scale.
    void drawTyres(const CarWheelsDraw& wheels);
    void drawTyresBlurred(const CarWheelsDraw& wheels, int blurIndex, float brakeGlowScale, int levelRequest);
    static void poseTransform(const CarModelPose& pose);
    static void mirrorAcrossGround(const CarModelPose& ground);

    CarModel& carModel() { return model_; }
    const CarModel& carModel() const { return model_; }
    RaceTireModel& tyre(int i) { return tyres_[i & 3]; }
    CarModelFile file() const { return CarModelFile(block_, blockSize_); }
    uint32_t blockSize() const { return blockSize_; }
    const uint8_t* block() const { return block_; }
    int32_t tyreNumber = -1;
    int32_t colour = 0;
    int32_t frontTyre = 0, rearTyre = 0;
    bool rainTyres = false;
    const char* wheel = nullptr;  // the wheel name, null for the stock wheel
    float blinkTimer[2] = {};

private:
    uint8_t* block_ = nullptr;
    uint32_t blockSize_ = 0;
    CarModel model_;
    RaceTireModel tyres_[4];
    uint8_t* tyreSpace_ = nullptr;
    char wheelName_[64] = {};
    // Each wheel centre's place on the screen at the last blurred draw.
    float lastScreen_[4][2] = {};
    bool screenKnown_ = false;
};
