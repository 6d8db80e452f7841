// The audio output's status line for the settings menu, translated when shown, the scheduling
// report line and the timing switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/ui_text/ui_text.h"
#include "files/settings/hotkeys.h"
#include "files/settings/settings_menu_notice.h"
#include "pc/audio/audio_status.h"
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

// The busy notice: with WASAPI it says the sound goes on there; without, it names the settings
// menu's key, or the menu itself when the key has no text. Each text is translated as a whole.
TEST(AudioStatus, BusyNoticeNamesTheWayOut) {
    const std::string busy = "AUDIO: KERNEL STREAMING: THE DEVICE IS BUSY\n(WINDOWS OR ANOTHER PROGRAM IS PLAYING ON IT).\n";
    const struct {
        bool with_wasapi;
        const char* key;
        std::string expected;
    } cases[] = {
        {true, "F2", busy + "PLAYING THROUGH WASAPI INSTEAD."},
        {false, "F2", busy + "NO SOUND: TRYING AGAIN EVERY 2 S.\nOR: F2, AUDIO OUTPUT, AUTO OR WASAPI."},
        {false, "Ctrl+Shift+Esc", busy + "NO SOUND: TRYING AGAIN EVERY 2 S.\nOR: Ctrl+Shift+Esc, AUDIO OUTPUT, AUTO OR WASAPI."},
        {false, "", busy + "NO SOUND: TRYING AGAIN EVERY 2 S.\nOR: THE SETTINGS MENU, AUDIO OUTPUT, AUTO OR WASAPI."},
        {false, nullptr, busy + "NO SOUND: TRYING AGAIN EVERY 2 S.\nOR: THE SETTINGS MENU, AUDIO OUTPUT, AUTO OR WASAPI."},
    };
    for (const auto& c : cases) EXPECT_EQ(audio_busy_notice_text(c.with_wasapi, c.key), c.expected);

    // Shown for 8 s through the settings menu's notice; the key is the settings menu's hotkey.
    char key[33];
    hotkey_text(0, key, sizeof key);
    audio_busy_notice(false);
    SettingsMenuNotice notice = settings_menu_notice_current();
    EXPECT_TRUE(notice.active);
    EXPECT_EQ(notice.duration_ms, 8000u);
    EXPECT_EQ(notice.end_ms, 0u);  // the time starts at the first drawn frame
    EXPECT_NE(notice.text.find(*key ? std::string("OR: ") + key + ", AUDIO OUTPUT" : "OR: THE SETTINGS MENU"),
              std::string::npos)
        << notice.text;
    audio_busy_notice(true);
    EXPECT_EQ(settings_menu_notice_current().text, busy + "PLAYING THROUGH WASAPI INSTEAD.");
}

TEST(AudioStatus, BusyNoticeIsTranslatedBeforeTheKeyIsFilledIn) {
    const std::string folder = make_temp_folder("audio-busy");
    std::ofstream(folder + "fr.po", std::ios::binary)
        << "msgid \"\"\n\"AUDIO: KERNEL STREAMING: THE DEVICE IS BUSY\\n(WINDOWS OR ANOTHER PROGRAM IS PLAYING ON "
           "IT).\\n\"\n\"NO SOUND: TRYING AGAIN EVERY 2 S.\\nOR: %s, AUDIO OUTPUT, AUTO OR WASAPI.\"\n"
        << "msgstr \"OCCUPÉ\\nOU : %s, SORTIE AUDIO\"\n";
    const std::string env = folder.substr(0, folder.size() - 1);
    set_env("KZ8PC_LANG_DIR", env.c_str());
    ui_text_set_language(1);
    EXPECT_EQ(audio_busy_notice_text(false, "F2"), "OCCUPÉ\nOU : F2, SORTIE AUDIO");
    // Not in this catalogue: the English text shows.
    EXPECT_EQ(audio_busy_notice_text(true, "F2").rfind("AUDIO: KERNEL STREAMING: THE DEVICE IS BUSY\n", 0), 0u);
    ui_text_set_language(0);
    set_env("KZ8PC_LANG_DIR", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The settings menu's notice: a new one replaces the old and restarts its time, which counts
// from the first frame that draws it; long texts are cut to 1023 bytes.
TEST(AudioStatus, MenuNoticeTimeCountsFromItsFirstFrame) {
    settings_menu_notice("FIRST", 12.0);
    settings_menu_notice("SECOND", 2.0);
    SettingsMenuNotice n = settings_menu_notice_current();
    EXPECT_EQ(n.text, "SECOND");
    EXPECT_EQ(n.duration_ms, 2000u);
    const struct {
        uint64_t now;
        bool shown;
    } frames[] = {{50000, true}, {51000, true}, {51999, true}, {52000, false}, {52001, false}};
    for (const auto& f : frames) EXPECT_EQ(settings_menu_notice_shown_at(f.now), f.shown) << f.now;
    EXPECT_FALSE(settings_menu_notice_current().active);
    EXPECT_EQ(settings_menu_notice_current().end_ms, 52000u);

    settings_menu_notice(std::string(3000, 'X').c_str(), 8.0);
    n = settings_menu_notice_current();
    EXPECT_EQ(n.text.size(), 1023u);
    EXPECT_TRUE(n.active);
    EXPECT_EQ(n.end_ms, 0u);
    EXPECT_TRUE(settings_menu_notice_shown_at(7));  // a paused game: the time starts at its first frame
    EXPECT_TRUE(settings_menu_notice_shown_at(8006));
    EXPECT_FALSE(settings_menu_notice_shown_at(8007));
}
