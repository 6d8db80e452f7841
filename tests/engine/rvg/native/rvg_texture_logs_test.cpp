// The log of Tex1 sets uploaded at two VRAM bases in one frame: its switch and its lines.
#include <gtest/gtest.h>

#include <string>

#include "engine/rvg/textures/rvg_texture_logs.h"
#include "support/log_capture.h"

namespace {

TEST(Tex1UploadLog, TheSwitchIsAWholeNumberAboveZero) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"12", true}, {"-1", false},
                 {"yes", false}, {"1x", false}};
    for (const auto& c : cases) EXPECT_EQ(rvg_tex1_log_wanted(c.value), c.on) << (c.value ? c.value : "(unset)");
}

// A set uploaded at blocks 0x1000 and 0x2000 in one frame gives one line; at one base twice, or
// at another base in the next frame, none.
TEST(Tex1UploadLog, ASetUploadedAtTwoBasesInOneFrameIsLoggedOnce) {
    RvgTex1UploadLog log;
    LogCapture capture;
    const int set = 0;
    log.upload(&set, 7, 0x1000, 16, 5, 40);
    log.upload(&set, 7, 0x1000, 16, 5, 40);
    EXPECT_EQ(log.lines(), 0u);
    log.upload(&set, 7, 0x2000, 16, 5, 40);
    EXPECT_EQ(log.lines(), 1u);
    EXPECT_TRUE(capture.contains("rvg tex1: frame 40: set "));
    EXPECT_TRUE(capture.contains(" (16 blocks) uploaded at block 0x2000, earlier this frame at 0x1000"));
    log.upload(&set, 7, 0x3000, 16, 6, 41);
    log.upload(&set, 8, 0x1000, 16, 6, 41);
    EXPECT_EQ(log.lines(), 1u) << "the next frame, and another owner";
}

TEST(Tex1UploadLog, AtMost4000LinesAreWritten) {
    RvgTex1UploadLog log;
    LogCapture capture;
    const int set = 0;
    for (uint32_t k = 0; k < 4005; ++k) log.upload(&set, 1, (k % 2) ? 0x1000 : 0x2000, 4, 9, 9);
    EXPECT_EQ(log.lines(), 4000u);
}

}  // namespace
