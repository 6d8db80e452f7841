// The audio thread's decisions over a model of the outputs: crackles raising the buffer and
// restarting kernel streaming, the ban that sends `auto` to WASAPI and its end when the Output
// setting changes, reopening after a default-device change or a lost device, the retries without
// a device, and rendering in real time while none is open.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "files/settings/settings.h"
#include "files/settings/settings_menu_notice.h"
#include "pc/audio/audio_mix.h"
#include "pc/audio/audio_watch.h"
#include "support/log_capture.h"

namespace {

// Outputs as the thread sees them: each open and close is written down; underruns, failure,
// loss and the default-device flag are set by the test.
struct ModelDevices : AudioDevices {
    bool ks_works = true;
    bool wasapi_works = true;
    bool busy = false;
    bool exclusive = false;  // the pin allows one instance only
    uint32_t underruns = 0;
    bool failed = false;
    bool lost = false;
    bool changed = false;
    double now = 0.0;
    int volume_polls = 0;
    int timing_polls = 0;
    std::vector<std::string> calls;

    bool ks_open(double buffer_ms) override {
        calls.push_back(text("ks %.1f", buffer_ms));
        if (!ks_works) return false;
        underruns = 0;  // a new stream counts from its start
        failed = false;
        audio_set_output_state(1, buffer_ms);
        if (exclusive) audio_set_ks_exclusive(true);
        return true;
    }
    bool ks_busy() override { return busy; }
    uint32_t ks_underruns() override { return underruns; }
    bool ks_failed() override { return failed; }
    void ks_timing() override { ++timing_polls; }
    bool wasapi_open(double buffer_ms) override {
        calls.push_back(text("wasapi %.1f", buffer_ms));
        if (!wasapi_works) return false;
        lost = false;
        audio_set_output_state(2, 10.0);
        return true;
    }
    bool wasapi_lost() override { return lost; }
    void close(int kind) override {
        calls.push_back(text("close %d", kind));
        audio_set_output_state(0, 0.0);
    }
    void follow_volume() override { ++volume_polls; }
    bool default_changed() override { return std::exchange(changed, false); }
    double seconds() override { return now; }

    template <class T>
    static std::string text(const char* format, T value) {
        char t[32];
        std::snprintf(t, sizeof t, format, value);
        return t;
    }
};

int count_lines(const LogCapture& log, const std::string& part) {
    int n = 0;
    for (const std::string& line : log.lines()) n += line.find(part) != std::string::npos;
    return n;
}

using Calls = std::vector<std::string>;

}  // namespace

class AudioWatchTest : public testing::Test {
protected:
    void SetUp() override {
        output_before = settings_audio_output();
        buffer_before = settings_audio_buffer();
    }
    void TearDown() override {
        settings_set_audio_output(output_before);
        settings_set_audio_buffer(buffer_before);
        audio_set_output_state(0, 0.0);
    }
    // The thread starts at time 0 with these settings and makes its first pass.
    void start(int output, double buffer) {
        settings_set_audio_output(output);
        settings_set_audio_buffer(buffer);
        devices = ModelDevices{};
        audio_watch_start(watch, devices, 0);
        pass(0);
    }
    // A pass at that many milliseconds; the sound clock runs with the tick count.
    void pass(uint64_t ms) {
        devices.now = double(ms) / 1000.0;
        audio_watch_pass(watch, devices, ms);
    }
    // The calls made since the last look.
    Calls take_calls() { return std::exchange(devices.calls, {}); }

    AudioWatch watch;
    ModelDevices devices;
    int output_before = 2;
    double buffer_before = 2.0;
};

// Four crackles at least half a second after each start, from an 18.5 ms buffer: three raises
// of 0.5 ms, each restarting the stream 200 ms later; at 20 ms a crackle alone changes nothing.
TEST_F(AudioWatchTest, CracklesRaiseTheBufferAndRestartUpToTheLargest) {
    LogCapture log;
    start(0, 18.5);
    EXPECT_EQ(take_calls(), (Calls{"ks 18.5"}));
    struct Step {
        double before, after;
        Calls at_crackle, after_200ms;
    } steps[] = {
        {18.5, 19.0, {"close 1"}, {"ks 19.0"}},
        {19.0, 19.5, {"close 1"}, {"ks 19.5"}},
        {19.5, 20.0, {"close 1"}, {"ks 20.0"}},
        {20.0, 20.0, {}, {}},
    };
    uint64_t t = 0;
    for (const Step& s : steps) {
        t += 1000;
        devices.underruns = 2;
        pass(t);
        EXPECT_DOUBLE_EQ(settings_audio_buffer(), s.after) << s.before;
        EXPECT_EQ(take_calls(), s.at_crackle) << s.before;
        pass(t + 199);
        EXPECT_EQ(take_calls(), Calls{}) << "no open before 200 ms";
        pass(t + 200);
        EXPECT_EQ(take_calls(), s.after_200ms) << s.before;
    }
    EXPECT_EQ(watch.kind, 1);
    EXPECT_FALSE(watch.ks_banned);
    EXPECT_EQ(count_lines(log, "audio: a crackle (2 underruns) at a 18.5 ms buffer: raising it to 19.0 ms"), 1);
    EXPECT_EQ(count_lines(log, "audio: a crackle (2 underruns) at a 19.5 ms buffer: raising it to 20.0 ms"), 1);
    EXPECT_EQ(count_lines(log, "audio: the settings changed: restarting the output"), 3);
    EXPECT_EQ(count_lines(log, "audio: a crackle"), 3);
}

// Underruns in the first half second after an open are the start's own: the baseline moves, the
// buffer stays; the next underrun counts alone.
TEST_F(AudioWatchTest, UnderrunsRightAfterTheStartAreNotCrackles) {
    LogCapture log;
    start(0, 2.0);
    devices.changed = true;  // the stream under test opens at 1.2 s
    pass(1000);
    pass(1200);
    EXPECT_EQ(take_calls(), (Calls{"ks 2.0", "close 1", "ks 2.0"}));
    devices.underruns = 3;
    pass(1699);
    EXPECT_DOUBLE_EQ(settings_audio_buffer(), 2.0);
    pass(1700);  // nothing new
    EXPECT_DOUBLE_EQ(settings_audio_buffer(), 2.0);
    EXPECT_EQ(take_calls(), Calls{});
    devices.underruns = 4;
    pass(1700);
    EXPECT_DOUBLE_EQ(settings_audio_buffer(), 2.5);
    EXPECT_TRUE(log.contains("audio: a crackle (1 underrun) at a 2.0 ms buffer: raising it to 2.5 ms")) << log.text();
    EXPECT_EQ(take_calls(), Calls{"close 1"});

    // A stream that failed is not the start's: its underruns raise the buffer at once.
    pass(1900);
    EXPECT_EQ(take_calls(), Calls{"ks 2.5"});
    devices.underruns = 1;
    devices.failed = true;
    pass(1901);
    EXPECT_DOUBLE_EQ(settings_audio_buffer(), 3.0);
    EXPECT_EQ(take_calls(), Calls{"close 1"});  // one close for the failure and the settings
}

// A failed kernel stream, by the Output setting, the buffer and whether it crackled.
TEST_F(AudioWatchTest, FailedKernelStreamReopensOrGivesWayToWasapi) {
    struct Case {
        const char* name;
        int output;
        double buffer;
        uint32_t underruns;
        bool failed;
        double buffer_after;
        Calls at_failure, after_200ms;
        bool banned;
    } cases[] = {
        {"auto, room to grow", 0, 2.0, 2, true, 2.5, {"close 1"}, {"ks 2.5"}, false},
        {"auto, at the largest", 0, 20.0, 1, true, 20.0, {"close 1"}, {"wasapi 20.0"}, true},
        {"ks, at the largest", 1, 20.0, 1, true, 20.0, {"close 1"}, {"ks 20.0"}, false},
        {"auto, failed without crackles", 0, 20.0, 0, true, 20.0, {"close 1"}, {"ks 20.0"}, false},
        {"auto, crackles at the largest", 0, 20.0, 5, false, 20.0, {}, {}, false},
        {"auto, crackles near the largest", 0, 19.8, 1, false, 20.0, {"close 1"}, {"ks 20.0"}, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        start(c.output, c.buffer);
        ASSERT_EQ(take_calls(), Calls{ModelDevices::text("ks %.1f", c.buffer)}) << c.name;
        devices.underruns = c.underruns;
        devices.failed = c.failed;
        pass(1000);
        EXPECT_DOUBLE_EQ(settings_audio_buffer(), c.buffer_after) << c.name;
        char raised[128];
        std::snprintf(raised, sizeof raised, "audio: a crackle (%u underrun%s) at a %.1f ms buffer: raising it to %.1f ms",
                      c.underruns, c.underruns == 1 ? "" : "s", c.buffer, c.buffer_after);
        EXPECT_EQ(count_lines(log, raised), c.buffer_after != c.buffer ? 1 : 0) << c.name << log.text();
        EXPECT_EQ(take_calls(), c.at_failure) << c.name;
        EXPECT_EQ(watch.ks_banned, c.banned) << c.name;
        pass(1200);
        EXPECT_EQ(take_calls(), c.after_200ms) << c.name;
        EXPECT_EQ(count_lines(log, "audio: kernel streaming failed: reopening"), c.failed ? 1 : 0) << c.name;
        EXPECT_EQ(count_lines(log, "audio: kernel streaming fails even at the largest buffer: WASAPI from now on "
                                   "(until [Audio] Output changes)"),
                  c.banned ? 1 : 0)
            << c.name;
        // An open output is reported before it closes.
        EXPECT_EQ(count_lines(log, "audio: scheduling delay "), c.at_failure.empty() ? 0 : 1) << c.name;
    }
}

// The ban keeps `auto` on WASAPI through any reopen until the Output setting changes, also when
// it is changed back.
TEST_F(AudioWatchTest, BanLastsUntilTheOutputSettingChanges) {
    start(0, 20.0);
    devices.underruns = 1;
    devices.failed = true;
    pass(1000);
    pass(1200);
    ASSERT_EQ(take_calls(), (Calls{"ks 20.0", "close 1", "wasapi 20.0"}));
    devices.changed = true;  // a reopen for another reason keeps the ban
    pass(2000);
    pass(2200);
    EXPECT_EQ(take_calls(), (Calls{"close 2", "wasapi 20.0"}));

    settings_set_audio_output(2);
    pass(3000);
    EXPECT_FALSE(watch.ks_banned);
    pass(3200);
    settings_set_audio_output(0);
    pass(4000);
    pass(4200);
    EXPECT_EQ(take_calls(), (Calls{"close 2", "wasapi 20.0", "close 2", "ks 20.0"}));
    EXPECT_EQ(watch.kind, 1);
}

// A changed default device or a lost WASAPI device: the output is reported, closed, and opened
// again 200 ms later, once.
TEST_F(AudioWatchTest, ReopensAfterADefaultDeviceChangeOrALostDevice) {
    struct Case {
        const char* name;
        int output;
        bool changed, lost;
        const char* line;
        Calls at_event, after_200ms;
    } cases[] = {
        {"default changed, WASAPI", 2, true, false, "audio: the default output device changed: reopening",
         {"close 2"}, {"wasapi 2.0"}},
        {"default changed, kernel streaming", 0, true, false, "audio: the default output device changed: reopening",
         {"close 1"}, {"ks 2.0"}},
        {"WASAPI lost", 2, false, true, "audio: WASAPI: the output device was lost: reopening", {"close 2"},
         {"wasapi 2.0"}},
        {"lost means nothing to kernel streaming", 0, false, true, nullptr, {}, {}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        start(c.output, 2.0);
        take_calls();
        devices.changed = c.changed;
        devices.lost = c.lost;
        pass(1000);
        EXPECT_EQ(take_calls(), c.at_event) << c.name;
        EXPECT_EQ(audio_output_kind(), c.at_event.empty() ? watch.kind : 0) << c.name;
        if (c.line) {
            EXPECT_EQ(count_lines(log, c.line), 1) << c.name;
        }
        EXPECT_EQ(count_lines(log, "audio: scheduling delay "), c.at_event.empty() ? 0 : 1) << c.name;
        pass(1199);
        EXPECT_EQ(take_calls(), Calls{}) << c.name;
        pass(1200);
        EXPECT_EQ(take_calls(), c.after_200ms) << c.name;
        pass(1300);
        EXPECT_EQ(take_calls(), Calls{}) << c.name;
    }
}

// A reopen starts a new failure streak: the line without a device comes again, once.
TEST_F(AudioWatchTest, ReopenThatFindsNoDeviceSaysSoAgain) {
    LogCapture log;
    start(2, 2.0);
    devices.wasapi_works = false;
    devices.lost = true;
    pass(1000);
    pass(1200);
    pass(3200);
    EXPECT_EQ(take_calls(), (Calls{"wasapi 2.0", "close 2", "wasapi 2.0", "wasapi 2.0"}));
    EXPECT_EQ(count_lines(log, "audio: no output device: rendering on without one"), 1);
    devices.changed = true;
    pass(4000);
    pass(4200);
    EXPECT_EQ(take_calls(), (Calls{"close 0", "wasapi 2.0"}));
    EXPECT_EQ(count_lines(log, "audio: no output device: rendering on without one"), 2);
}

// The thread says once what it runs at its start; at its end an open output is reported, then
// closed, and nothing open is only closed.
TEST_F(AudioWatchTest, ThreadSaysWhatRunsAndReportsAtItsEnd) {
    struct Case {
        int output;
        bool works;
        const char* running;
        const char* close;
        int reports;
    } cases[] = {
        {2, true, "audio: the audio thread runs (WASAPI)", "close 2", 1},
        {0, true, "audio: the audio thread runs (kernel streaming)", "close 1", 1},
        {2, false, "audio: the audio thread runs (no device)", "close 0", 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        settings_set_audio_output(c.output);
        devices = ModelDevices{};
        devices.ks_works = devices.wasapi_works = c.works;
        audio_watch_start(watch, devices, 0);
        for (uint64_t t = 0; t <= 100; t += 10) pass(t);
        EXPECT_EQ(count_lines(log, "audio: the audio thread runs"), 1) << c.running;
        EXPECT_TRUE(log.contains(c.running)) << log.text();
        take_calls();
        audio_watch_stop(watch, devices);
        EXPECT_EQ(take_calls(), Calls{c.close}) << c.running;
        EXPECT_EQ(count_lines(log, "audio: scheduling delay "), c.reports) << c.running;
        EXPECT_EQ(watch.kind, 0);
    }
}

// The warning about a pin the game has to itself holds only for an open that got such a pin:
// every open attempt starts without it.
TEST_F(AudioWatchTest, ExclusiveFlagBelongsToTheLastOpen) {
    struct Case {
        const char* name;
        int output;
        bool ks_works, exclusive;
        bool expected;
    } cases[] = {
        {"an exclusive pin", 0, true, true, true},
        {"a shared pin", 0, true, false, false},
        {"no kernel streaming", 0, false, true, false},
        {"WASAPI", 2, true, true, false},
    };
    for (const Case& c : cases) {
        audio_set_ks_exclusive(true);  // as the open before left it
        settings_set_audio_output(c.output);
        devices = ModelDevices{};
        devices.ks_works = c.ks_works;
        devices.exclusive = c.exclusive;
        audio_watch_start(watch, devices, 0);
        pass(0);
        EXPECT_EQ(audio_ks_exclusive(), c.expected) << c.name;
    }
    audio_set_ks_exclusive(false);
}

// Without any device: one line per failure streak, a try every 2 s, and no WASAPI when kernel
// streaming is required.
TEST_F(AudioWatchTest, FailedOpensRetryEveryTwoSecondsAndSaySoOnce) {
    const char* busy_without_wasapi = "NO SOUND: TRYING AGAIN EVERY 2 S.";
    const char* busy_with_wasapi = "PLAYING THROUGH WASAPI INSTEAD.";
    struct Case {
        const char* name;
        int output;
        bool busy;
        Calls each_try;
        const char* line;
        bool required_failed;
        const char* notice;  // the busy notice shown at the first try
        bool notice_each_try;
    } cases[] = {
        {"wasapi", 2, false, {"wasapi 2.0"}, "audio: no output device: rendering on without one", false, nullptr,
         false},
        {"auto", 0, false, {"ks 2.0", "wasapi 2.0"}, "audio: no output device: rendering on without one", false,
         nullptr, false},
        {"ks", 1, false, {"ks 2.0"},
         "audio: kernel streaming not possible (Output=ks): rendering on without a device, trying again every 2 s",
         true, nullptr, false},
        {"ks, busy", 1, true, {"ks 2.0"},
         "audio: kernel streaming not possible (Output=ks): rendering on without a device, trying again every 2 s",
         true, busy_without_wasapi, false},
        {"auto, busy", 0, true, {"ks 2.0", "wasapi 2.0"}, "audio: no output device: rendering on without one", false,
         busy_with_wasapi, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        settings_menu_notice("BEFORE", 1.0);
        settings_set_audio_output(c.output);
        settings_set_audio_buffer(2.0);
        devices = ModelDevices{};
        devices.ks_works = devices.wasapi_works = false;
        devices.busy = c.busy;
        audio_watch_start(watch, devices, 0);
        pass(0);
        EXPECT_EQ(take_calls(), c.each_try) << c.name;
        EXPECT_EQ(audio_ks_required_failed(), c.required_failed) << c.name;
        const std::string notice = settings_menu_notice_current().text;
        if (c.notice) {
            EXPECT_NE(notice.find(c.notice), std::string::npos) << c.name << ": " << notice;
        } else {
            EXPECT_EQ(notice, "BEFORE") << c.name;
        }
        settings_menu_notice("BETWEEN", 1.0);
        pass(1999);
        EXPECT_EQ(take_calls(), Calls{}) << c.name;
        pass(2000);
        EXPECT_EQ(take_calls(), c.each_try) << c.name;
        // The notice of the thread's own line comes once a streak; the one of `auto` at every try.
        EXPECT_EQ(settings_menu_notice_current().text == "BETWEEN", !(c.notice && c.notice_each_try)) << c.name;
        pass(4000);
        EXPECT_EQ(take_calls(), c.each_try) << c.name;
        EXPECT_EQ(count_lines(log, c.line), 1) << c.name;
        EXPECT_EQ(count_lines(log, "audio: kernel streaming not possible: WASAPI instead"), c.output == 0 ? 3 : 0)
            << c.name;
        // The device comes back: the next try opens it.
        devices.ks_works = devices.wasapi_works = true;
        pass(6000);
        EXPECT_EQ(watch.kind, c.output == 2 ? 2 : 1) << c.name;
    }
}

// While kernel streaming plays the volume is followed every 50 ms, the first 50 ms after the
// open; the scheduling report comes every minute whatever the output.
TEST_F(AudioWatchTest, VolumeIsFollowedEveryFiftyMsAndTheReportEveryMinute) {
    LogCapture log;
    start(0, 2.0);
    for (uint64_t t = 10; t <= 1000; t += 10) pass(t);
    EXPECT_EQ(devices.volume_polls, 20);  // at 50, 100, ... 1000
    EXPECT_EQ(devices.timing_polls, 101);  // kernel streaming's timing window: each pass while it plays
    EXPECT_EQ(count_lines(log, "audio: scheduling delay "), 0);
    pass(59999);
    EXPECT_EQ(count_lines(log, "audio: scheduling delay "), 0);
    pass(60000);
    pass(60010);
    EXPECT_EQ(count_lines(log, "audio: scheduling delay "), 1);
    pass(120000);
    EXPECT_EQ(count_lines(log, "audio: scheduling delay "), 2);

    // With WASAPI neither the volume nor kernel streaming's timing is looked at.
    settings_set_audio_output(2);
    pass(121000);
    pass(121200);
    ASSERT_EQ(watch.kind, 2);
    const int volume = devices.volume_polls, timing = devices.timing_polls;
    for (uint64_t t = 121210; t <= 122000; t += 10) pass(t);
    EXPECT_EQ(devices.volume_polls, volume);
    EXPECT_EQ(devices.timing_polls, timing);
}

// Without an output the sound processor runs in real time: the frames due since the last pass
// in blocks of 256 (the rest carried to the next), at most 250 ms of them after a stall.
TEST(AudioWatchRender, WithoutADeviceTheSoundTimeRunsInRealTime) {
    spu2::reset();
    audio_mix_reset_for_test();
    AudioWatch w;
    w.no_device_clock = 10.0;
    auto rendered = [] {
        std::lock_guard lock(spu2::get_state().lock);
        return spu2::get_state().frames_rendered;
    };
    struct Step {
        double at;
        uint64_t frames;  // rendered in this pass
        double carry;
    } steps[] = {
        {10.1, 4608, 4800 - 4608},                 // 0.1 s: 4800 frames, 18 blocks
        {10.11, 512, 4800 - 4608 + 480 - 512},     // 480 more and the 192 carried
        {11.11, 11776, 12000 - 11776},             // a second's stall: 250 ms at most
    };
    for (const Step& s : steps) {
        const uint64_t before = rendered();
        audio_watch_render(w, s.at);
        EXPECT_EQ(rendered() - before, s.frames) << s.at;
        EXPECT_NEAR(w.carry, s.carry, 1e-6) << s.at;
    }
    // With an output open the clock only follows.
    w.kind = 2;
    const uint64_t before = rendered();
    audio_watch_render(w, 20.0);
    EXPECT_EQ(rendered(), before);
    EXPECT_EQ(w.no_device_clock, 20.0);
    EXPECT_EQ(w.carry, 0.0);
}
