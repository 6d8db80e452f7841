// The audio output under Wine: WASAPI shared output opens on Wine's driver or falls back to
// rendering without a device, and the audio thread renders in real time with the dump written.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmdeviceapi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "files/settings/settings.h"
#include "kernel/kernel_testing.h"
#include "kernel/vblank.h"
#include "pc/audio/audio.h"
#include "pc/audio/audio_ks.h"
#include "pc/audio/audio_mix.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

double steady_seconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint64_t frames_rendered() {
    std::lock_guard lock(spu2::get_state().lock);
    return spu2::get_state().frames_rendered;
}

// Waits (at most 30 s) until the sound processor has rendered this many more frames.
bool wait_for_frames(uint64_t from, uint64_t frames) {
    const double limit = steady_seconds() + 30.0;
    while (frames_rendered() < from + frames) {
        if (steady_seconds() > limit) return false;
        Sleep(10);
    }
    return true;
}

class AudioOutputTest : public testing::Test {
protected:
    void SetUp() override { clock_set_source(steady_seconds); }
    void TearDown() override {
        settings_set_audio_output(2);
        clock_set_source(nullptr);
    }
};

}  // namespace

TEST_F(AudioOutputTest, WasapiOpensOrRefusesCleanly) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    spu2::reset();
    EXPECT_EQ(audio_open_output(nullptr), 0);  // no enumerator: no WASAPI
    IMMDeviceEnumerator* enumerator = nullptr;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(&enumerator));
    if (SUCCEEDED(hr)) {
        LogCapture log;
        const int kind = audio_open_output(enumerator);
        if (kind == 2) {
            EXPECT_EQ(audio_output_kind(), 2);
            EXPECT_GT(audio_output_latency_ms(), 0.0);
            EXPECT_TRUE(log.contains("audio: WASAPI shared")) << log.text();
            EXPECT_TRUE(wait_for_frames(frames_rendered(), 4800));  // the render thread pulls frames
        } else {
            EXPECT_EQ(kind, 0);
            EXPECT_EQ(audio_output_kind(), 0);
        }
        audio_close_output(kind);
        EXPECT_EQ(audio_output_kind(), 0);
        EXPECT_EQ(audio_output_latency_ms(), 0.0);

        // Kernel streaming required but not possible: no fallback to WASAPI.
        settings_set_audio_output(1);
        EXPECT_EQ(audio_open_output(enumerator), 0);
        EXPECT_TRUE(audio_ks_required_failed());
        enumerator->Release();
    }
    CoUninitialize();
}

std::vector<std::string>& ks_lines() {
    static std::vector<std::string> lines;
    return lines;
}
void ks_line_sink(const char* line) { ks_lines().push_back(line); }
void ks_silence(void*, float* out, int count, double) { std::memset(out, 0, size_t(count) * 2 * sizeof(float)); }

// Wine has no kernel-streaming driver behind its devices: the start says why in one line of its
// own and leaves nothing running; a machine with one plays and stops with its stop line.
TEST_F(AudioOutputTest, KernelStreamingOpensOrSaysWhyNot) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ks_lines().clear();
    audio_ks_set_log(ks_line_sink);
    audio_ks_stop();  // nothing runs: nothing said
    EXPECT_TRUE(ks_lines().empty());
    EXPECT_FALSE(audio_ks_open(nullptr, nullptr, 2.0, nullptr));
    ASSERT_EQ(ks_lines().size(), 1u);
    EXPECT_EQ(ks_lines()[0], "audio_ks: no render function");
    ks_lines().clear();
    AudioKsInfo info{};
    const bool opened = audio_ks_open(ks_silence, nullptr, 2.0, &info);
    ASSERT_FALSE(ks_lines().empty());
    for (const std::string& line : ks_lines()) EXPECT_EQ(line.rfind("audio_ks: ", 0), 0u) << line;
    RecordProperty("kernel_streaming", ks_lines()[0]);
    if (opened) {
        EXPECT_GT(info.rate, 0);
        EXPECT_GT(info.latency_ms, 0.0);
        audio_ks_stop();
        EXPECT_EQ(ks_lines().back().rfind("audio_ks: stopped after ", 0), 0u) << ks_lines().back();
    } else {
        EXPECT_FALSE(audio_ks_failed());
        EXPECT_EQ(audio_ks_underruns(), 0u);
        const size_t said = ks_lines().size();
        audio_ks_stop();
        EXPECT_EQ(ks_lines().size(), said);
    }
    audio_ks_set_log(nullptr);

    // `auto` tries kernel streaming first and says so when WASAPI plays instead.
    IMMDeviceEnumerator* enumerator = nullptr;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&enumerator)))) {
        settings_set_audio_output(0);
        LogCapture log;
        const int kind = audio_open_output(enumerator);
        if (kind == 1) {
            EXPECT_TRUE(log.contains("audio: kernel streaming to ")) << log.text();
        } else {
            EXPECT_TRUE(log.contains("audio: kernel streaming not possible: WASAPI instead")) << log.text();
        }
        EXPECT_FALSE(audio_ks_required_failed());
        audio_close_output(kind);
        enumerator->Release();
    }
    CoUninitialize();
}

// Each crackle raises the buffer by half a millisecond up to 20 ms; there it is refused.
TEST_F(AudioOutputTest, CracklesRaiseTheBufferUpToItsLargest) {
    const double before = settings_audio_buffer();
    settings_set_audio_buffer(18.5);
    LogCapture log;
    struct {
        unsigned underruns;
        bool raised;
        double after;
        const char* line;
    } cases[] = {
        {1, true, 19.0, "audio: a crackle (1 underrun) at a 18.5 ms buffer: raising it to 19.0 ms"},
        {3, true, 19.5, "audio: a crackle (3 underruns) at a 19.0 ms buffer: raising it to 19.5 ms"},
        {2, true, 20.0, "audio: a crackle (2 underruns) at a 19.5 ms buffer: raising it to 20.0 ms"},
        {1, false, 20.0, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audio_raise_buffer(c.underruns), c.raised);
        EXPECT_NEAR(settings_audio_buffer(), c.after, 1e-9);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        }
    }
    settings_set_audio_buffer(before);
}

TEST_F(AudioOutputTest, AudioThreadRendersInRealTimeWithTheDump) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kz8test-audio-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const std::string dump = (folder / "mix.wav").string();
    set_env("KZ8PC_AUDIO_DUMP", dump.c_str());
    set_env("KZ8PC_SND_TRACE", "1");
    LogCapture log;
    const double start = steady_seconds();
    audio_start();
    EXPECT_TRUE(audio_thread_running());
    const uint64_t from = frames_rendered();
    EXPECT_TRUE(wait_for_frames(from, 3 * 48000));  // three seconds of sound
    audio_stop();
    const double seconds = steady_seconds() - start;
    EXPECT_FALSE(audio_thread_running());
    EXPECT_TRUE(log.contains("audio: the audio thread runs")) << log.text();
    EXPECT_TRUE(log.contains("audio: WASAPI shared") || log.contains("audio: no output device: rendering on without one"))
        << log.text();
    EXPECT_TRUE(log.contains("audio: dumping the mix to " + dump));
    EXPECT_TRUE(log.contains("snd: tracing sound memory uploads, key-ons and voice reads (KZ8PC_SND_TRACE=1)"));
    EXPECT_EQ(spu2::trace_level(), 1);
    // The trace's lines reach the game's log, stamped with the sound's time (the thread has
    // ended: nothing else writes the trace now).
    spu2::trace_line("a line of the trace (%d)", 7);
    const std::vector<std::string> lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("snd: t=", 0) == 0 && line.find(" a line of the trace (7)") != std::string::npos;
    })) << log.text();
    spu2::set_trace(0, nullptr);
    set_env("KZ8PC_SND_TRACE", nullptr);
    RecordProperty("output", log.contains("audio: WASAPI shared") ? "WASAPI" : "none");
    // As many frames as the run lasted: at least the three seconds waited for, at most the run
    // plus a device buffer's worth ahead.
    const uint32_t frames = audio_dump_frames();
    EXPECT_GE(frames, 3u * 48000);
    EXPECT_LE(frames, uint32_t((seconds + 0.5) * 48000));
    std::ifstream in(dump, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    ASSERT_EQ(bytes.size(), 44u + 4u * frames);
    // The log tells both, so a scripted run can compare them.
    EXPECT_TRUE(log.contains("audio: the dump " + dump + " holds " + std::to_string(frames) + " frames")) << log.text();
    EXPECT_TRUE(log.contains("audio: the audio thread ended after ")) << log.text();
    uint32_t data_size;
    std::memcpy(&data_size, bytes.data() + 40, 4);
    EXPECT_EQ(data_size, 4u * frames);
    set_env("KZ8PC_AUDIO_DUMP", nullptr);
    spu2::set_timed(false, nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Output=ks where kernel streaming is not possible: the audio thread says so once, keeps the
// sound's time going without a device, and passes kernel streaming's own reasons to the log
// behind "audio: ".
TEST_F(AudioOutputTest, RequiredKernelStreamingRendersOnWithoutADevice) {
    settings_set_audio_output(1);
    LogCapture log;
    audio_start();
    const uint64_t from = frames_rendered();
    EXPECT_TRUE(wait_for_frames(from, 48000));
    const int kind = audio_output_kind();
    audio_stop();
    spu2::set_timed(false, nullptr);
    if (kind == 1) {
        EXPECT_TRUE(log.contains("audio: kernel streaming to ")) << log.text();
        return;
    }
    EXPECT_TRUE(audio_ks_required_failed());
    int said = 0;
    for (const std::string& line : log.lines()) {
        said += line.find("audio: kernel streaming not possible (Output=ks): rendering on without a device, trying "
                          "again every 2 s") != std::string::npos;
    }
    EXPECT_EQ(said, 1) << log.text();
    EXPECT_TRUE(log.contains("audio: audio_ks: ")) << log.text();
    EXPECT_FALSE(log.contains("WASAPI shared")) << log.text();  // no fallback when kernel streaming is required
}
