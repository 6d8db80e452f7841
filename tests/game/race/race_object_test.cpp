// The race object's run loop over a stub conductor: start, ticks, the end event, the end
// sequence, the fade and the finish; a retry; the registry of race kinds; pausing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../dynamics/game_fp_mode.h"
#include "conductor_fixture.h"
#include "base/memory/game_heap_block.h"
#include "car_model_builder/car_model_builder.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/camera/race/custom_cameras.h"
#include "game/camera/race/onboard_camera.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/pc_cockpit_model.h"
#include "game/carmodel/race_car_model.h"
#include "game/control/race_control_record.h"
#include "game/course_draw/course_draw.h"
#include "game/course_draw/course_lighting.h"
#include "game/course_draw/course_particles.h"
#include "game/dynamics/car_readouts.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/model_set.h"
#include "game/gl/glare.h"
#include "game/gl/screen_buffers.h"
#include "game/options/course_scale.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/conductor/race_lap_records.h"
#include "game/race/object/race_car_pose.h"
#include "game/race/object/race_gadgets.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_organization.h"
#include "game/services/flow_services.h"
#include "kernel/game_heap.h"
#include "model_set_builder/model_set_builder.h"
#include "support/log_capture.h"
#include "race_car_rows.h"
#include "files/settings/settings.h"
#include "race_doubles.h"

namespace {

// The game's heap made and taken as the memory recorded draws point into.
void useGameHeap() {
    gameHeapInit();
    uint32_t size = 0;
    void* heap = game_heap(&size);
    rvg_game_memory_set(heap, size);
}

std::vector<std::string>& runLog() {
    static std::vector<std::string> log;
    return log;
}

class StubConductor : public DynamicsConductor {
public:
    void initialize(int mode) override {
        runLog().push_back("initialize " + std::to_string(mode));
        DynamicsConductor::initialize(mode);
    }
    void onRaceEnd() override { runLog().push_back("onRaceEnd"); }
};

class TestRace;
TestRace* gRace = nullptr;
GameObject* gActive = nullptr;
// What the test does at a tick of the current run: 0 nothing, 1 post the end event, 2 ask a retry.
std::vector<int> gPlan;
int gTicks = 0;

class TestRace : public RacePS2Base {
public:
    void afterStart() override {
        runLog().push_back("afterStart");
        ++starts;
    }
    void finish() override {
        runLog().push_back("finish");
        RacePS2Base::finish();
    }
    void tick() override {
        ++gTicks;
        RacePS2Base::tick();
    }
    int starts = 0;
};

// The object runner's part: ticks the active race until it asks for its end.
int sleepTicking() {
    for (int i = 0; i < 1000 && gRace->endRequest == 0; ++i) {
        const int run = gRace->starts - 1;
        if (i == 5 && run < int(gPlan.size())) {
            if (gPlan[run] == 1) gRace->organization->postEvent(1, 0, 0);
            if (gPlan[run] == 2) gRace->setEndCode(kEndCodeRetry);
        }
        if (gActive) gActive->tick();
    }
    return 0;
}

// A race input whose recording keeps lap entries: room for four in its block.
class LapInput : public RaceEntryInput {
public:
    LapInput() {
        manager.mode = AutomobileControlRecord::kGhostLaps;
        manager.attachBlock(block.data(), uint32_t(block.size()));
    }
    bool inUse() const override { return true; }
    void setVibration(bool) override {}
    void clearEnded() override {}
    AutomobileControlRecord::Manager& recordManager() override { return manager; }
    void read(RaceControls& out) override { out = RaceControls{}; }
    std::vector<uint8_t> block = std::vector<uint8_t>(4 * AutomobileControlRecord::kLapEntrySize, 0);
    AutomobileControlRecord::Manager manager;
};

// A race kind with the player's and the ghost's inputs.
class InputRace : public RacePS2Base {
public:
    RaceEntryInput* entryInput(int id) override { return id == 256 ? &player : id == 1 ? &ghost : nullptr; }
    void collectBestLap() override { ++collected; }
    LapInput player, ghost;
    int collected = 0;
};

// Builds the course under the name into the fixture's files and loads it as the race's course.
bool loadCourseAs(RaceFixture& fx, const coursebuild::Course& c, const char* name) {
    coursebuild::Options options;
    options.base = 0x00C00000;
    fx.files.add("courses/US", name, coursebuild::build(c, options));
    courseRegionFolderFrom(fx.files);
    fx.course.freeData();
    fx.organization.courseCode = nameToCode(name);
    return fx.course.load(fx.organization.courseCode);
}

class RaceObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        runLog().clear();
        gTicks = 0;
        RaceHost& h = raceHost();
        h.currentThread = [] { return 7; };
        h.sleepThread = sleepTicking;
        h.wakeupThread = [](int id) {
            runLog().push_back("wake " + std::to_string(id));
            return 0;
        };
        h.setActiveObject = [](GameObject* o) {
            gActive = o;
            runLog().push_back(o ? "active race" : "active none");
        };
        h.transitionStart = [](int type, int value) {
            gActive = nullptr;
            runLog().push_back("transition " + std::to_string(type) + " " + std::to_string(value));
        };
        h.fieldWait = [](int n) { runLog().push_back("fields " + std::to_string(n)); };
        h.waitUntilNotDrawn = [](GameObject* o) { runLog().push_back(o == gRace ? "race not drawn" : "other not drawn"); };
        h.loadCourse = [](RaceOrganization&) { return true; };
        organization.setEntries(new RaceEntryPS2());
    }
    void TearDown() override {
        raceHostReset();
        gRace = nullptr;
        gActive = nullptr;
    }
    // A fresh draw context recording into the test's packet buffer.
    // The frame's packets go to the buffer given (one in the game's memory, so that what the
    // draws put there can be read back), else to the test's own.
    void beginRecordedFrame(void* packets = nullptr) {
        rvgWorldScale(0, 1, 1, 1);
        rvgContext.attribTop = 0;
        rvgContextReset();
        packetBuffer.assign(1 << 20, 0);
        gfx_set_buffer(packets ? packets : packetBuffer.data(), uint32_t(packetBuffer.size()));
        rvgBeginFrame();
    }
    // The race under test as the game's current one, on the fixture's organisation and conductor.
    void attach(TestRace& race) {
        gRace = &race;
        race.organization = &organization;
        race.conductor = &conductor;
    }
    GameFpMode fp;
    RaceOrganization organization;
    StubConductor conductor;
    std::vector<uint8_t> packetBuffer;
};

TEST_F(RaceObjectTest, EndEventRunsTheEndSequenceFadeAndFinish) {
    TestRace race;
    attach(race);
    EXPECT_EQ(race.waiterThread, 7);
    gPlan = {1};
    race.run(kRaceLive, 1);
    const std::vector<std::string> want = {"initialize 0", "afterStart", "active race", "onRaceEnd", "wake 7",
                                           "transition 1 1", "fields 2", "race not drawn", "finish"};
    EXPECT_EQ(runLog(), want);
    EXPECT_EQ(race.starts, 1);
    // Ticks 1..5 step; the 6th takes the end event; the 7th runs the end sequence.
    EXPECT_EQ(gTicks, 7);
    EXPECT_EQ(conductor.raceClock, 5u * 50u);
    EXPECT_EQ(race.raceInput()->portHeld, 1);
}

// A race whose player's input records over a block of its own.
class RecordingRace : public TestRace {
public:
    RaceEntryInput* entryInput(int id) override { return id == 256 ? &player : TestRace::entryInput(id); }
    RaceInput player;
};

TEST_F(RaceObjectTest, TheEndSequenceFinishesThePlayersRecording) {
    RecordingRace race;
    attach(race);
    RaceEntryCar* player = new RaceEntryCar();  // the entry list owns it
    player->information.inputId = 256;
    organization.entries->add(player);
    std::vector<uint8_t> block(0x1000, 0);
    race.player.manager.attachBlock(block.data(), uint32_t(block.size()));
    gPlan = {1};
    race.run(kRaceLive, 1);
    EXPECT_EQ(player->input, &race.player);
    EXPECT_EQ(race.player.manager.recorder.ended, 1u) << "a replay of the race plays every frame recorded";
}

TEST_F(RaceObjectTest, EndCodeFourRunsTheRaceAgainWhenARetryIsAsked) {
    for (int retry : {1, 0}) {
        runLog().clear();
        TestRace race;
        attach(race);
        gPlan = {2, 1};
        race.run(kRaceLive, retry);
        EXPECT_EQ(race.starts, retry ? 2 : 1) << retry;
        EXPECT_EQ(race.endCode, retry ? 0 : kEndCodeRetry) << retry;
        int finishes = 0;
        for (const auto& e : runLog()) finishes += e == "finish";
        EXPECT_EQ(finishes, race.starts);
    }
}

TEST_F(RaceObjectTest, RestartNeedsAPendingEndRequest) {
    TestRace race;
    attach(race);
    race.start(kRaceReplay);
    EXPECT_EQ(race.restart(), 0);
    race.endRequest = 1;
    race.drawEnabled = 1;
    EXPECT_EQ(race.restart(), 1);
    EXPECT_EQ(race.mode, kRaceReplay);
    EXPECT_EQ(race.drawEnabled, 1);
}

TEST_F(RaceObjectTest, PausingTellsTheInputOnlyInALiveRace) {
    TestRace race;
    race.organization = &organization;
    race.mode = kRaceReplay;
    race.raceInput()->portHeld = 0;
    race.setPaused(1);
    EXPECT_EQ(race.paused, 1);
    EXPECT_EQ(race.raceInput()->portHeld, 0);
    race.mode = kRaceLive;
    race.setPaused(0);
    race.raceInput()->portHeld = 5;
    race.setPaused(0);  // the same flag: the port is not told again
    EXPECT_EQ(race.raceInput()->portHeld, 5);
    race.setPaused(1);
    EXPECT_EQ(race.raceInput()->portHeld, 1);
}

TEST_F(RaceObjectTest, TheRaceInputHeldStillStopsTheSteps) {
    TestRace race;
    attach(race);
    race.start(kRaceLive);
    race.tick();
    const uint32_t clock = conductor.raceClock;
    race.input.heldButtons = kRaceHeldStill;
    race.tick();
    race.tick();
    EXPECT_EQ(conductor.raceClock, clock);
    race.input.heldButtons = 0;
    race.tick();
    EXPECT_EQ(conductor.raceClock, clock + 50);
}

// A paused race of no kind of its own stands: its paused frames step nothing until it goes on.
TEST_F(RaceObjectTest, APausedRaceStandsUntilItGoesOn) {
    TestRace race;
    attach(race);
    race.start(kRaceLive);
    race.tick();
    const uint32_t clock = conductor.raceClock;
    race.paused = 1;
    for (int i = 0; i < 3; ++i) race.tick();
    EXPECT_EQ(conductor.raceClock, clock);
    race.paused = 0;
    race.tick();
    EXPECT_GT(conductor.raceClock, clock);
}

RaceBase* createTest() { return new TestRace(); }
RaceBase* constructTest(void* place, intptr_t) { return place ? new (place) TestRace() : nullptr; }

TEST_F(RaceObjectTest, EveryInputIdOfTheBaseRaceSharesOneSecondInputThatReadsNothing) {
    TestRace race;
    RaceEntryInput* shared = race.entryInput(0);
    ASSERT_NE(shared, nullptr);
    for (int id : {1, 256, 257, -1}) EXPECT_EQ(race.entryInput(id), shared) << id;
    EXPECT_NE(shared, static_cast<RaceEntryInput*>(race.raceInput()));  // not the players' input
    EXPECT_FALSE(shared->inUse());
    RaceControls c;
    std::memset(&c, 0x5A, sizeof c);
    shared->read(c);
    const RaceControls none{};
    EXPECT_EQ(std::memcmp(&c, &none, sizeof c), 0);
}

TEST_F(RaceObjectTest, KindsAreCreatedByTheirExactName) {
    static const RaceKind small{"SmallRace", 100, createTest, constructTest, nullptr};
    static const RaceKind large{"LargeRace", 300, createTest, constructTest, nullptr};
    static RaceKindNode a, b;
    RaceBase::registerKind(&a, &large);
    RaceBase::registerKind(&b, &small);
    EXPECT_GE(RaceBase::kindMaxSize(), 300u);
    RaceBase* made = RaceBase::createKind("SmallRace", nullptr, 0);
    ASSERT_NE(made, nullptr);
    RaceBase::destroyKind(made, 1);
    alignas(16) static unsigned char place[sizeof(TestRace)];
    RaceBase* inPlace = RaceBase::createKind("LargeRace", place, 0);
    EXPECT_EQ(static_cast<void*>(inPlace), static_cast<void*>(place));
    RaceBase::destroyKind(inPlace, 0);
    EXPECT_EQ(RaceBase::createKind("largerace", nullptr, 0), nullptr);
    EXPECT_EQ(RaceBase::createKind("NoSuchRace", nullptr, 0), nullptr);
}

}  // namespace

namespace {

TEST_F(RaceObjectTest, EntriesGetTheRacesInputsLapRecordsAndTheLiveGhost) {
    RaceEntryCar* player = new RaceEntryCar();  // the entry list owns it
    player->information.inputId = 256;
    player->soundLoaded = 1;
    organization.entries->add(player);
    raceDoubles().soundCalls.clear();
    InputRace race;
    race.organization = &organization;
    race.conductor = &conductor;
    race.start(kRaceLive);
    EXPECT_EQ(player->input, &race.player);
    EXPECT_EQ(player->dynamics, &conductor.car(0));
    // The conductor's lap records are the recording's lap entries, each before its block.
    LapRecordInput* in = conductor.lapInputs[0];
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->entryCount, AutomobileControlRecord::kLapEntries);
    for (int n = 0; n < AutomobileControlRecord::kLapEntries; ++n)
        EXPECT_EQ(reinterpret_cast<uint8_t*>(lapRecordEntry(in, n)), race.player.block.data() + n * AutomobileControlRecord::kLapEntrySize);
    EXPECT_EQ(lapRecordEntry(in, AutomobileControlRecord::kLapEntries), nullptr);
    race.player.manager.recorder.frames = 42;
    race.step(1.0f / 60.0f);
    EXPECT_EQ(in->frameCounter, 42);

    organization.collectBestLap();
    EXPECT_EQ(race.collected, 1);

    RaceEntryCar* ghost = race.setupLiveGhost(0);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->input, &race.ghost);
    EXPECT_EQ(ghost->dynamics, &conductor.car(1));
    EXPECT_EQ(conductor.count, 2);
    ASSERT_NE(conductor.lapInputs[1], nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(lapRecordEntry(conductor.lapInputs[1], 0)), race.ghost.block.data());
    race.finish();
    // The car's sound started with the race; it and its ghost's stopped at the finish.
    const std::vector<std::string> sounds = {"start", "stop", "stop"};
    EXPECT_EQ(raceDoubles().soundCalls, sounds);
}

TEST_F(RaceObjectTest, LapsAreTheRowsLapsThroughTheOptions) {
    TestRace race;
    race.organization = &organization;
    conductorServices().ruleOptions = [](const RaceOrganization&, RaceRuleOptions& o) {
        o.laps = 3;
        return true;
    };
    conductorServices().raceLaps = [](const RaceOrganization&, int laps) { return laps + 2; };
    EXPECT_EQ(race.laps(), 5);
    conductorServicesReset();
}

}  // namespace

// A made-up car model file with the bumper and chase mounts, in a game-heap block.
uint8_t* rotReadCarWithMounts(const char*, uint32_t* size) {
    carmodelbuild::Spec spec;
    spec.mounts = {{0, -1.1f, -1.4f, 0, 0, 0, 0, 8}, {0, -2, -6, 0, 0, 0, 0, 2}};
    std::vector<uint8_t> bytes = carmodelbuild::build(spec);
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, bytes.size()));
    if (!block) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    return block;
}

TEST_F(RaceObjectTest, TheRacesCamerasFollowTheFirstCarInTheRacesPlayMode) {
    RaceEntryCar* player = new RaceEntryCar();  // the entry list owns it
    organization.entries->add(player);
    useGameHeap();
    setCarModelFileReader(rotReadCarWithMounts);
    ASSERT_TRUE(player->model.load("cars/day/test"));
    for (int mode : {kRaceLive, kRaceReplay}) {
        InputRace race;
        race.organization = &organization;
        race.conductor = &conductor;
        race.start(mode);
        CameraManager& cameras = race.cameraManager();
        const CameraSet& view = cameras.set(0);
        EXPECT_EQ(view.target.entries[0], player) << mode;
        ASSERT_NE(view.control, nullptr);
        EXPECT_EQ(view.control->playMode(), mode);
        // The player's camera buttons reach view 0 from the race's input: a button held this
        // frame and not the last is pressed.
        RaceInput* input = race.raceInput();
        const uint32_t savedHeld = input->heldButtons, savedMask = input->mask, savedPrevious = input->previousMask;
        input->heldButtons = 0x1000000;
        input->previousHeld = 0;
        input->mask = input->previousMask = 0xFFFFFFFFu;
        EXPECT_EQ(view.control->pressed(), 0x1000000u) << mode;
        EXPECT_EQ(view.control->held(), 0x1000000u) << mode;
        input->heldButtons = savedHeld, input->mask = savedMask, input->previousMask = savedPrevious;
        race.step(1.0f / 60.0f);
        // No countdown and no track cameras: both the live race and the replay ride on board.
        EXPECT_EQ(view.current, &view.onBoard) << mode;
        EXPECT_EQ(view.onBoard.followed, player) << mode;
        // The on-board camera reads the car model's own mount table.
        CameraMounts mounts = cameraMountsOf(player);
        ASSERT_EQ(mounts.count, 2u) << mode;
        EXPECT_FLOAT_EQ(mounts.records[1].z, -6.0f);
        race.finish();
    }
    player->model.release();
    setCarModelFileReader(nullptr);
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// The cars are heard by the shown camera: its kind and whether its eye sits in the car it
// follows pick the effect table's row (an on-board camera in the bumper: the cockpit's row, where
// the second engine layer takes 2.3; in the chase view: the outside row's 1.3).
TEST_F(RaceObjectTest, TheCarsAreHeardByTheShownCamerasKindAndWhetherItSitsInTheCar) {
    RaceEntryCar* player = new RaceEntryCar();  // the entry list owns it
    organization.entries->add(player);
    useGameHeap();
    setCarModelFileReader(rotReadCarWithMounts);
    ASSERT_TRUE(player->model.load("cars/day/test"));
    InputRace race;
    race.organization = &organization;
    race.conductor = &conductor;
    race.start(kRaceLive);
    raceDoubles().soundsLeft = 8;
    race.tickBy(1.0f / 60.0f);
    CameraSet& view = race.cameraManager().set(0);
    ASSERT_EQ(view.current, &view.onBoard);
    ASSERT_NE(player->dynamics, nullptr);
    const struct {
        int viewIndex;
        float factor;
    } cases[] = {{0, 2.3f}, {1, 1.3f}, {0, 2.3f}};
    for (const auto& c : cases) {
        view.onBoard.selectView(c.viewIndex);
        const int updates = player->sound.updates;
        raceDoubles().soundsLeft = 8;  // a frame's budget
        race.tickBy(1.0f / 60.0f);
        ASSERT_EQ(view.onBoard.viewIndex, c.viewIndex);
        ASSERT_GT(player->sound.updates, updates);
        const uint8_t level = player->dynamics->engineSoundLevel[1];
        ASSERT_GT(level, 0);
        EXPECT_FLOAT_EQ(player->sound.last.engineLevel[1], float(level) * c.factor / 64.0f) << c.viewIndex;
    }
    race.finish();
    player->model.release();
    setCarModelFileReader(nullptr);
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

namespace {

// A body set whose models each draw one packet: 0 the body, 1 the lamp shadow, 5 the ground
// shadow, 6 the tinted shadow.
std::vector<uint8_t> rotBodySet(uint32_t address) {
    modelsetbuild::Spec s;
    s.streams = {{4, 0, 0}, {4, 1, 0}, {}, {}, {}, {4, 2, 0}, {4, 3, 0}};
    s.packets.resize(4, modelsetbuild::Packet{{0}});
    return modelsetbuild::build(s, address);
}

// A car model file of that body set, in a block of the game heap as the game reads one.
uint8_t* rotCarFile(std::vector<uint8_t> (*bodySet)(uint32_t address), uint32_t* size) {
    carmodelbuild::Spec spec;
    spec.modelSet = bodySet;
    std::vector<uint8_t> bytes = carmodelbuild::build(spec);
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, bytes.size()));
    if (!block) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    return block;
}

// The race's car model files: "cars/day/m1.mdl" exists, every other path is missing.
std::vector<std::string>& rotAskedPaths() {
    static std::vector<std::string> paths;
    return paths;
}
uint8_t* rotReadOneCar(const char* path, uint32_t* size) {
    rotAskedPaths().push_back(path);
    if (std::strcmp(path, "cars/day/m1.mdl") != 0) return nullptr;
    return rotCarFile(rotBodySet, size);
}

// Packet n of a loaded model's body set, where it lies in the game's memory.
uint32_t rotPacketOf(const RaceCarModel& m, int n) {
    const uint8_t* set = m.block() + m.file().parts().modelSet;
    uint32_t table, ref;
    std::memcpy(&table, set + 36, 4);
    std::memcpy(&ref, rvg_game_ptr(table, 4 * uint32_t(n + 1)) + 4 * n, 4);
    return ref;
}

}  // namespace

TEST_F(RaceObjectTest, TheSetUpLoadsEachCarsModelAndACarWithoutAFileRacesWithoutOne) {
    RaceCarRows rows;
    rows.install({{"M1", 1}, {"M2", 2}});
    RaceEntryCar* first = new RaceEntryCar();  // the entry list owns them
    RaceEntryCar* second = new RaceEntryCar();
    ASSERT_TRUE(first->information.setCar("M1"));
    ASSERT_TRUE(second->information.setCar("M2"));
    organization.entries->add(first);
    organization.entries->add(second);
    useGameHeap();
    raceHost().readCarModel = rotReadOneCar;
    rotAskedPaths().clear();
    LogCapture log;
    InputRace race;
    race.organization = &organization;
    race.conductor = &conductor;
    race.start(kRaceLive);
    // Without a course the lighting asks for nothing: the day models.
    EXPECT_EQ(rotAskedPaths(), (std::vector<std::string>{"cars/day/m1.mdl", "cars/day/m2.mdl"}));
    EXPECT_TRUE(first->model.hasModel());
    EXPECT_FALSE(second->model.hasModel());
    EXPECT_TRUE(log.contains("PC: car model cars/day/m2.mdl: not read"));
    EXPECT_EQ(first->model.carModel().levelThreshold, 200.0f);
    // The race goes on: the car with a model animates by its car's controls. Brought to a stop
    // by its race state while still rolling, its driver brakes.
    conductor.car(0).raceState = 7;
    conductor.car(0).speed = 5.0f;
    race.tickBy(1.0f / 60.0f);
    EXPECT_EQ(first->model.carModel().brakeOn, 1);

    // One car's draws: its tinted shadow, then its body (the road has no lamps, so no lamp
    // shadow), then its tyres; the car without a model draws nothing.
    beginRecordedFrame();
    rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
    rvgDepthBuffer(0x40000, '1');
    race.drawCar(*first, -1, 1.0f);
    race.drawCar(*second, -1, 1.0f);
    std::vector<uint32_t> drawn;
    const CommandList& list = *rvg_current_list();
    for (uint32_t i = 0; i < list.count(); ++i) {
        RvgCommand c = rvg_list_command(list, i);
        if (c.kind == RVG_MODEL) drawn.push_back(reinterpret_cast<const RvgModelPayload*>(c.payload)->part.model);
    }
    rvgEndFrame();
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], rotPacketOf(first->model, 3));
    EXPECT_EQ(drawn[1], rotPacketOf(first->model, 0));
    for (size_t i = 2; i < drawn.size(); ++i) {
        EXPECT_NE(drawn[i], rotPacketOf(first->model, 0)) << i;
        EXPECT_NE(drawn[i], rotPacketOf(first->model, 3)) << i;
    }
    race.finish();
    first->model.release();
    tex1NoVramClear();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

namespace {

// A body whose model 0 chooses among three levels of detail, each drawing a packet of its own
// (4, 5 and 6); the other models as rotBodySet's.
std::vector<uint8_t> rotLevelsBodySet(uint32_t address) {
    std::vector<uint8_t> levels(33, 0);
    levels[0] = 7;
    const float sphere[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(&levels[1], sphere, sizeof sphere);
    levels[17] = 3;
    // Each jump counts from its own place in the table.
    for (int k = 0; k < 3; ++k) {
        const int16_t jump = int16_t(24 + 3 * k - (18 + 2 * k));
        std::memcpy(&levels[size_t(18 + 2 * k)], &jump, 2);
        levels[size_t(24 + 3 * k)] = 4;
        levels[size_t(25 + 3 * k)] = uint8_t(4 + k);
    }
    modelsetbuild::Spec s;
    s.streams = {levels, {4, 1, 0}, {}, {}, {}, {4, 2, 0}, {4, 3, 0}};
    s.packets.resize(7, modelsetbuild::Packet{{0}});
    return modelsetbuild::build(s, address);
}
uint8_t* rotReadLevelsCar(const char*, uint32_t* size) { return rotCarFile(rotLevelsBodySet, size); }

}  // namespace

// The road reflection's original detail mirrors a car at its coarsest level; the full detail at
// the level its size asks for, as the car itself is drawn.
TEST_F(RaceObjectTest, TheRoadReflectionsDetailChoosesTheMirroredCarsLevel) {
    RaceCarRows rows;
    rows.install({{"M1", 1}});
    RaceEntryCar* car = new RaceEntryCar();  // the entry list owns it
    ASSERT_TRUE(car->information.setCar("M1"));
    organization.entries->add(car);
    useGameHeap();
    raceHost().readCarModel = rotReadLevelsCar;
    InputRace race;
    race.organization = &organization;
    race.conductor = &conductor;
    race.start(kRaceLive);
    ASSERT_TRUE(car->model.hasModel());
    organization.entries->sortByDistance(0.0f, 0.0f, 0.0f);
    // A car that takes contacts: a ghost has no reflection.
    ASSERT_NE(car->dynamics, nullptr);
    car->dynamics->noCollision = 0;
    const int savedDetail = settings_reflection_detail();
    // The sizes a projection scale gives the body's unit sphere: 1000 its finest level (0, packet
    // 4), 100 its middle one (1, packet 5) at the car model's threshold of 200.
    struct Case {
        int detail;
        bool mirrored;  // the reflection pass, else the car's own
        float scale;
        int packet;  // the body's level drawn
    };
    for (const Case& k : {Case{0, true, 1000.0f, 6}, Case{1, true, 1000.0f, 4}, Case{1, true, 100.0f, 5},
                          Case{0, false, 1000.0f, 4}, Case{0, false, 100.0f, 5}}) {
        settings_set_reflection_detail(k.detail);
        beginRecordedFrame();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        setModelLodMode(2);
        setLodProjectionScale(k.scale);
        if (k.mirrored) {
            race.everyCarDrawn = true;
            race.drawCarReflections();
            race.everyCarDrawn = false;
        } else {
            race.drawCar(*car, -1, 1.0f);
        }
        std::vector<uint32_t> bodies;
        const CommandList& list = *rvg_current_list();
        for (uint32_t i = 0; i < list.count(); ++i) {
            RvgCommand c = rvg_list_command(list, i);
            if (c.kind != RVG_MODEL) continue;
            const uint32_t model = reinterpret_cast<const RvgModelPayload*>(c.payload)->part.model;
            for (int level = 0; level < 3; ++level)
                if (model == rotPacketOf(car->model, 4 + level)) bodies.push_back(uint32_t(4 + level));
        }
        rvgEndFrame();
        EXPECT_EQ(bodies, std::vector<uint32_t>{uint32_t(k.packet)}) << k.detail << " " << k.mirrored << " " << k.scale;
    }
    setModelLodMode(0);
    setLodProjectionScale(0.0f);
    settings_set_reflection_detail(savedDetail);
    race.finish();
    car->model.release();
    tex1NoVramClear();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

namespace {

// Six road lamps of kind 0 over the first straight's right edge (unevenly spaced, so that no
// two weigh the same from any point of the grid; 7 m out, 7 m up) and the lighting's lamp kind 0: ambient 0.1, diffuse (0.8, 0.6, 0.4), specular
// 0.2, all round, fall-off 1 + d^2 / 100, a black shadow tint at half strength, a reach of 2 m.
constexpr float kRotLampX[6] = {-61.0f, -38.0f, -17.0f, 4.0f, 29.0f, 52.0f};
void rotLampRoad(coursebuild::Course& c) {
    for (float x : kRotLampX) c.roadLamps.push_back({0, {0, -1, 0}, {x, 7.0f, 7.0f}, 1.0f});
    const float kind[22] = {0.1f, 0.1f, 0.1f, 1, 0.8f, 0.6f, 0.4f, 1, 0.2f, 0.2f, 0.2f, 1, 180, 1, 0, 0.01f, 1, 0, 0, 0, 0.5f, 2};
    for (uint32_t v = 0; v < 22; ++v) c.lightingValues.emplace_back(720 + 4 * v, kind[v]);
}
void rotDarkLampRoad(coursebuild::Course& c) {
    rotLampRoad(c);
    c.lampsLight = false;
}

// The weights of the six lamps seen from a point: 1 / (1 + d^2 / 100), strongest first.
double rotLampWeight(float lampX, const float at[3]) {
    const double dx = lampX - at[0], dy = 7.0 - at[1], dz = 7.0 - at[2];
    return 1.0 / (1.0 + (dx * dx + dy * dy + dz * dz) / 100.0);
}
std::vector<float> rotLampWeights(const float at[3]) {
    std::vector<float> w;
    for (float x : kRotLampX) w.push_back(float(rotLampWeight(x, at)));
    std::sort(w.begin(), w.end(), std::greater<float>());
    return w;
}

}  // namespace

// A car on a road whose lamps light it: the four strongest lamps each cast its lamp shadow before
// its tinted shadow and its body, and they are its lights, the strongest first, each in its kind's
// colours times its weight. With the lamps' flag clear the car keeps the course's own lights.
TEST_F(RaceObjectTest, ACarOnARoadWithLampsIsLitAndShadowedByTheStrongestFour) {
    useGameHeap();
    setCarModelFileReader(rotReadOneCar);
    for (bool lit : {true, false}) {
        SCOPED_TRACE(lit);
        RaceFixture fx(lit ? rotLampRoad : rotDarkLampRoad);
        fx.addCars(1);
        fx.start(conductor);
        RaceEntryCar& e = *fx.cars[0];
        ASSERT_TRUE(e.model.load("cars/day/m1.mdl"));
        TestRace race;
        race.organization = &fx.organization;
        const CarModelPose pose = raceCarPose(*e.dynamics);
        const std::vector<float> weights = rotLampWeights(pose.position);
        beginRecordedFrame();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        race.drawCar(e, -1, 1.0f);
        std::vector<uint32_t> drawn;
        const CommandList& list = *rvg_current_list();
        for (uint32_t i = 0; i < list.count(); ++i) {
            RvgCommand c = rvg_list_command(list, i);
            if (c.kind == RVG_MODEL) drawn.push_back(reinterpret_cast<const RvgModelPayload*>(c.payload)->part.model);
        }
        const size_t shadows = lit ? 4 : 0;
        ASSERT_GE(drawn.size(), shadows + 2);
        for (size_t i = 0; i < shadows; ++i) EXPECT_EQ(drawn[i], rotPacketOf(e.model, 1)) << i;
        EXPECT_EQ(drawn[shadows], rotPacketOf(e.model, 3));
        EXPECT_EQ(drawn[shadows + 1], rotPacketOf(e.model, 0));
        if (lit) {
            for (int j = 0; j < 4; ++j) {
                const rvgLight& L = rvgLighting.light[j];
                EXPECT_NEAR(L.diffuse[0], 0.8f * weights[size_t(j)], 1e-5f) << j;
                EXPECT_NEAR(L.diffuse[2], 0.4f * weights[size_t(j)], 1e-5f) << j;
                EXPECT_NEAR(L.ambient[1], 0.1f * weights[size_t(j)], 1e-5f) << j;
            }
        }
        rvgEndFrame();
        e.model.release();
    }
    setCarModelFileReader(nullptr);
    tex1NoVramClear();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

namespace {

void rotGroundShadowRoad(coursebuild::Course& c) { c.lightingFlags |= course::kLightingGroundShadow; }
void rotGroundShadowLampRoad(coursebuild::Course& c) {
    rotLampRoad(c);
    rotGroundShadowRoad(c);
}

}  // namespace

// A car's ground shadow is drawn only where the course's lighting asks for it: after the shadows
// its lamps cast and before its tinted shadow and its body.
TEST_F(RaceObjectTest, ACarsGroundShadowIsDrawnWhereTheCoursesLightingAsksForIt) {
    useGameHeap();
    setCarModelFileReader(rotReadOneCar);
    // The packets of rotBodySet: 0 the body, 1 the lamp shadow, 2 the ground shadow, 3 the tinted one.
    struct Case {
        void (*road)(coursebuild::Course&);
        std::vector<int> first;  // the first packets drawn
    };
    const Case cases[] = {
        {nullptr, {3, 0}},
        {rotGroundShadowRoad, {2, 3, 0}},
        {rotLampRoad, {1, 1, 1, 1, 3, 0}},
        {rotGroundShadowLampRoad, {1, 1, 1, 1, 2, 3, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.first.size());
        RaceFixture fx(k.road);
        fx.addCars(1);
        fx.start(conductor);
        RaceEntryCar& e = *fx.cars[0];
        ASSERT_TRUE(e.model.load("cars/day/m1.mdl"));
        TestRace race;
        race.organization = &fx.organization;
        beginRecordedFrame();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        race.drawCar(e, -1, 1.0f);
        std::vector<int> drawn;
        const CommandList& list = *rvg_current_list();
        for (uint32_t i = 0; i < list.count() && drawn.size() < k.first.size(); ++i) {
            RvgCommand c = rvg_list_command(list, i);
            if (c.kind != RVG_MODEL) continue;
            const uint32_t packet = reinterpret_cast<const RvgModelPayload*>(c.payload)->part.model;
            int n = -1;
            for (int j = 0; j < 4; ++j)
                if (packet == rotPacketOf(e.model, j)) n = j;
            drawn.push_back(n);
        }
        EXPECT_EQ(drawn, k.first);
        rvgEndFrame();
        e.model.release();
    }
    setCarModelFileReader(nullptr);
    tex1NoVramClear();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// The cars lit by the road's lamps get their own reflection map: the view's map copied in, then
// for each point lamp (at most six, strongest first) a fan of ten segments around the sphere-map
// point of its direction, its centre in the lamp's colour at alpha sqrt(weight), its rim clear;
// the car's body then samples that map, another car the view's.
TEST_F(RaceObjectTest, ACarLitByTheLampsHasItsOwnReflectionMapWithTheLampsPaintedIn) {
    useGameHeap();
    setCarModelFileReader(rotReadOneCar);
    RaceFixture fx(rotLampRoad);
    fx.addCars(1);
    fx.start(conductor);
    RaceEntryCar& e = *fx.cars[0];
    ASSERT_TRUE(e.model.load("cars/day/m1.mdl"));
    e.modelReady = 1;
    fx.entries.sortByDistance(0, 0, 0);
    TestRace race;
    race.organization = &fx.organization;
    const CarModelPose pose = raceCarPose(*e.dynamics);
    const std::vector<float> weights = rotLampWeights(pose.position);
    void* packets = gameHeapMemalign(64, 1 << 20);
    ASSERT_NE(packets, nullptr);
    beginRecordedFrame(packets);
    FrameBuffer envMap;
    envMap.create(0, 256, 256, "environment map");
    ASSERT_GE(envMap.address, 0);
    FrameBuffer maps[RaceBase::kCarReflectionMaps];
    RvgTexRecord records[RaceBase::kCarReflectionMaps];
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const uint32_t before = rvg_current_list()->count();
    race.makeCarReflectionMaps(envMap, identity, maps, records);
    ASSERT_GE(maps[0].address, 0);
    EXPECT_NE(maps[0].address, envMap.address);
    EXPECT_EQ(race.carReflectionMap[1], nullptr);  // one car, one map
    ASSERT_EQ(race.environmentMapOf(e), &records[0]);
    EXPECT_EQ(uint32_t(records[0].tex0 & 0x3FFF), uint32_t(maps[0].address) / 64);
    RaceEntryCar other;
    EXPECT_EQ(race.environmentMapOf(other), race.environmentMap);

    // The lamps' directions from the view's eye, strongest first: the world positions themselves
    // with the identity view.
    std::vector<std::array<float, 3>> lamps;
    for (float x : kRotLampX) lamps.push_back({x, 7.0f, 7.0f});
    std::sort(lamps.begin(), lamps.end(), [&](const auto& a, const auto& b) {
        return rotLampWeight(a[0], pose.position) > rotLampWeight(b[0], pose.position);
    });
    const CommandList& list = *rvg_current_list();
    uint64_t frameRegister = 0;
    int discs = 0;
    for (uint32_t i = before; i < list.count(); ++i) {
        const RvgCommand cmd = rvg_list_command(list, i);
        if (cmd.kind == RVG_REGS) {
            const auto* r = reinterpret_cast<const RvgRegsPayload*>(cmd.payload);
            if (r->context_mask & (1u << GS_FRAME)) frameRegister = r->context[GS_FRAME];
            continue;
        }
        if (cmd.kind != RVG_STRIP) continue;
        const auto* strip = reinterpret_cast<const RvgStripPayload*>(cmd.payload);
        if (strip->count != 21) continue;
        ASSERT_LT(discs, 6);
        SCOPED_TRACE(discs);
        // Into the car's map.
        EXPECT_EQ(uint32_t(frameRegister & 0x1FF) * 32, uint32_t(records[0].tex0 & 0x3FFF));
        const auto* at = reinterpret_cast<const float*>(rvg_game_ptr(strip->positions, 21 * 12));
        const auto* colour = reinterpret_cast<const uint32_t*>(rvg_game_ptr(strip->colours, 21 * 4));
        ASSERT_NE(at, nullptr);
        ASSERT_NE(colour, nullptr);
        const std::array<float, 3>& p = lamps[size_t(discs)];
        const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const float v[3] = {p[0] / d, p[1] / d, p[2] / d};
        const float m = std::sqrt(v[0] * v[0] + v[1] * v[1] + (v[2] + 1.0f) * (v[2] + 1.0f));
        EXPECT_NEAR(at[3], v[0] / m, 1e-5f);  // the first centre vertex
        EXPECT_NEAR(at[4], v[1] / m, 1e-5f);
        // The rim's first vertex lies the reach over the distance to the right of the centre.
        EXPECT_NEAR(at[0] - at[3], 2.0f / d, 1e-5f);
        EXPECT_NEAR(at[1], at[4], 1e-5f);
        // The centre: the lamp kind's first colour term (0.1) at alpha sqrt(weight) x 1; the rim clear.
        EXPECT_EQ(colour[1] & 0xFFFFFF, 0x1A1A1Au);
        EXPECT_EQ(colour[1] >> 24, uint32_t(std::lround(std::sqrt(weights[size_t(discs)]) * 128.0f)));
        EXPECT_EQ(colour[0] >> 24, 0u);
        EXPECT_EQ(colour[20] >> 24, 0u);
        ++discs;
    }
    EXPECT_EQ(discs, 6);
    rvgEndFrame();
    gameHeapFree(packets);
    e.model.release();
    setCarModelFileReader(nullptr);
    tex1NoVramClear();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// The head-up display's sprites turn fog on and leave it on. A race frame draws into a work
// buffer, cleared, with the display's depth buffer, and leaves its own frame as the draw buffer; the flat draws that follow (the pause menu's,
// and every menu's once the race is left) come out at the nearest depth without fog rather than
// in the fog colour.
TEST_F(RaceObjectTest, ARaceFrameDrawsIntoItsClearedFrameAndLeavesFlatDrawsUnfogged) {
    beginRecordedFrame();
    rvgDrawBuffer(0x1000 * 64, 0, 320, 224);  // what a screen effect drew into last
    TestRace race;
    screenBuffers().init();
    FrameBuffer& frame = screenBuffers().colour.current();
    race.draw(&frame);
    uint32_t address = 1;
    int width = 0, height = 0;
    rvgGetDrawBuffer(&address, nullptr, &width, &height);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 224);
    EXPECT_EQ((rvgContext.context[GS_ZBUF] >> 24) & 0xF, 1u);  // 24-bit Z

    rvgEnable(8);
    rvgColor(0x80FF0000);
    rvgDrawRect(0, 0, 64, 64);
    const CommandList& list = *rvg_current_list();
    std::vector<RvgCommand> prims;
    for (uint32_t i = 0; i < list.count(); ++i) {
        RvgCommand c = rvg_list_command(list, i);
        if (c.kind == RVG_PRIM) prims.push_back(c);
    }
    // The clear (black, colour and depth), the alpha cleared to 0x80 for the cars, the copies
    // into the frame and the first frame's fade, then the rectangle.
    ASSERT_GE(prims.size(), 3u);
    auto vertices = [](const RvgCommand& c) {
        uint32_t n = 0;
        std::memcpy(&n, c.payload + 8, 4);
        std::vector<RvgPrimVertex> out(n);
        std::memcpy(out.data(), c.payload + 12, sizeof(RvgPrimVertex) * n);
        return out;
    };
    ASSERT_FALSE(vertices(prims[0]).empty());
    EXPECT_EQ(vertices(prims[0]).back().rgba, 0u);
    ASSERT_FALSE(vertices(prims[1]).empty());
    EXPECT_EQ(vertices(prims[1]).back().rgba, 0x80000000u);
    uint32_t primBits = 0;
    std::memcpy(&primBits, prims.back().payload, 4);
    EXPECT_EQ(primBits & 0x20, 0x20u);  // drawn with fog on
    for (const RvgPrimVertex& v : vertices(prims.back())) {
        EXPECT_EQ(v.fog, 255);
        EXPECT_EQ(v.z, 16776191u);
    }
    rvgEndFrame();
}

TEST_F(RaceObjectTest, TheCoursesGadgetsArePlacedAtTheStartAndDamagedOnesAreLeftOut) {
    RaceFixture fx;
    coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
    c.gadgetShapeContacts = {4, -1};
    dynamics::GadgetPlacement good{}, noShape{}, broken{};
    noShape.shape = 1;
    broken.position[0] = std::nanf("");
    c.gadgets.clear();
    for (const dynamics::GadgetPlacement& g : {good, noShape, broken}) {
        std::array<uint8_t, 32> bytes;
        std::memcpy(bytes.data(), &g, sizeof g);
        c.gadgets.push_back(bytes);
    }
    ASSERT_TRUE(loadCourseAs(fx, c, "cones"));
    TestRace race;
    race.organization = &fx.organization;
    LogCapture log;
    race.start(kRaceLive);
    ASSERT_NE(race.gadgets(), nullptr);
    EXPECT_EQ(race.gadgets()->bodies().activeCount(), 1);
    EXPECT_TRUE(log.contains("PC: course gadget 1: damaged (shape 1), left out\n")) << log.text();
    EXPECT_TRUE(log.contains("PC: course gadget 2: damaged (shape 0), left out\n")) << log.text();
    EXPECT_TRUE(log.contains("PC: course gadgets: 2 of 3 left out (the pool holds 1024)")) << log.text();
    // A second start places them afresh.
    race.start(kRaceLive);
    EXPECT_EQ(race.gadgets()->bodies().activeCount(), 1);
}

// The gadgets meet the course's walls as segments from each wall point to the next one of its
// ring, within the box they ask for; a visitor that has seen enough stops the walk.
TEST_F(RaceObjectTest, TheGadgetsMeetTheWallsAsSegments) {
    RaceFixture fx;
    coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
    ASSERT_TRUE(loadCourseAs(fx, c, "walls"));
    TestRace race;
    race.organization = &fx.organization;
    race.start(kRaceLive);
    const RaceGadgets* gadgets = race.gadgets();
    ASSERT_NE(gadgets, nullptr);
    struct Seen {
        int segments = 0, stopAfter = 1 << 30;
        double longest = 0;
        bool inside = true;
    };
    auto count = [](const float* p0, const float* p1, uint16_t, void* user) {
        Seen& s = *static_cast<Seen*>(user);
        ++s.segments;
        s.longest = std::max(s.longest, std::hypot(double(p1[0]) - p0[0], double(p1[2]) - p0[2]));
        return s.segments >= s.stopAfter;
    };
    const float lo[2] = {-5000.0f, -5000.0f}, hi[2] = {5000.0f, 5000.0f};
    Seen all;
    gadgets->visitWalls(-1, lo, hi, count, &all);
    EXPECT_GT(all.segments, 4);
    EXPECT_GT(all.longest, 0.0) << "each segment runs to another point";
    EXPECT_LT(all.longest, 1000.0) << "to the next point of its ring, not across the course";
    Seen first;
    first.stopAfter = 3;
    gadgets->visitWalls(-1, lo, hi, count, &first);
    EXPECT_EQ(first.segments, 3) << "stopped by its visitor";
    const float farLo[2] = {90000.0f, 90000.0f}, farHi[2] = {91000.0f, 91000.0f};
    Seen none;
    gadgets->visitWalls(-1, farLo, farHi, count, &none);
    EXPECT_EQ(none.segments, 0);
}

// A gadget the car hits spoils a timed run (the time trial's, the licence test's) whatever the
// blow; in an ordinary race it is only a contact.
TEST_F(RaceObjectTest, AGadgetHitSpoilsATimedRun) {
    struct Case {
        const char* name;
        std::unique_ptr<DynamicsConductor> (*make)();
        int flags;
    };
    const Case cases[] = {
        {"time trial", [] { return std::unique_ptr<DynamicsConductor>(new DynamicsConductorTimeTrial()); }, 1},
        {"licence test", [] { return std::unique_ptr<DynamicsConductor>(new DynamicsConductorLicense()); }, 1},
        {"single race", [] { return std::unique_ptr<DynamicsConductor>(new DynamicsConductorSinglePlayer()); }, 0},
    };
    for (const Case& k : cases) {
        RaceFixture fx;
        fx.addCars(1);
        std::unique_ptr<DynamicsConductor> c = k.make();
        fx.start(*c);
        dynamics::CarDynamics& car = c->car(0);
        car.carIndex = 0;
        car.ruleFlags = 0;
        RaceGadgets gadgets;
        gadgets.carHit(car, 0.5f);
        EXPECT_EQ(car.ruleFlags & 1, k.flags) << k.name;
    }
}

// One race frame's passes in their order on a course with scenery: the renderer's sections,
// its clears, the course's sky, then its backdrop, then its visible blocks, and the sections
// that follow.
TEST_F(RaceObjectTest, ARaceFrameDrawsTheCoursesPassesInTheirOrder) {
    useGameHeap();
    RaceFixture fx;
    coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
    coursebuild::addLoopScenery(c, 1000.0f, 500.0f);
    // A wet road's sheen: layer B, the main set's blocks once more.
    for (size_t i = 0, n = c.modelSets.size(); i < n; ++i)
        if (c.modelSets[i].first == course::kMainModels) c.modelSets.emplace_back(course::kLayerBModels, c.modelSets[i].second);
    ASSERT_TRUE(loadCourseAs(fx, c, "scenic"));
    const CourseBlock& block = fx.course.block();
    // The sets by where they lie: a packet belongs to the last set that starts at or before it.
    std::map<uint32_t, std::string> sets;
    for (auto [word, name] : {std::pair{course::kMainModels, "course"}, {course::kSkyModels, "sky"},
                              {course::kBackdropModels, "backdrop"}, {course::kEnvModels, "other"},
                              {course::kLayerAModels, "other"}, {course::kLayerBModels, "layer B"},
                              {course::kEnvSkyModels, "other"}, {course::kMirrorSkyModels, "mirror sky"},
                              {course::kOverlayModels, "other"}})
        if (void* set = courseModelSet(block, word)) sets[rvg_game_ref(set)] = name;
    sets[rvg_game_ref(block.data + block.size)] = "after";

    TestRace race;
    race.organization = &fx.organization;
    race.start(kRaceLive);
    ASSERT_NE(race.particles(), nullptr);
    ASSERT_NE(race.sparks(), nullptr);
    screenBuffers().init();
    // Smoke and sparks 20 m in front of the camera's eye, on its ground.
    rvgMatrixMode(0);
    rvgLoadIdentity();
    race.cameraManager().applyView();
    float view[16];
    rvgGetMatrix(view);
    const CameraManager& cameras = race.cameraManager();
    const float ahead[3] = {cameras.eyeX() - 20.0f * view[2], cameras.eyeY() - 20.0f * view[6],
                            cameras.eyeZ() - 20.0f * view[10]};
    WheelEffect smoke{};
    smoke.surface = 0, smoke.brightness = 1.0f, smoke.amount = 1.0f;
    std::memcpy(smoke.position, ahead, sizeof ahead);
    smoke.plane[1] = 1.0f, smoke.plane[3] = -(ahead[1] - 1.0f);
    for (int i = 0; i < 8; ++i) fx.course.emitWheelEffect(smoke);
    const float thrown[3] = {5, 3, 0};
    race.sparks()->emitSparks(ahead, thrown, smoke.plane, 20);
    // A first frame marks the sparks' points; the second draws their streaks.
    void* packets = gameHeapMemalign(64, 1 << 20);
    ASSERT_NE(packets, nullptr);
    beginRecordedFrame(packets);
    race.draw(&screenBuffers().colour.current());
    // The race's first frame captures its picture for the cut fade: the frame's colour into the
    // top bytes of the screen's three 640 x 224 buffers, one a channel.
    {
        const CommandList& first = *rvg_current_list();
        int captures = 0;
        const uint32_t screen = uint32_t(screenBuffers().screenAddress) / 64;
        for (uint32_t i = 0; i < first.count(); ++i) {
            const RvgCommand cmd = rvg_list_command(first, i);
            if (cmd.kind != RVG_PFX_SPLIT) continue;
            ++captures;
            uint32_t words[6];
            std::memcpy(words, cmd.payload, sizeof words);
            EXPECT_EQ(words[0], uint32_t(screenBuffers().colour.current().address) / 64);
            EXPECT_EQ(words[1], screen);
            EXPECT_EQ(words[2], screen + 0x23000 / 64);
            EXPECT_EQ(words[3], screen + 0x46000 / 64);
            EXPECT_EQ(words[4], 640u);
            EXPECT_EQ(words[5], 224u);
        }
        EXPECT_EQ(captures, 1);
        EXPECT_NEAR(race.cutFadeTime, 1.0f - (1.0f / 60.0f) / 0.5f, 1e-5f);
        EXPECT_FLOAT_EQ(race.cutFadeDuration, 0.5f);
    }
    race.sparks()->tick(false, 1.0f / 60.0f);
    rvgEndFrame();
    beginRecordedFrame(packets);
    race.draw(&screenBuffers().colour.current());
    std::vector<std::string> passes;
    const CommandList& list = *rvg_current_list();
    const uint32_t courseBegins = rvg_game_ref(block.data), courseEnds = rvg_game_ref(block.data + block.size);
    bool sparksSection = false;
    int smokeStrips = 0;
    // A clear is a whole-buffer sprite under its own pixel test: one that fails every pixel's
    // alpha test and keeps only depth (TEST's ATE with AFAIL = ZB_ONLY) leaves the picture as
    // it is.
    constexpr uint32_t kTestRegister = 0x47, kFrameRegister = 0x4C;
    int64_t clearTest = -1;
    // The buffer each draw goes into, by the FRAME register's format and width: the frame (24-bit
    // colour), the work buffer (32-bit, 640 wide), the scene's depth copy (a Z format), the
    // environment map (256 wide) and its views (128 wide).
    uint64_t frameRegister = 0, tex0 = 0, testRegister = 0, zbufRegister = 0;
    int depthOnlyPasses = 0;
    auto into = [&]() -> std::string {
        const uint32_t psm = uint32_t(frameRegister >> 24) & 0x3F, fbw = uint32_t(frameRegister >> 16) & 0x3F;
        if (psm == 0x01) return " > frame";
        if ((psm & 0x30) == 0x30) return " > depth copy";
        if (psm == 0x00 && fbw == 10) return " > work";
        if (psm == 0x00 && fbw == 4) return " > environment map";
        if (psm == 0x00 && fbw == 2) return " > environment map view";
        return " > other";
    };
    const uint32_t frameBlock = uint32_t(screenBuffers().colour.current().address) / 64;
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand cmd = rvg_list_command(list, i);
        std::string pass;
        if (cmd.kind == RVG_REGS) {
            const auto* r = reinterpret_cast<const RvgRegsPayload*>(cmd.payload);
            if (r->context_mask & (1u << GS_FRAME)) frameRegister = r->context[GS_FRAME];
            if (r->context_mask & (1u << GS_TEX0)) tex0 = r->context[GS_TEX0];
            if (r->context_mask & (1u << GS_TEST)) testRegister = r->context[GS_TEST];
            if (r->context_mask & (1u << GS_ZBUF)) zbufRegister = r->context[GS_ZBUF];
            continue;
        }
        if (cmd.kind == RVG_AD) {
            uint32_t address = 0;
            uint64_t value = 0;
            std::memcpy(&address, cmd.payload, 4);
            std::memcpy(&value, cmd.payload + 8, 8);
            if (address == kTestRegister) clearTest = int64_t(value);
            if (address == kFrameRegister) frameRegister = value;
            continue;
        }
        if (cmd.kind == RVG_PRIM && clearTest >= 0) {
            const bool depthOnly = (clearTest & 1) && ((clearTest >> 12) & 3) == 2;
            pass = (depthOnly ? "depth clear" : "colour clear") + into();
        } else if (cmd.kind == RVG_PRIM) {
            uint32_t primBits = 0;
            std::memcpy(&primBits, cmd.payload, 4);
            const uint32_t texturePsm = uint32_t(tex0 >> 20) & 0x3F;
            const bool colourMasked = uint32_t(frameRegister >> 32) == 0xFFFFFFFFu;
            // Textured flat draws: the work buffer over itself for its depth, the scene's depth and
            // picture into the frame's buffers, the captured planes over the frame.
            if ((primBits & 0x10) && texturePsm == 0x1B) pass = "cut fade";
            else if ((primBits & 0x10) && colourMasked) pass = "depth-only pass";
            else if (primBits & 0x10) pass = "copy";
            else pass = "flat";
            pass += into();
            // The copies into the frame lie at the nearest depth: nothing the scene drew holds
            // them back.
            // The depth-only pass: the work buffer's own pixels that pass an alpha test "not equal
            // to 0" (alpha test on, function 7, reference 0) write depth 1 under an "always" depth
            // test, colour masked.
            if (pass == "depth-only pass > work") {
                ++depthOnlyPasses;
                EXPECT_EQ(uint32_t(tex0 & 0x3FFF), uint32_t(frameRegister & 0x1FF) * 32);
                EXPECT_EQ(testRegister & 0xFFF, 1u | 7u << 1);
                EXPECT_EQ((testRegister >> 16) & 7, 1u | 1u << 1);
                EXPECT_EQ((zbufRegister >> 32) & 1, 0u);
                RvgPrimVertex v{};
                std::memcpy(&v, cmd.payload + 12, sizeof v);
                EXPECT_EQ(v.z, 1u);
            }
            if (pass == "copy > frame" || pass == "copy > depth copy") {
                uint32_t n = 0;
                std::memcpy(&n, cmd.payload + 8, 4);
                RvgPrimVertex v{};
                ASSERT_GT(n, 0u);
                std::memcpy(&v, cmd.payload + 12, sizeof v);
                EXPECT_EQ(v.z, 16776191u) << pass;
            }
        }
        clearTest = -1;
        if (cmd.kind == RVG_GPU_SECTION) {
            uint32_t section = 0;
            std::memcpy(&section, cmd.payload, 4);
            pass = "section " + std::to_string(section);
            sparksSection = section == 2;
        } else if (cmd.kind == RVG_POST_AA) {
            // The whole work buffer: its address in blocks, its width and height.
            uint32_t words[3];
            std::memcpy(words, cmd.payload, sizeof words);
            pass = "anti-aliasing";
            EXPECT_NE(words[0], frameBlock);
            EXPECT_EQ(words[1], 640u);
            EXPECT_EQ(words[2], 224u);
        } else if (cmd.kind == RVG_PFX_SPLIT) {
            // The frame's colour into the top bytes of the screen's three buffers.
            uint32_t words[6];
            std::memcpy(words, cmd.payload, sizeof words);
            pass = "capture";
            const uint32_t screen = uint32_t(screenBuffers().screenAddress) / 64;
            EXPECT_EQ(words[0], frameBlock);
            EXPECT_EQ(words[1], screen);
            EXPECT_EQ(words[2], screen + 0x23000 / 64);
            EXPECT_EQ(words[3], screen + 0x46000 / 64);
            EXPECT_EQ(words[4], 640u);
            EXPECT_EQ(words[5], 224u);
        } else if (cmd.kind == RVG_MODEL) {
            const uint32_t ref = reinterpret_cast<const RvgModelPayload*>(cmd.payload)->part.model;
            auto it = sets.upper_bound(ref);
            pass = it == sets.begin() ? "?" : std::prev(it)->second;
            if (ref == rvg_game_ref(glowDiscModel())) pass = "glow";
            pass += into();
        } else if (cmd.kind == RVG_STRIP) {
            // The course's sprites take their colours from the course; sparks and smoke from the
            // frame.
            const uint32_t colours = reinterpret_cast<const RvgStripPayload*>(cmd.payload)->colours;
            pass = colours >= courseBegins && colours < courseEnds ? "sprites" : "particles";
            // Sparks and smoke stand where they were made: every corner within reach of the point.
            const auto* strip = reinterpret_cast<const RvgStripPayload*>(cmd.payload);
            const auto* corners = reinterpret_cast<const float*>(rvg_game_ptr(strip->positions, 12 * uint32_t(strip->count)));
            // The environment map's views folded into it: flat corners within its unit disc.
            bool folded = corners != nullptr;
            for (int k = 0; folded && k < strip->count; ++k)
                folded = corners[3 * k + 2] == 0.0f && std::hypot(corners[3 * k], corners[3 * k + 1]) <= 1.0001f;
            if (folded) pass = "environment map";
            if (pass == "particles" && !sparksSection) {
                ASSERT_NE(corners, nullptr);
                ++smokeStrips;
                for (int k = 0; k < strip->count; ++k) {
                    const float dx = corners[3 * k] - ahead[0], dy = corners[3 * k + 1] - ahead[1], dz = corners[3 * k + 2] - ahead[2];
                    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 8.0f) << k;
                }
            }
            pass += into();
        }
        if (!pass.empty() && (passes.empty() || passes.back() != pass)) passes.push_back(pass);
    }
    // The environment map first: its target cleared, then each of its three views cleared, its
    // depth cleared after the sky, and folded into the map. Then the work buffer cleared; the
    // sky with the sun's disc glowing over it; the backdrop over a cleared alpha and depth; the
    // depth cleared and the sky's pixels put at the far depth; the course; the alpha cleared under
    // the road's sheen, and again for the cars; the rear-view mirror the on-board camera asks for
    // (its rectangle cleared, its sky drawn and its depth cleared, its course
    // blocks, the alpha cleared for its cars, its black frame and its depth cleared inside); the
    // sparks and the anti-aliasing over the work buffer. The scene's depth copied for the frame,
    // the frame cleared and the picture copied into it, the smoke over it; the first frame's
    // picture, captured then, drawn over the frame as it fades.
    EXPECT_EQ(passes, (std::vector<std::string>{"section 1", "colour clear > environment map",
                                                "colour clear > environment map view",
                                                "depth clear > environment map view",
                                                "environment map > environment map",
                                                "colour clear > environment map view",
                                                "depth clear > environment map view",
                                                "environment map > environment map",
                                                "colour clear > environment map view",
                                                "depth clear > environment map view",
                                                "environment map > environment map",
                                                "colour clear > work", "sky > work", "glow > work", "colour clear > work",
                                                "backdrop > work", "depth clear > work", "depth-only pass > work",
                                                "course > work", "sprites > work", "colour clear > work",
                                                "layer B > work", "colour clear > work", "mirror sky > work",
                                                "depth clear > work", "course > work", "sprites > work", "colour clear > work", "flat > work",
                                                "depth clear > work", "section 2", "particles > work",
                                                "anti-aliasing", "section 3", "copy > depth copy", "colour clear > frame",
                                                "copy > frame",
                                                "section 6", "particles > frame", "section 7", "section 8",
                                                "cut fade > frame", "section 0"}));
    EXPECT_GT(smokeStrips, 0);
    EXPECT_GT(depthOnlyPasses, 0);
    // The camera sees out to the lighting's view distance: the far plane of the frustum's
    // depth terms (m22 = -(n + f) / (f - n), m32 = -2nf / (f - n)) is 2000 m.
    float projection[16];
    rvgMatrixMode(1);
    rvgGetMatrix(projection);
    rvgMatrixMode(0);
    EXPECT_NEAR(projection[14] / (projection[10] + 1.0f), 2000.0f, 1.0f);
    EXPECT_EQ(race.drawnFrames, 3);
    race.draw(&screenBuffers().colour.current());
    EXPECT_EQ(race.drawnFrames, 7);
    // A race that shows nothing records nothing.
    const uint32_t recorded = list.count();
    race.noDisplay = 1;
    race.draw(&screenBuffers().colour.current());
    EXPECT_EQ(list.count(), recorded);
    rvgEndFrame();
    gameHeapFree(packets);
    fx.course.freeData();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// The lighting divides the smoke's buffer by 2 across and 2 down: the smoke is drawn into a
// 320 x 112 buffer over a reduced copy of the scene's depth, and that picture added over the
// frame (Cs x 1 + Cd), its last texel row and column left out.
TEST_F(RaceObjectTest, TheSmokeOfADividedBufferIsDrawnSmallAndAddedOverTheFrame) {
    useGameHeap();
    RaceFixture fx;
    coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
    coursebuild::addLoopScenery(c, 1000.0f, 500.0f);
    c.lightingWords.emplace_back(2324u, 2u);
    c.lightingWords.emplace_back(2332u, 2u);
    ASSERT_TRUE(loadCourseAs(fx, c, "smoky"));
    TestRace race;
    race.organization = &fx.organization;
    race.start(kRaceLive);
    screenBuffers().init();
    rvgMatrixMode(0);
    rvgLoadIdentity();
    race.cameraManager().applyView();
    float view[16];
    rvgGetMatrix(view);
    const CameraManager& cameras = race.cameraManager();
    WheelEffect smoke{};
    smoke.surface = 0, smoke.brightness = 1.0f, smoke.amount = 1.0f;
    smoke.position[0] = cameras.eyeX() - 20.0f * view[2];
    smoke.position[1] = cameras.eyeY() - 20.0f * view[6];
    smoke.position[2] = cameras.eyeZ() - 20.0f * view[10];
    smoke.plane[1] = 1.0f, smoke.plane[3] = -(smoke.position[1] - 1.0f);
    for (int i = 0; i < 8; ++i) fx.course.emitWheelEffect(smoke);
    void* packets = gameHeapMemalign(64, 1 << 20);
    ASSERT_NE(packets, nullptr);
    beginRecordedFrame(packets);
    race.draw(&screenBuffers().colour.current());
    const CommandList& list = *rvg_current_list();
    std::vector<std::string> drawn;
    uint64_t frameRegister = 0, tex0 = 0, alpha = 0, lastAlpha = 0;
    bool inSmoke = false;
    RvgPrimVertex last[2] = {};
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand cmd = rvg_list_command(list, i);
        if (cmd.kind == RVG_GPU_SECTION) {
            uint32_t section = 0;
            std::memcpy(&section, cmd.payload, 4);
            inSmoke = section == 6;
        } else if (cmd.kind == RVG_REGS) {
            const auto* r = reinterpret_cast<const RvgRegsPayload*>(cmd.payload);
            if (r->context_mask & (1u << GS_FRAME)) frameRegister = r->context[GS_FRAME];
            if (r->context_mask & (1u << GS_TEX0)) tex0 = r->context[GS_TEX0];
            if (r->context_mask & (1u << GS_ALPHA)) alpha = r->context[GS_ALPHA];
        } else if (cmd.kind == RVG_AD) {
            uint32_t address = 0;
            uint64_t value = 0;
            std::memcpy(&address, cmd.payload, 4);
            std::memcpy(&value, cmd.payload + 8, 8);
            if (address == 0x4C) frameRegister = value;
        }
        if (!inSmoke || (cmd.kind != RVG_PRIM && cmd.kind != RVG_STRIP)) continue;
        const uint32_t psm = uint32_t(frameRegister >> 24) & 0x3F, fbw = uint32_t(frameRegister >> 16) & 0x3F;
        std::string target = psm == 0x01 ? "frame" : fbw == 5 ? ((psm & 0x30) == 0x30 ? "small depth" : "small") : "other";
        std::string what = cmd.kind == RVG_STRIP ? "particles" : "rect";
        if (cmd.kind == RVG_PRIM) {
            std::memcpy(last, cmd.payload + 12, sizeof last);
            lastAlpha = alpha;
            uint32_t bits = 0;
            std::memcpy(&bits, cmd.payload, 4);
            if (bits & 0x10) what = (uint32_t(tex0 >> 20) & 0x3F) == 0x31 ? "copy of a Z buffer" : "picture";
        }
        const std::string entry = what + " > " + target;
        if (drawn.empty() || drawn.back() != entry) drawn.push_back(entry);
    }
    EXPECT_EQ(drawn, (std::vector<std::string>{"copy of a Z buffer > small depth", "rect > small", "particles > small",
                                               "picture > frame"}));
    // The last draw: the small picture over the frame, added at a strength of 1, from (0, 0) to
    // (319, 111) in texels (16ths, at their centres).
    EXPECT_EQ(lastAlpha, 104u | 0x80ull << 32);
    EXPECT_EQ(last[1].u, 319u * 16 + 8);
    EXPECT_EQ(last[1].v, 111u * 16 + 8);
    rvgEndFrame();
    gameHeapFree(packets);
    fx.course.freeData();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// The rear-view mirror: its rectangle of the screen (200, 20, 240 x 64 of 640 x 448) is the
// scissor of its draws in the 640 x 224 work buffer (columns 200..439, rows 10..41); it is cleared
// there, framed in black, and drawn through the camera's view looking back: the view's depth
// axis reversed and the faces' winding turned. Only in a live race whose camera asks for it, and
// only when the view's picture covers the screen's right top.
TEST_F(RaceObjectTest, TheRearViewMirrorIsDrawnOnlyInALiveRaceWhoseCameraAsksForItOverTheWholeScreen) {
    useGameHeap();
    RaceFixture fx;
    coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
    coursebuild::addLoopScenery(c, 1000.0f, 500.0f);
    // The mirror's own fog: its colour.
    for (auto [at, v] : {std::pair{2704u, 0.25f}, {2708u, 0.5f}, {2712u, 0.75f}, {2720u, 300.0f}, {2724u, 0.4f}})
        c.lightingValues.emplace_back(at, v);
    ASSERT_TRUE(loadCourseAs(fx, c, "mirrored"));
    const uint64_t kMirrorScissor = 200ull | 439ull << 16 | 10ull << 32 | 41ull << 48;
    // Inside its one-pixel frame.
    const uint64_t kInsideScissor = 201ull | 438ull << 16 | 11ull << 32 | 40ull << 48;
    struct Case {
        const char* name;
        int mode;
        uint8_t wanted;
        CameraScreenLayout layout;
        bool drawn;
    } cases[] = {
        {"a live race, the camera asking", kRaceLive, 1, {0, 0, 0, 0, 0}, true},
        {"a live race, the camera not asking", kRaceLive, 0, {0, 0, 0, 0, 0}, false},
        {"a replay, the camera asking", kRaceReplay, 1, {0, 0, 0, 0, 0}, false},
        {"a demonstration, the camera asking", kRaceDemo, 1, {0, 0, 0, 0, 0}, false},
        {"the left screen of a wall of two", kRaceLive, 1, {2, 2, 0, 0, 0}, false},
    };
    void* packets = gameHeapMemalign(64, 1 << 20);
    ASSERT_NE(packets, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestRace race;
        race.organization = &fx.organization;
        race.start(k.mode);
        screenBuffers().init();
        CameraManager& cameras = race.cameraManager();
        cameras.setLayout(k.layout);
        CameraSet& set = cameras.set(0);
        set.current = &set.onBoard;
        set.onBoard.rearMirror = k.wanted;
        beginRecordedFrame(packets);
        race.draw(&screenBuffers().colour.current());
        const CommandList& list = *rvg_current_list();
        int mirrorDraws = 0, clears = 0, insideClears = 0;
        uint64_t scissor = 0, fogColour = 0, mirrorFog = 0;
        float main[16] = {}, mirror[16] = {};
        // The black frame's rectangles after the mirror, as (x0, y0, x1, y1) in the buffer's pixels.
        std::vector<std::array<int, 4>> frameRects;
        for (uint32_t i = 0; i < list.count(); ++i) {
            const RvgCommand cmd = rvg_list_command(list, i);
            if (cmd.kind == RVG_REGS) {
                const auto* r = reinterpret_cast<const RvgRegsPayload*>(cmd.payload);
                if (r->context_mask & (1u << GS_SCISSOR)) scissor = r->context[GS_SCISSOR];
                if (r->general_mask & (1u << GS_FOGCOL)) fogColour = r->general[GS_FOGCOL];
            }
            const float* m = cmd.kind == RVG_MODEL ? reinterpret_cast<const RvgModelPayload*>(cmd.payload)->context.matrix
                                                   : nullptr;
            if (scissor == kInsideScissor && cmd.kind == RVG_PRIM) ++insideClears;
            if (cmd.kind == RVG_PRIM && mirrorDraws > 0 && scissor != kMirrorScissor && frameRects.size() < 4) {
                RvgPrimVertex v[2];
                uint32_t n = 0;
                std::memcpy(&n, cmd.payload + 8, 4);
                if (n == 2) {
                    std::memcpy(v, cmd.payload + 12, sizeof v);
                    // Window coordinates of the 640 x 224 buffer: 16ths of a pixel from its centre.
                    auto px = [](uint16_t w) { return (int(w) - (0x8000 - 320 * 16)) / 16; };
                    auto py = [](uint16_t w) { return (int(w) - (0x8000 - 112 * 16)) / 16; };
                    if (v[0].rgba == 0x80000000u) frameRects.push_back({px(v[0].x), py(v[0].y), px(v[1].x), py(v[1].y)});
                }
            }
            if (scissor != kMirrorScissor) {
                // The scene's last block before the mirror: its projection and view combined.
                if (m && mirrorDraws == 0) std::memcpy(main, m, sizeof main);
                continue;
            }
            if (cmd.kind == RVG_PRIM) ++clears;
            if (m && mirrorDraws++ == 0) std::memcpy(mirror, m, sizeof mirror), mirrorFog = fogColour;
        }
        EXPECT_EQ(mirrorDraws > 0, k.drawn);
        EXPECT_EQ(clears > 0, k.drawn);
        if (k.drawn) {
            // Its view looks back (w from the depth axis reversed; the camera sits at the origin
            // here, its view the identity), its field 1.3 times narrower, the 240 x 64 rectangle
            // at the screen's proportions.
            EXPECT_LT(main[11], 0.0f);
            EXPECT_GT(mirror[11], 0.0f);
            EXPECT_NEAR(mirror[0] / main[0], 1.3f, 1e-3f);
            EXPECT_NEAR(mirror[5] / main[5], 1.3f * (448.0f / 640.0f) * (240.0f / 64.0f), 1e-3f);
            // Under its own fog.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(double((mirrorFog >> (8 * k)) & 0xFF), 255.0 * (0.25 * (k + 1)), 1.0) << k;
            // Framed in black one pixel wide (top, bottom, left, right), its depth then cleared
            // inside.
            EXPECT_EQ(frameRects, (std::vector<std::array<int, 4>>{
                                      {200, 10, 440, 11}, {200, 41, 440, 42}, {200, 10, 201, 42}, {439, 10, 440, 42}}));
            EXPECT_GT(insideClears, 0);
        }
        rvgEndFrame();
    }
    gameHeapFree(packets);
    fx.course.freeData();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

namespace {

// A course scale of 3 on every axis, pushed as the game's scale pushes it.
void pushTriple(const CourseBlock&) {
    rvgPushMatrix();
    rvgScale(3.0f, 3.0f, 3.0f);
}
void popTriple(const CourseBlock&) { rvgPopMatrix(); }

}  // namespace

// The sky is drawn at the course's scale, like the backdrop and the course.
TEST_F(RaceObjectTest, TheSkyIsDrawnAtTheCoursesScale) {
    useGameHeap();
    RaceFixture fx;
    coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
    coursebuild::addLoopScenery(c, 1000.0f, 500.0f);
    ASSERT_TRUE(loadCourseAs(fx, c, "scenic"));
    // The size of the first model of a set drawn in a race frame: the length of its matrix's
    // first column (0 when the set is not drawn).
    const auto firstDrawnSize = [&](uint32_t setWord) {
        const CourseBlock& block = fx.course.block();
        const uint32_t set = rvg_game_ref(courseModelSet(block, setWord));
        std::map<uint32_t, uint32_t> starts;  // where each set lies, to tell them apart
        for (uint32_t word : {course::kMainModels, course::kSkyModels, course::kBackdropModels, course::kEnvModels,
                              course::kLayerAModels, course::kLayerBModels, course::kEnvSkyModels,
                              course::kMirrorSkyModels, course::kOverlayModels})
            if (void* s = courseModelSet(block, word)) starts[rvg_game_ref(s)] = word;
        starts[rvg_game_ref(block.data + block.size)] = 0;
        TestRace race;
        race.organization = &fx.organization;
        race.start(kRaceLive);
        screenBuffers().init();
        void* packets = gameHeapMemalign(64, 1 << 20);
        beginRecordedFrame(packets);
        race.draw(&screenBuffers().colour.current());
        float size = 0.0f;
        const CommandList& list = *rvg_current_list();
        for (uint32_t i = 0; i < list.count() && size == 0.0f; ++i) {
            const RvgCommand cmd = rvg_list_command(list, i);
            if (cmd.kind != RVG_MODEL) continue;
            const auto* model = reinterpret_cast<const RvgModelPayload*>(cmd.payload);
            auto it = starts.upper_bound(model->part.model);
            if (it == starts.begin() || std::prev(it)->second != setWord || std::prev(it)->first != set) continue;
            const float* m = model->context.matrix;
            size = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        }
        rvgEndFrame();
        gameHeapFree(packets);
        return size;
    };
    RaceCourse::setScaleHooks(RaceCourseScaleHooks{});
    const float sky = firstDrawnSize(course::kSkyModels), backdrop = firstDrawnSize(course::kBackdropModels);
    ASSERT_GT(sky, 0.0f);
    ASSERT_GT(backdrop, 0.0f);
    RaceCourseScaleHooks triple;
    triple.push = pushTriple;
    triple.pop = popTriple;
    RaceCourse::setScaleHooks(triple);
    EXPECT_NEAR(firstDrawnSize(course::kSkyModels), 3.0f * sky, 1e-3f * sky);
    EXPECT_NEAR(firstDrawnSize(course::kBackdropModels), 3.0f * backdrop, 1e-3f * backdrop);
    RaceCourse::setScaleHooks(RaceCourseScaleHooks{});
    fx.course.freeData();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

namespace {

// a × b of two column-major 4 x 4 matrices.
std::array<float, 16> times(const float* a, const float* b) {
    std::array<float, 16> out{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) out[4 * col + row] += a[4 * k + row] * b[4 * col + k];
    return out;
}

}  // namespace

// Under the game's own course scale (x 200 %, y 50 %, z -150 %, mirrored) the sky stays around
// the eye at the course's scale: the projection times the camera's view with its translation
// cleared, times the scale. The sun's disc is drawn 10 m along the sun's direction, facing the
// eye, 30 m across (the lighting's size 3 times 10) and not scaled: the projection times
// (30 I | R (10 d)), with R the view's turn and d the direction of a sun 40 degrees up at an
// azimuth of 35 degrees. Unscaled, the sky's matrix is the cleared view alone.
TEST_F(RaceObjectTest, TheSkyAndTheSunsDiscStandAroundTheEyeUnderTheCourseScale) {
    useGameHeap();
    RaceCourseScaleHooks hooks;
    hooks.push = course_scale_push_transform;
    hooks.pop = course_scale_pop_transform;
    RaceCourse::setScaleHooks(hooks);
    struct Case {
        int x, y, z;
    };
    for (const Case k : {Case{200, 50, -150}, Case{100, 100, 100}}) {
        SCOPED_TRACE(std::to_string(k.x) + " " + std::to_string(k.y) + " " + std::to_string(k.z));
        RaceFixture fx;
        coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
        coursebuild::addLoopScenery(c, 1000.0f, 500.0f);
        ASSERT_TRUE(loadCourseAs(fx, c, "scenic"));
        settings_set_course_scale(0, k.x), settings_set_course_scale(1, k.y), settings_set_course_scale(2, k.z);
        course_scale_choose(&fx.course, nullptr);
        course_scale_apply(&fx.course, fx.course.block(), CameraTrackSet{});
        const CourseBlock& block = fx.course.block();
        const uint32_t sky = rvg_game_ref(courseModelSet(block, course::kSkyModels));
        std::map<uint32_t, uint32_t> starts;  // where each set lies, to tell them apart
        for (uint32_t word : {course::kMainModels, course::kSkyModels, course::kBackdropModels, course::kEnvModels,
                              course::kLayerAModels, course::kLayerBModels, course::kEnvSkyModels,
                              course::kMirrorSkyModels, course::kOverlayModels})
            if (void* s = courseModelSet(block, word)) starts[rvg_game_ref(s)] = word;
        starts[rvg_game_ref(block.data + block.size)] = 0;

        TestRace race;
        race.organization = &fx.organization;
        race.start(kRaceLive);
        screenBuffers().init();
        rvgMatrixMode(0);
        rvgLoadIdentity();
        race.cameraManager().applyView();
        float view[16];
        rvgGetMatrix(view);
        void* packets = gameHeapMemalign(64, 1 << 20);
        beginRecordedFrame(packets);
        race.draw(&screenBuffers().colour.current());
        std::array<float, 16> skyMatrix{}, discMatrix{};
        bool skyDrawn = false, discDrawn = false;
        const CommandList& list = *rvg_current_list();
        for (uint32_t i = 0; i < list.count(); ++i) {
            const RvgCommand cmd = rvg_list_command(list, i);
            if (cmd.kind != RVG_MODEL) continue;
            const auto* model = reinterpret_cast<const RvgModelPayload*>(cmd.payload);
            const float* m = model->context.matrix;
            auto it = starts.upper_bound(model->part.model);
            if (!skyDrawn && it != starts.begin() && std::prev(it)->first == sky && std::prev(it)->second)
                skyDrawn = true, std::copy(m, m + 16, skyMatrix.begin());
            if (!discDrawn && model->part.model == rvg_game_ref(glowDiscModel()))
                discDrawn = true, std::copy(m, m + 16, discMatrix.begin());
        }
        float projection[16];
        rvgMatrixMode(1);
        rvgGetMatrix(projection);
        rvgMatrixMode(0);
        rvgEndFrame();
        gameHeapFree(packets);
        ASSERT_TRUE(skyDrawn);
        ASSERT_TRUE(discDrawn);

        const float s[3] = {k.x / 100.0f, k.y / 100.0f, k.z / 100.0f};
        float cleared[16];
        std::copy(view, view + 16, cleared);
        cleared[12] = cleared[13] = cleared[14] = 0.0f;
        float scaled[16] = {};
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 4; ++row) scaled[4 * col + row] = cleared[4 * col + row] * s[col];
        std::copy(cleared + 12, cleared + 16, scaled + 12);
        const std::array<float, 16> skyExpected = times(projection, scaled);
        const double kDeg = 3.14159265358979 / 180.0, e = 40.0 * kDeg, a = 35.0 * kDeg;
        const float d[3] = {float(std::sin(-a) * std::cos(-e)), float(-std::sin(-e)), float(std::cos(-a) * std::cos(-e))};
        float disc[16] = {30.0f, 0, 0, 0, 0, 30.0f, 0, 0, 0, 0, 30.0f, 0, 0, 0, 0, 1.0f};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) disc[12 + row] += view[4 * col + row] * 10.0f * d[col];
        const std::array<float, 16> discExpected = times(projection, disc);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(skyMatrix[i], skyExpected[i], 1e-4f + 1e-3f * std::fabs(skyExpected[i])) << "sky " << i;
            EXPECT_NEAR(discMatrix[i], discExpected[i], 2e-2f + 2e-3f * std::fabs(discExpected[i])) << "disc " << i;
        }
        fx.course.freeData();
    }
    RaceCourse::setScaleHooks(RaceCourseScaleHooks{});
    settings_set_course_scale(0, 100), settings_set_course_scale(1, 100), settings_set_course_scale(2, 100);
    course_scale_reset();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// The head-up display is drawn after the scene at the nearest depth, whatever the flares'
// queries left behind: its texts (put at the screen depth under the display's depth test) stay
// in front of the meters' dials and the car's body they are drawn over. A lamp shines at the
// camera from 30 m ahead, so that the frame queries it.
TEST_F(RaceObjectTest, TheDisplayDrawsAtTheNearestDepthAfterTheFlaresQueries) {
    useGameHeap();
    struct OverlayRace : TestRace {
        void drawOverlay(FrameBuffer*) override { overlayDepth = rvgContext.screenDepth; }
        uint32_t overlayDepth = 0;
    };
    RaceFixture fx;
    auto load = [&](const float* lamp) {
        coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
        coursebuild::addLoopScenery(c, 1000.0f, 500.0f);
        c.lightingFlags |= course::kLightingCourseFlares;
        // Lamp type 0 (the lighting's flare types from byte 3168, 64 bytes each): a 1 m query
        // square, seen square on, out to 1000 m.
        c.lightingValues.push_back({3168 + 5 * 4, 1.0f});
        c.lightingValues.push_back({3168 + 7 * 4, 1.0f});
        c.lightingValues.push_back({3168 + 11 * 4, 1000.0f});
        if (lamp) {
            // The lamp in every block's list, shining back at the camera's eye.
            const float* to = lamp + 3;
            const coursebuild::Course::FlareSource source{
                0, {lamp[0], lamp[1], lamp[2]}, {to[0] - lamp[0], to[1] - lamp[1], to[2] - lamp[2]}, 0.0f};
            const size_t blocks = c.sections.size();
            c.flareCounts.assign(blocks, 1);
            c.flareSources.assign(blocks, {source});
        }
        ASSERT_TRUE(loadCourseAs(fx, c, "lamps"));
    };
    // Where the camera stands and looks at the start, on the course without the lamp.
    load(nullptr);
    float lamp[6];
    {
        OverlayRace race;
        race.organization = &fx.organization;
        race.start(kRaceLive);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        race.cameraManager().applyView();
        float view[16];
        rvgGetMatrix(view);
        const CameraManager& cameras = race.cameraManager();
        const float eye[3] = {cameras.eyeX(), cameras.eyeY(), cameras.eyeZ()};
        for (int k = 0; k < 3; ++k) {
            lamp[k] = eye[k] - 30.0f * view[2 + 4 * k];
            lamp[3 + k] = eye[k];
        }
        race.finish();
    }
    load(lamp);
    OverlayRace race;
    race.organization = &fx.organization;
    race.start(kRaceLive);
    screenBuffers().init();
    void* packets = gameHeapMemalign(64, 1 << 20);
    ASSERT_NE(packets, nullptr);
    beginRecordedFrame(packets);
    race.draw(&screenBuffers().colour.current());
    int queries = 0;
    const CommandList& list = *rvg_current_list();
    for (uint32_t i = 0; i < list.count(); ++i) queries += rvg_list_command(list, i).kind == RVG_FLARE_QUERY;
    EXPECT_GT(queries, 0) << "the lamp is queried";
    // The display's 24-bit depth buffer: its nearest depth, no fog.
    EXPECT_EQ(race.overlayDepth, 0xFF000000u | 16776191u);
    rvgEndFrame();
    race.finish();
    gameHeapFree(packets);
    fx.course.freeData();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// The licence test's display draws its prize model over the race's picture: two buffers with the
// frame's geometry (640 x 224, 32-bit and 24-bit colour, 70 pages each). Once the scene is in the
// frame, the race holds no more of the graphics memory than the depth the display draws against,
// so that both are found, frame after frame.
TEST_F(RaceObjectTest, AfterTheSceneTheDisplayFindsRoomForTwoPicturesOfTheFramesShape) {
    useGameHeap();
    struct PrizeOverlayRace : TestRace {
        void drawOverlay(FrameBuffer* frame) override {
            FrameBuffer picture, blended;
            picture.createLike(*frame, 0x00, "test picture");
            blended.createLike(*frame, 0x01, "test picture");
            found.push_back(frame->width == 640 && frame->height == 224 && picture.address >= 0 &&
                            blended.address >= 0);
        }
        std::vector<bool> found;
    };
    RaceFixture fx;
    coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
    coursebuild::addLoopScenery(c, 1000.0f, 500.0f);
    ASSERT_TRUE(loadCourseAs(fx, c, "prize room"));
    PrizeOverlayRace race;
    race.organization = &fx.organization;
    race.start(kRaceLive);
    screenBuffers().init();
    void* packets = gameHeapMemalign(64, 1 << 20);
    ASSERT_NE(packets, nullptr);
    for (int f = 0; f < 3; ++f) {
        beginRecordedFrame(packets);
        vramAllocator().lock();
        race.draw(&screenBuffers().colour.current());
        vramAllocator().collect();
        vramAllocator().unlock();
        rvgEndFrame();
    }
    EXPECT_EQ(race.found, std::vector<bool>(3, true));
    race.finish();
    gameHeapFree(packets);
    fx.course.freeData();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

namespace {

// The race's part files standing in: files by path, each queued load read at once.
std::map<std::string, std::vector<uint8_t>>& rptFiles() {
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
}
std::vector<std::string>& rptAsked() {
    static std::vector<std::string> asked;
    return asked;
}
bool rptSize(const char* path, uint32_t* bytes) {
    rptAsked().push_back(path);
    auto it = rptFiles().find(path);
    if (it == rptFiles().end()) return false;
    *bytes = uint32_t(it->second.size());
    return true;
}
void rptQueue(const char* path, void* buffer, uint32_t bytes, void (*done)(void*, void*), void* user) {
    auto it = rptFiles().find(path);
    if (it == rptFiles().end() || it->second.size() > bytes) {
        done(user, nullptr);
        return;
    }
    std::memcpy(buffer, it->second.data(), it->second.size());
    done(user, buffer);
}
uint8_t* rptLoad(const char* path, uint32_t* bytes) {
    auto it = rptFiles().find(path);
    if (it == rptFiles().end()) return nullptr;
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, it->second.size()));
    if (!block) return nullptr;
    std::memcpy(block, it->second.data(), it->second.size());
    *bytes = uint32_t(it->second.size());
    return block;
}
void rptUseFiles() {
    CarPartFiles f;
    f.size = rptSize;
    f.queue = rptQueue;
    f.load = rptLoad;
    setCarPartFiles(f);
}

bool gRptMenuWheels = false, gRptMenuTires = false;

// Every car model file is the same made-up car: its own tyre is number 3, front tyre part 56
// asks for tyre 7 and part 57 for its own.
uint8_t* rptReadCar(const char* path, uint32_t* size) {
    carmodelbuild::Spec spec;
    spec.modelSet = rotBodySet;
    spec.ownTyreNumber = 3;
    spec.tyreNumbers[0] = 7;
    spec.tyreNumbers[1] = 3;
    std::vector<uint8_t> bytes = carmodelbuild::build(spec);
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, bytes.size()));
    if (!block) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    (void)path;
    return block;
}

class RacePartsTest : public RaceObjectTest {
protected:
    void SetUp() override {
        RaceObjectTest::SetUp();
        gameHeapInit();
        uint32_t heapSize = 0;
        void* heap = game_heap(&heapSize);
        rvg_game_memory_set(heap, heapSize);
        raceHost().readCarModel = rptReadCar;
        raceHost().useCarPartFiles = rptUseFiles;
        rptFiles().clear();
        rptAsked().clear();
        saved_ = carModelSettings();
        gRptMenuWheels = gRptMenuTires = false;
        carModelSettings().menuWheels = [] { return gRptMenuWheels; };
        carModelSettings().menuTires = [] { return gRptMenuTires; };
        carmodelbuild::PartSpec tyre;
        tyre.repeat = 20;
        tyreFile_ = carmodelbuild::buildTyreBlock(tyre);
        wheelFile_ = carmodelbuild::buildWheelBlock(carmodelbuild::PartSpec());
    }
    void TearDown() override {
        for (RaceEntryCar* e : cars_) e->model.release();
        carModelSettings() = saved_;
        setCarPartFiles(CarPartFiles());
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        RaceObjectTest::TearDown();
    }
    // A car of model 1 on tyres of a kind (part id 56 + kind), on a wheel of that name or its
    // stock one ("").
    RaceEntryCar* addCar(int32_t frontPart, const char* wheel) {
        if (!rows_) {
            rows_ = std::make_unique<RaceCarRows>();
            rows_->install({{"ON_RAYS", 1, 0, 0, "rays"}, {"SPORTS", 1, 1, 1}});
        }
        auto* e = new RaceEntryCar();  // the entry list owns it
        EXPECT_TRUE(e->information.setCar(wheel[0] ? "ON_RAYS" : "SPORTS"));
        EXPECT_EQ(e->information.getFronttirePart(), frontPart);
        organization.entries->add(e);
        cars_.push_back(e);
        return e;
    }
    CarModelSettings saved_{};
    std::unique_ptr<RaceCarRows> rows_;
    std::vector<uint8_t> tyreFile_, wheelFile_;
    std::vector<RaceEntryCar*> cars_;
};

}  // namespace

TEST_F(RacePartsTest, ACarWithItsOwnTyreAndWheelGetsTheirFilesAtTheSetUpAndAMissingFileKeepsTheCarsOwn) {
    struct Case {
        bool tyre, wheel;  // the files there
        const char* line;  // the missing file's log line
    };
    const Case cases[] = {{true, true, nullptr},
                          {false, true, "PC: tyre tire/n7: not found, not loaded"},
                          {true, false, "PC: wheel wheel/rays: not found, not loaded"}};
    for (const Case& c : cases) {
        organization.setEntries(new RaceEntryPS2());
        cars_.clear();
        rptFiles().clear();
        if (c.tyre) rptFiles()["tire/n7"] = tyreFile_;
        if (c.wheel) rptFiles()["wheel/rays"] = wheelFile_;
        RaceEntryCar* own = addCar(56, "rays");
        RaceEntryCar* stock = addCar(57, "");
        LogCapture log;
        InputRace race;
        race.organization = &organization;
        race.conductor = &conductor;
        race.start(kRaceLive);
        ASSERT_TRUE(own->model.hasModel()) << log.text();
        EXPECT_EQ(own->model.tyreNumber, 7);
        EXPECT_EQ(own->model.ownTyre(), c.tyre);
        EXPECT_EQ(own->model.ownWheel(), c.wheel);
        // The tyres were set up from the tyre file once it was in: its tread repeats, else the
        // car file's own (12).
        EXPECT_EQ(own->model.tyre(0).tyre.repeat, c.tyre ? 20u : 12u);
        EXPECT_EQ(stock->model.tyreNumber, 3);
        EXPECT_FALSE(stock->model.ownTyre());
        EXPECT_FALSE(stock->model.ownWheel());
        EXPECT_EQ(stock->model.tyre(0).tyre.repeat, 12u);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        }
        race.finish();
        for (RaceEntryCar* e : cars_) e->model.release();
    }
}

// Three cars asking for one missing tyre file: the log names it once a race, and again in the
// next race.
TEST_F(RacePartsTest, AFileMissingForManyCarsIsLoggedOnceARace) {
    rptFiles().clear();
    rptFiles()["wheel/rays"] = wheelFile_;
    for (int i = 0; i < 3; ++i) addCar(56, "rays");
    const std::string line = "PC: tyre tire/n7: not found, not loaded";
    for (int round = 0; round < 2; ++round) {
        LogCapture log;
        InputRace race;
        race.organization = &organization;
        race.conductor = &conductor;
        race.start(kRaceLive);
        const std::string text = log.text();
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << "race " << round << "\n" << text;
        race.finish();
    }
    for (RaceEntryCar* e : cars_) e->model.release();
}

TEST_F(RacePartsTest, MenuPartsFollowTheirSettingsAndATurnedOnSettingLoadsAtTheNextFrame) {
    rptFiles()["menu/wheel/rays"] = wheelFile_;
    RaceEntryCar* car = addCar(56, "rays");
    InputRace race;
    race.organization = &organization;
    race.conductor = &conductor;
    race.start(kRaceLive);
    race.afterDraw();
    // Off: nothing menu is asked for.
    EXPECT_EQ(car->model.menuWheelState(), 0);
    EXPECT_EQ(car->model.menuTyreState(), 0);
    for (const std::string& p : rptAsked()) EXPECT_NE(p.rfind("menu/", 0), 0u) << p;
    gRptMenuWheels = true;
    race.afterDraw();
    EXPECT_EQ(car->model.menuWheelState(), 1);
    EXPECT_EQ(car->model.menuTyreState(), 0);
    // The menu tyre of the car's tyre number is tried once: it is not there.
    LogCapture log;
    gRptMenuTires = true;
    race.afterDraw();
    race.afterDraw();
    EXPECT_EQ(car->model.menuTyreState(), 2);
    int tried = 0;
    for (const std::string& p : rptAsked()) tried += p == "menu/tire/n7";
    EXPECT_EQ(tried, 1);
    EXPECT_TRUE(log.contains("PC: menu tyre menu/tire/n7: not found, the race tyre drawn")) << log.text();
    race.finish();
}

// With the cockpit view on, the view's shown car that has a cockpit gets its cockpit menu model at
// the next frame, and is drawn with it from its cockpit while the player's choice for that car
// is the menu model.
TEST_F(RacePartsTest, TheViewsCarGetsItsCockpitMenuModelAndShowsItFromItsCockpit) {
    RaceEntryCar* car = addCar(56, "rays");
    RaceEntryCar* other = addCar(57, "");
    char menuPath[128];
    ASSERT_TRUE(raceCarModelPath(2, car->information.getModelCode(), menuPath, sizeof menuPath));
    uint32_t size = 0;
    uint8_t* model = rptReadCar(menuPath, &size);
    rptFiles()[menuPath] = std::vector<uint8_t>(model, model + size);
    gameHeapFree(model);
    InputRace race;
    race.organization = &organization;
    race.conductor = &conductor;
    settings_set_cockpit_camera(false);
    race.start(kRaceLive);
    race.afterDraw();
    EXPECT_EQ(car->model.cockpitMenuModelState(), 0);
    // The cockpit view on, the menu model not chosen for the car, and the car not shown yet:
    // nothing is read.
    settings_set_cockpit_camera(true);
    CockpitRecord* record = cockpit_record(car->model.block());
    ASSERT_NE(record, nullptr);
    record->menuModelRead = 1;
    record->menuModel = 0;
    car->modelReady = 0;
    race.afterDraw();
    EXPECT_EQ(car->model.cockpitMenuModelState(), 0);
    // Shown: read at the next frame, whether chosen or not.
    car->modelReady = 1;
    LogCapture log;
    race.afterDraw();
    race.afterDraw();
    EXPECT_EQ(car->model.cockpitMenuModelState(), 1);
    EXPECT_EQ(other->model.cockpitMenuModelState(), 0);  // no view follows it
    EXPECT_TRUE(log.contains(std::string("PC: cockpit menu model ") + menuPath + ": ")) << log.text();
    // The menu model was looked at for its glass; it has a record of its own, with no head.
    const CockpitRecord* menuRecord = cockpit_record(car->model.cockpitMenuModel());
    ASSERT_NE(menuRecord, nullptr);
    EXPECT_EQ(menuRecord->headCount, 0);

    // Seen from its cockpit, the car draws the menu model's body; from its bumper, or with the
    // choice turned off, its race body.
    CameraSet& set = race.cameraManager().set(race.cameraManager().currentView());
    set.current = &set.onBoard;
    set.onBoard.restoreView(2);
    ASSERT_EQ(set.onBoard.cockpit(), 1);
    const uint8_t* menu = car->model.cockpitMenuModel();
    const uint8_t* menuSet = menu + CarModelFile(const_cast<uint8_t*>(menu), size).parts().modelSet;
    uint32_t table = 0, menuPacket = 0;
    std::memcpy(&table, menuSet + 36, 4);
    std::memcpy(&menuPacket, rvg_game_ptr(table, 4), 4);
    ASSERT_NE(menuPacket, rotPacketOf(car->model, 0));
    auto bodyDrawn = [&] {
        beginRecordedFrame();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        race.drawCar(*car, -1, 1.0f);
        const CommandList& list = *rvg_current_list();
        uint32_t body = 0;
        for (uint32_t i = 0; i < list.count() && !body; ++i) {
            RvgCommand c = rvg_list_command(list, i);
            if (c.kind != RVG_MODEL) continue;
            const uint32_t packet = reinterpret_cast<const RvgModelPayload*>(c.payload)->part.model;
            if (packet == menuPacket || packet == rotPacketOf(car->model, 0)) body = packet;
        }
        rvgEndFrame();
        return body;
    };
    EXPECT_FALSE(race.seenFromItsCockpit(*car));  // not chosen
    EXPECT_EQ(bodyDrawn(), rotPacketOf(car->model, 0));
    record->menuModel = 1;  // chosen, as the calibration panel does
    EXPECT_TRUE(race.seenFromItsCockpit(*car));
    EXPECT_FALSE(race.seenFromItsCockpit(*other));
    EXPECT_EQ(bodyDrawn(), menuPacket);
    set.onBoard.restoreView(0);
    EXPECT_FALSE(race.seenFromItsCockpit(*car));
    EXPECT_EQ(bodyDrawn(), rotPacketOf(car->model, 0));
    set.onBoard.restoreView(2);
    record->menuModel = 0;
    EXPECT_EQ(bodyDrawn(), rotPacketOf(car->model, 0));
    settings_set_cockpit_camera(false);
    race.finish();
}

// A car shows its condition's dirt, except on a wet course, where every car races clean.
TEST_F(RacePartsTest, ACarShowsItsConditionsDirtButRacesCleanOnAWetCourse) {
    RaceEntryCar* car = addCar(56, "rays");
    InputRace race;
    race.organization = &organization;
    race.conductor = &conductor;
    race.start(kRaceLive);
    ASSERT_TRUE(car->model.hasModel());
    ASSERT_NE(car->dynamics, nullptr);
    const struct {
        uint8_t surface;  // 0 tarmac, 1 wet, 2 dirt; 255 reads as tarmac
        float dirt, shown;
    } cases[] = {{0, 0.0f, 0.0f}, {0, 0.3f, 0.3f}, {0, 0.8f, 0.8f}, {2, 0.5f, 0.5f},
                 {255, 0.6f, 0.6f}, {1, 0.8f, 0.0f}, {1, 0.0f, 0.0f}};
    for (const auto& k : cases) {
        conductor.courseSurface_ = k.surface;
        car->dynamics->condition.setDirt(k.dirt);
        race.tickCarModels();
        EXPECT_FLOAT_EQ(car->model.carModel().dirt, k.shown) << int(k.surface) << " " << k.dirt;
    }
    race.finish();
}

TEST_F(RacePartsTest, MenuPartsWhoseSettingsAreOnAreLoadedAtTheSetUp) {
    rptFiles()["menu/wheel/rays"] = wheelFile_;
    gRptMenuWheels = true;
    RaceEntryCar* car = addCar(56, "rays");
    RaceEntryCar* none = new RaceEntryCar();
    // No parts, no model: nothing menu for it.
    organization.entries->add(none);
    InputRace race;
    race.organization = &organization;
    race.conductor = &conductor;
    raceHost().readCarModel = [](const char* path, uint32_t* size) {
        return std::strcmp(path, "cars/day/m1.mdl") == 0 ? rptReadCar(path, size) : nullptr;
    };
    race.start(kRaceLive);
    EXPECT_EQ(car->model.menuWheelState(), 1);
    EXPECT_EQ(none->model.menuWheelState(), 0);
    race.finish();
}

namespace {

// A car 0.45 m above the road under its wheels (physics frame: x, y along the road, z up), its
// front axle at rest, one rear wheel hanging at the extension limit and one pushed in.
TEST(RaceCarPoseTest, ShadowsAndTheRoadMirrorStandOnTheGroundAndWheelsDropFromTheirRestHeight) {
    GameFpMode fp;
    auto car = std::make_unique<dynamics::CarDynamics>();
    car->position[0] = 2.0f, car->position[1] = 5.0f, car->position[2] = 0.55f;
    car->bodyPosition[0] = 2.0f, car->bodyPosition[1] = 5.0f, car->bodyPosition[2] = 0.1f;
    car->yaw = 0.3f, car->pitch = 0.02f, car->roll = -0.01f;
    car->bodyPitch = 0.015f, car->bodyRoll = -0.005f;
    car->params.wheelbase = 2.6f;
    car->params.susp[0].restPosition = -0.06f;
    car->params.susp[1].restPosition = -0.04f;
    car->params.susp[1].extensionLimit = 0.08f;
    const float heights[4] = {-0.06f, -0.06f, 0.08f, -0.1f};
    for (int i = 0; i < 4; ++i) car->wheel[i].height = heights[i];
    // The end of a tick keeps the reference points (the centre of gravity on the wheelbase's
    // centre here) and the previous values.
    dynamics::carDynamicsSavePrevious(*car);
    dynamics::carDynamicsCheck(*car);

    // The ground: the body position in the drawing frame (x, height, -y), the plane's angles.
    const CarModelPose ground = raceCarGroundPose(*car);
    EXPECT_FLOAT_EQ(ground.position[0], 2.0f);
    EXPECT_FLOAT_EQ(ground.position[1], 0.1f);
    EXPECT_FLOAT_EQ(ground.position[2], -5.0f);
    EXPECT_FLOAT_EQ(ground.yaw, 0.3f);
    EXPECT_FLOAT_EQ(ground.pitch, 0.015f);
    EXPECT_FLOAT_EQ(ground.roll, -0.005f);
    // The body stands above it.
    EXPECT_FLOAT_EQ(raceCarPose(*car).position[1], 0.55f);

    // Drops (y up): 0 at rest, the hanging wheel 0.12 below its rest, the pushed one 0.06 above.
    const CarWheelsDraw w = raceCarWheels(*car);
    const float drops[4] = {0.0f, 0.0f, -0.12f, 0.06f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(w.wheel[i].drop, drops[i], 1e-6f) << i;
    EXPECT_FLOAT_EQ(w.halfWheelbase, 1.3f);
}

float lerp(float current, float previous, float x) { return current + (previous - current) * x; }

// A frame drawn between two ticks places the car between its two poses: with the frame a
// quarter of a tick back (and the car's own phase on top), every value is blended from the
// tick's and the tick before's; the body stands at the wheelbase's centre, not at the centre
// of gravity.
TEST(RaceCarPoseTest, AFrameBetweenTicksDrawsTheCarBetweenItsTwoPoses) {
    GameFpMode fp;
    auto car = std::make_unique<dynamics::CarDynamics>();
    car->params.wheelbase = 2.6f;
    car->params.cgShift = 0.156f;  // 56 % of the weight on the front axle
    car->params.susp[0].restPosition = car->params.susp[1].restPosition = -0.05f;
    // The tick before: heading 0.2, the car at (10, 20, 0.5) (physics frame, z up).
    car->position[0] = 10.0f, car->position[1] = 20.0f, car->position[2] = 0.5f;
    car->bodyPosition[0] = 10.0f, car->bodyPosition[1] = 20.0f, car->bodyPosition[2] = 0.2f;
    car->yaw = 0.2f, car->pitch = 0.01f, car->roll = 0.02f, car->bodyPitch = 0.005f, car->bodyRoll = 0.01f;
    for (int i = 0; i < 4; ++i) {
        car->wheel[i].steerAngle = i < 2 ? 0.1f : 0.0f;
        car->wheel[i].turn = 1.0f;
        car->wheel[i].height = -0.05f;
        car->wheel[i].brakeHeat = 0.2f;
    }
    for (auto& r : car->rotation) r[0] = r[1] = r[2] = 0.0f;
    car->rotation[0][0] = car->rotation[1][1] = car->rotation[2][2] = 1.0f;
    for (auto& r : car->bodyRotation) r[0] = r[1] = r[2] = 0.0f;
    car->bodyRotation[0][0] = car->bodyRotation[1][1] = car->bodyRotation[2][2] = 1.0f;
    dynamics::carDynamicsSavePrevious(*car);
    dynamics::carDynamicsCheck(*car);
    // This tick: the car moved 1 m along x and 0.5 m along y and turned.
    dynamics::carDynamicsSavePrevious(*car);
    car->position[0] = 11.0f, car->position[1] = 20.5f;
    car->bodyPosition[0] = 11.0f, car->bodyPosition[1] = 20.5f;
    car->yaw = 0.3f, car->pitch = 0.03f, car->roll = -0.02f, car->bodyPitch = 0.015f, car->bodyRoll = -0.01f;
    for (int i = 0; i < 4; ++i) {
        car->wheel[i].steerAngle = i < 2 ? -0.1f : 0.0f;
        car->wheel[i].turn = 2.0f;
        car->wheel[i].height = -0.09f;
        car->wheel[i].brakeHeat = 0.6f;
        car->wheel[i].rollSpeed = 30.0f;
    }
    dynamics::carDynamicsCheck(*car);

    // The reference point lies cgShift behind the centre of gravity along the car's first axis
    // (x here): in the drawing frame (x, height, -y).
    const float before[3] = {10.0f - 0.156f, 0.5f, -20.0f}, now[3] = {11.0f - 0.156f, 0.5f, -20.5f};
    const float groundBefore[3] = {10.0f - 0.156f, 0.2f, -20.0f}, groundNow[3] = {11.0f - 0.156f, 0.2f, -20.5f};
    const float deg = 57.29578f;
    car->phase = 0.1f;
    dynamics::CarReadoutSources sources;
    sources.frameFraction = [] { return 0.25f; };
    sources.playbackRate = [] { return 1.0f; };
    const struct {
        bool between;
        float fraction, x;  // the fraction asked for and the blend it gives
    } cases[] = {{false, 0.0f, 0.1f}, {true, 0.0f, 0.35f}, {true, 0.5f, 0.85f}, {true, 1.95f, 2.0f}};
    for (const auto& k : cases) {
        dynamics::carSetReadoutSources(k.between ? sources : dynamics::CarReadoutSources{});
        const CarModelPose p = raceCarPose(*car, k.fraction);
        const CarModelPose g = raceCarGroundPose(*car, k.fraction);
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(p.position[j], lerp(now[j], before[j], k.x), 1e-4f) << k.x << " " << j;
            EXPECT_NEAR(g.position[j], lerp(groundNow[j], groundBefore[j], k.x), 1e-4f) << k.x << " " << j;
        }
        EXPECT_NEAR(p.yaw, lerp(0.3f, 0.2f, k.x), 1e-6f);
        EXPECT_NEAR(p.pitch, lerp(0.03f, 0.01f, k.x), 1e-6f);
        EXPECT_NEAR(p.roll, lerp(-0.02f, 0.02f, k.x), 1e-6f);
        EXPECT_NEAR(g.yaw, lerp(0.3f, 0.2f, k.x), 1e-6f);
        EXPECT_NEAR(g.pitch, lerp(0.015f, 0.005f, k.x), 1e-6f);
        EXPECT_NEAR(g.roll, lerp(-0.01f, 0.01f, k.x), 1e-6f);
        const CarWheelsDraw w = raceCarWheels(*car, k.fraction);
        EXPECT_NEAR(w.body.position[0], p.position[0], 1e-6f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(w.wheel[i].steer, lerp(i < 2 ? -0.1f : 0.0f, i < 2 ? 0.1f : 0.0f, k.x) * deg, 1e-4f) << i;
            EXPECT_NEAR(w.wheel[i].spin, lerp(2.0f, 1.0f, k.x) * deg, 1e-3f) << i;
            EXPECT_NEAR(w.wheel[i].drop, -0.05f - lerp(-0.09f, -0.05f, k.x), 1e-6f) << i;
            EXPECT_NEAR(w.wheel[i].brakeHeat, lerp(0.6f, 0.2f, k.x), 1e-6f) << i;
            EXPECT_FLOAT_EQ(w.wheel[i].speed, 30.0f);
            // The blur reads the spin at other fractions of the same frame.
            ASSERT_NE(w.spinAt, nullptr);
            EXPECT_NEAR(w.spinAt(w.user, i, k.fraction), w.wheel[i].spin, 1e-4f);
        }
    }
    dynamics::carSetReadoutSources(dynamics::CarReadoutSources{});
}

}  // namespace

// The weather drops come from the course's lighting at each start: its count (refused past the
// room for 800) and its six parameters; each tick moves them by their velocity once.
TEST_F(RaceObjectTest, TheWeatherDropsFollowTheCoursesLighting) {
    useGameHeap();
    const struct {
        int32_t count, kept;
    } cases[] = {{5, 5}, {800, 800}, {801, 0}, {-1, 0}};
    for (const auto& k : cases) {
        RaceFixture fx;
        coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
        coursebuild::Options options;
        options.base = 0x00C00000;
        c.lightingWords.push_back({course::kLightingFieldCount, uint32_t(k.count)});
        const float parameters[6] = {2.0f, 4.0f, 2.0f, 6.0f, 0.1f, -0.3f};
        for (uint32_t i = 0; i < 6; ++i) c.lightingValues.push_back({course::kLightingFieldParameters + 4 * i, parameters[i]});
        fx.files.add("courses/US", "rainy", coursebuild::build(c, options));
        courseRegionFolderFrom(fx.files);
        fx.course.freeData();
        fx.organization.courseCode = nameToCode("rainy");
        ASSERT_TRUE(fx.course.load(fx.organization.courseCode));
        LogCapture log;
        TestRace race;
        race.organization = &fx.organization;
        race.start(kRaceLive);
        ParticleField* field = race.weather();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->count, k.kept) << k.count;
        EXPECT_EQ(log.contains("weather particles: a count of"), k.kept != k.count) << k.count;
        EXPECT_EQ(field->dropSize, 2.0f);
        EXPECT_EQ(field->boxSize, 4.0f);
        EXPECT_EQ(field->distance, 6.0f);
        EXPECT_EQ(field->rangeZ, 0.1f);
        for (int32_t i = 0; i < field->count; ++i) {
            EXPECT_LT(std::fabs(field->particles[i].position[0]), 4.0f);
            EXPECT_LT(std::fabs(field->particles[i].position[1]), 1.0f);
            EXPECT_EQ(field->particles[i].velocity[1], -0.3f);
        }
        fx.course.freeData();
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// A race on a wet course puts every car on the rain tyres of its front tyre's kind, front and
// rear; on dirt on dirt tyres; on tarmac the cars keep theirs. A car without such tyres, or
// already on them, keeps its own.
TEST_F(RaceObjectTest, EachCarIsFittedWithTheTyresOfTheCoursesSurface) {
    RaceCarRows rows;
    rows.install({{"SLICKS", 1, 5, 5, nullptr, {18, 12}},
                  {"MIXED", 1, 2, 7, nullptr, {15, 20, 12}},
                  {"BARE", 1, 3, 3},
                  {"WETS", 1, 14, 14, nullptr, {1, 12}}});
    struct Case {
        int surface;
        int front[4], rear[4];  // SLICKS, MIXED, BARE, WETS
    };
    const Case cases[] = {
        {0, {5, 2, 3, 14}, {5, 7, 3, 14}},
        {1, {18, 15, 3, 14}, {18, 15, 3, 14}},
        {2, {12, 12, 3, 12}, {12, 12, 3, 12}},
    };
    const char* names[4] = {"SLICKS", "MIXED", "BARE", "WETS"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "surface " << c.surface);
        organization.setEntries(new RaceEntryPS2());
        for (const char* name : names) {
            auto* e = new RaceEntryCar();  // the entry list owns it
            ASSERT_TRUE(e->information.setCar(name));
            organization.entries->add(e);
        }
        raceDoubles().courseKind = c.surface;
        InputRace race;
        race.organization = &organization;
        race.conductor = &conductor;
        race.start(kRaceLive);
        for (int i = 0; i < 4; ++i) {
            const RaceEntryInformation& car = organization.entry(i)->information;
            EXPECT_EQ(car.getFronttireKind(), c.front[i]) << names[i];
            EXPECT_EQ(car.getReartireKind(), c.rear[i]) << names[i];
        }
        race.finish();
    }
    raceDoubles().courseKind = 0;
}
