// The audio output's status line for the settings menu, translated when shown, the scheduling
// report line and the timing switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/audio_status.h"
#include "platform/ui_text.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

std::string status(int kind, double latency, bool exclusive, bool busy, double delay) {
    spu2::LatencyStats stats{};
    stats.latency_ms = delay;
    char text[64];
    audio_status_format(text, sizeof text, AudioOutputState{kind, latency, exclusive, busy}, stats);
    return text;
}

}  // namespace

TEST(AudioStatus, LineNamesTheOutputAndBothDelays) {
    const struct {
        int kind;
        bool exclusive, busy;
        const char* expected;
    } cases[] = {
        {2, false, false, "WASAPI 10.0 + 12.3 MS"},
        {1, false, false, "KS 10.0 + 12.3 MS"},
        {1, true, false, "KS EXCLUSIVE 10.0 + 12.3 MS"},
        {0, false, true, "NONE (KS BUSY)"},  // Output=ks with the device held by Windows
        {0, false, false, "NONE"},           // auto with no device at all
    };
    for (const auto& c : cases) EXPECT_EQ(status(c.kind, 10.0, c.exclusive, c.busy, 12.34), c.expected);
}

TEST(AudioStatus, LineIsTranslatedWhenShown) {
    const std::string folder = make_temp_folder("audio-status");
    std::ofstream(folder + "de.po", std::ios::binary) << "msgid \"WASAPI %.1f + %.1f MS\"\nmsgstr \"WASAPI %.2f + %.0f MS (DE)\"\n\n"
                                                       << "msgid \"NONE\"\nmsgstr \"KEINE\"\n";
    const std::string env = folder.substr(0, folder.size() - 1);
    set_env("KZ8PC_LANG_DIR", env.c_str());
    ui_text_set_language(2);
    EXPECT_EQ(status(2, 10.0, false, false, 12.34), "WASAPI 10.00 + 12 MS (DE)");
    EXPECT_EQ(status(0, 0.0, false, false, 0.0), "KEINE");
    EXPECT_EQ(status(0, 0.0, false, true, 0.0), "NONE (KS BUSY)");  // not in this catalogue
    ui_text_set_language(0);
    set_env("KZ8PC_LANG_DIR", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(AudioStatus, ReportLineAndTimingSwitch) {
    spu2::LatencyStats stats{};
    stats.latency_ms = 23.456;
    stats.applied = 3600;
    stats.late = 2;
    stats.applied_early = 1;
    char line[256];
    audio_timing_report_format(line, sizeof line, stats, 17);
    EXPECT_STREQ(line, "audio: scheduling delay 23.5 ms, 3600 blocks (2 late, 1 applied early), limiter on 17 frames");
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, false}, {"0", false}, {"x", false}, {"-3", false}, {"1", true}, {"10", true}};
    for (const auto& c : cases) {
        set_env("KZ8PC_AUDIO_TIMING", c.value);
        audio_timing_forget_for_test();
        LogCapture log;
        EXPECT_EQ(audio_timing_enabled(), c.on) << (c.value ? c.value : "unset");
        EXPECT_EQ(audio_timing_enabled(), c.on);  // read once
        EXPECT_EQ(log.lines().size(), c.on ? 1u : 0u);
        EXPECT_EQ(log.contains("audio: logging the kernel stream's refill timing every 10 s (KZ8PC_AUDIO_TIMING)"), c.on);
    }
    set_env("KZ8PC_AUDIO_TIMING", nullptr);
    audio_timing_forget_for_test();
}
