// A demo set-up read from the game data on a game thread: the demo disc's run loads into the
// race; a run that is not in the game data, or is damaged, leaves the race as it was and the
// race goes on at once, without waiting for the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_replays.h"
#include "game/race/kinds/demo_file.h"
#include "game/race/kinds/race_solitaire.h"
#include "game/race/setup/race_organization.h"
#include "loads_fixture.h"
#include "support/log_capture.h"

namespace {

// Builds the whole set of demo files on each call and looks the path up by its exact name. An
// unknown name gives an empty string and no failure, so callers check the size before using the
// bytes.
std::string demoDiscFile(const std::string& path) {
    demo_disc::DemoFiles files;
    demo_disc::add_demo_replays(files);
    for (const auto& [name, bytes] : files) {
        if (name == path) return bytes;
    }
    return {};
}

// A race with one player car, put in a state that shows whether a load touched it: wheel mode 4,
// aids 1, controls ended 1.
class DemoFileLoad : public LoadsTest {
protected:
    void SetUp() override {
        LoadsTest::SetUp();
        organization.setEntries(new RaceEntryPS2());
        organization.entries->add(new RaceEntryCar());
        race.organization = &organization;
        race.playerInput.manager.attachBlock(controls.data(), uint32_t(controls.size()));
        race.playerInput.ended = 1;
        // Settings no demo run of the demo disc gives.
        organization.setEntryWheelMode(4, 0);
        organization.setEntryAidsAllowed(1, 0);
    }
    void TearDown() override {
        race.organization = nullptr;
        LoadsTest::TearDown();
    }
    bool load(const char* raceId) {
        start_files();
        // Starts as true so that a refusal test can't pass unless the call ran and gave false. The
        // lambda writes it through a reference, so it must have finished before this method
        // returns.
        bool loaded = true;
        run([&] { loaded = SettingSerialize::loadDemoFile(race, raceId); });
        return loaded;
    }
    // Declared ahead of the race and so destroyed after it: the race's input manager is attached
    // to this block.
    std::vector<uint8_t> controls = std::vector<uint8_t>(0x40000);
    RaceOrganization organization;
    RaceSolitaire race;
};

TEST_F(DemoFileLoad, TheDemoDiscsRunLoadsAsThePlayersControls) {
    const std::string run = demoDiscFile("demo/L0B0008");
    ASSERT_FALSE(run.empty());
    put("demo/L0B0008", run);
    LogCapture log;
    EXPECT_TRUE(load("L0B0008"));
    EXPECT_TRUE(log.contains("game: demo file demo/L0B0008 loaded")) << log.text();
    EXPECT_EQ(race.playerInput.ended, 0u) << "the run's controls play back";
    EXPECT_NE(organization.entry(0)->wheelMode, 4);
}

TEST_F(DemoFileLoad, AMissingEmptyOrDamagedRunLeavesTheRaceAsItWasWithoutWaiting) {
    enum Kind { kMissing, kFolder, kFile };
    struct Case {
        const char* what;
        Kind kind;
        std::string bytes;
        const char* line;
    };
    std::string damaged = demoDiscFile("demo/L0B0008");
    // The changed byte lies at 64 + 1810 = 1874, so more than 2000 bytes keeps the index in range.
    // The one flipped bit must be enough for a refusal.
    ASSERT_GT(damaged.size(), 2000u);
    damaged[64 + 1810] ^= 0x40;
    const Case cases[] = {
        {"not in the game data", kMissing, "", "PC: demo file demo/L0B0008: missing"},
        {"a folder of its name", kFolder, "", "PC: demo file demo/L0B0008: missing"},
        {"empty", kFile, "", "PC: demo file demo/L0B0008: empty"},
        {"damaged", kFile, damaged, "PC: demo file: its save header or checksum is damaged: not loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        GameFolders own{"demo_file_load"};
        own.start();
        if (c.kind == kFolder) own.folder("data\\demo\\L0B0008");
        if (c.kind == kFile) own.put("data\\demo\\L0B0008", c.bytes);
        LogCapture log;
        // The race isn't set up again between cases: each relies on the earlier refusals having
        // left its fields alone, so one bad case can make later ones fail too.
        EXPECT_FALSE(load("L0B0008"));
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        EXPECT_FALSE(log.contains("is not in the game data")) << log.text();
        EXPECT_EQ(race.playerInput.ended, 1u);
        EXPECT_EQ(organization.entry(0)->wheelMode, 4);
        EXPECT_EQ(organization.entry(0)->aidsAllowed, 1);
    }
    folders.start();
}

}  // namespace
