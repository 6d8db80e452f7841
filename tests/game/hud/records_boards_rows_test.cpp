// The rows of the time-trial and licence record boards: each rank's record, its entry
// code and its car, and a rank deleted (the ranks below move up, the last one empties). The
// records are entered as a finished race enters them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "game/hud/records/records_menu.h"
#include "game/save/record_tables.h"

namespace records_boards_rows {

using kzqx_menu::RecordsMenuArg;

// A board over its own table holding two records, the 1'01"000 lap at rank 0 (entry code "CODE-A")
// and the 1'05"000 lap at rank 1 ("CODE-B").
const std::tuple<uint32_t, const char*, const char*> kRecords[] = {{65000u, "BRAVO", "CODE-B"},
                                                                   {61000u, "ALPHA", "CODE-A"}};

struct Board {
    const char* name;
    int ranks;
    std::function<std::unique_ptr<RecordsMenuArg>()> make;
};

TEST(RecordsBoardsRows, EachRankShowsItsEntryCodeAndADeletedRankMovesTheOthersUp) {
    static TimeTrialRecords trials;
    static LicenseRecords licences;
    const Board boards[] = {
        {"a time-trial course", 12,
         [] {
             trials.reset();
             for (const auto& [time, name, code] : kRecords) {
                 const int rank = trials.insertValue(2, time);
                 trials.insertName(2, rank, name);
                 trials.insertDetail(2, rank, code);
             }
             return std::unique_ptr<RecordsMenuArg>(new kzqx_menu::RecordsMenuArgCompulsory(trials, 2));
         }},
        {"a licence test", 6,
         [] {
             licences.reset();
             for (const auto& [time, name, code] : kRecords) {
                 const int rank = licences.insertTime(1, 3, time);
                 licences.insertName(1, 3, rank, name);
                 licences.insertDetail(1, 3, rank, code);
             }
             return std::unique_ptr<RecordsMenuArg>(new kzqx_menu::RecordsMenuArgLicense(licences, 1, 3));
         }},
    };
    for (const Board& b : boards) {
        SCOPED_TRACE(b.name);
        std::unique_ptr<RecordsMenuArg> arg = b.make();
        ASSERT_EQ(arg->rankCount(), b.ranks);
        char text[128];
        EXPECT_TRUE(arg->hasRecord(0));
        EXPECT_TRUE(arg->hasRecord(1));
        EXPECT_FALSE(arg->hasRecord(2));
        EXPECT_FALSE(arg->hasRecord(b.ranks)) << "no rank past the board's last";
        EXPECT_FALSE(arg->hasRecord(-1));
        EXPECT_EQ(arg->date(-1), 0);
        EXPECT_EQ(arg->date(b.ranks), 0);
        EXPECT_STREQ(arg->name(0), "ALPHA");
        EXPECT_STREQ(arg->entryCode(0), "CODE-A");
        EXPECT_STREQ(arg->entryCode(1), "CODE-B");
        // Ranks off the board give no code.
        EXPECT_STREQ(arg->entryCode(-1), "");
        EXPECT_STREQ(arg->entryCode(b.ranks), "");
        // No car is named: these boards keep none.
        EXPECT_STREQ(arg->carText(0, text), "");

        const std::string second = arg->recordText(1, text);
        arg->deleteRank(0);
        EXPECT_TRUE(arg->hasRecord(0)) << "the second record moved up";
        EXPECT_FALSE(arg->hasRecord(1)) << "the rank it left is empty";
        EXPECT_STREQ(arg->name(0), "BRAVO");
        EXPECT_STREQ(arg->entryCode(0), "CODE-B");
        EXPECT_EQ(std::string(arg->recordText(0, text)), second);
        arg->deleteRank(0);
        EXPECT_FALSE(arg->hasRecord(0)) << "the board is empty";
    }
}

}  // namespace records_boards_rows
