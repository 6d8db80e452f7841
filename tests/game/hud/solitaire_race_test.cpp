// The lone player's races: a run recorded and then raced against as the ghost, whose car goes
// where the recorded car went, tick for tick; the replay memory carved into its buffers, with a
// course map too large for the pool's buffer given one of its own; a licence test's medal from
// the race's gold, silver and bronze times, stored in the licence's records with the run's time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conductor_fixture.h"
#include "gl_fixture.h"
#include "game/cars/race_database.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/kinds/licence_test.h"
#include "game/race/kinds/race_solitaire.h"
#include "game/race/kinds/race_solitaire_kinds.h"
#include "game/race/kinds/replay_memory_pool.h"
#include "game/race/setup/saved_race.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "kernel/game_heap.h"
#include "support/log_capture.h"
#include "race_display_fixture.h"
#include "race_doubles.h"

namespace {

// The player's controls of a frame: a launch, steering both ways, a lift and a brake.
RaceControls scripted(int f) {
    RaceControls r{};
    r.flags = 1 | 2;
    r.device = 3;
    r.throttle = int16_t(f < 200 ? 4096 : f % 90 < 60 ? 3000 : 0);
    r.steer = int16_t(f > 60 && f < 140 ? 1100 : f > 160 && f < 220 ? -900 : ((f / 41) % 3 - 1) * 250);
    r.brake = int16_t(f >= 240 && f % 120 < 20 ? 2048 : 0);
    return r;
}

// The player at the pad: each frame's controls go into the player's recording, as the player's
// input records what it reads in a race.
class PlayerAtThePad : public RaceEntryInput {
public:
    explicit PlayerAtThePad(RaceInput& player) : player_(player) {}
    bool inUse() const override { return true; }
    void setVibration(bool) override {}
    void clearEnded() override {}
    AutomobileControlRecord::Manager& recordManager() override { return player_.manager; }
    void read(RaceControls& out) override {
        out = controls ? controls(frame++) : RaceControls{};
        player_.manager.recorder.record(out);
    }
    RaceControls (*controls)(int) = scripted;
    int frame = 0;

private:
    RaceInput& player_;
};

struct CarAt {
    float x, y, z, distance;
    bool operator==(const CarAt&) const = default;
};

CarAt carAt(const dynamics::CarDynamics& c) { return {c.position[0], c.position[1], c.position[2], c.courseDistance}; }

class SolitaireGhost : public ::testing::Test {
protected:
    void SetUp() override {
        fx.emplace();
        physics_use_pool(&noWorkers);
    }
    void TearDown() override {
        physics_use_pool(nullptr);
        fx.reset();
    }
    GameFpMode fp;
    PhysicsPool noWorkers{0};
    std::optional<RaceFixture> fx;
};

TEST_F(SolitaireGhost, ARecordedRunRacedAsTheGhostDrivesTheRecordedCarTickForTick) {
    constexpr int kTicks = 420;
    RaceSolitaire race;
    // The race memory's two per-car blocks (a race object made in it attaches them itself).
    constexpr uint32_t kBlock = 0x20000;
    std::vector<uint8_t> blocks(2 * kBlock);
    race.playerInput.manager.attachBlock(blocks.data(), kBlock);
    race.ghostInput.manager.attachBlock(blocks.data() + kBlock, kBlock);
    fx->addCars(1);
    RaceOrganization& o = fx->organization;
    auto inputs = [](void* r, int id) { return static_cast<RaceBase*>(r)->entryInput(id); };

    // The run: the player drives alone, the controls recorded.
    PlayerAtThePad pad(race.playerInput);
    std::vector<CarAt> recorded;
    {
        DynamicsConductorTimeTrial c;
        fx->start(c, kRaceLive);
        o.bindInputs(&race, inputs);
        race.prepareRunInputs();
        fx->cars[0]->input = &pad;
        c.car(0).raceState = 0;
        for (int t = 0; t < kTicks; ++t) {
            c.step(0);
            recorded.push_back(carAt(c.car(0)));
        }
        race.playerInput.manager.recorder.finish();
    }
    float farthest = 0.0f;
    for (const CarAt& at : recorded) farthest = std::max(farthest, std::hypot(at.x - recorded[0].x, at.z - recorded[0].z));
    ASSERT_GT(farthest, 50.0f) << "the car drove";

    // The player's run becomes the ghost; the next run the player does something else.
    ASSERT_NE(o.setupGhost(0, 0), nullptr);
    ASSERT_EQ(o.entryCount(), 2);
    RaceOrganization::copyGhostRecording(0, blocks.data(), kBlock, 2);  // as setupGhost does over the race memory
    pad.frame = 0;
    pad.controls = [](int f) {
        RaceControls r = scripted(f);
        r.steer = int16_t(-r.steer);
        r.throttle = int16_t(r.throttle / 2);
        return r;
    };
    DynamicsConductorTimeTrial c;
    fx->start(c, kRaceLive);
    o.bindInputs(&race, inputs);
    race.prepareRunInputs();
    ASSERT_EQ(o.entry(1)->input, &race.ghostInput);
    fx->cars[0]->input = &pad;
    c.car(0).raceState = 0;
    c.car(1).raceState = 0;
    int differentFromPlayer = 0;
    for (int t = 0; t < kTicks; ++t) {
        c.step(0);
        ASSERT_EQ(carAt(c.car(1)), recorded[size_t(t)]) << "tick " << t;
        differentFromPlayer += !(carAt(c.car(0)) == recorded[size_t(t)]);
    }
    EXPECT_GT(differentFromPlayer, kTicks / 2) << "the player's car went its own way";
}

// The player records into car 0's block of the race memory and the ghost plays car 1's: a run
// copied there (as the ghost's set-up does) drives the ghost. Kept as the ghost, a run is saved
// as a ghost holding one car, the player's (its equipment, condition and set-up bytes), and the
// first run's controls; loaded into the next race, entry 1 is that car, driven by them.
TEST_F(SolitaireGhost, AKeptRunIsSavedAsAGhostAndLoadsBackAsTheGhostEntry) {
    // The race memory's two per-car blocks (a race object made in it attaches them itself).
    constexpr uint32_t kBlock = 0x8000;
    std::vector<uint8_t> blocks(2 * kBlock), nextBlocks(2 * kBlock);
    fx->addCars(2);
    RaceOrganization& o = fx->organization;
    RaceEntryCar& player = *fx->cars[0];
    RaceEntryCar& other = *fx->cars[1];
    player.information.carCode = 0x1122334455667788ull;
    other.information.carCode = 0x0102030405060708ull;
    dynamics::CarCondition worn;
    worn.setOdometer(123456);
    player.condition = &worn;
    player.setupValue1 = 3, player.wheelMode = 2, player.aidsAllowed = 0, player.tractionAllowed = 1;
    other.setupValue1 = 0, other.wheelMode = 4, other.aidsAllowed = 1, other.tractionAllowed = 0;
    std::vector<RaceControls> given;
    auto ghostPlays = [&given](RaceInput& ghost) {
        ghost.setPlayMode(1);
        ghost.manager.restart();
        for (size_t f = 0; f + 1 < given.size(); ++f) {
            RaceControls r;
            ghost.read(r);
            if (std::memcmp(&r, &given[f], sizeof r) != 0) {
                ADD_FAILURE() << "frame " << f << " throttle " << r.throttle << " / " << given[f].throttle << " ended "
                              << int(ghost.ended);
                return false;
            }
        }
        return true;
    };
    {
        RaceSolitaire live;
        live.organization = &o;
        live.playerInput.manager.attachBlock(blocks.data(), kBlock);
        live.ghostInput.manager.attachBlock(blocks.data() + kBlock, kBlock);
        // The run, recorded by the player's input and by the first run's (whose controls a
        // saved ghost carries).
        ASSERT_NE(live.replayBlock, nullptr);
        for (RaceInput* in : {&live.playerInput, &live.firstRunInput}) in->manager.restart();
        for (int f = 0; f < 40; ++f) {
            given.push_back(scripted(f * 7));
            for (RaceInput* in : {&live.playerInput, &live.firstRunInput}) in->manager.recorder.record(given.back());
        }
        for (RaceInput* in : {&live.playerInput, &live.firstRunInput}) in->manager.recorder.finish();
        RaceOrganization::copyGhostRecording(0, blocks.data(), kBlock, 2);
        live.ghostInput.clearEnded();  // as the ghost's set-up does
        EXPECT_TRUE(ghostPlays(live.ghostInput)) << "the ghost plays car 1's block";

        live.ghostLoaded();
        // The ghost keeps the car it was recorded with, whatever the first entry drives next.
        const uint64_t code = player.information.carCode;
        const dynamics::CarCondition fresh;
        player.information.carCode = other.information.carCode;
        player.condition = &fresh;
        player.setupValue1 = 0, player.wheelMode = 1, player.aidsAllowed = 1, player.tractionAllowed = 0;
        std::vector<uint8_t> saved(live.ghostSize(), 0xEE);
        live.writeGhost(saved.data());
        saved_race::View view;
        ASSERT_TRUE(saved_race::check(saved.data(), saved.size(), &view));
        EXPECT_EQ(view.cars, 1) << "only the player's car";
        EXPECT_EQ(view.recordedInputs, 1u);
        const uint8_t* car = saved.data() + saved_race::carSlot(0);
        uint64_t stored = 0;
        std::memcpy(&stored, car, sizeof stored);
        EXPECT_EQ(stored, code);
        EXPECT_EQ(std::memcmp(car + 464, &worn, sizeof worn), 0) << "the recorded car's condition";
        EXPECT_EQ(car[504], 3);
        EXPECT_EQ(car[506], 2);
        EXPECT_EQ(car[507], 0);
        EXPECT_EQ(car[508], 1);

        // The next race: the ghost file's car becomes entry 1, its controls the ghost's.
        RaceSolitaire next;
        next.organization = &o;
        next.ghostInput.manager.attachBlock(nextBlocks.data() + kBlock, kBlock);
        ASSERT_TRUE(next.loadRecord(1, saved.data(), uint32_t(saved.size())));
        ASSERT_EQ(o.entryCount(), 2);
        const RaceEntryCar* ghost = o.entry(1);
        EXPECT_EQ(ghost->information.carCode, code);
        EXPECT_EQ(ghost->information.inputId, 1);
        EXPECT_EQ(ghost->setupValue1, 1) << "read as a flag";
        EXPECT_EQ(ghost->wheelMode, 2);
        EXPECT_EQ(ghost->aidsAllowed, 0);
        EXPECT_EQ(next.ghostInput.ended, 0u);
        EXPECT_TRUE(ghostPlays(next.ghostInput)) << "the ghost drives the run's controls";
    }
}

// A free run's record, from a card or the logger: as the ghost it drives the ghost (its one
// lap); as the run ("the ghost is the run") it drives the first run, with no ghost entry added,
// and its replay then starts from fresh frame records. A damaged record loads nothing. A free
// run's first run plays the player's best lap, not the whole run.
TEST_F(SolitaireGhost, AFreeRunsRecordLoadsAsItsGhostOrAsTheRunAndItsFirstRunIsTheBestLap) {
    constexpr uint32_t kBlock = 0x8000;
    std::vector<uint8_t> blocks(2 * kBlock), best(kBlock), lap(kBlock);
    fx->addCars(1);
    RaceOrganization& o = fx->organization;
    // The same controls, shifted by `from` frames.
    auto controlsFrom = [](int from) {
        std::vector<RaceControls> out;
        for (int f = 0; f < 40; ++f) out.push_back(scripted((f + from) * 7));
        return out;
    };
    auto plays = [](RaceInput& in, const std::vector<RaceControls>& given) {
        in.setPlayMode(1);
        in.manager.restart();
        for (size_t f = 0; f + 1 < given.size(); ++f) {
            RaceControls r;
            in.read(r);
            if (std::memcmp(&r, &given[f], sizeof r) != 0) return false;
        }
        return true;
    };
    const std::vector<RaceControls> run = controlsFrom(0), bestLap = controlsFrom(100);
    std::vector<uint8_t> saved;
    {
        RaceSolitaire live;
        live.organization = &o;
        live.playerInput.manager.attachBlock(blocks.data(), kBlock);
        for (RaceInput* in : {&live.playerInput, &live.firstRunInput}) in->manager.restart();
        for (const RaceControls& c : run)
            for (RaceInput* in : {&live.playerInput, &live.firstRunInput}) in->manager.recorder.record(c);
        for (RaceInput* in : {&live.playerInput, &live.firstRunInput}) in->manager.recorder.finish();
        saved.assign(live.ghostSize(), 0);
        live.writeGhost(saved.data());
    }
    struct Case {
        const char* what;
        int flag;
        uint32_t size;  // 0: the whole record
        bool ghostPlays, runPlays;
        int entries;
    } cases[] = {
        {"as the ghost", 1, 0, true, false, 2},
        {"as the run", 0, 0, false, true, 1},
        {"damaged", 0, 16, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx.emplace();
        fx->addCars(1);
        RaceFreeRun next;
        next.organization = &fx->organization;
        next.ghostInput.manager.attachBlock(blocks.data() + kBlock, kBlock);
        EXPECT_TRUE(next.loadRecord(c.flag, saved.data(), c.size ? c.size : uint32_t(saved.size())));
        EXPECT_EQ(fx->organization.entryCount(), c.entries);
        EXPECT_EQ(next.ghostIsRun, c.runPlays ? 1 : 0);
        if (c.ghostPlays) {
            EXPECT_TRUE(plays(next.ghostInput, run));
        }
        if (c.runPlays) {
            EXPECT_TRUE(plays(next.firstRunInput, run));
        }
        // The replay of a run loaded as the run starts from fresh frame records.
        uint8_t* frames = next.replayPool.frameBuffer0;
        ASSERT_NE(frames, nullptr);
        std::memset(frames + 8, 0xFF, 4);
        next.start(kRaceReplay);
        EXPECT_EQ(frames[8] | frames[9] | frames[10] | frames[11], c.runPlays ? 0 : 0xFF);
        next.finish();
    }

    // The first run after a lap: the best lap's controls, whatever the player drove after.
    RaceFreeRun after;
    after.organization = &fx->organization;
    // Lap records, as over the race memory's blocks.
    after.playerInput.manager.mode = after.bestLapRecord.mode = AutomobileControlRecord::kOneLap;
    after.playerInput.manager.attachBlock(lap.data(), kBlock);
    after.bestLapRecord.attachBlock(best.data(), kBlock);
    after.playerInput.manager.restart();
    after.bestLapRecord.restart();
    for (size_t f = 0; f < run.size(); ++f) {
        after.playerInput.manager.recorder.record(run[f]);
        after.bestLapRecord.recorder.record(bestLap[f]);
    }
    after.playerInput.manager.recorder.finish();
    after.bestLapRecord.recorder.finish();
    after.ghostLoaded();
    EXPECT_EQ(after.firstRunInput.ended, 0u);
    EXPECT_TRUE(plays(after.firstRunInput, bestLap));
}

TEST(GhostChoice, ARecordedGhostIsTakenAfterTheNextMenuWhenTheGhostOptionIsOn) {
    struct Case {
        bool recorded, option;
        int entries;
    } cases[] = {{true, true, 2}, {true, false, 1}, {false, true, 1}, {false, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recorded << c.option);
        RaceOrganization organization_;
        organization_.setEntries(new RaceEntryPS2());
        organization_.entries->add(new RaceEntryCar());
        raceDoubles().ghostOn = c.option;
        organization_.saveGhost = c.recorded ? 1 : 0;
        QuickMenuContext board;
        board.reset();
        bool pending = false;
        ghostAfterRace(organization_, board, pending);
        EXPECT_EQ(pending, c.recorded);
        EXPECT_EQ(organization_.entryCount(), 1) << "not before the menu";
        ghostAfterMenu(organization_, board, pending, 0);
        EXPECT_FALSE(pending);
        EXPECT_EQ(organization_.entryCount(), c.entries);
        if (c.entries == 2) {
            EXPECT_EQ(organization_.entry(1)->information.inputId, 1) << "driven by the ghost's input";
        }
    }
    raceDoubles().ghostOn = true;
}

TEST(LicenceMusic, TheRaceSongsStopTheMusicAndEveryOtherSourcePlays) {
    raceDoubles().reset();
    raceDoubles().raceSongs = {MusicSongRow{1, nullptr}, MusicSongRow{2, nullptr}};
    raceDoubles().pickedSong = 1;
    RaceOrganization organization;
    struct Case {
        int source;
        std::vector<std::string> calls;
    } cases[] = {{20, {"stop"}}, {27, {"play 27 -1 1.0 0"}}, {-1, {"stop"}}};
    for (const Case& c : cases) {
        raceDoubles().calls.clear();
        RaceLicenseBGM music;
        music.organization = &organization;
        music.play(c.source, 0);
        EXPECT_EQ(raceDoubles().calls, c.calls) << c.source;
    }
    raceDoubles().reset();
}

// --- replay memory -------------------------------------------------------------------------

struct PoolBlock {
    explicit PoolBlock(uint32_t size) : bytes(size + 64) {}
    uint8_t* at() { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bytes.data()) + 63) & ~uintptr_t(63)); }
    std::vector<uint8_t> bytes;
};

TEST(ReplayMemoryPool, TheBlockIsCarvedIntoTheRunsBuffersTheCourseMapAndTheRest) {
    PoolBlock block(ReplayMemoryPool::kBlockSize);
    ReplayMemoryPool pool;
    pool.carve(block.at(), ReplayMemoryPool::kBlockSize);
    struct Piece {
        const char* name;
        uint8_t* at;
        uint32_t size, alignment;
    } pieces[] = {
        {"control 0", pool.controlBuffer0, 0x20000, 16}, {"frames 0", pool.frameBuffer0, 276480, 16},
        {"control 1", pool.controlBuffer1, 0x20000, 16}, {"frames 1", pool.frameBuffer1, 276480, 16},
        {"course map", pool.courseMap, 131072, 64},      {"rest", pool.rest, pool.restSize, 16},
    };
    uint8_t* const begin = block.at();
    uint8_t* const end = begin + ReplayMemoryPool::kBlockSize;
    uint32_t used = 0;
    for (size_t i = 0; i < std::size(pieces); ++i) {
        const Piece& p = pieces[i];
        ASSERT_NE(p.at, nullptr) << p.name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.at) % p.alignment, 0u) << p.name;
        EXPECT_GE(p.at, begin) << p.name;
        EXPECT_LE(p.at + p.size, end) << p.name;
        for (size_t j = 0; j < i; ++j) {
            const Piece& q = pieces[j];
            EXPECT_TRUE(p.at >= q.at + q.size || q.at >= p.at + p.size) << p.name << " overlaps " << q.name;
        }
        used += p.size;
    }
    // 2064384 bytes less the five buffers (1077248 bytes) and the pieces' headers.
    EXPECT_GT(pool.restSize, 2064384u - 1077248u - 6 * 64u);
    EXPECT_LE(used, ReplayMemoryPool::kBlockSize);
    EXPECT_EQ(pool.spare, 0u);
    EXPECT_LT(pool.largestFree(), 64u) << "the rest takes what is left";
}

TEST(ReplayMemoryPool, ResettingTheFramesClearsTheThirdWordOfEachRecordOnly) {
    PoolBlock block(ReplayMemoryPool::kBlockSize);
    ReplayMemoryPool pool;
    pool.carve(block.at(), ReplayMemoryPool::kBlockSize);
    std::memset(pool.frameBuffer0, 0xAB, 276480);
    std::memset(pool.frameBuffer1, 0xCD, 276480);
    pool.resetFrames();
    for (uint8_t* frames : {pool.frameBuffer0, pool.frameBuffer1}) {
        const uint8_t fill = frames[0];
        for (uint32_t r = 0; r < 40; ++r) {
            const uint8_t* record = frames + r * 6912;
            for (uint32_t b = 0; b < 6912; ++b) ASSERT_EQ(record[b], b >= 8 && b < 12 ? 0 : fill) << r << " " << b;
        }
    }
}

TEST(ReplayMemoryPool, ACourseMapTooLargeForThePoolsBufferGetsOneOfItsOwn) {
    gameHeapInit();
    PoolBlock block(ReplayMemoryPool::kBlockSize);
    ReplayMemoryPool pool;
    pool.carve(block.at(), ReplayMemoryPool::kBlockSize);
    uint8_t* const poolMap = pool.courseMap;
    struct Step {
        uint32_t size;
        enum { kPool, kOwn, kNone } buffer;
        uint32_t ownSize;
        const char* log;
    } steps[] = {
        {131072, Step::kPool, 0, nullptr},
        {200000, Step::kOwn, 200000, "PC: logger course map m: 200000 bytes, a buffer of its own (the pool's 0x20000)"},
        {150000, Step::kOwn, 200000, "PC: logger course map m: 150000 bytes, a buffer of its own (the pool's 0x20000)"},
        {100, Step::kPool, 200000, nullptr},
        {0x7FFFFFF0, Step::kNone, 0, "PC: logger course map m: 2147483632 bytes, no memory"},
        {131073, Step::kOwn, 131073, "PC: logger course map m: 131073 bytes, a buffer of its own (the pool's 0x20000)"},
    };
    uint8_t* firstOwn = nullptr;
    for (const Step& s : steps) {
        LogCapture log;
        uint8_t* got = pool.courseMapBuffer("m", s.size);
        SCOPED_TRACE(s.size);
        EXPECT_EQ(pool.ownCourseMapSize, s.ownSize);
        if (s.buffer == Step::kPool) {
            EXPECT_EQ(got, poolMap);
        } else if (s.buffer == Step::kOwn) {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got, pool.ownCourseMap);
            EXPECT_NE(got, poolMap);
            if (!firstOwn) firstOwn = got;
            if (s.size == 150000) {
                EXPECT_EQ(got, firstOwn) << "a smaller map reuses the own buffer";
            }
        } else {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(pool.courseMap, poolMap) << "the pool's buffer is in use again";
        }
        if (got) {
            EXPECT_EQ(pool.courseMap, got);
        }
        if (s.log) {
            EXPECT_TRUE(log.contains(s.log)) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
        }
    }
}

// --- licence tests -----------------------------------------------------------------------

TEST(LicenceTest, TheRaceIdNamesTheLicenceAndTheTest) {
    struct Case {
        const char* id;
        int licence, test;
    } cases[] = {{"L0B0001", 0, 0}, {"L0A0003", 1, 2}, {"LIB0008", 2, 7}, {"LIA0001", 3, 0},
                 {"L0S0005", 4, 4}, {"L0R0002", 5, 1}, {"ACHA0201", -1, -1}};
    for (const Case& c : cases) {
        int licence = 9, test = 9;
        licenceTestOfRace(c.id, &licence, &test);
        EXPECT_EQ(licence, c.licence) << c.id;
        if (c.licence >= 0 && c.test >= 0) {
            EXPECT_EQ(test, c.test) << c.id;
        }
    }
}

// A licence test's run ending at the finish line with a time, against the race's gold, silver
// and bronze times.
class LicenceRun : public RaceDisplayFixture {
protected:
    static constexpr uint32_t kGold = 60000, kSilver = 65000, kBronze = 70000;
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        RaceDoubles::Event event{nameToCode("L0B0003"), {}};
        event.row.rankTimes[0] = kGold;
        event.row.rankTimes[1] = kSilver;
        event.row.rankTimes[2] = kBronze;
        raceDoubles().events.push_back(event);
        organization_.raceDataBase = &db_;
        organization_.eventCode = nameToCode("L0B0003");
        status_.reset();
    }
    void TearDown() override {
        organization_.raceDataBase = nullptr;
        raceDoubles().events.clear();
        RaceDisplayFixture::TearDown();
    }
    // The test's run finishing in time ms: the conductor's medal, then the runner's records.
    int finishIn(LicenceTestRun& run, uint32_t time) {
        organization_.reset();
        DynamicsConductorLicense conductor;
        conductor.setOrganization(&organization_);
        conductor.count = 1;
        conductor.options.licenseType = 2;
        conductor.licenceFinish(0, 10000 + time, time);
        run.status = &status_;
        run.organization = &organization_;
        return run.recordResult();
    }
    RaceDataBase db_;
    kzqx_game::GameStatus status_;
};

TEST_F(LicenceRun, TheTimeEarnsTheMedalOfTheRacesLimitsAndIsStoredWithTheTestsBestRuns) {
    struct Case {
        uint32_t time;
        int result;  // 0 gold, 1 silver, 2 bronze, -1 none
    } cases[] = {{59999, 0}, {kGold, 0}, {kGold + 1, 1}, {kSilver, 1}, {kSilver + 1, 2}, {kBronze, 2}, {kBronze + 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        status_.reset();
        LicenceTestRun run;
        std::snprintf(run.raceId, sizeof run.raceId, "L0B0003");
        licenceTestOfRace(run.raceId, &run.licence, &run.test);
        const int rank = finishIn(run, c.time);
        run.organization = nullptr;
        EXPECT_EQ(status_.licenses.result(0, 2), c.result);
        EXPECT_EQ(run.bestResult, c.result < 0 ? 3 : c.result);
        // Every finished time is one of the test's best runs, medal or not.
        EXPECT_EQ(rank, 0);
        EXPECT_EQ(status_.licenses.test(0, 2)->times[0], c.time);
        EXPECT_EQ(status_.licenses.test(0, 2)->times[1], kNoTime);
        for (int t = 0; t < 8; ++t) {
            if (t != 2) {
                EXPECT_EQ(status_.licenses.result(0, t), -1) << t;
            }
        }
    }
    // Runs of one visit: the better medal stays, the best of the visit is kept, the times rank.
    LicenceTestRun run;
    std::snprintf(run.raceId, sizeof run.raceId, "L0B0003");
    licenceTestOfRace(run.raceId, &run.licence, &run.test);
    status_.reset();
    EXPECT_EQ(finishIn(run, kSilver), 0);
    EXPECT_EQ(finishIn(run, kGold - 5), 0);
    EXPECT_EQ(finishIn(run, kBronze), 2);
    run.organization = nullptr;
    EXPECT_EQ(status_.licenses.result(0, 2), 0) << "a bronze after a gold changes nothing";
    EXPECT_EQ(run.bestResult, 0);
    const LicenseTest* t = status_.licenses.test(0, 2);
    EXPECT_EQ(t->times[0], kGold - 5);
    EXPECT_EQ(t->times[1], kSilver);
    EXPECT_EQ(t->times[2], kBronze);
    // A time past what the records hold is not stored.
    EXPECT_EQ(finishIn(run, 0x400000), -1);
    EXPECT_EQ(t->times[3], kNoTime);
    // A run that did not finish (no time) stores nothing.
    organization_.reset();
    run.organization = &organization_;
    EXPECT_EQ(run.recordResult(), -1);
    run.organization = nullptr;
    EXPECT_EQ(t->times[3], kNoTime);
}

TEST(LicenceResult, TheLicenceIsReportedClearedAndAllGoldOnlyWhenItBecomesSo) {
    kzqx_game::GameStatus status;
    status.reset();
    LicenseRecords& records = status.licenses;
    // Prize levels: 2 gold, 3 silver, 4 bronze; 1 (time over) and anything else none.
    struct Case {
        int level, result;
    } levels[] = {{2, 0}, {3, 1}, {4, 2}, {1, -1}, {5, -1}, {0, -1}, {-1, -1}};
    for (const Case& c : levels) {
        records.reset();
        int licence = 9;
        uint32_t flags = 0;
        EXPECT_EQ(licenceResult(records, c.level, "L0A0004", &licence, &flags), c.result) << c.level;
        EXPECT_EQ(records.result(1, 3), c.result) << c.level;
        if (c.level > 0) {
            EXPECT_EQ(licence, 1) << c.level;
        }
        EXPECT_EQ(flags, 0u);
    }
    records.reset();
    for (int t = 0; t < 7; ++t) records.setResult(3, t, 0);
    char id[] = "LIA0008";
    int licence = -1;
    uint32_t flags = 0x10;  // the caller's bits stay
    EXPECT_EQ(licenceResult(records, 3, id, &licence, &flags), 1);
    EXPECT_EQ(licence, 3);
    EXPECT_EQ(flags, 0x11u) << "cleared now, not all gold";
    flags = 0;
    EXPECT_EQ(licenceResult(records, 2, id, &licence, &flags), 0);
    EXPECT_EQ(flags, 2u) << "all gold now; it was cleared before";
    flags = 0;
    EXPECT_EQ(licenceResult(records, 2, id, &licence, &flags), 0);
    EXPECT_EQ(flags, 0u) << "a gold again changes nothing";
}

}  // namespace
