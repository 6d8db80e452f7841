/*
 * Checks the text and the decisions behind the records boards without opening a screen. A test
 * fills a save table directly, wraps it in the board argument for its kind, and reads the result
 * back through the row, panel and entry-code functions. The argument works on the caller's table
 * and not on a snapshot, so a record written after the argument is built shows in the next row,
 * and a deletion shows in the table. The tables are function statics, so each test resets or
 * clears them before use and a repeated run starts from the same state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/hud/records/records_menu.h"
#include "game/save/record_tables.h"
#include "save_fixture.h"

namespace {

using kzqx_menu::RecordsMenuArg;
using kzqx_menu::RecordsMenuArg_0_400;
using kzqx_menu::RecordsMenuArg_0_1000;
using kzqx_menu::RecordsMenuArgMaxSpeed;
using kzqx_menu::RecordsMenuArgCompulsory;
using kzqx_menu::RecordsMenuArgFreeTT;
using kzqx_menu::RecordsMenuArgLicense;
using kzqx_menu::RecordsRow;
using kzqx_menu::recordsRow;
using kzqx_menu::recordsPanel;
using kzqx_menu::recordsEntryCodePart;
using kzqx_menu::kRecordsCodeButton;

// Counted in seconds from the start of 2000: 2315 days of 86400 seconds reach 4 May 2006, and
// 43200 more reach noon. Noon leaves twelve hours on either side before the shown day would
// change.
constexpr int32_t kMay4th2006Noon = 200059200;  // 2006-05-04 12:00 on the console clock
const std::string kBlankDate = "\x7F\x7F/\x7F\x7F/\x7F\x7F";

// Writes straight into the arrays, with no sorting, so the caller picks the rank and may leave
// gaps above it. The name must fit in 16 bytes and the code in 32, as the copies are not bounded.
// Clearing first pads a shorter text with zeros; a name of exactly 16 characters ends up with no
// terminator.
void fillRank(RecordRankTable& t, int rank, uint32_t value, const char* name, int32_t stamp, const char* code) {
    t.values[rank] = value;
    std::memset(t.names[rank], 0, 16);
    std::memcpy(t.names[rank], name, std::strlen(name));
    t.stamps[rank] = stamp;
    std::memset(t.details[rank], 0, 32);
    std::memcpy(t.details[rank], code, std::strlen(code));
}

// Builds the whole row anew on each call, so it reflects the table as it is now. The result is a
// copied string, which outlives the local row. A column word that matches none of the tests falls
// through to the car text, so a misspelt one would compare the wrong field.
std::string row(RecordsMenuArg& arg, int rank, const char* column) {
    RecordsRow r;
    recordsRow(arg, rank, r);
    const std::string c = column;
    if (c == "rank") return r.rank;
    if (c == "name") return r.name;
    if (c == "record") return r.record;
    if (c == "date") return r.date;
    return r.car;
}

// Each kind's rows from made-up tables: ranks numbered from 1, the name, the record as a lap
// time or a speed, the date or blank glyphs, and the ranks each table has.
TEST(RecordsScreen, RowsShowEachRanksRecord) {
    static MachineTestRecords machine;
    machine.reset();
    fillRank(machine.tables[0], 0, 12345, "ALICE", kMay4th2006Noon, "");
    // 3723004 ms is 1 h (3600000) + 2 min (120000) + 3 s (3000) + 4 ms, which brings out the hours
    // form of the time. It sits at rank 1 with rank 0 left empty, so the checks below show that a
    // rank is judged by its own value and not by its neighbours.
    fillRank(machine.tables[1], 1, 3723004, "BOB", 0, "");
    fillRank(machine.tables[2], 0, 5000000, "CAROL", kMay4th2006Noon, "");  // 50 m/s
    RecordsMenuArg_0_400 m400(machine);
    RecordsMenuArg_0_1000 m1000(machine);
    RecordsMenuArgMaxSpeed top(machine);

    EXPECT_EQ(row(m400, 0, "rank"), "1");
    // Rank 11 holds no record, yet it is still numbered: the number comes from the position, 11 +
    // 1.
    EXPECT_EQ(row(m400, 11, "rank"), "12");
    EXPECT_EQ(row(m400, 0, "name"), "ALICE");
    EXPECT_EQ(row(m400, 0, "record"), "0'12.345");
    EXPECT_EQ(row(m400, 0, "date"), "04/05/06");
    EXPECT_TRUE(m400.hasRecord(0));
    EXPECT_FALSE(m400.hasRecord(1));

    EXPECT_EQ(row(m1000, 1, "name"), "BOB");
    EXPECT_EQ(row(m1000, 1, "record"), "1:02'03.004") << "board 1 is the 0-1000 m board";
    EXPECT_EQ(row(m1000, 1, "date"), kBlankDate) << "no date: blank glyphs, never the clock's start";
    EXPECT_FALSE(m1000.hasRecord(0));

    EXPECT_EQ(row(top, 0, "name"), "CAROL");
    // 50 m/s is 180 km/h, or about 111.85 miles an hour. Comparing five characters leaves out the
    // later digits and whatever follows the number.
    EXPECT_EQ(row(top, 0, "record").substr(0, 5), "111.8") << "50 m/s in the US region's miles an hour";
    EXPECT_TRUE(top.hasRecord(0));
    EXPECT_FALSE(top.hasRecord(1)) << "an empty top-speed rank holds 0";
    EXPECT_EQ(row(top, 0, "car"), "") << "code 0 has no car name";

    struct Case {
        RecordsMenuArg* arg;
        int ranks;
        bool car;
    };
    static TimeTrialRecords trials;
    static FreeRunRecords free;
    static LicenseRecords licences;
    // Zeroing gives empty names and stamps, but a time of 0 is not the empty mark here, so the
    // loop after it stores kNoTime in each rank.
    std::memset(&trials, 0, sizeof trials);
    for (auto& t : trials.tables)
        for (uint32_t& v : t.times) v = kNoTime;
    free.reset();
    licences.reset();
    RecordsMenuArgCompulsory trial(trials, 3);
    RecordsMenuArgFreeTT freeRun(free, "course");
    RecordsMenuArgLicense licence(licences, 2, 5);
    const Case cases[] = {{&trial, 12, false}, {&freeRun, 12, true}, {&licence, 6, false},
                          {&m400, 12, true}, {&m1000, 12, true},     {&top, 12, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.arg->rankCount(), c.ranks);
        EXPECT_EQ(c.arg->showsCar(), c.car);
        RecordsRow r;
        // The last rank is the edge of each board and is empty here, so the car flag has to come
        // from the kind of board and not from a stored record.
        recordsRow(*c.arg, c.ranks - 1, r);
        EXPECT_EQ(r.showsCar, c.car);
    }

    // Time-trial and free-run ranks: empty until a time is stored.
    EXPECT_FALSE(trial.hasRecord(0));
    trials.tables[3].times[0] = 95250;
    // Four bytes are copied without a terminator; the zeros already in the field end the name.
    std::memcpy(trials.tables[3].names[0], "FRED", 4);
    trials.tables[3].stamps[0] = kMay4th2006Noon;
    EXPECT_TRUE(trial.hasRecord(0));
    EXPECT_FALSE(trial.hasRecord(1));
    EXPECT_EQ(row(trial, 0, "record"), "1'35.250");
    EXPECT_EQ(row(trial, 0, "name"), "FRED");
    EXPECT_EQ(row(trial, 0, "date"), "04/05/06");
    EXPECT_EQ(row(trial, 0, "car"), "") << "the time trial shows no car";

    // An empty licence table: every rank empty, blank times and dates.
    for (int rank = 0; rank < 6; ++rank) {
        EXPECT_FALSE(licence.hasRecord(rank));
        EXPECT_EQ(row(licence, rank, "date"), kBlankDate);
        EXPECT_EQ(row(licence, rank, "name"), "");
    }
    // This is the same test (2, 5) that the licence argument was built on, so the writes below
    // reach it without building it again.
    LicenseTest* test = licences.test(2, 5);
    test->times[0] = 61000;
    std::memcpy(test->names[0], "DAVE", 4);
    test->stamps[0] = kMay4th2006Noon;
    EXPECT_TRUE(licence.hasRecord(0));
    EXPECT_EQ(row(licence, 0, "record"), "1'01.000");
    EXPECT_EQ(row(licence, 0, "name"), "DAVE");
    EXPECT_EQ(row(licence, 0, "date"), "04/05/06");
}

// A full 16-character name is shown whole and stops there.
TEST(RecordsScreen, FullNamesStopAtSixteenCharacters) {
    static MachineTestRecords machine;
    machine.reset();
    std::memcpy(machine.tables[0].names[4], "ABCDEFGHIJKLMNOP", 16);
    machine.tables[0].values[4] = 20000;
    RecordsMenuArg_0_400 arg(machine);
    EXPECT_EQ(row(arg, 4, "name"), "ABCDEFGHIJKLMNOP");
}

// Deciding a rank: a built-in time-trial record cannot be deleted, any other opens the delete
// panel, the entry code panel while the code button is held.
TEST(RecordsScreen, DecideChoosesThePanel) {
    static TimeTrialRecords trials;
    std::memset(&trials, 0, sizeof trials);
    TimeTrialRecords::builtInName(trials.tables[0].names[0], 3);
    std::memcpy(trials.tables[0].names[1], "EVE", 3);
    // A name that merely begins with the blank glyph does not count as built-in; the table below
    // expects the delete panel for it.
    trials.tables[0].names[2][0] = char(0x7F);
    RecordsMenuArgCompulsory trial(trials, 0);
    static FreeRunRecords free;
    free.reset();
    // The built-in refusal belongs to the time trial: a free-run name filled with this byte can
    // still be deleted.
    std::memset(free.tables[0].names[0], 0x90, 16);
    RecordsMenuArgFreeTT freeRun(free, "course");
    // The refusal comes before the button, so rank 0 gives the same panel with the code button
    // held. 0x8000 and 0x20000 are the bits on either side of 0x10000, and holding both must not
    // open the code panel.
    struct Case {
        RecordsMenuArg* arg;
        int rank;
        uint32_t held;
        const char* panel;
    } cases[] = {
        {&trial, 0, 0, "can_not_delete"},
        {&trial, 0, kRecordsCodeButton, "can_not_delete"},
        {&trial, 1, 0, "select_panel_normal"},
        {&trial, 1, 0x10000, "select_panel_code"},
        {&trial, 1, 0x8000 | 0x20000, "select_panel_normal"},
        {&trial, 2, 0, "select_panel_normal"},
        {&freeRun, 0, 0, "select_panel_normal"},
        {&freeRun, 0, 0x10000, "select_panel_code"},
    };
    for (const Case& c : cases) EXPECT_STREQ(recordsPanel(*c.arg, c.rank, c.held), c.panel) << c.rank << " " << c.held;
}

// The entry code's three parts, ten characters each as 4-2-4.
TEST(RecordsScreen, EntryCodeShowsInThreeParts) {
    static MachineTestRecords machine;
    machine.reset();
    // Thirty characters, split by part number from 1: part p starts at character (p - 1) * 10, so
    // part 2 takes "klmnopqrst" and shows it as "klmn-op-qrst".
    fillRank(machine.tables[1], 3, 1000, "X", 0, "ABCDEFGHIJklmnopqrst0123456789");
    RecordsMenuArg_0_1000 arg(machine);
    const char* expected[] = {"ABCD-EF-GHIJ", "klmn-op-qrst", "0123-45-6789"};
    for (int part = 1; part <= 3; ++part) {
        char text[64];
        recordsEntryCodePart(arg, 3, part, text, sizeof text);
        EXPECT_STREQ(text, expected[part - 1]);
    }
    // Five bytes hold four characters and the terminator, so the text is cut before its first dash
    // instead of running past the buffer.
    char small[5];
    recordsEntryCodePart(arg, 3, 1, small, sizeof small);
    EXPECT_STREQ(small, "ABCD");
}

// Deleting a rank moves the ranks below up and empties the last.
TEST(RecordsScreen, DeleteRemovesTheRank) {
    static LicenseRecords licences;
    licences.reset();
    LicenseTest* t = licences.test(0, 0);
    const char* names[] = {"A", "B", "C", "D", "E", "F"};
    for (int r = 0; r < 6; ++r) {
        t->times[r] = uint32_t(1000 * (r + 1));
        std::memset(t->names[r], 0, 16);
        std::memcpy(t->names[r], names[r], 1);
        // Stamps start at 1 because a stamp of 0 is shown as a blank date, the sign of an emptied
        // rank checked below.
        t->stamps[r] = r + 1;
    }
    RecordsMenuArgLicense arg(licences, 0, 0);
    arg.deleteRank(1);
    const char* after[] = {"A", "C", "D", "E", "F", ""};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(row(arg, r, "name"), after[r]) << r;
    // Rank 2 held 1000 * 3, so 3000 at rank 1 shows that the times moved together with the names.
    EXPECT_EQ(t->times[1], 3000u);
    EXPECT_FALSE(arg.hasRecord(5));
    EXPECT_EQ(row(arg, 5, "date"), kBlankDate);
    EXPECT_TRUE(arg.canDelete(0));

    static MachineTestRecords machine;
    machine.reset();
    fillRank(machine.tables[2], 0, 5000000, "TOP", 1, "");
    fillRank(machine.tables[2], 1, 4000000, "NEXT", 1, "");
    RecordsMenuArgMaxSpeed top(machine);
    top.deleteRank(0);
    EXPECT_EQ(row(top, 0, "name"), "NEXT");
    EXPECT_FALSE(top.hasRecord(11)) << "the emptied last speed rank is 0";
}

// The free runs' table of a course: each rank's entry code, none past the twelve ranks, and a
// deleted rank taken by the ranks below it.
TEST(RecordsScreen, AFreeRunsRanksGiveTheirCodesAndADeletedRankCloses) {
    // An empty rank's code is 30 hyphens.
    const char* const kEmptyCode = "------------------------------";
    // Only a course of the product's time-attack list keeps its records.
    SaveConfigScope config(sampleConfig());
    static FreeRunRecords free;
    free.reset();
    // The table is found by course name and dereferenced at once, so the configuration above must
    // be in place first. The argument below reads this same table, which lets the test check the
    // deletion through t.
    RecordRankTable& t = *free.table("ta_one");
    fillRank(t, 0, 61000, "ONE", 1, "AAAABBCCCCaaaabbccccAAAABBCCCC");
    fillRank(t, 1, 62000, "TWO", 2, "0123456789abcdefghijKLMNOPQRST");
    fillRank(t, 2, 63000, "THREE", 3, "");
    RecordsMenuArgFreeTT arg(free, "ta_one");
    // Rank 2 was filled with an empty code and gives "", while rank 11, untouched since the reset,
    // gives the hyphens. Ranks 12 and -1 lie just off the two ends and also give "".
    struct Code {
        int rank;
        const char* code;
    } codes[] = {{0, "AAAABBCCCCaaaabbccccAAAABBCCCC"}, {1, "0123456789abcdefghijKLMNOPQRST"}, {2, ""},
                 {11, kEmptyCode}, {12, ""}, {-1, ""}};
    for (const Code& c : codes) EXPECT_STREQ(arg.entryCode(c.rank), c.code) << c.rank;
    char text[32];
    recordsEntryCodePart(arg, 1, 3, text, sizeof text);
    EXPECT_STREQ(text, "KLMN-OP-QRST");
    recordsEntryCodePart(arg, 12, 1, text, sizeof text);
    EXPECT_STREQ(text, "--") << "past the ranks: the dashes alone";
    recordsEntryCodePart(arg, 11, 2, text, sizeof text);
    // Ten hyphens of the empty code plus the two separators make twelve.
    EXPECT_STREQ(text, "------------");

    arg.deleteRank(0);
    EXPECT_EQ(row(arg, 0, "name"), "TWO");
    EXPECT_EQ(row(arg, 1, "name"), "THREE");
    EXPECT_STREQ(arg.entryCode(0), "0123456789abcdefghijKLMNOPQRST") << "the code goes up with its rank";
    EXPECT_EQ(t.values[0], 62000u);
    // Three records less one leave ranks 0 and 1 filled, so rank 2 must not keep a second copy of
    // THREE.
    EXPECT_FALSE(arg.hasRecord(2));
    EXPECT_FALSE(arg.hasRecord(11));
    EXPECT_STREQ(arg.entryCode(11), kEmptyCode) << "the last rank is emptied";
}

}  // namespace
