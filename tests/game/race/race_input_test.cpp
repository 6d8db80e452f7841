// The race input: its value curves, the race's button word from a pad, the controls read from
// pads, sticks and wheels, recording and playing back, and an input that is not in use.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/app/pc_frame.h"
#include "game/control/race_control_record.h"
#include "game/race/setup/race_input.h"
#include "race_doubles.h"
#include "game/save/game_options.h"

namespace {

// An input with the default controller configuration and the port's state set by the test.
class ConfiguredInput : public RaceInput {
public:
    ConfiguredInput() { configuration.reset(); }
    ControllerConfig* config() override { return &configuration; }
    void setPad(int padType, uint32_t rawBits) {
        type = padType;
        raw = rawBits;
        heldButtons = 0;
        refresh();
    }
    RaceControls readNow() {
        RaceControls c;
        read(c);
        return c;
    }
    ControllerConfig configuration;
};

bool sameControls(const RaceControls& a, const RaceControls& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(RaceInputCurves, RawBytesBecomeTheirValues) {
    struct Case {
        int v, pressure, centred, reversed;
    };
    const Case cases[] = {{0, 0, 256, 256}, {128, 129, 0, 127}, {129, 130, -2, 126}, {255, 256, -256, 0}, {1, 1, 254, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(raceInputPressure(c.v), c.pressure) << c.v;
        EXPECT_EQ(raceInputCentred(c.v), c.centred) << c.v;
        EXPECT_EQ(raceInputReversed(c.v), c.reversed) << c.v;
    }
}

TEST(RaceInputWord, APadGivesTheRaceButtonsOfItsConfiguredActions) {
    ConfiguredInput in;
    // Default pad map: throttle cross, brake square, back circle, handbrake R1... (by the table).
    struct Case {
        uint32_t raw;
        uint32_t bits;
    };
    const Case cases[] = {
        {kPadLeft, kRaceLeft},
        {kPadRight, kRaceRight},
        {kPadCross, kRaceThrottle},
        {kPadSquare, kRaceBrake},
        {kPadLeft | kPadTriangle | kPadR2 | kPadL2, kRaceHeldStill},
    };
    for (const Case& c : cases) {
        in.setPad(4, c.raw);
        EXPECT_EQ(in.held() & c.bits, c.bits) << std::hex << c.raw;
    }
    // Held still only when the pad is held exactly so.
    in.setPad(4, kPadLeft | kPadTriangle | kPadR2 | kPadL2 | kPadCross);
    EXPECT_EQ(in.held() & kRaceHeldStill, 0u);
    // The replay's buttons only in played-back modes.
    in.setPad(4, kPadUp);
    EXPECT_EQ(in.held() & 0x100000u, 0u);
    in.setPlayMode(1);
    in.setPad(4, kPadUp);
    EXPECT_EQ(in.held() & 0x100000u, 0x100000u);
}

TEST(RaceInputRead, DigitalPadsSteerByTwoAndPressFullyOn) {
    ConfiguredInput in;
    in.setPad(4, kPadLeft | kPadCross);
    RaceControls c = in.readNow();
    EXPECT_EQ(c.steer, 2);
    EXPECT_EQ(c.throttle, 1);
    EXPECT_EQ(c.flags, 0);
    in.setPad(4, kPadRight);
    EXPECT_EQ(in.readNow().steer, -2);
    // A pad with pressures presses by how far: a button without its pressure reads half way.
    in.setPad(7, kPadCross);
    c = in.readNow();
    EXPECT_EQ(c.throttle, raceInputPressure(128) * 16);
    EXPECT_EQ(c.flags & 2, 2);
}

TEST(RaceInputRead, AStickPairSteersByTheDifferenceOfItsTwoBytes) {
    ConfiguredInput in;
    in.type = 8;
    in.analogValues[0] = 255;
    in.analogValues[1] = 0;
    in.refresh();
    RaceControls c = in.readNow();
    EXPECT_EQ(c.device, 3);
    EXPECT_EQ(c.steer, 256 * 16);
    EXPECT_EQ(c.steerAmount, 256 * 16);
    in.analogValues[0] = 0;
    c = in.readNow();
    EXPECT_EQ(c.device, 2);  // the configured steering action takes over with the pair at rest
}

// A pad with pressures and sticks (the PC's pad and its keys) whose sticks are at rest steers by
// its left and right as a digital pad does: by two, without the analog steering flag, so that the
// car steers through the keys' rates; a deflected pair still steers by itself.
TEST(RaceInputRead, ThePressurePadsLeftAndRightSteerByTwoWithTheSticksAtRest) {
    struct Case {
        uint32_t raw;
        int pairFirst, pairSecond;
        int16_t steer;
        uint8_t device;
        int analog;
    };
    const Case cases[] = {
        {kPadLeft | kPadCross, 128, 128, 2, 0, 0},
        {kPadRight, 128, 128, -2, 0, 0},
        {0, 128, 128, 0, 2, 1},
        {kPadLeft, 255, 0, 256 * 16, 3, 0},
    };
    for (const Case& k : cases) {
        ConfiguredInput in;
        in.type = 8;
        for (int i = 0; i < 4; ++i) in.analogValues[i] = 128;
        in.analogValues[0] = k.pairFirst;
        in.analogValues[1] = k.pairSecond;
        in.raw = k.raw;
        in.heldButtons = 0;
        in.refresh();
        const RaceControls c = in.readNow();
        EXPECT_EQ(c.steer, k.steer) << std::hex << k.raw;
        EXPECT_EQ(c.device, k.device) << std::hex << k.raw;
        EXPECT_EQ(c.flags & 1, k.analog) << std::hex << k.raw;
    }
}

TEST(RaceInputRead, WheelsSteerFromTheirPositionAndPedals) {
    struct Case {
        int type, position;
        int16_t steer;
        uint8_t device;
    };
    const Case cases[] = {
        {0x20, 512, 0, 4}, {0x20, 0, 4096, 4}, {0x60, 1023, -4096, 4}, {0x20, 500, 108, 4},
        {0x80, 0, 4096, 6}, {0x80, 16384, -4096, 6}, {0x80, 2000, 3096, 6}, {0x80, 16386, -4096, 6},
    };
    for (const Case& c : cases) {
        ConfiguredInput in;
        in.type = c.type;
        in.analogValues[0] = c.position;
        in.analogValues[1] = 0;    // the throttle pedal pressed fully
        in.analogValues[2] = 255;  // the brake released
        in.refresh();
        const RaceControls r = in.readNow();
        EXPECT_EQ(r.steer, c.steer) << c.type << " " << c.position;
        EXPECT_EQ(r.device, c.device);
        EXPECT_EQ(r.throttle, 4096);
        EXPECT_EQ(r.brake, 0);
        EXPECT_EQ(r.flags & 7, 3);
    }
}

TEST(RaceInputRead, LiveControlsAreRecordedAndPlayBack) {
    std::vector<uint8_t> block(4096, 0);
    ConfiguredInput live;
    live.manager.attachBlock(block.data(), uint32_t(block.size()));
    live.manager.recorder.reset();
    std::vector<RaceControls> seen;
    const uint32_t pads[] = {kPadCross, kPadCross | kPadLeft, kPadSquare, 0, kPadRight, kPadRight};
    for (uint32_t pad : pads) {
        live.setPad(4, pad);
        seen.push_back(live.readNow());
    }
    live.manager.recorder.finish();
    ConfiguredInput played;
    played.manager.attachBlock(block.data(), uint32_t(block.size()));
    played.manager.recorder.reset();
    played.setPlayMode(1);
    EXPECT_EQ(played.manager.hold, 1u);
    // A recording of N frames plays all N (the input has ended with the last), then zeros for good.
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(played.ended, 0u) << i;
        EXPECT_TRUE(sameControls(played.readNow(), seen[i])) << i;
    }
    EXPECT_EQ(played.ended, 1u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameControls(played.readNow(), RaceControls{}));
    EXPECT_EQ(played.ended, 1u);
}

// The free run's two lap recordings: the controls go into the current lap; a live input
// promotes the current lap to the best one, a played-back input does not; a finished recording
// has ended and a restart records anew; without managers nothing is recorded or promoted.
TEST(RaceInputRead, TheCurrentLapRecordingIsFinishedRestartedAndPromotedToTheBest) {
    using namespace AutomobileControlRecord;
    std::vector<uint8_t> currentMemory(kLapEntrySize, 0), bestMemory(kLapEntrySize, 0);
    Manager current, best;
    current.mode = best.mode = kOneLap;
    current.attachBlock(currentMemory.data(), kLapEntrySize);
    best.attachBlock(bestMemory.data(), kLapEntrySize);
    ConfiguredInput in;
    EXPECT_FALSE(in.recordingEnded());
    in.restartRecording();
    in.finishRecording();
    in.promoteRecording();  // no managers: nothing happens
    in.currentManager = &current;
    in.bestManager = &best;
    in.restartRecording();
    EXPECT_FALSE(in.recordingEnded());
    RaceControls c{};
    for (int f = 0; f < 40; ++f) {
        c.steer = int16_t(f * 50 - 1000);
        c.throttle = int16_t(f * 100);
        in.recordInto(c);
    }
    EXPECT_EQ(current.recorder.frames, 40u);
    in.finishRecording();
    EXPECT_TRUE(in.recordingEnded());
    const std::vector<uint8_t> recorded = currentMemory;

    in.setPlayMode(1);  // a replay's input keeps the best lap as it is
    in.promoteRecording();
    EXPECT_EQ(bestMemory, std::vector<uint8_t>(kLapEntrySize, 0));
    in.setPlayMode(0);
    in.promoteRecording();
    EXPECT_EQ(bestMemory, recorded);

    in.restartRecording();
    EXPECT_FALSE(in.recordingEnded());
    EXPECT_EQ(current.recorder.frames, 0u);
}

TEST(RaceInputRead, AnInputNotInUseReadsNothingAndRecordsNothing) {
    std::vector<uint8_t> block(1024, 0);
    ConfiguredInput in;
    in.inUse_ = 0;
    in.manager.attachBlock(block.data(), uint32_t(block.size()));
    in.manager.recorder.reset();
    in.setPad(4, kPadCross | kPadLeft);
    EXPECT_TRUE(sameControls(in.readNow(), RaceControls{}));
    EXPECT_EQ(in.manager.recorder.frames, 0u);
    EXPECT_FALSE(in.inUse());
}

TEST(RaceInputRead, TheClutchPedalIsReadIntoLiveControlsAndPlaysBackFromTheRecording) {
    raceDoubles().reset();
    raceDoubles().clutchByte = 128;
    std::vector<uint8_t> block(1024, 0);
    ConfiguredInput live;
    live.player = 1;
    live.manager.attachBlock(block.data(), uint32_t(block.size()));
    live.manager.recorder.reset();
    // A pad reads the pad's binding first; both kinds of wheel the wheel's.
    struct Case {
        int type;
        bool wheelFirst;
    };
    const Case cases[] = {{4, false}, {0x20, true}, {0x80, true}, {4, false}};
    for (const Case& c : cases) {
        live.type = c.type;
        live.refresh();
        EXPECT_EQ(live.readNow().clutch, 128) << c.type;
        ASSERT_FALSE(raceDoubles().clutchReads.empty());
        EXPECT_EQ(raceDoubles().clutchReads.back().player, 1);
        EXPECT_EQ(raceDoubles().clutchReads.back().wheelFirst, c.wheelFirst) << c.type;
    }
    live.manager.recorder.finish();
    // Played back, the recorded byte comes back and no pedal is read.
    raceDoubles().clutchReads.clear();
    raceDoubles().clutchByte = 7;
    ConfiguredInput played;
    played.manager.attachBlock(block.data(), uint32_t(block.size()));
    played.manager.recorder.reset();
    played.setPlayMode(1);
    EXPECT_EQ(played.readNow().clutch, 128);
    EXPECT_TRUE(raceDoubles().clutchReads.empty());
    // An input not in use reads no pedal either.
    ConfiguredInput idle;
    idle.inUse_ = 0;
    EXPECT_EQ(idle.readNow().clutch, 0);
    EXPECT_TRUE(raceDoubles().clutchReads.empty());
    raceDoubles().reset();
}

TEST(RaceInputWord, InAReplayL2AndR2StepTheReplaySpeedUnlessAShoulderButtonIsHeld) {
    replay_speed_enable();
    replay_speed_reset();
    ConfiguredInput in;
    in.setPlayMode(1);
    in.setPad(4, 0);
    struct Case {
        uint32_t pad;
        double speed;  // after the press (and a release)
    };
    const Case cases[] = {
        {kPadL2, 0.5},          {kPadL2, 0.25},         {kPadR2, 0.5},          {kPadR2, 1.0},  {kPadR2, 2.0},
        {kPadL2 | kPadL1, 2.0}, {kPadR2 | kPadR1, 2.0}, {kPadL2 | kPadR2, 2.0}, {kPadL2, 1.0},
    };
    for (const Case& c : cases) {
        in.setPad(4, c.pad);
        in.setPad(4, c.pad);  // held on: one step a press
        EXPECT_DOUBLE_EQ(replay_speed(), c.speed) << std::hex << c.pad;
        in.setPad(4, 0);
    }
    // A live race's pad leaves the replay speed alone.
    ConfiguredInput live;
    live.setPad(4, 0);
    live.setPad(4, kPadL2);
    EXPECT_DOUBLE_EQ(replay_speed(), 1.0);
    replay_speed_reset();
}

}  // namespace
