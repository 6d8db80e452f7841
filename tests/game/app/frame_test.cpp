// The frame pacing's parts that need no game thread: the frame rate switch, the mode choice,
// the ticks due from the blanks, the blending of tick values, offsets, callbacks and the
// replay speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "files/settings/settings.h"
#include "game/app/pc_frame.h"
#include "game/services/flow_services.h"
#include "kernel/kernel_testing.h"
#include "kernel/vblank.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

const double P = 1001.0 / 60000.0;

double g_now = 0;
double test_clock() { return g_now; }

class FrameTest : public testing::Test {
public:
    void SetUp() override {
        set_env("KZ8PC_FRAME_RATE", nullptr);
        frame_reset();
        vblank_reset();
        g_now = 0;
        clock_set_source(test_clock);
        vblank_timer_begin(timer_, 0);
    }
    void TearDown() override {
        clock_set_source(nullptr);
        set_env("KZ8PC_FRAME_RATE", nullptr);
    }

    // The blanks up to the time, and the clock there.
    void until(double time) {
        while (timer_.next_blank_start <= time) {
            g_now = timer_.next_blank_start;
            vblank_timer_pass(timer_, g_now);
        }
        g_now = time;
    }

    // One tick as the runner runs it.
    void tick(bool allowFree) {
        frame_next_tick();
        if (allowFree) frame_allow_free_running();
        frame_update_mode();
    }

    vblank_timer timer_;
};

TEST_F(FrameTest, FrameRateFromTheEnvironment) {
    struct Case {
        const char* value;
        double rate;
        bool logged;
    };
    for (Case c : {Case{nullptr, 0, false}, Case{"5", 0, false}, Case{"9.9", 0, false}, Case{"10", 10, true},
                   Case{"144", 144, true}, Case{"2000", 1000, true}, Case{"junk", 0, false}}) {
        set_env("KZ8PC_FRAME_RATE", c.value);
        frame_reset();
        LogCapture log;
        EXPECT_EQ(frame_rate_from_env(), c.rate) << (c.value ? c.value : "unset");
        EXPECT_EQ(frame_rate_from_env(), c.rate);  // read once
        EXPECT_EQ(log.contains("frame: KZ8PC_FRAME_RATE: "), c.logged) << log.text();
        if (c.rate > 0) {
            EXPECT_DOUBLE_EQ(frame_period(), 1.0 / c.rate);
        }
    }
}

TEST_F(FrameTest, FreeRunningOnlyWhileARaceAllowsIt) {
    set_env("KZ8PC_FRAME_RATE", "120");
    frame_reset();
    LogCapture log;
    tick(false);
    EXPECT_FALSE(frame_free_running());
    EXPECT_FALSE(log.contains("frame: one frame per vblank"));  // nothing logged until the first change
    tick(true);
    EXPECT_TRUE(frame_free_running());
    EXPECT_TRUE(log.contains("frame: free-running, capped at 8.333 ms (120.00 frames a second), interpolated"));
    tick(true);
    EXPECT_EQ(log.lines().size(), 2u);  // no change, no line
    tick(false);
    EXPECT_FALSE(frame_free_running());
    EXPECT_TRUE(log.contains("frame: one frame per vblank"));
}

#ifndef _WIN32
// Without a frame rate of its own the game runs free when a race allows it only on a display
// faster than 61 Hz or without vsync; the log names the display's rate, in the host build the
// console's 60 Hz.
TEST_F(FrameTest, UncappedFreeRunningNamesTheDisplaysRate) {
    ASSERT_EQ(settings_vsync(), 0);
    frame_reset();
    LogCapture log;
    tick(true);
    EXPECT_TRUE(frame_free_running());
    EXPECT_TRUE(log.contains("frame: free-running, uncapped (display 60 Hz, vsync off), interpolated")) << log.text();
}
#endif

TEST_F(FrameTest, TicksDueFollowTheBlanksWithAtMostEightCaughtUp) {
    until(P * 3);
    EXPECT_EQ(frame_statistics(), 3);
    EXPECT_EQ(frame_statistics(), 0);  // no blank since
    until(P * 5 + 0.001);
    EXPECT_EQ(frame_statistics(), 2);
    until(P * 13 + 0.001);
    EXPECT_EQ(frame_statistics(), 8);
    until(P * 22 + 0.001);
    EXPECT_EQ(frame_statistics(), 1);  // nine due: one runs, eight are dropped
    until(P * 23 + 0.001);
    EXPECT_EQ(frame_statistics(), 1);
}

TEST_F(FrameTest, ReplaySpeedChangesTheTicksDue) {
    struct Case {
        int presses;  // of the faster key, negative for the slower one
        double factor;
        int ticksOverTwentyFourBlanks;
    };
    // At 8X a frame runs at most 16 ticks.
    for (Case c : {Case{0, 1.0, 24}, Case{1, 2.0, 48}, Case{3, 8.0, 48}, Case{-1, 0.5, 12}, Case{-3, 0.125, 3}}) {
        SetUp();
        LogCapture log;
        replay_speed_reset();
        frame_next_tick();
        replay_speed_enable();
        for (int i = 0; i < std::abs(c.presses); ++i) {
            replay_speed_input(0, c.presses < 0, c.presses > 0);
            replay_speed_input(0, false, false);
        }
        EXPECT_DOUBLE_EQ(replay_speed(), c.factor);
        if (c.presses) {
            EXPECT_TRUE(log.contains("frame: replay speed ")) << log.text();
        }
        int total = 0;
        for (int k = 1; k <= 4; ++k) {
            until(P * 8 * k + 0.0001);
            frame_next_tick();
            replay_speed_enable();
            int due = frame_statistics();
            if (k > 1) total += due;  // the first frame starts the speed's own count
        }
        EXPECT_NEAR(total, c.ticksOverTwentyFourBlanks, 1) << c.factor;
    }
    replay_speed_reset();
}

// Back at normal speed the ticks follow the blanks again, and a later speed-up counts from
// where it starts: the time spent at normal speed is not run again as a burst of fast ticks.
TEST_F(FrameTest, ReplaySpeedBackToNormalAndUpAgain) {
    LogCapture log;
    replay_speed_reset();
    frame_next_tick();
    replay_speed_enable();
    auto press = [](bool slower) {
        replay_speed_input(0, slower, !slower);
        replay_speed_input(0, false, false);
    };
    // Blocks of two blanks, read at their ends.
    auto block = [&](int k) {
        until(P * 2 * k + 0.0001);
        frame_next_tick();
        replay_speed_enable();
        return frame_statistics();
    };
    struct Phase {
        int press;  // +1 faster, -1 slower, 0 none, before the phase's blocks
        double factor;
        int blocks;
        int ticksPerBlock;  // the blocks after the phase's first
    };
    int k = 1;
    for (Phase ph : {Phase{+1, 2.0, 3, 4}, Phase{-1, 1.0, 3, 2}, Phase{+1, 2.0, 3, 4}}) {
        if (ph.press) press(ph.press < 0);
        ASSERT_DOUBLE_EQ(replay_speed(), ph.factor);
        for (int b = 0; b < ph.blocks; ++b, ++k) {
            int due = block(k);
            // The first block of a phase ends the last phase's count, never more than a block's.
            if (b == 0) {
                EXPECT_LE(due, ph.ticksPerBlock + 1) << "block " << k << " at " << ph.factor;
            } else {
                EXPECT_NEAR(due, ph.ticksPerBlock, 1) << "block " << k << " at " << ph.factor;
            }
        }
    }
    replay_speed_reset();
}

TEST_F(FrameTest, RegisteredValueBlendsByTheFraction) {
    set_env("KZ8PC_FRAME_RATE", "240");
    frame_reset();
    int owner = 0;
    float x = 0;
    int32_t n = 0;
    // Two ticks on consecutive blanks.
    until(P);
    frame_statistics();
    tick(true);
    x = 10;
    n = 100;
    frame_interp_float(&owner, &x, 0);
    frame_interp_int(&owner, &n, 0);
    until(2 * P);
    frame_statistics();
    tick(true);
    x = 20;
    n = 200;
    frame_interp_float(&owner, &x, 0);
    frame_interp_int(&owner, &n, 0);
    // A frame a quarter of a tick after the blank: three quarters behind the current tick.
    until(2 * P + P / 4);
    EXPECT_EQ(frame_statistics(), 0);
    frame_begin(0);
    EXPECT_NEAR(frame_interp_fraction(), 0.75f, 1e-5);
    frame_interp_scope_begin(&owner);
    frame_interp_scope_begin(&owner);  // nested: blended once
    EXPECT_NEAR(x, 12.5f, 1e-4);
    EXPECT_EQ(n, 125);
    frame_interp_scope_end(&owner);
    EXPECT_NEAR(x, 12.5f, 1e-4);
    frame_interp_scope_end(&owner);
    EXPECT_EQ(x, 20.0f);
    EXPECT_EQ(n, 200);
    // Drawing code that changed a value keeps its change.
    frame_interp_scope_begin(&owner);
    x = -1;
    frame_interp_scope_end(&owner);
    EXPECT_EQ(x, -1.0f);
    frame_end_tick();
    EXPECT_EQ(frame_interp_fraction(), 0.0f);
    EXPECT_EQ(frame_ticked(), 1);
}

TEST_F(FrameTest, PairTestsByKind) {
    struct Case {
        int kind;
        float from, to;
        bool blends;
    };
    const Case cases[] = {
        {0, 0, 500, true},     {1, 0, 0.09f, true},   {1, 0, 0.2f, false},  {2, 0, 0.04f, true},
        {2, 0, 0.05f, false},  {2, 0.5f, 0.4f, false}, {3, 0, 41, true},   {3, -1, 1, false},
        {3, 0, 42, false},     {7, 0, 1, false},
    };
    set_env("KZ8PC_FRAME_RATE", "240");
    for (const Case& c : cases) {
        SetUp();
        set_env("KZ8PC_FRAME_RATE", "240");
        frame_reset();
        int owner = 0;
        float v = c.from;
        until(P);
        frame_statistics();
        tick(true);
        frame_interp_float(&owner, &v, c.kind);
        until(2 * P);
        frame_statistics();
        tick(true);
        v = c.to;
        frame_interp_float(&owner, &v, c.kind);
        until(2.5 * P);
        frame_statistics();
        frame_begin(0);
        frame_interp_scope_begin(&owner);
        EXPECT_EQ(v != c.to, c.blends) << "kind " << c.kind << " " << c.from << " to " << c.to;
        frame_interp_scope_end(&owner);
        EXPECT_EQ(v, c.to);
        frame_end_tick();
    }
}

TEST_F(FrameTest, AngleBlendsAcrossTheWrapAndStaysInRange) {
    set_env("KZ8PC_FRAME_RATE", "240");
    frame_reset();
    int owner = 0;
    const float pi = 3.14159265f;
    float a = pi - 0.1f;
    until(P);
    frame_statistics();
    tick(true);
    frame_interp_angle(&owner, &a, -pi, pi);
    until(2 * P);
    frame_statistics();
    tick(true);
    a = -pi + 0.1f;
    frame_interp_angle(&owner, &a, -pi, pi);
    for (double part : {0.1, 0.4, 0.6, 0.9}) {
        until(2 * P + part * P);
        frame_statistics();
        frame_begin(0);
        frame_interp_scope_begin(&owner);
        EXPECT_GE(a, -pi);
        EXPECT_LE(a, pi);
        // Never through zero: the short way round.
        EXPECT_GT(std::fabs(a), pi - 0.11f) << part;
        frame_interp_scope_end(&owner);
        frame_end_tick();
    }
}

TEST_F(FrameTest, ValueSkippedForATickIsNotBlended) {
    set_env("KZ8PC_FRAME_RATE", "240");
    frame_reset();
    int owner = 0;
    float v = 1;
    until(P);
    frame_statistics();
    tick(true);
    frame_interp_float(&owner, &v, 0);
    until(2 * P);
    frame_statistics();
    tick(true);  // not registered in this tick
    until(3 * P);
    frame_statistics();
    tick(true);
    v = 5;
    frame_interp_float(&owner, &v, 0);
    v = 6;
    frame_interp_float(&owner, &v, 0);  // again in the same tick: still one sample
    until(3.5 * P);
    frame_statistics();
    frame_begin(0);
    frame_interp_scope_begin(&owner);
    EXPECT_EQ(v, 6.0f);
    frame_interp_scope_end(&owner);
}

TEST_F(FrameTest, OffsetsAndTickCallbacks) {
    set_env("KZ8PC_FRAME_RATE", "240");
    frame_reset();
    int owner = 0;
    until(P);
    frame_statistics();
    tick(true);
    frame_interp_add_offset(&owner, 2.0f);
    frame_interp_add_offset(&owner, 1.0f);
    until(P + P / 2);
    frame_statistics();
    frame_begin(0);
    EXPECT_NEAR(frame_interp_offset(&owner), -3.0f * 0.5f, 1e-4);
    frame_end_tick();
    EXPECT_EQ(frame_interp_offset(&owner), 0.0f);  // outside drawing

    static std::string calls;
    calls.clear();
    auto callback = [](void* p) { calls += *static_cast<const char*>(p); };
    static const char letters[] = "abcde";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame_add_tick_callback(callback, const_cast<char*>(&letters[i])), i);
    EXPECT_EQ(frame_add_tick_callback(callback, const_cast<char*>(&letters[1])), 1);  // already there
    EXPECT_EQ(frame_add_tick_callback(callback, const_cast<char*>(&letters[4])), 4);  // a fifth is refused
    frame_end_tick();
    EXPECT_EQ(calls, "abcd");
    frame_end_tick();
    EXPECT_EQ(calls, "abcd");  // forgotten once called
}


// A view of an eye turned by a yaw, as rows of a row-vector transform (optionally mirrored).
void load_view(double eyeX, double yawDegrees, bool mirrored = false, float zoom = 1.0f) {
    double a = yawDegrees * 3.14159265358979 / 180;
    double r[3][3] = {{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}};
    if (mirrored)
        for (auto& row : r) row[2] = -row[2];
    float m[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i * 4 + j] = float(r[i][j]);
    for (int j = 0; j < 3; ++j) m[12 + j] = float(-(eyeX * r[0][j]));
    m[15] = 1;
    rvgMatrixMode(0);
    rvgLoadMatrix(m);
    float p[16] = {zoom, 0, 0, 0, 0, zoom, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
    rvgMatrixMode(1);
    rvgLoadMatrix(p);
    rvgMatrixMode(0);
}

struct ViewRead {
    float view[16];
    float projection[16];
};

ViewRead read_view() {
    ViewRead v;
    rvgMatrixMode(1);
    rvgGetMatrix(v.projection);
    rvgMatrixMode(0);
    rvgGetMatrix(v.view);
    return v;
}

class ViewTest : public FrameTest {
public:
    // Two ticks on consecutive blanks with the given second view, then a frame a quarter of a
    // tick after the second blank (three quarters behind it) that blends view 5.
    ViewRead blendedFrame(double eyeX, double yaw, int key = 1, bool mirrored = false, float zoom = 1.0f) {
        set_env("KZ8PC_FRAME_RATE", "240");
        frame_reset();
        until(P);
        frame_statistics();
        tick(true);
        load_view(0, 0, mirrored);
        frame_begin(1);
        frame_interp_view(5, 1);
        frame_end_tick();
        until(2 * P);
        frame_statistics();
        tick(true);
        until(2 * P + P / 4);
        frame_statistics();
        frame_begin(0);
        load_view(eyeX, yaw, mirrored, zoom);
        frame_interp_view(5, key);
        return read_view();
    }
};

TEST_F(ViewTest, ViewBlendsRotationAndEyeBetweenTicks) {
    ViewRead v = blendedFrame(4, 40);
    // A quarter of the way, by the normalised linear blend of the two rotations' quaternions.
    double half = 20 * 3.14159265358979 / 180;
    double a = 2 * std::atan2(0.25 * std::sin(half), 1 + (std::cos(half) - 1) * 0.25);
    EXPECT_NEAR(v.view[0], std::cos(a), 1e-4);
    EXPECT_NEAR(v.view[2], -std::sin(a), 1e-4);
    EXPECT_NEAR(v.view[5], 1, 1e-5);
    // The eye a quarter of the way from 0 to 4 along x.
    EXPECT_NEAR(v.view[12], -(1 * std::cos(a)), 1e-4);
    EXPECT_NEAR(v.view[14], -(1 * -std::sin(a)), 1e-4);
    EXPECT_NEAR(v.projection[0], 1, 1e-6);
    frame_end_tick();
}

TEST_F(ViewTest, MirroredViewStaysMirrored) {
    ViewRead v = blendedFrame(4, 40, 1, true);
    double half = 20 * 3.14159265358979 / 180;
    double a = 2 * std::atan2(0.25 * std::sin(half), 1 + (std::cos(half) - 1) * 0.25);
    EXPECT_NEAR(v.view[2], std::sin(a), 1e-4);  // the third column negated back
    EXPECT_NEAR(v.view[0], std::cos(a), 1e-4);
    frame_end_tick();
}

TEST_F(ViewTest, CutsDrawTheFrameUnblended) {
    struct Case {
        const char* what;
        double eyeX;
        double yaw;
        int key;
        float zoom;
    };
    for (Case c : {Case{"jump", 21, 0, 1, 1.0f}, Case{"turn", 0, 50, 1, 1.0f}, Case{"zoom", 0, 0, 1, 1.4f},
                   Case{"new key", 1, 0, 2, 1.0f}}) {
        SetUp();
        ViewRead v = blendedFrame(c.eyeX, c.yaw, c.key, false, c.zoom);
        load_view(c.eyeX, c.yaw, false, c.zoom);
        ViewRead unblended = read_view();
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(v.view[i], unblended.view[i]) << c.what << " " << i;
            EXPECT_EQ(v.projection[i], unblended.projection[i]) << c.what << " " << i;
        }
        // The frame's values are drawn unblended too.
        EXPECT_EQ(frame_interp_offset(&c), 0.0f);
        frame_end_tick();
    }
}

}  // namespace
