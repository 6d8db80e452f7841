// The game's main loop on its game thread: the boot, the opening, the load at start, the mode
// dispatch from the menu state, the attract demos; and the race memory around races.
#include "flow_doubles.h"
#include "camera_track_builder/camera_track_builder.h"
#include "console/storage/cd_stream.h"
#include "console/storage/host_files.h"
#include "console/storage/storage_locks.h"
#include "files_fixture.h"
#include "flow_fixture.h"
#include "base/memory/unit_arena.h"
#include "game/carmodel/tyre_model.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"
#include "game/file/file_load.h"
#include "game/flow/game_main.h"
#include "game/flow/race_memory.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/car/showroom_presets.h"
#include "kernel/allocator.h"
#include "kernel/game_heap.h"
#include "support/log_capture.h"

namespace {

using Strings = std::vector<std::string>;

class MainLoopTest : public FlowTest {
public:
    void SetUp() override {
        FlowTest::SetUp();
        flowScript = FlowScript{};
        flowTraceClear();
        kzqx_game::GameStatus::create();
        gameStatus->reset();
        // The presets' files are not part of these tests.
        region_set_course_region_hook(flowNoteRegion);
        setShowroomFileReader([](const char*, void*, int32_t, int*) -> void* { return nullptr; });
    }

    // Runs the game's main on its own game thread, raising blanks until the script is used up.
    Strings runGame() {
        run([] {
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            gameMain(1, argv);
        });
        for (int i = 0; i < 1000 && !ended(); ++i) field();
        EXPECT_TRUE(ended()) << "the main loop did not reach the end of its script";
        return flowTrace();
    }

    bool ended() {
        Strings t = flowTrace();
        return !t.empty() && t.back() == "end";
    }

    // The calls of the trace after the first one equal to the mark.
    static Strings after(const Strings& trace, const std::string& mark) {
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i] == mark) return Strings(trace.begin() + long(i) + 1, trace.end());
        return {};
    }
};

TEST_F(MainLoopTest, BootRunsInOrderAndReleasesTheRunner) {
    flowScript.newGame = true;
    Strings trace = runGame();
    Strings expected = {"sysconf_lock_create", "fsMount kz8.vol", "regionSelect 3", "fonts", "loadSoundEffectBanks",
                        "databases", "linkInit", "fileQueueReset", "memory-card notice", "movie stream/opening.pss 640x448 111",
                        "challenge 1", "title", "end"};
    EXPECT_EQ(trace, expected);
    EXPECT_NE(objectRunnerThread(), -1);
    EXPECT_NE(GameContext::instance().status(), nullptr);  // a fresh guest garage
    EXPECT_EQ(GameContext::instance().status()->fixed.day, 1);
    EXPECT_NE(ProductConfig::instance(), nullptr);
    EXPECT_NE(MenuCarHolder::instance(), nullptr);
    EXPECT_NE(showroomPresets(), nullptr);
    EXPECT_GT(raceAllocator().largestFree(), 0x3F0000u);
}

TEST_F(MainLoopTest, LoadAtStartUnlessNewGame) {
    struct Case {
        bool newGame;
        bool loads;
        bool championship;
        Strings expected;
    };
    const Case cases[] = {
        {true, true, true, {"challenge 1", "title", "end"}},
        {false, false, false, {"card 27", "challenge 1", "title", "end"}},
        {false, true, false, {"card 27", "regionSelect 3", "arcade unlock", "challenge 1", "title", "end"}},
        {false, true, true,
         {"card 27", "regionSelect 3", "arcade unlock", "challenge scope begin", "championship resumed",
          "challenge scope end", "challenge 1", "title", "end"}},
    };
    for (const Case& c : cases) {
        SetUp();
        flowScript.newGame = c.newGame;
        flowScript.loadSucceeds = c.loads;
        flowScript.championshipInLoad = c.championship;
        Strings trace = after(runGame(), "movie stream/opening.pss 640x448 111");
        EXPECT_EQ(trace, c.expected) << c.newGame << c.loads << c.championship;
        TearDown();
    }
    SetUp();
}

TEST_F(MainLoopTest, ModeChosenOnTheTitleRunsItsHandler) {
    flowScript.newGame = true;
    flowScript.titleResults = {8, 26};
    flowScript.loadSucceeds = true;
    LogCapture log;
    Strings trace = after(runGame(), "movie stream/opening.pss 640x448 111");
    Strings expected = {"challenge 1", "title", "challenge 108", "free run",       "challenge 1", "title",
                        "challenge 126", "card 26", "regionSelect 3", "arcade unlock", "challenge 1", "title",
                        "end"};
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(log.contains("game: mode 8 (free run)"));
    EXPECT_EQ(gameStatus->menuState.runningKind, 7);
}

TEST_F(MainLoopTest, ModeDispatchTable) {
    struct Case {
        int mode;
        Strings calls;
        int runningKind;  // -1: left as it was
    };
    const Case cases[] = {
        {0, {}, -1},
        {1, {"arcade"}, -1},
        {2, {"challenge scope begin", "championship", "challenge scope end"}, 2},
        {3, {"career race"}, 2},
        {4, {"career race"}, 2},
        {5, {"race preview"}, -1},
        {6, {"licence test"}, 4},
        {7, {"machine test"}, 5},
        {8, {"free run"}, 7},
        {9, {"options"}, -1},
        {10, {}, -1},
        {11, {"replay theatre"}, -1},
        {12, {"demonstration"}, -1},
        {13, {"logger"}, -1},
        {14, {}, -1},
        {23, {}, -1},
        {24, {"card 24 with buffer"}, -1},
        {25, {"card 25 with buffer"}, -1},
        {26, {"card 26"}, -1},
        {27, {}, -1},
        {29, {}, -1},
        {30, {}, -1},
        {-1, {}, -1},
    };
    uint32_t freeBefore = gameHeapFreeTotal();
    for (const Case& c : cases) {
        flowTraceClear();
        gameStatus->menuState.runningKind = 99;
        run([&] { runGameMode(c.mode); });
        EXPECT_EQ(flowTrace(), c.calls) << "mode " << c.mode;
        EXPECT_EQ(gameStatus->menuState.runningKind, c.runningKind < 0 ? 99 : c.runningKind) << "mode " << c.mode;
    }
    // The card screens' buffers were given back (an aligned block may leave one header behind).
    EXPECT_LE(freeBefore - gameHeapFreeTotal(), 16u);
}

TEST_F(MainLoopTest, IdleTitleRunsFiveDemosThenTheOpening) {
    flowScript.newGame = true;
    flowScript.titleResults = {-1, -1};
    flowScript.demoResults = {false, false, false, false, false, false, true};
    Strings trace = after(runGame(), "movie stream/opening.pss 640x448 111");
    Strings expected = {"challenge 1", "title", "challenge 0", "demo", "demo", "demo", "demo", "demo",
                        "movie stream/opening.pss 640x448 111", "challenge 1", "title", "challenge 0", "demo",
                        "demo", "challenge 1", "title", "end"};
    EXPECT_EQ(trace, expected);
}

// A camera-track set of n cameras along a 1000 m lap, as the builder writes it.
std::string mainLoopTrackFile(int cameras) {
    camtrackbuild::Set set;
    for (int i = 0; i < cameras; ++i)
        set.tracks.push_back(camtrackbuild::straightTrack(40.0f * float(i), 40.0f * float(i) + 60.0f, 0, 0, 1));
    std::vector<uint8_t> bytes = camtrackbuild::build(set);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(MainLoopTest, RaceMemoryIsMadeAndFreedOnce) {
    // The camera tracks and the brake file come from the data folder through the game's loads:
    // the start track is larger than the console's buffer, the attach track is damaged.
    GameFolders folders{"race"};
    const std::string startTrack = mainLoopTrackFile(60);
    ASSERT_GT(startTrack.size(), 0x4000u);
    ASSERT_EQ(startTrack.size() % 64, 0u);
    folders.put("data\\cameras\\start.cam", startTrack);
    folders.put("data\\cameras\\attach.cam", "attach track");
    // A brake file with no textures or tables, its header followed by a marker.
    std::string brakeFile(40, '\0');
    brakeFile += std::string("brake table") + std::string(13, '\0');
    folders.put("data\\race\\brake.bin", brakeFile);
    folders.start();
    // The file services start afresh in this test's kernel: ids of semaphores kept from the
    // tests before would name other semaphores now.
    storage_forget_locks();
    host_files_forget();
    cd_streams_forget();
    fileLoadsForget();
    run([] { fileSystemInit("kz8.vol"); });
    uint32_t freeBefore = gameHeapFreeTotal();
    std::string brake;
    uint32_t startCameras = 0;
    const CameraTrackRecord* startFound = nullptr;
    bool attachLoaded = true;
    LogCapture log;
    run([&] {
        raceEnter(0x20000, 2);
        uint32_t count = 0;
        CameraTrackSet start = raceCameraTrack(0);
        const CameraTrackRecord* tracks = CameraTrack::tracks(start, count);
        startCameras = count;
        // 2390 m lies only in the last camera's stretch, 2360..2420 m.
        startFound = CameraTrack::coverSearchAt(start, 2390, true);
        if (tracks && startFound != &tracks[59]) startFound = nullptr;
        attachLoaded = raceCameraTrack(1).data != nullptr;
        brake = raceBrakeFile() ? static_cast<const char*>(raceBrakeFile()) + 40 : "(nothing)";
        // The tyres draw their brakes from the relocated file while the race holds it.
        EXPECT_EQ(tyreDrawSettings().brakeFile, raceBrakeFile());
        EXPECT_EQ(raceCourseArena().unitSize(), 0xd00000u);
        EXPECT_EQ(raceCourseArena().freeCount(), 1);
        EXPECT_NE(raceControlBlocks(), nullptr);
        EXPECT_EQ(raceControlBlockSize(), 0x20000u);
        EXPECT_EQ(raceControlBlockCount(), 2u);
        raceLeave();
        EXPECT_EQ(raceCourseArena().unitSize(), 0u);
        EXPECT_EQ(raceControlBlocks(), nullptr);
        EXPECT_EQ(raceControlBlockCount(), 0u);
        EXPECT_EQ(raceCameraTrack(0).data, nullptr);
        EXPECT_EQ(tyreDrawSettings().brakeFile, nullptr);
        raceLeave();  // nothing is freed twice
        raceEnter(0x20000, 8);
        raceEnter(0x20000, 8);  // entered again without leaving: the first blocks are not lost
        EXPECT_EQ(raceControlBlockCount(), 8u);
        raceLeave();
    });
    EXPECT_EQ(gameHeapFreeTotal(), freeBefore);
    EXPECT_EQ(startCameras, 60u);
    EXPECT_NE(startFound, nullptr);
    EXPECT_FALSE(attachLoaded);
    EXPECT_EQ(brake, "brake table");
    EXPECT_TRUE(log.contains("PC: cameras/start.cam: " + std::to_string(startTrack.size()) +
                             " bytes (retail's buffer 0x4000)\n"))
        << log.text();
    EXPECT_TRUE(log.contains("PC: camera tracks cameras/attach.cam: damaged (")) << log.text();
    storage_forget_locks();
    host_files_forget();
    cd_streams_forget();
    fileLoadsForget();
}

}  // namespace
