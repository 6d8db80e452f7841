// The single player's information, the championship's car count, the entries' inputs and
// recordings, the ghost's recordings, the best lap, the course queries, and an entry car's model
// and sound through the stand-ins of the car models and the sound.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "car_model_builder/car_model_builder.h"
#include "console/link/link_node.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/race_car_model.h"
#include "game/control/race_control_record.h"
#include "game/database/name_code.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_sound_levels.h"
#include "game/dynamics/car_spec.h"
#include "console/link/link_race.h"
#include "game/race/setup/race_battle_information.h"
#include "game/race/setup/race_information.h"
#include "game/race/setup/race_organization.h"
#include "kernel/game_heap.h"
#include "race_car_rows.h"
#include "race_doubles.h"
#include "support/log_capture.h"

namespace {


class RaceEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        raceDoubles().reset();
        RaceInformation::seedOpponentRandom(777);
        for (uint64_t& c : row.opponents) c = nameToCode("-");
        row.opponents[0] = nameToCode("OPP_A");
        row.opponents[1] = nameToCode("OPP_B");
        for (int32_t& c : row.opponentColors) c = -1;
        row.carCount = 8;
        cars.install({{"PLAYER", 1}, {"OPP_A", 2}, {"OPP_B", 3}, {"LOOK", 7, 16, 16, "rays_ce28"}}, 3);
    }
    void TearDown() override { raceDoubles().reset(); }
    void addEvent() {
        raceDoubles().events.push_back({kEvent, row});
        cars.addEvent(kEvent, row);
    }
    RaceEventRow row;
    RaceCarRows cars;
};

// A championship information whose entrants are filled.
class ChampionshipInformation : public RaceKZmodeInformation {
public:
    std::vector<uint64_t> cars;
    bool hasChampionshipCars() const override { return true; }
    uint64_t championshipCarCode(int i) const override { return i < int(cars.size()) ? cars[size_t(i)] : 0; }
};

// An input of the race: in use or not, with its recording.
class TestInput : public RaceEntryInput {
public:
    explicit TestInput(bool used) : used_(used) {
        manager.attachBlock(block.data(), uint32_t(block.size()));
    }
    bool inUse() const override { return used_; }
    void setVibration(bool on) override { vibration = on ? 1 : 0; }
    void clearEnded() override { ended = 0; }
    AutomobileControlRecord::Manager& recordManager() override { return manager; }
    void read(RaceControls& out) override { out = RaceControls{}; }

    std::vector<uint8_t> block = std::vector<uint8_t>(4096, 0);
    AutomobileControlRecord::Manager manager;
    int vibration = -1;
    int ended = 1;

private:
    bool used_;
};

struct TestRace {
    TestInput player{true};
    TestInput ghost{true};
    TestInput idle{false};
    int hooks = 0;
    static RaceEntryInput* inputOf(void* race, int id) {
        auto* r = static_cast<TestRace*>(race);
        return id == 256 ? static_cast<RaceEntryInput*>(&r->player) : id == 1 ? &r->ghost : &r->idle;
    }
};

TEST_F(RaceEntriesTest, SinglePlayerEntriesByTheCoursesSurface) {
    addEvent();
    const struct {
        int kind, entries;
    } surfaces[] = {{0, 6}, {1, 4}, {2, 2}};
    for (const auto& s : surfaces) {
        raceDoubles().courseKind = s.kind;
        RaceSinglePlayerInformation info;
        info.setEvent(kEvent);
        info.setCourseCode(99);
        EXPECT_EQ(info.entryCount(), s.entries) << s.kind;
        EXPECT_EQ(info.courseCode(), 99u);
        info.setCar(nameToCode("PLAYER"));
        info.setColor(2);
        info.setGearChoice(1);
        info.setTyreChoice(3);
        std::unique_ptr<RaceOrganization> o(info.createOrganization());
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->entryCount(), s.entries);
        const RaceEntryCar& player = *o->entry(0);
        EXPECT_EQ(player.information.carCode, nameToCode("PLAYER"));
        EXPECT_EQ(player.information.inputId, 256);
        EXPECT_EQ(player.information.colorIndex, 2);
        EXPECT_EQ(player.setupValue1, 1);
        EXPECT_EQ(player.setupValue2, 3);
        EXPECT_EQ(player.startNumber, s.entries - 1);  // the player starts last
        for (int i = 1; i < s.entries; ++i) {
            const uint64_t code = o->entry(i)->information.carCode;
            EXPECT_TRUE(code == nameToCode("OPP_A") || code == nameToCode("OPP_B")) << i;
            EXPECT_EQ(o->entry(i)->information.inputId, 0);
        }
    }
    // A car not set by the player carries no choices.
    RaceSinglePlayerInformation plain;
    plain.setEvent(kEvent);
    plain.setGearChoice(1);
    std::unique_ptr<RaceOrganization> o(plain.createOrganization());
    EXPECT_EQ(o->entry(0)->setupValue1, 0);
}

// The split-screen battle: two entries, each a player's car read through that player's input,
// with its gear and tyre choices; no computer car.
TEST_F(RaceEntriesTest, SplitBattleEntriesAreTheTwoPlayersCars) {
    addEvent();
    RaceSplitBattleInformation info;
    info.setEvent(kEvent);
    info.setCourseCode(99);
    const char* cars[2] = {"PLAYER", "LOOK"};
    for (int i = 0; i < 2; ++i) {
        info.setPlayerCar(i, nameToCode(cars[i]));
        info.setPlayerColor(i, i + 1);
        info.players[i].gearChoice = 1 - i;
        info.players[i].tyreChoice = 4 + i;
    }
    std::unique_ptr<RaceOrganization> o(info.createOrganization());
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->entryCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const RaceEntryCar& e = *o->entry(i);
        EXPECT_EQ(e.information.carCode, nameToCode(cars[i])) << i;
        EXPECT_EQ(e.information.inputId, 256 + i) << i;
        EXPECT_EQ(e.information.colorIndex, i + 1) << i;
        EXPECT_EQ(e.setupValue1, 1 - i) << i;
        EXPECT_EQ(e.setupValue2, 4 + i) << i;
        EXPECT_EQ(e.startNumber, i) << i;
    }
}

// The link battle over a bus where nodes 0 and 2 race: their entries are their players' cars, the
// absent nodes' entries computer cars placed after them on the grid; a dirt course holds two.
TEST_F(RaceEntriesTest, LinkBattleEntriesOfAbsentNodesAreComputerCarsBehindTheNodes) {
    addEvent();
    omk1394 node(0x20002);
    node.busValid = 1;
    node.kinds[0] = node.kinds[2] = kLinkRacing;
    node.racingCount = 2;
    node.nodeCount = 2;
    omk1394::setInstance(&node);
    RaceLinkBattleInformation info;
    info.setEvent(kEvent);
    info.setCourseCode(99);
    EXPECT_EQ(info.courseCode(), 99u) << "the course of its own";
    for (int a : {0, 2}) {
        info.setPlayerCar(a, nameToCode("PLAYER"));
        info.players[a].gearChoice = 1;
        info.players[a].vibration = 1;
    }
    std::unique_ptr<RaceOrganization> o(info.createOrganization());
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->entryCount(), 6);
    EXPECT_EQ(info.absentCount, 4);
    const int startNumbers[6] = {0, 2, 1, 3, 4, 5};
    for (int a = 0; a < 6; ++a) {
        const RaceEntryCar& e = *o->entry(a);
        const bool racing = a == 0 || a == 2;
        EXPECT_EQ(e.startNumber, startNumbers[a]) << a;
        if (racing) {
            EXPECT_EQ(e.information.carCode, nameToCode("PLAYER")) << a;
            EXPECT_EQ(e.information.inputId, 256 + a) << a;
            EXPECT_EQ(e.setupValue1, 1) << a;
            EXPECT_EQ(e.vibration, 1) << a;
        } else {
            const uint64_t code = e.information.carCode;
            EXPECT_TRUE(code == nameToCode("OPP_A") || code == nameToCode("OPP_B")) << a;
            EXPECT_EQ(e.information.inputId, 0) << a;
        }
    }
    raceDoubles().courseKind = 2;
    RaceLinkBattleInformation dirt;
    dirt.setCourseCode(98);
    EXPECT_EQ(dirt.entryCount(), 2);
    omk1394::setInstance(nullptr);
}

// Every console draws the absent nodes' computer cars and their colours from the sum the nodes
// exchanged before the race, so all draw the same whatever their own draws had been before.
TEST_F(RaceEntriesTest, LinkBattleComputerCarsComeFromTheSumTheNodesAgreed) {
    addEvent();
    omk1394 node(0x20002);
    node.busValid = 1;
    node.kinds[0] = kLinkRacing;
    node.racingCount = 1;
    node.nodeCount = 1;
    omk1394::setInstance(&node);
    auto computerCars = [&](uint32_t ownSeed) {
        RaceInformation::seedOpponentRandom(ownSeed);
        RaceLinkBattleInformation info;
        info.setEvent(kEvent);
        info.setPlayerCar(0, nameToCode("PLAYER"));
        std::unique_ptr<RaceOrganization> o(info.createOrganization());
        std::vector<std::pair<uint64_t, int32_t>> cars;
        if (!o) return cars;
        for (int a = 1; a < o->entryCount(); ++a)
            cars.emplace_back(o->entry(a)->information.carCode, o->entry(a)->information.colorCode);
        return cars;
    };
    linkSetHandshakeSum(0x5A17u);
    const auto first = computerCars(1);
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(computerCars(987654321), first);
    EXPECT_EQ(computerCars(42), first);
    linkSetHandshakeSum(0);
    omk1394::setInstance(nullptr);
}

TEST_F(RaceEntriesTest, ChampionshipRacesRunWithTheChampionshipsCars) {
    addEvent();
    raceDoubles().gridCarCount = 12;
    ChampionshipInformation info;
    info.cars = {1, 11, 12, 13, 14, 15, 16, 17, 18, 0, 20};  // the player and eight more in a row
    info.setEvent(kEvent);
    LogCapture log;
    std::unique_ptr<RaceOrganization> o(info.createOrganization());
    EXPECT_TRUE(log.contains("PC: race cars: 9 (the race's own 6; the championship's)")) << log.text();
    EXPECT_EQ(o->entryCount(), 9);

    ChampionshipInformation six;
    six.cars = {1, 2, 3, 4, 5, 6};
    six.setEvent(kEvent);
    LogCapture quiet;
    std::unique_ptr<RaceOrganization> same(six.createOrganization());
    EXPECT_FALSE(quiet.contains("race cars"));
    EXPECT_EQ(same->entryCount(), 6);

    ChampionshipInformation full;
    full.cars.assign(40, 5);
    full.setEvent(kEvent);
    std::unique_ptr<RaceOrganization> most(full.createOrganization());
    EXPECT_EQ(most->entryCount(), 32);
}

TEST_F(RaceEntriesTest, InputsAreBoundAndTheirRecordingsRestartedAndFinished) {
    addEvent();
    RaceKZmodeInformation info;
    info.setEvent(kEvent);
    std::unique_ptr<RaceOrganization> o(info.createOrganization());
    ASSERT_EQ(o->entryCount(), 6);
    o->entry(0)->vibration = 1;
    TestRace race;
    race.player.manager.recorder.ended = 1;
    o->bindInputs(&race, &TestRace::inputOf);
    EXPECT_EQ(o->entry(0)->input, &race.player);
    EXPECT_EQ(o->entry(1)->input, &race.idle);
    EXPECT_EQ(race.player.vibration, 1);
    EXPECT_EQ(race.idle.vibration, -1);           // an input not in use is left alone
    EXPECT_EQ(race.player.manager.recorder.ended, 0u);  // restarted

    RaceControls c{};
    c.throttle = 4096;
    race.player.manager.recorder.record(c);
    o->finishRecordings();
    EXPECT_EQ(race.player.manager.recorder.ended, 1u);
    uint32_t frames;
    std::memcpy(&frames, race.player.block.data(), 4);
    EXPECT_EQ(frames, 1u);

    // A replay leaves the pad's vibration as it is.
    o->raceMode = 1;
    race.player.vibration = -1;
    o->bindInputs(&race, &TestRace::inputOf);
    EXPECT_EQ(race.player.vibration, -1);
}

TEST_F(RaceEntriesTest, GhostTakesThePlayersRecordingOrTheStoredBestLap) {
    addEvent();
    const uint32_t blockSize = 3 * AutomobileControlRecord::kLapEntrySize;
    std::vector<uint8_t> memory(2 * blockSize);
    uint8_t* blocks = memory.data();
    std::memset(blocks, 0x11, blockSize);                                        // the player's
    std::memset(blocks + blockSize, 0x22, blockSize);                            // the ghost's
    std::memset(blocks + blockSize + 2 * AutomobileControlRecord::kLapEntrySize, 0x33,
                AutomobileControlRecord::kLapEntrySize);                         // its stored best lap
    RaceOrganization::copyGhostRecording(1, blocks, blockSize, 2);
    EXPECT_EQ(blocks[blockSize], 0x33);
    EXPECT_EQ(blocks[blockSize + AutomobileControlRecord::kLapEntrySize - 1], 0x33);
    EXPECT_EQ(blocks[blockSize + AutomobileControlRecord::kLapEntrySize], 0x22);
    RaceOrganization::copyGhostRecording(0, blocks, blockSize, 1);  // no ghost block
    EXPECT_EQ(blocks[blockSize], 0x33);
    const std::vector<uint8_t> before = memory;
    RaceOrganization::copyGhostRecording(1, blocks, 2 * AutomobileControlRecord::kLapEntrySize, 2);  // no third entry
    EXPECT_EQ(memory, before);
    RaceOrganization::copyGhostRecording(0, blocks, blockSize, 2);
    EXPECT_EQ(blocks[blockSize], 0x11);
    EXPECT_EQ(blocks[2 * blockSize - 1], 0x11);

    // The race's input 1 becomes the ghost's and may play again.
    RaceKZmodeInformation info;
    info.setEvent(kEvent);
    std::unique_ptr<RaceOrganization> o(info.createOrganization());
    TestRace race;
    o->bindInputs(&race, &TestRace::inputOf);
    RaceEntryCar* ghost = o->setupGhost(2, 0);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->input, &race.ghost);
    EXPECT_EQ(race.ghost.ended, 0);
}

TEST_F(RaceEntriesTest, BestLapFromTheCarAfterTheRaceKindsHook) {
    addEvent();
    RaceKZmodeInformation info;
    info.setEvent(kEvent);
    std::unique_ptr<RaceOrganization> o(info.createOrganization());
    auto car = std::make_unique<dynamics::CarDynamics>();
    std::memset(static_cast<void*>(car.get()), 0, sizeof *car);
    car->bestLap = 83456;
    o->entry(0)->dynamics = car.get();
    TestRace race;
    o->race = &race;
    o->collectBestLapHook = [](void* r) { ++static_cast<TestRace*>(r)->hooks; };
    EXPECT_EQ(o->entry(0)->bestLap, kNoRaceTime);
    o->collectBestLap();
    EXPECT_EQ(o->entry(0)->bestLap, 83456u);
    EXPECT_EQ(race.hooks, 1);
    EXPECT_EQ(o->entry(1)->bestLap, kNoRaceTime);
    EXPECT_EQ(o->roadSectionsOfKind(0), 0);  // an empty course has no marked sections
    EXPECT_EQ(o->roadSectionValue(0, 1), 0.0f);
}

// The file layer in the tests: a made-up car model file in a game-heap block, its path noted.
std::string g_recReadPath;
uint8_t* recReadCarFile(const char* path, uint32_t* size) {
    g_recReadPath = path;
    std::vector<uint8_t> bytes = carmodelbuild::build(carmodelbuild::Spec{});
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, bytes.size()));
    if (!block) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    return block;
}

TEST(RaceEntryCarModel, ModelPathTyresWheelAndGhostCopy) {
    raceDoubles().reset();
    gameHeapInit();
    uint32_t heapSize = 0;
    void* heap = game_heap(&heapSize);
    rvg_game_memory_set(heap, heapSize);
    setCarModelFileReader(recReadCarFile);
    char path[64];
    EXPECT_TRUE(raceCarModelPath(1, 42, path, sizeof path));
    EXPECT_STREQ(path, "cars/night/m42.mdl");
    EXPECT_TRUE(raceCarModelPath(2, 42, path, sizeof path));
    EXPECT_STREQ(path, "menu/cars/m42.mdl");
    EXPECT_FALSE(raceCarModelPath(4, 42, path, sizeof path));
    EXPECT_FALSE(raceCarModelPath(0, 42, path, 12));  // does not fit

    RaceCarRows cars;
    cars.install({{"LOOK", 7, 16, 16, "rays_ce28"}});
    RaceEntryCar car;
    ASSERT_TRUE(car.information.setCar("LOOK"));  // model 7 on its second set of hard tyres
    car.information.parts[kFieldWheel] = 0;
    EXPECT_TRUE(car.loadModel(3));
    EXPECT_TRUE(car.model.loaded());
    EXPECT_EQ(g_recReadPath, "cars/eve/m7.mdl");
    uint32_t mounts = 9;
    car.model.file().mounts(mounts);
    EXPECT_EQ(mounts, 0u);  // the made-up file's mount table is empty
    car.fitTyres();
    EXPECT_EQ(car.model.frontTyre, 59);
    EXPECT_EQ(car.model.rearTyre, 70);
    EXPECT_TRUE(car.model.rainTyres);
    car.fitWheel();
    EXPECT_EQ(car.model.wheel, nullptr);  // the stock wheel
    car.information.parts[kFieldWheel] = nameToCode("rays_ce28");
    car.fitWheel();
    EXPECT_STREQ(car.model.wheel, "rays_ce28");
    car.loadSound();
    car.loadSound();
    // Without a car database the equipment names no engine: sound number 0, kind 0.
    EXPECT_EQ(raceDoubles().soundCalls, (std::vector<std::string>{"load 0 0"}));
    EXPECT_EQ(car.soundLoaded, 1);

    RaceEntryCar shared;
    shared.copyFrom(car, 1);
    EXPECT_FALSE(shared.model.loaded());
    EXPECT_EQ(shared.finishModelCopy(), 1);
    EXPECT_TRUE(shared.model.loaded());
    EXPECT_EQ(shared.model.frontTyre, 59);
    RaceEntryCar copied;
    copied.copyFrom(car, 0);
    EXPECT_TRUE(copied.model.loaded());
    EXPECT_EQ(copied.sound.bank[0], 0);
    car.reset();
    EXPECT_FALSE(car.model.loaded());

    raceDoubles().modelFiles = false;
    LogCapture log;
    EXPECT_FALSE(car.loadModel(0));
    EXPECT_TRUE(log.contains("PC: race car")) << log.text();
    raceDoubles().reset();
    setCarModelFileReader(nullptr);
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

TEST(RaceEntryCarSound, DopplerViewsAndTheBudget) {
    raceDoubles().reset();
    auto dyn = std::make_unique<dynamics::CarDynamics>();
    std::memset(static_cast<void*>(dyn.get()), 0, sizeof *dyn);
    dyn->refPosition[2] = -10.0f;
    dyn->refPositionPrev[2] = -10.0f;
    dyn->engineSoundLevel[0] = 64;
    dyn->rpm = 4500;
    RaceEntryCar car;
    car.index = 0;
    car.dynamics = dyn.get();

    // A camera moving towards a still car at the speed of sound: D = 2.
    RaceSoundCameras cameras;
    cameras.view[0].previousValid = true;
    cameras.view[0].previousEye[2] = 5.524167f;
    ASSERT_TRUE(car.updateSound(cameras, 0));
    EXPECT_NEAR(car.sound.last.doppler, 2.0f, 1e-5f);
    EXPECT_NEAR(car.sound.lastHeader.doppler, 2.0f, 1e-5f);
    EXPECT_EQ(car.sound.last.rpm, 4500);
    EXPECT_FLOAT_EQ(car.sound.last.engineLevel[0], 0.3f);  // chase view, car outside: the effect table's row 1

    // The same from a camera 20 m behind, on the other side of the origin.
    cameras.view[0].eye[2] = 10.0f;
    cameras.view[0].previousEye[2] = 10.0f + 5.524167f;
    car.updateSound(cameras, 0);
    EXPECT_NEAR(car.sound.last.doppler, 2.0f, 1e-5f);
    cameras.view[0].eye[2] = 0.0f;

    // A car driving away from a still camera at half the speed of sound: D = c / (c + c / 2).
    cameras.view[0].previousEye[2] = 0.0f;
    dyn->refPositionPrev[2] = -10.0f + 5.524167f / 2;
    car.updateSound(cameras, 0);
    EXPECT_NEAR(car.sound.last.doppler, 2.0f / 3.0f, 1e-5f);
    dyn->refPositionPrev[2] = -10.0f;

    // A still camera: D = 1; no previous eye: the sound restarts and D stays 1.
    cameras.view[0].previousEye[2] = 0.0f;
    car.updateSound(cameras, 0);
    EXPECT_EQ(car.sound.last.doppler, 1.0f);
    cameras.view[0].previousValid = false;
    cameras.view[0].previousEye[2] = 3.0f;
    raceDoubles().soundCalls.clear();
    car.updateSound(cameras, 0);
    EXPECT_EQ(car.sound.last.doppler, 1.0f);
    EXPECT_EQ(raceDoubles().soundCalls, (std::vector<std::string>{"stop", "start", "update"}));

    // Inside this car in a driver's view: kind 2.
    cameras.view[0].previousValid = true;
    cameras.view[0].cameraKind = 1;
    cameras.view[0].insideCar = 0;
    car.updateSound(cameras, 0);
    EXPECT_FLOAT_EQ(car.sound.last.engineLevel[0], 1.0f);  // row 2

    // Two views: entry 1 is heard from view 1's camera.
    RaceSoundCameras split;
    split.viewCount = 2;
    split.view[0].player = 0;
    split.view[1].player = 1;
    split.view[1].previousValid = true;
    split.view[1].previousEye[2] = 5.524167f;
    RaceEntryCar second;
    second.index = 1;
    second.dynamics = dyn.get();
    second.updateSound(split, 0);
    EXPECT_EQ(split.currentView, 1);
    EXPECT_NEAR(second.sound.last.doppler, 2.0f, 1e-5f);
    // Players swapped between the views: entry 0 is heard from view 1.
    split.view[0].player = 1;
    split.view[1].player = 0;
    car.updateSound(split, 0);
    EXPECT_EQ(split.currentView, 1);
    EXPECT_NEAR(car.sound.last.doppler, 2.0f, 1e-5f);

    // A ninth car in a frame gets no sound update.
    raceDoubles().soundsLeft = 8;
    std::vector<std::unique_ptr<RaceEntryCar>> cars;
    int sounded = 0;
    for (int i = 0; i < 9; ++i) {
        cars.push_back(std::make_unique<RaceEntryCar>());
        cars.back()->index = 5;
        cars.back()->dynamics = dyn.get();
        if (cars.back()->updateSound(cameras, 0)) ++sounded;
    }
    EXPECT_EQ(sounded, 8);
    EXPECT_EQ(cars.back()->sound.updates, 0);
    raceDoubles().reset();
}

// One view, still since the last frame, with its camera's kind and the car its eye sits in.
RaceSoundCameras soundHeardFrom(int cameraKind, int insideCar) {
    RaceSoundCameras cameras;
    cameras.view[0].previousValid = true;
    cameras.view[0].cameraKind = cameraKind;
    cameras.view[0].insideCar = insideCar;
    return cameras;
}

// Each sound of a car takes its level from its own column of the effect table, in the row of the
// view it is heard from: a wheel on the kerb rumbles in a chase view too, the blow-off and the
// turbo are heard from the cockpit only, the cabin's road noise and whine from inside.
TEST(RaceEntryCarSound, EachSoundTakesItsColumnOfTheEffectTableByTheView) {
    raceDoubles().reset();
    dynamics::tyre_sound_setup();
    auto dyn = std::make_unique<dynamics::CarDynamics>();
    std::memset(static_cast<void*>(dyn.get()), 0, sizeof *dyn);
    dyn->refPosition[2] = -10.0f;
    dyn->refPositionPrev[2] = -10.0f;
    dyn->engineSoundLevel[0] = dyn->engineSoundLevel[1] = 64;
    dyn->turboSoundLevel = 128;
    dyn->blowOffStrength = 1.0f;
    dyn->speed = 30.0f;
    dyn->clutchState = 1;
    dyn->gear = 1;
    for (auto& w : dyn->wheel) {
        w.surface = 1;  // the kerb
        w.load = 3000.0f;
        w.rollSpeed = 30.0f;
        w.tyreSoundLevel = 1.0f;
    }
    float pitch = 0;
    uint16_t rpm = 0;
    const float whine = dynamics::engine_whine_level(*dyn, &pitch);
    const float roadLayer = dynamics::road_layer_level(*dyn, &rpm);
    const float roadNote = dynamics::road_note_level(*dyn, &pitch);
    const float roll = dynamics::wheel_roll_level(*dyn, 0, &pitch);
    ASSERT_GT(whine, 0.0f);
    ASSERT_GT(roadLayer, 0.0f);
    ASSERT_GT(roadNote, 0.0f);
    ASSERT_GT(roll, 0.0f);
    const struct {
        int cameraKind, insideCar;
        float engine0, engine1, turbo, cabin, blowOff, wheel;
    } cases[] = {
        {0, 0, 2.8f, 2.3f, 0.5f, 0.7f, 0.5f, 0.0f},   // the cockpit of this car
        {0, -1, 0.3f, 1.3f, 0.0f, 0.0f, 0.0f, 0.3f},  // a chase view
        {1, 0, 1.0f, 3.0f, 0.0f, 0.3f, 0.0f, 1.4f},   // a driver's view of this car
        {1, -1, 0.3f, 1.3f, 0.0f, 0.0f, 0.0f, 0.3f},  // a driver's view of another car
        {2, -1, 0.5f, 3.0f, 0.0f, 0.2f, 0.0f, 0.8f},  // a replay's camera
    };
    for (const auto& c : cases) {
        RaceEntryCar car;
        car.index = 0;
        car.dynamics = dyn.get();
        RaceSoundCameras cameras = soundHeardFrom(c.cameraKind, c.insideCar);
        ASSERT_TRUE(car.updateSound(cameras, 0));
        const CarSoundFrame& f = car.sound.last;
        SCOPED_TRACE(testing::Message() << "camera kind " << c.cameraKind << ", inside " << c.insideCar);
        EXPECT_FLOAT_EQ(f.engineLevel[0], c.engine0);
        EXPECT_FLOAT_EQ(f.engineLevel[1], c.engine1);
        EXPECT_FLOAT_EQ(f.turboLevel, c.turbo);
        EXPECT_FLOAT_EQ(f.blowOff, c.blowOff);
        EXPECT_FLOAT_EQ(f.whineLevel, whine * c.cabin);
        EXPECT_FLOAT_EQ(f.roadLayerLevel, roadLayer * c.cabin);
        EXPECT_FLOAT_EQ(f.roadNoteLevel, roadNote * c.cabin);
        for (int w = 0; w < 4; ++w) {
            EXPECT_FLOAT_EQ(f.tyreLevel[w], c.wheel) << w;
            EXPECT_FLOAT_EQ(f.rollLevel[w], roll * c.wheel) << w;
        }
    }
    // The header carries the car's shift flag for drive kind 1 only.
    dyn->shiftFlags[0] = 5;
    for (int driveKind : {0, 1, 2}) {
        dyn->params.gearbox.driveKind = uint8_t(driveKind);
        RaceEntryCar car;
        car.index = 0;
        car.dynamics = dyn.get();
        RaceSoundCameras cameras = soundHeardFrom(0, -1);
        ASSERT_TRUE(car.updateSound(cameras, 0));
        EXPECT_EQ(car.sound.lastHeader.shiftFlag, driveKind == 1 ? 5 : 0) << driveKind;
    }
    raceDoubles().reset();
}

// The frame's strongest knock is heard only from inside the car that took it, and only while the
// race is live; a chase view, another car's cockpit or a replay leaves it out.
TEST(RaceEntryCarSound, AKnockIsHeardFromInsideTheCarWhileTheRaceIsLive) {
    raceDoubles().reset();
    auto dyn = std::make_unique<dynamics::CarDynamics>();
    std::memset(static_cast<void*>(dyn.get()), 0, sizeof *dyn);
    dyn->refPosition[2] = -10.0f;
    dyn->refPositionPrev[2] = -10.0f;
    dynamics::carClearFrameEvents(*dyn);
    dynamics::carContactSound(*dyn, 1, 0, 0.4f);  // another car: 0.8 of full strength
    float one = 0.0f;
    int kind = -1, detail = -1;
    const float heard = dynamics::contact_sound_level(*dyn, &one, &kind, &detail);
    ASSERT_EQ(kind, 1);
    const struct {
        int cameraKind, insideCar, playedBack;
        bool heard;
    } cases[] = {
        {1, 0, 0, true},    // the driver's view of this car, live
        {0, 0, 0, true},    // the cockpit of this car, live
        {1, 3, 0, false},   // inside another car
        {1, -1, 0, false},  // a chase view
        {1, 0, 1, false},   // a replay
    };
    for (const auto& c : cases) {
        RaceEntryCar car;
        car.index = 0;
        car.dynamics = dyn.get();
        RaceSoundCameras cameras = soundHeardFrom(c.cameraKind, c.insideCar);
        ASSERT_TRUE(car.updateSound(cameras, c.playedBack));
        if (c.heard) {
            EXPECT_EQ(car.sound.last.contactKind, 1) << c.cameraKind << " " << c.insideCar;
            EXPECT_FLOAT_EQ(car.sound.last.contactLevel, heard);
        } else {
            EXPECT_EQ(car.sound.last.contactKind, -1) << c.insideCar << " " << c.playedBack;
            EXPECT_EQ(car.sound.last.contactLevel, 0.0f);
        }
    }
    dynamics::carClearFrameEvents(*dyn);
    raceDoubles().reset();
}

// A Pod's frame carries the face it took this step for its voice, moved in pitch as the car's
// sounds are; a car of another kind carries no Pod state.
TEST(RaceEntryCarSound, APodsFrameCarriesTheFaceItTook) {
    raceDoubles().reset();
    auto dyn = std::make_unique<dynamics::CarDynamics>();
    std::memset(static_cast<void*>(dyn.get()), 0, sizeof *dyn);
    dyn->refPosition[2] = -10.0f;
    dyn->refPositionPrev[2] = -10.0f;
    const struct {
        uint8_t kind, newFace;
        bool pod;
    } cases[] = {{dynamics::kKindPod, 5, true}, {dynamics::kKindPod, 0, true}, {dynamics::kKindNone, 5, false},
                 {dynamics::kKindWingGtr, 5, false}};
    for (const auto& c : cases) {
        dyn->params.kind = c.kind;
        dyn->podNewFace = c.newFace;
        RaceEntryCar car;
        car.index = 0;
        car.dynamics = dyn.get();
        RaceSoundCameras cameras;
        cameras.view[0].previousValid = true;
        cameras.view[0].previousEye[2] = 5.524167f;  // towards the car at the speed of sound: D = 2
        ASSERT_TRUE(car.updateSound(cameras, 0));
        EXPECT_EQ(car.sound.last.pod, c.pod) << int(c.kind);
        if (!c.pod) continue;
        EXPECT_EQ(car.sound.last.podKind, c.newFace);
        EXPECT_EQ(car.sound.last.podVolume, 1.0f);
        EXPECT_NEAR(car.sound.last.podPitch, 2.0f, 1e-5f);
    }
    raceDoubles().reset();
}

TEST(RaceCarEquipments, ASpecificationNeedsTheCarDatabase) {
    CarEquipments car;
    car.parts[0] = 1;
    dynamics::CarSpec spec{};
    LogCapture log;
    EXPECT_FALSE(car.getSpec(spec));
    EXPECT_EQ(spec.marker, 0);
    EXPECT_TRUE(log.contains("PC: car build sheet: the car database is not loaded")) << log.text();
}

}  // namespace
