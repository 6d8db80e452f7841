// The data logger's recorder on a game thread of its own: a made-up replay recorded to its end
// and read back sample by sample against the independent model (track B the same as track A
// when it has no replay), the progress bar filled when complete, and a recording stopped by the
// menu side before its end leaving the complete flag clear and the samples unsmoothed.
#include <cstring>
#include <memory>
#include <vector>

#include "../../platform/kernel_fixture.h"
#include "game/hud/logger/logger_recorder.h"
#include "logger_model.h"
#include "support/log_capture.h"

namespace {

// A replay of frames given in advance: each tick moves to the next frame; the replay asks to
// end after its last.
class TableRace : public LoggerRace {
public:
    TableRace(float length, std::vector<LoggerCarFrame> a, std::vector<LoggerCarFrame> b)
        : length(length), a(std::move(a)), b(std::move(b)) {}
    void begin() override {
        ticks = 0;
        ++begun;
        recordingFlag = 1;
    }
    int takeEndRequest() override { return ticks >= int(a.size()) ? 1 : 0; }
    void tick() override { ++ticks; }
    void end() override {
        ++ended;
        recordingFlag = 0;
    }
    float courseLength() const override { return length; }
    bool trackBEmpty() const override { return b.empty(); }
    void readCar(int track, LoggerCarFrame* out) const override {
        *out = (track == 0 ? a : b)[size_t(ticks - 1)];
    }
    void replayProgress(int32_t* done, int32_t* total) const override {
        *done = ticks;
        *total = int32_t(a.size());
    }
    float length;
    std::vector<LoggerCarFrame> a, b;
    int ticks = 0, begun = 0, ended = 0, recordingFlag = 0;
};

// A car that starts behind the line, accelerates, brakes, stops and rolls back a little, then
// goes on into its second lap; its gear follows its speed.
std::vector<LoggerCarFrame> drive(float length, int frames, float lateral) {
    std::vector<LoggerCarFrame> out;
    double d = -4.0, v = 0.0;
    for (int i = 0; i < frames; ++i) {
        const bool braking = i >= 400 && i < 520;
        const bool rolling = i >= 520 && i < 560;
        const float throttle = braking || rolling ? 0.0f : std::min(1.0f, 0.2f + float(i) / 300.0f);
        const float brake = braking ? 0.7f : 0.0f;
        v = rolling ? -0.5 : braking ? std::max(0.0, v - 0.35) : v + 0.18;
        d += v / 60.0;
        const int lap = int(std::floor(d / length)) + 1;
        out.push_back(LoggerCarFrame{float(d - (lap - 1) * double(length)), int16_t(lap), std::min(6, 1 + int(v / 9)),
                                     float(v), throttle, brake, float(200.3 + d * 0.6), float(-80.7 + d * lateral)});
    }
    return out;
}

std::vector<logger_model::Frame> modelFrames(const std::vector<LoggerCarFrame>& frames, float length) {
    std::vector<logger_model::Frame> out;
    for (const LoggerCarFrame& f : frames) out.push_back(logger_model::frameOf(f, length));
    return out;
}

class LoggerRecorderTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        area = std::make_unique<LoggerSampleArea>();
        std::memset(area.get(), 0, sizeof(LoggerSampleArea));
        loggerSetProgressBar(&bar);
    }
    void TearDown() override {
        loggerSetProgressBar(nullptr);
        loggerSetRace(nullptr);
        KernelTest::TearDown();
    }
    std::unique_ptr<LoggerSampleArea> area;
    LoggerProgress bar;
};

TEST_F(LoggerRecorderTest, AReplayRecordedToItsEndReadsBackSampleBySample) {
    const float length = 900.0f;
    TableRace race(length, drive(length, 2400, 0.8f), drive(length, 2200, -0.3f));
    loggerSetRace(&race);
    LogCapture log;
    // The menu thread, more urgent than the recorder, starts it and waits for its end.
    run(
        [&] {
            loggerStartRecording(area.get());
            note("started");
            loggerJoinRecording();
            note("joined");
        },
        5);
    EXPECT_EQ(trace(), (Trace{"started", "joined"}));
    EXPECT_EQ(race.begun, 1);
    EXPECT_EQ(race.ended, 1);
    EXPECT_EQ(race.recordingFlag, 0);
    ASSERT_TRUE(loggerRecordingComplete());
    EXPECT_FLOAT_EQ(area->step, 0.5f) << "a course shorter than 8191.5 m";
    EXPECT_EQ(loggerSamples(), area.get());
    for (int track = 0; track < 2; ++track) {
        const std::vector<logger_model::Frame> frames = modelFrames(track == 0 ? race.a : race.b, length);
        std::string first;
        EXPECT_EQ(logger_model::mismatches(area->tracks[track], area->counts[track],
                                           logger_model::samples(frames, 0.5, true), &first),
                  0)
            << "track " << track << ": " << first;
    }
    EXPECT_GT(area->counts[0], 2 * 900) << "past the first lap";
    // Track A's furthest distance ends the graphs.
    double furthest = 0;
    for (const LoggerCarFrame& f : race.a) furthest = std::max(furthest, (f.lap - 1) * double(length) + f.courseDistance);
    EXPECT_NEAR(loggerRecordedDistance(), furthest, 1e-3);
    EXPECT_EQ(bar.done, 1);
    EXPECT_EQ(bar.total, 1) << "a complete recording fills the bar";
    EXPECT_TRUE(log.contains("logger: recording (lap 900 m, a sample every 0.50 m)\n")) << log.text();
    EXPECT_TRUE(log.contains("logger: recording complete after 2400 frames (" + std::to_string(area->counts[0]) + " / " +
                             std::to_string(area->counts[1]) + " samples)\n"))
        << log.text();
    EXPECT_TRUE(log.contains("logger: waiting for the recording thread\n"));
    EXPECT_TRUE(log.contains("logger: the recording thread ended\n"));
}

TEST_F(LoggerRecorderTest, WithoutASecondReplayTrackBRepeatsTrackA) {
    const float length = 20000.0f;
    TableRace race(length, drive(length, 1500, 0.5f), {});
    loggerSetRace(&race);
    run([&] {
        loggerStartRecording(area.get());
        loggerJoinRecording();
    });
    ASSERT_TRUE(loggerRecordingComplete());
    EXPECT_FLOAT_EQ(area->step, 20000.0f / 16383.0f) << "a long course spreads its samples over the lap";
    ASSERT_GT(area->counts[0], 10);
    EXPECT_EQ(area->counts[1], area->counts[0]);
    EXPECT_EQ(std::memcmp(area->tracks[0], area->tracks[1], sizeof(LoggerSample) * size_t(area->counts[0])), 0);
    std::string first;
    EXPECT_EQ(logger_model::mismatches(area->tracks[0], area->counts[0],
                                       logger_model::samples(modelFrames(race.a, length), area->step, true), &first),
              0)
        << first;
}

TEST_F(LoggerRecorderTest, AStoppedRecordingIsNotCompleteNorSmoothed) {
    const float length = 900.0f;
    TableRace race(length, drive(length, 2400, 0.8f), {});
    loggerSetRace(&race);
    LogCapture log;
    // A complete recording first: the next start clears its flag.
    run([&] {
        loggerStartRecording(area.get());
        loggerJoinRecording();
    });
    ASSERT_TRUE(loggerRecordingComplete());
    // The menu side stops the recorder before it has played a frame, then again once it has
    // played some: neither is complete, and the samples taken stay as written.
    run(
        [&] {
            loggerStartRecording(area.get());
            EXPECT_FALSE(loggerRecordingComplete());
            loggerStopRecording();
        },
        5);
    EXPECT_FALSE(loggerRecordingComplete());
    EXPECT_EQ(race.ended, 2);
    EXPECT_TRUE(log.contains("logger: recording stopped after 0 frames (0 / 0 samples)\n")) << log.text();
    // Stopped part-way: the menu thread waits until the replay has played 700 frames, then stops
    // it; the samples taken so far stay as written, unsmoothed.
    struct StopAfter : TableRace {
        using TableRace::TableRace;
        void tick() override {
            TableRace::tick();
            if (ticks == 700) kernel_signal_sema(played);
        }
        int played = -1;
    } stopping(length, race.a, {});
    stopping.played = createSemaphoreRetrying(0);
    loggerSetRace(&stopping);
    run(
        [&] {
            loggerStartRecording(area.get());
            kernel_wait_sema(stopping.played);
            loggerStopRecording();
        },
        5);
    kernel_delete_sema(stopping.played);
    EXPECT_FALSE(loggerRecordingComplete());
    ASSERT_GE(stopping.ticks, 700);
    EXPECT_LT(stopping.ticks, 2400);
    EXPECT_TRUE(log.contains("logger: recording stopped after " + std::to_string(stopping.ticks) + " frames (")) << log.text();
    const std::vector<LoggerCarFrame> played(race.a.begin(), race.a.begin() + stopping.ticks);
    std::string first;
    EXPECT_EQ(logger_model::mismatches(area->tracks[0], area->counts[0],
                                       logger_model::samples(modelFrames(played, length), 0.5, false), &first),
              0)
        << first;
}

}  // namespace
