// The side store, the named lists and the record tables' rank and result rules.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/database/name_code.h"
#include "game/save/game_status.h"
#include "game/save/prize_sets.h"
#include "game/save/side_tables.h"
#include "support/log_capture.h"
#include "save_builder.h"
#include "save_fixture.h"

namespace {

// Answers 0, not known, for every entry, which asks the loader to keep it; the counting callback
// further down answers 1, known.
int recogniseNothing(void*, const char*, size_t, const uint8_t*) { return 0; }

TEST(SideTables, KeptEntriesAreWrittenBackAfterTheKnownOnes) {
    SaveConfigScope scope(sampleConfig());
    PrizeSetFlags flags;
    flags.reset();
    fixtures::SaveBody list;
    // The product data lists set_b but not gone_set, so the first flag goes into the table and the
    // second into the side store.
    list.list({{"set_b", {1}}, {"gone_set", {1}}});
    LogCapture log;
    const uint8_t* end = list.data.data() + list.data.size();
    EXPECT_EQ(flags.readList(list.data.data(), end), end);
    EXPECT_TRUE(log.contains("PC: GameStatus load: 1 prize set flags not in the current data: kept, written back by the next save"));
    const uint8_t* kept = nullptr;
    size_t keptLength = 0;
    EXPECT_EQ(side_table_kept(&flags, kSidePrizeFlags, &kept, &keptLength), 1u);
    // The name gone_set takes 8 bytes and its flag 1. The kept bytes are the entry alone, without
    // the list's count.
    EXPECT_EQ(keptLength, 2u + 8u + 1u);
    EXPECT_TRUE(flags.isReceived("set_b"));
    flags.markReceived("achieve_half");

    std::vector<uint8_t> out(64, 0);
    SaveCursor cursor{out.data(), 0};
    flags.writeList(&cursor);
    fixtures::SaveBody expected;
    // Known sets come out in the order of the product data, not in the order they were read or
    // marked: achieve_half was set last but is listed first. The kept entry follows them.
    expected.list({{"achieve_half", {1}}, {"set_b", {1}}, {"gone_set", {1}}});
    out.resize(cursor.length);
    EXPECT_EQ(out, expected.data);
    // The side store finds its data by the owner's address and a kind number. The flags live on
    // the stack, so their entry is removed before another object can take the same address.
    side_table_remove(&flags, kSidePrizeFlags);
}

TEST(SideTables, ListsThatRunPastTheDataAndLongNames) {
    // Only the address matters to the side store, so a plain int can stand as owner.
    int owner = 0;
    fixtures::SaveBody cut;
    cut.list({{"a", {1, 2, 3, 4}}, {"b", {5, 6, 7, 8}}});
    // Cuts the last value to 3 of its 4 bytes. The first entry is still whole, yet both the loader
    // and the skipper must refuse the list as a whole.
    cut.data.pop_back();
    const uint8_t* end = cut.data.data() + cut.data.size();
    EXPECT_EQ(record_table_load_extra(cut.data.data(), end, 4, &owner, 1, recogniseNothing, nullptr, "x"), nullptr);
    EXPECT_EQ(record_list_skip(cut.data.data(), end, 4), nullptr);
    EXPECT_EQ(record_list_skip(cut.data.data(), cut.data.data() + 3, 4), nullptr);

    fixtures::SaveBody longName;
    // A name of 300 characters is kept without asking the callback. The callback would have called
    // it known, so the zero calls and the one kept entry together prove the path taken.
    longName.list({{std::string(300, 'n'), {9}}});
    int called = 0;
    auto count = [](void* c, const char*, size_t, const uint8_t*) -> int {
        ++*static_cast<int*>(c);
        return 1;
    };
    const uint8_t* lend = longName.data.data() + longName.data.size();
    EXPECT_EQ(record_table_load_extra(longName.data.data(), lend, 1, &owner, 1, count, &called, "x"), lend);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(side_table_kept(&owner, 1, nullptr, nullptr), 1u);

    // The count is taken while owner already has its table. Copying onto itself changes nothing,
    // copying to other adds one table, and the two removals leave one fewer than before.
    size_t before = side_table_count();
    side_table_copy(&owner, &owner, 1);
    EXPECT_EQ(side_table_kept(&owner, 1, nullptr, nullptr), 1u);
    int other = 0;
    side_table_copy(&other, &owner, 1);
    EXPECT_EQ(side_table_kept(&other, 1, nullptr, nullptr), 1u);
    side_table_remove(&owner, 1);
    side_table_remove(&other, 1);
    EXPECT_EQ(side_table_count(), before - 1);
}

TEST(RecordTables, RankRules) {
    RecordRankTable t;
    t.clear(false);
    for (uint32_t v : {50u, 100u, 150u}) t.insertValue(v, false);
    // An equal time goes above the older one: into 50, 100, 150 the second 100 enters at rank 1
    // and pushes the first to rank 2.
    EXPECT_EQ(t.insertValue(100, false), 1);
    EXPECT_EQ(t.values[1], 100u);
    EXPECT_EQ(t.values[2], 100u);
    EXPECT_EQ(t.values[3], 150u);
    // Four times are in the table, so eight more fill all 12 ranks. The 1000 that follows is
    // slower than the last and must return -1 without touching any column.
    for (int i = 0; i < 8; ++i) t.insertValue(200, false);
    RecordRankTable before = t;
    EXPECT_EQ(t.insertValue(1000, false), -1);
    EXPECT_EQ(std::memcmp(&before, &t, sizeof t), 0);
    t.erase(0, false);
    EXPECT_EQ(t.values[0], 100u);
    // Erasing moves the ranks below up by one, so the last rank becomes empty again.
    EXPECT_EQ(t.values[11], kNoTime);

    // With the flag true the larger value wins, and an empty rank is 0. That is why even a speed
    // of 1 is accepted, at rank 3 behind the three entered before it.
    RecordRankTable speeds;
    speeds.clear(true);
    speeds.insertValue(5000000, true);
    EXPECT_EQ(speeds.insertValue(5000000, true), 0);
    EXPECT_EQ(speeds.insertValue(6000000, true), 0);
    EXPECT_EQ(speeds.insertValue(1, true), 3);
}

// The machine test's two time boards of a new status, read as the save stores them: every rank
// empty (no time, no name, no car, no date) with a line of 30 dashes.
TEST(RecordTables, ANewStatusHasEmptyMachineTestBoards) {
    auto status = std::make_unique<kzqx_game::GameStatus>();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&status->machineTests);
    auto u32 = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
    for (int board = 0; board < 2; ++board) {
        // A board is 768 bytes, stored column by column for 12 ranks: times from 0, names of 16
        // bytes from 48, car codes of 8 from 240, dates of 4 from 336 and text lines of 32 from
        // 384.
        const uint8_t* b = bytes + 768 * board;
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(u32(b + 4 * i), 359999999u) << board << "/" << i;
            EXPECT_EQ(b[48 + 16 * i], 0) << board << "/" << i;
            // The 64-bit car code is read as two halves; their OR is zero only if both are.
            EXPECT_EQ(u32(b + 240 + 8 * i) | u32(b + 244 + 8 * i), 0u) << board << "/" << i;
            EXPECT_EQ(u32(b + 336 + 4 * i), 0u) << board << "/" << i;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 384 + 32 * i), 31), std::string(30, '-') + '\0')
                << board << "/" << i;
        }
    }
}

TEST(RecordTables, ResultsAndLicences) {
    SaveConfigScope scope(sampleConfig());
    EventResults events;
    events.reset();
    struct Step {
        int place;
        int stored;
    } steps[] = {{7, 5}, {6, 5}, {0, 0}};
    // Places are stored with a ceiling of 5, so 7 and 6 both read back as 5, and a win then
    // replaces them with 0.
    for (const Step& s : steps) {
        events.setResult("EVT00001", s.place);
        EXPECT_EQ(events.result("EVT00001"), s.stored) << s.place;
    }
    LogCapture log;
    events.setResult("NOPE", 0);
    // 8 is the answer for an event without a result, and an unknown name gets the same.
    EXPECT_EQ(events.result("NOPE"), 8);
    EXPECT_TRUE(log.contains("PC: EventResults: event NOPE is not in product.gcf: not recorded"));

    LicenseRecords licences;
    licences.reset();
    EXPECT_EQ(licences.highestCleared(), -1);
    licences.passAll(4);
    // The highest licence counts even though licences 0 to 3 have no passes. Passing all 8 tests
    // is not the same as gold, so isAllGold stays false.
    EXPECT_EQ(licences.highestCleared(), 4);
    EXPECT_EQ(licences.countPassed(), 8);
    EXPECT_FALSE(licences.isAllGold(4));
    EXPECT_FALSE(licences.isCleared(9, false));
}

TEST(RecordTables, EventsPastTheInlineSizeLiveInTheSideStore) {
    SaveConfigScope scope(sampleConfig(400));
    EventResults events;
    events.reset();
    EXPECT_EQ(events.size(), 400);
    EXPECT_EQ(events.result("EVT00390"), 8);
    events.setResult("EVT00390", 1);
    EXPECT_EQ(events.result("EVT00390"), 1);
    // The first 382 events are held in the object itself. Setting event 390 grows the side table
    // just far enough to reach it: entries 382 to 390, 9 of 4 bytes each, not room for all 400.
    EXPECT_EQ(side_table_size(&events, kSideEvents), (390 - 382 + 1) * 4u);
    side_table_remove(&events, kSideEvents);
}

TEST(PlayList, CodesAndGrownLists) {
    // Codes are made as if .wav and .mp3, in upper case here, were .ads, so a song keeps its code
    // across these formats. The .ogg ending is not treated that way.
    EXPECT_EQ(MusicPlayList::trackCode("track01.WAV"), MusicPlayList::trackCode("track01.ads"));
    EXPECT_EQ(MusicPlayList::trackCode("track01.MP3"), MusicPlayList::trackCode("track01.ads"));
    EXPECT_NE(MusicPlayList::trackCode("a.ogg"), MusicPlayList::trackCode("a.ads"));
    std::vector<std::string> songs;
    for (int i = 0; i < 70; ++i) songs.push_back("song" + std::to_string(i) + ".wav");
    setMusicBgmSongs(songs);
    {
        MusicPlayList list;
        list.rebuild();
        EXPECT_EQ(list.data.count, 70u);
        // The list holds 64 songs itself and the other 6 go to the side store. song(i) reaches
        // both parts, so the loop below switches off all 70.
        EXPECT_EQ(side_table_size(&list, kSidePlayList), 6 * sizeof(MusicSong));
        for (uint32_t i = 0; i < 70; ++i) list.song(i)->on = 0;
        list.newRound();
        // With every song off, next must give up and return null rather than search for ever.
        EXPECT_EQ(list.next(), nullptr);
    }
    setMusicBgmSongs({});
}

}  // namespace

namespace {

TEST(ArcadeProgress, LevelsAndFlagsFollowTheWins) {
    SaveConfigScope scope(sampleConfig());  // sr_one at level 0, sr_two at level 1
    kzqx_game::GameStatus::create();
    ASSERT_NE(gameStatus, nullptr);
    kzqx_game::GameStatus& s = *gameStatus;
    s.reset();
    uint64_t one = nameToCode("sr_one"), two = nameToCode("sr_two");
    EXPECT_EQ(s.arcadeFlag(0), 1);
    LogCapture log;
    // Flags exist for levels 0 to 11. A level past them reads as closed and is logged.
    EXPECT_EQ(s.arcadeFlag(13), 0);
    EXPECT_TRUE(log.contains("PC: GameStatus: arcade level 13 outside the save's 12 level flags: closed"));

    // The second letter of the race code is the difficulty: E, N or H. sr_one is the only course
    // at level 0, so one easy win raises the level, but it opens no flag.
    s.arcade.setResult("AECT0001", one, 0);
    EXPECT_EQ(s.fixed.arcadeLevel, 1);
    EXPECT_EQ(s.arcadeFlag(1), 0);
    s.arcade.setResult("AHCT0001", one, 0);
    // A hard win opens two flags, the next level's and the one 6 places higher. The normal win
    // further down opens flag 2 but leaves flag 8 closed.
    EXPECT_EQ(s.arcadeFlag(1), 1);
    EXPECT_EQ(s.arcadeFlag(7), 1);
    // Only first place, 0, counts as a win, so this result leaves the level at 1.
    s.arcade.setResult("ANCT0001", two, 3);
    EXPECT_EQ(s.fixed.arcadeLevel, 1);
    s.arcade.setResult("ANCT0001", two, 0);
    EXPECT_EQ(s.fixed.arcadeLevel, 2);
    EXPECT_EQ(s.arcadeFlag(2), 1);
    EXPECT_EQ(s.arcadeFlag(8), 0);
    EXPECT_EQ(s.arcade.insertTime("ANCT0001", two, 50000), 0);
    EXPECT_EQ(s.arcade.insertTime("ANCT0001", two, 40000), 0);
    // Entries run through the courses of one difficulty, then the next: course 1 plus 2 courses
    // for normal is 3. The faster 40000 has pushed 50000 down to the second time.
    EXPECT_EQ(s.arcade.entry(1 + 2)->times[1], 50000u);
    EXPECT_TRUE(s.arcade.isDifficultyCleared(2) == false);
    kzqx_game::GameStatus::destroyForTest();
}

}  // namespace

namespace {

TEST(Garage, CurrentAndSelectedCarsFollowAddsAndRemovals) {
    SaveConfigScope scope(sampleConfig());
    kzqx_game::GameStatus s;
    std::vector<kzqx_game::GarageCar*> cars;
    for (int i = 0; i < 4; ++i) {
        cars.push_back(s.addCar());
        s.linkCar(cars.back());
    }
    s.setCurrentCar(2);
    kzqx_game::GarageCar* current = s.currentCar();
    kzqx_game::GarageCar* added = s.addCar();
    s.linkCar(added);
    // A new car is linked at the front of the list, so every index moves up by one. The current
    // index has to follow, from 2 to 3, to keep naming the same car.
    EXPECT_EQ(s.fixed.currentCarIndex, 3);
    EXPECT_EQ(s.currentCar(), current);
    EXPECT_EQ(added->record.serial, 4);

    // The removed car stands before the current one, so both indexes drop from 3 to 2. Removing
    // the current car itself sets both to -1 instead of passing to a neighbour.
    s.removeCar(s.garageCar(1));
    EXPECT_EQ(s.fixed.currentCarIndex, 2);
    EXPECT_EQ(s.fixed.selectedCarIndex, 2);
    EXPECT_EQ(s.currentCar(), current);
    s.removeCar(current);
    EXPECT_EQ(s.fixed.currentCarIndex, -1);
    EXPECT_EQ(s.fixed.selectedCarIndex, -1);
    EXPECT_EQ(s.carCount(), 3);
    // The pointer is read after the removal: the cell stays in memory and its serial of -1 marks
    // it as free.
    EXPECT_EQ(current->record.serial, -1);

    int64_t credits = s.fixed.credits;
    s.buyWheel("rays");
    EXPECT_EQ(s.fixed.credits, credits - 400);
    EXPECT_TRUE(s.hasWheel("rays"));
    s.sellWheel(0);
    // A wheel sells for a quarter of its price of 400, so 100 comes back and the net cost is 300.
    EXPECT_EQ(s.fixed.credits, credits - 300);
    EXPECT_FALSE(s.hasWheel("rays"));
    // The count is still 1 although hasWheel is false, so ownership must be asked by name and not
    // taken from the count.
    EXPECT_EQ(s.wheelCount(), 1);

    char page[64];
    s.menuState.returnPageOf(page, sizeof page);
    EXPECT_STREQ(page, "root");
    // A null page also discards the value passed with it: -1 is stored, not 5.
    s.menuState.setReturnPage(nullptr, 5);
    EXPECT_EQ(s.menuState.returnPageValue, -1);
}

}  // namespace

namespace {

TEST(TimeTrials, BuiltInHoldersAndThePlayersBestRank) {
    TimeTrialRecords trials;
    trials.reset();
    // 8 is the answer when the player holds no rank.
    EXPECT_EQ(trials.bestPlayerRank(0), 8);
    // A preset record of holder 4.
    TimeTrialTable* t = trials.table(0);
    t->times[0] = 60000;
    TimeTrialRecords::builtInName(t->names[0], 4);
    // The stored stamp is not shown for a built-in holder: stamp() answers with the fixed built-in
    // one, as the name in the row marks it as no player's.
    t->stamps[0] = 1234;
    EXPECT_STREQ(trials.name(0, 0), "R.Ellery");
    EXPECT_EQ(trials.stamp(0, 0), TimeTrialRecords::kBuiltInStamp);
    EXPECT_FALSE(trials.isPlayerRecord(0, 0));

    int r = trials.insertValue(0, 65000);
    EXPECT_EQ(r, 1);
    // The name belongs at the rank that insertValue returned, since that call has just made room
    // there.
    trials.insertName(0, r, "PLAYER");
    EXPECT_EQ(trials.bestPlayerRank(0), 1);
    EXPECT_TRUE(trials.isPlayerRecord(0, 1));
    EXPECT_STREQ(trials.name(0, 1), "PLAYER");
    EXPECT_EQ(trials.insertValue(0, 50000), 0);
    // This row was given no name, yet it counts as the player's; only a built-in holder's name
    // takes a row away from the player.
    EXPECT_EQ(trials.bestPlayerRank(0), 0);
    trials.erase(0, 0);
    EXPECT_EQ(trials.value(0, 0), 60000u);
    EXPECT_EQ(trials.value(0, 11), kNoTime);

    LogCapture log;
    // The table has courses 0 to 9, so course 10 reads as no time and is logged.
    EXPECT_EQ(trials.value(10, 0), kNoTime);
    EXPECT_TRUE(log.contains("PC: TimeTrialRecords: course 10 outside the save's 10: not recorded"));
}

}  // namespace

namespace {

// Thirteen entries pushed in at rank 0: each rank keeps its own name, car, stamp and detail, the
// oldest falls off the end and nothing spills into the next column.
TEST(RecordTables, InsertsAtTheTopKeepEveryColumnInItsRanks) {
    RecordRankTable t;
    t.clear(false);
    for (int i = 0; i < 13; ++i) {
        const std::string name = "N" + std::to_string(i), detail = "detail " + std::to_string(i);
        // Each time is 1 faster than the last, so each enters at rank 0. insertValue shifts all
        // columns first, and the three calls after it then fill the freed row.
        ASSERT_EQ(t.insertValue(uint32_t(1000 - i), false), 0);
        t.insertName(0, name.c_str());
        t.insertCarCode(0, uint64_t(100 + i));
        t.insertDetail(0, detail.c_str());
    }
    for (int r = 0; r < 12; ++r) {
        // Rank r holds entry 12 - r: rank 0 has 988 from entry 12, rank 11 has 999 from entry 1,
        // and entry 0 with 1000 has dropped out.
        EXPECT_EQ(t.values[r], uint32_t(1000 - 12 + r)) << r;
        EXPECT_EQ(std::string(t.names[r]), "N" + std::to_string(12 - r)) << r;
        EXPECT_EQ(t.carCodes[r], uint64_t(100 + 12 - r)) << r;
        EXPECT_EQ(std::string(t.details[r]), "detail " + std::to_string(12 - r)) << r;
    }
    // A speed table starts with every rank at 0 and every detail empty.
    RecordRankTable speeds;
    // The fill makes sure that the zeros found below were written by clear and were not there by
    // chance.
    std::memset(&speeds, 0x5A, sizeof speeds);
    speeds.clear(true);
    for (int r = 0; r < 12; ++r) {
        EXPECT_EQ(speeds.values[r], 0u) << r;
        EXPECT_EQ(speeds.names[r][0], 0) << r;
        EXPECT_EQ(std::string(speeds.details[r], 32), std::string(32, '\0')) << r;
    }
}

TEST(RecordTables, LookupsOutsideTheTablesGiveNothing) {
    SaveConfigScope scope(sampleConfig());
    LicenseRecords licences;
    licences.reset();
    // With every test at gold, the false answers for licences -1 and kLicences come from the index
    // and not from a missing gold.
    for (int l = 0; l < LicenseRecords::kLicences; ++l)
        for (int k = 0; k < LicenseRecords::kTests; ++k) licences.setResult(l, k, 0);
    EXPECT_TRUE(licences.isAllGold(0));
    EXPECT_TRUE(licences.isAllGold(LicenseRecords::kLicences - 1));
    EXPECT_FALSE(licences.isAllGold(-1));
    EXPECT_FALSE(licences.isAllGold(LicenseRecords::kLicences));

    TimeTrialRecords trials;
    trials.reset();
    trials.insertValue(0, 60000);
    EXPECT_EQ(trials.value(0, 0), 60000u);
    // The course is valid and holds a time, so these two calls test the rank limits alone, just
    // below 0 and just past 11.
    EXPECT_EQ(trials.value(0, 12), kNoTime);
    EXPECT_EQ(trials.value(0, -1), kNoTime);

    FreeRunRecords free;
    free.reset();
    EXPECT_TRUE(free.keeps("ta_one"));
    EXPECT_FALSE(free.keeps("sr_one"));  // a single-race course, not a time-attack one
    EXPECT_FALSE(free.keeps("nowhere"));
    EXPECT_FALSE(free.keeps(nullptr));
}

// Each course's four best times: the record of an easy race on the first course is the first, the
// ranks below a new time move down and the fourth falls off; a course or difficulty the product
// does not list changes no record.
TEST(ArcadeRecords, TimesByCourseAndDifficulty) {
    SaveConfigScope scope(sampleConfig());
    ArcadeRecords arcade;
    arcade.reset();
    const uint64_t one = nameToCode("sr_one"), two = nameToCode("sr_two");
    // After four times the record is 30000, 40000, 45000, 50000; the last, 60000, is slower than
    // all of them and is dropped.
    for (const uint32_t time : {50000u, 40000u, 45000u, 30000u, 60000u})
        arcade.insertTime("AECT0001", one, time);
    const ArcadeRecord& first = *arcade.entry(0);
    const uint32_t expected[4] = {30000, 40000, 45000, 50000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(first.times[i], expected[i]) << i;
    // Entry 1 has had no call at all, so its result is the untouched value to compare with.
    EXPECT_EQ(first.result, arcade.entry(1)->result);  // the times leave the result alone
    EXPECT_EQ(arcade.insertTime("AHCT0001", two, 70000), 0);
    // The second course on hard: course 1 plus 2 difficulties of 2 courses each is entry 5.
    EXPECT_EQ(arcade.entry(1 + 2 * 2)->times[0], 70000u);

    // A copy of all the records held in the object, so a write that lands on a wrong entry is
    // noticed as well.
    std::vector<ArcadeRecord> before(arcade.records, arcade.records + ArcadeRecords::kInline);
    LogCapture log;
    arcade.setResult("AECT0001", nameToCode("nowhere"), 0);
    arcade.insertTime("AECT0001", nameToCode("nowhere"), 1000);
    arcade.setResult("AXCT0001", one, 0);  // no such difficulty
    EXPECT_EQ(std::memcmp(before.data(), arcade.records, sizeof arcade.records), 0);
    // An unknown course is looked up as index -1, and entry(-1) answers it with a fallback record.
    EXPECT_EQ(arcade.result("AECT0001", nameToCode("nowhere")), arcade.entry(-1)->result);
}

// A best time of the first listed course is written and read back like the others.
TEST(CourseBestTimes, TheFirstCoursesTimeSurvivesASave) {
    SaveConfigScope scope(sampleConfig());
    CourseBestTimes best;
    best.reset();
    best.setBestTime("course_a", 61000);
    best.setBestTime("course_b", 62000);
    std::vector<uint8_t> out(256, 0);
    SaveCursor cursor{out.data(), 0};
    best.writeList(&cursor);
    // This object is not reset before reading, so readList has to set it up itself. Its end is the
    // exact length written, and the returned pointer shows that nothing is left over.
    CourseBestTimes read;
    const uint8_t* end = out.data() + cursor.length;
    EXPECT_EQ(read.readList(out.data(), end), end);
    EXPECT_EQ(read.bestTime("course_a"), 61000u);
    EXPECT_EQ(read.bestTime("course_b"), 62000u);
}

}  // namespace

namespace {

// The game's completion over the sample product's 3 events and 2 single-race courses: the
// denominator is 3 + 3 x 2 + 10 + 48 = 67; a course counts 1 won at any of E, N, H, 1 more at N
// or H and 1 more at H.
TEST(GameCompletion, CountsEventsArcadeWinsTimeTrialsAndLicences) {
    SaveConfigScope scope(sampleConfig());
    kzqx_game::GameStatus::create();
    ASSERT_NE(gameStatus, nullptr);
    kzqx_game::GameStatus& s = *gameStatus;
    const uint64_t one = nameToCode("sr_one"), two = nameToCode("sr_two");
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and receive the
        // status and both course codes as arguments.
        void (*apply)(kzqx_game::GameStatus&, uint64_t, uint64_t);
        int done;
    } cases[] = {
        {"nothing", [](kzqx_game::GameStatus&, uint64_t, uint64_t) {}, 0},
        {"an event", [](kzqx_game::GameStatus& g, uint64_t, uint64_t) { g.events.setResult("EVT00001", 0); }, 1},
        {"an event placed second", [](kzqx_game::GameStatus& g, uint64_t, uint64_t) { g.events.setResult("EVT00001", 1); }, 0},
        {"easy", [](kzqx_game::GameStatus& g, uint64_t a, uint64_t) { g.arcade.setResult("AECT0001", a, 0); }, 1},
        {"normal", [](kzqx_game::GameStatus& g, uint64_t a, uint64_t) { g.arcade.setResult("ANCT0001", a, 0); }, 2},
        {"hard", [](kzqx_game::GameStatus& g, uint64_t, uint64_t b) { g.arcade.setResult("AHCT0001", b, 0); }, 3},
        {"easy and hard",
         [](kzqx_game::GameStatus& g, uint64_t a, uint64_t) {
             g.arcade.setResult("AECT0001", a, 0);
             g.arcade.setResult("AHCT0001", a, 0);
         },
         3},
        {"a time trial held by the player",
         [](kzqx_game::GameStatus& g, uint64_t, uint64_t) {
             const int r = g.timeTrials.insertValue(3, 1000);
             g.timeTrials.insertName(3, r, "PLAYER");
         },
         1},
        {"a licence", [](kzqx_game::GameStatus& g, uint64_t, uint64_t) { g.licenses.passAll(2); }, 8},
    };
    for (const auto& k : cases) {
        // Each row starts from an empty record; without the reset the points of earlier rows would
        // add up.
        s.reset();
        k.apply(s, one, two);
        EXPECT_FLOAT_EQ(s.completion(), float(k.done) / 67.0f) << k.what;
    }
    // Everything done is exactly 1; one event short is 66 of 67.
    s.reset();
    for (const char* e : {"EVT00000", "EVT00001", "EVT00002"}) s.events.setResult(e, 0);
    // A hard win alone earns all 3 points of a course, so two of them give the full 6. With 3
    // events, 10 time trials and 6 x 8 licence tests that makes 67.
    for (const uint64_t c : {one, two}) s.arcade.setResult("AHCT0001", c, 0);
    for (int l = 0; l < LicenseRecords::kLicences; ++l) s.licenses.passAll(l);
    for (int c = 0; c < 10; ++c) s.timeTrials.insertName(c, s.timeTrials.insertValue(c, 1000), "PLAYER");
    // Compared exactly, since code that tests for a complete game needs 1 itself and not a value
    // close to it.
    EXPECT_EQ(s.completion(), 1.0f);
    s.reset();
    // EVT00002 is left out; everything else is repeated, as the reset has wiped it.
    for (const char* e : {"EVT00000", "EVT00001"}) s.events.setResult(e, 0);
    for (const uint64_t c : {one, two}) s.arcade.setResult("AHCT0001", c, 0);
    for (int l = 0; l < LicenseRecords::kLicences; ++l) s.licenses.passAll(l);
    for (int c = 0; c < 10; ++c) s.timeTrials.insertName(c, s.timeTrials.insertValue(c, 1000), "PLAYER");
    EXPECT_FLOAT_EQ(s.completion(), 66.0f / 67.0f);
    kzqx_game::GameStatus::destroyForTest();
}

// Texts longer than the menu state's 64-character fields are cut to 63 characters and ended.
TEST(MenuStateTexts, LongTextsAreCutAndEnded) {
    auto status = std::make_unique<kzqx_game::GameStatus>();
    kzqx_game::MenuState& m = status->menuState;
    const std::string longText(100, 'x');
    m.setCourseName(longText.c_str());
    m.setRaceId(longText.c_str());
    m.setReturnPage(longText.c_str(), 3);
    // The comparison spans the whole field, so it also proves that the last byte is the
    // terminator.
    EXPECT_EQ(std::string(m.courseName, sizeof m.courseName), std::string(63, 'x') + '\0');
    EXPECT_EQ(std::string(m.raceId, sizeof m.raceId), std::string(63, 'x') + '\0');
    EXPECT_EQ(std::string(m.returnPage, sizeof m.returnPage), std::string(63, 'x') + '\0');
    // Reading back cuts a second time, to the caller's buffer: 15 characters and the terminator
    // out of the 63 stored.
    char page[16];
    m.returnPageOf(page, sizeof page);
    EXPECT_EQ(std::string(page, sizeof page), std::string(15, 'x') + '\0');
    m.setCourseName("short");
    // A short text over a long one leaves no old x in the bytes checked here: the two after the
    // terminator are zero too.
    EXPECT_EQ(std::string(m.courseName, 8), std::string("short\0\0\0", 8));
}

}  // namespace
