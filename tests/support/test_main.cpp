// Main of every test program: fatal stops throw FatalExit instead of showing a box and ending.
#include <gtest/gtest.h>

#include "platform/log_os.h"
#include "support/log_capture.h"

void test_record_fatal_box(const char* text);

int main(int argc, char** argv) {
    fatal_hooks hooks;
    hooks.message_box = test_record_fatal_box;
    hooks.exit_process = [](int code) { throw FatalExit{code, last_fatal_box()}; };
    fatal_set_hooks(hooks);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
