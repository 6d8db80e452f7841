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
    // The Pod's (special kind 1) indicator: the face byte (low nibble the face now, high the
    // face coming), its transition counter, the eye byte and the eye phase (0..47).
    uint8_t podFace = 0;
    int8_t podTransition = 0;
    int8_t podEye = 0;
    uint8_t podEyePhase = 0;
};

// The face drawn for a Pod face state 0..15.
int carPodFaceDrawn(int state);

// The wheels as the race gives them for a frame (already interpolated): each wheel's place
// beside the car's centre line and its suspension drop (metres), its steer, camber and spin
// (degrees) and its brake heat; the front wheels lie half the wheelbase ahead (+z), the rear
// ones half behind. spinAt gives a wheel's spin (degrees) at an earlier fraction of the frame,
// for the blur; k1 and k2 are the course's blur constants.
struct CarWheelDraw {
    float lateral = 0, drop = 0;
    float steer = 0, camber = 0, spin = 0;
    float brakeHeat = 0;
    float speed = 0;  // the wheel's speed, m/s: a fast wheel shows its race wheel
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

    // The car's own tyre and wheel files, queued on the file layer (see car_part_files.h) and
    // taken when the race runs the queue. The tyre file ("tire/n%d") is loaded when the tyre
    // number for the car's front tyre part differs from the file's own; the wheel file
    // ("wheel/%s") for a wheel that is not the stock one (its name, up to 63 characters, is
    // kept for the menu wheel). Nothing is queued without a model, or twice.
    void loadTyrePart(int32_t frontTyrePart, bool racingKinds);
    void loadWheelPart(const char* wheelName);
    bool ownTyre() const { return ownTyre_; }
    bool ownWheel() const { return ownWheel_; }
    const char* menuWheelName() const { return wheelName_; }
    // The tyre and wheel blocks the tyres use: the separately loaded ones, else the file's parts
    // (null when absent); their sizes into *bytes.
    uint8_t* tyreBlock(uint32_t* bytes) const;
    uint8_t* wheelBlock(uint32_t* bytes) const;

    // The menu wheel: the aftermarket wheel's file "menu/wheel/<name>", else the wheel part of
    // the car's menu model file (menuCarPath). Tried once until the model is released; each
    // failure is logged and the race wheel drawn.
    void loadMenuWheel(const char* menuCarPath);
    int menuWheelState() const { return menuWheelState_; }  // 0 untried, 1 loaded, 2 tried
    const uint8_t* menuWheelBlock(uint32_t* bytes) const {
        *bytes = menuWheelSize_;
        return menuWheel_;
    }
    // Chooses wheel i's wheel for a draw at a speed (m/s): the menu wheel while it is slow and
    // menu wheels are on, else the race wheel; the brake fit is made again for a changed wheel.
    void chooseWheel(int i, float speed);

    // The cockpit menu model: the car's menu model file (menuCarPath), whose body is drawn in
    // place of the race body while useCockpitMenuModel is set (the cockpit view draws the car).
    // Tried once until the model is released; each failure is logged and the race body drawn.
    // prepare, when given, looks at the relocated file first (the cockpit view's analysis).
    void loadCockpitMenuModel(const char* menuCarPath, void (*prepare)(const uint8_t*, uint32_t) = nullptr);
    int cockpitMenuModelState() const { return cockpitState_; }  // 0 untried, 1 loaded, 2 tried
    const uint8_t* cockpitMenuModel() const { return cockpit_; }
    bool useCockpitMenuModel = false;

    // The menu tyre ([Graphics] MenuTires): "menu/tire/n<tyre number>" (the file's own number
    // while the car has none), a tyre block with its mark and a texture set; tried once until
    // the model is released. Its packets are built for the four tyres by setUpTyres, or here.
    void loadMenuTyre();
    int menuTyreState() const { return menuTyreState_; }
    void buildMenuTyrePackets();

    // The tyres' sizes per axle (width, radius, sidewall height, metres) and their packets; the
    // model's animated textures, tracks and blinking lamps are logged first for a special kind.
    void setUpTyres(const float sizes[2][3], int specialKind = 0);
    // Logs "[enhanced] car model: ..." when the kind, the animated textures or the blinking lamps
    // are not 0; false when nothing was logged.
    bool logEnhancements(int specialKind) const;

    void tick(const CarModelTick& t);
    // The Pod's face and eyes from its indicator (a tick of a car of special kind 1); a new face
    // number is logged and its palette animations take over.
    void tickPodFace(const CarModelTick& t);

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
    // The tyres of a car icon: each wheel at the show-room car's rest geometry, its far prism
    // in alpha only, then the tyre at level 0 without spin.
    void drawShowRoomTyres(const CarWheelsDraw& rest);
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
    static void tyrePartLoaded(void* user, void* result);
    static void wheelPartLoaded(void* user, void* result);
    void freeParts();
    void freeMenuWheel();
    WheelBlockInfo menuWheelInfo(int i) const;
    void fitTyreBrake(int i, const WheelBlockInfo* menuWheel);
    uint8_t* menuWheel_ = nullptr;
    uint32_t menuWheelSize_ = 0;
    uint8_t menuWheelState_ = 0;
    uint8_t fast_[4] = {};
    void freeMenuTyre();
    void freeCockpitMenuModel();
    uint8_t* cockpit_ = nullptr;
    void* cockpitSet_ = nullptr;
    int32_t cockpitColours_ = 0;
    uint8_t cockpitState_ = 0;
    uint8_t* menuTyre_ = nullptr;
    uint32_t menuTyreSize_ = 0;
    uint8_t menuTyreState_ = 0;
    uint8_t* menuTyreSpace_ = nullptr;
    uint8_t* tyreFile_ = nullptr;
    uint32_t tyreFileSize_ = 0, tyreFileBytes_ = 0;
    bool ownTyre_ = false;
    uint8_t* wheelFile_ = nullptr;
    uint32_t wheelFileSize_ = 0, wheelFileBytes_ = 0;
    bool ownWheel_ = false;
    // The queued loads' paths, kept until the queue has run.
    char tyrePath_[32] = {};
    char wheelPath_[80] = {};
    char wheelName_[64] = {};
    // Each wheel centre's place on the screen at the last blurred draw.
    float lastScreen_[4][2] = {};
    bool screenKnown_ = false;
};
