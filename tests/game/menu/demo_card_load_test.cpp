// The demo card in slot 2 loaded through the demo disc's game-load page, played by scripted
// presses as the career's LOAD runs it: the career comes back with licence B's first seven tests
// passed and its last test still to run. Its best-lap record loaded through the file browser as
// the data logger loads a track: the time trial's run, its controls frame for frame. Its other
// program's save read as the file list reads it, and the file operations over the demo card as
// the walk plays them: its record copied to card 1 and the copy deleted.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "game_memory_pages.h"
#include "demo_card.h"
#include "demo_logger.h"
#include "demo_memorycard.h"
#include "demo_other_save.h"
#include "demo_replays.h"
#include "demo_track.h"
#include "console/storage/storage_locks.h"
#include "game/control/race_control_record.h"
#include "game/database/name_code.h"
#include "game/dynamics/car_controls.h"
#include "game/race/kinds/logger_run.h"
#include "game/race/object/saved_race_kinds.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"
#include "game/file/memcard_library.h"
#include "game/flow/game_object.h"
#include "game/menu/memcard/card_icon.h"
#include "game/menu/memcard/memcard_file.h"
#include "game/menu/memcard/memcard_names.h"
#include "game/menu/screens/memcard_views.h"
#include "game/race/setup/saved_race.h"
#include "memcard_game_pages_fixture.h"
#include "page_builder/page_script.h"
#include "support/log_capture.h"

using namespace kzqx_menu;

namespace {

class DemoCardLoad : public MemcardGamePagesTest {
protected:
    bool withSecondCard() const override { return true; }
    void SetUp() override {
        MemcardGamePagesTest::SetUp();
        pagesInGameMemory();
        std::string error;
        std::vector<pagebuild::LinkPage> links;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoMemorycardMbl, &links, &error)) << error;
        gameFiles()["menu/memorycard.mbl"] = pagebuild::build(links);
        pagebuild::PageBinary binary;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoMemorycardSavePmb, &binary, &error)) << error;
        gameFiles()["menu/US/memorycard2.pmb"] = pagebuild::build(binary);
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoMemorycardFilesPmb, &binary, &error)) << error;
        gameFiles()["menu/US/memorycard3.pmb"] = pagebuild::build(binary);
        ASSERT_TRUE(fixtures::write_demo_card(secondCard().string() + "/"));
    }
    void TearDown() override {
        pagesOutOfGameMemory();
        MemcardGamePagesTest::TearDown();
    }
};

TEST_F(DemoCardLoad, CardTwosSaveLoadsTheCareerWithSevenTestsOfLicenceBPassed) {
    running_.menuState.memorycard[0] = 0;  // the walk's save went to card 1 before
    // Right to card 2, decide; the question starts on "no": left to "yes", decide. The screen
    // ends by itself once loaded.
    LogCapture log;
    EXPECT_EQ(runWith(26, {kMcPadRight, kMcPadDecide, kMcPadLeft, kMcPadDecide}), 1);
    EXPECT_TRUE(log.contains("PC: memory card: the game was loaded from card 2")) << log.text();
    // Every window the load opens is a layer of the page.
    EXPECT_FALSE(log.contains("menus: cannot")) << log.text();
    EXPECT_FALSE(log.contains("has no layer")) << log.text();
    EXPECT_EQ(running_.fixed.credits, 20000);
    for (int t = 0; t < 7; ++t) EXPECT_GE(running_.licenses.result(0, t), 0) << t;
    EXPECT_EQ(running_.licenses.result(0, 7), -1);
    EXPECT_TRUE(running_.licenses.isCleared(0, true)) << "the last test opens";
    EXPECT_FALSE(running_.licenses.isCleared(0, false)) << "the licence is not earned yet";
    EXPECT_EQ(running_.menuState.memorycard[0], 4) << "the slot used is remembered";
}

TEST_F(DemoCardLoad, CardOneWithoutAGameSaveOffersOnlyItsMessage) {
    // Card 1 holds no game save: its one button rebuilds the card choice; cancel leaves.
    LogCapture log;
    EXPECT_EQ(runWith(26, {kMcPadDecide, kMcPadDecide, kMcPadCancel}), 0);
    EXPECT_FALSE(log.contains("has no layer")) << log.text();
    EXPECT_EQ(running_.licenses.result(0, 0), -1);
}

TEST_F(DemoCardLoad, CardTwosBestLapRecordLoadsAsTheLoggersTrack) {
    // The logger's track load (no course or race filter). The cards were seen before (the game's
    // start checks them), and card 1 has no record: the browser starts on card 2's; the record,
    // its menu's load, "yes"; the screen ends by itself once loaded.
    memcardCheck(0);
    memcardCheck(4);
    uint8_t summary[104] = {};
    LogCapture log;
    // The browser's pages fade in and its cards are listed before it takes a press.
    std::vector<uint32_t> script;
    for (uint32_t press : {kMcPadDecide, kMcPadDecide, kMcPadDecide}) {
        script.insert(script.end(), 120, 0u);
        script.push_back(press);
    }
    const int32_t loaded = runOnGameThread(script, [&summary] {
        return kzqx_menu::runMemorycardControl(21, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, summary);
    });
    ASSERT_EQ(loaded, 1) << log.text();
    EXPECT_FALSE(log.contains("has no layer")) << log.text();
    // A best-lap record's summary; what the logger shows of the track and filters a second
    // track by.
    EXPECT_EQ(summary[0], 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(summary + 40), "DEMO RUN");
    EXPECT_EQ(summary[84], 3) << "a time trial";
    EXPECT_EQ(summary[88], 1) << "its first course";
    // The run has no lap: the card screen's time shows the empty time's placeholders, as a
    // record with no time does, not the time of an unsigned -1 (1193:02'47.295).
    kzqx_menu::MemorycardBestlapReplayFile record(-1, nullptr);
    for (int i = 0; i < 96; i += 4) record.summary.setI32(size_t(i), int32_t(uint32_t(summary[i]) | uint32_t(summary[i + 1]) << 8 |
                                                                      uint32_t(summary[i + 2]) << 16 | uint32_t(summary[i + 3]) << 24));
    char shown[64] = "";
    kzqx_menu::memorycardDetailText("b_pt_time", &record, shown, sizeof shown);
    EXPECT_STREQ(shown, "\x7F'\x7F\x7F.\x7F\x7F\x7F") << "the blank digit in each digit's place";

    // The record's folder: a best-lap save of the game's own whose name keys its kind and course.
    const std::string folder = fixtures::demo_track_folder();
    ASSERT_TRUE(isOwnSaveName(folder.c_str()));
    EXPECT_EQ(folder[12], 'B');
    const SaveNameKey key = saveNameFields(decodeSaveName(folder.c_str()));
    EXPECT_EQ(key.valueA, 3);
    EXPECT_EQ(key.valueB, 1);

    // The replay buffer holds the run: the time trial on the demo loop in the wagon.
    saved_race::View view;
    ASSERT_TRUE(saved_race::check(savedRaceReplayBuffer(), saved_race::kReplayBufferSize, &view)) << log.text();
    EXPECT_STREQ(view.name, "RaceTimeTrial");
    EXPECT_EQ(view.eventCode, nameToCode("AT010001"));
    EXPECT_EQ(view.courseCode, nameToCode("a"));
    ASSERT_EQ(view.cars, 1);
    uint64_t car = 0;
    std::memcpy(&car, view.car(0), 8);
    EXPECT_EQ(car, nameToCode("car_b1"));
    ASSERT_EQ(view.recordedInputs, 1u);
    // Played back, the accelerator held 1500 frames, then the brake 120, then nothing; of the
    // 1800 frames recorded the last is the end.
    std::vector<uint8_t> block(0x20000);
    AutomobileControlRecord::Manager manager;
    manager.attachBlock(block.data(), uint32_t(block.size()));
    ASSERT_NE(manager.load(view.controls(), view.controlsSize(), false), nullptr);
    manager.recorder.reset();
    int played = 0, throttleFrames = 0, brakeFrames = 0, wrong = 0;
    for (int f = 0; f < 1900 && !manager.recorder.ended; ++f) {
        RaceControls c{};
        manager.recorder.nextFrame(c);
        if (manager.recorder.ended) break;
        ++played;
        throttleFrames += c.throttle == 4096;
        brakeFrames += c.brake == 4096;
        const bool expected = f < 1500 ? c.throttle == 4096 && c.brake == 0
                              : f < 1620 ? c.throttle == 0 && c.brake == 4096
                                         : c.throttle == 0 && c.brake == 0;
        wrong += !expected || c.steer != 0;
    }
    EXPECT_EQ(played, 1799);
    EXPECT_EQ(throttleFrames, 1500);
    EXPECT_EQ(brakeFrames, 120);
    EXPECT_EQ(wrong, 0);
}

// The logger mode's track A from card 2's best-lap record: the record's race (the time trial on
// the demo loop) made in the mode's own memory over an organisation of its own, the record's run
// its one car the wagon, the first entry named from the card's summary. A load that loads
// nothing (the browser left) keeps that race.
TEST_F(DemoCardLoad, TheLoggerModesTrackAIsCardTwosBestLapRecord) {
    memcardCheck(0);
    memcardCheck(4);
    auto script = [](std::initializer_list<uint32_t> presses) {
        std::vector<uint32_t> s;
        for (uint32_t press : presses) {
            s.insert(s.end(), 120, 0u);
            s.push_back(press);
        }
        return s;
    };
    LoggerModeRace own;
    LogCapture log;
    bool loaded = false;
    runOnGameThread(script({kMcPadDecide, kMcPadDecide, kMcPadDecide}), [&] {
        loaded = own.loadTrackA();
        return 0;
    });
    ASSERT_TRUE(loaded) << log.text();
    ASSERT_NE(own.organization, nullptr);
    ASSERT_NE(own.race, nullptr);
    EXPECT_EQ(own.organization->race, static_cast<void*>(own.race)) << "the organisation's race";
    EXPECT_EQ(own.organization->courseCode, nameToCode("a"));
    EXPECT_TRUE(log.contains("logger: track A loaded: RaceTimeTrial on course " +
                             std::to_string(uint32_t(nameToCode("a")))))
        << log.text();
    ASSERT_NE(own.organization->entry(0), nullptr);
    EXPECT_STREQ(own.organization->entry(0)->driverName, "DEMO RUN") << "the record's comment";
    EXPECT_EQ(own.organization->entryCount(), 1);
    EXPECT_EQ(own.organization->entry(0)->information.carCode, nameToCode("car_b1")) << "the wagon";

    RaceOrganization* before = own.organization;
    log.clear();
    runOnGameThread(script({kMcPadCancel}), [&] {
        loaded = own.loadTrackA();
        return 0;
    });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(own.organization, before);
    EXPECT_FALSE(log.contains("track A loaded")) << log.text();
    own.release();
    EXPECT_EQ(own.organization, nullptr);
    EXPECT_EQ(own.race, nullptr);
}

// The logger over the mode's track A, TRACK B (one down) chosen on its top page: the card screen
// offers the records of the race's course and kind, card 2's record loads as track B beside track
// A, and the logger runs again over both.
TEST_F(DemoCardLoad, TheLoggersTrackBIsARecordOfTheSameCourseAndKind) {
    // The kernel was reset for the test: the storage's locks that the tests before made are gone.
    storage_forget_locks();
    memcardCheck(0);
    memcardCheck(4);
    std::string error;
    std::vector<pagebuild::LinkPage> links;
    ASSERT_TRUE(pagebuild::parseLinkScript(kDemoLoggerMbl, &links, &error)) << error;
    gameFiles()["menu/logger.mbl"] = pagebuild::build(links);
    pagebuild::PageBinary binary;
    ASSERT_TRUE(pagebuild::parsePageScript(kDemoLoggerPmb, &binary, &error)) << error;
    gameFiles()["menu/US/logger1.pmb"] = pagebuild::build(binary);
    // The logger's windows take the pad as the object runner ticks its screen.
    kzqx_menu::setFieldWaiter([](int n) {
        for (int i = 0; i < n; ++i)
            if (GameObject* screen = requestedActiveObject()) screen->tick();
        fields() += n;
        handOn(n);
    });
    auto script = [](std::initializer_list<uint32_t> presses) {
        std::vector<uint32_t> s;
        for (uint32_t press : presses) {
            s.insert(s.end(), 120, 0u);
            s.push_back(press);
        }
        return s;
    };
    LoggerModeRace own;
    LogCapture log;
    // Track A's load; TRACK B; the record, its menu's load, "yes"; cancel on the top page again.
    EXPECT_EQ(runOnGameThread(script({kMcPadDecide, kMcPadDecide, kMcPadDecide, kMcPadDown, kMcPadDecide, kMcPadDecide,
                                      kMcPadDecide, kMcPadDecide, kMcPadCancel}),
                              [&] { return own.loadTrackA() ? kzqx_menu::runLoggerControl(own.organization) : 0; }),
              1)
        << log.text();
    const std::vector<std::string> lines = log.lines();
    size_t at = 0;
    for (const char* part : {"logger: track A loaded", "logger: page \"top\" left (state 4, next 2)",
                             "PC: memory card: card 2 lists 1 file", "was loaded from card 2", "logger: track B loaded",
                             "logger: page \"top\"", "logger: page \"top\" left (state 4, next 0)", "logger: ends"}) {
        while (at < lines.size() && lines[at].find(part) == std::string::npos) ++at;
        EXPECT_LT(at, lines.size()) << "no \"" << part << "\" after the lines before\n" << log.text();
        if (at < lines.size()) ++at;
    }
    EXPECT_FALSE(log.contains("has no layer")) << log.text();
    EXPECT_EQ(loggerRace(), nullptr) << "the logger over";
    // Track B's car beside track A's, named from its card's summary.
    ASSERT_EQ(own.organization->entryCount(), 2);
    EXPECT_STREQ(own.organization->entry(1)->driverName, "DEMO RUN");
    EXPECT_EQ(own.organization->entry(1)->information.carCode, nameToCode("car_b1"));
}

TEST_F(DemoCardLoad, TheOtherProgramsSaveShowsItsTitleAndItsIconModel) {
    memcardCheck(4);
    MemcardEntry entry{};
    const std::string path = std::string("/") + fixtures::kDemoOtherSaveFolder;
    ASSERT_EQ(memcardListDir(4, path.c_str(), &entry, 0, 1), kMemcardDone);
    ASSERT_EQ(memcardListedCount(4), 1);
    MemorycardFile* file = makeMemorycardFile(nullptr, 0, entry);
    auto* other = dynamic_cast<MemorycardOtherPS2File*>(file);
    ASSERT_NE(other, nullptr) << "a folder not named as the game's saves are";
    LogCapture log;
    ASSERT_TRUE(other->loadHeader(4)) << log.text();
    EXPECT_STREQ(other->infoLayerName(), "info_other");
    // The title's two lines as the description stores them, plain ASCII that the conversion
    // keeps.
    EXPECT_EQ(other->titleText(), std::string(fixtures::kDemoOtherSaveTitle1) + fixtures::kDemoOtherSaveTitle2);
    EXPECT_EQ(other->titleLineBreak(), int(std::strlen(fixtures::kDemoOtherSaveTitle1)));
    // The icon model: the square's two triangles, its coded texture unpacked into the two colours'
    // halves of the 128 x 128 picture.
    std::vector<uint8_t> heap(262144);
    cardIconHeapAttach(1, heap.data(), uint32_t(heap.size()));
    EXPECT_TRUE(other->loadIcon(4, 0));
    EXPECT_TRUE(other->iconTried());
    ASSERT_TRUE(other->hasIconModel()) << log.text();
    EXPECT_EQ(other->model->shapes, 1);
    EXPECT_EQ(other->model->vertexCount, 3 * int(fixtures::kDemoOtherSaveTriangles));
    const uint16_t* texture = other->model->textureData();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture[0] & 0x7FFF, 0x7C1F);
    EXPECT_EQ(texture[8191] & 0x7FFF, 0x7C1F);
    EXPECT_EQ(texture[8192] & 0x7FFF, 0x03E0);
    EXPECT_EQ(texture[16383] & 0x7FFF, 0x03E0);
    EXPECT_FALSE(log.contains("refused")) << log.text();
    other->releaseIcon(1);
    cardIconHeapDetach(1);
    endMemorycardFile(file, false);
}

TEST_F(DemoCardLoad, TheFileOperationsCopyCardTwosRecordToCardOneAndDeleteTheCopy) {
    memcardCheck(0);
    memcardCheck(4);
    const std::string record = fixtures::demo_track_folder();
    // Each press after the pages have faded in and the cards are listed.
    auto script = [](std::initializer_list<uint32_t> presses) {
        std::vector<uint32_t> s;
        for (uint32_t press : presses) {
            s.insert(s.end(), 120, 0u);
            s.push_back(press);
        }
        return s;
    };
    using Files = std::map<std::string, std::vector<uint8_t>>;
    auto filesOf = [](const std::filesystem::path& folder) {
        Files files;
        std::error_code error;
        for (const auto& f : std::filesystem::directory_iterator(folder, error)) {
            std::ifstream in(f.path(), std::ios::binary);
            files[f.path().filename().string()].assign(std::istreambuf_iterator<char>(in),
                                                       std::istreambuf_iterator<char>());
        }
        return files;
    };
    const std::string folders[] = {fixtures::kDemoCardGameSave, record, fixtures::kDemoOtherSaveFolder};
    std::map<std::string, Files> cardTwo;
    for (const std::string& f : folders) cardTwo[f] = filesOf(secondCard() / f);
    ASSERT_EQ(cardTwo[record].size(), 3u) << "its data, summary and description";
    std::vector<uint8_t> work(1 << 21);  // the file utility's icon heaps, as the game lends them
    auto fileUtility = [&work] {
        return runMemorycardControl(24, 0, 0, 0, 0, nullptr, work.data(), uint32_t(work.size()), 0, 0, nullptr);
    };

    // Card 1 holds nothing: the browser starts on card 2's first file, the record (the game's own
    // saves first). Its menu, COPY (focused), "yes" (left of the focused "no"), the completion's
    // OK; cancel leaves the screen.
    LogCapture log;
    EXPECT_EQ(runOnGameThread(script({kMcPadDecide, kMcPadDecide, kMcPadLeft, kMcPadDecide, kMcPadDecide,
                                      kMcPadCancel}),
                              fileUtility),
              0)
        << "a copy neither loads nor saves";
    EXPECT_TRUE(log.contains("PC: memory card: card 2 lists 3 files")) << log.text();
    EXPECT_TRUE(log.contains("PC: memory card: " + record + " was copied from card 2 to card 1")) << log.text();
    EXPECT_EQ(filesOf(card() / record), cardTwo[record]) << "every file of the save, byte for byte";

    // The copy is card 1's one file: the browser starts on it. Its menu, DELETE (one down), "yes",
    // the completion's OK, cancel.
    log.clear();
    EXPECT_EQ(runOnGameThread(script({kMcPadDecide, kMcPadDown, kMcPadDecide, kMcPadLeft, kMcPadDecide,
                                      kMcPadDecide, kMcPadCancel}),
                              fileUtility),
              0);
    EXPECT_TRUE(log.contains("PC: memory card: card 1 lists 1 file")) << log.text();
    EXPECT_TRUE(log.contains("PC: memory card: " + record + " was deleted from card 1")) << log.text();
    EXPECT_FALSE(std::filesystem::exists(card() / record));
    for (const std::string& f : folders) EXPECT_EQ(filesOf(secondCard() / f), cardTwo[f]) << "card 2's " << f;
}

// The replay theatre's demonstration is listed by its thumbnail, a replay summary: the run has
// no lap, so its time shows the empty time's placeholders, not an unsigned -1's 1193:02'47.295,
// and its laps "0lap".
TEST(DemoDemonstration, ItsThumbnailShowsNoTimeAndNoLaps) {
    demo_disc::DemoFiles files;
    demo_disc::add_demo_replays(files);
    const std::string path = std::string("demo/thumbnail/") + demo_disc::kDemoReplayName;
    for (const auto& [name, bytes] : files) {
        if (name != path) continue;
        ASSERT_GE(bytes.size(), 96u);
        kzqx_menu::MemorycardReplayFile replay(-1, nullptr);
        for (int i = 0; i < 96; i += 4) {
            int32_t v = 0;
            std::memcpy(&v, bytes.data() + i, 4);
            replay.summary.setI32(size_t(i), v);
        }
        char shown[64] = "";
        kzqx_menu::memorycardDetailText("r_pt_time", &replay, shown, sizeof shown);
        EXPECT_STREQ(shown, "\x7F'\x7F\x7F.\x7F\x7F\x7F");
        kzqx_menu::memorycardDetailText("r_pt_laps", &replay, shown, sizeof shown);
        EXPECT_STREQ(shown, "0lap");
        return;
    }
    FAIL() << "no " << path;
}

}  // namespace
