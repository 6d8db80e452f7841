// The object runner under the console kernel with a test clock: the test's thread raises the
// vertical blanks at their times and waits until the game threads have done their work.
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>

#include "../../platform/kernel_fixture.h"
#include "game/app/pc_frame.h"
#include "game/flow/game_object.h"
#include "game/services/flow_services.h"
#include "support/test_env.h"

class FlowTest : public KernelTest {
public:
    static inline const double P = 1001.0 / 60000.0;

    void SetUp() override {
        set_env("KZ8PC_HEAP_MB", "128");
        set_env("KZ8PC_FRAME_RATE", nullptr);
        KernelTest::SetUp();
        portTable.forget();
        frame_reset();
        objectRunnerReset();
        vblank_timer_begin(timer_, 0);
        rvgRestartForTests();
        rvgInit(1, 0, 2, 1);
    }

    void TearDown() override {
        KernelTest::TearDown();
        set_env("KZ8PC_FRAME_RATE", nullptr);
    }

    // Starts the runner from a game thread that asks for the object first, as the boot does.
    void startRunner(GameObject* object) {
        run([object] {
            setActiveObject(object);
            releaseObjectRunner();
        });
    }

    // Moves the clock to the time and runs the timer's pass there (a blank when one is due).
    void at(double time) {
        now = time;
        vblank_timer_pass(timer_, time);
        idle();
    }

    // The next vertical blank, on time.
    void field() { at(timer_.next_blank_start); }
    void fields(int n) {
        for (int i = 0; i < n; ++i) field();
    }

    vblank_timer timer_;
};

// An object that counts its calls: ticks since the last draw are kept per drawn frame.
class CountingObject : public GameObject {
public:
    void tick() override {
        ticks += 1;
        sinceDraw += 1;
    }
    void draw(FrameBuffer*) override {
        draws += 1;
        lastFrameTicks = sinceDraw.load();
        if (lastFrameTicks > maxFrameTicks) maxFrameTicks = lastFrameTicks.load();
        sinceDraw = 0;
        if (stallMicroseconds > 0) {
            int32_t stall = stallMicroseconds.exchange(0);
            kernel_delay_thread(stall);
        }
    }
    void afterDraw() override { afterDraws += 1; }

    std::atomic<int> ticks{0};
    std::atomic<int> draws{0};
    std::atomic<int> afterDraws{0};
    std::atomic<int> sinceDraw{0};
    std::atomic<int> lastFrameTicks{0};
    std::atomic<int> maxFrameTicks{0};
    std::atomic<int32_t> stallMicroseconds{0};
};
