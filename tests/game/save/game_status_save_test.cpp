// The game status through save and load: byte-exact round trips, older and made-up images, and
// damaged images refused with the record untouched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/save/side_tables.h"
#include "support/log_capture.h"
#include "save_builder.h"
#include "save_fixture.h"

namespace {

using kzqx_game::GameStatus;

// Every byte comes from the seed and the byte's position, cut to eight bits, so cars of different
// seeds get different records and a car loaded into the wrong slot shows. Seed 249 starts its
// equipment at 249 * 13 = 3237, which is 165 as a byte, and its information at 249.
void fillCar(kzqx_game::GarageCar* car, int seed) {
    for (size_t i = 0; i < sizeof car->record.equipment; ++i) car->record.equipment[i] = uint8_t(seed * 13 + i);
    for (size_t i = 0; i < sizeof car->record.information; ++i) car->record.information[i] = uint8_t(seed + i * 3);
}

// A record with something in every part of the save.
void fillStatus(GameStatus& s, int cars) {
    s.fixed.day = 5;
    // The amount needs more than 32 bits, so a save or load that narrowed the credits would change
    // it.
    s.fixed.credits = 123456789012LL;
    s.fixed.totalRaces = 9;
    s.fixed.totalWins = 4;
    s.fixed.carried[10] = 0x5A;
    // ASSERT_NE may only be used in a function returning void, and a failure leaves this helper
    // alone, not the test that called it. The index is both the car's seed and its place in the
    // garage, which lets a test look a car up by number.
    for (int i = 0; i < cars; ++i) {
        kzqx_game::GarageCar* c = s.addCar();
        ASSERT_NE(c, nullptr);
        fillCar(c, i);
        s.linkCar(c);
    }
    // With 250 cars the fourth becomes the current one; the callers that ask for 2 or 3 cars save
    // -1, no current car.
    s.setCurrentCar(cars > 3 ? 3 : -1);
    s.addWheel("wheel_one");
    s.addWheel("wheel_two");
    s.licenses.setResult(0, 1, 0);
    s.licenses.insertTime(0, 1, 61234);
    s.events.setResult("EVT00001", 0);
    s.events.setResult("EVT00002", 3);
    s.courseBest.setBestTime("course_b", 90000);
    // The index is course + courses * difficulty: course 1 of the two single-race courses at
    // difficulty 1 gives entry 3.
    s.arcade.entry(1 + 2 * 1)->result = 0;  // sr_two at N
    s.arcade.entry(1 + 2 * 1)->times[0] = 70000;
    s.timeTrials.tables[2].times[0] = 80000;
    s.freeRuns.table("ta_one")->insertValue(45000, false);
    s.machineTests.tables[2].insertValue(30000000, true);
    s.prizeFlags.markReceived("set_b");
    s.championship.head.stored = 1;
    std::strcpy(s.championship.head.raceCode, "GCH00001");
    // A new status has 8 entrants. Ten make two more than that, and the entrant set below at index
    // 9 is the last of them, so the save has to carry entrants past the first 8. The count is
    // raised first so that index 9 lies inside it.
    s.championship.setCount(10);
    ChampionshipEntrant e{};
    e.car[0] = 0x77;
    e.value = 42;
    s.championship.setEntrant(9, e);
    // Day 12 is seven days after the day 5 set above, inside the ten days a load accepts, so it
    // comes back unchanged.
    s.setLicencePauseDay(12);
    s.options.values[kOptRaceLaps] = 5;
    s.options.playList.song(1)->on = 0;
    // Entry 30 is the button row {1024, -1, -1}. The default for type 2, action 3 is entry 26,
    // {32, -1, -1}, so a load that dropped the change would give 32.
    s.options.controller.setButton(2, 1, 3, 30);
}

TEST(GameStatusSave, NewGameRoundTrip) {
    SaveConfigScope scope(sampleConfig());
    GameStatus a;
    EXPECT_EQ(a.fixed.day, 1);
    EXPECT_EQ(a.fixed.credits, 10000);
    EXPECT_EQ(a.wheelCount(), 1);
    EXPECT_EQ(a.carCount(), 0);
    EXPECT_EQ(a.fixed.currentCarIndex, -1);
    std::vector<uint8_t> block = sealedOf(a);
    ASSERT_FALSE(block.empty());
    GameStatus b;
    // The target starts with a day the saved image does not hold, so the check for day 1 below
    // passes only if the load really overwrote the record.
    b.fixed.day = 77;
    ASSERT_NE(b.loadChecked(block.data(), nullptr, block.size()), nullptr);
    EXPECT_EQ(b.fixed.day, 1);
    EXPECT_EQ(bodyOf(b), bodyOf(a));
    uint8_t summary[32];
    // The filler makes a word that summary() does not write read as 0xEEEEEEEE, which none of the
    // three checks accepts. The word at offset 20 is compared as unsigned, so 0xFFFFFFFF is the
    // same bits as -1.
    std::memset(summary, 0xEE, sizeof summary);
    b.summary(summary);
    EXPECT_EQ(read_u32(summary + 4), 0u);
    EXPECT_EQ(read_u32(summary + 20), 0xFFFFFFFFu);
    EXPECT_EQ(read_u32(summary + 24), 1u);
}

TEST(GameStatusSave, FullGarageRoundTripByteForByte) {
    SaveConfigScope scope(sampleConfig());
    GameStatus a;
    fillStatus(a, 250);
    // Slots come in blocks of 200, so 250 cars need a second block and the garage has 400 slots.
    EXPECT_EQ(a.carSlots(), 400);
    std::vector<uint8_t> body = bodyOf(a);
    ASSERT_FALSE(body.empty());
    std::vector<uint8_t> block = sealedOf(a);

    GameStatus b;
    // The capture starts after the first status has grown its own garage, so the growth line
    // looked for below comes from the load into the second one.
    LogCapture log;
    ASSERT_NE(b.loadChecked(block.data(), nullptr, block.size()), nullptr);
    EXPECT_TRUE(log.contains("PC: GameStatus: the garage grows to 400 car slots"));
    EXPECT_EQ(bodyOf(b), body);
    EXPECT_EQ(b.carCount(), 250);
    EXPECT_EQ(b.fixed.currentCarIndex, 3);
    // The current car is saved as an index. After the load it has to resolve to a car in the
    // garage of b, not to anything belonging to a.
    EXPECT_EQ(b.currentCar(), b.garageCar(3));
    // Car 249 is the last one and lies in the second block, so its record shows that the load
    // filled the grown part too.
    EXPECT_EQ(std::memcmp(&b.garageCar(249)->record, &a.garageCar(249)->record, sizeof(kzqx_game::GarageCarRecord)), 0);
    EXPECT_EQ(b.events.result("EVT00002"), 3);
    EXPECT_EQ(b.courseBest.bestTime("course_b"), 90000u);
    EXPECT_TRUE(b.prizeFlags.isReceived("set_b"));
    EXPECT_EQ(b.championship.count(), 10);
    ChampionshipEntrant e{};
    ASSERT_TRUE(b.championship.entrant(9, &e));
    EXPECT_EQ(e.value, 42);
    EXPECT_EQ(b.licencePauseDay(), 12);
    EXPECT_EQ(b.options.values[kOptRaceLaps], 5);
    EXPECT_EQ(b.options.playList.song(1)->on, 0);
    // Both values come from button row 30, {1024, -1, -1}: buttonId gives its first value and
    // buttonMask its third.
    EXPECT_EQ(b.options.controller.buttonMask(2, 1, 3), -1);
    EXPECT_EQ(b.options.controller.buttonId(2, 1, 3), 1024);
}

// Wheels past the first 200 slots grow the garage by a block, when added and when loaded, and
// every wheel comes back in its place.
TEST(GameStatusSave, WheelsPastTheFirstBlockGrowTheGarage) {
    SaveConfigScope scope(sampleConfig());
    GameStatus a;
    std::set<std::string> names;
    // The count is read from the status, so the totals below hold whatever number of wheels a new
    // one starts with.
    const int first = a.wheelCount();  // the wheels a new status starts with
    for (int i = 0; i < first; ++i) names.insert(a.garageWheel(i)->record.name);
    {
        LogCapture log;
        for (int i = 0; i < 250; ++i) {
            names.insert("wheel_" + std::to_string(i));
            ASSERT_NE(a.addWheel(("wheel_" + std::to_string(i)).c_str()), nullptr) << i;
        }
        EXPECT_TRUE(log.contains("PC: GameStatus: the garage grows to 400 wheel slots"));
        // The starting wheels and the 250 added ones fit in two blocks. A line about 600 slots
        // would mean that a third block was added too early.
        EXPECT_FALSE(log.contains("600 wheel slots"));
    }
    EXPECT_EQ(a.wheelSlots(), 400);
    EXPECT_EQ(a.wheelCount(), first + 250);
    std::vector<uint8_t> block = sealedOf(a);

    GameStatus b;
    LogCapture log;
    ASSERT_NE(b.loadChecked(block.data(), nullptr, block.size()), nullptr);
    EXPECT_TRUE(log.contains("PC: GameStatus: the garage grows to 400 wheel slots"));
    EXPECT_FALSE(log.contains("600 wheel slots"));
    EXPECT_EQ(b.wheelSlots(), 400);
    ASSERT_EQ(b.wheelCount(), first + 250);
    // The loop checks each wheel's place against the first status; the set then checks the names
    // against those asked for. A name lost or stored wrongly in both statuses would pass the first
    // check and fail the second.
    std::set<std::string> loaded;
    for (int i = 0; i < first + 250; ++i) {
        EXPECT_STREQ(b.garageWheel(i)->record.name, a.garageWheel(i)->record.name) << i;
        loaded.insert(b.garageWheel(i)->record.name);
    }
    EXPECT_EQ(loaded, names);
}

// A product with 50 single-race and 50 time-attack courses: the arcade records of four
// difficulties past the 144 of the fixed table and the free-run tables past its 44 keep their
// records through a save and a load; a course outside the lists records nothing.
TEST(GameStatusSave, ArcadeAndFreeRunRecordsPastTheFixedTables) {
    // Both the courses and the scope are set up before any GameStatus is made. Only the course
    // list is replaced; everything else stays as in the sample configuration.
    GcfConfig config = sampleConfig();
    config.courses.clear();
    char name[16];
    for (int i = 0; i < 50; ++i) {
        std::snprintf(name, sizeof name, "sr_%02d", i);
        config.courses.push_back({"SINGLE_RACE", name, 1, 0, 0, 1000});
    }
    for (int i = 0; i < 50; ++i) {
        std::snprintf(name, sizeof name, "ta_%02d", i);
        config.courses.push_back({"TIME_ATTACK", name, 1, 0, 0, 1000});
    }
    SaveConfigScope scope(config);
    GameStatus a;
    // With 50 courses and four difficulties there are 200 entries, and the index is course + 50 *
    // difficulty. The second letter of the race code picks the difficulty: E is 0, N 1, H 2 and P
    // 3. So sr_47 in AHCT0001 is 47 + 100 = 147, past the fixed entries 0 to 143, and sr_49 in
    // APCT0001 is 49 + 150 = 199.
    const struct {
        const char* race;
        const char* course;
        int place;  // the record kept (8: none)
    } arcade[] = {
        {"AECT0001", "sr_02", 1},   // entry 2, in the fixed table
        {"AHCT0001", "sr_47", 3},   // entry 147
        {"APCT0001", "sr_49", 0},   // entry 199, the last
        {"APCT0001", "sr_50", 8},   // not a single-race course
    };
    for (const auto& r : arcade) a.arcade.setResult(r.race, nameToCode(r.course), r.place);
    // This has to stop the test on failure, because the next line uses the table without a check.
    // Course 47 lies past the 44 fixed tables and course 3 inside them, so the two inserts cover
    // both kinds of storage. Each is the first value of an empty table and therefore takes place
    // 0.
    ASSERT_TRUE(a.freeRuns.keeps("ta_47"));
    EXPECT_EQ(a.freeRuns.table("ta_47")->insertValue(73500, false), 0);
    EXPECT_EQ(a.freeRuns.table("ta_03")->insertValue(61000, false), 0);
    std::vector<uint8_t> block = sealedOf(a);

    GameStatus b;
    ASSERT_NE(b.loadChecked(block.data(), nullptr, block.size()), nullptr);
    for (const auto& r : arcade) EXPECT_EQ(b.arcade.result(r.race, nameToCode(r.course)), r.place) << r.race << " " << r.course;
    // The same course one difficulty lower is entry 47 + 50 = 97, which was never set. Reading 8
    // there shows that the result of entry 147 did not land on another difficulty.
    EXPECT_EQ(b.arcade.result("ANCT0001", nameToCode("sr_47")), 8);
    EXPECT_EQ(b.freeRuns.table("ta_47")->values[0], 73500u);
    EXPECT_EQ(b.freeRuns.table("ta_03")->values[0], 61000u);
    EXPECT_TRUE(b.freeRuns.table("ta_48")->isEmpty());
}

// Best-time courses past the 44 of the fixed table and prize sets past its 200 keep their
// records through a save and a load, and an entry of the data without one reads as none.
TEST(GameStatusSave, RecordsPastTheFixedTables) {
    GcfConfig config = sampleConfig();
    config.best_times.clear();
    // Zero-padded names: the configuration's lists are in name order.
    char name[16];
    for (int i = 0; i < 50; ++i) {
        std::snprintf(name, sizeof name, "course_%02d", i);
        config.best_times.push_back({name, 0});
    }
    config.prizes.clear();
    for (int i = 0; i < 210; ++i) {
        std::snprintf(name, sizeof name, "set_%03d", i);
        config.prizes.push_back({name, "car_a", 0, 1, 0});
    }
    SaveConfigScope scope(config);
    GameStatus a;
    a.courseBest.setBestTime("course_03", 61000);
    a.courseBest.setBestTime("course_47", 73500);
    // Course 45 is also past the fixed 44, but nothing was recorded for it. Its neighbour 47
    // having a time must not make it look recorded.
    EXPECT_EQ(a.courseBest.bestTime("course_45"), kNoTime);
    ASSERT_NE(a.prizeFlags.markReceived("set_005"), nullptr);
    ASSERT_NE(a.prizeFlags.markReceived("set_205"), nullptr);
    EXPECT_FALSE(a.prizeFlags.isReceived("set_204"));
    std::vector<uint8_t> block = sealedOf(a);

    GameStatus b;
    ASSERT_NE(b.loadChecked(block.data(), nullptr, block.size()), nullptr);
    EXPECT_EQ(b.courseBest.bestTime("course_03"), 61000u);
    EXPECT_EQ(b.courseBest.bestTime("course_47"), 73500u);
    EXPECT_EQ(b.courseBest.bestTime("course_49"), kNoTime);
    EXPECT_TRUE(b.prizeFlags.isReceived("set_005"));
    EXPECT_TRUE(b.prizeFlags.isReceived("set_205"));
    EXPECT_FALSE(b.prizeFlags.isReceived("set_204"));
    EXPECT_FALSE(b.prizeFlags.isReceived("set_209"));
    // A reset has to clear the records past the fixed tables as well, so the two checks after it
    // use course 47, past 44, and set 205, past 200.
    b.courseBest.reset();
    b.prizeFlags.reset();
    EXPECT_EQ(b.courseBest.bestTime("course_47"), kNoTime);
    EXPECT_FALSE(b.prizeFlags.isReceived("set_205"));
}

// A version 7 body laid out by hand: fixed blocks in place of the lists.
std::vector<uint8_t> oldBody(uint32_t cars, int32_t randomState = 0) {
    // The parts must be appended in exactly this order, since a version 7 body has no names or
    // tags to find them by; a table's place follows from the sizes before it. The car and wheel
    // counts in the fixed part must match the records written after it.
    fixtures::SaveBody b;
    fixtures::FixedPart f;
    f.randomState = randomState;
    f.day = 12;
    f.credits = 5000;
    f.cars = cars;
    f.wheels = 1;
    f.currentCar = 0;
    fixtures::fixed_part(b, f);
    for (uint32_t i = 0; i < cars; ++i) fixtures::car_record(b, uint8_t(i), int32_t(i));
    fixtures::wheel_record(b, "");
    fixtures::licence_table(b);
    // Each event has one 32-bit result in the order of the event list, and 8 stands for no result.
    // Index 1 gets 0, which the test reads back as EVT00001.
    for (int i = 0; i < 382; ++i) b.u32(i == 1 ? 0 : 8);
    for (int i = 0; i < 44; ++i) b.u32(i == 0 ? 81000 : 359999999);
    // One arcade record is 20 bytes: four times and then the result, with 8 for none.
    for (int i = 0; i < 144; ++i) b.u32(359999999).u32(359999999).u32(359999999).u32(359999999).u32(8);
    fixtures::time_trial_tables(b);
    for (int i = 0; i < 44 * 12; ++i) b.u32(359999999);  // free runs: values only differ
    b.data.resize(b.data.size() - 44 * 12 * 4);
    // Each free-run table takes 768 bytes, of which the 12 values use 48 and the remaining 720 are
    // zero.
    for (int c = 0; c < 44; ++c) {
        for (int r = 0; r < 12; ++r) b.u32(359999999);
        b.fill(768 - 48, 0);
    }
    fixtures::machine_test_tables(b);
    // Prize flags are one byte each, by position in the prize list; the one at index 1 is read
    // back as set_b.
    for (int i = 0; i < 200; ++i) b.u8(i == 1 ? 1 : 0);
    fixtures::championship(b);
    fixtures::options_block(b, {MusicPlayList::trackCode("track01.wav"), MusicPlayList::trackCode("gone.wav")});
    return b.data;
}

TEST(GameStatusSave, Version7ImageLoadsAndSavesAsVersion8) {
    SaveConfigScope scope(sampleConfig());
    std::vector<uint8_t> body = oldBody(2);
    // The sum is the size of the fixed blocks, 516 bytes for each of the two cars and 68 for the
    // one wheel: 71432 bytes. If a fixture helper changes size this fails here, before the
    // loader's own size check gives a less direct message.
    ASSERT_EQ(body.size(), 70332u + 2 * 516 + 68);
    std::vector<uint8_t> block = fixtures::save_block(7, 0, body);
    GameStatus s;
    LogCapture log;
    ASSERT_NE(s.loadChecked(block.data(), nullptr, block.size()), nullptr);
    EXPECT_EQ(s.fixed.day, 12);
    EXPECT_EQ(s.carCount(), 2);
    EXPECT_EQ(s.events.result("EVT00001"), 0);
    EXPECT_EQ(s.courseBest.bestTime("course_a"), 81000u);
    EXPECT_TRUE(s.prizeFlags.isReceived("set_b"));
    // The saved list named a song the music list lacks: kept; the missing one is added.
    EXPECT_EQ(s.options.playList.data.count, 2u);
    // The two songs counted above are track01.wav and the one added from the music list. The code
    // of gone.wav is not among them; it is held in the side table.
    EXPECT_EQ(side_table_kept(&s.options.playList, kSidePlayList, nullptr, nullptr), 1u);

    std::vector<uint8_t> again = sealedOf(s);
    EXPECT_EQ(Serialize::readHeader(again.data()).version, 8);
    GameStatus t;
    ASSERT_NE(t.loadChecked(again.data(), nullptr, again.size()), nullptr);
    EXPECT_EQ(t.events.result("EVT00001"), 0);
    // Loading the version 8 image and writing it again must give the same bytes, so nothing taken
    // over from version 7 is lost or reordered by the second save.
    EXPECT_EQ(bodyOf(t), bodyOf(s));
}

// The race random generator's state comes back from a version 8 save and from a version 7 save
// of a sub-version other than 0; a version 7.0 save leaves the generator as it is.
TEST(GameStatusSave, RaceRandomStateComesBackFromSavesThatKeepIt) {
    SaveConfigScope scope(sampleConfig());
    // A static local can be used by the hook's lambda without a capture. It outlives one run of
    // the test, hence the clear that follows.
    static std::vector<int32_t> restored;
    restored.clear();
    const kzqx_game::GameStatusHooks kept = kzqx_game::gameStatusHooks();
    kzqx_game::GameStatusHooks hooks = kept;
    // Without this hook a save keeps the value already in fixed.raceRandomState, which is how
    // 0x5678 gets into the version 8 block. The hooks therefore have to be set before sealedOf
    // runs in the case table.
    hooks.raceRandomState = nullptr;
    hooks.restoreRaceRandom = [](int32_t state) { restored.push_back(state); };
    kzqx_game::setGameStatusHooks(hooks);

    GameStatus saved;
    saved.fixed.raceRandomState = 0x5678;
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        std::vector<int32_t> want;
    };
    // An empty list means that the restore hook must not be called at all, which is different from
    // being called with 0. The version 7.0 body does hold 0x1234, so the sub-version alone
    // decides. The -7 shows that the sign survives.
    const Case cases[] = {
        {"version 8", sealedOf(saved), {0x5678}},
        {"version 7.0", fixtures::save_block(7, 0, oldBody(1, 0x1234)), {}},
        {"version 7.1", fixtures::save_block(7, 1, oldBody(1, 0x1234)), {0x1234}},
        {"version 7.2", fixtures::save_block(7, 2, oldBody(1, -7)), {-7}},
    };
    for (const Case& k : cases) {
        restored.clear();
        GameStatus s;
        std::vector<uint8_t> block = k.block;
        ASSERT_NE(s.loadChecked(block.data(), nullptr, block.size()), nullptr) << k.name;
        EXPECT_EQ(restored, k.want) << k.name;
    }
    kzqx_game::setGameStatusHooks(kept);
}

// A made-up version 8 body: a new game's lists with an unknown event and trailing sections.
std::vector<uint8_t> newBody(const std::vector<fixtures::SaveBody::Entry>& events, uint32_t cars = 0) {
    // The parts follow the order of oldBody, but named lists stand where version 7 has fixed
    // blocks for events, best times, arcade, free runs and prizes. A new game has no such records,
    // so those lists are empty. The play list comes last, after the options.
    fixtures::SaveBody b;
    fixtures::FixedPart f;
    f.cars = cars;
    f.wheels = 1;
    f.region = regionSetting.value;  // a save writes the region in effect
    fixtures::fixed_part(b, f);
    for (uint32_t i = 0; i < cars; ++i) fixtures::car_record(b, uint8_t(i), int32_t(i));
    fixtures::wheel_record(b, "");
    fixtures::licence_table(b);
    b.list(events).list({}).list({});
    fixtures::time_trial_tables(b);
    b.list({});
    fixtures::machine_test_tables(b);
    b.list({});
    fixtures::championship(b);
    uint64_t one = MusicPlayList::trackCode("track01.wav"), two = MusicPlayList::trackCode("track02.mp3");
    fixtures::options_block(b, {one, two});
    // A play list entry is keyed by the eight raw bytes of its track code. The strings are built
    // from an iterator range because such a key may contain a zero byte, at which a C string would
    // end.
    std::vector<uint8_t> c1(8), c2(8);
    std::memcpy(c1.data(), &one, 8);
    std::memcpy(c2.data(), &two, 8);
    b.list({{std::string(c1.begin(), c1.end()), {0, 1, 0, 0}}, {std::string(c2.begin(), c2.end()), {0, 1, 1, 0}}});
    return b.data;
}

TEST(GameStatusSave, UnknownEntriesAndSectionsOfAVersion8Image) {
    SaveConfigScope scope(sampleConfig());
    // EVT00000 is in the sample data and OLD_EVENT is not, so one list tests both a result that is
    // applied and one that is only carried along.
    std::vector<uint8_t> body = newBody({{"EVT00000", {2, 0, 0, 0}}, {"OLD_EVENT", {1, 0, 0, 0}}});
    fixtures::SaveBody tail;
    tail.section(9, {1, 2, 3});
    std::vector<uint8_t> withSection = body;
    withSection.insert(withSection.end(), tail.data.begin(), tail.data.end());
    std::vector<uint8_t> block = fixtures::save_block(8, 0, withSection);
    GameStatus s;
    LogCapture log;
    ASSERT_NE(s.loadChecked(block.data(), nullptr, block.size()), nullptr);
    EXPECT_TRUE(log.contains("PC: GameStatus load: 1 event results not in the current data: kept, written back by the next save"));
    EXPECT_TRUE(log.contains("PC: GameStatus::load: section 9 (3 bytes) unknown: skipped"));
    EXPECT_EQ(s.events.result("EVT00000"), 2);
    // Written back: the made-up body again (its play list matched the music list unchanged).
    std::vector<uint8_t> written = bodyOf(s);
    // The size is that of the body without section 9: an unknown list entry is written back, while
    // an unknown section is skipped and gone after the next save. The sizes must agree before the
    // loop, which indexes both vectors.
    ASSERT_EQ(written.size(), body.size());
    for (size_t i = 0; i < body.size(); ++i) ASSERT_EQ(written[i], body[i]) << "at " << i;
}

TEST(GameStatusSave, ChampionshipSectionOfTooManyEntrantsIsNotLoaded) {
    SaveConfigScope scope(sampleConfig());
    std::vector<uint8_t> body = newBody({});
    fixtures::SaveBody tail;
    // The section is a 32-bit count followed by 468 bytes for each entrant: 4 + 25 * 468 = 11704,
    // the size named in the log line. The length therefore fits the count, and the section is
    // turned down for its number of entrants.
    std::vector<uint8_t> data(4 + 25 * 468, 0);
    data[0] = 25;
    tail.section(7, data);
    body.insert(body.end(), tail.data.begin(), tail.data.end());
    std::vector<uint8_t> block = fixtures::save_block(8, 0, body);
    GameStatus s;
    LogCapture log;
    // Only the section is dropped. The load as a whole succeeds and the championship keeps its 8
    // entrants.
    ASSERT_NE(s.loadChecked(block.data(), nullptr, block.size()), nullptr);
    EXPECT_TRUE(log.contains("PC: ChampionshipSave: a section of 25 entrants past 8 in 11704 bytes: not loaded"));
    EXPECT_EQ(s.championship.count(), 8);
}

TEST(GameStatusSave, DamagedImagesAreRefusedWithTheRecordUntouched) {
    SaveConfigScope scope(sampleConfig());
    GameStatus source;
    fillStatus(source, 3);
    std::vector<uint8_t> good = sealedOf(source);
    std::vector<uint8_t> goodBody = bodyOf(source);
    // The saved data ends after the 64-byte header and the body. The short read is counted from
    // there, not from the length of the block, so that it really cuts off a byte of the body.
    size_t goodSize = 64 + goodBody.size();

    std::vector<uint8_t> listsBody = newBody({});
    std::vector<uint8_t> oldOne = oldBody(1);
    std::vector<uint8_t> tooMany = newBody({});
    // Offset 48 of the body holds the car count. The value is one past the limit of 100000, and
    // the loader has to refuse it by the count alone, as the body holds no car records.
    write_u32(tooMany.data() + 48, 100001);

    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        // A read of 0 stands for the whole block, and an empty log text means that the message is
        // not checked.
        size_t read;
        const char* log;
    };
    std::vector<uint8_t> flipped = good;
    // One changed bit in the body, behind the 64-byte header, leaves the header valid and makes
    // only the CRC disagree.
    flipped[64 + 500] ^= 1;
    std::vector<uint8_t> longer = good;
    // The word at offset 4 of the header is the body's length; it now promises 1000 bytes more
    // than the body has.
    write_u32(longer.data() + 4, uint32_t(goodBody.size() + 1000));
    std::vector<Case> cases = {
        {"read short by one byte", good, goodSize - 1, "PC: a save's header gives 64 + "},
        {"bad CRC", flipped, flipped.size(), ""},
        {"header longer than the file", longer, longer.size(), "damaged, not loaded"},
        {"too many cars", fixtures::save_block(8, 0, tooMany), 0,
         "PC: GameStatus::load: 100001 cars / 1 wheels, at most 100000 each: refused (damaged data)"},
        {"version 8 cut inside the play list",
         fixtures::save_block(8, 0, std::vector<uint8_t>(listsBody.begin(), listsBody.end() - 1)), 0,
         "PC: GameStatus::load: the 8.0 record lists run past the data: refused (damaged data)"},
        {"version 7 cut short", fixtures::save_block(7, 0, std::vector<uint8_t>(oldOne.begin(), oldOne.end() - 1)), 0,
         "PC: GameStatus::load: a 7.0 body of"},
        {"version 9", fixtures::save_block(9, 0, listsBody), 0, ""},
        {"version 8 sub-version 1", fixtures::save_block(8, 1, listsBody), 0, ""},
        {"body shorter than the fixed part", fixtures::save_block(8, 0, std::vector<uint8_t>(100, 0)), 0,
         "shorter than its fixed part"},
    };
    GameStatus target;
    // The target has two cars and the source three, so an image that was loaded by mistake would
    // change the body. The same target goes through all the cases and is compared after each one,
    // so even a partly applied load is tied to the case that caused it.
    fillStatus(target, 2);
    std::vector<uint8_t> before = bodyOf(target);
    for (Case& c : cases) {
        LogCapture log;
        size_t read = c.read ? c.read : c.block.size();
        EXPECT_EQ(target.loadChecked(c.block.data(), nullptr, read), nullptr) << c.what;
        EXPECT_EQ(bodyOf(target), before) << c.what;
        if (*c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.what << "\n" << log.text();
        }
    }
}

}  // namespace

// A saved licence pause lies ahead of the save's day by at most ten days; one at or before the day
// is not saved.
TEST(GameStatusSave, ALicencePauseIsReadBackAtMostTenDaysAhead) {
    // Day 22 with a stored 99 is cut to 22 + 10 = 32, while 30 is within the ten days and stays.
    // On day 30 a pause for day 30 is already over, as is day 10 on day 22, and both read back as
    // 0.
    const struct {
        int32_t day, stored, restored;
    } rows[] = {{22, 99, 32}, {22, 30, 30}, {30, 30, 0}, {22, 10, 0}};
    for (const auto& r : rows) {
        GameStatus a;
        a.fixed.day = r.day;
        a.setLicencePauseDay(r.stored);
        std::vector<uint8_t> block = sealedOf(a);
        GameStatus b;
        ASSERT_NE(b.loadChecked(block.data(), nullptr, block.size()), nullptr) << r.day << " " << r.stored;
        EXPECT_EQ(b.licencePauseDay(), r.restored) << r.day << " " << r.stored;
    }
}

// Each action's map entry names a row of the button table; the three getters give the row's
// first, second and third value. An entry outside the table, or a type, player or action outside
// the maps, reads as row 0 (none).
TEST(GameStatusSave, EachActionsEntryNamesARowOfTheButtonTable) {
    const int16_t rows[34][3] = {
        {-1, -1, -1}, {0, 2, 2},     {0, 0, 0},     {0, 259, 259}, {0, 515, 515}, {0, 258, 258}, {0, 514, 514},
        {0, 257, 257}, {0, 513, 513}, {0, 256, 256}, {0, 512, 512}, {32, -1, 9},   {64, -1, 10},  {16, -1, 8},
        {128, -1, 11}, {8, -1, 13},   {2, -1, 15},   {4, -1, 12},   {1, -1, 14},   {2048, -1, -1}, {0, 0, -1},
        {1, -1, -1},   {2, -1, -1},   {4, -1, -1},   {8, -1, -1},   {16, -1, -1},  {32, -1, -1},  {0, 1, -1},
        {0, 2, -1},    {-1, -1, -1},  {1024, -1, -1}, {2048, -1, -1}, {4096, -1, -1}, {8192, -1, -1},
    };
    ControllerConfig config;
    config.reset();
    // The lambda holds config by reference, so each call sees the entries as they are at that
    // moment, including those changed by setButton.
    auto expectRow = [&](int type, int player, int action, const int16_t* row, const char* what) {
        EXPECT_EQ(config.buttonId(type, player, action), row[0]) << what << " " << type << player << action;
        EXPECT_EQ(config.button(type, player, action), row[1]) << what << " " << type << player << action;
        EXPECT_EQ(config.buttonMask(type, player, action), row[2]) << what << " " << type << player << action;
    };
    // The default maps' entries.
    const int defaults[4][10] = {{0, 12, 14, 13, 11, 16, 18, 17, 15, 19},
                                 {1, 12, 14, 13, 11, 16, 18, 17, 15, 19},
                                 {20, 27, 28, 26, 25, 24, 21, 22, 29, 23},
                                 {20, 27, 28, 30, 33, 26, 23, 21, 24, 19}};
    // Both players share the defaults of a type. For type 1, action 0 the map has entry 1, so the
    // three getters must give 0, 2 and 2.
    for (int type = 0; type < 4; ++type)
        for (int player = 0; player < 2; ++player)
            for (int action = 0; action < 10; ++action)
                expectRow(type, player, action, rows[defaults[type][action]], "default");
    // Every row, through an entry set on one action.
    for (int entry = 0; entry < 34; ++entry) {
        config.setButton(1, 1, 7, entry);
        expectRow(1, 1, 7, rows[entry], "set");
    }
    // The loop above left entry 33 in place, whose first value is 8192. Reading row 0 here shows
    // that a bad entry does not leave the earlier button in effect. 34 is the first number past
    // the table.
    for (int entry : {34, 99, -1}) {
        config.setButton(1, 1, 7, entry);
        expectRow(1, 1, 7, rows[0], "outside the table");
    }
    // Each call breaks one bound only: types run from 0 to 3, players from 0 to 1 and actions from
    // 0 to 9.
    expectRow(4, 0, 0, rows[0], "no such type");
    expectRow(-1, 0, 0, rows[0], "no such type");
    expectRow(1, 2, 0, rows[0], "no such player");
    expectRow(1, 0, 10, rows[0], "no such action");
}

// The assist mode is the (TCS, ASM) pair's row: 0 (on, on), 1 (on, off), 2 (off, off), 3 (off,
// on); a pair of no row reads as mode 0, and a mode outside 0..3 changes nothing.
TEST(GameStatusSave, TheAssistModeIsTheRowOfTheTractionAndStabilityPair) {
    const int32_t pairs[4][2] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
    GameOptions options;
    for (int mode = 0; mode < 4; ++mode) {
        options.setAssistMode(mode);
        EXPECT_EQ(options.values[kOptTcs], pairs[mode][0]) << mode;
        EXPECT_EQ(options.values[kOptAsm], pairs[mode][1]) << mode;
        EXPECT_EQ(options.assistMode(), mode);
    }
    // The flags are compared as exact values: a 2 does not count as on, nor a -1 as off, so these
    // pairs match no row.
    for (const auto& odd : {std::pair{2, 1}, std::pair{1, 2}, std::pair{-1, 0}}) {
        options.values[kOptTcs] = odd.first;
        options.values[kOptAsm] = odd.second;
        EXPECT_EQ(options.assistMode(), 0) << odd.first << " " << odd.second;
    }
    // Mode 3 sets the pair (0, 1), which differs from the (1, 1) of mode 0. If a mode outside the
    // range fell back to 0, the traction check below would see 1.
    options.setAssistMode(3);
    for (int outside : {4, -1}) {
        options.setAssistMode(outside);
        // The 9 is no flag value, so it shows whether assistFlags wrote to its output although it
        // returned false. The second variable is not called asm because that is a C++ keyword.
        int32_t tcs = 9, asmFlag = 9;
        EXPECT_FALSE(GameOptions::assistFlags(outside, &tcs, &asmFlag));
        EXPECT_EQ(tcs, 9);
        EXPECT_EQ(options.values[kOptTcs], 0) << outside;
        EXPECT_EQ(options.values[kOptAsm], 1) << outside;
    }
}

// A new game's options, each at its default, and the wheel calibrations of controller types 2
// and 3 (types 0 and 1 have none).
TEST(GameStatusSave, ANewGamesOptionsAndCalibrationsTakeTheirDefaults) {
    const struct {
        GameOption option;
        int32_t value;
    } defaults[] = {
        {kOptWideMode, 0},        {kOptMenuMusic, 1},        {kOptMenuSe, 1},           {kOptRaceMusic, 1},
        {kOptRaceSe, 1},          {kOptVibration1, 1},       {kOptVibration2, 1},       {kOptRaceLaps, 2},
        {kOptTyreDamage, 1},      {kOptAutoGear, 1},         {kOptGhost, 1},            {kOptSplitLaps, 2},
        {kOptSplitTyreDamage, 0}, {kOptSplitHandicap, 0},    {kOptSplitBoost, 1},       {kOptSteerAssist1, 0},
        {kOptForceFeedback1, 1},  {kOptSteerAssist2, 0},     {kOptForceFeedback2, 1},   {kOptReplayItems, 0},
        {kOptReplaySplit, 1},     {kOptReplayMusic, 1},      {kOptReplaySe, 1},         {kOptAsm, 1},
        {kOptTcs, 1},             {kOptScreenAdjustH, 0},    {kOptScreenAdjustV, 0},
    };
    GameOptions options;
    // No default in the table is 77, so an option that reset() passed over fails its check.
    for (int32_t& v : options.values) v = 77;
    options.reset();
    for (const auto& d : defaults) EXPECT_EQ(options.values[d.option], d.value) << int(d.option);

    const int32_t calibrations[2][8] = {{1, 0, 1024, 512, 41, 213, 43, 218}, {1, 0, 1024, 512, 37, 180, 72, 223}};
    ControllerConfig config;
    config.reset();
    for (int type = 2; type < 4; ++type)
        for (int player = 0; player < 2; ++player)
            for (int word = 0; word < 8; ++word) {
                // The pointer leads to the stored word or is null when type, player or word is out
                // of range, so it is asserted before it is read. The expected rows start at type
                // 2, hence type - 2.
                const int32_t* v = config.calibration(type, player, word);
                ASSERT_NE(v, nullptr) << type << player << word;
                EXPECT_EQ(*v, calibrations[type - 2][word]) << type << player << word;
            }
    // Types 0 and 1 exist but have no calibration, while 4 is past the last type; all three give
    // null. The two checks after this go one past the last word, 7, and the last player, 1.
    for (int type : {0, 1, 4}) EXPECT_EQ(config.calibration(type, 0, 0), nullptr) << type;
    EXPECT_EQ(config.calibration(2, 0, 8), nullptr);
    EXPECT_EQ(config.calibration(2, 2, 0), nullptr);
}
