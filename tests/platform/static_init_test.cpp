// The console units' initialisers run in the console's order, whatever the load order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel/static_init.h"
#include "support/log_capture.h"

namespace {

// The address is the key that decides the place in the order; the name only has to show up in the
// log.
struct unit {
    const char* name;
    uint32_t address;
};

// In the order the console runs them.
const unit UNITS[] = {
    {"race_championship_static_ctor", 0x18F2D8}, {"race_machine_test_static_init", 0x18D0F0},
    {"race_license_static_init", 0x189FB0},      {"race_free_run_static_init", 0x1898D0},
    {"race_time_trial_static_init", 0x188400},   {"race_solitaire_static_init", 0x187E28},
    {"race_link_battle_static_init", 0x186728},  {"race_split_battle_static_ctor", 0x184718},
    {"race_free_practice_static_ctor", 0x1831C8}, {"race_arcade_demo_static_ctor", 0x182D78},
    {"race_arcade_static_ctor", 0x182728},       {"race_single_player_static_ctor", 0x182028},
    {"race_basic_static_init", 0x1816E8},        {"T113_static_init", 0x12D8C0},
    {"T111_static_init", 0x12C8A8},              {"T104_static_init", 0x1377D8},
    {"T097_static_init", 0x1286B8},              {"T096_static_init", 0x127BB0},
    {"T091_static_init", 0x1734C8},              {"T084_static_init", 0x169428},
    {"T083_static_init", 0x167118},              {"T082_static_init", 0x166B30},
    {"T081_static_init", 0x161930},              {"T070_static_init", 0x14E880},
    {"T069_static_init", 0x14C548},              {"T067_static_init", 0x1426A8},
    {"T066_static_init", 0x1423A8},              {"T065_static_init", 0x141F10},
    {"T064_static_init", 0x140C20},              {"T063_static_init", 0x140028},
    {"T061_static_init", 0x13F648},              {"T060_static_init", 0x13B088},
    {"T059_static_init", 0x13A6E0},              {"T058_static_init", 0x139CA0},
    {"T057_static_init", 0x138EE0},              {"T056_static_init", 0x138790},
    {"T055_static_init", 0x1372A8},              {"T049_static_init", 0x1191B0},
    {"T048_static_init", 0x1174B0},              {"T045_static_init", 0x11C628},
    {"T044_static_init", 0x11B6B8},              {"T037_static_init", 0x126C30},
    {"T036_static_init", 0x123270},              {"T030_static_init", 0x111098},
    {"T029_static_init", 0x10FE58},              {"T028_static_init", 0x10FD18},
    {"T027_static_init", 0x10F808},              {"T019_static_init", 0x104EF0},
    {"T016_static_init", 0x1031D8},
};
// Must equal the number of rows in UNITS, since the loops index that table by it and a larger
// value would read past its end.
constexpr int COUNT = 49;
// Expected order index of each UNITS row. The values fall from 65 to 3 while the rows follow the
// run order, so a higher index runs earlier. Gaps, such as 51 to 46, are indexes that no row here
// holds.
const int POSITIONS[COUNT] = {65, 63, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 46, 45, 44, 43,
                              42, 38, 34, 33, 32, 31, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                              18, 17, 16, 15, 14, 13, 12, 10, 9,  8,  7,  6,  5,  4,  3};

// Row numbers in the order their initialisers ran; cleared before each run so that runs do not add
// up.
std::vector<int> g_ran;

// An initialiser takes no arguments, so the row number is built into the function itself:
// record_run<7> appends 7.
template <int N>
void record_run() {
    g_ran.push_back(N);
}

// Expands the sequence 0, 1, 2... into one function pointer per number, so element i is
// record_run<i>.
template <int... N>
constexpr std::array<void (*)(), sizeof...(N)> make_initialisers(std::integer_sequence<int, N...>) {
    return {record_run<N>...};
}
// One more than COUNT: the last entry, number 49, serves the unit that the console's list lacks.
const auto INITIALISERS = make_initialisers(std::make_integer_sequence<int, COUNT + 1>());

// An address outside the list, zero included, gives -1 rather than a position.
TEST(StaticInit, OrderTable) {
    for (int i = 0; i < COUNT; ++i) EXPECT_EQ(static_init_order_index(UNITS[i].address), POSITIONS[i]) << i;
    EXPECT_EQ(static_init_order_index(0x12345678), -1);
    EXPECT_EQ(static_init_order_index(0), -1);
}

// One test: the registry is never emptied, as in the program.
TEST(StaticInit, RunsInTheConsoleOrderWhateverTheLoadOrder) {
    // Static, so the records outlive the test body, as the registry they are handed to keeps its
    // entries.
    static static_init_record records[COUNT + 1];
    static bool registered = false;
    // A repeat within the same process would register the same records again, so it is skipped.
    if (registered) GTEST_SKIP() << "the records are registered once a run";
    registered = true;
    std::vector<int> load_order(COUNT);
    for (int i = 0; i < COUNT; ++i) load_order[i] = i;
    // The fixed seed makes the shuffled order repeatable, so a failure can be reproduced with the
    // same standard library.
    std::shuffle(load_order.begin(), load_order.end(), std::mt19937(7));
    for (int i : load_order) {
        EXPECT_EQ(static_init_register(&records[i], INITIALISERS[i], UNITS[i].address, UNITS[i].name), &records[i]);
    }
    std::vector<int> expected(COUNT);
    // UNITS is already in run order, so a correct run yields simply 0 to 48.
    for (int i = 0; i < COUNT; ++i) expected[i] = i;
    {
        // The inner block ends this capture before the second one below begins.
        LogCapture log;
        g_ran.clear();
        static_init_run();
        EXPECT_EQ(g_ran, expected);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"static init: 49 initialisers run"}));
    }
    // A unit missing from the console's list runs last, with one line naming it.
    static_init_register(&records[COUNT], INITIALISERS[COUNT], 0x00ABCDE0, "T999_static_init");
    // Capture starts after the registration, so the line naming the unlisted unit has to come from
    // the run itself.
    LogCapture log;
    g_ran.clear();
    // A second run calls the earlier 49 initialisers again and then the new one, which gives the
    // count of 50.
    static_init_run();
    expected.push_back(COUNT);
    EXPECT_EQ(g_ran, expected);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"static init T999_static_init (0x00ABCDE0) is not in the PS2 list",
                                                     "static init: 50 initialisers run"}));
}

}  // namespace
