// The demo set-up of a time-trial course: a saved object (a 64-byte save header, the body stored
// complemented under its CRC-32) whose body is a recorded run. Loaded whole it gives the player
// the run's driver settings and controls; damaged anywhere it is refused and the race keeps what
// it had. Its buffer is the console's size unless the file is larger, which is logged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/race/kinds/demo_file.h"
#include "game/race/kinds/race_solitaire.h"
#include "game/race/setup/saved_race.h"
#include "race_display_fixture.h"
#include "race_pause_fixture.h"
#include "support/log_capture.h"

namespace {

// CRC-32 as the standard defines it (reflected, polynomial 0xEDB88320), bit by bit.
uint32_t standardCrc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (c & 1 ? 0xEDB88320u : 0u);
    }
    return ~c;
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A saved object as a memory card holds it: header length 64, body length, sub-version 0,
// version 4, the stored body's CRC-32, the kind's name; then the body with every byte complemented.
std::vector<uint8_t> sealed(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> file(64 + body.size(), 0);
    put32(file.data(), 64);
    put32(file.data() + 4, uint32_t(body.size()));
    file[10] = 4;
    std::memcpy(file.data() + 16, "ReplayData", 10);
    for (size_t i = 0; i < body.size(); ++i) file[64 + i] = uint8_t(~body[i]);
    put32(file.data() + 12, standardCrc32(file.data() + 64, body.size()));
    return file;
}

class DemoFile : public RaceDisplayFixture {
protected:
    // Gear choice 7 (a flag), wheel mode 3, no aids, traction 5 (a flag).
    static constexpr uint8_t kSetup[5] = {7, 0, 3, 0, 5};
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes({{"RACE_MODE_TIME_TRIAL", 3, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}}});
        RaceMenuFiles::addPage("menu/US/pause3.pmb", pausePageDescription("pause_retry", true));
    }
    RaceTimeTrial& timeTrial(std::vector<uint8_t>& block) {
        RaceTimeTrial& race = make<RaceTimeTrial>();
        race.organization = &organization_;
        race.conductor = &conductor_;
        race.playerInput.manager.attachBlock(block.data(), uint32_t(block.size()));
        return race;
    }
    // A time trial's recorded run of 12 frames (full throttle, the wheel turning a step a frame)
    // saved as a replay, with the run's driver settings in its car record.
    std::vector<uint8_t> recordedRun(const uint8_t (&setup)[5] = kSetup) {
        std::vector<uint8_t> block(0x8000);
        RaceTimeTrial& live = timeTrial(block);
        live.playerInput.manager.restart();
        for (int f = 0; f < 12; ++f) {
            RaceControls c{};
            c.throttle = 4096;
            c.steer = int16_t(100 * f);
            live.playerInput.manager.recorder.record(c);
        }
        live.playerInput.manager.recorder.finish();
        std::vector<uint8_t> body(live.replaySize(), 0);
        live.writeReplay(body.data());
        std::memcpy(body.data() + 1808, setup, 5);
        return body;
    }
    // The player's settings before a load: none that a good load would give.
    void playerBefore() {
        organization_.setEntrySetupValue1(0, 0);
        organization_.setEntryWheelMode(1, 0);
        organization_.setEntryAidsAllowed(1, 0);
        organization_.setEntryTractionAllowed(0, 0);
    }
    RaceEntryCar& player() { return *organization_.entry(0); }

    RaceMenuFiles files_;
};

TEST_F(DemoFile, AWholeFileGivesThePlayerTheRunsSettingsAndControls) {
    const std::vector<uint8_t> body = recordedRun();
    std::vector<uint8_t> file = sealed(body);
    std::vector<uint8_t> block(0x8000);
    RaceTimeTrial& race = timeTrial(block);
    playerBefore();
    ASSERT_TRUE(SettingSerialize::applyDemoFile(race, file.data(), file.size()));
    EXPECT_EQ(player().setupValue1, 1);
    EXPECT_EQ(player().wheelMode, 3);
    EXPECT_EQ(player().aidsAllowed, 0);
    EXPECT_EQ(player().tractionAllowed, 1);
    EXPECT_EQ(race.playerInput.ended, 0u);
    race.playerInput.setPlayMode(kRaceReplay);
    race.playerInput.manager.restart();
    for (int f = 0; f < 11; ++f) {
        RaceControls r{};
        race.playerInput.read(r);
        EXPECT_EQ(r.throttle, 4096) << "frame " << f;
        EXPECT_EQ(r.steer, 100 * f) << "frame " << f;
    }
}

TEST_F(DemoFile, TheDriverSettingsAreTheRecordsBytesAsFlags) {
    struct Case {
        uint8_t setup[5];
        int gear, wheel, aids, traction;
    };
    const Case cases[] = {{{1, 9, 4, 1, 0}, 1, 4, 1, 0}, {{0, 9, 0, 2, 1}, 0, 0, 1, 1}, {{255, 0, 2, 0, 255}, 1, 2, 0, 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> file = sealed(recordedRun(c.setup));
        std::vector<uint8_t> block(0x8000);
        RaceTimeTrial& race = timeTrial(block);
        organization_.setEntrySetupValue1(1 - c.gear, 0);
        organization_.setEntryWheelMode(c.wheel == 1 ? 2 : 1, 0);
        organization_.setEntryAidsAllowed(1 - c.aids, 0);
        organization_.setEntryTractionAllowed(1 - c.traction, 0);
        ASSERT_TRUE(SettingSerialize::applyDemoFile(race, file.data(), file.size()));
        EXPECT_EQ(player().setupValue1, c.gear);
        EXPECT_EQ(player().wheelMode, c.wheel);
        EXPECT_EQ(player().aidsAllowed, c.aids);
        EXPECT_EQ(player().tractionAllowed, c.traction);
    }
}

TEST_F(DemoFile, ADamagedFileIsRefusedAndThePlayerKeepsItsSettings) {
    const std::vector<uint8_t> body = recordedRun();
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>& file, size_t& read);
    };
    const Case cases[] = {
        {"a byte of the body changed", [](std::vector<uint8_t>& f, size_t&) { f[64 + 1810] ^= 0x40; }},
        {"a byte of the controls changed", [](std::vector<uint8_t>& f, size_t&) { f[f.size() - 9] ^= 1; }},
        {"the stored CRC changed", [](std::vector<uint8_t>& f, size_t&) { f[12] ^= 1; }},
        {"the body longer than the file", [](std::vector<uint8_t>& f, size_t&) { put32(f.data() + 4, uint32_t(f.size())); }},
        {"the file cut short", [](std::vector<uint8_t>&, size_t& read) { read -= 1; }},
        {"a header shorter than its fields", [](std::vector<uint8_t>& f, size_t&) { put32(f.data(), 8); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = sealed(body);
        size_t read = file.size();
        c.damage(file, read);
        std::vector<uint8_t> block(0x8000);
        RaceTimeTrial& race = timeTrial(block);
        playerBefore();
        EXPECT_FALSE(SettingSerialize::applyDemoFile(race, file.data(), read)) << c.what;
        EXPECT_EQ(player().setupValue1, 0) << c.what;
        EXPECT_EQ(player().wheelMode, 1) << c.what;
        EXPECT_EQ(player().aidsAllowed, 1) << c.what;
        EXPECT_EQ(player().tractionAllowed, 0) << c.what;
    }
}

TEST_F(DemoFile, ABodyThatIsNoSavedRaceIsRefusedThoughItsSealIsWhole) {
    std::vector<uint8_t> body = recordedRun();
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    const Case cases[] = {{"no KZQX mark", 4, 'X'}, {"another version", 10, 2}, {"a wheel mode above 4", 1810, 5},
                          {"no car", 1296, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> changed = body;
        changed[c.at] = c.value;
        std::vector<uint8_t> file = sealed(changed);
        std::vector<uint8_t> block(0x8000);
        RaceTimeTrial& race = timeTrial(block);
        playerBefore();
        EXPECT_FALSE(SettingSerialize::applyDemoFile(race, file.data(), file.size())) << c.what;
        EXPECT_EQ(player().wheelMode, 1) << c.what;
    }
}

TEST(DemoFileBuffer, TheConsolesSizeUnlessTheFileIsLargerWhichIsLogged) {
    struct Case {
        uint32_t fileSize, buffer;
        bool logged;
    };
    // Sizes are the files' rounded up to 64: 0x41941 bytes round to 0x41980.
    const Case cases[] = {{64, 0x41940, false}, {0x41940, 0x41940, false}, {0x41980, 0x41980, true}};
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(SettingSerialize::demoBufferSize("demo/AT010001", c.fileSize), c.buffer) << std::hex << c.fileSize;
        const std::string line = c.logged ? "PC: demo file demo/AT010001: 0x41980 bytes (retail at most 0x41940)" : "PC: demo file";
        EXPECT_EQ(log.contains(line), c.logged) << log.text();
    }
}

}  // namespace
