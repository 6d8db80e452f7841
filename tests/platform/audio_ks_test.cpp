// Kernel streaming against a filter of our own that answers as an audio driver's wave filter:
// the pin it opens and in which format and mode, the samples its render loops write, underruns
// made on purpose, a device that stops, and the stop. Wine has no kernel-streaming driver, so
// without the filter the audio thread falls back to WASAPI.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmdeviceapi.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "engine/sound/spu2.h"
#include "ks_test_filter.h"
#include "files/settings/settings.h"
#include "kernel/kernel_testing.h"
#include "kernel/vblank.h"
#include "pc/audio/audio.h"
#include "pc/audio/audio_ks.h"
#include "pc/audio/audio_mix.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

namespace filter = ks_test_filter;

double ks_steady_seconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string>& ks_test_lines() {
    static std::vector<std::string> lines;
    return lines;
}
void ks_test_sink(const char* line) { ks_test_lines().push_back(line); }

// Two voices, summed: frame n of the stream the callback has been asked for.
double two_voices(uint64_t n) {
    const double t = double(n) / 48000.0;
    return 0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t) + 0.2 * std::sin(2.0 * std::numbers::pi * 1250.0 * t);
}
struct Voices {
    uint64_t next = 0;
};
void voices_render(void* user, float* out, int count, double) {
    auto* v = static_cast<Voices*>(user);
    for (int i = 0; i < count; ++i, ++v->next) {
        const float x = float(two_voices(v->next));
        out[2 * i] = x;
        out[2 * i + 1] = -x;
    }
}

int16_t sample_at(const std::vector<uint8_t>& bytes, size_t i) {
    int16_t v;
    std::memcpy(&v, bytes.data() + 2 * i, 2);
    return v;
}

// The device plays for the given time of its own; back once it has, or once no stream runs to
// play it.
void play(double time) {
    filter::allow(time);
    while (filter::playing() && !audio_ks_failed()) Sleep(1);
}

// The device plays in 5 ms steps until the condition holds; false after limit seconds of its
// time (or a minute of the machine's, should nothing play at all).
template <typename F>
bool play_until(F f, double limit) {
    const double end = filter::clock() + limit, hang = ks_steady_seconds() + 60.0;
    while (!f()) {
        if (filter::clock() > end || ks_steady_seconds() > hang) return false;
        filter::allow(0.005);
        Sleep(1);
    }
    return true;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string line_starting(const std::string& prefix) {
    for (const std::string& l : ks_test_lines()) {
        if (starts_with(l, prefix)) return l;
    }
    return "";
}

// Opens a 20 ms stream on the filter and lets it play for the given time.
bool open_playing(const filter::Config& config, Voices& v, double time) {
    filter::install(config);
    if (!audio_ks_open(voices_render, &v, 20.0, nullptr)) return false;
    play(time);
    return true;
}

class AudioKsTest : public testing::Test {
protected:
    void SetUp() override {
        clock_set_source(filter::clock);
        ks_test_lines().clear();
        audio_ks_set_log(ks_test_sink);
    }
    void TearDown() override {
        audio_ks_stop();
        audio_ks_set_log(nullptr);
        filter::remove();
        clock_set_source(nullptr);
        settings_set_audio_output(2);
    }
};

}  // namespace

// The audio thread's choice: kernel streaming with the filter present (its lines as the stream
// gives them, the pin brought up and down one state at a time, every handle closed at the
// stop), and WASAPI without it.
TEST_F(AudioKsTest, ChoosesKernelStreamingWithTheFilterAndWasapiWithout) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    IMMDeviceEnumerator* enumerator = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                           __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator))));
    const double buffer = settings_audio_buffer();
    settings_set_audio_buffer(10.0);
    settings_set_audio_output(0);  // auto
    filter::install(filter::Config{});
    {
        LogCapture log;
        const int kind = audio_open_output(enumerator);
        EXPECT_EQ(kind, 1);
        audio_close_output(kind);
        ASSERT_GE(ks_test_lines().size(), 3u);
        EXPECT_EQ(ks_test_lines()[0], "audio_ks: 'Test speakers': \\\\?\\root#media#0000#{6994ad04-93ef-11d0-a3cc-"
                                      "00a0c9223196}\\wave pin 1 ('Speaker sink'), 1 instance: the device is this "
                                      "program's alone while it plays");
        // 10 ms at 48 kHz is 480 frames; the notification buffer holds two of them.
        EXPECT_TRUE(starts_with(ks_test_lines()[1], "audio_ks: WaveRT, event driven, 48000 Hz, 2 channels, 16-bit; "
                                                    "period 480 frames (10.00 ms), buffer 960 frames (20.00 ms), "
                                                    "position register, device latency 0.00 ms, latency 20.00 ms, "))
            << ks_test_lines()[1];
        EXPECT_TRUE(starts_with(ks_test_lines()[2], "audio_ks: stopped after ")) << ks_test_lines()[2];
        EXPECT_TRUE(log.contains("audio: kernel streaming to Test speakers: 48000 Hz 16-bit 2 channels, WaveRT, period "
                                 "480 frames, buffer 960 frames (20.0 ms latency)"))
            << log.text();
        EXPECT_FALSE(log.contains("WASAPI")) << log.text();
    }
    EXPECT_EQ(filter::pin_states(), (std::vector<int>{1, 2, 3, 2, 1, 0}));
    EXPECT_EQ(filter::open_handles(), 0);

    filter::remove();
    {
        LogCapture log;
        const int kind = audio_open_output(enumerator);
        EXPECT_NE(kind, 1);
        EXPECT_TRUE(log.contains("audio: kernel streaming not possible: WASAPI instead")) << log.text();
        // Wine's endpoints have no device topology (or there is no device at all).
        EXPECT_TRUE(starts_with(ks_test_lines().back(), "audio_ks: no device topology for the endpoint") ||
                    starts_with(ks_test_lines().back(), "audio_ks: no default render device"))
            << ks_test_lines().back();
        audio_close_output(kind);
    }
    enumerator->Release();
    settings_set_audio_buffer(buffer);
    CoUninitialize();
}

// The pin is created in the first candidate format and kind it takes, in the mode it offers:
// each case names the filter's ranges and what it accepts, the creations it must see and the
// stream's line.
TEST_F(AudioKsTest, OpensThePinInTheFirstFormatAndModeItTakes) {
    using filter::Range;
    struct Case {
        const char* what;
        filter::Config config;
        std::vector<std::string> attempts;  // "looped tag rate/channels/bits/valid mask size"
        const char* line;                   // the stream's line up to its MMCSS part
    };
    auto config = [](std::vector<Range> ranges, bool looped, bool standard, bool notification, bool extensible) {
        filter::Config c;
        c.ranges = std::move(ranges);
        c.looped = looped;
        c.standard = standard;
        c.notification = notification;
        c.extensible = extensible;
        return c;
    };
    const Range cd{true, false, 2, 16, 24, 44100, 44100};
    const Range flt{false, true, 2, 32, 32, 48000, 48000};
    const Case cases[] = {
        {"44.1 kHz 16-24 bit: 16 bits first, extensible, looped", config({cd}, true, true, true, true),
         {"1 65534 44100/2/16/16 3 104"},
         "audio_ks: WaveRT, event driven, 44100 Hz, 2 channels, 16-bit; period 224 frames (5.08 ms), buffer 448 "
         "frames (10.16 ms), position register"},
        {"no extensible format: the plain one after both modes", config({cd}, true, true, true, false),
         {"1 65534 44100/2/16/16 3 104", "0 65534 44100/2/16/16 3 104", "1 1 44100/2/16/16 0 82"},
         "audio_ks: WaveRT, event driven, 44100 Hz, 2 channels, 16-bit;"},
        {"float only", config({flt}, true, true, true, true), {"1 65534 48000/2/32/32 3 104"},
         "audio_ks: WaveRT, event driven, 48000 Hz, 2 channels, 32-bit float;"},
        {"float, no extensible: plain float is tag 3", config({flt}, true, true, true, false),
         {"1 65534 48000/2/32/32 3 104", "0 65534 48000/2/32/32 3 104", "1 3 48000/2/32/32 0 82"},
         "audio_ks: WaveRT, event driven, 48000 Hz, 2 channels, 32-bit float;"},
        {"standard streaming only", config({Range{}}, false, true, true, true), {"0 65534 48000/2/16/16 3 104"},
         "audio_ks: standard streaming, 48000 Hz, 2 channels, 16-bit; period 240 frames (5.00 ms), buffer 960 frames "
         "(20.00 ms), device latency 2.00 ms, latency 22.00 ms, "},
        {"a looped pin that gives no buffer: closed, then standard streaming",
         [&] {
             filter::Config c = config({Range{}}, true, true, true, true);
             c.buffer = false;
             return c;
         }(),
         {"1 65534 48000/2/16/16 3 104", "0 65534 48000/2/16/16 3 104"},
         "audio_ks: standard streaming, 48000 Hz, 2 channels, 16-bit; period 240 frames (5.00 ms), buffer 960 frames "
         "(20.00 ms), device latency 2.00 ms, latency 22.00 ms, "},
        {"WaveRT without notification: polled, two periods ahead", config({Range{}}, true, false, false, true),
         {"1 65534 48000/2/16/16 3 104"},
         "audio_ks: WaveRT, polled, 48000 Hz, 2 channels, 16-bit; period 240 frames (5.00 ms), buffer 960 frames "
         "(20.00 ms), position register, device latency 0.00 ms, latency 10.00 ms, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ks_test_lines().clear();
        filter::install(c.config);
        Voices v;
        ASSERT_TRUE(audio_ks_open(voices_render, &v, 5.0, nullptr)) << (ks_test_lines().empty() ? "" : ks_test_lines().back());
        std::vector<std::string> seen;
        for (const filter::Attempt& a : filter::attempts()) {
            seen.push_back(std::to_string(a.looped) + " " + std::to_string(a.tag) + " " + std::to_string(a.rate) + "/" +
                           std::to_string(a.channels) + "/" + std::to_string(a.bits) + "/" +
                           std::to_string(a.valid_bits) + " " + std::to_string(a.mask) + " " +
                           std::to_string(a.format_size));
        }
        EXPECT_EQ(seen, c.attempts);
        const std::string line = line_starting("audio_ks: WaveRT") + line_starting("audio_ks: standard");
        EXPECT_TRUE(starts_with(line, c.line)) << line;
        if (!c.config.buffer) {
            const std::string fallback = line_starting("audio_ks: pin ");
            EXPECT_NE(fallback.find(" offers looped streaming but the WaveRT pin gave no buffer: "), std::string::npos)
                << fallback;
            EXPECT_NE(fallback.find(": using standard streaming"), std::string::npos) << fallback;
        }
        audio_ks_stop();
        EXPECT_EQ(filter::open_handles(), 0);
    }
}

// A filter that does not open, or a pin it will not give: busy by its instance count (before
// any creation), by the creation's error, or no format in common; each one line, and busy told to the audio thread.
TEST_F(AudioKsTest, RefusesABusyOrUnsuitablePinWithItsReason) {
    struct Case {
        const char* what;
        filter::Config config;
        size_t attempts;
        bool busy;
        const char* line;
    };
    filter::Config full;
    full.possible = 1;
    full.current = 1;
    filter::Config in_use;
    in_use.create_error = ERROR_BUSY;
    filter::Config mono8;
    mono8.ranges = {filter::Range{true, false, 1, 8, 8, 48000, 48000}};
    filter::Config refused;
    refused.create_error = ERROR_NO_SYSTEM_RESOURCES;
    refused.ranges = {filter::Range{true, false, 2, 16, 16, 32000, 32000}};
    filter::Config gone;
    gone.opens = false;
    const Case cases[] = {
        {"the filter does not open", gone, 0, false,
         "audio_ks: 'Test speakers': cannot open the KS filter \\\\?\\root#media#0000#{6994ad04-93ef-11d0-a3cc-"
         "00a0c9223196}\\wave: error 2"},
        {"1 of 1 instances in use", full, 0, true,
         "audio_ks: 'Test speakers': no kernel streaming: pin 1: busy: 1 of 1 instances in use (the Windows audio "
         "engine or another program holds the device)"},
        {"the creation says busy", in_use, 1, true,
         "audio_ks: 'Test speakers': no kernel streaming: pin 1: busy: the pin is in use (the Windows audio engine or "
         "another program holds the device): error 170"},
        {"8-bit mono only", mono8, 0, false,
         "audio_ks: 'Test speakers': no kernel streaming: pin 1: the pin has no PCM / float format in common (no "
         "16-32 bit, 32-192 kHz range)"},
        {"every creation refused (two channels, then one)", refused, 8, true,
         "audio_ks: 'Test speakers': no kernel streaming: pin 1: the pin took none of its formats (2 tried, last error "
         "1450"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ks_test_lines().clear();
        filter::install(c.config);
        Voices v;
        EXPECT_FALSE(audio_ks_open(voices_render, &v, 5.0, nullptr));
        EXPECT_EQ(filter::attempts().size(), c.attempts);
        EXPECT_EQ(audio_ks_busy(), c.busy);
        ASSERT_EQ(ks_test_lines().size(), 1u);
        EXPECT_TRUE(starts_with(ks_test_lines()[0], c.line)) << ks_test_lines()[0];
        EXPECT_EQ(filter::open_handles(), 0);
    }
    // Busy texts end in the system's own; a refusal that may mean busy says so.
    EXPECT_NE(ks_test_lines()[0].find(" - probably busy (another program or the Windows audio engine holds the "
                                      "device)"),
              std::string::npos)
        << ks_test_lines()[0];
}

// Every mode plays, in order, the frames the render callback gave: two voices summed, in 16
// bits (the value times 32767, rounded half away from zero).
TEST_F(AudioKsTest, RenderLoopsWriteTheRenderedFramesInOrder) {
    constexpr size_t kFound = SIZE_MAX;
    struct Case {
        const char* what;
        bool looped, standard, notification;
        size_t silent_frames;  // played before the first refill's frames
    };
    const Case cases[] = {
        {"WaveRT, event driven", true, false, true, 2 * 960},  // both halves play once before the first refill's
        {"WaveRT, polled", true, false, false, kFound},       // the position moves before the first tick
        {"standard streaming", false, true, true, 4 * 960},    // the four silent packets queued at the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        filter::Config config;
        config.looped = c.looped;
        config.standard = c.standard;
        config.notification = c.notification;
        Voices v;
        ASSERT_TRUE(open_playing(config, v, 1.0));
        EXPECT_EQ(audio_ks_underruns(), 0u);
        audio_ks_stop();
        const std::vector<uint8_t> bytes = filter::played();
        size_t frames = bytes.size() / 4;
        size_t silent = c.silent_frames;
        if (silent == kFound) {
            for (silent = 0; silent < frames && sample_at(bytes, 2 * silent) == 0; ++silent) {
            }
            silent -= 1;  // the first voice frame is 0
        }
        // The last buffer written (3840 frames at most) may be silenced by the stop before it plays.
        frames = std::min<size_t>(frames, silent + size_t(v.next) - std::min<size_t>(size_t(v.next), 3840));
        ASSERT_GT(frames, silent + 4800);
        size_t wrong = 0;
        for (size_t i = 0; i < silent; ++i) wrong += sample_at(bytes, 2 * i) != 0;
        for (size_t f = silent; f < frames; ++f) {
            const double x = two_voices(f - silent) * 32767.0;
            const long expected = long(x < 0 ? x - 0.5 : x + 0.5);
            wrong += std::abs(sample_at(bytes, 2 * f) - expected) > 1;
            wrong += std::abs(sample_at(bytes, 2 * f + 1) + expected) > 1;
        }
        EXPECT_EQ(wrong, 0u) << frames << " frames, " << silent << " silent";
    }
}

// An underrun made on purpose in each mode is counted and the stream plays on; the stop line
// tells it. A device that stops moving ends the stream with its reason.
TEST_F(AudioKsTest, UnderrunsAreReportedAndTheStreamPlaysOn) {
    struct Case {
        const char* what;
        bool looped, notification;
        void (*fault)();
    };
    const Case cases[] = {
        {"a notification missed", true, true, filter::drop_notification},
        {"the position jumps past what was written", true, false, [] { filter::jump(3120); }},
        {"every packet back at once", false, true, filter::burst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ks_test_lines().clear();
        filter::Config config;
        config.looped = c.looped;
        config.notification = c.notification;
        Voices v;
        ASSERT_TRUE(open_playing(config, v, 0.3));
        EXPECT_EQ(audio_ks_underruns(), 0u);
        c.fault();
        EXPECT_TRUE(play_until([] { return audio_ks_underruns() >= 1; }, 5.0));
        const size_t before = filter::played().size();
        play(0.4);
        EXPECT_GT(filter::played().size(), before + 4 * 48000 * 3 / 10);  // 0.3 s of the 0.4 s at least
        EXPECT_EQ(audio_ks_underruns(), 1u);
        EXPECT_FALSE(audio_ks_failed());
        audio_ks_stop();
        const std::string& stop = ks_test_lines().back();
        EXPECT_TRUE(starts_with(stop, "audio_ks: stopped after ")) << stop;
        EXPECT_NE(stop.find(" periods, 1 underruns (the first "), std::string::npos) << stop;
        EXPECT_EQ(stop.find("the stream had failed"), std::string::npos) << stop;
        EXPECT_EQ(filter::open_handles(), 0);
    }
}

// 31 underruns within the first second of a stream are counted and it plays on; the 32nd ends it
// as an underrun storm.
TEST_F(AudioKsTest, TheThirtySecondUnderrunWithinASecondEndsTheStream) {
    filter::Config config;
    config.notification = false;  // polled: each jump of the position is one underrun at the next tick
    const double start = filter::clock();
    Voices v;
    ASSERT_TRUE(open_playing(config, v, 0.05));
    for (uint32_t n = 1; n <= 31; ++n) {
        filter::jump(3120);
        ASSERT_TRUE(play_until([n] { return audio_ks_underruns() >= n; }, 0.1)) << n;
    }
    ASSERT_LT(filter::clock() - start, 0.9);
    play(0.02);
    EXPECT_EQ(audio_ks_underruns(), 31u);
    EXPECT_FALSE(audio_ks_failed());
    filter::jump(3120);
    EXPECT_TRUE(play_until([] { return audio_ks_failed(); }, 0.1));
    ASSERT_LT(filter::clock() - start, 1.0);
    EXPECT_EQ(audio_ks_underruns(), 32u);
    audio_ks_stop();
    const std::string& stop = ks_test_lines().back();
    EXPECT_NE(stop.find(" periods, 32 underruns (the first "), std::string::npos) << stop;
    const std::string reason = "; the stream had failed: an underrun storm";
    EXPECT_EQ(stop.substr(stop.size() - std::min(stop.size(), reason.size())), reason) << stop;
}

// Every 10 s of play the event-driven stream has a new timing line for the audio thread, once.
// The model: the device moves in half-millisecond steps (24 frames at 48 kHz) and notifies in the
// step that ends a half of 960 frames, so the position it finds is 0 to 23 frames into the half
// and the gaps are 20 ms give or take a step; a refill takes none of its time, so what is left
// of the half is 960 less that. 10 s hold 500 notifications; the first refill is not timed.
TEST_F(AudioKsTest, TellsTheRefillTimingOfEachTenSecondsOnce) {
    static constexpr char kFormat[] =
        "timing of %u refills (period %d frames, FIFO %u bytes): the notification %lf frames into the half on "
        "average (at most %lf, %lf ms); left of it once the other was written %lf on average, at least %lf; %u "
        "tight (under %lf), %u late; the longest gap between notifications %lf ms, the longest refill %lf ms";
    auto check = [](const char* line, unsigned refills) {
        SCOPED_TRACE(line);
        unsigned n = 0, fifo = 0, tight = 0, late = 0;
        int period = 0;
        double into = 0, most = 0, most_ms = 0, left = 0, least = 0, under = 0, gap = 0, longest = 0;
        ASSERT_EQ(std::sscanf(line, kFormat, &n, &period, &fifo, &into, &most, &most_ms, &left, &least, &tight,
                              &under, &late, &gap, &longest),
                  13);
        char again[400];
        std::snprintf(again, sizeof again,
                      "timing of %u refills (period %d frames, FIFO %u bytes): the notification %.1f frames into "
                      "the half on average (at most %.1f, %.2f ms); left of it once the other was written %.1f on "
                      "average, at least %.1f; %u tight (under %.0f), %u late; the longest gap between "
                      "notifications %.2f ms, the longest refill %.2f ms",
                      n, period, fifo, into, most, most_ms, left, least, tight, under, late, gap, longest);
        EXPECT_STREQ(again, line);
        EXPECT_EQ(n, refills);
        EXPECT_EQ(period, 960);
        EXPECT_EQ(fifo, 384u);
        EXPECT_GE(into, 0.0);
        EXPECT_LE(into, most);
        EXPECT_LE(most, 23.0);
        EXPECT_NEAR(most_ms, most / 48.0, 0.005);
        EXPECT_NEAR(left, 960.0 - into, 0.11);
        EXPECT_EQ(least, 960.0 - most);
        EXPECT_EQ(tight, 0u);
        EXPECT_EQ(under, 16.0);
        EXPECT_EQ(late, 0u);
        EXPECT_GE(gap, 20.0);
        EXPECT_LE(gap, 20.5);
        EXPECT_EQ(longest, 0.0);
    };
    char line[400];
    audio_ks_timing(line, sizeof line);  // a window the earlier streams' stops left
    filter::Config config;
    config.fifo_bytes = 384;
    Voices v;
    ASSERT_TRUE(open_playing(config, v, 9.9));
    EXPECT_FALSE(audio_ks_timing(line, sizeof line));
    play(0.2);
    ASSERT_TRUE(audio_ks_timing(line, sizeof line));
    check(line, 499);
    EXPECT_FALSE(audio_ks_timing(line, sizeof line));  // the same window is told once
    play(10.0);
    ASSERT_TRUE(audio_ks_timing(line, sizeof line));
    check(line, 500);
    EXPECT_EQ(audio_ks_underruns(), 0u);
}

// A device that stops (no notification, no position change, no packet back for a second) ends
// the render loop with its reason; the stop still closes everything, packets in flight
// included.
TEST_F(AudioKsTest, ADeviceThatStopsEndsTheStreamWithItsReason) {
    for (bool looped : {true, false}) {
        SCOPED_TRACE(looped ? "WaveRT" : "standard streaming");
        ks_test_lines().clear();
        filter::Config config;
        config.looped = looped;
        config.standard = !looped;
        filter::install(config);
        Voices v;
        ASSERT_TRUE(audio_ks_open(voices_render, &v, 20.0, nullptr));
        play(0.1);
        filter::halt();
        EXPECT_TRUE(play_until([] { return audio_ks_failed(); }, 5.0));
        audio_ks_stop();
        const std::string& stop = ks_test_lines().back();
        EXPECT_TRUE(starts_with(stop, "audio_ks: stopped after ")) << stop;
        const std::string reason = "; the stream had failed: the device stopped (no notification / position change "
                                   "for 1 s)";
        EXPECT_EQ(stop.substr(stop.size() - std::min(stop.size(), reason.size())), reason) << stop;
        EXPECT_EQ(filter::open_handles(), 0);
        EXPECT_FALSE(audio_ks_failed());  // the stop clears it for the next start
    }
}

// The sound processor's mix reaches the device as the mix dump holds it: two silent halves of
// 480 frames, then the dump's frames in order (the last buffer's worth, which the stop may
// silence before it plays, is not compared).
TEST_F(AudioKsTest, TheDevicePlaysTheSoundProcessorsMix) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    IMMDeviceEnumerator* enumerator = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                           __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator))));
    const std::string folder = make_temp_folder("audio-ks");
    const std::string dump = folder + "mix.wav";
    set_env("KZ8PC_AUDIO_DUMP", dump.c_str());
    const double buffer = settings_audio_buffer();
    settings_set_audio_buffer(10.0);
    settings_set_audio_output(1);  // ks
    std::vector<float> pushed(2 * 48000);
    for (size_t n = 0; n < 48000; ++n) pushed[2 * n] = pushed[2 * n + 1] = float(two_voices(n));
    filter::install(filter::Config{});
    spu2::reset();
    spu2::pcm_stream_open(48000, 2);
    spu2::pcm_stream_start();
    spu2::pcm_stream_push_float(pushed.data(), 48000);
    audio_dump_open();
    ASSERT_EQ(audio_open_output(enumerator), 1);
    play(0.7);
    EXPECT_EQ(audio_ks_underruns(), 0u);
    audio_close_output(1);
    audio_dump_close();
    spu2::pcm_stream_close();
    set_env("KZ8PC_AUDIO_DUMP", nullptr);
    settings_set_audio_buffer(buffer);
    enumerator->Release();
    CoUninitialize();

    const std::vector<uint8_t> played = filter::played();
    std::ifstream in(dump, std::ios::binary);
    const std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(wav.size(), 44u);
    const size_t dumped = (wav.size() - 44) / 4;
    // The last buffer written may be silenced by the stop before it plays.
    ASSERT_GT(dumped, 960u);
    const size_t end = std::min(played.size() / 4, dumped);
    size_t compared = 0, wrong = 0, loud = 0;
    for (size_t f = 0; f < 960; ++f) wrong += sample_at(played, 2 * f) != 0;
    for (size_t f = 960; f < end; ++f, ++compared) {
        for (size_t c = 0; c < 2; ++c) {
            int16_t d;
            std::memcpy(&d, wav.data() + 44 + 4 * (f - 960) + 2 * c, 2);
            wrong += std::abs(sample_at(played, 2 * f + c) - d) > 1;
            loud += std::abs(d) > 1000;
        }
    }
    EXPECT_GT(compared, 48000u / 4);
    EXPECT_GT(loud, 1000u);
    EXPECT_EQ(wrong, 0u) << compared << " frames compared";
}

// The audio thread with kernel streaming required: a crackle raises the buffer and the stream
// reopens at it; a device that stops is reopened; the thread ends with the stream closed.
TEST_F(AudioKsTest, TheAudioThreadRecoversFromUnderrunsAndAStoppedDevice) {
    const double buffer = settings_audio_buffer();
    settings_set_audio_buffer(19.0);
    settings_set_audio_output(1);  // ks
    filter::install(filter::Config{});
    LogCapture log;
    audio_start();
    // 19 ms at 48 kHz: 912 frames, two of them in the notification buffer.
    ASSERT_TRUE(play_until([&] { return log.contains("audio: kernel streaming to Test speakers: 48000 Hz 16-bit 2 "
                                                     "channels, WaveRT, period 912 frames, buffer 1824 frames"); },
                           10.0))
        << log.text();
    play(1.0);  // past the start's own half second
    filter::drop_notification();
    EXPECT_TRUE(play_until([&] { return log.contains(" at a 19.0 ms buffer: raising it to 19.5 ms"); }, 5.0))
        << log.text();
    EXPECT_TRUE(log.contains("audio: a crackle (")) << log.text();
    // 19.5 ms is 936 frames: 7488 bytes asked for, rounded up to 7552.
    EXPECT_TRUE(play_until([&] { return log.contains("audio: kernel streaming to Test speakers: 48000 Hz 16-bit 2 "
                                                     "channels, WaveRT, period 944 frames, buffer 1888 frames"); },
                           5.0))
        << log.text();
    play(0.6);
    filter::halt();
    EXPECT_TRUE(play_until([&] { return log.contains("; the stream had failed: the device stopped (no notification "
                                                     "/ position change for 1 s)"); },
                           5.0))
        << log.text();
    EXPECT_TRUE(log.contains("audio: kernel streaming failed: reopening")) << log.text();
    play(0.6);
    audio_stop();
    spu2::set_timed(false, nullptr);
    settings_set_audio_buffer(buffer);
    EXPECT_EQ(filter::open_handles(), 0);
    EXPECT_TRUE(log.contains("audio: the audio thread ended after ")) << log.text();
    EXPECT_FALSE(log.contains("WASAPI shared")) << log.text();
}
