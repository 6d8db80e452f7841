// Saved races: the header a race writes (its layout by the format's offsets), the checks that
// refuse a damaged one, the option area's tags and bounds, the played-back race information,
// a loaded ghost, and sealed saves written and read back through the saved kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/race/conductor/conductor_services.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/object/race_object.h"
#include "game/race/object/race_replay_information.h"
#include "game/race/object/replay_theatre.h"
#include "game/race/object/saved_race_kinds.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"
#include "game/race/setup/saved_race_options.h"
#include "race_doubles.h"
#include "support/log_capture.h"

namespace {

using namespace saved_race;

// The smallest race kind the tests can register. Its name is what a saved header carries from byte
// 12 and what a replay later uses to find the kind again, so it must match the name in
// kSavedTestKind.
class SavedTestRace : public RacePS2Base {
public:
    const char* name() const override { return "SavedTestRace"; }
};

RaceBase* createSavedTestRace() { return new SavedTestRace(); }
// Builds the race in memory the caller already holds. A null place gives null back rather than a
// placement new on nothing, and the second argument is not used.
RaceBase* constructSavedTestRace(void* place, intptr_t) { return place ? new (place) SavedTestRace() : nullptr; }
const RaceKind kSavedTestKind{"SavedTestRace", sizeof(SavedTestRace), createSavedTestRace, constructSavedTestRace, nullptr};

// SetUp calls this before each test, but the kind may enter the registry only once, hence the
// flag. The node is static because the registry is handed its address and outlives any one test.
void registerSavedTestKind() {
    static RaceKindNode node;
    static bool done = false;
    if (!done) RaceBase::registerKind(&node, &kSavedTestKind);
    done = true;
}

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) { return readU32(b.data() + at); }

// A race of n cars, every car different in each stored field.
class SavedRaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        raceDoubles().reset();
        registerSavedTestKind();
    }
    // The values are derived from the car's index so that a car read from the wrong slot, or a
    // field from the wrong offset, shows up. The ASSERT inside the loop leaves only this function,
    // not the test that called it.
    void makeCars(int n) {
        organization.setEntries(new RaceEntryPS2());
        organization.eventCode = 0x1122334455667788ull;
        organization.courseCode = 0x0102030405060708ull;
        for (int i = 0; i < 6; ++i) organization.raceOptions[i] = 100 + i;
        // Sized in full before the loop: the entries keep pointers into this vector, and growing
        // it later would move the conditions away from under them.
        conditions.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            RaceEntryCar* e = organization.entries->newEntry();
            ASSERT_GE(organization.entries->add(e), 0);
            e->information.carCode = 0xC000 + uint64_t(i);
            e->information.colorCode = 0x10 + uint32_t(i);
            e->information.colorIndex = i;
            e->information.carType = uint16_t(i % 4);
            for (int p = 0; p < 27; ++p) e->information.parts[p] = uint64_t(i) << 32 | uint64_t(p + 1);
            // Car 8's last setting is 8 * 1000 - 55 = 7945, so both the car and the position
            // within the array can be told from the number.
            for (int s = 0; s < 56; ++s) e->information.settings[s] = i * 1000 - s;
            e->information.inputId = i == 0 ? 256 : i == 1 ? 1 : 0;
            // Counted backwards so that the start number differs from the car's index: of nine
            // cars, car 0 starts as 8 and car 8 as 0.
            e->startNumber = n - 1 - i;
            e->setupValue1 = i & 1;
            e->setupValue2 = (i >> 1) & 1;
            e->wheelMode = i % 5;
            e->aidsAllowed = i % 3 == 0;
            e->tractionAllowed = i % 2 == 0;
            conditions[size_t(i)].setOdometer(uint32_t(1000 * i));
            conditions[size_t(i)].setDirt(0.1f * float(i % 8));
            e->condition = &conditions[size_t(i)];
        }
        RaceEntryCar* car0 = organization.entry(0);
        // Three laps with the best in the middle, so neither the first nor the last lap can pass
        // for it. Their sum is 180750.
        car0->lapTimes.reset(0);
        car0->lapTimes.add(61000);
        car0->lapTimes.add(59500);
        car0->lapTimes.add(60250);
        race.organization = &organization;
    }
    // The buffer is filled with a chosen byte before the race writes into it. A byte the writer
    // skipped would keep that fill, and two headers made with different fills would then differ.
    std::vector<uint8_t> header(uint8_t before = 0xEE) {
        std::vector<uint8_t> h(race.replaySize(), before);
        race.writeReplay(h.data());
        return h;
    }
    RaceOrganization organization;
    SavedTestRace race;
    std::vector<dynamics::CarCondition> conditions;
};

// A kind's whole sealed save (header and complemented body), as the memory card writes it.
std::vector<uint8_t> sealedSave(Serialize::Base& kind) {
    // The size is asked of the kind at this moment, so for kinds whose body depends on the running
    // race, that race must be set before the call.
    std::vector<uint8_t> block(kind.totalSize(), 0);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_NE(kind.saveSealed(block.data()), nullptr);
    return block;
}

// A sealed save read back through the kind's checked load, as the memory card reads it.
bool loadSealed(Serialize::Base& kind, std::vector<uint8_t> block) {
    return kind.loadChecked(block.data(), nullptr, block.size()) != nullptr;
}

TEST(SavedRaceLayout, HeaderSizeAndCarSlotsFollowTheCarCount) {
    struct Case {
        int cars;
        uint32_t size;
    };
    // Room for eight cars is kept even when there are fewer: 1304 + 8 * 640 + 4 for the
    // recorded-inputs word = 6428. Further cars add 640 each, so nine give 7068 and 32 give 6428 +
    // 24 * 640 = 21788. A count of 40 is held to 32.
    for (const Case& c : {Case{0, 6428}, Case{1, 6428}, Case{8, 6428}, Case{9, 7068}, Case{32, 21788}, Case{40, 21788}})
        EXPECT_EQ(blockSize(c.cars), c.size) << c.cars;
    EXPECT_EQ(carSlot(0), 1304u);
    EXPECT_EQ(carSlot(7), 1304u + 7 * 640);
    EXPECT_EQ(carSlot(8), 6428u);  // after the recorded-inputs word
    EXPECT_EQ(carSlot(9), 7068u);
}

// Nine cars are the fewest that put one behind the recorded-inputs word, so both areas of car
// records are covered. The offsets are written out as numbers here, so a change of layout fails
// the test instead of moving along with it.
TEST_F(SavedRaceTest, HeaderHoldsTheRaceAndEveryCarAtTheirOffsets) {
    makeCars(9);
    const std::vector<uint8_t> h = header();
    ASSERT_EQ(h.size(), 7068u);
    EXPECT_EQ(u32At(h, 0), 7068u);
    EXPECT_EQ(std::memcmp(h.data() + 4, "KZQX", 4), 0);
    EXPECT_EQ(u32At(h, 8), 0x30000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(h.data() + 12), "SavedTestRace");
    // The name takes the 64 bytes from 12, so the six race options begin at 76.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(u32At(h, 76 + 4 * i), uint32_t(100 + i));
    EXPECT_EQ(readU64(h.data() + 104), 0x1122334455667788ull);
    EXPECT_EQ(readU64(h.data() + 112), 0x0102030405060708ull);
    // The total of car 0's laps, followed by its best lap.
    EXPECT_EQ(u32At(h, 120), 61000u + 59500u + 60250u);
    EXPECT_EQ(u32At(h, 124), 59500u);
    EXPECT_EQ(u32At(h, 1296), 9u);
    // The recorded-inputs word sits right behind the eighth car record, at 1304 + 8 * 640 = 6424.
    EXPECT_EQ(u32At(h, 6424), 0u);
    // With no option in force the option area is all zero; no byte of the buffer's old content
    // is left anywhere in the header.
    for (size_t i = 128; i < 256; ++i) EXPECT_EQ(h[i], 0) << i;
    EXPECT_EQ(header(0x00), h);
    // Car 8 lies after the recorded-inputs word.
    const uint8_t* car8 = h.data() + 6428;
    EXPECT_EQ(readU64(car8), 0xC008u);
    EXPECT_EQ(readU32(car8 + 8), 0x18u);
    EXPECT_EQ(readU32(car8 + 12), 8u);
    EXPECT_EQ(car8[16] | car8[17] << 8, 0);
    // The last of 27 parts. The parts start at 24 with 8 bytes each and end at 240, where the 56
    // settings of 4 bytes begin; those end at 464, where the condition begins.
    EXPECT_EQ(readU64(car8 + 24 + 8 * 26), uint64_t(8) << 32 | 27);
    EXPECT_EQ(int32_t(readU32(car8 + 240 + 4 * 55)), 8000 - 55);
    EXPECT_EQ(readU32(car8 + 464), 8000u);  // the condition's odometer
    EXPECT_EQ(readU32(car8 + 496), 0u);
    EXPECT_EQ(readU32(car8 + 500), 0u);
    // The set-up bytes of car 8 as makeCars derives them: 8 & 1 = 0, (8 >> 1) & 1 = 0, 8 % 5 = 3,
    // then 0 because 8 is not a multiple of 3, and 1 because it is even.
    const uint8_t setup8[5] = {0, 0, 3, 0, 1};
    EXPECT_EQ(std::memcmp(car8 + 504, setup8, 5), 0);
    const uint8_t* car0 = h.data() + 1304;
    // An input id of 256 does not fit in a byte, so this also shows that the field is stored wider
    // than that.
    EXPECT_EQ(readU32(car0 + 496), 256u);
    EXPECT_EQ(readU32(car0 + 500), 8u);
}

// The full way back: check() fills the view from the raw bytes, the replay information is made
// from the view, and the organization and the race are both created from that information.
TEST_F(SavedRaceTest, APlayedBackRaceGetsEveryStoredCarBack) {
    makeCars(9);
    const std::vector<uint8_t> h = header();
    View v;
    ASSERT_TRUE(check(h.data(), h.size(), &v));
    EXPECT_EQ(v.cars, 9);
    EXPECT_STREQ(v.name, "SavedTestRace");
    RaceReplayInformation info(v);
    // The caller owns the organization it gets, so the test holds it in a unique_ptr.
    std::unique_ptr<RaceOrganization> played(info.createOrganization());
    ASSERT_TRUE(played);
    EXPECT_EQ(played->eventCode, organization.eventCode);
    EXPECT_EQ(played->courseCode, organization.courseCode);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(played->raceOptions[i], 100 + i);
    ASSERT_EQ(played->entryCount(), 9);
    for (int i = 0; i < 9; ++i) {
        const RaceEntryCar& a = *organization.entry(i);
        const RaceEntryCar& b = *played->entry(i);
        EXPECT_EQ(b.information.carCode, a.information.carCode) << i;
        EXPECT_EQ(b.information.colorCode, a.information.colorCode) << i;
        EXPECT_EQ(b.information.carType, a.information.carType) << i;
        EXPECT_EQ(std::memcmp(b.information.parts, a.information.parts, sizeof a.information.parts), 0) << i;
        EXPECT_EQ(std::memcmp(b.information.settings, a.information.settings, sizeof a.information.settings), 0) << i;
        // Fatal on purpose, since the next line reads through the pointer.
        ASSERT_NE(b.condition, nullptr);
        EXPECT_EQ(std::memcmp(b.condition, a.condition, sizeof(dynamics::CarCondition)), 0) << i;
        EXPECT_EQ(b.information.inputId, a.information.inputId) << i;
        EXPECT_EQ(b.startNumber, a.startNumber) << i;
        EXPECT_EQ(b.setupValue1, a.setupValue1) << i;
        EXPECT_EQ(b.setupValue2, a.setupValue2) << i;
        EXPECT_EQ(b.wheelMode, a.wheelMode) << i;
        EXPECT_EQ(b.aidsAllowed, a.aidsAllowed) << i;
        EXPECT_EQ(b.tractionAllowed, a.tractionAllowed) << i;
    }
    // The kind is looked up by the name in the header, which works only because SetUp has
    // registered it. The race is handed back through destroyKind, the registry's counterpart, and
    // not with a plain delete.
    RaceBase* made = info.createRace(nullptr, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name(), "SavedTestRace");
    RaceBase::destroyKind(made, 1);
}

TEST_F(SavedRaceTest, AReplayRunsToTheLapsAndMinutesItWasSavedUnder) {
    makeCars(2);
    organization.forcedLaps = 7;
    organization.forcedMinutes = 15;
    const std::vector<uint8_t> h = header();
    // The tag is read as a little-endian word, so its first letter is the lowest byte: 0x4C is
    // 'L'. The option area starts at 128, which puts this tag at 16 within it.
    EXPECT_EQ(u32At(h, 144), 0x5350414Cu);  // "LAPS"
    EXPECT_EQ(h[148], 7);
    EXPECT_EQ(u32At(h, 152), 0x454D4954u);  // "TIME"
    EXPECT_EQ(h[156], 15);
    View v;
    ASSERT_TRUE(check(h.data(), h.size(), &v));
    RaceReplayInformation info(v);
    LogCapture log;
    std::unique_ptr<RaceOrganization> played(info.createOrganization());
    ASSERT_TRUE(played);
    EXPECT_EQ(played->forcedLaps, 7);
    EXPECT_EQ(played->forcedMinutes, 15);
    EXPECT_FALSE(log.contains("PC: saved race: played under")) << log.text();
    // The race's rules take them over the row's own (a row of 3 laps and 5 minutes).
    conductorServices().ruleOptions = [](const RaceOrganization&, RaceRuleOptions& o) {
        o.laps = 3;
        o.timeLimit = 5;
        return true;
    };
    // Taking an organization fills the conductor's options: the row gives 3 laps and 5 minutes,
    // then forced values that are not zero replace them, here with 7 and 15.
    DynamicsConductor conductor;
    conductor.setOrganization(played.get());
    EXPECT_EQ(conductor.options.laps, 7);
    EXPECT_EQ(conductor.options.timeLimit, 15);
    // A live race keeps its row's.
    organization.forcedLaps = organization.forcedMinutes = 0;
    // The same conductor is used again, so this also shows that the replay's 7 and 15 do not
    // linger. Zero means that nothing is forced.
    conductor.setOrganization(&organization);
    EXPECT_EQ(conductor.options.laps, 3);
    EXPECT_EQ(conductor.options.timeLimit, 5);
    // The rule row above was put into shared services, and would otherwise still answer in the
    // tests that follow.
    conductorServicesReset();
}

TEST_F(SavedRaceTest, AReplayWithOptionsNotBuiltSaysWhichAreTheGamesOwn) {
    makeCars(1);
    std::vector<uint8_t> h = header();
    struct Case {
        const char* items;  // tags written into the area
        const char* line;
    };
    const Case cases[] = {
        {"", nullptr},
        // The surfaces, multipliers, rev limiter and gear shift are the options' own to take.
        {"SRAW", nullptr},
        {"TUNE R", nullptr},
        // The course mode is the forcers' own to take, the course scale the course scale's.
        {"CSCL MODE S", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> g = h;
        const std::string items = c.items;
        if (items.find("SRAW") != std::string::npos) {
            // 176 is the option area's start at 128 plus 48. The 64 bytes behind the tag are 32
            // values of two bytes, and 0xFFFF reads as -1, which leaves a surface as the game has
            // it.
            std::memcpy(g.data() + 176, "SRAW", 4);
            for (size_t i = 0; i < 64; ++i) g[180 + i] = 0xFF;  // every value the game's
            g[180] = 50, g[181] = 0;  // tarmac's grip at 50 %
        }
        if (items.find("TUNE") != std::string::npos) {
            std::memcpy(g.data() + 160, "TUNE", 4);
            // Six multipliers of two bytes, low byte first, where 100 means unchanged. The third
            // one lies at 164 + 2 * 2 = 168.
            for (int i = 0; i < 6; ++i) g[164 + 2 * size_t(i)] = 100, g[165 + 2 * size_t(i)] = 0;
            g[168] = 120;  // the players' power at 120 %
        }
        // The search includes the space before the letter, or the R within SRAW would match as
        // well. The same goes for the S below, which also occurs in CSCL.
        if (items.find(" R") != std::string::npos) g[150] = 'R', g[151] = 5;
        if (items.find("CSCL") != std::string::npos) {
            std::memcpy(g.data() + 128, "CSCL", 4);
            // Under this tag the scales count hundredths, so 200 doubles the course along each of
            // the three axes.
            for (int i = 0; i < 3; ++i) g[132 + 2 * size_t(i)] = 200, g[133 + 2 * size_t(i)] = 0;
        }
        // The tag follows directly on the three scales, which end at 132 + 6 = 138.
        if (items.find("MODE") != std::string::npos) std::memcpy(g.data() + 138, "MODE", 4), g[142] = 2, g[143] = 0;
        if (items.find(" S") != std::string::npos) g[158] = 'S', g[159] = 5;
        View v;
        ASSERT_TRUE(check(g.data(), g.size(), &v)) << c.items;
        RaceReplayInformation info(v);
        LogCapture log;
        std::unique_ptr<RaceOrganization> played(info.createOrganization());
        ASSERT_TRUE(played);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << c.items << ": " << log.text();
        } else {
            EXPECT_FALSE(log.contains("played under")) << log.text();
        }
    }
}

// readCar is called on the record directly, without check() before it, so it must cope with odd
// bytes by itself: any value but zero becomes 1 in a flag, while the wheel mode keeps its number.
TEST_F(SavedRaceTest, SetUpBytesAreReadAsFlagsExceptTheWheelMode) {
    makeCars(1);
    std::vector<uint8_t> h = header();
    const uint8_t stored[5] = {7, 200, 4, 9, 255};
    std::memcpy(h.data() + 1304 + 504, stored, 5);
    RaceEntryCar e;
    readCar(h.data() + 1304, e);
    EXPECT_EQ(e.setupValue1, 1);
    EXPECT_EQ(e.setupValue2, 1);
    EXPECT_EQ(e.wheelMode, 4);
    EXPECT_EQ(e.aidsAllowed, 1);
    EXPECT_EQ(e.tractionAllowed, 1);
}

TEST_F(SavedRaceTest, DamagedHeadersAreRefused) {
    makeCars(9);
    const std::vector<uint8_t> good = header();
    // The undamaged header has to pass first. Only then does a refusal below come from the one
    // change that was made.
    ASSERT_TRUE(check(good.data(), good.size(), nullptr));
    const uint32_t car0 = 1304, car8 = 6428;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t nanBits;
    std::memcpy(&nanBits, &nan, 4);
    // One damage each: a word written over the good header at an offset, and optionally a shorter
    // size given to check().
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
        size_t size;  // 0: the whole header
    };
    // The lengths and counts are tied together. Nine cars need 7068 bytes, so a length of 7069
    // runs past the data and 6428 falls short of the records; ten cars would need 7708, and 1000
    // is held to 32, which needs 21788. The magic is wrong in its first letter only.
    const Case cases[] = {
        {"shorter than a header", 0, 6428, 6000},
        {"magic", 4, 0x58515A4C, 0},
        {"version", 8, 0x20000, 0},
        {"length past the data", 0, 7069, 0},
        {"length short of the car records", 0, 6428, 0},
        {"a count whose records are not all there", 1296, 10, 0},
        {"a count clamped to 32 past the data", 1296, 1000, 0},
        {"recorded inputs", 6424, 2, 0},
        {"input id", car0 + 496, 2, 0},
        {"start number", car8 + 500, 32, 0},
        {"wheel mode", car0 + 504, 0x00050000, 0},
        {"odometer", car8 + 464, 4000000000u, 0},
        {"engine not a number", car0 + 468, nanBits, 0},
        {"dirt out of range", car0 + 476, 0x3F800000, 0},
    };
    LogCapture log;
    for (const Case& c : cases) {
        std::vector<uint8_t> h = good;
        // Four bytes are written, so a one-byte field is damaged along with its neighbours. For
        // the wheel mode, 0x00050000 at 504 stores 0, 0, 5, 0: the third byte becomes 5, one above
        // the highest mode makeCars uses, and the others stay valid flags.
        writeU32(h.data() + c.at, c.value);
        EXPECT_FALSE(check(h.data(), c.size ? c.size : h.size(), nullptr)) << c.what;
    }
    std::vector<uint8_t> unnamed = good;
    // The letters fill the name's 64 bytes to the end. Without a zero among them, reading the name
    // as a string would run on into the race options.
    std::memset(unnamed.data() + 12, 'A', 64);
    EXPECT_FALSE(check(unnamed.data(), unnamed.size(), nullptr)) << "a name without its end";
    EXPECT_TRUE(log.contains("PC: saved race: ")) << log.text();
}

TEST_F(SavedRaceTest, AReplayOfAnUnregisteredKindCannotBePlayed) {
    makeCars(2);
    std::vector<uint8_t> h = header();
    // Cleared first because the copy below brings no terminating zero: over the old name it would
    // leave "NoSuchRaceace".
    std::memset(h.data() + 12, 0, 64);
    std::memcpy(h.data() + 12, "NoSuchRace", 10);
    View v;
    // An unknown name is not damage, so the check passes and the refusal comes only when the race
    // is to be created.
    ASSERT_TRUE(check(h.data(), h.size(), &v));
    RaceReplayInformation info(v);
    EXPECT_EQ(info.createRace(nullptr, 0), nullptr);
    // The replay theatre plays nothing of it, nor of a damaged replay, and keeps no memory.
    EXPECT_FALSE(playSavedRace(h.data(), uint32_t(h.size())));
    std::vector<uint8_t> damaged = header();
    // Turns the 'K' of the mark into a 'J', a single bit.
    damaged[4] ^= 1;
    LogCapture log;
    EXPECT_FALSE(playSavedRace(damaged.data(), uint32_t(damaged.size())));
    EXPECT_TRUE(log.contains("PC: saved race: no \"KZQX\" mark: damaged, not loaded")) << log.text();
    EXPECT_FALSE(playSavedRace(nullptr, 0));
}

TEST_F(SavedRaceTest, ALoadedGhostBecomesEntryOneWithTheStoredFirstCar) {
    makeCars(3);
    std::vector<uint8_t> saved = header();
    // The ghost's car differs from the race's first car.
    writeU64(saved.data() + 1304, 0xAAAA);
    // Start number of the first car, at 500 in its record.
    writeU32(saved.data() + 1304 + 500, 2);
    organization.race = &race;
    race.loadGhost(saved.data(), uint32_t(saved.size()));
    RaceEntryCar* ghost = organization.entry(1);
    EXPECT_EQ(ghost->information.carCode, 0xAAAAu);
    // The input id is set by the load and not taken from the file, where the first car has 256.
    EXPECT_EQ(ghost->information.inputId, 1);
    EXPECT_EQ(ghost->startNumber, 2);
    EXPECT_EQ(organization.entry(0)->information.carCode, 0xC000u);
    // A damaged ghost changes nothing.
    writeU32(saved.data() + 4, 0);
    // A new car code, so that a ghost wrongly taken from the damaged header could be told from the
    // one loaded before.
    writeU64(saved.data() + 1304, 0xBBBB);
    race.loadGhost(saved.data(), uint32_t(saved.size()));
    EXPECT_EQ(organization.entry(1)->information.carCode, 0xAAAAu);
}

TEST(SavedRaceOptionArea, NeutralOptionsWriteNothingAndReadBackNeutral) {
    uint8_t area[128] = {};
    savedRaceOptionsWrite(area, SavedRaceOptions{});
    for (uint8_t b : area) EXPECT_EQ(b, 0);
    SavedRaceOptions read;
    // Starts from a value that is not neutral: a read has to reset what the area does not mention,
    // not just leave it alone.
    read.laps = 9;
    savedRaceOptionsRead(area, &read);
    EXPECT_TRUE(read == SavedRaceOptions{});
}

TEST(SavedRaceOptionArea, TagsSitAtTheirOffsetsAndRoundTrip) {
    SavedRaceOptions o;
    o.scaled = true;
    // These scales are in thousandths and all multiples of ten, so they can be stored as
    // hundredths under CSCL: 150, 100 and -200.
    o.scale[0] = 1500, o.scale[1] = 1000, o.scale[2] = -2000;
    o.courseMode = 3;
    o.laps = 12;
    o.minutes = 30;
    o.limiterVersion = 5;
    o.shiftBits = 0x45;
    o.multipliers[0] = 0, o.multipliers[3] = 1000, o.multipliers[5] = 10;
    o.surfaces = true;
    // A surface value of 0 is a real setting and must come back as 0, unlike -1, which stands for
    // none.
    o.surface[4][0] = 80, o.surface[4][1] = 0;
    o.courseFile = 0x0123456789ABCDEFull;
    uint8_t area[128] = {};
    savedRaceOptionsWrite(area, o);
    // Header offsets less 128.
    EXPECT_EQ(std::memcmp(area + 0, "CSCL", 4), 0);
    EXPECT_EQ(int16_t(area[8] | area[9] << 8), -200);
    EXPECT_EQ(std::memcmp(area + 10, "MODE", 4), 0);
    EXPECT_EQ(std::memcmp(area + 16, "LAPS", 4), 0);
    EXPECT_EQ(area[20], 12);
    EXPECT_EQ(area[22] | area[23] << 8, 1362);  // 'R' and version 5
    EXPECT_EQ(std::memcmp(area + 24, "TIME", 4), 0);
    EXPECT_EQ(area[30], 'S');
    EXPECT_EQ(area[31], 0x45);
    EXPECT_EQ(std::memcmp(area + 32, "TUNE", 4), 0);
    EXPECT_EQ(std::memcmp(area + 48, "SRAW", 4), 0);
    EXPECT_EQ(std::memcmp(area + 116, "FILE", 4), 0);
    // The 64-bit code is stored low word first.
    EXPECT_EQ(readU32(area + 120), 0x89ABCDEFu);
    EXPECT_EQ(readU32(area + 124), 0x01234567u);
    SavedRaceOptions back;
    savedRaceOptionsRead(area, &back);
    EXPECT_TRUE(back == o);
    // A scale that is not whole hundredths is kept in thousandths.
    SavedRaceOptions fine;
    fine.scaled = true;
    fine.scale[1] = 1234;
    uint8_t fineArea[128] = {};
    savedRaceOptionsWrite(fineArea, fine);
    EXPECT_EQ(std::memcmp(fineArea, "CSCT", 4), 0);
    // The variable still holds the options read before, so equality also requires that the read
    // replaced all of them.
    savedRaceOptionsRead(fineArea, &back);
    EXPECT_TRUE(back == fine);
}

TEST(SavedRaceOptionArea, ValuesOutsideTheirBoundsOrWithoutTheirTagAreNotTaken) {
    // Low byte first. Negative numbers keep their two's complement bytes: -2 is stored as FE FF.
    auto put16 = [](uint8_t* p, int v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); };
    struct Case {
        const char* what;
        // Plain function pointers, so the lambdas in the table may capture nothing; the 16-bit
        // writer is passed in for that reason.
        void (*fill)(uint8_t* area, void (*put)(uint8_t*, int));
        void (*expect)(const SavedRaceOptions& o);
    };
    // Two ways of treating a bad value meet here. Scales are clamped in size to 50..10000
    // thousandths and keep their sign: -2 hundredths is -20 and becomes -50, and 5000 hundredths
    // is 50000 and becomes 10000. Other values out of bounds fall back to neutral: 0 for the mode,
    // 100 for a multiplier, -1 for a surface.
    const Case cases[] = {
        {"mode 5", [](uint8_t* a, void (*p)(uint8_t*, int)) { std::memcpy(a + 10, "MODE", 4), p(a + 14, 5); },
         [](const SavedRaceOptions& o) { EXPECT_EQ(o.courseMode, 0); }},
        {"mode without its tag", [](uint8_t* a, void (*p)(uint8_t*, int)) { p(a + 14, 3); },
         [](const SavedRaceOptions& o) { EXPECT_EQ(o.courseMode, 0); }},
        {"laps without their tag", [](uint8_t* a, void (*p)(uint8_t*, int)) { p(a + 20, 7); },
         [](const SavedRaceOptions& o) { EXPECT_EQ(o.laps, 0); }},
        {"scales in hundredths", [](uint8_t* a, void (*p)(uint8_t*, int)) { std::memcpy(a, "CSCL", 4), p(a + 4, 0), p(a + 6, -2), p(a + 8, 5000); },
         [](const SavedRaceOptions& o) { EXPECT_EQ(o.scale[0], 50); EXPECT_EQ(o.scale[1], -50); EXPECT_EQ(o.scale[2], 10000); }},
        {"scales in thousandths", [](uint8_t* a, void (*p)(uint8_t*, int)) { std::memcpy(a, "CSCT", 4), p(a + 4, 20000), p(a + 6, -49), p(a + 8, 0); },
         [](const SavedRaceOptions& o) { EXPECT_EQ(o.scale[0], 10000); EXPECT_EQ(o.scale[1], -50); EXPECT_EQ(o.scale[2], 50); }},
        {"multipliers", [](uint8_t* a, void (*p)(uint8_t*, int)) {
             std::memcpy(a + 32, "TUNE", 4);
             // 1000 and 10 are the ends of the range and are kept. 1001 and 9 lie one step outside
             // and read back as 100.
             const int v[6] = {1001, 1000, 9, 10, 1001, 500};
             for (int i = 0; i < 6; ++i) p(a + 36 + 2 * i, v[i]);
         },
         [](const SavedRaceOptions& o) {
             const int32_t want[6] = {100, 1000, 100, 10, 100, 500};
             for (int i = 0; i < 6; ++i) EXPECT_EQ(o.multipliers[i], want[i]) << i;
         }},
        {"decay power 0", [](uint8_t* a, void (*p)(uint8_t*, int)) { std::memcpy(a + 32, "TUNC", 4), p(a + 40, 0); },
         [](const SavedRaceOptions& o) { EXPECT_FALSE(o.decayPower); EXPECT_EQ(o.multipliers[2], 100); }},
        {"surfaces", [](uint8_t* a, void (*p)(uint8_t*, int)) { std::memcpy(a + 48, "SRAW", 4), p(a + 52, 0), p(a + 54, -5), p(a + 56, 1000), p(a + 58, 32767); },
         [](const SavedRaceOptions& o) { EXPECT_EQ(o.surface[0][0], -1); EXPECT_EQ(o.surface[0][1], -1); EXPECT_EQ(o.surface[1][0], 1000); EXPECT_EQ(o.surface[1][1], 32767); }},
        {"gear shift version 0", [](uint8_t* a, void (*)(uint8_t*, int)) { a[30] = 'S', a[31] = 0xC0; },
         [](const SavedRaceOptions& o) { EXPECT_EQ(o.shiftBits, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t area[128] = {};
        c.fill(area, put16);
        SavedRaceOptions o;
        savedRaceOptionsRead(area, &o);
        c.expect(o);
    }
}

TEST_F(SavedRaceTest, ASealedReplayReadsBackAndADamagedOneIsRefused) {
    makeCars(3);
    organization.race = &race;
    // The saved kinds find the race to save or load through the current organization, so it must
    // be set, with its race, before they are used.
    setCurrentRaceOrganization(&organization);
    Serialize::Base* replay = Serialize::createObject("ReplayData");
    ASSERT_NE(replay, nullptr);
    const std::vector<uint8_t> file = sealedSave(*replay);
    std::vector<uint8_t> expected(race.replaySize());
    race.writeReplay(expected.data());
    // Filled with a pattern so that the comparison cannot pass on leftovers, and so that the last
    // byte reads 0 only if the load has cleared the space behind the replay.
    std::memset(savedRaceReplayBuffer(), 0x55, kReplayBufferSize);
    ASSERT_TRUE(loadSealed(*replay, file));
    ASSERT_EQ(savedRaceReplayLength(), expected.size());
    EXPECT_EQ(std::memcmp(savedRaceReplayBuffer(), expected.data(), expected.size()), 0);
    EXPECT_EQ(savedRaceReplayBuffer()[kReplayBufferSize - 1], 0);

    struct Case {
        const char* what;
        size_t at;
        uint8_t flip;
        size_t cut;
    };
    // The sealed header takes the first 64 bytes, so the first case hits byte 1000 of the body.
    // The last case flips nothing and only shortens the block by 100 bytes.
    const Case cases[] = {{"a body byte", 64 + 1000, 0x01, 0}, {"the version", 10, 0x01, 0}, {"the end cut off", 0, 0, 100}};
    LogCapture log;
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = file;
        bad[c.at] ^= c.flip;
        bad.resize(bad.size() - c.cut);
        // A marker that must survive: a refused save may not touch the replay already in the
        // buffer.
        savedRaceReplayBuffer()[0] = 0x77;
        EXPECT_FALSE(loadSealed(*replay, bad)) << c.what;
        EXPECT_EQ(savedRaceReplayBuffer()[0], 0x77) << c.what;
    }
    EXPECT_TRUE(log.contains("PC: saved race: ")) << log.text();
    // The organization belongs to the fixture and goes with it, so the global pointer must not be
    // left on it.
    setCurrentRaceOrganization(nullptr);
}

// A kind whose recorded controls make the replay longer than the replay buffer.
class LongReplayRace : public SavedTestRace {
public:
    static constexpr uint32_t kControls = 300000;
    uint32_t replayControlsSize() override { return kControls; }
    // Appends the controls where the header's length word says the block ends, then raises that
    // word by their size. The buffer must already have room for them, which replayControlsSize
    // announces.
    void writeReplayControls(uint8_t* header) override {
        const uint32_t at = readU32(header);
        // Since 7 is odd, the pattern runs through 256 different bytes before it repeats, so a
        // shift by a few bytes shows.
        for (uint32_t i = 0; i < kControls; ++i) header[at + i] = uint8_t(i * 7 + 1);
        writeU32(header, at + kControls);
    }
};

TEST_F(SavedRaceTest, AReplayLongerThanTheBufferIsCutToIt) {
    makeCars(2);
    LongReplayRace longRace;
    longRace.organization = &organization;
    organization.race = &longRace;
    setCurrentRaceOrganization(&organization);
    Serialize::Base* replay = Serialize::createObject("ReplayData");
    ASSERT_TRUE(loadSealed(*replay, sealedSave(*replay)));
    EXPECT_EQ(savedRaceReplayLength(), kReplayBufferSize);
    // The controls begin right behind the header block of 6428 bytes, so this is the index of the
    // control byte that falls on the buffer's last place.
    const uint32_t last = kReplayBufferSize - 1 - blockSize(2);
    EXPECT_EQ(savedRaceReplayBuffer()[kReplayBufferSize - 1], uint8_t(last * 7 + 1));
    // The length word inside the replay is not adjusted by the cut: it still says 6428 + 300000 =
    // 306428, while savedRaceReplayLength() gives what the buffer holds.
    EXPECT_EQ(readU32(savedRaceReplayBuffer()), blockSize(2) + LongReplayRace::kControls);
    setCurrentRaceOrganization(nullptr);
}

TEST_F(SavedRaceTest, AGhostFileLoadsIntoTheRunningRace) {
    makeCars(2);
    organization.race = &race;
    setCurrentRaceOrganization(&organization);
    Serialize::Base* ghost = Serialize::createObject("GhostData");
    ASSERT_NE(ghost, nullptr);
    // The car code is changed only while the save is made and then put back. The code found in
    // entry 1 afterwards can therefore only come from the file.
    organization.entry(0)->information.carCode = 0xD00D;
    const std::vector<uint8_t> saved = sealedSave(*ghost);
    organization.entry(0)->information.carCode = 0xC000;
    ASSERT_TRUE(loadSealed(*ghost, saved));
    EXPECT_EQ(organization.entry(1)->information.carCode, 0xD00Du);
    EXPECT_EQ(organization.entry(1)->information.inputId, 1);
    setCurrentRaceOrganization(nullptr);
}

// The course record and the machine test's record save the running race's ghost; the course
// record plays back through the replay buffer, and each describes itself for the memory card:
// the course record as a ghost (kind 3), the machine test's with the kind the race left.
TEST_F(SavedRaceTest, TheCourseAndMachineTestRecordsSaveTheGhost) {
    makeCars(2);
    organization.race = &race;
    setCurrentRaceOrganization(&organization);
    Serialize::Base* track = Serialize::createObject("TrackData");
    Serialize::Base* top = Serialize::createObject("MaxSpeed");
    Serialize::Base* ghost = Serialize::createObject("GhostData");
    ASSERT_NE(track, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_NE(track, ghost);
    EXPECT_NE(top, ghost);
    EXPECT_EQ(track->version(), 4);
    EXPECT_EQ(top->version(), 4);
    // The body's size comes from the running race's ghost, so it is right only while that race is
    // current.
    EXPECT_EQ(track->bodySize(), race.ghostSize());

    std::vector<uint8_t> expected(race.ghostSize());
    race.writeGhost(expected.data());
    const std::vector<uint8_t> course = sealedSave(*track);
    std::memset(savedRaceReplayBuffer(), 0x55, kReplayBufferSize);
    ASSERT_TRUE(loadSealed(*track, course));
    ASSERT_EQ(savedRaceReplayLength(), expected.size());
    EXPECT_EQ(std::memcmp(savedRaceReplayBuffer(), expected.data(), expected.size()), 0);
    EXPECT_EQ(savedRaceReplayBuffer()[expected.size()], 0) << "the rest zeroed";

    // The machine test's record loads as a ghost: entry 1 becomes the saved first car.
    organization.entry(0)->information.carCode = 0xFA57;
    const std::vector<uint8_t> topSaved = sealedSave(*top);
    organization.entry(0)->information.carCode = 0xC000;
    ASSERT_TRUE(loadSealed(*top, topSaved));
    EXPECT_EQ(organization.entry(1)->information.carCode, 0xFA57u);

    // Summaries: best lap 59,500 of entry 0, its car and the course.
    for (Serialize::Base* kind : {track, top}) {
        uint8_t summary[64];
        std::memset(summary, 0, sizeof summary);
        // The course record overwrites this first word with 3, while the machine test's record
        // leaves it alone, so 9 has to come through.
        writeU32(summary, 9);  // what the race set
        kind->describe(summary);
        EXPECT_EQ(readU32(summary), kind == track ? 3u : 9u);
        EXPECT_EQ(readU32(summary + 8), 59500u);
        // Entry 0 has its code 0xC000 again by now: the summary describes the running race, not
        // the save loaded above.
        EXPECT_EQ(readU64(summary + 16), organization.entry(0)->information.carCode);
        EXPECT_EQ(readU64(summary + 24), 0x0102030405060708ull);
    }
    // The memory card's screens give their objects back when they close; the kinds live on.
    for (Serialize::Base* kind : {track, top, ghost}) Serialize::destroyObject(kind);
    // The same addresses after destroyObject show that the kinds are lasting objects which
    // createObject looks up by name, not fresh ones for each caller. The version call then makes
    // sure the object still works.
    EXPECT_EQ(Serialize::createObject("TrackData"), track);
    EXPECT_EQ(Serialize::createObject("MaxSpeed"), top);
    EXPECT_EQ(Serialize::createObject("GhostData"), ghost);
    EXPECT_EQ(track->version(), 4);
    setCurrentRaceOrganization(nullptr);
}

}  // namespace
