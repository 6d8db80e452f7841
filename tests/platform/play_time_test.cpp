#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "files/settings/ini_file.h"
#include "files/settings/play_time.h"

namespace {

constexpr uint64_t tick_seconds = 10000000;  // the clock's 100-nanosecond units in a second

std::string scratch_ini(const char* name) {
    auto path = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove(path);
    return path.string();
}

std::string stored(const std::string& ini) { return ini_read_string(ini.c_str(), "Stats", "PlayTime", "absent", 32); }

}  // namespace

TEST(PlayTime, AScriptedRunAddsItsWholeSecondsToTheStoredTotal) {
    // A run of 90.6 seconds from a file without the section: the minute's save writes 60, the
    // save at stop 90 (whole seconds of the whole run, not added up twice).
    std::string ini = scratch_ini("kz8_play_time_fresh.ini");
    ini_write_string(ini.c_str(), "Display", "Width", "1280");
    const uint64_t start = 123456789;
    play_time_count count = play_time_read(ini.c_str(), start);
    EXPECT_EQ(count.base, 0u);
    EXPECT_EQ(stored(ini), "absent");
    ASSERT_TRUE(play_time_write(ini.c_str(), count, start + 60 * tick_seconds));
    EXPECT_EQ(stored(ini), "60");
    ASSERT_TRUE(play_time_write(ini.c_str(), count, start + 90 * tick_seconds + 6 * tick_seconds / 10));
    EXPECT_EQ(stored(ini), "90");
    EXPECT_EQ(ini_read_string(ini.c_str(), "Display", "Width", "", 32), "1280");

    // The next run goes on from that total; a second's fraction short is not counted.
    play_time_count next = play_time_read(ini.c_str(), 5);
    EXPECT_EQ(next.base, 90u);
    ASSERT_TRUE(play_time_write(ini.c_str(), next, 5 + 3 * tick_seconds - 1));
    EXPECT_EQ(stored(ini), "92");
    std::filesystem::remove(ini);
}

TEST(PlayTime, StoredTotalsAreReadAsUnsignedDecimalNumbers) {
    struct Case {
        const char* text;
        uint64_t total;
    } cases[] = {
        {"0", 0},       {"3600", 3600}, {"18446744073709551615", UINT64_MAX}, {"", 0},
        {"abc", 0},     {"-5", 0},      {"12abc", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(play_time_parse(c.text), c.total) << c.text;
    std::string ini = scratch_ini("kz8_play_time_large.ini");
    ini_write_string(ini.c_str(), "Stats", "PlayTime", "4000000000");
    play_time_count count = play_time_read(ini.c_str(), 0);
    ASSERT_TRUE(play_time_write(ini.c_str(), count, 7 * tick_seconds));
    EXPECT_EQ(stored(ini), "4000000007");
    std::filesystem::remove(ini);
}
