// Main of every test program: the units' initialisers run first, as on the game's first thread;
// fatal stops throw FatalExit instead of showing a box and ending.
#include <gtest/gtest.h>

#include "base/log/log_os.h"
#include "kernel/static_init.h"
#include "support/log_capture.h"
#include "support/test_exit.h"

void test_record_fatal_box(const char* text);

namespace {
// Removes each test's temporary folders when it ends, whatever its outcome.
class TempFolderCleaner : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { temp_folders_test_started(); }
    void OnTestEnd(const testing::TestInfo&) override { temp_folders_test_ended(); }
    void OnTestProgramEnd(const testing::UnitTest&) override { temp_folders_program_ended(); }
};

// Bounds the program's end: from the end of its tests it has a few seconds to end. (Listeners
// hear the end of a run in the reverse order of their adding: this one, added last, first.)
class ExitWatch : public testing::EmptyTestEventListener {
    void OnTestIterationStart(const testing::UnitTest&, int) override { test_exit_unwatch(); }
    void OnTestIterationEnd(const testing::UnitTest&, int) override { test_exit_watch(test_exit_seconds()); }
};
}  // namespace

int main(int argc, char** argv) {
    test_report_crashes();
    fatal_hooks hooks;
    hooks.message_box = test_record_fatal_box;
    hooks.exit_process = [](int code) { throw FatalExit{code, last_fatal_box()}; };
    fatal_set_hooks(hooks);
    testing::InitGoogleTest(&argc, argv);
    // The units' initialisers fill their tables before any test, as before the game's main.
    static_init_run();
    testing::UnitTest::GetInstance()->listeners().Append(new TempFolderCleaner);
    testing::UnitTest::GetInstance()->listeners().Append(new ExitWatch);
    test_exit(RUN_ALL_TESTS());
}
