// A race recorded and played back: the player's controls are recorded as the race runs, saved
// in a replay after its header, read back and played; every car is the same at every tick, the
// last one too, and the replay check kept the race and finds no difference. A replay damaged by
// one byte is refused, or plays differently and the check says where. The memory card's
// summaries of a saved race carry the car's power.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../dynamics/game_fp_mode.h"
#include "conductor_fixture.h"
#include "../hud/logger_model.h"
#include "game/control/race_control_record.h"
#include "game/gl/gl_matrix.h"
#include "game/dynamics/car_readouts.h"
#include "game/hud/logger/logger_recorder.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/conductor/replay_sync.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/saved_race.h"
#include "game/dynamics/car_condition.h"
#include "game/menu/car/show_room_car.h"
#include "demo_car_database.h"
#include "race_doubles.h"
#include "support/log_capture.h"

namespace {

// The player's controls of a frame: a launch, a lift, steering both ways, a brake, a shift.
RaceControls scripted(int f) {
    RaceControls r{};
    r.flags = 1 | 2;
    r.device = 3;
    r.throttle = int16_t(f < 250 ? 4096 : f < 300 ? 1500 : (f / 97) % 2 ? 3000 : 0);
    r.steer = int16_t(f > 120 && f < 200 ? 1200 : f > 220 && f < 260 ? -900 : ((f / 53) % 3 - 1) * 300);
    r.brake = int16_t(f >= 300 && f % 211 < 30 ? 1 : 0);
    r.shift = int8_t(f == 150 ? 1 : 0);
    // The press that ends the long races, on their last tick.
    if (f == 1800) r.handbrake = 4096;
    return r;
}

// The player's input as a race has it: live it gives the script and records it, played back it
// gives what its recording holds.
class TapeInput : public RaceEntryInput {
public:
    explicit TapeInput(bool liveInput) : live(liveInput), block(0x20000, 0) {
        manager.attachBlock(block.data(), uint32_t(block.size()));
    }
    bool inUse() const override { return true; }
    void setVibration(bool) override {}
    void clearEnded() override { ended = false; }
    AutomobileControlRecord::Manager& recordManager() override { return manager; }
    void read(RaceControls& out) override {
        if (live) {
            out = script(frame++);
            manager.recorder.record(out);
            return;
        }
        out = RaceControls{};
        if (!ended) {
            manager.recorder.nextFrame(out);
            if (manager.recorder.ended) ended = true;
        }
        played.push_back(out);
    }
    std::vector<RaceControls> played;
    RaceControls (*script)(int) = scripted;
    bool live;
    bool ended = false;
    int frame = 0;
    std::vector<uint8_t> block;
    AutomobileControlRecord::Manager manager;
};

// A race that saves its player's recorded controls after the header, as the one-player kinds do.
class TapeRace : public RacePS2Base {
public:
    const char* name() const override { return "RaceSinglePlayer"; }
    void writeReplayControls(uint8_t* header) override {
        saved_race::writeU32(header + saved_race::kRecordedInputsAt, 1);
        uint8_t* end = tape->manager.save(header + saved_race::readU32(header));
        saved_race::writeU32(header, uint32_t(end - header));
    }
    uint32_t replayControlsSize() override { return tape->manager.savedSize(); }
    TapeInput* tape = nullptr;
};

// Every car's record, bit for bit, the wheels' shake (the tyres' squeal) with the rest.
uint64_t hashCars(const DynamicsConductor& c) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < c.count; ++i) {
        auto car = std::make_unique<dynamics::CarDynamics>(c.car(i));
        const auto* p = reinterpret_cast<const uint8_t*>(car.get());
        for (size_t k = 0; k < sizeof(dynamics::CarDynamics); ++k) h = (h ^ p[k]) * 1099511628211ull;
    }
    return h;
}

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        raceDoubles().reset();
        physics_use_pool(&noWorkers);
        ASSERT_TRUE(fx.course.loaded());
        replay_sync_override(true);
    }
    void TearDown() override {
        fx.cars[0]->input = nullptr;
        replay_sync_override(false);
        physics_use_pool(nullptr);
    }

    // Runs the race for ticks ticks with the input driving car 0; each tick's hash of every car.
    // The drawing's random numbers taken after each tick stand for a frame's drawing.
    std::vector<uint64_t> run(TapeInput& input, int mode, int ticks, int drawingRandoms = 0) {
        input.manager.restart();
        fx.cars[0]->input = &input;
        DynamicsConductorSinglePlayer c;
        fx.start(c, mode);
        c.car(0).raceState = 0;  // the player drives from the first tick
        std::vector<uint64_t> hashes;
        for (int t = 0; t < ticks; ++t) {
            c.step(0);
            for (int k = 0; k < drawingRandoms; ++k) rvgRandom();
            hashes.push_back(hashCars(c));
        }
        return hashes;
    }

    // The live race's replay as a saved race (header and controls).
    std::vector<uint8_t> saveReplay(TapeInput& live) {
        live.manager.recorder.finish();
        TapeRace race;
        race.tape = &live;
        race.organization = &fx.organization;
        std::vector<uint8_t> saved(race.replaySize(), 0xEE);
        race.writeReplay(saved.data());
        race.organization = nullptr;
        return saved;
    }

    // A replay of the saved race (checked first): the tick hashes, or none when it is refused.
    std::vector<uint64_t> replay(const std::vector<uint8_t>& saved, int ticks, bool* refused,
                                 std::vector<RaceControls>* played = nullptr) {
        saved_race::View view;
        *refused = !saved_race::check(saved.data(), saved.size(), &view);
        if (*refused) return {};
        TapeInput player(false);
        if (!player.manager.load(view.controls(), view.controlsSize(), false)) {
            *refused = true;
            return {};
        }
        std::vector<uint64_t> hashes = run(player, kRaceReplay, ticks);
        if (played) *played = player.played;
        return hashes;
    }

    GameFpMode fp;
    PhysicsPool noWorkers{0};
    RaceFixture fx;
};

TEST_F(ReplayTest, ARaceRecordedAndReplayedIsTheSameAtEveryTick) {
    fx.addCars(2);
    LogCapture log;
    // 1801 ticks recorded, the last with a press of its own: their replay plays all 1801.
    const int ticks = 1801;
    TapeInput live(true);
    // The race draws (taking the drawing's random numbers) between its ticks; its replay here
    // draws nothing: the wheels' shake, kicked at random, is the same all the same.
    const std::vector<uint64_t> race = run(live, kRaceLive, ticks, 7);
    const std::vector<uint8_t> saved = saveReplay(live);
    EXPECT_EQ(saved_race::readU32(saved.data()), uint32_t(saved.size())) << "the write position ends the replay";
    EXPECT_EQ(saved_race::readU32(saved.data() + saved_race::kRecordedInputsAt), 1u);
    bool refused = true;
    const std::vector<uint64_t> again = replay(saved, ticks, &refused);
    ASSERT_FALSE(refused);
    ASSERT_EQ(again.size(), size_t(ticks));
    int first = -1;
    for (size_t t = 0; t < again.size() && first < 0; ++t) {
        if (again[t] != race[t]) first = int(t);
    }
    EXPECT_EQ(first, -1) << "the first tick that differs";
    // The cars moved: the hashes are not all one.
    EXPECT_NE(race.front(), race.back());
    const ReplaySyncState s = replay_sync_state();
    EXPECT_EQ(s.state, 2) << "comparing";
    EXPECT_EQ(s.framesKept, ticks + 1);  // the start and every tick
    EXPECT_EQ(s.framesCompared, ticks + 1);
    EXPECT_EQ(s.firstDifference, -1);
    EXPECT_EQ(s.firstInputDifference, -1) << "the last tick's press is played too";
    EXPECT_TRUE(log.contains("PC: replay sync: frame 1800 (30.03 s): every car the same so far")) << log.text();
    // The summary comes with the next race's start.
    TapeInput next(true);
    run(next, kRaceLive, 1);
    EXPECT_TRUE(log.contains("PC: replay sync: 1802 of the race's 1802 frames compared: every car exactly the same")) << log.text();
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The summaries come at the end of the race and of its replay (a replay that ends the program's
// last race is checked too), once each; the race stays kept for its next replay.
TEST_F(ReplayTest, TheSummariesComeAtTheEndOfTheRaceAndOfItsReplayOnce) {
    fx.addCars(2);
    LogCapture log;
    const int ticks = 121;
    TapeInput live(true);
    run(live, kRaceLive, ticks);
    replay_sync_end();
    EXPECT_TRUE(log.contains("PC: replay sync: the race kept 122 frames (2.0 s) of 2 cars")) << log.text();
    EXPECT_EQ(replay_sync_state().state, 0);
    const std::vector<uint8_t> saved = saveReplay(live);
    const char* const summary = "PC: replay sync: 122 of the race's 122 frames compared: every car exactly the same";
    for (int again = 0; again < 2; ++again) {
        bool refused = true;
        replay(saved, ticks, &refused);
        ASSERT_FALSE(refused);
        replay_sync_end();
        EXPECT_EQ(occurrences(log.text(), summary), size_t(again + 1)) << log.text();
        EXPECT_EQ(replay_sync_state().state, 0);
    }
    // The next race's start says nothing more about the one that ended.
    TapeInput next(true);
    run(next, kRaceLive, 1);
    EXPECT_EQ(occurrences(log.text(), "frames compared"), 2u) << log.text();
    EXPECT_EQ(occurrences(log.text(), "the race kept"), 1u) << log.text();
}

// The data logger's recorder over the replay of a recorded race, sampled as the replay plays:
// both cars' samples read back as the model of the live race's frames says, smoothed.
class ConductorReplay : public LoggerRace {
public:
    ConductorReplay(RaceFixture& fx, TapeInput& tape, int ticks) : fx(fx), tape(tape), ticks(ticks) {}
    void begin() override {
        tape.manager.restart();
        fx.cars[0]->input = &tape;
        fx.start(conductor, kRaceReplay);
        conductor.car(0).raceState = 0;
        played = 0;
    }
    int takeEndRequest() override { return played >= ticks ? 1 : 0; }
    void tick() override {
        conductor.step(0);
        ++played;
    }
    void end() override { ++ended; }
    float courseLength() const override { return fx.course.length(); }
    bool trackBEmpty() const override { return false; }
    void readCar(int track, LoggerCarFrame* out) const override { *out = loggerCarFrameOf(conductor.car(track)); }
    void replayProgress(int32_t* done, int32_t* total) const override {
        *done = played;
        *total = ticks;
    }
    RaceFixture& fx;
    TapeInput& tape;
    DynamicsConductorSinglePlayer conductor;
    int ticks, played = 0, ended = 0;
};

TEST_F(ReplayTest, TheLoggersRecordingOfARecordedRaceReadsBackSampleBySample) {
    fx.addCars(2);
    const int ticks = 1801;
    const double length = fx.course.length();
    // The live race, and what each car showed at each tick: where it was along the race, its
    // gear, its shown speed, its pedals and its position.
    TapeInput live(true);
    live.manager.restart();
    fx.cars[0]->input = &live;
    std::vector<logger_model::Frame> shown[2];
    {
        auto c = std::make_unique<DynamicsConductorSinglePlayer>();
        fx.start(*c, kRaceLive);
        c->car(0).raceState = 0;
        for (int t = 0; t < ticks; ++t) {
            c->step(0);
            for (int k = 0; k < 2; ++k) {
                const dynamics::CarDynamics& car = c->car(k);
                shown[k].push_back({(car.lap - 1) * length + car.courseDistance, car.shownSpeed, car.throttlePedal,
                                    car.brake, dynamics::carDynamicsPosXAt(car, 0.0f),
                                    dynamics::carDynamicsPosZAt(car, 0.0f), car.gear});
            }
        }
    }
    const std::vector<uint8_t> saved = saveReplay(live);
    saved_race::View view;
    ASSERT_TRUE(saved_race::check(saved.data(), saved.size(), &view));
    TapeInput player(false);
    ASSERT_TRUE(player.manager.load(view.controls(), view.controlsSize(), false));
    auto replay = std::make_unique<ConductorReplay>(fx, player, ticks);
    auto area = std::make_unique<LoggerSampleArea>();
    ASSERT_TRUE(loggerRecordRun(*replay, *area));
    EXPECT_EQ(replay->ended, 1);
    EXPECT_EQ(area->step, loggerStepFor(float(length)));
    for (int k = 0; k < 2; ++k) {
        // The replay plays every recorded frame.
        const std::vector<logger_model::Frame>& frames = shown[k];
        std::string first;
        EXPECT_EQ(logger_model::mismatches(area->tracks[k], area->counts[k],
                                           logger_model::samples(frames, area->step, true), &first),
                  0)
            << "car " << k << ": " << first;
    }
    EXPECT_GT(area->counts[0], 400) << "the player's car drove off";
    fx.cars[0]->input = nullptr;
}

float floatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// The memory card's summaries of a saved race carry car 0's maximum power in PS, from the menus'
// show-room car of the car as it raced, where the memory-card screen reads it: the replay's at
// +36 (after its laps), the best-lap replay's at +32 with 0 at +36.
// The engine's condition counts: against a run-in engine (a car without a condition of its own
// races as one) an engine breaking in gives 3 % less and a worn-out one 2 % less (the power
// figures are whole PS).
TEST_F(ReplayTest, TheCardSummariesCarryTheCarsPowerAsItRaced) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    fx.addCars(1);
    RaceEntryCar& car = *fx.cars[0];
    // The wagon in stock form (no colour database: its parts and its code).
    car.information.setCar(nameToCode("car_b1"));
    car.information.carCode = nameToCode("car_b1");
    TapeRace race;
    race.organization = &fx.organization;
    auto summaryPower = [&](const dynamics::CarCondition* condition, bool ghost) {
        car.condition = condition;
        uint8_t summary[40];
        std::memset(summary, 0xEE, sizeof summary);
        if (ghost) {
            race.ghostSummary(summary);
            EXPECT_EQ(saved_race::readU32(summary + 36), 0u) << "the ghost's word where the replay has the power";
            return floatAt(summary + 32);
        }
        race.replaySummary(summary);
        return floatAt(summary + 36);
    };
    dynamics::CarCondition breakingIn, worn;
    breakingIn.engine = dynamics::carConditionBreakInStart();
    worn.engine = dynamics::carConditionEngineLimit();
    const float runIn = summaryPower(nullptr, false), newEngine = summaryPower(&breakingIn, false);
    const float wornOut = summaryPower(&worn, false);
    ASSERT_GT(runIn, 100.0f) << "the wagon's power";
    EXPECT_EQ(runIn, std::floor(runIn)) << "whole PS";
    EXPECT_NEAR(newEngine, runIn * 0.97f, 1.0f);
    EXPECT_NEAR(wornOut, runIn * 0.98f, 1.0f);
    EXPECT_LT(wornOut, runIn);
    EXPECT_EQ(summaryPower(&worn, true), wornOut);
    ShowRoomCar room;
    room.SetupShowRoomCar(car.information, nullptr);
    EXPECT_EQ(runIn, float(room.power(nullptr, false))) << "the menus' figure of the car";
    car.condition = nullptr;
    race.organization = nullptr;
}

// The rest of the summaries, at the places the memory-card screen reads them: a replay's total
// time at +8, car at +16, course at +24 and laps at +32 (a one-lap replay shows "1lap"); a
// best-lap replay's best lap at +8, car and course the same.
TEST_F(ReplayTest, TheCardSummariesHoldTimesCarCourseAndLapsWhereTheCardScreenReadsThem) {
    fx.addCars(1);
    RaceEntryCar& car = *fx.cars[0];
    car.information.carCode = nameToCode("car_b1");
    fx.organization.courseCode = nameToCode("a");
    TapeRace race;
    race.organization = &fx.organization;
    const struct {
        std::vector<uint32_t> laps;
        uint32_t total, best;
    } cases[] = {{{97629}, 97629, 97629}, {{61000, 59500, 60250}, 180750, 59500}};
    for (const auto& c : cases) {
        car.lapTimes = RaceLapTime();
        for (uint32_t t : c.laps) car.lapTimes.add(t);
        uint8_t replay[40], ghost[40];
        std::memset(replay, 0xEE, sizeof replay);
        std::memset(ghost, 0xEE, sizeof ghost);
        race.replaySummary(replay);
        race.ghostSummary(ghost);
        EXPECT_EQ(saved_race::readU32(replay + 8), c.total);
        EXPECT_EQ(saved_race::readU32(replay + 32), uint32_t(c.laps.size())) << "the laps";
        EXPECT_EQ(saved_race::readU32(ghost + 8), c.best);
        for (const uint8_t* s : {replay, ghost}) {
            uint64_t carCode = 0, course = 0;
            std::memcpy(&carCode, s + 16, 8);
            std::memcpy(&course, s + 24, 8);
            EXPECT_EQ(carCode, nameToCode("car_b1"));
            EXPECT_EQ(course, nameToCode("a"));
        }
    }
    race.organization = nullptr;
}

TEST_F(ReplayTest, AReplayChangedByOneByteIsRefusedOrCaughtByTheCheck) {
    fx.addCars(2);
    const int ticks = 400;
    TapeInput live(true);
    const std::vector<uint64_t> race = run(live, kRaceLive, ticks);
    const std::vector<uint8_t> saved = saveReplay(live);
    // In the header: refused before anything is played.
    struct HeaderCase {
        uint32_t at;
        uint8_t value;
        const char* what;
    } headerCases[] = {
        {saved_race::kMagicAt, 'X', "the mark"},
        {saved_race::kVersionAt + 2, 4, "the version"},
        {saved_race::kWritePosition + 2, 1, "the length"},
        {saved_race::kCarCountAt, 40, "the car count"},
        {saved_race::kNameAt, 0, "the race kind's name"},
        {saved_race::carSlot(0) + saved_race::kCarInputIdAt, 7, "car 0's input"},
        {saved_race::kRecordedInputsAt, 9, "the recorded inputs"},
    };
    for (const HeaderCase& c : headerCases) {
        std::vector<uint8_t> damaged = saved;
        damaged[c.at] = c.value;
        LogCapture log;
        bool refused = false;
        replay(damaged, 10, &refused);
        EXPECT_TRUE(refused) << c.what;
        EXPECT_TRUE(log.contains("PC: saved race: ")) << c.what << ": " << log.text();
    }
    // In the recorded controls: the block's size is refused; a byte of the stream plays other
    // controls, and the check names the first frame where the input and the player's car differ.
    const uint32_t controls = saved_race::kConsoleHeaderSize;
    {
        std::vector<uint8_t> damaged = saved;
        damaged[controls + 4 + 4 + 1] = 0x7F;  // the block's byte size
        bool refused = false;
        LogCapture log;
        replay(damaged, 10, &refused);
        EXPECT_TRUE(refused);
        EXPECT_TRUE(log.contains("PC: control record: a saved recording is refused")) << log.text();
    }
    const uint32_t blockBytes = saved_race::readU32(saved.data() + controls + 4 + 4);
    std::vector<uint8_t> damaged = saved;
    damaged[controls + 4 + blockBytes / 2] ^= 0x10;
    LogCapture log;
    bool refused = true;
    std::vector<RaceControls> played;
    const std::vector<uint64_t> again = replay(damaged, ticks - 1, &refused, &played);
    ASSERT_FALSE(refused);
    int first = -1;
    for (size_t t = 0; t < again.size() && first < 0; ++t) {
        if (again[t] != race[t]) first = int(t);
    }
    EXPECT_GE(first, 0) << "the changed controls drive the car otherwise";
    const ReplaySyncState s = replay_sync_state();
    EXPECT_EQ(s.firstInputDifference, first + 1) << "frame n is the end of tick n - 1";
    EXPECT_EQ(s.firstDifference, first + 1);
    EXPECT_GE(s.carsDifferent, 1);
    // The input line gives the race's controls of that tick and the replay's, as they were read.
    const int n = s.firstInputDifference;
    ASSERT_GE(n, 1);
    ASSERT_LT(size_t(n - 1), played.size());
    const RaceControls a = scripted(n - 1), b = played[size_t(n - 1)];
    char line[400];
    std::snprintf(line, sizeof line,
                  "PC: replay sync: frame %d (%.2f s): the player's input differs (race / replay): flags %d / %d, device %d / %d, "
                  "shift %d / %d, steer %d / %d, throttle %d / %d, brake %d / %d, handbrake %d / %d",
                  n, n / 59.94, a.flags, b.flags, a.device, b.device, a.shift, b.shift, a.steer, b.steer, a.throttle, b.throttle,
                  a.brake, b.brake, a.handbrake, b.handbrake);
    EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    EXPECT_TRUE(log.contains("): car 0 differs (driver 0,")) << log.text();
    // The car line: its state, the cars within 10 m (or " none"), the count of differing values
    // and the first of them, each with its name, race value and replay value.
    const std::regex carLine(R"(PC: replay sync: frame \d+ \(\d+\.\d\d s\): car 0 differs \(driver 0, control \d+, rank \d+, )"
                             R"(lap -?\d+ at -?\d+\.\d m; cars near:( none|( 1 \(\d\.\d m\)))\): \d+ fields, race / replay:)"
                             R"(( (x|y|z|vx|vy|vz|yaw|yaw rate|steer|throttle|brake|clutch|engine speed|slipstream|time scale|impact|)"
                             R"(spin [0-3]|load [0-3]) \S+ / \S+)+( gear \d+ / \d+)?( control \d+ / \d+)?)");
    bool carLineFound = false;
    for (const std::string& line : log.lines()) carLineFound = carLineFound || std::regex_search(line, carLine);
    EXPECT_TRUE(carLineFound) << log.text();
    // Each is reported once, at its first frame.
    int inputLines = 0, carZeroLines = 0;
    for (const std::string& line : log.lines()) {
        inputLines += line.find("the player's input differs") != std::string::npos;
        carZeroLines += line.find("car 0 differs") != std::string::npos;
    }
    EXPECT_EQ(inputLines, 1);
    EXPECT_EQ(carZeroLines, 1);
    TapeInput next(true);
    run(next, kRaceLive, 1);
    EXPECT_TRUE(log.contains("frames compared: from frame " + std::to_string(first + 1) + " ")) << log.text();
    EXPECT_TRUE(log.contains("of 2 cars differ, the input too")) << log.text();
}

// A car that differs is named with its state and the cars within 10 m of it, and each of its
// values whose bits differ with its name, the race's value and the replay's; the gear after
// them. Cars whose values are all the same are not named.
TEST_F(ReplayTest, TheCarLineNamesEachValueThatDiffersAndTheCarsNearIt) {
    fx.addCars(3);
    DynamicsConductorSinglePlayer c;
    // Car 1 5 m from car 0 (3 across, 4 along), car 2 30 m away.
    auto place = [&c] {
        const float at[3][3] = {{100.0f, 50.0f, 2.0f}, {103.0f, 54.0f, 2.0f}, {130.0f, 50.0f, 2.0f}};
        for (int i = 0; i < 3; ++i) {
            dynamics::CarDynamics& car = c.car(i);
            for (int k = 0; k < 3; ++k) car.position[k] = at[i][k];
            for (auto& w : car.wheel) w.load = 3000.0f;
            car.gear = 3;
            car.driverKind = uint8_t(i == 0 ? 0 : 1);
            car.raceState = 0;
            car.racePosition = uint8_t(i + 1);
            car.lap = 1;
            car.courseDistance = 12.5f;
        }
    };
    fx.start(c, kRaceLive);
    place();
    c.car0Controls.steerAmount = 256;  // the player's input differs only in its steering amount
    replay_sync_frame(c);  // frame 1 kept
    fx.start(c, kRaceReplay);
    ASSERT_EQ(replay_sync_state().state, 2);
    ASSERT_EQ(replay_sync_state().firstDifference, -1) << "frame 0 is the same set-up";
    place();
    c.car0Controls.steerAmount = 0;
    c.car(0).position[2] = 2.5f;
    c.car(0).wheel[2].load = 3500.0f;
    c.car(0).gear = 4;
    LogCapture log;
    replay_sync_frame(c);
    // Frame 1 at 1 / 59.94 s: 0.0167, its last digit truncated by the game's printf.
    EXPECT_TRUE(log.contains("PC: replay sync: frame 1 (0.01 s): car 0 differs (driver 0, control 0, rank 1, lap 1 at 12.5 m; "
                             "cars near: 1 (5.0 m)): 2 fields, race / replay: z 2 / 2.5 load 2 3000 / 3500 gear 3 / 4\n"))
        << log.text();
    EXPECT_TRUE(log.contains("PC: replay sync: frame 1 (0.01 s): the player's input differs (race / replay): flags 0 / 0, "
                             "device 0 / 0, shift 0 / 0, steer 0 / 0, throttle 0 / 0, brake 0 / 0, handbrake 0 / 0\n"))
        << log.text();
    EXPECT_FALSE(log.contains("car 1 differs")) << log.text();
    EXPECT_FALSE(log.contains("car 2 differs")) << log.text();
    // Alone on its stretch a car has no cars near it.
    replay_sync_override(true);
    fx.start(c, kRaceLive);
    place();
    replay_sync_frame(c);
    fx.start(c, kRaceReplay);
    place();
    c.car(2).position[2] = 3.0f;
    LogCapture alone;
    replay_sync_frame(c);
    EXPECT_TRUE(alone.contains("): car 2 differs (driver 1, control 0, rank 3, lap 1 at 12.5 m; cars near: none): 1 fields, "
                               "race / replay: z 2 / 3\n"))
        << alone.text();
}

TEST_F(ReplayTest, TheCheckComparesOnlyTheRaceItKeptAndOnlyAsFarAsItWasKept) {
    fx.addCars(2);
    TapeInput live(true);
    run(live, kRaceLive, 10);
    const std::vector<uint8_t> saved = saveReplay(live);
    {
        // The replay runs longer than the race it came from.
        LogCapture log;
        bool refused = true;
        replay(saved, 12, &refused);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(log.contains("PC: replay sync: the replay ran past the race's 11 frames kept")) << log.text();
        EXPECT_EQ(replay_sync_state().state, 0);
    }
    {
        // Another organisation's replay (a race of another run of the program) is not compared.
        LogCapture log;
        RaceOrganization other;
        DynamicsConductorSinglePlayer c;
        c.setOrganization(&other);
        c.count = 0;
        c.initialize(kRaceReplay);
        EXPECT_TRUE(log.contains("PC: replay sync: this replay's race was not run in this session: not compared")) << log.text();
        EXPECT_EQ(replay_sync_state().state, 0);
    }
    {
        // Races that are not shown keep nothing.
        LogCapture log;
        fx.organization.noDisplay = 1;
        TapeInput hidden(true);
        run(hidden, kRaceLive, 3);
        EXPECT_EQ(replay_sync_state().state, 0);
        fx.organization.noDisplay = 0;
    }
    // Off, nothing is kept or said.
    replay_sync_override(false);
    LogCapture log;
    TapeInput off(true);
    run(off, kRaceLive, 3);
    EXPECT_EQ(replay_sync_state().state, 0);
    EXPECT_FALSE(log.contains("replay sync")) << log.text();
}

// The machine test's run of two cars (the player's on grid place 0, the second car on place 1),
// then its run made the ghost (entry 1 a copy of the player's entry and controls) and replayed
// the way the data logger replays it: started, started over at once for the first sector, played
// and finished. The ghost starts where the player's car started, not where the race's second car
// did: it is another car, named once a start and not compared; the player's car is compared at
// every tick and found the same; each start's comparison is summed up as it finishes.
TEST_F(ReplayTest, TheLoggersReplayAfterTheRunBecameTheGhostComparesThePlayersCarAlone) {
    fx.addCars(2);
    fx.cars[1]->information.inputId = 257;  // the machine test's second entry
    const int ticks = 240;
    TapeInput live(true);
    live.manager.restart();
    fx.cars[0]->input = &live;
    float raceStart[2][3];
    {
        auto c = std::make_unique<DynamicsConductorMachineTest>();
        fx.start(*c, kRaceLive);
        for (int i = 0; i < 2; ++i) std::memcpy(raceStart[i], c->car(i).position, sizeof raceStart[i]);
        c->car(0).raceState = 0;
        for (int t = 0; t < ticks; ++t) c->step(0);
        replay_sync_end();
    }
    ASSERT_GT(std::hypot(raceStart[1][0] - raceStart[0][0], raceStart[1][1] - raceStart[0][1]), 4.0f)
        << "the race's second car started on a place of its own";
    // The player's recorded controls, as the race keeps them for its replays.
    live.manager.recorder.finish();
    std::vector<uint8_t> recorded(live.manager.savedSize(), 0);
    ASSERT_EQ(live.manager.save(recorded.data()), recorded.data() + recorded.size());
    ASSERT_NE(fx.organization.setupGhost(0, 0), nullptr) << "the run is the ghost";
    ASSERT_EQ(fx.cars[1]->startNumber, 0);
    ASSERT_EQ(fx.cars[1]->information.inputId, 1);

    struct Case {
        const char* what;
        bool changeOneByte;  // the player's replayed controls differ from the race's by one byte
    } cases[] = {{"the replay as recorded", false}, {"the player's controls changed", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> controls = recorded;
        if (k.changeOneByte) controls[4 + saved_race::readU32(controls.data() + 8) / 2] ^= 0x10;
        TapeInput player(false), ghost(false);
        ASSERT_TRUE(player.manager.load(controls.data(), uint32_t(controls.size()), false));
        ASSERT_TRUE(ghost.manager.load(recorded.data(), uint32_t(recorded.size()), false));
        fx.cars[0]->input = &player;
        fx.cars[1]->input = &ghost;
        TapeRace page;
        page.organization = &fx.organization;
        auto c = std::make_unique<DynamicsConductorMachineTest>();
        LogCapture log;
        // The page's start, and the replay started over for the first sector in its first frame.
        for (int start = 0; start < 2; ++start) {
            if (start > 0) page.finish();
            player.manager.restart();
            ghost.manager.restart();
            player.ended = ghost.ended = false;
            fx.start(*c, kRaceReplay);
        }
        for (int k2 = 0; k2 < 3; ++k2) {
            EXPECT_EQ(c->car(0).position[k2], raceStart[0][k2]) << "the player's car on its place";
            EXPECT_EQ(c->car(1).position[k2], raceStart[0][k2]) << "the ghost where the player's run started";
        }
        c->car(0).raceState = 0;
        for (int t = 0; t < ticks; ++t) c->step(0);
        page.finish();
        const ReplaySyncState s = replay_sync_state();
        EXPECT_EQ(s.framesCompared, ticks + 1);
        EXPECT_EQ(s.carsLeftOut, 1);
        EXPECT_EQ(occurrences(log.text(), "PC: replay sync: car 1 is not the race's (its car, grid place or input changed since "
                                          "the race): not compared\n"),
                  2u)
            << log.text();
        EXPECT_FALSE(log.contains("car 1 differs")) << log.text();
        EXPECT_TRUE(log.contains("PC: replay sync: 1 of the race's 241 frames compared: every car compared exactly the same, 1 of 2 "
                                 "not the race's\n"))
            << log.text();
        if (!k.changeOneByte) {
            EXPECT_EQ(s.firstDifference, -1);
            EXPECT_TRUE(log.contains("PC: replay sync: 241 of the race's 241 frames compared: every car compared exactly the same, 1 "
                                     "of 2 not the race's\n"))
                << log.text();
        } else {
            EXPECT_GT(s.firstDifference, 0);
            EXPECT_EQ(s.carsDifferent, 1);
            EXPECT_TRUE(log.contains("): car 0 differs (")) << log.text();
            EXPECT_TRUE(log.contains("PC: replay sync: 241 of the race's 241 frames compared: from frame " +
                                     std::to_string(s.firstDifference) + " 1 of 2 cars differ, the input too, 1 of 2 not the race's\n"))
                << log.text();
        }
        page.organization = nullptr;
    }
    fx.cars[1]->input = nullptr;
}

// A car of the kept race's organisation is the race's car while its entry keeps its car, grid
// place and input; any one of them changed makes it another car, which is not compared.
TEST_F(ReplayTest, AnEntryWithAnotherCarGridPlaceOrInputIsNotTheRacesCar) {
    fx.addCars(2);
    struct Case {
        const char* what;
        void (*change)(RaceEntryCar&);
        int leftOut;
    } cases[] = {{"nothing changed", [](RaceEntryCar&) {}, 0},
                 {"another car", [](RaceEntryCar& e) { e.information.carCode ^= 1; }, 1},
                 {"another grid place", [](RaceEntryCar& e) { e.startNumber = 0; }, 1},
                 {"another input", [](RaceEntryCar& e) { e.information.inputId = 1; }, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        replay_sync_override(true);
        fx.cars[1]->information.carCode = nameToCode("GARAGE");
        fx.cars[1]->startNumber = 1;
        fx.cars[1]->information.inputId = 257;
        auto c = std::make_unique<DynamicsConductor>();
        c->organization = &fx.organization;
        c->count = 2;
        c->startMode_ = 0;
        replay_sync_start(*c);
        replay_sync_frame(*c);
        k.change(*fx.cars[1]);
        c->startMode_ = 1;
        LogCapture log;
        replay_sync_start(*c);
        c->car(1).position[0] += 1.0f;  // what another car in that place would do
        replay_sync_frame(*c);
        EXPECT_EQ(replay_sync_state().carsLeftOut, k.leftOut);
        EXPECT_EQ(replay_sync_state().carsDifferent, 1 - k.leftOut);
        EXPECT_EQ(log.contains("PC: replay sync: car 1 is not the race's"), k.leftOut == 1) << log.text();
        EXPECT_FALSE(log.contains("car 0 is not the race's")) << log.text();
    }
}

}  // namespace

namespace {

// A replay played back from a memory card or the game data gets a new organisation: it is compared
// only when its bytes are those saved of the kept race in this run, even where its organisation
// lies where the kept one was.
TEST(ReplaySyncSavedCopy, AReplayFromTheSavedBytesIsComparedAnyOtherIsNot) {
    struct Case {
        const char* what;
        bool saveFromKept;    // the save was of the kept race (else of another organisation)
        bool changeOneByte;   // the bytes played differ from those saved by one
        bool playedWhereKept; // the played race's organisation lies where the kept one was
        bool compared;
    };
    const Case cases[] = {{"the saved bytes", true, false, false, true},
                          {"one byte changed", true, true, false, false},
                          {"saved from another race", false, false, false, false},
                          {"another replay of the event and course where the kept race was", false, false, true, false}};
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases) {
        replay_sync_override(true);
        LogCapture log;
        RaceOrganization live, other, played;
        for (RaceOrganization* o : {&live, &other, &played}) o->eventCode = 11, o->courseCode = 22;
        auto conductor = std::make_unique<DynamicsConductor>();
        conductor->organization = &live;
        conductor->count = 1;
        conductor->startMode_ = 0;
        replay_sync_start(*conductor);
        for (int t = 0; t < 3; ++t) replay_sync_frame(*conductor);
        replay_sync_saved(c.saveFromKept ? &live : &other, bytes.data(), uint32_t(bytes.size()));
        std::vector<uint8_t> loaded = bytes;
        if (c.changeOneByte) loaded[5] ^= 1;
        replay_sync_playing(loaded.data(), uint32_t(loaded.size()));
        conductor->organization = c.playedWhereKept ? &live : &played;
        conductor->startMode_ = 1;
        replay_sync_start(*conductor);
        EXPECT_EQ(replay_sync_state().state, c.compared ? 2 : 0) << c.what;
        EXPECT_EQ(log.contains("PC: replay sync: this replay's race was not run in this session: not compared"), !c.compared)
            << c.what << "\n" << log.text();
        // The saved copy counts for the next replay only.
        if (c.compared) {
            conductor->startMode_ = 1;
            replay_sync_start(*conductor);
            EXPECT_EQ(replay_sync_state().state, 0) << c.what;
        }
    }
    replay_sync_override(false);
}

}  // namespace

// The player's launch: nothing through the count-down, then the throttle held from a reaction of
// ten frames after the start signal.
RaceControls lateLaunch(int f) {
    RaceControls r{};
    r.flags = 1 | 2;
    r.device = 3;
    r.throttle = int16_t(f >= 190 ? 4096 : 0);
    return r;
}

// The machine test's 0-400 m run of the player with a computer car beside it, started by the
// three-second count-down, made the ghost and replayed with the count-down again: the ghost is the
// player's car on the player's place driven by the player's controls, so it crosses the line on
// the tick the run did, with the run's lap time, whatever the garage car's engine and oil.
TEST_F(ReplayTest, TheGhostOfARunStartedByTheCountdownLapsAsTheRunDid) {
    fx.addCars(2);
    fx.cars[1]->information.inputId = 257;  // the machine test's second entry, a computer car
    struct Case {
        const char* what;
        bool garageCar;
        float engine, oil;
    } cases[] = {{"an arcade car (no condition)", false, 0.0f, 0.0f},
                 {"a garage car as the dealer sold it", true, -300000.0f, -300000.0f},
                 {"a worn garage car", true, 600000.0f, 300000.0f}};
    constexpr int kCountdownFrames = 180, kMostTicks = 1500;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (RaceEntryCar* e : fx.cars) e->condition = nullptr;
        if (k.garageCar) {
            fx.cars[0]->savedCondition.engine = k.engine;
            fx.cars[0]->savedCondition.oil = k.oil;
            fx.cars[0]->condition = &fx.cars[0]->savedCondition;
        }
        // One run: the count-down as a race's step runs it, then the cars until car 0 is through.
        auto race = [&](DynamicsConductor& c, int mode, std::vector<int>* finishTick) {
            fx.start(c, mode);
            c.options.laps = 1;  // the 0-400 m test
            fx.organization.startStyle = 0;
            fx.organization.countdownSeconds = 3;
            for (int t = 0; t < kMostTicks && !(c.car(0).finished && (c.count < 2 || c.car(1).finished)); ++t) {
                fx.organization.step();
                c.step(0);
                if (t == 0) {
                    EXPECT_EQ(fx.organization.countdownFrames, kCountdownFrames - 1) << "the count-down runs";
                }
                for (int i = 0; finishTick && i < c.count; ++i)
                    if (c.car(i).finished && (*finishTick)[size_t(i)] < 0) (*finishTick)[size_t(i)] = t;
            }
        };
        TapeInput live(true);
        live.script = lateLaunch;
        live.manager.restart();
        fx.cars[0]->input = &live;
        fx.cars[1]->input = nullptr;
        uint32_t runLap = 0;
        std::vector<int> runFinish(2, -1);
        {
            auto c = std::make_unique<DynamicsConductorMachineTest>();
            race(*c, kRaceLive, &runFinish);
            ASSERT_TRUE(c->car(0).finished) << "the run reached 400 m";
            runLap = c->car(0).bestLap;
        }
        live.manager.recorder.finish();
        std::vector<uint8_t> recorded(live.manager.savedSize(), 0);
        ASSERT_EQ(live.manager.save(recorded.data()), recorded.data() + recorded.size());
        ASSERT_NE(fx.organization.setupGhost(0, 0), nullptr) << "the run is the ghost";

        TapeInput player(false), ghost(false);
        ASSERT_TRUE(player.manager.load(recorded.data(), uint32_t(recorded.size()), false));
        ASSERT_TRUE(ghost.manager.load(recorded.data(), uint32_t(recorded.size()), false));
        player.manager.restart();
        ghost.manager.restart();
        fx.cars[0]->input = &player;
        fx.cars[1]->input = &ghost;
        std::vector<int> replayFinish(2, -1);
        auto c = std::make_unique<DynamicsConductorMachineTest>();
        race(*c, kRaceReplay, &replayFinish);
        EXPECT_EQ(c->car(0).bestLap, runLap) << "the player's car as it ran";
        EXPECT_EQ(c->car(1).bestLap, runLap) << "the ghost laps as the run did";
        EXPECT_EQ(replayFinish[1], runFinish[0]) << "the ghost crosses the line on the run's tick";
        EXPECT_EQ(c->car(1).condition.engine, c->car(0).condition.engine) << "the ghost's engine is the run's";
        fx.cars[1]->input = nullptr;
        fx.cars[0]->input = nullptr;
        fx.cars[1]->information.inputId = 257;
        fx.cars[1]->startNumber = 1;
    }
}
