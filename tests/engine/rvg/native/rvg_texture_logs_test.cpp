// The log of Tex1 sets uploaded at two VRAM bases in one frame: its switch and its lines. The
// profile's list of textures decoded again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/textures/rvg_texture_logs.h"
#include "engine/rvg/textures/rvg_vram_report.h"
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

// Counted 1 to 11 times: those counted more than once, most often first, eight at most; the
// counts start again after the report.
TEST(TextureProfile, TexturesDecodedAgainAreListedMostOftenFirstAtMostEight) {
    rvg_texture_profile_report(1);  // what other tests noted
    auto& notes = rvg_texture_notes();
    for (uint32_t count = 1; count <= 11; ++count) notes[count * 977] = RvgTextureNote{count, "texture " + std::to_string(count)};
    LogCapture capture;
    rvg_texture_profile_report(30);
    std::vector<std::string> want;
    for (uint32_t count = 11; count >= 4; --count) {
        want.push_back("rvg decoded again: " + std::to_string(count) + " times in 30 frames: texture " +
                       std::to_string(count) + " (the last)");
    }
    EXPECT_EQ(capture.lines(), want);
    EXPECT_TRUE(rvg_texture_notes().empty());
}

TEST(Tex1UploadLog, AtMost4000LinesAreWritten) {
    RvgTex1UploadLog log;
    LogCapture capture;
    const int set = 0;
    for (uint32_t k = 0; k < 4005; ++k) log.upload(&set, 1, (k % 2) ? 0x1000 : 0x2000, 4, 9, 9);
    EXPECT_EQ(log.lines(), 4000u);
}

}  // namespace
