// The launcher's command line, taken apart as the program does before it runs anything.
#include "launcher/run/command_line.h"

#include <gtest/gtest.h>

#include "launcher/install/install_types.h"

// Runs argument lists through the parser and compares the course, the message and the values.
// Arguments are read in order and the first decisive one ends the reading: --help wins over a bad
// argument after it, and a bad one wins over a later -h. Matching is case sensitive.
TEST(CommandLine, CoursesAndValues) {
    using launcher::Course;
    // An option that needs a value takes the next argument whatever it looks like, so after --to
    // the word --engine becomes the target and the engine flag stays off. When an option is
    // repeated the last value stands.
    struct Case {
        std::vector<std::wstring> arguments;
        Course course;
        std::wstring message, image, volume, target, shared;
        bool engine = false;
    } cases[] = {
        {{}, Course::window, L"", L"", L"", L"", L""},
        {{L"--help", L"--bogus"}, Course::usage, L"", L"", L"", L"", L""},
        {{L"--bogus", L"-h"}, Course::bad, L"Unknown or incomplete argument: --bogus", L"", L"", L"", L""},
        {{L"--Help"}, Course::bad, L"Unknown or incomplete argument: --Help", L"", L"", L"", L""},
        {{L"--install", L"a.iso", L"--install", L"b.iso"}, Course::install_image, L"", L"b.iso", L"", L"", L""},
        {{L"--to", L"--engine", L"--install", L"a.iso"}, Course::install_image, L"", L"a.iso", L"", L"--engine", L""},
        {{L"--unpack", L"k.vol", L"--to", L"T"}, Course::install_volume, L"", L"", L"k.vol", L"T", L""},
        {{L"--to", L"T"}, Course::bad, L"--to needs --install <image.iso> or --unpack <kz8.vol>.", L"", L"", L"T", L""},
        {{L"--install", L"a", L"--unpack", L"b"}, Course::bad, L"--install and --unpack cannot be used together.", L"a", L"b",
         L"", L""},
        {{L"--engine", L"--shared", L"S"}, Course::window, L"", L"", L"", L"", L"S", true},
        {{L"--shared"}, Course::bad, L"Unknown or incomplete argument: --shared", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        launcher::CommandLine line;
        std::wstring message;
        EXPECT_EQ(launcher::parse_command_line(c.arguments, line, message), c.course);
        EXPECT_EQ(message, c.message);
        // An unknown argument, the one message starting with U, stops the parser part way, so the
        // values are not compared. The errors about combinations come after all arguments are
        // read, and there the values must be filled in: --install a with --unpack b still gives
        // both.
        if (c.course == Course::bad && !c.message.empty() && c.message[0] == L'U') continue;
        EXPECT_EQ(line.image, c.image);
        EXPECT_EQ(line.volume, c.volume);
        EXPECT_EQ(line.target, c.target);
        EXPECT_EQ(line.shared, c.shared);
        EXPECT_EQ(line.engine, c.engine);
    }
}

// Scripts see these numbers, and they must agree with the last line of the usage text. A result
// outside the known ones, here 7, counts as a failure so that it cannot pass for success.
TEST(CommandLine, ExitCodesOfInstallResults) {
    EXPECT_EQ(launcher::exit_code_of_install(install::result_done), 0);
    EXPECT_EQ(launcher::exit_code_of_install(install::result_cancelled), 3);
    EXPECT_EQ(launcher::exit_code_of_install(install::result_not_playable), 2);
    EXPECT_EQ(launcher::exit_code_of_install(install::result_failed), 1);
    EXPECT_EQ(launcher::exit_code_of_install(7), 1);
}

// The usage text shown for --help or a bad command line: fourteen lines, each ended by a line
// feed, the leading blanks kept.
TEST(CommandLine, UsageTextLines) {
    // The two empty strings are blank lines of the text and count toward the fourteen. A changed
    // option or exit code has to be changed here as well.
    const wchar_t* lines[] = {
        L"Veloran 3 Q-Line launcher",
        L"",
        L"  kz8launcher.exe",
        L"      the launcher window",
        L"  kz8launcher.exe --install <image.iso> [--to <folder>]",
        L"      installs the game files from a Veloran 3 disc image into <folder>\\data_US,",
        L"      data_EU or data_JP (any other Veloran 3 engine disc - KZ Sketch, a demo -",
        L"      is extracted as data only into data_<boot file>), <folder> by default the",
        L"      launcher's, without a window",
        L"  kz8launcher.exe --unpack <kz8.vol> [--to <folder>]",
        L"      the same from the disc's KZ8.VOL as a file (as an earlier version installed it;",
        L"      a CORE.KZ8 and SYSTEM.CNF beside it name the release)",
        L"",
        L"Exit codes: 0 installed, 1 failed, 2 not a Veloran 3 engine disc, 3 cancelled, 4 bad command line.",
    };
    std::wstring want;
    for (const wchar_t* line : lines) want += std::wstring(line) + L"\n";
    EXPECT_EQ(launcher::usage_text(), want);
}

// The end of an install as lines: one sentence a line, the full stops inside sizes and paths
// kept, paragraphs kept, and the time taken on a line of its own.
TEST(LauncherCommandLine, InstallReportIsLaidOutAsLines) {
    // A line break replaces the blank after a sentence, while the stops in 10.5 and x.y are
    // followed by no blank and stay. Line breaks at the end of the report are dropped before the
    // time is added, so "Done." is followed by just one empty line. Seconds are shown to one
    // decimal: 1.24 becomes 1.2.
    struct Case {
        const wchar_t* report;
        double seconds;
        const wchar_t* lines;
    } cases[] = {
        {L"Installed 7 game files (10.5 KB) in C:\\g\\data_US. Its courses are in courses\\US.", 1.24,
         L"Installed 7 game files (10.5 KB) in C:\\g\\data_US.\nIts courses are in courses\\US.\n\nTime taken: 1.2 s"},
        {L"Installed 1 game files (1 KB) in D:\\x.y\\data_US.\n\nYour files are kept: a.txt.", 30.0,
         L"Installed 1 game files (1 KB) in D:\\x.y\\data_US.\n\nYour files are kept: a.txt.\n\nTime taken: 30.0 s"},
        {L"Done.\n\n", 0.04, L"Done.\n\nTime taken: 0.0 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher::install_report_lines(c.report, c.seconds), c.lines) << c.seconds;
}
