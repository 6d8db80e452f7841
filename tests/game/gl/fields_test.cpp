// Field waits and the pacing of the game's frames under the kernel's test clock, and the
// frame kick after start.
#include <atomic>

#include "../../platform/kernel_fixture.h"
#include "game/gl/gl_frame.h"

namespace {

// Steps field waits by hand on a test clock, so that the expectations can say what has happened
// after a known number of fields. SetUp starts the vblank timer before the graphics layer is
// initialised. The tests then start threads with run(), pass time with field() and read what the
// threads left in atomics. result_ stays at -1 until a wait returns, which works because the waits
// checked here return zero or more.
class FieldTest : public KernelTest {
public:
    void SetUp() override {
        KernelTest::SetUp();
        vblank_timer_begin(timer_, 0);
        rvgRestartForTests();
        rvgInit(1, 0, 2, 1);
    }

    void field() {
        // The step goes to the blank start the timer itself names, and idle() comes last so that
        // the checks after the call see what the woken threads did.
        now = timer_.next_blank_start;
        vblank_timer_pass(timer_, now);
        idle();
    }
    void fields(int n) {
        for (int i = 0; i < n; ++i) field();
    }

    vblank_timer timer_;
    std::atomic<int64_t> result_{-1};
};

TEST_F(FieldTest, WaitForOneFieldAlwaysWaits) {
    run([] { rvgFieldSync(); });
    fields(3);
    run([this] { result_ = rvgFieldWait(1); });
    EXPECT_EQ(result_, -1);
    field();
    EXPECT_EQ(result_, 4);
}

TEST_F(FieldTest, WaitForTwoFieldsCountsFromTheLastWait) {
    std::atomic<int64_t> first{-1};
    run([&] {
        first = rvgFieldWait(1);
        result_ = rvgFieldWait(2);
    });
    field();
    EXPECT_EQ(first, 1);
    field();
    EXPECT_EQ(result_, -1);
    field();
    EXPECT_EQ(result_, 2);

    fields(3);
    result_ = -1;
    run([this] { result_ = rvgFieldWait(2); });
    EXPECT_EQ(result_, -1);
    field();
    // A positive count waits for a further field even when enough have passed: 3 + 1 = 4.
    EXPECT_EQ(result_, 4);
}

TEST_F(FieldTest, NegativeWaitReturnsAtOnceWhenTheFieldsPassed) {
    run([] { rvgFieldSync(); });
    fields(3);
    run([this] { result_ = rvgFieldWait(-2); });
    // A negative count returns the surplus: 3 fields passed less 2 asked for is 1.
    EXPECT_EQ(result_, 1);
    // The wait still counts as the last one.
    result_ = -1;
    run([this] { result_ = rvgFieldWait(-1); });
    EXPECT_EQ(result_, -1);
    field();
    EXPECT_EQ(result_, 0);
    run([this] { result_ = rvgFieldWait(0); });
    // Zero returns the running count without waiting: 3 + 1 = 4 fields since the sync.
    EXPECT_EQ(result_, 4);
}

TEST_F(FieldTest, WaitersFollowThePacedGameUntilItFallsBehind) {
    std::atomic<bool> pacing{true};
    std::atomic<int> woke{0};
    run([&] {
        for (;;) {
            if (pacing) rvgPacedFrame();
            rvgFieldWait(1);
        }
    });
    run([&] {
        for (;;) {
            rvgFieldWait(1);
            woke += 1;
        }
    }, 11);
    fields(3);
    EXPECT_EQ(woke, 3);
    // The game stops its frames: the other threads wait until it is more than 4 fields
    // behind, then advance every field.
    pacing = false;
    fields(4);
    EXPECT_EQ(woke, 3);
    field();
    EXPECT_EQ(woke, 4);
    field();
    EXPECT_EQ(woke, 5);
}

TEST_F(FieldTest, KickNeedsABegunFrameUnlessForced) {
    std::atomic<int> kicks[3] = {{-1}, {-1}, {-1}};
    // Static because the buffer is still set when the test body returns.
    alignas(16) static uint8_t packets[1024];
    gfx_set_buffer(packets, sizeof packets);
    run([&] {
        kicks[0] = rvgKickFrame(0);
        rvgBeginFrame();
        rvgEndFrame();
        kicks[1] = rvgKickFrame(0);
        rvgSync();
        kicks[2] = rvgKickFrame(1);
        rvgSync();
    });
    EXPECT_EQ(kicks[0], 0);
    EXPECT_EQ(kicks[1], 1);
    EXPECT_EQ(kicks[2], 1);
}

}  // namespace
