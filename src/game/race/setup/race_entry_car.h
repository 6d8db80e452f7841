// One car entered in a race: its car and parts, the driver settings the runners give it, its
// start number, its lap and split times, its driver name and the date of the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/carmodel/race_car_model.h"
#include "game/dynamics/car_condition.h"
#include "game/race/setup/race_lap_time.h"
#include "game/race/setup/race_services.h"

namespace dynamics {
struct CarDynamics;
}
namespace AutomobileControlRecord {
class Manager;
}

// The input that drives an entry's car (the player's, a ghost's or a replay's), as the race
// gives it: whether its car reads it, its pad vibration and its recording of the controls.
class RaceEntryInput {
public:
    virtual ~RaceEntryInput() = default;
    virtual bool inUse() const = 0;
    virtual void setVibration(bool on) = 0;
    // Lets a played-back input play again after its recording had ended.
    virtual void clearEnded() = 0;
    virtual AutomobileControlRecord::Manager& recordManager() = 0;
    // This tick's controls for the entry's car (zeros when the input is not in use).
    virtual void read(RaceControls& out) = 0;
    // Adds a frame to the recording the race kind keeps apart (a free run's ghost laps).
    virtual void recordInto(const RaceControls&) {}
    // The car's vibration and force-feedback bytes for the input's device.
    virtual void setActuators(const uint8_t[3]) {}
    // The wheel kind of the input's device, 0 when it is not a wheel.
    virtual int wheelKind() const { return 0; }
};

// The car and which input drives it: 0 none yet, 256 the player's, 1 the ghost's.
class RaceEntryInformation : public CarEquipments {
public:
    virtual ~RaceEntryInformation() = default;
    int32_t inputId = 0;
};

// Year (16 bits), month, day, hour, minute, second (8 bits each), then 8 zero bits, from the
// console clock's BCD record {status, second, minute, hour, 0, day, month, year}.
uint64_t raceDateStampFromClock(const uint8_t* record);
// The stamp of the console clock now.
uint64_t raceDateStampNow();

// The Doppler factor of a car heard from a listener: (c + dL . n) / (c + dC . n), with n the unit
// vector from listener to car, dL and dC their movements over the frame and c the speed of
// sound in metres a frame at 60 frames a second.
float raceDopplerFactor(const float listener[3], const float listenerMove[3], const float car[3],
                        const float carMove[3]);

// A world point in a view's space (the view matrix as the cameras keep it, row vectors).
void raceViewSpace(const float view[16], const float point[3], float out[3]);

// The model file of a car model for a kind of scene: 0 day, 1 night, 2 the menus, 3 evening.
// False when the model has no file or the path does not fit.
bool raceCarModelPath(int kind, uint64_t modelCode, char* out, size_t size);
// The kind of car models a course's lighting flags ask for: evening (bit 19) before night
// (bit 15), else day.
int raceCarModelKind(uint32_t lightingFlags);

class RaceEntryCar {
public:
    RaceEntryCar();
    virtual ~RaceEntryCar();
    RaceEntryCar(const RaceEntryCar&) = delete;
    RaceEntryCar& operator=(const RaceEntryCar&) = delete;

    void reset();
    // A ghost of another entry: its car, lap times, driver settings (not vibration) and start
    // number; the ghost is driven by input 1.
    void copyFrom(const RaceEntryCar& other, int shareModel);
    int finishModelCopy();
    void setDate(const uint64_t* stamp);
    void updateColorIndex();
    int racePosition() const;
    bool loadModel(int kind);
    void loadSound();
    void fitTyres();
    void fitWheel();
    // The car's own tyre file (for its front tyre part) and wheel file (a wheel not the stock
    // one) queued on the file layer; nothing without a model.
    void loadModelParts();
    // The menu wheel and menu tyre not tried yet, each while its setting is on and the car has
    // a model; buildPackets: the menu tyre's packets are built now (else the tyres' set-up
    // builds them).
    void loadMenuParts(bool buildPackets);
    // The car's cockpit menu model (its menu model file), not tried yet; nothing without a model.
    // prepare looks at the file before its body is taken (the cockpit view's analysis).
    void loadCockpitMenuModel(void (*prepare)(const uint8_t*, uint32_t) = nullptr);
    // The model's tyres sized by the car's dynamics (nothing without a model or dynamics).
    void setUpModelTyres();
    // The model's tick from its car's controls and state.
    void tickModel(bool cleanCars);
    // A frame drawn between ticks: the model's scope opens and its animation state takes the
    // frame's offset (save keeps it); the end puts it back and closes the scope.
    void beginModelDraw(float save[8]);
    void endModelDraw(const float save[8]);
    // The car's sound for this frame, heard from the race's cameras; returns whether it sounded.
    bool updateSound(RaceSoundCameras& cameras, int playedBack);

    float distance = 0.0f;
    RaceEntryCar* nearerCar = nullptr;
    RaceEntryCar* fartherCar = nullptr;
    RaceEntryCar* aheadCar = nullptr;
    RaceEntryCar* behindCar = nullptr;
    int32_t index = -1;
    dynamics::CarDynamics* dynamics = nullptr;
    // The garage car's condition the race starts it with; null: a car in new condition.
    const dynamics::CarCondition* condition = nullptr;
    // The condition a saved race stored for this car (condition points here after a read).
    dynamics::CarCondition savedCondition;
    RaceEntryInformation information;
    RaceLapTime lapTimes;
    LapSplitTimes bestSplits;
    LapSplitTimes currentSplits;
    uint32_t bestTimeWord = kNoRaceTime;
    uint32_t bestLap = kNoRaceTime;
    TopSpeedRecord topSpeed;
    RaceCarModel model;
    const RaceEntryCar* modelSource = nullptr;
    int32_t modelReady = 1;
    int32_t soundLoaded = 0;
    CarSoundRecord sound;
    RaceEntryInput* input = nullptr;
    int32_t colorIndex = 0;
    int32_t startNumber = 0;
    int32_t setupValue1 = 0;
    int32_t setupValue2 = 0;
    int32_t wheelMode = 0;
    int32_t aidsAllowed = 1;
    int32_t tractionAllowed = 1;
    int32_t vibration = 0;
    char driverName[32] = "SESSION BEST";
    uint64_t dateStamp = 0;
    // A championship's points of the car before this race (the result board adds this race's).
    int32_t championshipPoints = 0;
};
