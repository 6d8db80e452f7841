/*
 * Checks the command line that a restart passes on, at both ends. Arguments are quoted and split
 * back, an earlier start's arguments are filtered into a new line, and the options on such a line
 * are then read as a new start reads them. The restart request and the new-game flag outlive the
 * calls that set them and are not cleared here, so the checks for an unset flag have to run before
 * anything sets it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/settings/command_line.h"
#include "pc/menus/restart.h"
#include "support/log_capture.h"

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
    const std::vector<std::wstring> cases = {L"",      L"plain",          L"with blank", L"end\\",
                                             L"a\"b",  L"c:\\dir with blank\\", L"tab\there", L"x\\\\\"y",
                                             L"\\\\",  L"\"",             L"a\\b c"};
    for (const auto& arg : cases) {
        std::wstring line = L"kz8pc.exe";
        command_line_quote(line, arg);
        std::vector<std::wstring> split = split_command_line(line);
        // The program and one argument. Without quotes the empty argument would leave one item and
        // "with blank" would give three.
        ASSERT_EQ(split.size(), 2u);
        EXPECT_EQ(split.at(1), arg);
    }
}

TEST(CommandLine, QuotingFollowsTheRuntimeRules) {
    struct Case {
        std::wstring argument, written;
    } cases[] = {
        {L"", L"\"\""},
        {L"plain", L"plain"},
        {L"a b\\", L"\"a b\\\\\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
    };
    for (const Case& c : cases) {
        std::wstring line;
        command_line_quote(line, c.argument);
        EXPECT_EQ(line, c.written);
    }
    // The separating blank is added only to a line that already holds something; the cases above
    // start empty and get none.
    std::wstring line = L"x";
    command_line_quote(line, L"y");
    EXPECT_EQ(line, L"x y");
}

TEST(Restart, DropsRestartPairsAndNewGameAndKeepsTheRest) {
    // The list has no program name in front. Each "--restart-after" takes its value out with it,
    // so 42 and 7 must not stay behind as loose arguments.
    std::vector<std::wstring> old = {L"--restart-after", L"42", L"--data", L"C:\\my data", L"--new-game",
                                     L"--shared", L"D:\\s", L"--restart-after", L"7", L"--new-game"};
    std::wstring line = restart_command_line(L"C:\\Games\\kz8pc.exe", old, false, 1234);
    EXPECT_EQ(line, L"C:\\Games\\kz8pc.exe --data \"C:\\my data\" --shared D:\\s --restart-after 1234");
    std::vector<std::wstring> split = split_command_line(line);
    ASSERT_EQ(split.size(), 7u);
    EXPECT_EQ(split[2], L"C:\\my data");

    std::wstring new_game = restart_command_line(L"C:\\Program Files\\kz8pc.exe", {}, true, 5);
    EXPECT_EQ(new_game, L"\"C:\\Program Files\\kz8pc.exe\" --new-game --restart-after 5");
}

TEST(Restart, PreviousProcessIdIsReadOnlyWhenAValueFollows) {
    struct Case {
        std::vector<const char*> args;
        bool found;
        unsigned long id;
    } cases[] = {
        {{"kz8pc", "--restart-after"}, false, 0},
        {{"kz8pc", "--restart-after", "123x"}, true, 123},
        {{"kz8pc", "--data", "d", "--restart-after", "9", "--restart-after", "8"}, true, 9},
        {{"kz8pc", "--Restart-After", "9"}, false, 0},
    };
    // The first pair wins (9, not 8), digits are read up to the first other character (123x gives
    // 123), and the option's letter case counts.
    for (auto& c : cases) {
        unsigned long id = 0;
        EXPECT_EQ(restart_after_process_id(int(c.args.size()), const_cast<char**>(c.args.data()), id), c.found);
        if (c.found) {
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST(Restart, FlagsAreReadAfterTheSystemMenuSetsThem) {
    EXPECT_FALSE(restart_requested());
    restart_request(true);
    EXPECT_TRUE(restart_requested());
    EXPECT_TRUE(restart_as_new_game());
}

// Each "--new-game" of a start's arguments (a restart as a new game gives one) sets the flag the
// boot reads to skip loading the save, and says so in the log; other arguments do neither.
TEST(Restart, NewGameOptionsSetTheBootsFlagAndAreLogged) {
    struct Case {
        std::vector<const char*> args;
        size_t lines;
        bool flag;  // the flag stays set once set: the cases without the option come first
    } cases[] = {
        {{"kz8pc"}, 0, false},
        {{"kz8pc", "--New-Game", "--data", "--new-game-x", "new-game"}, 0, false},
        {{"kz8pc", "--data", "C:\\d", "--new-game"}, 1, true},
        {{"kz8pc", "--new-game", "--restart-after", "5", "--new-game"}, 2, true},
    };
    for (Case& c : cases) {
        LogCapture log;
        read_new_game_options(int(c.args.size()), const_cast<char**>(c.args.data()));
        EXPECT_EQ(log.lines(), std::vector<std::string>(c.lines, "restart: a new game: no autoload"));
        EXPECT_EQ(new_game_flag(), c.flag);
    }
}
