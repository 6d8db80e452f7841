// One player's controls in a race: a control bound to a controller port that each tick turns the
// pad, stick or wheel into the race's button word and into the 16-byte RaceControls record the
// car's controls stage reads, records that record or plays it back, and passes the car's
// vibration bytes back to the port.
#pragma once

#include <cstdint>

#include "game/control/control.h"
#include "game/control/race_control_record.h"
#include "game/control/race_controls.h"
#include "game/race/setup/race_entry_car.h"

struct ControllerConfig;

// The value curves of one raw byte (0..255).
int raceInputPressure(int v);  // 0..256
int raceInputCentred(int v);   // 256 at 0, 0 at 128, -256 at 255
int raceInputReversed(int v);  // 256 at 0, 0 at 255

// Bits of the race's button word.
enum RaceButton : uint32_t {
    kRaceLeft = 0x100, kRaceRight = 0x200, kRaceThrottle = 0x400, kRaceBrake = 0x800, kRaceHandbrake = 0x1000,
    kRaceBack = 0x2000, kRaceShiftUp = 0x4000, kRaceShiftDown = 0x8000,
    // The pad held in exactly one way (left, L2, R2 and triangle): the race is held still.
    kRaceHeldStill = 0x20000000,
};

class RaceInput : public Control, public RaceEntryInput {
public:
    RaceInput() : RaceInput(1) {}
    explicit RaceInput(int inUse);
    ~RaceInput() override;

    // Builds the race's button word from the port's state.
    void refresh() override;

    void setPlayMode(int mode);
    // This tick's controls: from the device (recorded) when live, from the recording otherwise.
    void read(RaceControls& out) override;
    void setActuators(const uint8_t bytes[3]) override;
    int wheelKind() const override;
    // While the port is held (the race paused or not running) the pad does not vibrate.
    void pausePort(int on);
    void recordInto(const RaceControls& controls) override;
    void restartRecording();
    void finishRecording();
    void promoteRecording();
    bool recordingEnded() const;
    // The player's controller configuration (the game status's); null before it exists.
    virtual ControllerConfig* config();

    // RaceEntryInput
    bool inUse() const override { return inUse_ != 0; }
    void setVibration(bool on) override { vibration = on ? 1 : 0; }
    void clearEnded() override { ended = 0; }
    AutomobileControlRecord::Manager& recordManager() override { return manager; }

    AutomobileControlRecord::Manager manager;
    AutomobileControlRecord::Manager* bestManager = nullptr;
    AutomobileControlRecord::Manager* currentManager = nullptr;
    int32_t playMode = 0;
    int32_t lastMode = 0;
    uint32_t vibration = 0;
    uint32_t inUse_ = 1;
    uint32_t ended = 0;
    int32_t player = 0;
    int32_t portHeld = 1;

private:
    void fillFromDevice(RaceControls& out);
    int actionValue(int map, int action);
    bool actionHeld(int map, int action, uint32_t word);
};
