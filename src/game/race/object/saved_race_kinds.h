// The saved kinds that carry replays and ghosts to and from memory cards and files through the
// running race (the organisation its start made current): "ReplayData", "GhostData" and the
// ghost's two variants "TrackData" and "MaxSpeed". Each is one object made at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/save/save_header.h"

class RaceBase;

namespace Serialize {

class ReplayData : public Base {
public:
    const ClassInfo* classInfo() const override;
    uint32_t bodySize() override;
    uint16_t version() const override { return 4; }
    uint16_t subVersion() const override { return 0; }
    const uint8_t* load(const uint8_t* data, size_t length, Base* other) override;
    uint8_t* save(uint8_t* block) override;
    void describe(uint8_t* out) override;
};

class GhostData : public Base {
public:
    const ClassInfo* classInfo() const override;
    uint32_t bodySize() override;
    uint16_t version() const override { return 4; }
    uint16_t subVersion() const override { return 0; }
    const uint8_t* load(const uint8_t* data, size_t length, Base* other) override;
    uint8_t* save(uint8_t* block) override;
    void describe(uint8_t* out) override;
};

// A ghost kept as a record of the course: played back through the replay buffer.
class TrackData : public GhostData {
public:
    const ClassInfo* classInfo() const override;
    const uint8_t* load(const uint8_t* data, size_t length, Base* other) override;
};

// The machine test's record: a ghost whose summary kind the race sets.
class MaxSpeed : public GhostData {
public:
    const ClassInfo* classInfo() const override;
    void describe(uint8_t* out) override;
};

}  // namespace Serialize

// The race the saved kinds write from and load into; null when none has started.
RaceBase* savedRaceRunningRace();
// The buffer a played-back replay or track record is copied into, and the bytes it was given.
uint8_t* savedRaceReplayBuffer();
uint32_t savedRaceReplayLength();
